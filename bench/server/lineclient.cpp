/*
 * A TCP client for a line-based server on the loopback interface, with a time limit on connecting,
 * sending and reading. The socket is non-blocking: each operation tries first and calls waitFor()
 * when the kernel is not ready, against a deadline fixed at the start. Received bytes gather in
 * m_buf, where m_start marks the first byte not yet handed out and m_scan how far the search for a
 * newline has come. A line returned by readLine() is a view into that buffer, good until the next
 * read, close or connect.
 */
#include "lineclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as waiting without end. At 0 it still
// checks once.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on each turn, so interruptions by signals do not
        // lengthen the wait. A result above 0 can also mean an error or hang-up, which the
        // caller's next socket call reports.
        const int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

LineClient::~LineClient()
{
    close();
}

void LineClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Unread bytes of the old connection must not show up as the first line of the next.
    m_buf.clear();
    m_start = m_scan = 0;
}

bool LineClient::connectTo(uint16_t port, const std::string &source, int timeoutMs, std::string *error)
{
    close();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Binding to a chosen source address makes the server see this client as a separate machine.
    // The port stays 0, so the kernel picks one.
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            *error = "bind " + source + ": " + std::strerror(errno);
            close();
            return false;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a non-blocking socket EINPROGRESS is the normal answer: the connection is still being
    // made, and the wait below sees it through.
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        *error = std::string("connect: ") + std::strerror(errno);
        close();
        return false;
    }
    if (!waitFor(m_fd, POLLOUT, deadline)) {
        *error = "connect: timed out";
        close();
        return false;
    }
    // The socket also becomes writable when the connection was refused; SO_ERROR holds the real
    // outcome.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
        *error = std::string("connect: ") + std::strerror(soError);
        close();
        return false;
    }
    return true;
}

bool LineClient::sendAll(std::string_view bytes, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty() && m_fd >= 0) {
        // send() may take just a part, and the loop goes on with the rest. MSG_NOSIGNAL turns a
        // connection closed by the server into an error instead of a SIGPIPE that would end the
        // benchmark.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(m_fd, POLLOUT, deadline))
            continue;
        // Part of the bytes may already be on their way, so the connection is not fit for another
        // request.
        return false;
    }
    return bytes.empty();
}

bool LineClient::readLine(std::string_view *line, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The previous line is handed back; drop it once most of the buffer is
    // spent so that a stream of large replies does not grow it.
    if (m_start > 0 && m_start * 2 >= m_buf.size()) {
        // With 1000 bytes buffered and m_start at 600, the first 600 go and m_scan moves back by
        // the same amount. It does not underflow, as m_scan is at least m_start here.
        m_buf.erase(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    for (;;) {
        if (m_scan < m_buf.size()) {
            const void *lf = std::memchr(m_buf.data() + m_scan, '\n', m_buf.size() - m_scan);
            if (lf) {
                const size_t end = size_t(static_cast<const char *>(lf) - m_buf.data());
                // Drops one '\r' before the newline: "abc\r\n" from 0 has end 4 and stop 3, gives
                // "abc" and continues at 5. The comparison with m_start keeps an empty line from
                // looking at the byte before it.
                size_t stop = end;
                if (stop > m_start && m_buf[stop - 1] == '\r')
                    --stop;
                *line = std::string_view(m_buf.data() + m_start, stop - m_start);
                m_start = m_scan = end + 1;
                return true;
            }
            // No newline so far: the next search starts at the new bytes, so a long reply arriving
            // in pieces is not scanned again from its start.
            m_scan = m_buf.size();
        }
        const size_t old = m_buf.size();
        const size_t chunk = 256 * 1024;
        m_buf.resize(old + chunk);
        const ssize_t n = ::recv(m_fd, m_buf.data() + old, chunk, 0);
        // Cuts the buffer back to what really arrived. On an error or a timeout the earlier bytes
        // stay, and a later call can complete the line.
        m_buf.resize(old + (n > 0 ? size_t(n) : 0));
        if (n > 0)
            continue;
        if (n == 0)
            return false; // the server closed
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(m_fd, POLLIN, deadline))
            continue;
        return false;
    }
}

bool LineClient::request(std::string_view bytes, std::string_view *reply, int timeoutMs)
{
    // One deadline covers both halves: if sending takes 400 of 30000 ms, about 29600 remain for
    // the reply. The reply is simply the next unread line, so earlier ones must have been read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return sendAll(bytes, timeoutMs) && readLine(reply, msLeft(deadline));
}

} // namespace bench
