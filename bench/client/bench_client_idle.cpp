// Idle cost of BellVoiceClient: the real program, logged on to a scripted
// server and running its 50 ms notice ticker, against an idle Qt widget
// program of the same size started in the same run. Both are measured over
// the same wall-clock window from the kernel's per-process CPU time.
//   bench_client_idle [seconds]        (default 20)
// Uses the platform of the environment (Xvfb/X11 when DISPLAY is set,
// otherwise offscreen).
#include "common/protocol/protocol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace proto = bv::common::proto;

namespace {

// CPU seconds (user + system) used so far by a process.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Fields after the command name, which sits in parentheses.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The baseline: a Qt widget program of the same size doing nothing; with
// withTimer, it also wakes every 50 ms without painting (the floor of any
// 20-per-second animation).
int idleProgram(int argc, char **argv, bool withTimer)
{
    QApplication app(argc, argv);
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    if (withTimer)
        timer.start();
    QWidget w;
    w.setFixedSize(422, 83);
    w.setWindowTitle(QStringLiteral("idle"));
    w.show();
    return app.exec();
}

// Greets, answers every request with 401 and sends the welcome datagrams
// after the logon.
class CafeServer : public QObject {
public:
    CafeServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->write(QByteArray(proto::kBanner) + "\r\n");
                auto framer = std::make_shared<proto::LineFramer>();
                connect(s, &QTcpSocket::readyRead, s, [s, framer] {
                    framer->feed(s->readAll());
                    while (framer->hasLine()) {
                        const QByteArray line = framer->takeLine();
                        if (line.startsWith("^BellLogon")) {
                            s->write(proto::encodeDatagram("SendNetBar", proto::toGbk(QStringLiteral("星光网吧"))));
                            s->write(proto::encodeDatagram("SendNotify",
                                proto::toGbk(QStringLiteral("今晚22:00后通宵八折，饮料第二瓶半价！"))));
                            s->write(proto::encodeDatagram("SendAllowSale", "1"));
                        } else if (!proto::isDatagramLine(line)) {
                            s->write(proto::encodeReply(401, proto::encodeBlock({{"", "Unknown request"}})));
                        }
                    }
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--idle-program") == 0)
        return idleProgram(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "--timer-program") == 0)
        return idleProgram(argc, argv, true);

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 20;
    const QString client = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/BellVoiceClient"));
    if (!QFile::exists(client)) {
        std::fprintf(stderr, "BellVoiceClient not built: %s\n", qPrintable(client));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    CafeServer server;
    QTemporaryDir home;
    QFile ini(home.filePath(QStringLiteral("Setup.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Server]\r\nIP=127.0.0.1\r\nPort=" + QByteArray::number(server.port()) + "\r\n");
    ini.close();

    QProcess clientProc;
    QProcess idleProc;
    QProcess timerProc;
    for (QProcess *p : {&clientProc, &idleProc, &timerProc})
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clientProc.start(client, {QStringLiteral("--home"), home.path()});
    idleProc.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--idle-program")});
    timerProc.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--timer-program")});
    if (!clientProc.waitForStarted() || !idleProc.waitForStarted() || !timerProc.waitForStarted()) {
        std::fprintf(stderr, "could not start the programs\n");
        return 1;
    }

    // Let both settle (start-up, logon, fonts) before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const double c0 = cpuSeconds(clientProc.processId());
    const double i0 = cpuSeconds(idleProc.processId());
    const double t0 = cpuSeconds(timerProc.processId());
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const double c1 = cpuSeconds(clientProc.processId());
    const double i1 = cpuSeconds(idleProc.processId());
    const double t1 = cpuSeconds(timerProc.processId());
    const double secs = wall.elapsed() / 1000.0;

    const bool alive = clientProc.state() == QProcess::Running;
    for (QProcess *p : {&clientProc, &idleProc, &timerProc}) {
        p->kill();
        p->waitForFinished();
    }
    if (!alive || c0 < 0 || c1 < 0) {
        std::fprintf(stderr, "the client did not keep running\n");
        return 1;
    }

    const double clientPct = 100.0 * (c1 - c0) / secs;
    const double idlePct = 100.0 * (i1 - i0) / secs;
    const double timerPct = 100.0 * (t1 - t0) / secs;
    std::printf("platform: %s, window %.1f s\n",
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "xcb" : qgetenv("QT_QPA_PLATFORM").constData(), secs);
    std::printf("idle Qt program:               %6.3f %% of a core\n", idlePct);
    std::printf("idle Qt program + 50 ms timer: %6.3f %% of a core\n", timerPct);
    std::printf("BellVoiceClient (ticker):      %6.3f %% of a core\n", clientPct);
    std::printf("difference client - idle:     %6.3f %% of a core\n", clientPct - idlePct);
    std::printf("ratio client / idle:          %s\n", idlePct > 0 ? qPrintable(QString::number(clientPct / idlePct, 'f', 2)) : "n/a (idle used no measurable time)");
    std::printf("ratio client / timer-only:    %6.2f\n", timerPct > 0 ? clientPct / timerPct : 0.0);
    std::printf("goal: client well under 1 %% of a core: %s\n", clientPct < 1.0 ? "met" : "NOT met");
    return 0;
}
