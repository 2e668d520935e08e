#pragma once
// Trims the working set after bursts of client lines: a request starts a
// short wait; more requests within it are folded into the same trim, which
// comes at most once a second and at the latest a second after the first
// request of a burst.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace bv::server::net {

class TrimThrottle : public QObject {
    Q_OBJECT
public:
    explicit TrimThrottle(std::function<void()> trim, QObject *parent = nullptr);

    void request();
    void setTrim(std::function<void()> trim) { m_trim = std::move(trim); }
    int trims() const { return m_count; }
    bool isPending() const { return m_timer.isActive(); }

    static constexpr int kQuietMs = 250;     // a burst has ended after this much quiet
    static constexpr int kMaxDelayMs = 1000; // also the least gap between two trims

private:
    void fire();
    std::function<void()> m_trim;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTrim = -kMaxDelayMs;
    qint64 m_pendingSince = -1;
    int m_count = 0;
};

} // namespace bv::server::net
