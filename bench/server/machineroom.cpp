/*
 * Runs many client connections to one loopback port on a single epoll set, in the caller's thread.
 * open() starts them; waitWelcomed() and serve() pass events to onEvent(), which cuts the input
 * into lines, and onLine() moves a machine from phase to phase. Output goes through queue() and
 * flush(), which keep what a socket does not take yet. An event carries the machine's index in
 * m_machines, so that vector must keep its size and order while connections are open.
 */
#include "machineroom.h"

#include "common/protocol/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace proto = bv::common::proto;

// For n = 251 and block 10, 251 / 250 is 1 and 251 % 250 + 1 is 2, giving 127.10.1.2. The last
// byte stays within 1 to 250.
std::string loopbackAddress(int n, int block)
{
    return "127." + std::to_string(block) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

// The epoll set lives as long as the room and serves every open(). If it could not be made,
// epoll_ctl() in open() reports that.
MachineRoom::MachineRoom(uint16_t port)
    : m_port(port), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    // The real client's opening request on a first connection: an empty
    // function code and an empty record block.
    const QByteArray opening = proto::encodeRequest(QByteArray(), {});
    m_opening.assign(opening.constData(), size_t(opening.size()));
}

MachineRoom::~MachineRoom()
{
    closeAll();
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool MachineRoom::open(const std::vector<std::string> &sources, const std::string &namePrefix,
                       std::string *error)
{
    // Drops an earlier round, so that the counts and the first failure start afresh.
    closeAll();
    m_machines.resize(sources.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (size_t i = 0; i < sources.size(); ++i) {
        Machine &m = m_machines[i];
        m.name = namePrefix + std::to_string(i + 1);
        m.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m.fd < 0) {
            *error = "socket for machine " + std::to_string(i + 1) + ": " + std::strerror(errno);
            // Sockets made so far stay in m_machines, where closeAll() or the destructor closes
            // them.
            return false;
        }
        // The port is chosen at connect(), by the whole address pair, so a
        // thousand machines fit behind one source address.
        const int one = 1;
        ::setsockopt(m.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, sources[i].c_str(), &from.sin_addr) != 1
            || ::bind(m.fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            *error = "bind " + sources[i] + ": " + std::strerror(errno);
            return false;
        }
        epoll_event ev{};
        // EPOLLOUT is wanted from the start because it also tells that connect() has finished.
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u64 = i;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m.fd, &ev) != 0) {
            *error = std::string("epoll_ctl: ") + std::strerror(errno);
            return false;
        }
        // A connect that fails here is that machine's failure, not one of open(), which still
        // returns true; the caller sees it in failed().
        if (::connect(m.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
            fail(m, std::string("connect: ") + std::strerror(errno));
    }
    return true;
}

void MachineRoom::closeAll()
{
    for (Machine &m : m_machines)
        if (m.fd >= 0)
            ::close(m.fd); // also leaves the epoll set
    m_machines.clear();
    m_welcomed = m_failed = 0;
    m_firstFailure.clear();
}

void MachineRoom::fail(Machine &m, const std::string &why)
{
    // The first reason stands, and a machine is counted as failed once.
    if (m.phase == Phase::Failed)
        return;
    // A machine that drops after its welcome moves from one count to the other, so it is never in
    // both.
    if (m.phase == Phase::Welcomed)
        --m_welcomed;
    m.phase = Phase::Failed;
    if (m_failed++ == 0)
        m_firstFailure = m.name + ": " + why;
    // A closed or broken socket would be reported again on every wait. The descriptor itself stays
    // open until closeAll().
    if (m.fd >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m.fd, nullptr);
}

void MachineRoom::queue(Machine &m, const std::string &bytes)
{
    // Appended behind what still waits, so the bytes leave in the order they were queued.
    m.out += bytes;
    flush(m);
}

void MachineRoom::flush(Machine &m)
{
    while (m.outPos < m.out.size()) {
        const ssize_t n = ::send(m.fd, m.out.data() + m.outPos, m.out.size() - m.outPos, MSG_NOSIGNAL);
        if (n > 0) {
            // If the socket takes 60 of 100 bytes, outPos stays at 60 and the next flush() goes on
            // from there.
            m.outPos += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            fail(m, std::string("send: ") + std::strerror(errno));
            return;
        }
    }
    if (m.outPos == m.out.size()) {
        m.out.clear();
        m.outPos = 0;
    }
    epoll_event ev{};
    // EPOLLOUT is asked for only while bytes wait; an idle socket is nearly always writable and
    // would end every wait at once.
    ev.events = EPOLLIN | (m.out.empty() ? 0u : uint32_t(EPOLLOUT));
    // The index is worked out from the address, so m must be an element of m_machines and not a
    // copy.
    ev.data.u64 = uint64_t(&m - m_machines.data());
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m.fd, &ev);
}

// Line 1 is the banner; the first other line that is not a datagram is the
// opening reply, upon which the machine logs on; then the datagrams count.
void MachineRoom::onLine(Machine &m)
{
    const bool datagram = m.firstByte == '^';
    if (m.lines++ == 0)
        return;
    if (m.phase == Phase::AwaitOpeningReply && !datagram) {
        // Set before queue(), which can end in fail(); setting it afterwards would overwrite
        // Failed.
        m.phase = Phase::AwaitWelcome;
        const QByteArray logon = proto::encodeDatagram("BellLogon", proto::logonPayload(QByteArray::fromStdString(m.name)));
        queue(m, std::string(logon.constData(), size_t(logon.size())));
        return;
    }
    // The increment comes last in the condition, so datagrams that arrive before the log-on are
    // not counted. The third one after it completes the welcome.
    if (m.phase == Phase::AwaitWelcome && datagram && ++m.datagrams >= kWelcomeDatagrams) {
        m.phase = Phase::Welcomed;
        ++m_welcomed;
    }
}

void MachineRoom::onEvent(Machine &m, uint32_t events)
{
    if (m.phase == Phase::Connecting && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        // A non-blocking connect() leaves its result in SO_ERROR; 0 means the connection stands.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(m.fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            fail(m, std::string("connect: ") + std::strerror(soError));
            return;
        }
        m.phase = Phase::AwaitOpeningReply;
        queue(m, m_opening);
        // queue() may have failed the machine while sending, and then its socket must not be read.
        if (m.phase == Phase::Failed)
            return;
    } else if (events & EPOLLOUT) {
        flush(m);
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        return;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(m.fd, buf, sizeof buf, 0);
        if (n == 0) {
            fail(m, "the server closed the connection");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                fail(m, std::string("recv: ") + std::strerror(errno));
            return;
        }
        size_t i = 0;
        while (i < size_t(n)) {
            // Both fields outlive the buffer, so a line split over several reads is still judged
            // by its true first byte. With "ab\ncd" the first line ends with 'a' noted, then 'c'
            // is noted and waits for its LF.
            if (m.atLineStart) {
                m.firstByte = buf[i];
                m.atLineStart = false;
            }
            const void *lf = std::memchr(buf + i, '\n', size_t(n) - i);
            if (!lf)
                break;
            i = size_t(static_cast<const char *>(lf) - buf) + 1;
            m.atLineStart = true;
            onLine(m);
            // onLine() sends the log-on, which can fail; the rest of the buffer is then dropped.
            if (m.phase == Phase::Failed)
                return;
        }
        // A short read most likely emptied the socket, which saves one recv(); if more comes, the
        // level-triggered set reports it again.
        if (size_t(n) < sizeof buf)
            return;
    }
}

void MachineRoom::send(int machine, const std::string &bytes)
{
    // Counts from 0, while the names count from 1: machine 0 is "<prefix>1".
    Machine &m = m_machines[size_t(machine)];
    if (m.phase != Phase::Failed)
        queue(m, bytes);
}

void MachineRoom::serve(int timeoutMs)
{
    epoll_event events[256];
    const int n = ::epoll_wait(m_epoll, events, 256, timeoutMs);
    // On an error or a signal n is -1 and the loop does nothing.
    for (int k = 0; k < n; ++k) {
        Machine &m = m_machines[size_t(events[k].data.u64)];
        if (m.phase != Phase::Failed)
            onEvent(m, events[k].events);
    }
}

bool MachineRoom::waitWelcomed(int timeoutMs, const std::function<bool()> &stillOk)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<epoll_event> events(512);
    auto lastCheck = Clock::now();
    // One failure ends the wait for the whole room. With no machines the loop is skipped and the
    // result is true.
    while (m_welcomed < size() && m_failed == 0) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Limits stillOk() to about two calls a second, however many events come in.
        if (now - lastCheck > std::chrono::milliseconds(500)) {
            lastCheck = now;
            if (stillOk && !stillOk())
                return false;
        }
        // The 100 ms limit brings the deadline and stillOk() round even when no socket has
        // anything to report.
        const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 100);
        if (n < 0 && errno != EINTR)
            return false;
        for (int k = 0; k < n; ++k) {
            Machine &m = m_machines[size_t(events[size_t(k)].data.u64)];
            if (m.phase != Phase::Failed)
                onEvent(m, events[size_t(k)].events);
        }
    }
    return m_failed == 0;
}

} // namespace bench
