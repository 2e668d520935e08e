/*
 * Times request and reply rounds on one blocking loopback connection. open() connects and takes
 * the banner through fetch() with an empty request; each later fetch() sends a request and reads
 * until an LF arrives. plainFetches() uses the size of a first reply to check the timed ones.
 */
#include "plainreader.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace bench {

PlainReader::~PlainReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PlainReader::open(uint16_t port, int timeoutMs, std::string *error)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After this point a failure leaves the descriptor in m_fd, and the destructor closes it.
    if (m_fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A desk that stops answering ends the read instead of the benchmark.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        *error = std::string("connect: ") + std::strerror(errno);
        return false;
    }
    if (fetch({}) < 0) {
        *error = "no banner";
        return false;
    }
    return true;
}

// Returns the bytes received, or -1 on an error, a time-out or end of stream. It stops at the
// first chunk holding an LF, so a reply has to be a single line, with one request under way at a
// time.
long PlainReader::fetch(std::string_view request)
{
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        sent += size_t(n);
    }
    m_buf.clear();
    size_t scanned = 0;
    for (;;) {
        const size_t old = m_buf.size();
        if (m_buf.capacity() < old + 65536)
            m_buf.reserve(std::max(m_buf.capacity() * 2, old + 65536));
        m_buf.resize(old + 65536);
        const ssize_t n = ::recv(m_fd, m_buf.data() + old, 65536, 0);
        // Cuts the buffer back to what really arrived; after an error that is the old size.
        m_buf.resize(old + (n > 0 ? size_t(n) : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        if (std::memchr(m_buf.data() + scanned, '\n', m_buf.size() - scanned))
            return long(m_buf.size());
        // The next search covers only new bytes, so a long reply is not scanned again from its
        // start.
        scanned = m_buf.size();
    }
}

double plainFetches(uint16_t port, std::string_view request, int times, std::string *error)
{
    PlainReader c;
    if (!c.open(port, 30000, error))
        return -1;
    // Left out of the timing; it sets the size every later reply must have.
    const long size = c.fetch(request);
    if (size < 0) {
        *error = "no reply to the picture query";
        return -1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        // A failed fetch gives -1, which never equals size, so one test covers both cases.
        if (c.fetch(request) != size) {
            *error = "fetch " + std::to_string(i + 1) + " failed or changed size";
            return -1;
        }
    }
    // The mean in milliseconds: 200 fetches in 500 ms give 2.5. times must be at least 1, as it is
    // the divisor.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / times;
}

} // namespace bench
