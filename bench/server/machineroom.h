#pragma once
// A room of light customer machines in one epoll loop: each connects from a
// source address of its own choosing, sends the opening request as the real
// client does, logs on once the opening reply is there, and counts the
// datagram lines ("^" first) that follow until it holds its welcome. Bytes
// are only cut at LF and looked at by their first byte.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class MachineRoom {
public:
    // Datagrams a machine holds after log-on: cafe name, notice, ordering
    // switch (no machine of the benchmark is blocked).
    static constexpr int kWelcomeDatagrams = 3;

    explicit MachineRoom(uint16_t port);
    ~MachineRoom();
    MachineRoom(const MachineRoom &) = delete;
    MachineRoom &operator=(const MachineRoom &) = delete;

    // Starts one non-blocking connection per source address (the same
    // address may repeat), machine names "<prefix><n>". False when a socket
    // cannot even be made (file handles), with *error.
    bool open(const std::vector<std::string> &sources, const std::string &namePrefix, std::string *error);
    // Serves the sockets until every machine holds its welcome, one has
    // failed, the time is up, or stillOk() says stop (the server died).
    bool waitWelcomed(int timeoutMs, const std::function<bool()> &stillOk);
    // Queues bytes for a machine and writes what its socket takes; the rest
    // goes out while serve() or waitWelcomed() runs.
    void send(int machine, const std::string &bytes);
    // Serves the sockets (reads what came, writes what waits) for at most
    // timeoutMs, returning at the first events.
    void serve(int timeoutMs);
    // Closes every connection at once.
    void closeAll();

    int size() const { return int(m_machines.size()); }
    int welcomed() const { return m_welcomed; }
    int failed() const { return m_failed; }
    const std::string &firstFailure() const { return m_firstFailure; }

private:
    enum class Phase { Connecting, AwaitOpeningReply, AwaitWelcome, Welcomed, Failed };
    struct Machine {
        int fd = -1;
        Phase phase = Phase::Connecting;
        int lines = 0;
        int datagrams = 0;
        bool atLineStart = true;
        char firstByte = 0;
        std::string name;
        std::string out;
        size_t outPos = 0;
    };

    void onEvent(Machine &m, uint32_t events);
    void onLine(Machine &m);
    void queue(Machine &m, const std::string &bytes);
    void flush(Machine &m);
    void fail(Machine &m, const std::string &why);

    uint16_t m_port;
    int m_epoll = -1;
    std::vector<Machine> m_machines;
    int m_welcomed = 0;
    int m_failed = 0;
    std::string m_firstFailure;
    std::string m_opening;
};

// 127.10.a.b, a different loopback address for each n (up to 62,500).
std::string loopbackAddress(int n, int block = 10);

} // namespace bench
