// A machine that comes back by itself: once logged on, a lost connection is
// taken up again without the customer, after a delay that grows from a few
// seconds to about a minute and is spread at random, so that a room of
// machines does not return in one instant; each try logs on as usual and
// shows no box.
#include "client/core/clientcore.h"
#include "client/core/reconnectschedule.h"
#include "tests/client/support/corefixture.h"
#include "tests/support/gbk.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace bv::client;
namespace proto = bv::common::proto;

class TestReconnect : public QObject, public ClientCoreBench {
    Q_OBJECT
private slots:
    void init() { setUpBench(); }
    void cleanup() { tearDownBench(); }

    void delaysGrowToAMinute();
    void roomIsSpreadOut();
    void lostConnectionComesBack();
    void restartedDeskIsFoundAgain();
    void offOrNeverOnLineStaysAway();
    void customerFirstTakesOver();
    void lostDeskShownUntilBack();

private:
    // Logged on, coming back by itself after 50 ms to 400 ms.
    std::unique_ptr<ClientCore> quickCore();
    bool loggedOnAgain(int connection);
};

// While the machine is coming back by itself the ticker and the tray's hint
// say that the desk is out of reach; once it is back they no longer do.
void TestReconnect::lostDeskShownUntilBack()
{
    auto core = quickCore();
    QVERIFY(core);
    QVERIFY(!core->deskLost());
    const QString ticker = core->tickerText();
    const QString hint = core->trayHint();
    QVERIFY(!hint.contains(ClientCore::kDeskLostText));
    QSignalSpy changes(core.get(), &ClientCore::deskLostChanged);
    const quint16 port = m_server->port();
    m_server.reset();
    QTRY_VERIFY(core->deskLost());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), true);
    QCOMPARE(core->tickerText(), ClientCore::kDeskLostText);
    QCOMPARE(core->trayHint(), hint + u'\n' + ClientCore::kDeskLostText);
    // Failed tries keep it so, without a box.
    QTRY_VERIFY(core->reconnectSchedule().attempts() >= 2);
    QVERIFY(core->deskLost());
    QCOMPARE(changes.size(), 1);
    QVERIFY(m_msgs.shown.isEmpty());
    m_server = std::make_unique<FakeServer>(port);
    QVERIFY(loggedOnAgain(0));
    QTRY_VERIFY(!core->deskLost());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.last().first().toBool(), false);
    QCOMPARE(core->tickerText(), ticker);
    QCOMPARE(core->trayHint(), hint);
}

std::unique_ptr<ClientCore> TestReconnect::quickCore()
{
    auto core = loggedOnCore();
    if (core) {
        core->reconnectSchedule() = ReconnectSchedule(100, 400);
        core->setAutoReconnect(true);
    }
    return core;
}

// The connection-th connection of m_server carries the opening request and
// the logon of machine pc-12.
bool TestReconnect::loggedOnAgain(int connection)
{
    if (!m_server->waitForConnections(connection + 1) || !m_server->waitForLines(2, connection))
        return false;
    return m_server->lines(connection).last()
        == chopCrLf(proto::encodeDatagram("BellLogon", proto::logonPayload("pc-12")));
}

void TestReconnect::delaysGrowToAMinute()
{
    ReconnectSchedule s;
    const QList<int> ceilings{3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000};
    for (int step = 0; step < ceilings.size(); ++step) {
        const int d = s.nextDelayMs();
        QVERIFY2(d >= ceilings[step] / 2 && d <= ceilings[step],
                 qPrintable(QStringLiteral("step %1: %2 ms").arg(step).arg(d)));
    }
    // A success starts the next loss over at the first step.
    s.reset();
    const int d = s.nextDelayMs();
    QVERIFY(d >= 1500 && d <= 3000);
    // The ends of the draw: half the ceiling and the whole of it.
    quint32 pick = 0;
    ReconnectSchedule fixed(3000, 60000, [&pick] { return pick; });
    QCOMPARE(fixed.nextDelayMs(), 1500);
    pick = 3000;
    QCOMPARE(fixed.nextDelayMs(), 6000);
}

void TestReconnect::roomIsSpreadOut()
{
    // 300 machines that lost the desk together: their first tries fall on
    // many different moments of the first step.
    QSet<int> firstTries;
    for (int machine = 0; machine < 300; ++machine)
        firstTries.insert(ReconnectSchedule().nextDelayMs());
    QVERIFY2(firstTries.size() > 200, qPrintable(QString::number(firstTries.size())));
}

void TestReconnect::lostConnectionComesBack()
{
    auto core = quickCore();
    QVERIFY(core);
    QSignalSpy back(core.get(), &ClientCore::reconnected);
    m_server->resetConnection();
    QVERIFY(loggedOnAgain(1));
    QTRY_COMPARE(back.size(), 1);
    QVERIFY(core->isConnected());
    // The desk's greeting of the new connection counts.
    m_server->sendDatagram("SendNetBar", bv::test::gbk("星光网吧"));
    QTRY_COMPARE(core->netBarLine(), QStringLiteral("欢迎光临星光网吧"));
    QVERIFY(m_msgs.shown.isEmpty());
    // A second loss is taken up the same way, from the first step again.
    QCOMPARE(core->reconnectSchedule().attempts(), 0);
    m_server->closeConnection();
    QVERIFY(loggedOnAgain(2));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestReconnect::restartedDeskIsFoundAgain()
{
    auto core = quickCore();
    QVERIFY(core);
    const quint16 port = m_server->port();
    // The desk goes down; tries are refused for a while and say nothing.
    m_server.reset();
    QTRY_VERIFY(core->reconnectSchedule().attempts() >= 3);
    QVERIFY(!core->isConnected());
    QVERIFY(m_msgs.shown.isEmpty());
    // It comes back on its port: the machine logs on by itself.
    m_server = std::make_unique<FakeServer>(port);
    QVERIFY(loggedOnAgain(0));
    QTRY_VERIFY(core->isConnected());
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestReconnect::offOrNeverOnLineStaysAway()
{
    // Off (the default): a lost connection waits for the customer.
    {
        auto core = loggedOnCore();
        QVERIFY(core);
        QSignalSpy ended(&core->connection(), &ServerConnection::connectionEnded);
        m_server->closeConnection();
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!core->reconnectPending());
    }
    // On, but the machine never got on line: nothing to come back to (the
    // program ends with its box).
    auto core = newCore(clientIni(bv::test::freePort()));
    core->setAutoReconnect(true);
    QVERIFY(!core->start());
    QVERIFY(!core->reconnectPending());
}

void TestReconnect::customerFirstTakesOver()
{
    auto core = quickCore();
    QVERIFY(core);
    core->reconnectSchedule() = ReconnectSchedule(60000, 60000);   // far off
    QSignalSpy ended(&core->connection(), &ServerConnection::connectionEnded);
    m_server->closeConnection();
    QTRY_COMPARE(ended.size(), 1);
    QVERIFY(core->reconnectPending());
    // The customer calls before the try: the call reconnects at once, and
    // the pending try is dropped.
    core->callAdministrator();
    QVERIFY(!core->reconnectPending());
    QVERIFY(m_server->waitForConnections(2));
    QVERIFY(m_server->waitForLines(3, 1));
    QCOMPARE(m_server->lines(1).mid(1), QList<QByteArray>({
        chopCrLf(proto::encodeDatagram("BellLogon", proto::logonPayload("pc-12"))),
        chopCrLf(proto::encodeDatagram("BellCall", "@CWG#"))}));
    QVERIFY(m_msgs.shown.isEmpty());
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
