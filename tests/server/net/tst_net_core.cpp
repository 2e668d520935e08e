// The server core over real TCP on 127.0.0.1: log-on, calls, orders,
// closing, the request broker, start and stop. SendMsg and IP2Host are in
// tst_net_services.

#include "netfixture.h"

#include "server/net/waitingrecords.h"

#include "common/log/problemlog.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace bv::common;
using namespace bv::server::net;
using namespace bv::server::net::test;

namespace {
// The lines of a pop-up's text are separated by a lone carriage return.
const QString CR = QStringLiteral("\r");
// A second loopback address. A client bound to it looks like another machine to the core, which
// keeps its on-line rows by address.
const QHostAddress kLocal2(QStringLiteral("127.0.0.2"));

// The client's local port is the port the core sees at the other end; OnLine stores it as text in
// OLPORT.
QString port(const RawClient &c)
{
    return QString::number(c.sock.localPort());
}
} // namespace

// Each test talks to a running core through raw TCP clients and then looks at three places: the
// database rows, what the fake desk and announcer recorded, and the lines the client received. The
// core answers asynchronously, so a test first waits for a visible effect, such as a row, a signal
// or a line, and checks the details after that. Views like tOnLine and qCallToday follow their
// tables later and are polled.
class TestNetCore : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreFixture> f;

private slots:
    void init()
    {
        // The fixture's port setting is "0", which lets the system pick a free port. The real one
        // is known only after start(), through f->port().
        f = std::make_unique<CoreFixture>();
        QVERIFY(f->start());
    }
    // Runs the fixture's destructor, which takes down the feed, then the core, and then takes back
    // the message handler.
    void cleanup() { f.reset(); }

    void startSetsStatusAndCommands()
    {
        QCOMPARE(f->desk.serviceStatus.last(), QStringLiteral("服务已启动，端口：") + QString::number(f->port()));
        QCOMPARE(f->desk.onlineCount.last(), QStringLiteral("在线人数：0"));
        // The pair is start, stop: while the core listens, only stopping is offered.
        QCOMPARE(f->desk.listenCommands.last(), qMakePair(false, true));
        QVERIFY(f->tables->tCall.isOpen());
        QVERIFY(f->messages.shown.isEmpty());
    }

    void startFails_data()
    {
        QTest::addColumn<QString>("port");  // "busy": a port in use
        QTest::addColumn<QString>("days");
        // "busy" is replaced by a real port number in the test, since that number is known only at
        // run time.
        QTest::newRow("port in use") << "busy" << "5";
        QTest::newRow("port not a number") << "9x" << "5";
        QTest::newRow("port out of range") << "70000" << "5";
        // Port 0 would work by itself, so the empty number of days is the only cause of this
        // failure.
        QTest::newRow("history days empty") << "0" << "";
    }
    void startFails()
    {
        QFETCH(QString, port);
        QFETCH(QString, days);
        // Holds a port on the same address the core wants, so that the core's own attempt to
        // listen on it fails.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost));
        // A second fixture next to f, with its own folder and database. Its constructor installs
        // its own message handler last, so the error lands in g.messages and not in those of f.
        CoreFixture g;
        g.desk.settings.port = port == "busy" ? QString::number(squatter.serverPort()) : port;
        g.desk.settings.historyDays = days;
        QVERIFY(!g.start());
        QVERIFY(!g.core->isListening());
        QCOMPARE(g.desk.serviceStatus.last(), QStringLiteral("服务已停止"));
        QCOMPARE(g.desk.listenCommands.last(), qMakePair(true, false));
        QCOMPARE(g.messages.shown.size(), 1);
        QCOMPARE(g.messages.shown.first().kind, QStringLiteral("error"));
        // The same text for each of the four causes, shown once.
        QCOMPARE(g.messages.shown.first().text, QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
        // Steps done before the failure stay done: with valid days the
        // clean-up ran and the tables are open.
        QCOMPARE(g.tables->tOnLine.isOpen(), !days.isEmpty());
    }

    void startEmptiesOnlineListAndPurges()
    {
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc01");
        QVERIFY(QTest::qWaitFor([&] { return f->rows("OnLine") == 1; }, 5000));
        // RCDATE is the end of a block. This one ended at 14:29:05, a minute before the fixture's
        // clock of 14:30:05, so it is due to be purged.
        f->db->exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('1.2.3.4', 'x', ?)",
                    {f->clock.addSecs(-60)});
        // The client is still connected and logged on, so the restart happens with a row in
        // OnLine.
        QVERIFY(f->core->stopServer());
        QVERIFY(f->core->startServer());
        QCOMPARE(f->rows("OnLine"), 0);
        QCOMPARE(f->rows("RejectCall"), 0);
    }

    void stopClosesConnectionsWithClosingSteps()
    {
        auto a = f->client();
        // Connects from the other address and never logs on, so its closing must not lead to a
        // pop-up.
        auto b = f->client(kLocal2);
        QVERIFY(a && b);
        a->logon("pc01");
        QVERIFY(f->waitConnections(2));
        QVERIFY(QTest::qWaitFor([&] { return f->rows("OnLine") == 1; }, 5000));
        // Drops the pop-up of the log-on, so that only those caused by the stop are counted.
        f->desk.tips.clear();
        QVERIFY(f->core->stopServer());
        QVERIFY(!f->core->isListening());
        // Checked without waiting: the connections are closed and their closing steps done by the
        // time stopServer() returns.
        QCOMPARE(f->core->connectionCount(), 0);
        QCOMPARE(f->desk.serviceStatus.last(), QStringLiteral("服务已停止"));
        QCOMPARE(f->desk.listenCommands.last(), qMakePair(true, false));
        QCOMPARE(f->desk.tips.size(), 1); // only the machine that had logged on
        QCOMPARE(f->desk.tips.first().title, QStringLiteral("下线通知"));
        QCOMPARE(f->rows("OnLine"), 0);
        QVERIFY(a->waitClosed());
        QVERIFY(b->waitClosed());
        // New connections are refused while stopped: the system answers the
        // attempt with a reset.
        RawClient late;
        // Set up before the attempt, so that a quick refusal cannot be missed.
        QSignalSpy failed(&late.sock, &QAbstractSocket::errorOccurred);
        late.sock.connectToHost(QHostAddress::LocalHost, f->port());
        QVERIFY(failed.wait(5000));
        QCOMPARE(late.sock.error(), QAbstractSocket::ConnectionRefusedError);
    }

    void bannerAndOpeningRequest()
    {
        auto c = f->client();
        QVERIFY(c);
        // A first connection sends an empty function code and an empty block.
        c->sendRaw(bv::common::proto::encodeRequest("", {}));
        QVERIFY(c->waitLines(2));
        const bv::common::proto::Reply r = bv::common::proto::parseReply(c->lines.at(1));
        QCOMPARE(r.status, QByteArray("401"));
        // The 401 reply repeats the code it did not know, here an empty one, in front of the text.
        QCOMPARE(*bv::common::proto::decodeBlock(r.block), (bv::common::proto::Records{{"", "Unknown request"}}));
        // A request that cannot be understood does not cost the client its connection.
        QCOMPARE(f->core->connectionCount(), 1);
        QCOMPARE(f->desk.onlineCount.last(), QStringLiteral("在线人数：1"));
    }

    // Each row is one line without its line end, the status of the reply and the records in the
    // reply's block. 401 stands for a code the core does not know, 400 for a known code with
    // nothing to run.
    void broker_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bv::common::proto::Records>("records");
        const QByteArray empty = bv::common::proto::encodeBlock({});
        QTest::newRow("unknown code") << ("HELLO " + empty) << QByteArray("401")
                                      << bv::common::proto::Records{{"HELLO", "Unknown request"}};
        QTest::newRow("empty code") << (" " + empty) << QByteArray("401")
                                    << bv::common::proto::Records{{"", "Unknown request"}};
        // An empty line is still a request and gets its reply, with an empty code.
        QTest::newRow("no block at all") << QByteArray("") << QByteArray("401")
                                         << bv::common::proto::Records{{"", "Unknown request"}};
        // The characters ^ and A alone do not make the line a datagram, so it is answered like any
        // unknown code.
        QTest::newRow("two-byte marker line is a request") << QByteArray("^A") << QByteArray("401")
                                                          << bv::common::proto::Records{{"^A", "Unknown request"}};
        QTest::newRow("ADOSQL with empty block") << ("ADOSQL " + empty) << QByteArray("400")
                                                 << bv::common::proto::Records{{"No SQL statement"}};
        // encodeRequest() ends with a line end of two bytes. They are cut off so that the column
        // holds a bare line like the other rows.
        QTest::newRow("lower case code") << bv::common::proto::encodeRequest("adosql", {{"select 7"}}).chopped(2)
                                         << QByteArray("200") << bv::common::proto::Records{{"7"}};
        // Mixed case and three blanks: neither changes which code is found or where the block
        // begins.
        QTest::newRow("extra spaces after code") << ("AdoSql   " + bv::common::proto::encodeBlock({{"select 8"}}))
                                                 << QByteArray("200") << bv::common::proto::Records{{"8"}};
    }
    void broker()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, status);
        QFETCH(bv::common::proto::Records, records);
        auto c = f->client();
        QVERIFY(c);
        c->sendLine(line);
        QVERIFY(c->waitLines(2));
        const bv::common::proto::Reply r = bv::common::proto::parseReply(c->lines.at(1));
        QCOMPARE(r.status, status);
        QCOMPARE(*bv::common::proto::decodeBlock(r.block), records);
    }

    void requestsAnsweredInOrder()
    {
        auto c = f->client();
        QVERIFY(c);
        // All requests go out in one write, so the core finds many lines waiting at once and has
        // to keep their order.
        QByteArray burst;
        for (int i = 0; i < 20; ++i) {
            burst += bv::common::proto::encodeRequest("ADOSQL", {{"select " + QByteArray::number(i)}});
            // The log-on has no reply of its own; what it sets off are datagrams, which may stand
            // between the replies.
            if (i == 5)
                burst += bv::common::proto::encodeDatagram("BellLogon", "@pc01#"); // a datagram in between
        }
        c->sendRaw(burst);
        QVERIFY(c->waitLines(1 + 20 + 3)); // banner, 20 replies, 3 welcome datagrams
        QList<QByteArray> replies;
        // Leaves out the banner and the welcome datagrams. What remains is the replies in order of
        // arrival.
        for (const QByteArray &l : c->lines.mid(1))
            if (!bv::common::proto::isDatagramLine(l))
                replies.append(l);
        QCOMPARE(replies.size(), 20);
        // Statement i selects the number i, so a swapped, lost or doubled reply shows up as a
        // wrong number.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(*bv::common::proto::decodeBlock(bv::common::proto::parseReply(replies.at(i)).block),
                     (bv::common::proto::Records{{QByteArray::number(i)}}));
    }

    void logon_data()
    {
        // Minutes from the fixture's clock to the end of the block. At 14:30:05, 90 gives
        // 16:00:05, a running block, and -5 gives 14:25:05, one that is over.
        QTest::addColumn<int>("blockMinutes"); // 0: no block row
        QTest::addColumn<bool>("allowSale");
        QTest::newRow("no block, ordering on") << 0 << true;
        QTest::newRow("ended block, ordering off") << -5 << false;
        QTest::newRow("running block") << 90 << true;
    }
    void logon()
    {
        QFETCH(int, blockMinutes);
        QFETCH(bool, allowSale);
        f->desk.settings.allowSale = allowSale;
        const QDateTime until = f->clock.addSecs(blockMinutes * 60);
        if (blockMinutes != 0)
            f->db->exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('127.0.0.1', 'pc01', ?)", {until});

        auto c = f->client();
        QVERIFY(c);
        c->logon(gbk("pc01"));
        // The café name, the notice and the ordering switch are sent at each log-on; a running
        // block adds a fourth datagram with its end.
        const int expected = blockMinutes > 0 ? 4 : 3;
        QVERIFY(c->waitDatagrams(expected));
        // waitDatagrams() shows only that enough have come. The round trip gives one too many the
        // time to arrive before the exact number is checked.
        QVERIFY(c->roundTrip());
        const auto d = c->datagrams();
        QCOMPARE(d.size(), expected);
        QCOMPARE(d.at(0).type, QByteArray("SendNetBar"));
        QCOMPARE(bv::common::proto::fromGbk(d.at(0).payload), f->desk.settings.cafeName);
        QCOMPARE(d.at(1).type, QByteArray("SendNotify"));
        QCOMPARE(bv::common::proto::fromGbk(d.at(1).payload), f->desk.settings.notice);
        QCOMPARE(d.at(2).type, QByteArray("SendAllowSale"));
        QCOMPARE(d.at(2).payload, allowSale ? QByteArray("1") : QByteArray("0"));
        if (blockMinutes > 0) {
            QCOMPARE(d.at(3).type, QByteArray("SendRejectCall"));
            // The end of the block travels as text, and read back it must equal the stored time to
            // the second.
            QCOMPARE(bv::common::proto::textToDateTime(bv::common::proto::fromGbk(d.at(3).payload)), until);
        }

        const auto rows = f->db->select("select OLHOST, OLIP, OLPORT, OLDATE from OnLine");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("pc01"));
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rows.first().at(2).toString(), port(*c));
        QCOMPARE(rows.first().at(3).toDateTime(), f->clock);
        // The row is in the file already; the open table that shows it is reread a little later,
        // hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->tOnLine.recordCount(), 1, 3000);
        QCOMPARE(f->desk.tips.size(), 1);
        QCOMPARE(f->desk.tips.first().title, QStringLiteral("上线通知"));
        QCOMPARE(f->desk.tips.first().text, "机号:pc01" + CR + "IP地址:127.0.0.1" + CR + "上线了");
        QCOMPARE(f->desk.tips.first().kind, TipKind::OnLine);
        QCOMPARE(f->desk.tips.first().id, QString());
        QCOMPARE(f->core->hostOfAddress("127.0.0.1"), QStringLiteral("pc01"));
        // The on-line row is written without a flush of its own; calls and
        // orders after it are flushed as ever.
        QCOMPARE(f->db->scalar("PRAGMA synchronous").toInt(), 2);
    }

    void logonNameInGbkAndInvalidBytes()
    {
        auto c = f->client();
        QVERIFY(c);
        // Decoding cannot finish the last character, but the rest of the name must survive.
        c->logon(gbk("吧台机") + "\x81"); // a lead byte with no trail byte
        QVERIFY(c->waitDatagrams(3));
        const QString name = f->core->hostOfAddress("127.0.0.1");
        QVERIFY2(name.startsWith(QStringLiteral("吧台机")), qPrintable(name));
        // The stray byte becomes the replacement character; it neither disappears nor makes the
        // log-on fail.
        QVERIFY(name.contains(QChar(0xFFFD)));
    }

    void sameAddressLogsOnTwice()
    {
        auto a = f->client();
        QVERIFY(a);
        a->logon("pc01");
        QVERIFY(a->waitDatagrams(3));
        // The two log-ons get different times, so OLDATE tells which of them the row comes from.
        f->clock = f->clock.addSecs(30);
        auto b = f->client();
        QVERIFY(b);
        b->logon("pc01-new");
        // The greeting goes to the connection that logged on.
        QVERIFY(b->waitDatagrams(3));
        // Gives a greeting sent to the wrong connection time to arrive before the datagrams of a
        // are counted.
        QVERIFY(a->roundTrip());
        QCOMPARE(a->datagrams().size(), 3);

        const auto rows = f->db->select("select OLHOST, OLPORT, OLDATE from OnLine");
        // One row for each address: the second log-on takes over name, port and time instead of
        // adding a row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("pc01-new"));
        QCOMPARE(rows.first().at(1).toString(), port(*b));
        QCOMPARE(rows.first().at(2).toDateTime(), f->clock);
        // The row is shared, but each log-on gets its own pop-up.
        QCOMPARE(f->desk.tips.size(), 2);
        QCOMPARE(f->desk.tips.at(1).title, QStringLiteral("上线通知"));
    }

    void twoConnectionsCloseInEitherOrder_data()
    {
        QTest::addColumn<bool>("firstClosesFirst");
        QTest::newRow("earlier first") << true;
        QTest::newRow("later first") << false;
    }
    // Two connections from one address share one on-line row, and that row holds the port of the
    // later log-on, b. Only the connection whose port matches may remove the row, so the order of
    // closing decides when the machine goes off line.
    void twoConnectionsCloseInEitherOrder()
    {
        QFETCH(bool, firstClosesFirst);
        auto a = f->client();
        QVERIFY(a);
        a->logon("pc01");
        QVERIFY(a->waitDatagrams(3));
        auto b = f->client();
        QVERIFY(b);
        b->logon("pc01");
        QVERIFY(b->waitDatagrams(3));
        f->desk.tips.clear();

        RawClient *first = firstClosesFirst ? a.get() : b.get();
        RawClient *second = firstClosesFirst ? b.get() : a.get();
        first->sock.disconnectFromHost();
        QVERIFY(f->waitConnections(1));
        if (firstClosesFirst) {
            // Its port no longer matches the row: row stays, no pop-up.
            QCOMPARE(f->rows("OnLine"), 1);
            QVERIFY(f->desk.tips.isEmpty());
        } else {
            // The row carries b's port, so closing b takes the machine off line although a is
            // still connected.
            QCOMPARE(f->rows("OnLine"), 0);
            QCOMPARE(f->desk.tips.size(), 1);
            QCOMPARE(f->desk.tips.first().title, QStringLiteral("下线通知"));
            QCOMPARE(f->desk.tips.first().text, "机号:pc01" + CR + "IP地址:127.0.0.1" + CR + "下线了");
            QCOMPARE(f->desk.tips.first().kind, TipKind::OffLine);
            QCOMPARE(f->desk.tips.first().id, QString());
        }
        // This number counts open connections, not rows, so it is 1 in both cases.
        QCOMPARE(f->desk.onlineCount.last(), QStringLiteral("在线人数：1"));
        second->sock.disconnectFromHost();
        QVERIFY(f->waitConnections(0));
        QCOMPARE(f->rows("OnLine"), 0);
        // One pop-up in total whichever closes first: either it came with b just now, or b's
        // closing brings it here.
        QCOMPARE(f->desk.tips.size(), 1);
        QCOMPARE(f->desk.onlineCount.last(), QStringLiteral("在线人数：0"));
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->tOnLine.recordCount(), 0, 3000);
    }

    // Each row gives a call's payload and the voice setting, and what must come of them: the
    // stored type, the title of the pop-up and the kind announced. An empty title or kind means
    // that this step must not happen.
    void calls_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<QString>("ctype");
        QTest::addColumn<QString>("title");     // empty: no pop-up
        QTest::addColumn<QString>("announced"); // empty: no announcement
        const QString wg = QStringLiteral("呼叫网管"), fwy = QStringLiteral("呼叫服务员");
        QTest::newRow("CWG") << QByteArray("@CWG#") << true << wg << wg << "CWG";
        // Switching voice calls off silences the announcement only; the row and the pop-up stay.
        QTest::newRow("CWG, voice off") << QByteArray("@CWG#") << false << wg << wg << "";
        QTest::newRow("CFWY") << QByteArray("@CFWY#") << true << fwy << fwy << "CFWY";
        // For a text call the stored type is the customer's own text. It is not announced,
        // although voice is on.
        QTest::newRow("CTXT") << ("@CTXT#" + gbk("来杯热水")) << true << QStringLiteral("来杯热水")
                              << QStringLiteral("文字呼叫") << "";
        // Only the separators around the kind count. After "@CTXT#" the rest is text, whatever
        // characters it holds.
        QTest::newRow("CTXT with separators") << QByteArray("@CTXT#a#b@c") << true << "a#b@c"
                                              << QStringLiteral("文字呼叫") << "";
        // Still stored, with an empty type, but without a pop-up or an announcement.
        QTest::newRow("unknown kind") << QByteArray("@XYZ#") << true << "" << "" << "";
    }
    void calls()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, voice);
        QFETCH(QString, ctype);
        QFETCH(QString, title);
        QFETCH(QString, announced);
        f->desk.settings.voiceCalls = voice;
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc07");
        QVERIFY(c->waitDatagrams(3));
        // Removes the pop-up of the log-on, so that what is left belongs to the call.
        f->desk.tips.clear();
        // The spy exists before the call is sent, so the signal cannot pass unseen.
        QSignalSpy recorded(f->core.get(), &ServerCore::callRecorded);
        c->datagram("BellCall", payload);
        QVERIFY(recorded.wait(5000));

        const auto rows = f->db->select("select CID, CHOST, CIP, CTYPE, CDATE from Call");
        QCOMPARE(rows.size(), 1);
        // The letter C and ten digits, counted from 1 in a new database.
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("C0000000001"));
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("pc07"));
        QCOMPARE(rows.first().at(2).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rows.first().at(3).toString(), ctype);
        QCOMPARE(rows.first().at(4).toDateTime(), f->clock);
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qCallToday.recordCount(), 1, 3000);

        if (title.isEmpty()) {
            QVERIFY(f->desk.tips.isEmpty());
        } else {
            QCOMPARE(f->desk.tips.size(), 1);
            QCOMPARE(f->desk.tips.first().title, title);
            QCOMPARE(f->desk.tips.first().text, "机号:pc07" + CR + "IP地址:127.0.0.1" + CR + ctype);
            QCOMPARE(f->desk.tips.first().kind, TipKind::Call);
            // The pop-up carries the number of the stored row, not a provisional one.
            QCOMPARE(f->desk.tips.first().id, QStringLiteral("C0000000001"));
        }
        if (announced.isEmpty()) {
            QVERIFY(f->announcer.requests.isEmpty());
        } else {
            QCOMPARE(f->announcer.requests.size(), 1);
            QCOMPARE(f->announcer.requests.first().hosts, QStringLiteral("pc07"));
            QCOMPARE(f->announcer.requests.first().kind, announced);
            QCOMPARE(f->announcer.requests.first().file, QString());
        }
    }

    void burstOfCallsRereadsTheListOnce()
    {
        auto c = f->client();
        QVERIFY(c);
        // The connection must be taken in first, so that nothing but the calls is going on while
        // rereads are counted.
        QTRY_VERIFY(f->core->connectionCount() == 1);
        // Settles rereads that are still due, so the spy set up next counts only those caused by
        // the burst.
        f->feed->flushViews();
        QSignalSpy rereads(&f->tables->qCallToday, &bv::server::data::DataSet::contentsReset);
        QByteArray burst;
        for (int i = 0; i < 30; ++i)
            burst += bv::common::proto::encodeDatagram("BellCall", "@CWG#");
        c->sendRaw(burst);
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qCallToday.recordCount(), 30, 5000);
        // Thirty calls may cause at most three rereads; one for each call would be thirty.
        QVERIFY2(rereads.size() <= 3, qPrintable(QString::number(rereads.size())));
        // A new call moves the list to its newest row, away from the row the
        // operator had picked, so the desk acts on the call just announced.
        f->tables->qCallToday.moveTo(5);
        c->datagram("BellCall", "@CFWY#");
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qCallToday.recordCount(), 31, 5000);
        // The newest call stands in row 0.
        QCOMPARE(f->tables->qCallToday.row(), 0);
        QCOMPARE(f->tables->qCallToday.value("CTYPE").toString(), QStringLiteral("呼叫服务员"));
    }

    // Calls that arrive together share one synchronous commit: a room's
    // storm costs a commit a burst, not one a call. Each still gets its own
    // number, in arrival order, and its pop-up shows that number.
    void burstOfCallsIsStoredInOneCommit()
    {
        auto c = f->client();
        QVERIFY(c);
        QTRY_VERIFY(f->core->connectionCount() == 1);
        f->desk.tips.clear();
        int commits = 0;
        // Runs before each commit of the waiting records, which makes the number of commits
        // visible from outside.
        f->core->waitingRecords().setBeforeCommit([&commits] { ++commits; });
        QSignalSpy recorded(f->core.get(), &ServerCore::callRecorded);
        QByteArray burst;
        for (int i = 0; i < 30; ++i)
            burst += bv::common::proto::encodeDatagram("BellCall", "@CTXT#" + QByteArray::number(i));
        c->sendRaw(burst);
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 30, 5000);
        // The hook refers to a local variable, so it is taken out again before the test ends.
        f->core->waitingRecords().setBeforeCommit({});
        // One read takes the whole burst on loopback; two allow for a split.
        QVERIFY2(commits >= 1 && commits <= 2, qPrintable(QString::number(commits)));
        const auto rows = f->db->select("select CID, CTYPE from Call order by CID");
        QCOMPARE(rows.size(), 30);
        QCOMPARE(f->desk.tips.size(), 30);
        for (int i = 0; i < 30; ++i) {
            // Ten digits filled with zeros: i = 0 gives C0000000001 and i = 29 gives C0000000030.
            const QString cid = QStringLiteral("C%1").arg(i + 1, 10, 10, QLatin1Char('0'));
            QCOMPARE(rows.at(i).at(0).toString(), cid);
            QCOMPARE(rows.at(i).at(1).toString(), QString::number(i));
            // Signal, row and pop-up at the same place must name the same call, so numbering
            // follows arrival in all three.
            QCOMPARE(recorded.at(i).first().toString(), cid);
            QCOMPARE(f->desk.tips.at(i).id, cid);
        }
        // Nothing is left over: whatever was waiting has been stored.
        QCOMPARE(f->core->waitingCount(), 0);
    }

    // A burst longer than the limit is stored as it comes, not only when the
    // event loop comes back (which a storm on Windows can keep from
    // happening): its records are in the file before the line handling
    // that took them has ended, and each pop-up still carries its number.
    void longBurstIsStoredWithoutWaitingForTheLoop()
    {
        auto c = f->client();
        QVERIFY(c);
        QTRY_VERIFY(f->core->connectionCount() == 1);
        f->desk.tips.clear();
        // Ten records past the limit, so the limit has to take effect before the burst is over.
        const int n = WaitingRecords::kBurstLimit + 10;
        // -1 means that no commit has happened yet. A real count is never negative, so the hook
        // can tell the first commit from later ones.
        int storedInsideTheBurst = -1;
        QSignalSpy recorded(f->core.get(), &ServerCore::callRecorded);
        // The first commit happens while the burst is still being handled:
        // the records after the limit are not yet posted then.
        f->core->waitingRecords().setBeforeCommit([&] {
            // Only the first commit counts; later ones leave the value as it is.
            if (storedInsideTheBurst < 0)
                storedInsideTheBurst = f->core->waitingRecords().unsent();
        });
        QByteArray burst;
        for (int i = 0; i < n; ++i)
            burst += bv::common::proto::encodeDatagram("BellCall", "@CWG#");
        c->sendRaw(burst);
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), n, 10000);
        f->core->waitingRecords().setBeforeCommit({});
        // Had the core waited for the event loop with the whole burst in hand, the first commit
        // would have found kBurstLimit + 10 records. A value up to the limit shows that it stored
        // them on the way.
        QVERIFY2(storedInsideTheBurst > 0 && storedInsideTheBurst <= WaitingRecords::kBurstLimit,
                 qPrintable(QString::number(storedInsideTheBurst)));
        QCOMPARE(f->rows("Call"), n);
        QCOMPARE(f->desk.tips.size(), n);
        // A provisional id here would mean a pop-up that was never given the number of its stored
        // record.
        for (const auto &t : f->desk.tips)
            QVERIFY2(!isProvisionalId(t.id), qPrintable(t.id));
    }

    void callFromMachineThatNeverLoggedOn()
    {
        auto c = f->client();
        QVERIFY(c);
        QSignalSpy recorded(f->core.get(), &ServerCore::callRecorded);
        c->datagram("BellCall", "@CFWY#");
        QVERIFY(recorded.wait(5000));
        // The name is known only from a log-on. Without one the call is stored all the same, with
        // an empty CHOST and the address.
        QCOMPARE(f->db->scalar("select CHOST from Call").toString(), QString());
        QCOMPARE(f->desk.tips.size(), 1);
        QCOMPARE(f->desk.tips.first().text, "机号:" + CR + "IP地址:127.0.0.1" + CR + QStringLiteral("呼叫服务员"));
        // A call does not count as a log-on, so the on-line list stays empty, while the number of
        // connections on the desk does include this machine.
        QCOMPARE(f->rows("OnLine"), 0);
        QCOMPARE(f->desk.onlineCount.last(), QStringLiteral("在线人数：1"));
        f->desk.tips.clear();
        c->sock.disconnectFromHost();
        QVERIFY(f->waitConnections(0));
        // Only a machine that had logged on is reported as gone.
        QVERIFY(f->desk.tips.isEmpty());
    }

    void callSentRightBeforeExitIsRecorded()
    {
        auto c = f->client();
        QVERIFY(c);
        c->datagram("BellCall", "@CWG#");
        // disconnectFromHost() sends what is still in the buffer before it closes, so the call and
        // the end of the connection reach the core close together. The line must be handled before
        // the closing drops it.
        c->sock.disconnectFromHost();
        QVERIFY(f->waitConnections(0));
        // No polling: once the connection no longer counts, its call must already be in the table.
        QCOMPARE(f->rows("Call"), 1);
    }

    void orderWithRemark()
    {
        // The order names its goods only by GID. The name and the unit in the pop-up come from
        // this row.
        f->db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values (?, ?, ?, ?, ?, 0)",
                    {"G0000000001", QStringLiteral("饮料"), QStringLiteral("可乐"),
                     QVariant::fromValue(bv::server::data::Money{25000}), QStringLiteral("瓶")});
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc03");
        QVERIFY(c->waitDatagrams(3));
        f->desk.tips.clear();
        QSignalSpy recorded(f->core.get(), &ServerCore::saleRecorded);
        // The form is @goods#quantity$remark. The remark itself holds @, # and $, so only the
        // first separators may divide the payload.
        c->datagram("BellSale", "@G0000000001#3$" + gbk("加冰@#$少糖"));
        QVERIFY(recorded.wait(5000));

        const auto rows = f->db->select("select SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark from Sale");
        QCOMPARE(rows.size(), 1);
        const auto &r = rows.first();
        QCOMPARE(r.at(0).toString(), QStringLiteral("S0000000001"));
        QCOMPARE(r.at(1).toString(), QStringLiteral("G0000000001"));
        QCOMPARE(r.at(2).toInt(), 3);
        QCOMPARE(r.at(3).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(r.at(4).toString(), QStringLiteral("pc03"));
        QCOMPARE(r.at(5).toDateTime(), f->clock);
        // A new order is unconfirmed, which is why it appears in qSaleNo and not in qSaleYes.
        QCOMPARE(r.at(6).toBool(), false);
        QCOMPARE(r.at(7).toString(), QStringLiteral("加冰@#$少糖"));
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qSaleNo.recordCount(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(f->tables->qSaleYes.recordCount(), 0, 3000);

        QCOMPARE(f->desk.tips.size(), 1);
        QCOMPARE(f->desk.tips.first().title, QStringLiteral("购买通知"));
        QCOMPARE(f->desk.tips.first().kind, TipKind::Order);
        QCOMPARE(f->desk.tips.first().id, QStringLiteral("S0000000001"));
        // The unit from Goods follows the quantity directly, giving 3瓶, and the remark comes
        // through with its separators.
        QCOMPARE(f->desk.tips.first().text,
                 QStringLiteral("机号:pc03购买以下商品:") + CR + QStringLiteral("商品名称:可乐") + CR
                     + QStringLiteral("数量:3瓶") + CR + QStringLiteral("备注:加冰@#$少糖"));
    }

    void orderWithEmptyRemarkAndUnknownGoods()
    {
        auto c = f->client();
        QVERIFY(c);
        QSignalSpy recorded(f->core.get(), &ServerCore::saleRecorded);
        // There is no such row in Goods and nothing after the $. Neither keeps the order from
        // being stored.
        c->datagram("BellSale", "@G0000000099#12$");
        QVERIFY(recorded.wait(5000));
        QCOMPARE(f->db->scalar("select SRemark from Sale").toString(), QString());
        // Without a row in Goods the name and the unit stay empty, so the quantity is a bare 12.
        // The machine never logged on, hence no name after 机号.
        QCOMPARE(f->desk.tips.first().text, "机号:购买以下商品:" + CR + "商品名称:" + CR + "数量:12" + CR + "备注:");
    }

    void badQuantityIsNotRecorded_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("shown"); // the quantity as the desk is told it
        QTest::newRow("letters") << QByteArray("@G0000000001#abc$x") << "abc";
        // A valid number, but above 32767, the largest quantity the core accepts.
        QTest::newRow("too large for SCOUNT") << QByteArray("@G0000000001#40000$x") << "40000";
        QTest::newRow("negative") << QByteArray("@G0000000001#-2$x") << "-2";
        QTest::newRow("fraction") << QByteArray("@G0000000001#1.5$x") << "1.5";
        QTest::newRow("empty") << QByteArray("@G0000000001#$x") << "";
        // Without separators no quantity can be found, so it is reported as empty.
        QTest::newRow("no separators") << QByteArray("G0000000001") << "";
        // The quantity is decoded from GBK before it is shown, so the desk reads the character and
        // not its bytes.
        QTest::newRow("GBK") << ("@G0000000001#" + gbk("三") + "$x") << QStringLiteral("三");
    }
    void badQuantityIsNotRecorded()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, shown);
        auto c = f->client();
        QVERIFY(c);
        // A refused order raises no saleRecorded, so the test waits for the report in the problem
        // log instead.
        QSignalSpy refused(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
        c->datagram("BellSale", payload);
        QVERIFY(refused.wait(5000));
        // In Chinese, with the machine (this one never logged on).
        QCOMPARE(refused.last().first().toString(),
                 QStringLiteral("IP地址 127.0.0.1 的订单未记录：数量“%1”不是 0 到 32767 之间的整数").arg(shown));
        QCOMPARE(f->rows("Sale"), 0);
        QVERIFY(f->desk.tips.isEmpty());
        // The quantity is checked before a number is drawn. A refused order therefore leaves no
        // gap in the S numbers.
        QCOMPARE(f->db->scalar("select count(*) from CodeNum where CNTYPE='S'").toInt(), 0);
        // The connection stays up and is served.
        c->datagram("BellSale", "@G0000000001#32767$");
        // The largest allowed quantity is accepted, and on the same connection, which shows that
        // the refusal did not disturb it.
        QVERIFY(QTest::qWaitFor([&] { return f->rows("Sale") == 1; }, 5000));
        QCOMPARE(f->core->connectionCount(), 1);
    }

    void overlongLineClosesOnlyThatConnection()
    {
        auto bad = f->client();
        auto good = f->client(kLocal2);
        QVERIFY(bad && good);
        good->logon("good");
        QVERIFY(good->waitDatagrams(3));
        // Longer than the longest line the core takes, and with no line end, so the core can only
        // give up on it while it is still growing.
        QByteArray junk(bv::common::proto::kServerMaxLine + 4096, 'x');
        bad->sendRaw(junk);
        QVERIFY(bad->waitClosed());
        QVERIFY(f->waitConnections(1));
        // The other machine must still get an answer after the first one was cut off.
        good->sql("select 1");
        // The banner, three welcome datagrams and the reply make five lines, so the reply is at
        // index 4.
        QVERIFY(good->waitLines(5));
        QCOMPARE(bv::common::proto::parseReply(good->lines.at(4)).status, QByteArray("200"));
    }

    void trimIsCoalesced()
    {
        int trims = 0;
        // Replaces the real trimming with a counter, so the test sees how often it would have run.
        f->core->setTrimFunction([&] { ++trims; });
        auto c = f->client();
        QVERIFY(c);
        QByteArray burst;
        for (int i = 0; i < 200; ++i)
            burst += bv::common::proto::encodeRequest("ADOSQL", {{"select 1"}});
        c->sendRaw(burst);
        // 200 replies and the banner.
        QVERIFY(c->waitLines(201));
        // Every line has asked for its trim by now; wait until the throttle
        // has done all it will.
        QVERIFY(QTest::qWaitFor([&] { return trims >= 1 && !f->core->trimPending(); }, 5000));
        // 200 requests may lead to two trims at most; without the throttle each line could have
        // caused its own.
        QVERIFY2(trims <= 2, qPrintable(QString::number(trims)));
    }

    // A room that leaves sends no further line: what its connections held
    // must go back to the system all the same.
    void leavingMachinesAskForTheTrim()
    {
        int trims = 0;
        f->core->setTrimFunction([&] { ++trims; });
        auto c = f->client();
        QVERIFY(c);
        c->logon("pc1");
        QVERIFY(c->waitDatagrams(3));
        // Lets the trim asked for by the log-on run out first. Otherwise it could pass for the one
        // that the closing must bring.
        QVERIFY(QTest::qWaitFor([&] { return !f->core->trimPending(); }, 5000));
        const int before = trims;
        // Destroying the client closes its socket without sending another line, so only the
        // closing itself can ask for the trim.
        c.reset();
        QVERIFY(f->waitConnections(0));
        QVERIFY(QTest::qWaitFor([&] { return trims > before; }, 5000));
    }
};

// The fakes stand in for the desk and the message boxes, so a QCoreApplication without a display
// is enough.
QTEST_GUILESS_MAIN(TestNetCore)
#include "tst_net_core.moc"
