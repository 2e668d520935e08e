// The client core against a scripted server on 127.0.0.1: the lines it
// sends when it logs on, reconnecting, the effect of every server datagram,
// and the checks of the three calls.
#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/client/support/corefixture.h"
#include "tests/support/gbk.h"
#include "tests/support/waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace bv::client;
using bv::test::gbk;
using bv::test::roundTrip;
using bv::test::roundTripLine;
namespace proto = bv::common::proto;

namespace {

// Takes the place of the text dialog: returns at once with a prepared result instead of waiting
// for a user.
class FakeDialog : public CallTextDialog {
public:
    bool accept = true;
    QString typed;
    // Runs in the middle of execModal(), so a case can let server events happen while the dialog
    // counts as open. May be left empty.
    std::function<void()> whileOpen;
    // Counted even when the dialog is cancelled; zero shows that a call was refused before
    // anything was asked.
    int opened = 0;
    bool execModal() override
    {
        ++opened;
        if (whileOpen)
            whileOpen();
        return accept;
    }
    QString text() const override { return typed; }
};

struct Tip {
    QString title;
    QString text;
};

// Counts the times a single-shot QTimer of the given interval runs out
// anywhere in the program: with an interval no other timer uses, the
// greeting wait's own. Tells whether a wait ended because its time ran out
// or because of something that happened meanwhile.
class WaitTimerWatch : public QObject {
public:
    // A filter on the application object sees the events of every object in the main thread, so
    // the timer can be watched without access to the core's internals. The application must
    // already exist.
    explicit WaitTimerWatch(int intervalMs) : m_interval(intervalMs)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WaitTimerWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int ranOut() const { return m_ranOut; }

protected:
    // Runs before the timer handles its own event, so the timer still has the id that the event
    // carries. Receivers that are not a QTimer give a null cast and are passed over.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            const auto *timer = qobject_cast<QTimer *>(watched);
            if (timer && timer->isSingleShot() && timer->interval() == m_interval
                && static_cast<QTimerEvent *>(event)->timerId() == timer->timerId())
                ++m_ranOut;
        }
        // Never swallows the event; otherwise the wait being watched would not end.
        return false;
    }

private:
    int m_interval;
    int m_ranOut = 0;
};

} // namespace

// QObject has to be the first base for moc. The server, the messages and the tick that the cases
// set come from the bench.
class TestClientCore : public QObject, public ClientCoreBench {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void logonLines();
    void logonUsesRealComputerName();
    void startFailsWithoutServer();
    void silentServerStillGetsLogon();
    void waitServesOtherEvents();
    void welcomeDatagrams();
    void datagramEffects_data();
    void datagramEffects();
    void blockAndUnblock();
    void unblockAheadOfClockKeepsBlock();
    void unparsableBlockAbortsConnection_data();
    void unparsableBlockAbortsConnection();
    void callKinds();
    void callInterval_data();
    void callInterval();
    void cancelledTextCallDoesNotCount();
    void blockDuringTextDialogDoesNotStopIt();
    void reconnectOnDemand();
    void reconnectFails();
    void saleChecks();
};

void TestClientCore::init()
{
    setUpBench();
}

void TestClientCore::cleanup()
{
    tearDownBench();
}

void TestClientCore::logonLines()
{
    // Built with the server's port; the fixed name in the logon line below is the one such a core
    // announces.
    auto core = newCore(clientIni(m_server->port()));
    QVERIFY(core->start());
    QVERIFY(core->isConnected());
    QVERIFY(m_server->waitForLines(2));
    // The opening request (empty function code, empty block) goes first and
    // is answered before the machine announces itself.
    QCOMPARE(m_server->lines(), (QList<QByteArray>{
        chopCrLf(proto::encodeRequest("", {})),
        chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")),
    }));
    // Spelled out byte by byte, because the comparison above uses the same encoder on both sides
    // and would follow any change in it.
    QCOMPARE(m_server->lines().first(), QByteArray(" \x7f\x12\x14\x14\x14", 6));
    // Logging on is not a call and does not start the call interval.
    QCOMPARE(core->lastCallTick(), 0u);
    QVERIFY(m_msgs.shown.isEmpty());
}

// Builds the core directly and sets no name, so the machine's own is used. The expected line is
// made from the same platform function, which lets the case pass on any machine.
void TestClientCore::logonUsesRealComputerName()
{
    QVERIFY(m_home->writeClientIni(m_server->port()));
    ClientCore core(m_home->path());
    QCOMPARE(core.logOn(), LogonResult::Connected);
    QVERIFY(m_server->waitForLines(2));
    const QString name = bv::common::platform::computerName();
    // The announced name is lower case, whatever the system reports.
    QCOMPARE(name, name.toLower());
    QCOMPARE(m_server->lines().at(1),
             chopCrLf(proto::encodeDatagram("BellLogon", proto::logonPayload(proto::toGbk(name)))));
}

void TestClientCore::startFailsWithoutServer()
{
    // Read before the server goes, so that the ini file names a port on which nothing answers.
    const quint16 port = m_server->port();
    m_server.reset();   // nothing listens there now
    TempHome home;
    QVERIFY(home.writeClientIni(port));
    ClientCore core(home.path());
    // A refused connection ends the wait at once: the refusal ends it, not
    // its time running out. The wait is made far longer than any refusal on
    // this machine can take, so only a wait that ignores the refusal runs
    // out (and fails this case after that minute).
    const int wait = 61000;   // no other timer of the program has this interval
    core.setGreetingWaitMs(wait);
    WaitTimerWatch watch(wait);
    QSignalSpy ended(&core.connection(), &ServerConnection::connectionEnded);
    QVERIFY(!core.start());
    // The refusal is reported once, and together with the timer count below it shows what ended
    // the wait.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(watch.ranOut(), 0);
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().kind, QStringLiteral("error"));
    // Failing at the start asks for a restart of the program; a later failed call only asks to try
    // again, as reconnectFails() expects.
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("连接服务器失败，请重新启动程序！"));
    QVERIFY(!core.isConnected());
}

void TestClientCore::silentServerStillGetsLogon()
{
    // A server that accepts but never greets: the wait runs out, and since
    // the connection is up the machine still announces itself.
    m_server->greet = false;
    auto core = newCore(clientIni(m_server->port()));
    core->setGreetingWaitMs(300);
    WaitTimerWatch watch(300);
    QElapsedTimer t;
    t.start();
    QCOMPARE(core->logOn(), LogonResult::Connected);
    // The limit lies below 300 because Qt's default timers may fire up to 5 percent early, and a
    // limit of exactly 300 could then fail by chance.
    QVERIFY(t.elapsed() >= 250);
    // The wait ended because its time ran out (this also shows that the
    // watch sees the greeting wait, which startFailsWithoutServer relies on).
    QCOMPARE(watch.ranOut(), 1);
    QVERIFY(m_server->waitForLines(1));
    // Only the logon is there. The opening request waits for a greeting, so the two lines come in
    // the reverse of their usual order.
    QCOMPARE(m_server->lines(), QList<QByteArray>{chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#"))});
    // The opening request is still owed; it goes out once the greeting comes.
    m_server->sendRaw("late greeting\r\n");
    QVERIFY(m_server->waitForLines(2));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeRequest("", {})));
}

// logOn() returns only when its wait is over, so the 20 ms timer can have fired by then only if
// events are processed during the 300 ms wait.
void TestClientCore::waitServesOtherEvents()
{
    m_server->greet = false;
    auto core = newCore(clientIni(m_server->port()));
    core->setGreetingWaitMs(300);
    bool fired = false;
    QTimer::singleShot(20, this, [&] { fired = true; });
    QCOMPARE(core->logOn(), LogonResult::Connected);
    QVERIFY(fired);
}

void TestClientCore::welcomeDatagrams()
{
    // Set before the core logs on, because the datagrams are sent in response to that logon, to
    // the connection with the given index.
    m_server->onLogon = [this](int i) {
        m_server->sendDatagram("SendNetBar", proto::toGbk(QStringLiteral("星光网吧")), i);
        m_server->sendDatagram("SendNotify", proto::toGbk(QStringLiteral("今晚通宵八折")), i);
        // Sent last, so that waiting for its effect also covers the two datagrams before it.
        m_server->sendDatagram("SendAllowSale", "1", i);
    };
    auto core = loggedOnCore();
    QVERIFY(core);
    QSignalSpy netBar(core.get(), &ClientCore::netBarChanged);
    QTRY_COMPARE(core->allowSale(), QStringLiteral("1"));
    QCOMPARE(core->netBarLine(), QStringLiteral("欢迎光临星光网吧"));
    QCOMPARE(core->title(), QStringLiteral("欢迎光临星光网吧"));
    QCOMPARE(core->trayHint(), QStringLiteral("欢迎光临星光网吧"));
    // The ticker is the greeting and the notice joined by four blanks.
    QCOMPARE(core->tickerText(), QStringLiteral("欢迎光临星光网吧    最新公告：今晚通宵八折"));
}

void TestClientCore::datagramEffects_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("netBar");
    QTest::addColumn<QString>("notify");
    QTest::addColumn<QString>("allowSale");
    QTest::addColumn<QString>("tipTitle");
    QTest::addColumn<QString>("tipText");
    // An empty expectation means that the datagram must leave that value, or the tip, untouched.
    const QString none;
    QTest::newRow("cafe name") << QByteArray("SendNetBar") << gbk("星光网吧")
                               << "欢迎光临星光网吧" << none << none << none << none;
    // Text ends at the first NUL and the rest is dropped. The explicit length keeps the bytes
    // behind the NUL in the test data.
    QTest::newRow("name cut at NUL") << QByteArray("SendNetBar") << gbk("星光") + QByteArray("\0junk", 5)
                                     << "欢迎光临星光" << none << none << none << none;
    // Leading blanks are kept when there is other text; only a notice made of nothing but blanks
    // counts as empty.
    QTest::newRow("notice") << QByteArray("SendNotify") << gbk("  今晚通宵")
                            << none << "最新公告：  今晚通宵" << none << none << none;
    QTest::newRow("empty notice") << QByteArray("SendNotify") << QByteArray()
                                  << none << "最新公告：暂无！" << none << none << none;
    QTest::newRow("blank notice") << QByteArray("SendNotify") << QByteArray(" \t\r\n ")
                                  << none << "最新公告：暂无！" << none << none << none;
    // The cut at the NUL comes before the test for emptiness, so this notice reads like an empty
    // one.
    QTest::newRow("notice all after NUL") << QByteArray("SendNotify") << QByteArray("\0text", 5)
                                          << none << "最新公告：暂无！" << none << none << none;
    QTest::newRow("sale on") << QByteArray("SendAllowSale") << QByteArray("1")
                             << none << none << "1" << none << none;
    // Stored exactly as received, blank included. Whether it allows ordering is decided later, and
    // saleChecks() expects that it does not.
    QTest::newRow("sale blank 1") << QByteArray("SendAllowSale") << QByteArray(" 1")
                                  << none << none << " 1" << none << none;
    QTest::newRow("broadcast") << QByteArray("SendGB") << gbk("十分钟后停电")
                               << none << none << none << "广播消息" << "十分钟后停电";
    QTest::newRow("receipt") << QByteArray("SendSaleConfirm")
                             << gbk("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶")
                             << none << none << none << "购买回执"
                             << "谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶";
    // Escaping in transit must be undone: the byte 0x7f, the LF and the CR arrive in the text as
    // they were sent.
    QTest::newRow("escaped bytes") << QByteArray("SendGB") << QByteArray("a\x7f\n\rb")
                                   << none << none << none << "广播消息" << "a\x7f\n\rb";
    QTest::newRow("unknown type") << QByteArray("SendFoo") << QByteArray("x")
                                  << none << none << none << none << none;
    // Type names are matched with their case, so this one is ignored just like an unknown type.
    QTest::newRow("type case") << QByteArray("sendgb") << QByteArray("x")
                               << none << none << none << none << none;
}

// Sends one datagram to a freshly logged-on core and compares everything it may change, so that
// effects on the wrong value show up as well.
void TestClientCore::datagramEffects()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, netBar);
    QFETCH(QString, notify);
    QFETCH(QString, allowSale);
    QFETCH(QString, tipTitle);
    QFETCH(QString, tipText);
    auto core = loggedOnCore();
    QVERIFY(core);
    QList<Tip> tips;
    connect(core.get(), &ClientCore::tipRequested, this,
            [&](const QString &t, const QString &x) { tips.append({t, x}); });
    QSignalSpy netBarSpy(core.get(), &ClientCore::netBarChanged);
    m_server->sendDatagram(type, payload);
    // A marker behind it tells when the datagram has been handled.
    m_server->sendDatagram("SendAllowSale", "marker");
    QTRY_COMPARE(core->allowSale(), QStringLiteral("marker"));

    QCOMPARE(core->netBarLine(), netBar);
    QCOMPARE(core->notifyLine(), notify);
    // Until a cafe name has arrived, the title and the tray hint fall back to the program's name.
    QCOMPARE(core->title(), netBar.isEmpty() ? QStringLiteral("BellVoice") : netBar);
    QCOMPARE(core->trayHint(), netBar.isEmpty() ? QStringLiteral("BellVoice") : netBar);
    // The four blanks are there even when both parts are empty.
    QCOMPARE(core->tickerText(), netBar + QStringLiteral("    ") + notify);
    QCOMPARE(netBarSpy.size(), netBar.isEmpty() ? 0 : 1);
    // The marker has overwritten the value this datagram set, so it is sent once more and waited
    // for. The rows that come here expect no tip, so the tip count below is not doubled.
    if (!allowSale.isEmpty()) {
        m_server->sendDatagram(type, payload);
        QTRY_COMPARE(core->allowSale(), allowSale);
    }
    QCOMPARE(tips.size(), tipTitle.isEmpty() ? 0 : 1);
    if (!tips.isEmpty()) {
        QCOMPARE(tips.first().title, tipTitle);
        QCOMPARE(tips.first().text, tipText);
    }
    // Unknown types are ignored without ending the connection, unlike the bad dates in
    // unparsableBlockAbortsConnection().
    QVERIFY(core->isConnected());
}

void TestClientCore::blockAndUnblock()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    QList<Tip> tips;
    connect(core.get(), &ClientCore::tipRequested, this,
            [&](const QString &t, const QString &x) { tips.append({t, x}); });
    QSignalSpy closeSale(core.get(), &ClientCore::saleWindowCloseRequested);

    // A date without a time means midnight at the start of that day.
    m_server->sendDatagram("SendRejectCall", "2099-01-01");
    QTRY_COMPARE(tips.size(), 1);
    QCOMPARE(core->rejectUntil(), QDateTime(QDate(2099, 1, 1), QTime(0, 0)));
    QCOMPARE(tips.first().title, QStringLiteral("呼叫屏蔽"));
    QCOMPARE(tips.first().text, QStringLiteral("您已经被屏蔽呼叫\r2099-01-01前无法进行呼叫！"));
    // A block also asks for an open sale window to be closed, since ordering is refused as well.
    QCOMPARE(closeSale.size(), 1);

    // Calls and ordering are refused; the end of a block at midnight shows
    // as a date alone.
    const QString blocked = QStringLiteral("您已经被屏蔽呼叫，请于2099-01-01后再进行呼叫");
    core->callAdministrator();
    FakeDialog dlg;
    core->sendTextCall(dlg);
    // The block is checked before the dialog opens, so nobody types a message that cannot be sent.
    QCOMPARE(dlg.opened, 0);
    QVERIFY(!core->mayOrder());
    // One message for each of the three refused attempts.
    QCOMPARE(m_msgs.shown.size(), 3);
    for (const auto &m : m_msgs.shown)
        QCOMPARE(m.text, blocked);

    // The server lifts the block with its own present time.
    const QString nowText = proto::dateTimeToText(QDateTime::currentDateTime());
    m_server->sendDatagram("SendUnRejectCall", proto::toGbk(nowText));
    QTRY_COMPARE(tips.size(), 2);
    QCOMPARE(tips.last().title, QStringLiteral("呼叫屏蔽"));
    QCOMPARE(tips.last().text, QStringLiteral("你的呼叫屏蔽已经被取消,你现在可以进行语音呼叫了！"));
    // Compared as text because only the text travelled; the clock's finer fractions are not in it.
    QCOMPARE(proto::dateTimeToText(core->rejectUntil()), nowText);
    m_msgs.shown.clear();
    // Passes at once: the new end of the block is no longer in the future, and the refused
    // attempts did not start the call interval.
    core->callAdministrator();
    QVERIFY(m_msgs.shown.isEmpty());
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().last(), chopCrLf(proto::encodeDatagram("BellCall", "@CWG#")));
}

// Lifting a block just stores the given time as its new end. If that time is still ahead on this
// machine, calls stay refused, and because it is not midnight the message shows the time too.
void TestClientCore::unblockAheadOfClockKeepsBlock()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    m_server->sendDatagram("SendUnRejectCall", "2099-01-02 10:00:00");
    QTRY_COMPARE(core->rejectUntil(), QDateTime(QDate(2099, 1, 2), QTime(10, 0)));
    core->callWaiter();
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text,
             QStringLiteral("您已经被屏蔽呼叫，请于2099-01-02 10:00:00后再进行呼叫"));
}

// Words, nothing at all, and a well-formed date that does not exist: 2099 has no February 30. Both
// datagram types are held to the same rule.
void TestClientCore::unparsableBlockAbortsConnection_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("block, words") << QByteArray("SendRejectCall") << QByteArray("tomorrow");
    QTest::newRow("block, empty") << QByteArray("SendRejectCall") << QByteArray();
    QTest::newRow("block, bad day") << QByteArray("SendRejectCall") << QByteArray("2099-02-30 10:00:00");
    QTest::newRow("unblock, words") << QByteArray("SendUnRejectCall") << QByteArray("now");
}

void TestClientCore::unparsableBlockAbortsConnection()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    auto core = loggedOnCore();
    QVERIFY(core);
    // Kept for comparison: a datagram that cannot be read must not change the block already in
    // force.
    const QDateTime before = core->rejectUntil();
    QList<Tip> tips;
    connect(core.get(), &ClientCore::tipRequested, this,
            [&](const QString &t, const QString &x) { tips.append({t, x}); });
    // The broadcast in the same packet is lost with the connection.
    m_server->sendRaw(proto::encodeDatagram(type, payload) + proto::encodeDatagram("SendGB", "after"));
    QVERIFY(m_server->waitForClosed());
    QTRY_VERIFY(!core->isConnected());
    QCOMPARE(core->rejectUntil(), before);
    QVERIFY(tips.isEmpty());
    QVERIFY(m_msgs.shown.isEmpty());

    // The next call reconnects and announces the machine again first.
    core->callAdministrator();
    QVERIFY(m_msgs.shown.isEmpty());
    // No waiting needed: the call reconnects and logs on before it returns.
    QCOMPARE(m_server->connectionCount(), 2);
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines(), (QList<QByteArray>{
        chopCrLf(proto::encodeRequest("", {})),
        chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")),
        chopCrLf(proto::encodeDatagram("BellCall", "@CWG#")),
    }));
}

void TestClientCore::callKinds()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    core->callAdministrator();
    // Exactly the shortest gap that is accepted; one millisecond less would have the next call
    // refused.
    m_tick += 30000;
    core->callWaiter();
    m_tick += 30000;
    FakeDialog dlg;
    // Blanks at both ends and inside show that the text is sent as typed, without trimming.
    dlg.typed = QStringLiteral("  打印机 卡纸了 ");
    core->sendTextCall(dlg);
    QVERIFY(m_server->waitForLines(5));
    // The first datagram is the logon, so it is left out here; the opening request is no datagram.
    QCOMPARE(m_server->datagramLines().mid(1), (QList<QByteArray>{
        chopCrLf(proto::encodeDatagram("BellCall", "@CWG#")),
        chopCrLf(proto::encodeDatagram("BellCall", "@CFWY#")),
        chopCrLf(proto::encodeDatagram("BellCall", "@CTXT#" + proto::toGbk(dlg.typed))),
    }));
    // The tick of the third call, so a text call counts towards the interval like the other two.
    QCOMPARE(core->lastCallTick(), m_tick);
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestClientCore::callInterval_data()
{
    QTest::addColumn<quint32>("first");    // tick of the first call
    QTest::addColumn<quint32>("second");   // tick of the second try
    QTest::addColumn<bool>("accepted");
    // 129900 - 100000 = 29900, just short of the 30000 that is needed; the next row reaches it
    // exactly and passes.
    QTest::newRow("29.9 s") << 100000u << 129900u << false;
    QTest::newRow("30.0 s") << 100000u << 130000u << true;
    QTest::newRow("same tick") << 100000u << 100000u << false;
    // The tick is 32 bits wide and starts again at zero. 0xFFFFF000 lies 4096 before the wrap, so
    // the second tick is 29900 - 4096 = 25804. Unsigned subtraction still gives 29900; comparing
    // the ticks directly would go wrong here.
    QTest::newRow("across wrap, 29.9 s") << 0xFFFFF000u << quint32(0xFFFFF000u + 29900u) << false;
    QTest::newRow("across wrap, 30.0 s") << 0xFFFFF000u << quint32(0xFFFFF000u + 30000u) << true;
}

void TestClientCore::callInterval()
{
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QFETCH(bool, accepted);
    auto core = loggedOnCore();
    QVERIFY(core);
    // Each call that went out is said to the customer, and only those.
    QSignalSpy said(core.get(), &ClientCore::callSent);
    // Sets the clock by hand, so the case needs no real waiting and can reach the wrap.
    m_tick = first;
    core->callAdministrator();
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(core->lastCallTick(), first);
    QCOMPARE(said.size(), 1);
    m_tick = second;
    core->callWaiter();
    // Whatever the second try wrote has reached the server after this.
    QVERIFY(roundTrip(core->connection()));
    const QList<QByteArray> lines = m_server->lines();
    QCOMPARE(lines.last(), roundTripLine(core->connection()));
    if (accepted) {
        QVERIFY(m_msgs.shown.isEmpty());
        // Opening request, logon, first call, second call and the round trip; the second call is
        // therefore at index 3.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(3), chopCrLf(proto::encodeDatagram("BellCall", "@CFWY#")));
        QCOMPARE(core->lastCallTick(), second);
        QCOMPARE(said.size(), 2);
    } else {
        QCOMPARE(m_msgs.shown.size(), 1);
        QCOMPARE(m_msgs.shown.first().text, QStringLiteral("呼叫间隔不足30秒，请稍候再试！"));
        QCOMPARE(lines.size(), 4);   // nothing went out for it
        QCOMPARE(core->lastCallTick(), first);   // a refused call does not restart it
        QCOMPARE(said.size(), 1);
    }
}

// Only a call that goes out starts the interval. Cancelling must leave the tick alone, or the
// customer would have to wait 30 seconds for a call never made.
void TestClientCore::cancelledTextCallDoesNotCount()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    FakeDialog dlg;
    dlg.accept = false;
    dlg.typed = QStringLiteral("never sent");
    core->sendTextCall(dlg);
    QCOMPARE(dlg.opened, 1);
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(core->lastCallTick(), 0u);
    core->callAdministrator();   // at once, no interval message
    QVERIFY(m_msgs.shown.isEmpty());
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().last(), chopCrLf(proto::encodeDatagram("BellCall", "@CWG#")));
}

void TestClientCore::blockDuringTextDialogDoesNotStopIt()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    FakeDialog dlg;
    dlg.typed = QStringLiteral("快来");
    // Waits inside the open dialog until the core has taken in the block, so it is certainly in
    // force when the dialog returns.
    dlg.whileOpen = [&] {
        m_server->sendDatagram("SendRejectCall", "2099-01-01");
        QTRY_VERIFY(core->rejectUntil().date().year() == 2099);
    };
    // The call goes out nevertheless, because the block is checked before the dialog and not again
    // after it.
    core->sendTextCall(dlg);
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().last(),
             chopCrLf(proto::encodeDatagram("BellCall", "@CTXT#" + proto::toGbk(dlg.typed))));
}

void TestClientCore::reconnectOnDemand()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    m_server->closeConnection();
    QTRY_VERIFY(!core->isConnected());
    QVERIFY(m_msgs.shown.isEmpty());   // nothing watches the connection
    // The call itself finds the connection gone, connects, logs on and only then sends. The
    // customer sees no message about it.
    core->callWaiter();
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(m_server->connectionCount(), 2);
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")));
    QCOMPARE(m_server->lines().at(2), chopCrLf(proto::encodeDatagram("BellCall", "@CFWY#")));
}

void TestClientCore::reconnectFails()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    QSignalSpy said(core.get(), &ClientCore::callSent);
    // Takes the listening port away too, so the reconnect attempted by the call is refused.
    m_server.reset();   // the server is gone
    QTRY_VERIFY(!core->isConnected());
    core->callAdministrator();
    QCOMPARE(said.size(), 0);   // nothing said to have gone out
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("连接服务器失败，请重试！"));
    // A call that failed does not start the interval, so the customer can try again at once.
    QCOMPARE(core->lastCallTick(), 0u);
    QVERIFY(!core->mayOrder());   // ordering is off first
    m_server = std::make_unique<FakeServer>();
}

void TestClientCore::saleChecks()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    const QString off = QStringLiteral("服务台没有启用商品购买功能，请与服务台联系或稍候再试！");
    // Ordering is off until the server allows it.
    QVERIFY(!core->mayOrder());
    // Only the exact text "1" turns ordering on; a blank on either side is enough to refuse.
    // Neighbouring values differ, so waiting for the new one cannot be satisfied by the one
    // before.
    for (const QByteArray &v : {QByteArray("0"), QByteArray(" 1"), QByteArray("1 "), QByteArray("1")}) {
        m_server->sendDatagram("SendAllowSale", v);
        QTRY_COMPARE(core->allowSale().toLatin1(), v);
        // Cleared for each value, so that the count below belongs to this attempt alone.
        m_msgs.shown.clear();
        const bool opens = core->mayOrder();
        QCOMPARE(opens, v == "1");
        QCOMPARE(m_msgs.shown.size(), opens ? 0 : 1);
        if (!opens)
            QCOMPARE(m_msgs.shown.first().text, off);
    }
    // Ordering does not touch the call interval.
    QCOMPARE(core->lastCallTick(), 0u);
}

QTEST_GUILESS_MAIN(TestClientCore)
#include "tst_clientcore.moc"
