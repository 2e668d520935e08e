#pragma once
// The phone page's HTTP and WebSocket server over CivetWeb.
//
// CivetWeb serves every connection on a thread of its own pool: the
// handlers given here are called on those threads and must touch no Qt
// object of the desk (PhoneService hands what needs the desk to the desk's
// thread and waits for the answer there). Sending on a WebSocket goes the
// other way: any thread may queue a message, and one sending thread of this
// class writes it, so the desk's thread never waits on a slow phone.
//
// A WebSocket is known by a number that is never reused. Its connection is
// freed by CivetWeb only after the close handler has run, and the close
// handler first takes the socket out of the list under the same lock the
// sending thread holds while it writes: a write never meets a freed
// connection.

#include "server/phone/phonerequest.h"

#include <QHostAddress>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct mg_connection;
struct mg_context;

namespace bv::server::phone {

class PhoneWebServer {
public:
    struct Handlers {
        // An HTTP request (not a WebSocket upgrade).
        std::function<PhoneResponse(const PhoneRequest &)> request;
        // A WebSocket, after the handshake: true keeps it, false closes it
        // with 1008 before anything is said on it.
        std::function<bool(quint64 id, const PhoneRequest &)> socketOpened;
        std::function<void(quint64 id, const QByteArray &text)> socketText;
        std::function<void(quint64 id)> socketClosed;
    };

    static constexpr int kPolicyViolation = 1008;

    // Threads of the pool: the open page sockets hold one each for their
    // whole life, and requests need some beside them.
    PhoneWebServer(Handlers handlers, int maxSockets);
    ~PhoneWebServer();
    PhoneWebServer(const PhoneWebServer &) = delete;
    PhoneWebServer &operator=(const PhoneWebServer &) = delete;

    // Listens on the address and port (0: any free port); false with the
    // reason in Chinese.
    bool start(const QHostAddress &address, quint16 port, QString *error);
    // Ends every connection and waits for the pool's threads. Handlers that
    // wait for the desk must have been released before (PhoneService does).
    void stop();
    bool isRunning() const { return m_ctx != nullptr; }
    quint16 port() const { return m_port; }

    // From any thread, without waiting: a text message, or a close frame
    // with the code (the socket then hears nothing more and is dropped at
    // the peer's answer or the keep-alive's end).
    void send(quint64 id, const QByteArray &text);
    void close(quint64 id, int code);
    int socketCount() const;

private:
    struct Socket;
    struct Outgoing {
        quint64 id = 0;
        QByteArray text;
        int closeCode = 0;
    };

    static int onRequest(mg_connection *conn, void *self);
    static int onSocketConnect(const mg_connection *conn, void *self);
    static void onSocketReady(mg_connection *conn, void *self);
    static int onSocketData(mg_connection *conn, int bits, char *data, size_t length, void *self);
    static void onSocketClose(const mg_connection *conn, void *self);
    static PhoneRequest requestOf(const mg_connection *conn);
    static void write(mg_connection *conn, const PhoneResponse &response);

    void sendLoop();
    void queue(Outgoing out);

    Handlers m_handlers;
    int m_maxSockets = 0;
    mg_context *m_ctx = nullptr;
    quint16 m_port = 0;

    mutable std::mutex m_socketsLock;
    std::map<quint64, std::shared_ptr<Socket>> m_sockets;
    quint64 m_nextId = 1;

    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<Outgoing> m_queue;
    bool m_sending = false;
    std::thread m_sender;
};

} // namespace bv::server::phone
