#pragma once
// A customer's round trips to the desk over a while: one request line sent
// at a steady pace on one connection (start to start, as a customer clicks
// now and then rather than as fast as the desk answers), each reply
// compared byte for byte with the expected one, every wait kept.

#include <string>
#include <string_view>
#include <vector>

namespace bench {

class LineClient;

class RoundTrips {
public:
    // Sends `request` every intervalMs for durationMs (at least once);
    // false, with *error, when a reply is missing or differs from
    // `expected` (the reply line without its CR LF).
    bool sample(LineClient &c, std::string_view request, std::string_view expected, int durationMs, int intervalMs,
                std::string *error);

    int count() const { return int(m_ms.size()); }
    // Nearest-rank percentile of the waits in ms (p in 0..100); -1 when none.
    double percentile(double p) const;
    double maxMs() const { return percentile(100); }

private:
    std::vector<double> m_ms; // sorted once sampling ends
};

} // namespace bench
