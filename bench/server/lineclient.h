#pragma once
// One light connection to a line server over loopback: plain POSIX socket,
// poll() for every wait, so that nothing can hang past its time-out. It only
// cuts the byte stream at LF; what a line says is compared byte for byte by
// the caller, never parsed field by field.

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    // Connects to 127.0.0.1:port, from `source` when not empty (any 127/8
    // address works on loopback). Does not read the banner.
    bool connectTo(uint16_t port, const std::string &source, int timeoutMs, std::string *error);
    bool sendAll(std::string_view bytes, int timeoutMs);
    // The next line without its CR LF; valid until the next call. False on
    // time-out, end of stream or error.
    bool readLine(std::string_view *line, int timeoutMs);
    // sendAll + readLine.
    bool request(std::string_view bytes, std::string_view *reply, int timeoutMs);
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_buf;
    size_t m_start = 0; // first byte of the line being read
    size_t m_scan = 0;  // bytes before this hold no LF
};

} // namespace bench
