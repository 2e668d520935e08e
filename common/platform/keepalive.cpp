#include "common/platform/keepalive.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#else
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace bv::common::platform {

#ifdef Q_OS_WIN

bool setTcpKeepAlive(qintptr descriptor, const KeepAlive &k, QString *error)
{
    const SOCKET s = SOCKET(descriptor);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = ULONG(k.idleSeconds) * 1000;
    values.keepaliveinterval = ULONG(k.intervalSeconds) * 1000;
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                 nullptr) != 0) {
        if (error)
            *error = QStringLiteral("SIO_KEEPALIVE_VALS: error %1").arg(WSAGetLastError());
        return false;
    }
    // Both are known from Windows 10 on; before that the system's own
    // count (10) and retransmission limit apply, which only lengthens the
    // time until a vanished desk is noticed.
#ifdef TCP_KEEPCNT
    const DWORD probes = DWORD(k.probes);
    setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char *>(&probes), sizeof probes);
#endif
#ifdef TCP_MAXRT
    const DWORD maxRt = DWORD(k.deadlineSeconds());
    setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char *>(&maxRt), sizeof maxRt);
#endif
    return true;
}

#else

namespace {

bool setInt(int fd, int level, int name, int value, const char *what, QString *error)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) == 0)
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

bool setTcpKeepAlive(qintptr descriptor, const KeepAlive &k, QString *error)
{
    const int fd = int(descriptor);
    bool ok = setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE", error);
#if defined(TCP_KEEPIDLE)
    ok = ok && setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, k.idleSeconds, "TCP_KEEPIDLE", error);
#elif defined(TCP_KEEPALIVE)
    ok = ok && setInt(fd, IPPROTO_TCP, TCP_KEEPALIVE, k.idleSeconds, "TCP_KEEPALIVE", error);
#endif
#ifdef TCP_KEEPINTVL
    ok = ok && setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, k.intervalSeconds, "TCP_KEEPINTVL", error);
#endif
#ifdef TCP_KEEPCNT
    ok = ok && setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, k.probes, "TCP_KEEPCNT", error);
#endif
#ifdef TCP_USER_TIMEOUT
    // Keep-alive probes wait while sent data is unacknowledged; this bounds
    // that case, so a call written into a dead connection ends it as soon.
    ok = ok && setInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, k.deadlineSeconds() * 1000,
                      "TCP_USER_TIMEOUT", error);
#endif
    return ok;
}

#endif

} // namespace bv::common::platform
