// A desk that vanishes without closing the connection (power cut, pulled
// cable). The test runs in a network namespace of its own, where taking the
// loopback interface down stands for the pulled cable: nothing answers any
// more and nothing is closed. The client must notice it by itself and then
// behave as after any lost connection: the next call reconnects, or says
// that the desk cannot be reached, instead of vanishing.
#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/support/fakeserver.h"
#include "tests/support/temphome.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bv::client;
using bv::test::chopCrLf;
using bv::test::FakeServer;
using bv::test::TempHome;
namespace proto = bv::common::proto;

namespace {

QString g_isolation;   // empty when the test has a network of its own

// Brings the namespace's loopback interface up or down.
bool setLoopback(bool up, QString *error = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        if (up)
            ifr.ifr_flags |= IFF_UP;
        else
            ifr.ifr_flags &= ~IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!ok && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Short timings, so the test takes seconds: 1 s quiet, 2 probes 1 s apart.
const bv::common::platform::KeepAlive kShort{1, 1, 2};
constexpr int kNoticeMs = 20000;   // far beyond the 3 s the timings promise

} // namespace

class TestLostDesk : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void quietConnectionIsNoticed();
    void callIntoDeadConnectionEndsIt();

private:
    std::unique_ptr<ClientCore> loggedOnCore();

    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TempHome> m_home;
    bv::common::ui::ScriptedMessages m_msgs;
    quint32 m_tick = 100000;
};

void TestLostDesk::init()
{
    if (!g_isolation.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no network namespace of its own: ") + g_isolation));
    QVERIFY(setLoopback(true));
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_tick = 100000;
    bv::common::platform::setTickSource([this] { return m_tick; });
    m_server = std::make_unique<FakeServer>();
    m_home = std::make_unique<TempHome>();
}

void TestLostDesk::cleanup()
{
    setLoopback(true);
    m_server.reset();
    bv::common::platform::setTickSource({});
    bv::common::ui::setMessages(nullptr);
}

std::unique_ptr<ClientCore> TestLostDesk::loggedOnCore()
{
    if (!m_home->writeClientIni(m_server->port()))
        return nullptr;
    auto core = std::make_unique<ClientCore>(m_home->path());
    core->setComputerName(QStringLiteral("pc-12"));
    core->setGreetingWaitMs(2000);
    core->connection().setKeepAlive(kShort);
    if (!core->start() || !m_server->waitForLines(2))
        return nullptr;
    return core;
}

void TestLostDesk::quietConnectionIsNoticed()
{
    auto core = loggedOnCore();
    QVERIFY(core);
    QSignalSpy ended(&core->connection(), &ServerConnection::connectionEnded);
    QVERIFY(setLoopback(false));   // the cable is pulled
    QVERIFY2(ended.wait(kNoticeMs), "the vanished desk was not noticed");
    QVERIFY(!core->isConnected());
    QVERIFY(m_msgs.shown.isEmpty());   // noticing it shows nothing

    // A call while the desk is still gone says so instead of vanishing.
    core->callAdministrator();
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("连接服务器失败，请重试！"));
    QCOMPARE(core->lastCallTick(), 0u);

    // The desk is back: the next call reconnects, logs on and goes out.
    QVERIFY(setLoopback(true));
    m_msgs.shown.clear();
    core->callWaiter();
    QVERIFY(m_msgs.shown.isEmpty());
    QVERIFY(m_server->waitForConnections(2));
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")));
    QCOMPARE(m_server->lines().at(2), chopCrLf(proto::encodeDatagram("BellCall", "@CFWY#")));
}

void TestLostDesk::callIntoDeadConnectionEndsIt()
{
    // The call made before anything could be noticed goes into the void;
    // the connection must still end then, not after the system's quarter of
    // an hour of retransmissions, so the call after it is not lost as well.
    auto core = loggedOnCore();
    QVERIFY(core);
    QSignalSpy ended(&core->connection(), &ServerConnection::connectionEnded);
    QVERIFY(setLoopback(false));
    core->callAdministrator();
    QVERIFY2(ended.wait(kNoticeMs), "the dead connection stayed up after a call");
    QVERIFY(!core->isConnected());

    QVERIFY(setLoopback(true));
    m_tick += 30000;
    m_msgs.shown.clear();
    core->callWaiter();
    QVERIFY(m_msgs.shown.isEmpty());
    QVERIFY(m_server->waitForConnections(2));
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().at(2), chopCrLf(proto::encodeDatagram("BellCall", "@CFWY#")));
}

int main(int argc, char *argv[])
{
    // Before any thread exists, so the whole process moves: a network of
    // its own whose loopback the test may take down without touching the
    // machine's.
    if (::unshare(CLONE_NEWNET) != 0)
        g_isolation = QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
    else if (QString error; !setLoopback(true, &error))
        g_isolation = QStringLiteral("loopback: ") + error;
    QCoreApplication app(argc, argv);
    TestLostDesk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lostdesk.moc"
