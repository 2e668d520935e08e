#pragma once
// Hands bytes to the system's socket buffer without waiting and without a
// copy of our own: for large replies (pictures) written when Qt holds
// nothing queued for the socket.

#include <QtGlobal>

namespace bv::common::platform {

// Sends what the connected, non-blocking TCP socket `descriptor` takes now.
// Returns the bytes taken (0 when the buffer is full or the socket cannot
// take any; the caller then queues the rest as usual and Qt reports any
// error). Never raises SIGPIPE.
qint64 sendNoWait(qintptr descriptor, const char *data, qint64 size);

} // namespace bv::common::platform
