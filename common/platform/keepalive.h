#pragma once
// TCP keep-alive with short timings, so that a peer which vanished without
// closing the connection (power cut, pulled cable, a crashed machine) is
// noticed within about a minute instead of the system's two hours, and
// data sent into such a connection does not sit unacknowledged for the
// system's quarter of an hour of retransmissions either.

#include <QString>
#include <QtGlobal>

namespace bv::common::platform {

struct KeepAlive {
    int idleSeconds = 20;     // quiet time before the first probe
    int intervalSeconds = 5;  // between unanswered probes
    int probes = 4;           // unanswered probes that end the connection

    // When an unanswered connection ends: idle + interval * probes. Sent
    // data that stays unacknowledged this long ends it too.
    int deadlineSeconds() const { return idleSeconds + intervalSeconds * probes; }
};

// Switches keep-alive on for the connected TCP socket `descriptor` (a file
// descriptor, or a SOCKET on Windows) with these timings. Linux:
// SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT and
// TCP_USER_TIMEOUT. Windows: SIO_KEEPALIVE_VALS, plus TCP_KEEPCNT and
// TCP_MAXRT where the system knows them (older systems send 10 probes).
// False with *error (for a log, not for the customer) when the system
// refused one of them.
bool setTcpKeepAlive(qintptr descriptor, const KeepAlive &timings, QString *error = nullptr);

} // namespace bv::common::platform
