// The real programs, as a cafe runs them: BellVoiceServer and
// BellVoiceClient started from the build's bin folder, each over a temporary
// home, spoken to with raw GBK bytes over 127.0.0.1, and the server's
// database read straight from its file.

#include "systemsupport.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

using namespace systest;

class TestSystem : public QObject, public SystemCase {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshHomeServesLogonCallsOrdersAndQueries();
    void secondServerOfTheSameHomeRefused_data();
    void secondServerOfTheSameHomeRefused();
    void realClientListedWhileConnected();
    void clientComesBackAfterDeskRestart();
    void killedServerKeepsItsRecords();
    void serverStartFailures_data();
    void serverStartFailures();
    void clientWithoutServerEnds();
    void clientWithUnwritableSetupKeepsRunning();
};

void TestSystem::initTestCase()
{
    checkPrograms();
}

void TestSystem::init()
{
    setUpCase();
}

void TestSystem::cleanup()
{
    tearDownCase();
}

// A first start on an empty home: the files appear, a machine logs on,
// calls, orders and reads the catalogue, and everything lands in the file.
void TestSystem::freshHomeServesLogonCallsOrdersAndQueries()
{
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));

    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    QCOMPARE(pc.banner(), QByteArray("Welcome to MidWare server"));

    QVERIFY(QFileInfo::exists(dbFile(home)));
    const QByteArray ini = readFile(home + QStringLiteral("/SetUp.ini"));
    QVERIFY2(ini.contains("[System]"), ini.constData());
    QVERIFY2(ini.contains("Port=" + QByteArray::number(port)), ini.constData());

    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "a023", &greeting));
    QCOMPARE(greeting.at(0).type, QByteArray("SendNetBar"));
    QCOMPARE(greeting.at(1).type, QByteArray("SendNotify"));
    QCOMPARE(greeting.at(2).type, QByteArray("SendAllowSale"));
    QCOMPARE(greeting.at(2).payload, QByteArray("0"));   // ordering is off on a fresh desk

    pc.datagram("BellCall", "@CWG#");
    pc.datagram("BellCall", "@CTXT#" + kGbkWelcome + " a#b@c");
    pc.datagram("BellSale", "@G0000000007#2$" + kGbkRemark);
    QVERIFY(pc.roundTrip());

    const QString db = dbFile(home);
    QString error;
    const Rows online = dbRows(db, QStringLiteral("select OLHOST, OLIP from OnLine"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(online, Rows({{QStringLiteral("a023"), QStringLiteral("127.0.0.1")}}));

    const Rows calls = dbRows(db, QStringLiteral("select CID, CHOST, CIP, CTYPE, CDATE from Call order by CID"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(calls.size(), 2);
    const QRegularExpression cid(QStringLiteral("^C\\d{10}$"));
    QVERIFY2(cid.match(calls[0][0]).hasMatch(), qPrintable(calls[0][0]));
    QVERIFY(calls[0][0] < calls[1][0]);
    QCOMPARE(calls[0].mid(1, 3), QStringList({QStringLiteral("a023"), QStringLiteral("127.0.0.1"), QStringLiteral("呼叫网管")}));
    QCOMPARE(calls[1][3], QStringLiteral("欢迎 a#b@c"));
    QVERIFY2(QDateTime::fromString(calls[0][4], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()
                 || QDate::fromString(calls[0][4], QStringLiteral("yyyy-MM-dd")).isValid(),
             qPrintable(calls[0][4]));

    const Rows sales = dbRows(db, QStringLiteral("select SID, SGID, SCOUNT, SIP, SHOST, SCONFIRM, SRemark from Sale"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sales.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^S\\d{10}$")).match(sales[0][0]).hasMatch(), qPrintable(sales[0][0]));
    QCOMPARE(sales[0].mid(1), QStringList({QStringLiteral("G0000000007"), QStringLiteral("2"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("a023"), QStringLiteral("0"), QStringLiteral("少冰")}));

    // The catalogue query of the order window; no goods yet.
    Reply r;
    QVERIFY(pc.query("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\""
                              + kGbkDrinks + "\"", &r));
    QCOMPARE(r.status, QByteArray("200"));
    QVERIFY(r.records.isEmpty());

    // Other tables are not a customer's business on a fresh desk: refused,
    // and the machine is noted in the desk's problem log.
    const QByteArray callTypes = "  select CTYPE from Call order by CID";
    QVERIFY(pc.query(callTypes, &r));
    QCOMPARE(r.status, QByteArray("400"));
    QCOMPARE(r.records.size(), 1);
    QVERIFY2(r.records[0].value(0).startsWith("Refused: customer machines may read only the goods catalogue"),
             r.records[0].value(0).constData());
    QCOMPARE(r.records[0].value(1), callTypes);
    QVERIFY(readFile(home + QStringLiteral("/Data/BellVoice.log"))
                .contains(QStringLiteral("客户端 127.0.0.1 查询了商品以外的数据，已拒绝（可在系统设置中允许）").toUtf8()));

    // Once the desk allows every table (stored by another program here, read
    // by the desk at the next query), the service reads the same data: the
    // calls just recorded.
    QVERIFY(dbExec(db, QStringLiteral("insert into SysSet (SSNAME, SSCONTENT) values ('允许客户端查询全部数据', '1')")));
    QVERIFY(pc.query(callTypes, &r));
    QCOMPARE(r.status, QByteArray("200"));
    QCOMPARE(r.records.size(), 2);
    QCOMPARE(r.records[0].value(0), QByteArray::fromHex("baf4bdd0cdf8b9dc"));   // 呼叫网管 in GBK

    // A statement that would change the file is refused and changes nothing.
    const QByteArray del = "DELETE FROM Call";
    QVERIFY(pc.query(del, &r));
    QCOMPARE(r.status, QByteArray("400"));
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records[0].value(0), QByteArray("CommandText does not return a result set"));
    QCOMPARE(r.records[0].value(1), del);
    QCOMPARE(dbRows(db, QStringLiteral("select count(*) from Call")), Rows({{QStringLiteral("2")}}));

    // The server is still well and showed no box along the way.
    QCOMPARE(server->proc.state(), QProcess::Running);
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

void TestSystem::secondServerOfTheSameHomeRefused_data()
{
    QTest::addColumn<bool>("sameHome");
    QTest::newRow("same home") << true;
    QTest::newRow("other home") << false;
}

// One desk per home: a second start of the same home is refused and the
// first goes on serving; a desk of another home (a demonstration with
// --home) runs beside it, on the port of its own home.
void TestSystem::secondServerOfTheSameHomeRefused()
{
    QFETCH(bool, sameHome);
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto first = startServer(home, QStringLiteral("first.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, first->proc, kStartMs), first->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "a001", &greeting));

    QString secondHome = home;
    quint16 secondPort = port;
    if (!sameHome) {
        secondHome = path(QStringLiteral("desk2"));
        secondPort = prepareServerHome(secondHome);
        QVERIFY(secondPort != 0);
    }
    const QByteArray dbBefore = readFile(dbFile(home));
    auto second = startServer(secondHome, QStringLiteral("second.boxes"));
    if (sameHome) {
        QVERIFY2(second->waitEnded(), "the second server did not end");
        QCOMPARE(second->proc.exitStatus(), QProcess::NormalExit);
        QVERIFY(second->proc.exitCode() != 0);
        QCOMPARE(second->echoed(), QStringList({QStringLiteral("错误: 程序已经运行，请不要重复运行")}));
        QCOMPARE(readFile(dbFile(home)), dbBefore);
    } else {
        RawClient other(kLineMs);
        QVERIFY2(other.openOnceListening(secondPort, second->proc, kStartMs), second->diagnostics().constData());
        QList<Datagram> otherGreeting;
        QVERIFY(logOn(other, "b001", &otherGreeting));
        QVERIFY2(second->echoed().isEmpty(), second->diagnostics().constData());
    }

    // The first one keeps its machine and takes new ones.
    QCOMPARE(first->proc.state(), QProcess::Running);
    pc.datagram("BellCall", "@CFWY#");
    QVERIFY(pc.roundTrip());
    QCOMPARE(dbRows(dbFile(home), QStringLiteral("select CHOST, CTYPE from Call")),
             Rows({{QStringLiteral("a001"), QStringLiteral("呼叫服务员")}}));
    RawClient another(kLineMs);
    QVERIFY(another.open(port));
    QCOMPARE(another.banner(), QByteArray("Welcome to MidWare server"));
    QVERIFY(another.roundTrip());
    QVERIFY2(first->echoed().isEmpty(), first->diagnostics().constData());
}

// The real client logs on under its machine name and leaves the list when
// its process dies.
void TestSystem::realClientListedWhileConnected()
{
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));
    QVERIFY2(waitListening(port, *server), server->diagnostics().constData());

    const QString pcHome = path(QStringLiteral("pc01"));
    QVERIFY(writeClientIni(pcHome, port));
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));

    const QString db = dbFile(home);
    const QString machine = lowerAscii(QSysInfo::machineHostName());
    const QString listed = QStringLiteral("select OLHOST, OLIP from OnLine");
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, listed) == Rows({{machine, QStringLiteral("127.0.0.1")}}),
                              client->diagnostics().constData(), kStartMs);
    QCOMPARE(client->proc.state(), QProcess::Running);
    QVERIFY2(client->echoed().isEmpty(), client->diagnostics().constData());

    // The row names the client's own connection.
    const Rows port_ = dbRows(db, QStringLiteral("select OLPORT from OnLine"));
    QCOMPARE(port_.size(), 1);
    QVERIFY(port_[0][0].toUInt() > 0);

    // One client per home; the first stays on line.
    auto again = startClient(pcHome, QStringLiteral("again.boxes"));
    QVERIFY2(again->waitEnded(), "the second client of the home did not end");
    QVERIFY(again->proc.exitCode() != 0);
    QCOMPARE(again->echoed(), QStringList({QStringLiteral("错误: 程序已经运行，请不要重复运行")}));
    QCOMPARE(dbRows(db, QStringLiteral("select OLPORT from OnLine")), port_);
    // A client of another home (a demonstration with --home) runs beside it.
    const QString pc2Home = path(QStringLiteral("pc02"));
    QVERIFY(writeClientIni(pc2Home, port));
    auto second = startClient(pc2Home, QStringLiteral("pc02.boxes"));
    // The desk lists a machine by its address: the second's log-on takes the
    // row over with its own connection.
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, QStringLiteral("select OLPORT from OnLine")) != port_,
                              second->diagnostics().constData(), kStartMs);
    QCOMPARE(second->proc.state(), QProcess::Running);
    QVERIFY2(second->echoed().isEmpty(), second->diagnostics().constData());
    second->stop();

    client->proc.kill();
    QVERIFY(client->proc.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(dbRows(db, QStringLiteral("select count(*) from OnLine")) == Rows({{QStringLiteral("0")}}),
                             kLineMs);
    QCOMPARE(server->proc.state(), QProcess::Running);
}

// The desk restarts (killed, then started again on its files and port):
// the real client logs on again by itself and is listed again, without its
// customer doing anything and without a box.
void TestSystem::clientComesBackAfterDeskRestart()
{
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));
    QVERIFY2(waitListening(port, *server), server->diagnostics().constData());
    const QString pcHome = path(QStringLiteral("pc01"));
    QVERIFY(writeClientIni(pcHome, port));
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));
    const QString db = dbFile(home);
    const QString listed = QStringLiteral("select count(*) from OnLine");
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, listed) == Rows({{QStringLiteral("1")}}), client->diagnostics().constData(),
                              kStartMs);

    const QString ports = QStringLiteral("select OLPORT from OnLine");
    const Rows before = dbRows(db, ports);
    server->stop();
    server = startServer(home, QStringLiteral("desk2.boxes"));
    // Listed again from a new connection: the row of the killed desk's
    // connection does not count.
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, ports).size() == 1 && dbRows(db, ports) != before,
                              client->diagnostics().constData(), kStartMs);
    QCOMPARE(client->proc.state(), QProcess::Running);
    QVERIFY2(client->echoed().isEmpty(), client->diagnostics().constData());
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

// A power cut at the desk, as far as a process can have one: SIGKILL after
// the calls were answered, then a new start on the same files.
void TestSystem::killedServerKeepsItsRecords()
{
    const QString home = path(QStringLiteral("desk"));
    quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    const QString db = dbFile(home);

    Rows before;
    {
        auto server = startServer(home, QStringLiteral("run1.boxes"));
        RawClient pc(kLineMs);
        QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
        QList<Datagram> greeting;
        QVERIFY(logOn(pc, "b07", &greeting));
        for (const char *kind : {"@CWG#", "@CFWY#", "@CWG#"})
            pc.datagram("BellCall", kind);
        pc.datagram("BellSale", "@G0000000001#1$");
        QVERIFY(pc.roundTrip());
        before = dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID"));
        QCOMPARE(before.size(), 3);

        server->proc.kill();   // SIGKILL: no clean-up of any kind
        QVERIFY(server->proc.waitForFinished(10000));
        QCOMPARE(server->proc.exitStatus(), QProcess::CrashExit);
    }

    // The file as the killed process left it, WAL and all.
    QString error;
    QCOMPARE(dbRows(db, QStringLiteral("PRAGMA integrity_check"), &error), Rows({{QStringLiteral("ok")}}));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID")), before);

    // The desk adds an article while it is down (its goods window would).
    QVERIFY(dbExec(db, QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values "
                                      "('G0000000001', '饮料', '可乐', 25000, '瓶', 0)")));

    // The port may have been taken meanwhile; a fresh one is written.
    port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("run2.boxes"));
    RawClient pc(kLineMs);
    QVERIFY2(pc.openOnceListening(port, server->proc, kStartMs), server->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(logOn(pc, "b07", &greeting));

    QCOMPARE(dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID")), before);
    QCOMPARE(dbRows(db, QStringLiteral("select count(*) from Sale")), Rows({{QStringLiteral("1")}}));
    QCOMPARE(dbRows(db, QStringLiteral("PRAGMA integrity_check")), Rows({{QStringLiteral("ok")}}));

    // Numbers go on from where they stopped; none is handed out twice.
    pc.datagram("BellCall", "@CWG#");
    pc.datagram("BellSale", "@G0000000001#3$");
    QVERIFY(pc.roundTrip());
    const Rows after = dbRows(db, QStringLiteral("select CID from Call order by CID"));
    QCOMPARE(after.size(), 4);
    const qlonglong lastBefore = before.last().first().mid(1).toLongLong();
    QCOMPARE(after.last().first(), QStringLiteral("C%1").arg(lastBefore + 1, 10, 10, QLatin1Char('0')));
    const Rows saleIds = dbRows(db, QStringLiteral("select SID from Sale order by SID"));
    QCOMPARE(saleIds.size(), 2);
    QVERIFY(saleIds[0][0] != saleIds[1][0]);

    // The catalogue now holds the article, in GBK, with the exact price.
    Reply r;
    QVERIFY(pc.query("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\""
                              + kGbkDrinks + "\"", &r));
    QCOMPARE(r.status, QByteArray("200"));
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records[0], QList<QByteArray>({"G0000000001", kGbkDrinks, kGbkCola, "2.5", kGbkBottle}));
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

void TestSystem::serverStartFailures_data()
{
    QTest::addColumn<QByteArray>("port");        // empty: a port some other program holds
    QTest::addColumn<QByteArray>("database");    // bytes of Data/BellVoice.db; empty: none
    QTest::addColumn<QString>("box");
    const QString listenFailed = QStringLiteral("错误: 服务启动失败，请更改服务器端口重试！！");
    QTest::newRow("port in use") << QByteArray() << QByteArray() << listenFailed;
    // A SetUp.ini port that is not a port is reported and the default taken,
    // so it does not end the program (tst_settings_core).
    QTest::newRow("database not a database")
        << QByteArray("0") << QByteArray(4096, 'x') << QStringLiteral("错误: 连接数据库失败，请重试！");
}

// A desk that cannot serve says why and ends, instead of sitting there
// deaf to every machine.
void TestSystem::serverStartFailures()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, database);
    QFETCH(QString, box);
    const QString home = path(QStringLiteral("desk"));
    QTcpServer other;
    if (port.isEmpty()) {
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        port = QByteArray::number(other.serverPort());
    }
    QVERIFY(writeFile(home + QStringLiteral("/SetUp.ini"), serverIni(port)));
    if (!database.isEmpty())
        QVERIFY(writeFile(dbFile(home), database));

    auto server = startServer(home, QStringLiteral("desk.boxes"));
    QVERIFY2(server->waitEnded(), "the server did not end");
    QCOMPARE(server->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(server->proc.exitCode() != 0);
    QCOMPARE(server->echoed(), QStringList({box}));
    if (!database.isEmpty())
        QCOMPARE(readFile(dbFile(home)), database);   // left as it was
}

// No desk to talk to: the client says so in its box and ends, without
// sitting out the whole wait when the connection is refused.
//
// Whether it sat the wait out shows against a witness: a second machine
// whose desk takes its connection but never greets, so that it sits in the
// same wait of the same program, started before the machine under test is
// even started. A client that sat out its own wait could end only after the
// witness's wait ran out, and the witness announces itself ("BellLogon")
// the moment it does. So once the machine under test has ended, the
// witness's desk goes away: a witness still waiting takes that as the end
// of its attempt and ends with the same box, having announced nothing.
void TestSystem::clientWithoutServerEnds()
{
    // The witness must be the same program as the machine under test, and
    // a Windows client's one-instance guard is machine-wide: no second one
    // can run beside it. Under Wine only the machine under test is checked.
    const bool withWitness = !runsOnWindows(QStringLiteral("BellVoiceClient"));
    QTcpServer silentDesk;
    QVERIFY(silentDesk.listen(QHostAddress::LocalHost, 0));
    const QString witnessHome = path(QStringLiteral("witness"));
    QVERIFY(writeClientIni(witnessHome, silentDesk.serverPort()));
    QTemporaryDir witnessRuntime;   // its own one-instance guard
    QVERIFY(witnessRuntime.isValid());
    std::unique_ptr<Program> witness;
    QByteArray witnessSent;
    std::unique_ptr<QTcpSocket> fromWitness;
    if (withWitness) {
        witness = std::make_unique<Program>(QStringLiteral("BellVoiceClient"), witnessHome, witnessRuntime.path(),
                                            path(QStringLiteral("witness.boxes")));
        // Connected means waiting: the wait starts as the attempt does.
        QVERIFY2(silentDesk.waitForNewConnection(kStartMs), witness->diagnostics().constData());
        fromWitness.reset(silentDesk.nextPendingConnection());
        connect(fromWitness.get(), &QTcpSocket::readyRead, this, [&] { witnessSent += fromWitness->readAll(); });
    }

    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString pcHome = path(QStringLiteral("pc01"));
    QVERIFY(writeClientIni(pcHome, port));
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));
    QVERIFY2(client->waitEnded(), "the client did not end");
    QCOMPARE(client->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(client->proc.exitCode() != 0);
    QCOMPARE(client->echoed(), QStringList({QStringLiteral("错误: 连接服务器失败，请重新启动程序！")}));
    // The settings were written back before the attempt.
    const QByteArray ini = readFile(pcHome + QStringLiteral("/Setup.ini"));
    QVERIFY2(ini.contains("IP=127.0.0.1") && ini.contains("Port=" + QByteArray::number(port)), ini.constData());

    if (!withWitness)
        QSKIP("checked without a witness: no second Windows client can run beside the first");
    // The witness's desk goes away (its side of the connection closes, what
    // the witness says is still read), then the witness's connection ends
    // from its side: everything it sent has arrived by then.
    QVERIFY(fromWitness->state() == QAbstractSocket::ConnectedState);
    QCOMPARE(::shutdown(int(fromWitness->socketDescriptor()), SHUT_WR), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fromWitness->state() == QAbstractSocket::UnconnectedState, kStartMs);
    witnessSent += fromWitness->readAll();
    QVERIFY2(witnessSent.isEmpty(), ("the witness's wait ran out first; it sent: " + witnessSent).constData());
    QVERIFY2(witness->waitEnded(), witness->diagnostics().constData());
    QCOMPARE(witness->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(witness->proc.exitCode() != 0);
    QCOMPARE(witness->echoed(), QStringList({QStringLiteral("错误: 连接服务器失败，请重新启动程序！")}));
}

// A Setup.ini that cannot be written: the client says so and stays up
// without a connection (its next call or order tries again).
void TestSystem::clientWithUnwritableSetupKeepsRunning()
{
    const QString pcHome = path(QStringLiteral("pc01"));
    const QString ini = pcHome + QStringLiteral("/Setup.ini");
    QVERIFY(QDir().mkpath(ini));   // a folder where the file should be
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));
    QTRY_VERIFY2_WITH_TIMEOUT(!client->echoed().isEmpty() || client->proc.state() == QProcess::NotRunning,
                              client->diagnostics().constData(), kStartMs);
    QCOMPARE(client->echoed(), QStringList({QStringLiteral("错误: 无法写入文件：") + shownPath(QStringLiteral("BellVoiceClient"), ini)}));
    // Still up after its box (a start that fails ends right after it): a
    // second start, which takes longer to get going than ending takes, is
    // turned away by the one-instance guard the first still holds.
    auto second = startClient(pcHome, QStringLiteral("pc02.boxes"));
    QVERIFY2(second->waitEnded(), "the second client did not end");
    QVERIFY(second->proc.exitCode() != 0);
    QCOMPARE(second->echoed(), QStringList({QStringLiteral("错误: 程序已经运行，请不要重复运行")}));
    QVERIFY2(client->proc.state() == QProcess::Running, client->diagnostics().constData());
}

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
