/*
 * Drives a fixed set of slots through repeated HTTP log-ins over loopback, all on one thread.
 * run() hands an idle slot to begin(), which builds the request and opens a socket; epoll events
 * then go to onEvent(), which sends, reads and at the end calls finish(). That closes the socket,
 * books a status or a failure and so frees the slot for the next log-in. The tallies are plain
 * members written by the flood's thread, so read them only after stop() has joined it.
 */
#include "loginflood.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

// The status ends at byte 12, so this is enough for statusOf(); the rest of an answer is read and
// dropped.
constexpr size_t kHeadBytes = 16; // "HTTP/1.1 401 " and a little more
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(50);

// "HTTP/1.x NNN ..." -> NNN, or -1.
int statusOf(const std::string &head)
{
    // Index 8 is the blank after a one-digit minor version and the code fills 9 to 11, so 12 bytes
    // are the least that will do.
    if (head.size() < 12 || head.compare(0, 7, "HTTP/1.") != 0 || head[8] != ' ')
        return -1;
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9')
            return -1;
        // "401" builds up as 4, 40, 401.
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

std::string printable(std::string s)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and so count as
    // below 0x20.
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '.';
    return s;
}

} // namespace

LoginFlood::LoginFlood(uint16_t port, int connections, std::vector<std::string> sources,
                       std::function<std::string(long)> pinFor)
    : m_port(port), m_sources(std::move(sources)), m_pinFor(std::move(pinFor)),
      m_slots(size_t(std::max(1, connections)))
{
    // begin() takes the log-in number modulo the size of this list, so it must not be empty.
    if (m_sources.empty())
        m_sources.push_back("127.0.0.1");
}

LoginFlood::~LoginFlood()
{
    // The thread uses the slots and the epoll set, so it is joined before they are closed. After
    // an earlier stop() this returns at once.
    stop(0);
    for (Slot &s : m_slots)
        if (s.fd >= 0)
            ::close(s.fd);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

long LoginFlood::answered(int status) const
{
    const auto it = m_statuses.find(status);
    return it == m_statuses.end() ? 0 : it->second;
}

bool LoginFlood::start(std::string *error)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        *error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    // Set before the thread exists, because run() reads it first thing.
    m_started = Clock::now();
    m_thread = std::thread([this] { run(); });
    return true;
}

void LoginFlood::stop(int graceMs)
{
    if (!m_thread.joinable())
        return;
    // Must come before the store to m_stop: the thread reads this plain int only after it has seen
    // the flag, and that order makes the value visible to it.
    m_graceMs = graceMs;
    m_stop.store(true);
    m_thread.join();
}

void LoginFlood::run()
{
    // If no log-in is ever answered, this stays at the start and m_seconds comes out as 0.
    Clock::time_point lastAnswer = m_started;
    Clock::time_point deadline{};
    bool stopping = false;
    epoll_event events[64];
    for (;;) {
        const auto now = Clock::now();
        if (!stopping && m_stop.load()) {
            stopping = true;
            deadline = now + std::chrono::milliseconds(m_graceMs);
        }
        bool underWay = false;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            // retryAt holds back a slot only after a failure; after an answer it already lies in
            // the past, so the slot starts again on the next pass.
            if (!stopping && !m_slots[i].answering && now >= m_slots[i].retryAt)
                begin(i);
            underWay = underWay || m_slots[i].answering;
        }
        if (stopping && (!underWay || now >= deadline))
            break;
        // The 20 ms limit lets the loop notice m_stop, the deadline and a due retryAt even while
        // the sockets are silent.
        const int n = ::epoll_wait(m_epoll, events, 64, 20);
        for (int k = 0; k < n; ++k) {
            const size_t i = size_t(events[k].data.u64);
            const long before = m_failures;
            onEvent(i, events[k].events);
            // A slot that went idle without a new failure was booked by finish() under a status,
            // so this was an answer.
            if (!m_slots[i].answering && m_failures == before)
                lastAnswer = Clock::now();
        }
    }
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].answering)
            finish(i, "no answer within " + std::to_string(m_graceMs) + " ms after the flood");
    m_seconds = std::chrono::duration<double>(lastAnswer - m_started).count();
    // RUSAGE_THREAD covers the calling thread alone, so it has to be read here, before the thread
    // ends.
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void LoginFlood::begin(size_t i)
{
    Slot &s = m_slots[i];
    // One counter picks both the source and the PIN: with 3 sources, log-in 7 uses index 1.
    const std::string &source = m_sources[size_t(m_next % long(m_sources.size()))];
    const std::string body = "pin=" + m_pinFor(m_next);
    ++m_next;
    s.request = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port)
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    s.sent = 0;
    s.head.clear();
    s.answering = true;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        finish(i, std::string("socket: ") + std::strerror(errno));
        return;
    }
    // The port is chosen at connect(), by the whole address pair.
    const int one = 1;
    ::setsockopt(s.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1
        || ::bind(s.fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        finish(i, "bind " + source + ": " + std::strerror(errno));
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u64 = i;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, s.fd, &ev) != 0) {
        finish(i, std::string("epoll_ctl: ") + std::strerror(errno));
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual result on a non-blocking socket; a later refusal comes out as an
    // error of send() or recv().
    if (::connect(s.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        finish(i, std::string("connect: ") + std::strerror(errno));
}

void LoginFlood::onEvent(size_t i, uint32_t events)
{
    Slot &s = m_slots[i];
    if (!s.answering)
        return;
    if ((events & EPOLLOUT) && s.sent < s.request.size()) {
        const ssize_t n = ::send(s.fd, s.request.data() + s.sent, s.request.size() - s.sent, MSG_NOSIGNAL);
        if (n > 0)
            s.sent += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            finish(i, std::string("send: ") + std::strerror(errno));
            return;
        }
        if (s.sent == s.request.size()) {
            // The set is level-triggered: if EPOLLOUT stayed on, a writable socket with nothing
            // left to send would wake the loop without pause.
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, s.fd, &ev);
        }
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        return;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n > 0) {
            // With 10 bytes already held, at most 6 more are copied.
            if (s.head.size() < kHeadBytes)
                s.head.append(buf, std::min(size_t(n), kHeadBytes - s.head.size()));
            continue;
        }
        if (n == 0) {
            // The request asked for "Connection: close", so end of stream marks the end of the
            // answer; the empty reason tells finish() to judge by the head.
            finish(i, {});
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            finish(i, std::string("recv: ") + std::strerror(errno));
        return;
    }
}

void LoginFlood::finish(size_t i, const std::string &failure)
{
    Slot &s = m_slots[i];
    if (s.fd >= 0)
        ::close(s.fd); // also leaves the epoll set
    s.fd = -1;
    s.answering = false;
    std::string why = failure;
    if (why.empty()) {
        const int status = statusOf(s.head);
        if (status > 0) {
            // Whatever the code is, 401 included, it counts as an answer and not as a failure.
            ++m_statuses[status];
            return;
        }
        why = "an answer without a status line: \"" + printable(s.head) + "\"";
    }
    if (m_failures++ == 0)
        m_firstFailure = why;
    // Keeps a slot whose log-ins fail at once from using up the core with retries.
    s.retryAt = Clock::now() + kRetryAfterFailure;
}

} // namespace bench
