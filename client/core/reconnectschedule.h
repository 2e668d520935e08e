#pragma once
// When a client whose connection to the desk was lost tries again by
// itself: after a delay that grows with every failed attempt, from a few
// seconds to about a minute, drawn at random within its step, so that a
// room of machines that lost the desk at the same moment (a desk restart, a
// switch that went off) does not come back in the same instant.

#include <QtGlobal>

#include <functional>

namespace bv::client {

class ReconnectSchedule {
public:
    static constexpr int kFirstMs = 3000;
    static constexpr int kLongestMs = 60000;
    // random: a source of 32-bit numbers (tests fix it); the system's
    // random generator by default.
    explicit ReconnectSchedule(int firstMs = kFirstMs, int longestMs = kLongestMs,
                               std::function<quint32()> random = {});

    // The delay before the next attempt: between half and all of this
    // step's ceiling, which doubles from firstMs up to longestMs.
    int nextDelayMs();
    // After an attempt that succeeded: the next loss starts at the first step.
    void reset() { m_attempts = 0; }
    int attempts() const { return m_attempts; }

private:
    int m_firstMs;
    int m_longestMs;
    std::function<quint32()> m_random;
    int m_attempts = 0;
};

} // namespace bv::client
