/*
 * Serves one client at a time on a single background thread. start() opens the listening socket
 * and launches run(), which hands each accepted connection to serve() and returns to accepting
 * once that client is done, so a second client waits in the listen backlog. The destructor and the
 * thread share m_stop, and both loops poll for at most 100 ms at a time to notice it.
 */
#include "barereplyserver.h"

#include "common/protocol/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace bench {

BareReplyServer::BareReplyServer(std::string reply)
    : m_reply(std::move(reply))
{
}

BareReplyServer::~BareReplyServer()
{
    // The thread must end before the socket closes, or run() could poll a descriptor number
    // already reused elsewhere.
    m_stop = true;
    // Not joinable if start() was never called or failed.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

bool BareReplyServer::start(std::string *error)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0, left by the zeroed address, lets the kernel choose; getsockname then writes the
    // chosen port into a.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        *error = std::string("bare server: ") + std::strerror(errno);
        return false;
    }
    m_port = ntohs(a.sin_port);
    // Started last, since run() reads m_listen.
    m_thread = std::thread([this] { run(); });
    return true;
}

void BareReplyServer::run()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stops reading must not keep the thread (and the
        // benchmark's end) waiting for ever.
        const timeval tenSeconds{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tenSeconds, sizeof tenSeconds);
        serve(fd);
        ::close(fd);
    }
}

// Blocking writes of the whole reply per request line: the least a server
// can do to deliver these bytes.
void BareReplyServer::serve(int fd)
{
    const std::string banner = std::string(bv::common::proto::kBanner) + "\r\n";
    if (::send(fd, banner.data(), banner.size(), MSG_NOSIGNAL) != ssize_t(banner.size()))
        return;
    char buf[4096];
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 100);
        if (rc == 0)
            continue;
        if (rc < 0 && errno == EINTR)
            continue;
        // A failed poll ends the connection just as a recv error or the peer's close (0) does.
        const ssize_t n = rc > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
        if (n <= 0)
            return;
        // Only newlines count, so no line buffer is needed: "a\nb\nc" gets two replies, and c gets
        // its own when its newline arrives.
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n')
                continue;
            size_t sent = 0;
            while (sent < m_reply.size()) {
                const ssize_t w = ::send(fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                // Also reached when the send timeout expires.
                if (w <= 0)
                    return;
                sent += size_t(w);
            }
        }
    }
}

} // namespace bench
