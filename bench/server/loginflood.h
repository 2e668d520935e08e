#pragma once
// Staff log-ins to the desk's phone page as fast as the page answers them:
// a few connections served by one thread of the benchmark (epoll), so that
// the flood takes at most one core and leaves the desk its own cost. Each
// connection posts the PIN form ("Connection: close"), reads the answer to
// its end, keeps only the status code, and starts the next log-in on a new
// connection bound to the next source address in turn.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class LoginFlood {
public:
    // pinFor(n): the PIN the n-th log-in sends. sources: the source
    // addresses the log-ins take in turn (one for all when it holds one).
    LoginFlood(uint16_t port, int connections, std::vector<std::string> sources,
               std::function<std::string(long)> pinFor);
    ~LoginFlood();
    LoginFlood(const LoginFlood &) = delete;
    LoginFlood &operator=(const LoginFlood &) = delete;

    bool start(std::string *error);
    // No new log-ins; those under way get up to graceMs to be answered
    // (then they count as failures). Joins the thread.
    void stop(int graceMs);

    // After stop(): answers by HTTP status, failed log-ins (refused
    // connection, reset, an answer without a status line), the first
    // failure's reason, the seconds from start() to the last answer, and
    // the CPU seconds the flood's own thread took (its share of the load).
    const std::map<int, long> &statuses() const { return m_statuses; }
    long answered(int status) const;
    long failures() const { return m_failures; }
    const std::string &firstFailure() const { return m_firstFailure; }
    double seconds() const { return m_seconds; }
    double cpuSeconds() const { return m_cpuSeconds; }

private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        int fd = -1;
        size_t sent = 0;
        std::string request;
        std::string head;       // the first bytes of the answer, up to the status
        bool answering = false; // a log-in under way
        Clock::time_point retryAt{};
    };

    void run();
    void begin(size_t i);
    void onEvent(size_t i, uint32_t events);
    void finish(size_t i, const std::string &failure);

    uint16_t m_port;
    std::vector<std::string> m_sources;
    std::function<std::string(long)> m_pinFor;
    std::vector<Slot> m_slots;
    int m_epoll = -1;
    long m_next = 0;
    std::atomic<bool> m_stop{false};
    int m_graceMs = 0;
    std::thread m_thread;
    Clock::time_point m_started{};

    std::map<int, long> m_statuses;
    long m_failures = 0;
    std::string m_firstFailure;
    double m_seconds = 0;
    double m_cpuSeconds = 0;
};

} // namespace bench
