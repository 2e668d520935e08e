/*
 * Builds a small LAN out of Linux network namespaces and moves the calling thread between them.
 * enter() must come first: it makes the customer side's network and keeps a descriptor to it,
 * which the other steps use as the way back. addMachine() makes a further network, joins it to the
 * bridge and sets up its far end through inside(). The state is process-wide, with one open
 * descriptor per network.
 */
#include "tests/client/e2e/netlab.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace bv::test {

namespace {

// Starts out non-empty, so unavailable() reports the LAN as unusable until enter() has succeeded
// and cleared it.
QString g_unavailable = QStringLiteral("not entered");
int g_home = -1;                 // the customer side's network
QMap<int, int> g_machines;       // machine number -> its network

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

int openOwnNetwork()
{
    // A network namespace belongs to a thread, hence thread-self. The open descriptor keeps the
    // namespace alive, and O_CLOEXEC keeps it out of the ip processes started later.
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// `ip args` in the network the thread is in now.
bool ip(const QStringList &args, QString *error)
{
    // Looked up once per process: first on PATH, then in the sbin folders, which an ordinary PATH
    // may leave out.
    static const QString program = [] {
        QString p = QStandardPaths::findExecutable(QStringLiteral("ip"));
        if (p.isEmpty())
            p = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return p;
    }();
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("no ip program");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("ip ") + args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Stops at the first command that fails, so *error holds that command's output. Earlier commands
// are not undone.
bool ipAll(const QList<QStringList> &commands, QString *error)
{
    for (const QStringList &c : commands)
        if (!ip(c, error))
            return false;
    return true;
}

} // namespace

QString NetLab::enter()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return g_unavailable = systemError("unshare");
    g_home = openOwnNetwork();
    if (g_home < 0)
        return g_unavailable = systemError("open own network");
    QString error;
    const QList<QStringList> lan = {
        {"link", "set", "lo", "up"},
        {"link", "add", "br0", "type", "bridge"},
        {"addr", "add", clientAddress() + "/24", "dev", "br0"},
        {"addr", "add", secondClientAddress() + "/24", "dev", "br0"},
        {"link", "set", "br0", "up"},
    };
    if (!ipAll(lan, &error))
        return g_unavailable = error;
    g_unavailable.clear();
    return {};
}

QString NetLab::unavailable()
{
    return g_unavailable;
}

bool NetLab::addMachine(int n, QString *error)
{
    if (g_machines.contains(n))
        return true;
    // A new network for the machine, kept open by its descriptor; the
    // thread goes straight back to the customer side's.
    if (::unshare(CLONE_NEWNET) != 0) {
        if (error)
            *error = systemError("unshare");
        return false;
    }
    // Must be opened before setns() leads back, while the thread is still in the new network.
    const int fd = openOwnNetwork();
    if (::setns(g_home, CLONE_NEWNET) != 0 || fd < 0) {
        if (error)
            *error = systemError("setns");
        return false;
    }
    // Entered before the set-up below, because inside() finds the network through this map.
    g_machines.insert(n, fd);
    const QString port = QStringLiteral("vd%1").arg(n);
    // The ip program is another process and does not inherit the descriptor, so it is given a path
    // through this one: process 4321 and descriptor 9 give /proc/4321/fd/9.
    const QString there = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    bool ok = ipAll({{"link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", there},
                     {"link", "set", port, "master", "br0"},
                     {"link", "set", port, "up"}},
                    error);
    if (ok) {
        inside(n, [&] {
            ok = ipAll({{"link", "set", "lo", "up"},
                        {"addr", "add", machineAddress(n) + "/24", "dev", "eth0"},
                        {"link", "set", "eth0", "up"}},
                       error);
        });
    }
    return ok;
}

void NetLab::inside(int n, const std::function<void()> &f)
{
    const int fd = n == 0 ? g_home : g_machines.value(n, -1);
    // Going on in the wrong network would silently put sockets on the wrong machine, so a failed
    // switch ends the process.
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
        qFatal("NetLab: no network for machine %d", n);
    f();
    if (::setns(g_home, CLONE_NEWNET) != 0)
        qFatal("NetLab: cannot come back to the customer side");
}

void NetLab::removeMachines()
{
    QString ignored;
    for (auto it = g_machines.cbegin(); it != g_machines.cend(); ++it) {
        // Deleting one end of a veth pair removes the other as well. A failure is ignored so that
        // the remaining machines are still cleared.
        ip({"link", "del", QStringLiteral("vd%1").arg(it.key())}, &ignored);
        ::close(it.value());
    }
    g_machines.clear();
}

} // namespace bv::test
