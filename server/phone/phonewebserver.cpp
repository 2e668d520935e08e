#include "server/phone/phonewebserver.h"

#include <civetweb.h>

#include <QTcpServer>

#include <atomic>
#include <cstring>

namespace bv::server::phone {

struct PhoneWebServer::Socket {
    quint64 id = 0;
    // Guards conn: the sending thread writes under it, the close handler
    // clears it under it before CivetWeb frees the connection.
    std::mutex lock;
    mg_connection *conn = nullptr;
    // Closed by us (refused, shift ended, a write failed): the next frame
    // from the peer, its answer to our close frame, ends the connection.
    std::atomic<bool> closing{false};
};

namespace {

// A request body beyond this is not read: the page sends a PIN form and
// empty POSTs.
constexpr qsizetype kMaxBodyBytes = 4096;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(MG_FEATURES_WEBSOCKET); });
}

QByteArray header(const mg_connection *conn, const char *name)
{
    const char *value = mg_get_header(conn, name);
    return value ? QByteArray(value) : QByteArray();
}

QByteArray closePayload(int code)
{
    QByteArray payload(2, '\0');
    payload[0] = char((code >> 8) & 0xff);
    payload[1] = char(code & 0xff);
    return payload;
}

QString listenReason(const QHostAddress &address, quint16 port)
{
    // CivetWeb says only that it could not listen; a socket of our own on
    // the same address tells the reason the desk can act on.
    QTcpServer probe;
    if (probe.listen(address, port))
        return {};
    switch (probe.serverError()) {
    case QAbstractSocket::AddressInUseError: return QStringLiteral("端口已被其他程序占用");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("没有使用该端口的权限");
    default: return probe.errorString();
    }
}

} // namespace

PhoneWebServer::PhoneWebServer(Handlers handlers, int maxSockets)
    : m_handlers(std::move(handlers))
    , m_maxSockets(maxSockets)
{
    initLibrary();
}

PhoneWebServer::~PhoneWebServer()
{
    stop();
}

bool PhoneWebServer::start(const QHostAddress &address, quint16 port, QString *error)
{
    stop();
    if (const QString why = listenReason(address, port); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    QByteArray listen;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        listen = QByteArray::number(port);
    else if (address.protocol() == QAbstractSocket::IPv6Protocol)
        listen = '[' + address.toString().toLatin1() + "]:" + QByteArray::number(port);
    else
        listen = address.toString().toLatin1() + ':' + QByteArray::number(port);
    const QByteArray threads = QByteArray::number(m_maxSockets + 16);
    const char *options[] = {
        "listening_ports", listen.constData(),
        "num_threads", threads.constData(),
        // A peer that sends its request slowly (or never) holds a thread
        // only this long; writes to a phone that stopped reading give up
        // as soon.
        "request_timeout_ms", "10000",
        // An open page that sent nothing for this long is pinged; one that
        // answers no ping for a few rounds (a phone asleep, off the
        // network) is let go, and the page connects again when it wakes.
        "websocket_timeout_ms", "15000",
        "enable_websocket_ping_pong", "yes",
        "enable_keep_alive", "yes",
        "access_control_allow_origin", "",
        nullptr,
    };
    mg_callbacks callbacks{};
    // CivetWeb's own messages would go to the standard error of a window
    // program; what the desk must know it is told by PhoneService.
    callbacks.log_message = [](const mg_connection *, const char *) { return 1; };
    mg_context *ctx = mg_start(&callbacks, this, options);
    if (!ctx) {
        if (error)
            *error = QStringLiteral("网页服务无法启动");
        return false;
    }
    mg_server_port ports[4];
    const int n = mg_get_server_ports(ctx, 4, ports);
    m_port = n > 0 ? quint16(ports[0].port) : port;
    mg_set_request_handler(ctx, "/", &PhoneWebServer::onRequest, this);
    // Every upgrade is taken, whatever its path: the service refuses the
    // wrong ones with 1008 like any other, and the page knows that code.
    mg_set_websocket_handler(ctx, "/", &PhoneWebServer::onSocketConnect, &PhoneWebServer::onSocketReady,
                             &PhoneWebServer::onSocketData, &PhoneWebServer::onSocketClose, this);
    {
        std::lock_guard lk(m_queueLock);
        m_sending = true;
        m_queue.clear();
    }
    m_sender = std::thread([this] { sendLoop(); });
    m_ctx = ctx;
    return true;
}

void PhoneWebServer::stop()
{
    if (m_ctx) {
        mg_stop(m_ctx);
        m_ctx = nullptr;
    }
    if (m_sender.joinable()) {
        {
            std::lock_guard lk(m_queueLock);
            m_sending = false;
        }
        m_queueWake.notify_all();
        m_sender.join();
    }
    std::lock_guard lk(m_socketsLock);
    m_sockets.clear();
    m_port = 0;
}

int PhoneWebServer::socketCount() const
{
    std::lock_guard lk(m_socketsLock);
    return int(m_sockets.size());
}

void PhoneWebServer::send(quint64 id, const QByteArray &text)
{
    queue({id, text, 0});
}

void PhoneWebServer::close(quint64 id, int code)
{
    queue({id, {}, code});
}

void PhoneWebServer::queue(Outgoing out)
{
    {
        std::lock_guard lk(m_queueLock);
        if (!m_sending)
            return;
        m_queue.push_back(std::move(out));
    }
    m_queueWake.notify_one();
}

void PhoneWebServer::sendLoop()
{
    for (;;) {
        Outgoing out;
        {
            std::unique_lock lk(m_queueLock);
            m_queueWake.wait(lk, [this] { return !m_sending || !m_queue.empty(); });
            if (!m_sending)
                return;
            out = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::shared_ptr<Socket> socket;
        {
            std::lock_guard lk(m_socketsLock);
            const auto it = m_sockets.find(out.id);
            if (it == m_sockets.end())
                continue;
            socket = it->second;
        }
        std::lock_guard lk(socket->lock);
        if (!socket->conn || socket->closing)
            continue;
        if (out.closeCode) {
            socket->closing = true;
            const QByteArray payload = closePayload(out.closeCode);
            mg_websocket_write(socket->conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload.constData(),
                               size_t(payload.size()));
        } else if (mg_websocket_write(socket->conn, MG_WEBSOCKET_OPCODE_TEXT, out.text.constData(),
                                      size_t(out.text.size()))
                   <= 0) {
            socket->closing = true;
        }
    }
}

// ---- CivetWeb's threads --------------------------------------------------

PhoneRequest PhoneWebServer::requestOf(const mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    PhoneRequest r;
    r.method = info->request_method ? QByteArray(info->request_method) : QByteArray();
    r.path = info->local_uri ? QByteArray(info->local_uri) : QByteArray();
    r.query = info->query_string ? QByteArray(info->query_string) : QByteArray();
    r.host = header(conn, "Host");
    r.origin = header(conn, "Origin");
    r.cookie = header(conn, "Cookie");
    r.remoteAddress = addressText(QByteArray(info->remote_addr));
    return r;
}

void PhoneWebServer::write(mg_connection *conn, const PhoneResponse &response)
{
    mg_response_header_start(conn, response.status);
    if (!response.contentType.isEmpty())
        mg_response_header_add(conn, "Content-Type", response.contentType.constData(), -1);
    mg_response_header_add(conn, "Content-Length", QByteArray::number(response.body.size()).constData(), -1);
    for (const auto &[name, value] : response.headers)
        mg_response_header_add(conn, name.constData(), value.constData(), int(value.size()));
    mg_response_header_send(conn);
    if (!response.body.isEmpty())
        mg_write(conn, response.body.constData(), size_t(response.body.size()));
}

int PhoneWebServer::onRequest(mg_connection *conn, void *self)
{
    auto *server = static_cast<PhoneWebServer *>(self);
    PhoneRequest request = requestOf(conn);
    const mg_request_info *info = mg_get_request_info(conn);
    if (info->content_length != 0) {
        const qsizetype want = info->content_length < 0 ? kMaxBodyBytes
                                                        : std::min<qsizetype>(info->content_length, kMaxBodyBytes);
        request.body.resize(want);
        qsizetype got = 0;
        while (got < want) {
            const int n = mg_read(conn, request.body.data() + got, size_t(want - got));
            if (n <= 0)
                break;
            got += n;
        }
        request.body.resize(got);
    }
    const PhoneResponse response = server->m_handlers.request(request);
    write(conn, response);
    return response.status;
}

int PhoneWebServer::onSocketConnect(const mg_connection *, void *)
{
    return 0;
}

void PhoneWebServer::onSocketReady(mg_connection *conn, void *self)
{
    auto *server = static_cast<PhoneWebServer *>(self);
    auto socket = std::make_shared<Socket>();
    socket->conn = conn;
    {
        std::lock_guard lk(server->m_socketsLock);
        socket->id = server->m_nextId++;
        server->m_sockets.emplace(socket->id, socket);
    }
    mg_set_user_connection_data(conn, socket.get());
    if (server->m_handlers.socketOpened(socket->id, requestOf(conn)))
        return;
    {
        std::lock_guard lk(server->m_socketsLock);
        server->m_sockets.erase(socket->id);
    }
    // Refused: a close frame and nothing else. The connection now points
    // at a marker that lives as long as the program, so that the frames
    // still coming end it and its close handler finds nothing to drop.
    static Socket refused;
    refused.closing = true;
    mg_set_user_connection_data(conn, &refused);
    std::lock_guard lk(socket->lock);
    const QByteArray payload = closePayload(kPolicyViolation);
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload.constData(), size_t(payload.size()));
    socket->conn = nullptr;
}

int PhoneWebServer::onSocketData(mg_connection *conn, int bits, char *data, size_t length, void *self)
{
    auto *server = static_cast<PhoneWebServer *>(self);
    auto *socket = static_cast<Socket *>(mg_get_user_connection_data(conn));
    if (!socket || socket->closing)
        return 0;
    const int opcode = bits & 0x0f;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;
    // The page's messages are short and whole; a fragment is nothing it
    // sends.
    const bool whole = (bits & 0x80) != 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT && whole)
        server->m_handlers.socketText(socket->id, QByteArray(data, qsizetype(length)));
    return 1;
}

void PhoneWebServer::onSocketClose(const mg_connection *conn, void *self)
{
    auto *server = static_cast<PhoneWebServer *>(self);
    auto *raw = static_cast<Socket *>(mg_get_user_connection_data(conn));
    if (!raw)
        return;
    std::shared_ptr<Socket> socket;
    {
        std::lock_guard lk(server->m_socketsLock);
        const auto it = server->m_sockets.find(raw->id);
        if (it == server->m_sockets.end())
            return;   // refused: it never joined
        socket = it->second;
        server->m_sockets.erase(it);
    }
    {
        // Waits for a write in progress; none starts after this.
        std::lock_guard lk(socket->lock);
        socket->conn = nullptr;
    }
    server->m_handlers.socketClosed(socket->id);
}

} // namespace bv::server::phone
