#pragma once
// The problem-log lines for statements refused because they reached past
// the goods catalogue. A machine that asks once is worth a line for the
// desk; a machine that asks in a loop must not fill the log, so each
// address gets one line, then none for an hour after it.

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

namespace bv::server::net {

class ReachRefusalLog {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 kQuietSeconds = 3600;

    // The clock tells when an hour has passed; tests move it.
    explicit ReachRefusalLog(Clock clock) : m_clock(std::move(clock)) {}

    // A statement from the address was refused: reports it unless a line
    // for the address went out less than an hour ago. True when reported.
    bool refused(const QString &address);

    // The line written for an address.
    static QString text(const QString &address);

private:
    Clock m_clock;
    QHash<QString, QDateTime> m_lastReported;
};

} // namespace bv::server::net
