/*
 * Folds requests into one callback run: request() computes a fresh due time on each call and
 * restarts the single-shot timer with it, and fire() closes the burst.
 */
#include "server/net/trimthrottle.h"

#include <algorithm>

namespace bv::server::net {

TrimThrottle::TrimThrottle(std::function<void()> trim, QObject *parent)
    : QObject(parent), m_trim(std::move(trim))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TrimThrottle::fire);
}

void TrimThrottle::request()
{
    const qint64 now = m_clock.elapsed();
    if (m_pendingSince < 0)
        m_pendingSince = now;
    // Last trim at 5000, burst begun at 5100, request at 5200: max(6000, min(5450, 6100)) is 6000,
    // so 800 ms remain.
    const qint64 due = std::max(m_lastTrim + kMaxDelayMs,
                                std::min(now + kQuietMs, m_pendingSince + kMaxDelayMs));
    m_timer.start(int(std::max<qint64>(0, due - now)));
}

void TrimThrottle::fire()
{
    m_pendingSince = -1;
    m_lastTrim = m_clock.elapsed();
    ++m_count;
    if (m_trim)
        m_trim();
}

} // namespace bv::server::net
