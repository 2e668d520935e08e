/*
 * Sends the same request line over one connection at a steady pace and keeps each wait in
 * milliseconds. sample() fills and then sorts the waits, and percentile() picks them by position,
 * so its answers hold only after a sample() that returned true.
 */
#include "roundtrips.h"

#include "lineclient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplyMs = 30000; // one answer from a running desk on a busy machine

} // namespace

bool RoundTrips::sample(LineClient &c, std::string_view request, std::string_view expected, int durationMs,
                        int intervalMs, std::string *error)
{
    m_ms.clear();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::milliseconds(durationMs);
    auto next = t0;
    do {
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        std::string_view reply;
        if (!c.request(request, &reply, kReplyMs)) {
            *error = "no answer to request " + std::to_string(m_ms.size() + 1);
            return false;
        }
        // The wait is stored before the reply is compared, so a differing reply is already counted
        // in the number the message gives.
        m_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (reply != expected) {
            *error = "answer " + std::to_string(m_ms.size()) + " differs from the first (" + std::to_string(reply.size())
                + " bytes against " + std::to_string(expected.size()) + ")";
            return false;
        }
        // A wait longer than the pace delays the next request, never doubles it up.
        next = std::max(next + std::chrono::milliseconds(intervalMs), Clock::now());
    } while (Clock::now() < end);
    std::sort(m_ms.begin(), m_ms.end());
    return true;
}

double RoundTrips::percentile(double p) const
{
    if (m_ms.empty())
        return -1;
    // Five waits at p 50 give 2.5, rounded up to rank 3, index 2; p 0 gives rank 0, which the
    // clamp lifts to 1.
    const double rank = std::ceil(p / 100.0 * double(m_ms.size()));
    const size_t i = size_t(std::clamp(rank, 1.0, double(m_ms.size()))) - 1;
    return m_ms[i];
}

} // namespace bench
