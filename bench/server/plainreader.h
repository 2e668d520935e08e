#pragma once
// A customer machine reading a reply as a plain program does: a blocking
// socket, each recv() taking what the socket holds (up to 64 KiB, the size
// a Qt socket reads at a time), the bytes gathered in one growing buffer and
// only the new ones scanned for the line's end. Unlike LineClient it never
// waits in poll() for more: it reads as fast as the socket gives.

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class PlainReader {
public:
    PlainReader() = default;
    ~PlainReader();
    PlainReader(const PlainReader &) = delete;
    PlainReader &operator=(const PlainReader &) = delete;

    // Connects to 127.0.0.1:port and reads the banner.
    bool open(uint16_t port, int timeoutMs, std::string *error);
    // Sends the request and reads one reply line; its size with CR LF, or
    // -1.
    long fetch(std::string_view request);

private:
    int m_fd = -1;
    std::string m_buf;
};

// `times` fetches of `request` after one warm-up on one connection; ms per
// fetch, or -1 with *error. Every reply must have the warm-up's size.
double plainFetches(uint16_t port, std::string_view request, int times, std::string *error);

} // namespace bench
