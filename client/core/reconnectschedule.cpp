/*
 * Computes growing random waits by doubling a ceiling for each attempt already counted and drawing
 * from its upper half.
 */
#include "client/core/reconnectschedule.h"

#include <QRandomGenerator>

#include <algorithm>

namespace bv::client {

ReconnectSchedule::ReconnectSchedule(int firstMs, int longestMs, std::function<quint32()> random)
    : m_firstMs(std::max(firstMs, 2)), m_longestMs(std::max(longestMs, m_firstMs)), m_random(std::move(random))
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generate(); };
}

int ReconnectSchedule::nextDelayMs()
{
    qint64 ceiling = m_firstMs;
    for (int i = 0; i < m_attempts && ceiling < m_longestMs; ++i)
        ceiling *= 2;
    ceiling = std::min<qint64>(ceiling, m_longestMs);
    ++m_attempts;
    const qint64 half = ceiling / 2;
    // On the third call the default ceiling is 12000, giving 6000 to 12000 ms, both ends included.
    return int(half + qint64(m_random() % quint32(ceiling - half + 1)));
}

} // namespace bv::client
