// Keep-alive timings on a real connected TCP socket on 127.0.0.1, read back
// from the system with getsockopt.
#include "common/platform/keepalive.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

// Checks the default timings, applies three sets of them to a connected client socket and compares
// each option with what the kernel reports, then checks the error text for an invalid descriptor.
// Every data row opens its own server and client, so no option set by one row is still there for
// the next. The socket test is skipped outside Linux and the refusal test on Windows.
class TestKeepAlive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults()
    {
        // Found within about a minute: 20 s quiet, then 4 probes 5 s apart.
        const bv::common::platform::KeepAlive k;
        QCOMPARE(k.idleSeconds, 20);
        QCOMPARE(k.intervalSeconds, 5);
        QCOMPARE(k.probes, 4);
        // The quiet time plus one interval per probe: 20 + 5 * 4 = 40.
        QCOMPARE(k.deadlineSeconds(), 40);
    }

    void setOnConnectedSocket_data()
    {
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("probes");
        const bv::common::platform::KeepAlive k;
        QTest::newRow("defaults") << k.idleSeconds << k.intervalSeconds << k.probes;
        QTest::newRow("short") << 1 << 1 << 2;
        QTest::newRow("long") << 600 << 30 << 9;
    }

    void setOnConnectedSocket()
    {
#ifndef Q_OS_LINUX
        QSKIP("the options are read back with Linux's names");
#else
        QFETCH(int, idle);
        QFETCH(int, interval);
        QFETCH(int, probes);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The server never has to accept: the kernel completes the handshake for a listening
        // socket.
        QVERIFY(client.waitForConnected(5000));
        const int fd = int(client.socketDescriptor());
        // A failed read gives -1, which no row expects, so it cannot pass for a real value.
        auto get = [fd](int level, int name) {
            int v = -1;
            socklen_t len = sizeof v;
            return ::getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
        };
        QCOMPARE(get(SOL_SOCKET, SO_KEEPALIVE), 0);   // the system's default

        const bv::common::platform::KeepAlive k{idle, interval, probes};
        QString error;
        QVERIFY2(bv::common::platform::setTcpKeepAlive(client.socketDescriptor(), k, &error), qPrintable(error));
        QCOMPARE(get(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPIDLE), idle);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPINTVL), interval);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPCNT), probes);
        // This option counts milliseconds, hence the factor: the "short" row gives (1 + 1 * 2) *
        // 1000 = 3000.
        QCOMPARE(get(IPPROTO_TCP, TCP_USER_TIMEOUT), (idle + interval * probes) * 1000);
#endif
    }

    void refusedBySystem()
    {
#ifdef Q_OS_WIN
        QSKIP("no descriptor is known to be invalid there");
#else
        // Not a socket: the system's refusal comes back as text.
        QString error;
        QVERIFY(!bv::common::platform::setTcpKeepAlive(-1, {}, &error));
        QVERIFY(error.startsWith(QStringLiteral("SO_KEEPALIVE: ")));
#endif
    }
};

QTEST_GUILESS_MAIN(TestKeepAlive)
#include "tst_keepalive.moc"
