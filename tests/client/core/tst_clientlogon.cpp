// Where the client finds its desk and how it keeps track of the connection:
// the settings file at log-on (blank values, an unwritable file, a read-only
// installation with the file beside the program) and the connection's life
// (keep-alive timings on the real socket, a connection lost by a reset).
#include "client/core/clientcore.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/client/support/corefixture.h"
#include "tests/support/nolan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace bv::client;
namespace proto = bv::common::proto;

class TestClientLogon : public QObject, public ClientCoreBench {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void blankIpConnectsToDefault();
    void unwritableSetup();
    void readOnlyInstallReadsProgramSetup();
    void readOnlyInstallWithoutSetupSaysWhere();
    void keepAliveOnClientSocket();
    void resetIsLikeClose();
};

void TestClientLogon::init()
{
    setUpBench();
}

void TestClientLogon::cleanup()
{
    tearDownBench();
}

void TestClientLogon::blankIpConnectsToDefault()
{
    auto core = newCore("[Server]\r\nIP=   \r\nPort=" + QByteArray::number(m_server->port()) + "\r\n");
    QVERIFY(core->start());
    QVERIFY(m_server->waitForConnections(1));
    QFile f(m_home->filePath(QStringLiteral("Setup.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), clientIni(m_server->port()));
}

void TestClientLogon::unwritableSetup()
{
    QVERIFY(QDir().mkdir(m_home->filePath(QStringLiteral("Setup.ini"))));
    ClientCore core(m_home->path());
    const QString text = QStringLiteral("无法写入文件：")
        + QDir::toNativeSeparators(m_home->filePath(QStringLiteral("Setup.ini")));
    // At start-up: the error box, no start failure message, and the program
    // goes on without a connection.
    QVERIFY(core.start());
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, text);
    QVERIFY(!core.isConnected());
    // A later action shows the same box and is dropped.
    core.callAdministrator();
    QCOMPARE(m_msgs.shown.size(), 2);
    QCOMPARE(m_msgs.shown.last().text, text);
    QCOMPARE(core.lastCallTick(), 0u);
    // Neither try reached for the desk. Had one, its connection would have
    // come ahead of this one: a try that reaches for the desk connects (and
    // waits for the greeting) before it returns, and the server takes
    // connections in the order they come.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(probe.waitForConnected(5000));
    QVERIFY(m_server->waitForConnections(1));
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(m_server->conn(0).socket->peerPort(), probe.localPort());
}

void TestClientLogon::readOnlyInstallReadsProgramSetup()
{
    // The home fell back to the per-user folder, which has no Setup.ini:
    // the one beside the program reaches the desk, and stays the only one.
    TempHome prog;
    QVERIFY(prog.writeClientIni(m_server->port()));
    ClientCore core(m_home->path());
    core.setComputerName(QStringLiteral("pc-12"));
    core.setupIni().setFallbackFile(prog.filePath(QStringLiteral("Setup.ini")));
    QVERIFY(core.start());
    QVERIFY(core.isConnected());
    QVERIFY(m_server->waitForLines(2));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")));
    QVERIFY(m_msgs.shown.isEmpty());
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Setup.ini"))));
}

void TestClientLogon::readOnlyInstallWithoutSetupSaysWhere()
{
    TempHome prog;
    ClientCore core(m_home->path());
    core.setComputerName(QStringLiteral("pc-12"));
    core.setGreetingWaitMs(300);
    // No desk answers where it asks (tests/support/nolan.h).
    QUdpSocket quiet;
    core.deskFinder().setPort(bv::test::quietFindingPort(quiet));
    QVERIFY(core.deskFinder().port() != 0);
    core.setupIni().setFallbackFile(prog.filePath(QStringLiteral("Setup.ini")));
    core.start();
    // First the missing file with both places, then whatever the default
    // address gives; nothing is made in the home that would hide a file put
    // beside the program later.
    QVERIFY(!m_msgs.shown.isEmpty());
    QCOMPARE(m_msgs.shown.first().kind, QStringLiteral("error"));
    const QString text = m_msgs.shown.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("找不到设置文件 Setup.ini")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(m_home->filePath(QStringLiteral("Setup.ini")))), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(prog.filePath(QStringLiteral("Setup.ini")))), qPrintable(text));
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Setup.ini"))));
    // Said once a run.
    m_msgs.shown.clear();
    core.connection().abort();
    core.logOn();
    for (const auto &m : m_msgs.shown)
        QVERIFY(!m.text.startsWith(QStringLiteral("找不到设置文件")));

    // Put beside the program, it is read at the next attempt.
    QVERIFY(prog.writeClientIni(m_server->port()));
    core.connection().abort();
    QCOMPARE(core.logOn(), LogonResult::Connected);
}

void TestClientLogon::keepAliveOnClientSocket()
{
#ifndef Q_OS_LINUX
    QSKIP("the options are read back with Linux's names");
#else
    // A desk that vanishes without closing the connection (power cut,
    // cable) is noticed within a minute: probes after 20 s of quiet, every
    // 5 s, 4 unanswered end it; sent data unacknowledged as long ends it too.
    auto core = loggedOnCore();
    QVERIFY(core);
    for (int round = 0; round < 2; ++round) {
        auto *socket = core->connection().findChild<QTcpSocket *>();
        QVERIFY(socket);
        const int fd = int(socket->socketDescriptor());
        QVERIFY(fd >= 0);
        auto get = [fd](int level, int name) {
            int v = -1;
            socklen_t len = sizeof v;
            return ::getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
        };
        QCOMPARE(get(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPIDLE), 20);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPINTVL), 5);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPCNT), 4);
        QCOMPARE(get(IPPROTO_TCP, TCP_USER_TIMEOUT), 40000);
        // A connection made again on demand gets them as well.
        m_server->closeConnection();
        QTRY_VERIFY(!core->isConnected());
        m_tick += 30000;
        core->callAdministrator();
        QVERIFY(core->isConnected());
    }
#endif
}

void TestClientLogon::resetIsLikeClose()
{
    // A connection lost with an error instead of an orderly close ends the
    // same way: nothing is shown, and the next call reconnects, announces
    // the machine and goes out.
    auto core = loggedOnCore();
    QVERIFY(core);
    QSignalSpy ended(&core->connection(), &ServerConnection::connectionEnded);
    m_server->resetConnection();
    QVERIFY(ended.wait());
    QVERIFY(!core->isConnected());
    QVERIFY(m_msgs.shown.isEmpty());
    core->callAdministrator();
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(m_server->connectionCount(), 2);
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().at(1), chopCrLf(proto::encodeDatagram("BellLogon", "@pc-12#")));
    QCOMPARE(m_server->lines().at(2), chopCrLf(proto::encodeDatagram("BellCall", "@CWG#")));
}

QTEST_GUILESS_MAIN(TestClientLogon)
#include "tst_clientlogon.moc"
