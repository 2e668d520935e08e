#pragma once
// The baseline of the picture fetch: a bare loopback server on a thread of
// the benchmark that sends the banner to each connection and then answers
// every line it receives with one recorded reply, written as it is.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

class BareReplyServer {
public:
    explicit BareReplyServer(std::string reply);
    ~BareReplyServer();
    BareReplyServer(const BareReplyServer &) = delete;
    BareReplyServer &operator=(const BareReplyServer &) = delete;

    // Listens on 127.0.0.1 at a free port and starts the thread.
    bool start(std::string *error);
    uint16_t port() const { return m_port; }

private:
    void run();
    void serve(int fd);

    std::string m_reply;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace bench
