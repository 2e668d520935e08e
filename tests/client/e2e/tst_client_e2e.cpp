// The client core against the real server core in the same process: real
// TCP on 127.0.0.1, a real database in a temporary folder. Log-on, calls,
// the catalogue through the SQL service, an order, and the server's pushes.
#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/net/servercore.h"
#include "tests/server/net/netfixture.h"
#include "tests/support/temphome.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::client;
using bv::server::net::test::Tip;
namespace proto = bv::common::proto;

namespace {

// A small picture made in memory. The catalogue test stores these bytes in the database and
// expects the client to receive exactly the same ones.
QByteArray photoBmp()
{
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}

} // namespace

// init() builds a new database, server and logged-on client for each test, and cleanup() takes
// them down. Answers cross real sockets, so results are awaited with the QTRY_ macros, which keep
// the event loop running; a plain QCOMPARE is right only for what has already arrived.
class TestClientE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void logonAppearsOnLine();
    void callsAreRecorded();
    void catalogueAndOrder();
    void everyCountConfirmedIsStored();
    void pushesArriveAsPopups();

private:
    QTemporaryDir m_serverHome;
    QTemporaryDir m_clientHome;
    std::unique_ptr<bv::server::data::Database> m_db;
    bv::server::net::test::FakeDesk m_desk;
    bv::server::net::test::FakeAnnouncer m_announcer;
    std::unique_ptr<bv::server::net::ServerCore> m_server;
    std::unique_ptr<bv::server::desk::DeskFeed> m_feed;
    std::unique_ptr<ClientCore> m_client;
    bv::common::ui::ScriptedMessages m_msgs;
    QList<Tip> m_clientTips;
    // The time the code under test sees through the tick source; a test moves it forward by adding
    // to it.
    quint32 m_tick = 100000;
};

void TestClientE2E::init()
{
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_tick = 100000;
    // The lambda reads the member at each call, so a later change to m_tick takes effect at once.
    bv::common::platform::setTickSource([this] { return m_tick; });
    m_desk.tips.clear();
    m_announcer.requests.clear();
    m_clientTips.clear();

    // The two home folders last for the whole run, so the file is named after the test, for
    // example e2e-callsAreRecorded.db. Each test therefore starts with empty tables and can count
    // rows from zero.
    m_db = bv::server::data::Database::open(m_serverHome.filePath(QStringLiteral("Data/e2e-%1.db").arg(QTest::currentTestFunction())));
    m_server = std::make_unique<bv::server::net::ServerCore>(*m_db);
    m_server->setListenAddress(QHostAddress::LocalHost);
    m_feed = std::make_unique<bv::server::desk::DeskFeed>(*m_server, m_desk, nullptr, &m_announcer);
    QVERIFY(m_server->startServer());

    // The server must be running by now: its port is asked for after startServer() and written to
    // the ini that leads the client to it.
    QVERIFY(bv::test::writeClientIni(m_clientHome.path(), m_server->serverPort()));
    m_client = std::make_unique<ClientCore>(m_clientHome.path());
    // Set before start(), so that the log-on already carries this name.
    m_client->setComputerName(QStringLiteral("pc-12"));
    connect(m_client.get(), &ClientCore::tipRequested, this,
            [this](const QString &t, const QString &x) { m_clientTips.append({t, x}); });
    QVERIFY(m_client->start());
    // start() returning true does not mean that the server's answers are in. Waiting for this
    // value lets the log-on finish before the test body begins.
    QTRY_COMPARE(m_client->allowSale(), QStringLiteral("1"));
}

// Takes things down in the reverse order of their making: the feed refers to the server, and the
// server to the database. The tick source captures this object and the message sink points to a
// member, so both are unhooked as well.
void TestClientE2E::cleanup()
{
    m_client.reset();
    m_feed.reset();
    m_server.reset();
    m_db.reset();
    bv::common::platform::setTickSource({});
    bv::common::ui::setMessages(nullptr);
}

void TestClientE2E::logonAppearsOnLine()
{
    QCOMPARE(m_db->scalar(QStringLiteral("select OLHOST from OnLine")).toString(), QStringLiteral("pc-12"));
    QCOMPARE(m_db->scalar(QStringLiteral("select OLIP from OnLine")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_server->hostOfAddress(QStringLiteral("127.0.0.1")), QStringLiteral("pc-12"));
    QCOMPARE(m_desk.tips.first().title, QStringLiteral("上线通知"));
    QCOMPARE(m_client->netBarLine(), QStringLiteral("欢迎光临星星网吧"));
    QCOMPARE(m_client->notifyLine(), QStringLiteral("最新公告：今日饮料八折"));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestClientE2E::callsAreRecorded()
{
    m_client->callAdministrator();
    QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Call")).toInt(), 1);
    // Moves the clock on between the two calls without any real waiting.
    m_tick += 30000;
    // Stands in for the text window: it is accepted at once and returns a text with blanks at both
    // ends, which must reach the database untrimmed.
    struct Dialog : CallTextDialog {
        bool execModal() override { return true; }
        QString text() const override { return QStringLiteral(" 电脑死机了 "); }
    } dialog;
    m_client->sendTextCall(dialog);
    QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Call")).toInt(), 2);
    const auto rows = m_db->select(QStringLiteral("select CHOST, CTYPE from Call order by CID"));
    QCOMPARE(rows.at(0).at(0).toString(), QStringLiteral("pc-12"));
    QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("呼叫网管"));
    QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral(" 电脑死机了 "));
    // Two calls were made but only one announcement is expected: the text call shows a tip at the
    // desk and adds no request to the announcer.
    QCOMPARE(m_announcer.requests.size(), 1);
    QCOMPARE(m_announcer.requests.first().kind, QStringLiteral("CWG"));
    QCOMPARE(m_desk.tips.last().title, QStringLiteral("文字呼叫"));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestClientE2E::catalogueAndOrder()
{
    const QByteArray bmp = photoBmp();
    const QString ins = QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values (?, ?, ?, ?, ?, ?, ?)");
    // Money counts ten-thousandths, so 25000 is the 2.5 that the client must show below.
    m_db->exec(ins, {QStringLiteral("G0000000001"), QStringLiteral("饮料"), QStringLiteral("可乐"),
                     QVariant::fromValue(bv::server::data::Money{25000}), QStringLiteral("瓶"), false, bmp});
    m_db->exec(ins, {QStringLiteral("G0000000002"), QStringLiteral("饮料"), QStringLiteral("下架茶"),
                     QVariant::fromValue(bv::server::data::Money{30000}), QStringLiteral("瓶"), true, QVariant()});
    m_db->exec(ins, {QStringLiteral("G0000000003"), QStringLiteral("香烟"), QStringLiteral("红塔山"),
                     QVariant::fromValue(bv::server::data::Money{100000}), QStringLiteral("包"), false, QVariant()});

    QVERIFY(m_client->mayOrder());
    GoodsCatalog &cat = m_client->catalog();
    QVERIFY(cat.rbnYLClick(QStringLiteral("饮料")));
    // The click only starts the query; the rows come in later through the event loop.
    QTRY_VERIFY(cat.goodsOpen());
    QCOMPARE(cat.rows().size(), 1);   // the hidden goods stay hidden
    QCOMPARE(cat.rows().first().gname, QStringLiteral("可乐"));
    QCOMPARE(cat.rows().first().price, QStringLiteral("2.5"));
    QCOMPARE(cat.priceLabel(), QStringLiteral("2.5元/瓶"));
    // The photo is waited for separately, since the goods list can be open before it has arrived.
    QTRY_VERIFY(cat.photoOpen());
    QCOMPARE(cat.photo(), bmp);
    QVERIFY(!QImage::fromData(cat.photo(), "BMP").isNull());

    // A group without goods still opens, with an empty list, so the row of the group before it
    // must be gone.
    QVERIFY(cat.rbnYLClick(QStringLiteral("快餐")));
    QTRY_VERIFY(cat.goodsOpen());
    QVERIFY(cat.rows().isEmpty());

    // Must be set before placeOrder(), which asks its question during the call and takes the
    // answer from here.
    m_msgs.answers = {bv::common::ui::Answer::Yes};
    QVERIFY(m_client->placeOrder({QStringLiteral("G0000000001"), QStringLiteral("可乐"),
                                    QStringLiteral("2.5"), QStringLiteral("003"), QStringLiteral("加冰 @#$")}));
    // The count is shown as it was typed, 003, while the total uses its value: 3 x 2.5 = 7.5. The
    // database then holds the plain number 3.
    QCOMPARE(m_msgs.shown.first().text,
             QStringLiteral("您是否确认需要购买下列商品：\r商品名称：可乐\r数量：003\r共计：7.5"));
    QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Sale")).toInt(), 1);
    const auto row = m_db->select(QStringLiteral("select SGID, SCOUNT, SHOST, SRemark from Sale")).first();
    QCOMPARE(row.at(0).toString(), QStringLiteral("G0000000001"));
    QCOMPARE(row.at(1).toInt(), 3);
    QCOMPARE(row.at(2).toString(), QStringLiteral("pc-12"));
    // The remark contains punctuation on purpose: it has to come through the protocol and into the
    // database unchanged.
    QCOMPARE(row.at(3).toString(), QStringLiteral("加冰 @#$"));
    QCOMPARE(m_desk.tips.last().title, QStringLiteral("购买通知"));
}

void TestClientE2E::everyCountConfirmedIsStored()
{
    // What the customer is asked to confirm is what the desk records; what
    // the desk could not record is refused before the question.
    struct Case {
        QString count;
        int stored;   // 0: refused
    };
    // 32767 is the largest count accepted here, and leading zeros are allowed, so 00001 is stored
    // as 1. A blank or a sign is refused even though the number behind it would be in range, and
    // so are 0 and 40000.
    const QList<Case> cases = {
        {QStringLiteral("32767"), 32767}, {QStringLiteral("00001"), 1},
        {QStringLiteral(" 5"), 0}, {QStringLiteral("+5"), 0}, {QStringLiteral("-5"), 0},
        {QStringLiteral("40000"), 0}, {QStringLiteral("0"), 0},
    };
    int orders = 0;
    for (const Case &c : cases) {
        // Cleared for each case, so that the size and first() below speak of this order alone.
        m_msgs.shown.clear();
        m_msgs.answers = {bv::common::ui::Answer::Yes};
        const bool sent = m_client->placeOrder({QStringLiteral("G0000000001"), QStringLiteral("可乐"),
                                                  QStringLiteral("2.5"), c.count, QString()});
        QCOMPARE(sent, c.stored != 0);
        // Exactly one message either way: an accepted order shows the question, a refused one
        // shows the error and never gets as far as the question.
        QCOMPARE(m_msgs.shown.size(), 1);
        QCOMPARE(m_msgs.shown.first().kind, c.stored ? QStringLiteral("question") : QStringLiteral("error"));
        if (!sent)
            continue;
        ++orders;
        QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Sale")).toInt(), orders);
        // The highest SID comes first, so this reads the order just stored and not one from an
        // earlier case.
        QCOMPARE(m_db->scalar(QStringLiteral("select SCOUNT from Sale order by SID desc")).toInt(), c.stored);
    }
    // A call behind the refused orders arrives and nothing else did.
    m_client->callAdministrator();
    QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Call")).toInt(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Sale")).toInt(), orders);
}

void TestClientE2E::pushesArriveAsPopups()
{
    // Sent without an address, this goes out as a broadcast; the next message names the client's
    // address. Both must arrive, in the order they were sent.
    m_server->sendMessage(QStringLiteral("SendGB"), QStringLiteral("十分钟后停电"));
    m_server->sendMessage(QStringLiteral("SendSaleConfirm"),
                      QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：3瓶"), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(m_clientTips.size(), 2);
    QCOMPARE(m_clientTips.at(0).title, QStringLiteral("广播消息"));
    QCOMPARE(m_clientTips.at(0).text, QStringLiteral("十分钟后停电"));
    QCOMPARE(m_clientTips.at(1).title, QStringLiteral("购买回执"));
    QCOMPARE(m_clientTips.at(1).text, QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：3瓶"));

    // Far enough ahead that the block is still in force whenever the test runs, and in whole
    // seconds, so that it survives the trip through text and compares equal.
    const QDateTime until(QDate(2099, 5, 1), QTime(18, 30, 0));
    m_server->sendMessage(QStringLiteral("SendRejectCall"), proto::dateTimeToText(until), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(m_client->rejectUntil(), until);
    QCOMPARE(m_clientTips.last().title, QStringLiteral("呼叫屏蔽"));
    // The client turns this call down itself and shows the end of the block. The count of 1 at the
    // end of the test confirms that it was never recorded.
    m_client->callWaiter();
    QCOMPARE(m_msgs.shown.last().text, QStringLiteral("您已经被屏蔽呼叫，请于2099-05-01 18:30:00后再进行呼叫"));

    // The server restarts: the next call reconnects and logs on again.
    m_server->sendMessage(QStringLiteral("SendUnRejectCall"), proto::dateTimeToText(QDateTime::currentDateTime()),
                      QStringLiteral("127.0.0.1"));
    // The block is lifted by a new end time that is already reached, not by clearing the value, so
    // the check is for "not later than now".
    QTRY_VERIFY(m_client->rejectUntil() <= QDateTime::currentDateTime());
    QVERIFY(m_server->stopServer());
    // The client has to notice the lost connection first; otherwise the call below could still go
    // out on the old one.
    QTRY_VERIFY(!m_client->isConnected());
    QVERIFY(m_server->startServer());
    // The port is asked for again after the restart and written to the ini before the client has a
    // reason to reconnect.
    QVERIFY(bv::test::writeClientIni(m_clientHome.path(), m_server->serverPort()));
    m_msgs.shown.clear();
    m_client->callAdministrator();
    QVERIFY(m_msgs.shown.isEmpty());
    QTRY_COMPARE(m_db->scalar(QStringLiteral("select count(*) from Call")).toInt(), 1);
    // The name in the new row shows that the client logged on again before its call was recorded.
    QCOMPARE(m_db->scalar(QStringLiteral("select CHOST from Call")).toString(), QStringLiteral("pc-12"));
}

QTEST_GUILESS_MAIN(TestClientE2E)
#include "tst_client_e2e.moc"
