/*
 * Makes one send call and reports how many bytes the system took, folding errors and a full buffer
 * into 0.
 */
#include "common/platform/socketsend.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/types.h>
#endif

#include <climits>

namespace bv::common::platform {

qint64 sendNoWait(qintptr descriptor, const char *data, qint64 size)
{
    if (descriptor < 0 || size <= 0)
        return 0;
#ifdef Q_OS_WIN
    // Qt's sockets are non-blocking on Windows already.
    const int n = ::send(SOCKET(descriptor), data, int(qMin<qint64>(size, INT_MAX)), 0);
    return n > 0 ? n : 0;
#else
    // MSG_DONTWAIT makes this one call non-blocking, whatever mode the socket is in.
    const ssize_t n = ::send(int(descriptor), data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? qint64(n) : 0;
#endif
}

} // namespace bv::common::platform
