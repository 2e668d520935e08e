#include "server/phone/phoneservice.h"

#include "common/log/problemlog.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/net/servercore.h"
#include "server/phone/pinstore.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <exception>

static void initPhoneResources()
{
    Q_INIT_RESOURCE(phone);
}

namespace bv::server::phone {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    for (const auto &h : request.headers())
        if (h.first.compare("upgrade", Qt::CaseInsensitive) == 0)
            return h.second.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
    return false;
}

// Qt's server with every request answered by the service.
class PhoneHttpServer : public QAbstractHttpServer {
public:
    explicit PhoneHttpServer(PhoneService &service) : m_service(service) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Qt 6.4 offers every request here first, a WebSocket upgrade too:
        // taken (true) without an answer, it goes on to Qt's WebSocket
        // server, which completes the handshake and hands the socket to the
        // service to check; refused (false), the connection is dropped
        // without a word.
        if (isWebSocketUpgrade(request))
            return true;
        m_service.respond(request).write(makeResponder(request, socket));
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    PhoneService &m_service;
};

namespace {

constexpr int kKeepAliveMs = 30 * 1000;
// A socket that answered no ping for this long is gone (a phone asleep or
// off the network); the page connects again when it wakes.
constexpr qint64 kSilentMs = 95 * 1000;

QByteArray headerOf(const QHttpServerRequest &request, const QByteArray &name)
{
    QByteArray value;
    for (const auto &h : request.headers()) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!value.isEmpty())
            value += "; ";
        value += h.second;
    }
    return value;
}

QByteArray cookieToken(const QByteArray &cookies)
{
    const QByteArray prefix = QByteArray(PhoneService::kCookieName) + '=';
    for (const QByteArray &part : cookies.split(';')) {
        const QByteArray c = part.trimmed();
        if (c.startsWith(prefix))
            return c.mid(prefix.size());
    }
    return {};
}

// A Host header fit to be repeated in a header of ours.
bool isPlainHost(const QByteArray &host)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9.\\-:\\[\\]]{1,300}$"));
    return plain.match(QString::fromLatin1(host)).hasMatch();
}

// An Origin that may change something: none (not a browser's cross-site
// request), or the page's own.
bool originFits(const QByteArray &origin, const QByteArray &host)
{
    return origin.isEmpty() || (!host.isEmpty() && origin == "http://" + host);
}

QString addressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/phone/page/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QHttpServerResponse text(const QByteArray &mime, const QByteArray &body, Status status = Status::Ok)
{
    return QHttpServerResponse(mime, body, status);
}

QHttpServerResponse json(const QJsonObject &o, Status status = Status::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"),
                               QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

QHttpServerResponse error(const QString &message, Status status)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

// Nothing but the status: no page, no data.
QHttpServerResponse unauthorized()
{
    return text("text/plain; charset=utf-8", QStringLiteral("请先登录。").toUtf8(), Status::Unauthorized);
}

QString serverErrorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const bv::server::data::DbError *>(&e))
        return db->deskText();
    return QString::fromUtf8(e.what());
}

} // namespace

PhoneService::PhoneService(bv::server::data::Tables &tables, bv::server::net::ServerCore &core, PinStore &pins,
                           QObject *parent)
    : QObject(parent)
    , m_tables(tables)
    , m_pins(pins)
    , m_state(tables.database())
    , m_confirm(tables, [&core](const QString &type, const QString &text, const QString &address) {
        core.sendMessage(type, text, address);
    })
{
    initPhoneResources();
    m_keepAlive = new QTimer(this);
    m_keepAlive->setInterval(kKeepAliveMs);
    connect(m_keepAlive, &QTimer::timeout, this, &PhoneService::checkSockets);

    connect(&core, &bv::server::net::ServerCore::callRecorded, this, &PhoneService::pushCall);
    connect(&core, &bv::server::net::ServerCore::saleRecorded, this, &PhoneService::pushOrder);
    // The desk's writers: a confirmation or refusal (here, at the desk, on
    // another phone), a deletion in a history, a goods changed or deleted.
    const auto ordersChanged = [this] { schedulePush(m_ordersPending, &PhoneService::pushOrders); };
    connect(&tables.sales, &bv::server::data::StoredTable::changed, this, ordersChanged);
    connect(&tables.goods, &bv::server::data::StoredTable::changed, this, ordersChanged);
    connect(&tables.calls, &bv::server::data::StoredTable::changed, this,
            [this] { schedulePush(m_callsPending, &PhoneService::pushCalls); });
}

PhoneService::~PhoneService()
{
    stop();
}

bool PhoneService::isRunning() const
{
    return m_server != nullptr;
}

quint16 PhoneService::port() const
{
    if (!m_server || m_server->servers().isEmpty())
        return 0;
    return m_server->servers().first()->serverPort();
}

bool PhoneService::start(quint16 port)
{
    if (isRunning() && (port == 0 || this->port() == port))
        return true;
    stop();
    m_error.clear();
    auto server = std::make_unique<PhoneHttpServer>(*this);
    auto *tcp = new QTcpServer(server.get());
    if (!tcp->listen(m_listenAddress, port)) {
        QString why;
        switch (tcp->serverError()) {
        case QAbstractSocket::AddressInUseError: why = QStringLiteral("端口已被其他程序占用"); break;
        case QAbstractSocket::SocketAccessError: why = QStringLiteral("没有使用该端口的权限"); break;
        default: why = tcp->errorString(); break;
        }
        m_error = QStringLiteral("手机服务页无法在端口 %1 上启动：%2。请在系统设置中更换端口。").arg(port).arg(why);
        return false;
    }
    server->bind(tcp);
    connect(server.get(), &QAbstractHttpServer::newWebSocketConnection, this, &PhoneService::takeWebSockets);
    m_server = std::move(server);
    m_keepAlive->start();
    return true;
}

void PhoneService::stop()
{
    m_keepAlive->stop();
    const QList<Socket> sockets = std::exchange(m_sockets, {});
    for (const Socket &s : sockets) {
        if (!s.socket)
            continue;
        s.socket->disconnect(this);
        s.socket->abort();
        s.socket->deleteLater();
    }
    m_server.reset();
    m_sessions.clear();
}

// ---- HTTP ----------------------------------------------------------------

QHttpServerResponse PhoneService::respond(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    const Method method = request.method();
    const QByteArray host = headerOf(request, "host");
    const QByteArray origin = headerOf(request, "origin");
    const bool session = m_sessions.isValid(cookieToken(headerOf(request, "cookie")));

    QHttpServerResponse response = [&]() -> QHttpServerResponse {
        if (path == QLatin1String("/login")) {
            if (method != Method::Post)
                return text("text/plain; charset=utf-8", {}, Status::MethodNotAllowed);
            if (!originFits(origin, host))
                return text("text/plain; charset=utf-8", {}, Status::Forbidden);
            return login(request);
        }
        if (path == QLatin1String("/") && method == Method::Get)
            return session ? text("text/html; charset=utf-8", resource(QStringLiteral("index.html")))
                           : pinPage({}, 200);
        // The PIN page's style holds nothing of the desk's.
        if (path == QLatin1String("/app.css") && method == Method::Get)
            return text("text/css; charset=utf-8", resource(QStringLiteral("app.css")));
        if (!session)
            return unauthorized();

        if (path == QLatin1String("/app.js") && method == Method::Get)
            return text("text/javascript; charset=utf-8", resource(QStringLiteral("app.js")));
        if (path == QLatin1String("/api/state") && method == Method::Get)
            return state();
        static const QRegularExpression orderPath(QStringLiteral("^/api/orders/([A-Za-z0-9]{1,32})/(confirm|refuse)$"));
        const auto m = orderPath.match(path);
        if (m.hasMatch()) {
            if (method != Method::Post)
                return text("text/plain; charset=utf-8", {}, Status::MethodNotAllowed);
            if (!originFits(origin, host))
                return error(QStringLiteral("请求来源不符。"), Status::Forbidden);
            return settle(m.captured(1), m.captured(2) == QLatin1String("confirm"));
        }
        return text("text/plain; charset=utf-8", {}, Status::NotFound);
    }();

    response.addHeader("Cache-Control", "no-store");
    response.addHeader("X-Frame-Options", "DENY");
    response.addHeader("X-Content-Type-Options", "nosniff");
    // Nothing goes to other sites; "no-referrer" would also make browsers
    // send the PIN form's POST with "Origin: null", which the check above
    // must refuse.
    response.addHeader("Referrer-Policy", "same-origin");
    // 'self' covers the page's WebSocket in current browsers; older ones
    // want the ws: address named.
    QByteArray connect = "connect-src 'self'";
    if (isPlainHost(host))
        connect += " ws://" + host;
    response.addHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; " + connect
                           + "; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    return response;
}

QHttpServerResponse PhoneService::pinPage(const QString &message, int status)
{
    QByteArray page = resource(QStringLiteral("pin.html"));
    page.replace("{{message}}", message.toHtmlEscaped().toUtf8());
    return text("text/html; charset=utf-8", page, static_cast<Status>(status));
}

QHttpServerResponse PhoneService::login(const QHttpServerRequest &request)
{
    const QString address = addressText(request.remoteAddress());
    const QString locked = QStringLiteral("尝试次数过多，请一分钟后再试。");
    if (m_sessions.isLocked(address))
        return pinPage(locked, 429);
    const QString pin = QUrlQuery(QString::fromUtf8(request.body().left(256)))
                            .queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded);
    if (!m_pins.matches(pin)) {
        if (m_sessions.noteFailure(address)) {
            bv::common::log::report(QStringLiteral("手机服务页：%1 连续输错 PIN，已锁定一分钟").arg(address));
            return pinPage(locked, 429);
        }
        return pinPage(QStringLiteral("PIN 错误，还可以再试 %1 次。").arg(m_sessions.triesLeft(address)), 401);
    }
    m_sessions.noteSuccess(address);
    const QByteArray token = m_sessions.open();
    QHttpServerResponse r(Status::SeeOther);
    r.addHeader("Location", "/");
    r.addHeader("Set-Cookie", QByteArray(kCookieName) + '=' + token + "; HttpOnly; SameSite=Strict; Path=/; Max-Age="
                                  + QByteArray::number(PhoneSessions::kSessionMs / 1000));
    return r;
}

QHttpServerResponse PhoneService::state()
{
    try {
        return json(QJsonObject{{QStringLiteral("calls"), m_state.todaysCalls()},
                                {QStringLiteral("orders"), m_state.openOrders()}});
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页读取列表失败：") + why);
        return error(why, Status::InternalServerError);
    }
}

QHttpServerResponse PhoneService::settle(const QString &sid, bool confirm)
{
    using Outcome = bv::server::desk::SaleConfirm::Outcome;
    Outcome outcome = Outcome::NotFound;
    try {
        outcome = confirm ? m_confirm.confirmSale(sid) : m_confirm.refuseSale(sid);
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页处理订单 %1 失败：%2").arg(sid, why));
        return error(why, Status::InternalServerError);
    }
    switch (outcome) {
    case Outcome::Done:
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    case Outcome::NotFound:
        return error(bv::server::desk::SaleConfirm::settledText(outcome), Status::NotFound);
    case Outcome::AlreadyConfirmed:
    case Outcome::AlreadyRefused:
        break;
    }
    return error(bv::server::desk::SaleConfirm::settledText(outcome), Status::Conflict);
}

// ---- WebSocket -----------------------------------------------------------

void PhoneService::takeWebSockets()
{
    while (m_server && m_server->hasPendingWebSocketConnections()) {
        QWebSocket *ws = m_server->nextPendingWebSocketConnection().release();
        if (!ws)
            continue;
        ws->setParent(this);
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { dropSocket(ws); });
        // Qt 6.4 has answered the handshake already; the request it read
        // (path, Host, Cookie) and its Origin are on the socket.
        const QNetworkRequest request = ws->request();
        const QByteArray host = request.rawHeader("Host");
        const QByteArray token = cookieToken(request.rawHeader("Cookie"));
        const bool fits = request.url().path() == QLatin1String("/ws") && m_sessions.isValid(token)
                          && !host.isEmpty() && ws->origin() == QLatin1String("http://" + host)
                          && m_sockets.size() < kMaxSockets;
        if (!fits) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
            // A peer that never answers the close is let go all the same.
            QTimer::singleShot(5000, ws, [ws] { ws->abort(); });
            continue;
        }
        m_sockets.append({ws, token, m_sessions.now()});
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &message) {
            for (Socket &s : m_sockets)
                if (s.socket == ws)
                    s.lastHeard = m_sessions.now();
            if (message == QLatin1String("ping"))
                ws->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
        });
        connect(ws, &QWebSocket::pong, this, [this, ws] {
            for (Socket &s : m_sockets)
                if (s.socket == ws)
                    s.lastHeard = m_sessions.now();
        });
        ws->sendTextMessage(QStringLiteral("{\"type\":\"ready\"}"));
    }
}

void PhoneService::dropSocket(QWebSocket *socket)
{
    m_sockets.removeIf([socket](const Socket &s) { return s.socket == socket || !s.socket; });
    socket->deleteLater();
}

void PhoneService::checkSockets()
{
    const qint64 now = m_sessions.now();
    for (const Socket &s : QList<Socket>(m_sockets)) {
        if (!s.socket)
            continue;
        if (!m_sessions.isValid(s.token))
            s.socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        else if (now - s.lastHeard > kSilentMs)
            s.socket->abort();
        else
            s.socket->ping();
    }
}

void PhoneService::broadcast(const QJsonObject &event)
{
    const QString message = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    for (const Socket &s : QList<Socket>(m_sockets)) {
        if (!s.socket)
            continue;
        // A shift that ended hears nothing more.
        if (!m_sessions.isValid(s.token))
            s.socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        else
            s.socket->sendTextMessage(message);
    }
}

void PhoneService::push(const QString &what, const std::function<std::optional<QJsonObject>()> &event)
{
    if (m_sockets.isEmpty())
        return;
    try {
        if (const auto e = event())
            broadcast(*e);
    } catch (const std::exception &e) {
        bv::common::log::report(QStringLiteral("手机服务页读取%1失败：%2").arg(what, serverErrorText(e)));
    }
}

void PhoneService::pushCall(const QString &cid)
{
    push(QStringLiteral("呼叫 ") + cid + QLatin1Char(' '), [&]() -> std::optional<QJsonObject> {
        if (const auto call = m_state.call(cid))
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("call")}, {QStringLiteral("call"), *call}};
        return std::nullopt;
    });
}

void PhoneService::pushOrder(const QString &sid)
{
    push(QStringLiteral("订单 ") + sid + QLatin1Char(' '), [&]() -> std::optional<QJsonObject> {
        if (const auto order = m_state.order(sid))
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("order")}, {QStringLiteral("order"), *order}};
        return std::nullopt;
    });
}

// A write may come in a burst (every record of a storm, a deletion of many
// rows): the whole list is read and sent once, after the burst's turn of
// the event loop, not once per write.
void PhoneService::schedulePush(bool &pending, void (PhoneService::*pushList)())
{
    if (m_sockets.isEmpty() || pending)
        return;
    pending = true;
    QTimer::singleShot(0, this, [this, &pending, pushList] {
        pending = false;
        (this->*pushList)();
    });
}

void PhoneService::pushOrders()
{
    push(QStringLiteral("订单"), [this]() -> std::optional<QJsonObject> {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("orders")},
                           {QStringLiteral("orders"), m_state.openOrders()}};
    });
}

void PhoneService::pushCalls()
{
    push(QStringLiteral("呼叫"), [this]() -> std::optional<QJsonObject> {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("calls")},
                           {QStringLiteral("calls"), m_state.todaysCalls()}};
    });
}

} // namespace bv::server::phone
