/*
 * Serves the phones' page over HTTP and WebSocket and tells connected phones of changes. Requests
 * arrive on the web server's threads: respond() checks the session, answers pages and logins
 * there, and passes work on lists, orders and calls to the desk's thread, waiting for its answer.
 * The other way, signals of the core and the tables lead to push(), which reads the rows as JSON
 * and broadcasts them. The socket map is shared by both sides under its own lock, and a socket
 * stays in it only as long as its session is found valid.
 */
#include "server/phone/phoneservice.h"

#include "common/log/problemlog.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/core/settingsactions.h"
#include "server/net/servercore.h"
#include "server/phone/phonewebserver.h"
#include "server/phone/pinstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <exception>

// Outside the namespaces on purpose: the macro declares a function of the resource's, which has to
// be found in the global namespace.
static void initPhoneResources()
{
    Q_INIT_RESOURCE(phone);
}

namespace bv::server::phone {

namespace {

// Also about the longest a socket outlives its session when nothing is broadcast, since the timer
// runs checkSockets().
constexpr int kKeepAliveMs = 30 * 1000;
constexpr int kPolicyViolation = PhoneWebServer::kPolicyViolation;

PhoneResponse text(const QByteArray &mime, const QByteArray &body, int status = 200)
{
    PhoneResponse r;
    r.status = status;
    r.contentType = mime;
    r.body = body;
    return r;
}

PhoneResponse plain(int status, const QString &body = {})
{
    return text("text/plain; charset=utf-8", body.toUtf8(), status);
}

PhoneResponse json(const QJsonObject &o, int status = 200)
{
    return text("application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

PhoneResponse error(const QString &message, int status)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

QString serverErrorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const bv::server::data::DbError *>(&e))
        return db->deskText();
    return QString::fromUtf8(e.what());
}

QString lockedText(qint64 leftMs)
{
    // Rounded up, and at least one: 61000 ms gives 120999 / 60000 = 2 minutes, and a lock that has
    // just run out gives 1, not 0.
    const qint64 minutes = std::max<qint64>(1, (leftMs + 59999) / 60000);
    return minutes == 1 ? QStringLiteral("尝试次数过多，请一分钟后再试。")
                        : QStringLiteral("尝试次数过多，请 %1 分钟后再试。").arg(minutes);
}

void addSafetyHeaders(PhoneResponse &response, const QByteArray &host)
{
    response.addHeader("Cache-Control", "no-store");
    response.addHeader("X-Frame-Options", "DENY");
    response.addHeader("X-Content-Type-Options", "nosniff");
    // Nothing goes to other sites; "no-referrer" would also make browsers
    // send the PIN form's POST with "Origin: null", which the check must
    // refuse.
    response.addHeader("Referrer-Policy", "same-origin");
    // 'self' covers the page's WebSocket in current browsers; older ones
    // want the ws: address named.
    QByteArray connect = "connect-src 'self'";
    if (isPlainHost(host))
        connect += " ws://" + host;
    // media-src data: is the silent video nosleep.js plays to keep a
    // phone's screen awake where the browser has no wake lock.
    response.addHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src data:; "
                           + connect
                           + "; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
}

} // namespace

PhoneService::PhoneService(bv::server::data::Tables &tables, bv::server::net::ServerCore &core, PinStore &pins,
                           QObject *parent)
    : QObject(parent)
    , m_tables(tables)
    , m_pins(pins)
    , m_state(tables.database())
    , m_confirm(tables, [&core](const QString &type, const QString &text, const QString &address) {
        // Both senders hold the core by reference, so it has to outlive this service.
        core.sendMessage(type, text, address);
    })
    , m_taking(tables, [&core](const QString &type, const QString &text, const QString &address) {
        core.sendMessage(type, text, address);
    })
{
    initPhoneResources();
    // Read once here, so that the web threads only read the copies.
    for (const char *name : {"index.html", "pin.html", "app.css", "app.js", "vendor/nosleep/NoSleep.min.js",
                             "vendor/nosleep/LICENSE"}) {
        QFile f(QStringLiteral(":/phone/page/") + QLatin1String(name));
        // A file that does not open is kept as empty bytes under its name.
        m_pages.insert(QLatin1String(name), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    m_keepAlive = new QTimer(this);
    m_keepAlive->setInterval(kKeepAliveMs);
    connect(m_keepAlive, &QTimer::timeout, this, &PhoneService::checkSockets);

    // A new call or sale goes out as a single row; the table signals below send the whole list
    // instead.
    connect(&core, &bv::server::net::ServerCore::callRecorded, this, &PhoneService::pushCall);
    connect(&core, &bv::server::net::ServerCore::saleRecorded, this, &PhoneService::pushOrder);
    // The desk's writers: a confirmation or refusal (here, at the desk, on
    // another phone), a deletion in a history, a goods changed or deleted.
    const auto ordersChanged = [this] { schedulePush(m_ordersPending, &PhoneService::pushOrders); };
    // Sales and goods share one pending flag, so a change that touches both tables in one turn
    // sends the orders once.
    connect(&tables.sales, &bv::server::data::StoredTable::changed, this, ordersChanged);
    connect(&tables.goods, &bv::server::data::StoredTable::changed, this, ordersChanged);
    connect(&tables.calls, &bv::server::data::StoredTable::changed, this,
            [this] { schedulePush(m_callsPending, &PhoneService::pushCalls); });
}

PhoneService::~PhoneService()
{
    // The web threads call into this object through the handlers, so they have to be joined before
    // its members go.
    stop();
}

bool PhoneService::isRunning() const
{
    return m_web && m_web->isRunning();
}

quint16 PhoneService::port() const
{
    // m_web exists only between a successful start() and stop(), so a stopped service reports port
    // 0.
    return m_web ? m_web->port() : 0;
}

int PhoneService::socketCount() const
{
    // Web threads add and remove sockets while the desk's thread counts them.
    std::lock_guard lk(m_socketsLock);
    return int(m_sockets.size());
}

bool PhoneService::hasSockets() const
{
    return socketCount() > 0;
}

bool PhoneService::start(quint16 port)
{
    // Port 0 accepts whatever port is already in use, a named port only itself. In any other case
    // the service stops first, which also drops the sessions.
    if (isRunning() && (port == 0 || this->port() == port))
        return true;
    stop();
    m_error.clear();
    PhoneWebServer::Handlers handlers;
    handlers.request = [this](const PhoneRequest &r) { return respond(r); };
    handlers.socketOpened = [this](quint64 id, const PhoneRequest &r) { return socketOpened(id, r); };
    handlers.socketText = [this](quint64 id, const QByteArray &t) { socketText(id, t); };
    handlers.socketClosed = [this](quint64 id) { socketClosed(id); };
    // In place before it listens: the first request may come at once.
    m_web = std::make_unique<PhoneWebServer>(std::move(handlers), kMaxSockets);
    // Opened before listening as well: a closed queue would answer an early request with 503.
    m_desk.open();
    QString why;
    if (!m_web->start(m_listenAddress, port, &why)) {
        // Back to the stopped state: with m_web gone, isRunning() is false and port() is 0.
        m_desk.close();
        m_web.reset();
        m_error = QStringLiteral("手机服务页无法在端口 %1 上启动：%2。请在系统设置中更换端口。").arg(port).arg(why);
        return false;
    }
    m_keepAlive->start();
    return true;
}

// May be called when nothing runs, as start() and the destructor do: each step then finds nothing
// to undo.
void PhoneService::stop()
{
    m_keepAlive->stop();
    // Web threads waiting for the desk are let go first: stopping joins
    // them.
    m_desk.close();
    if (m_web) {
        // Called without m_socketsLock: a web thread inside socketClosed() needs that lock to
        // finish, and the join would wait for it without end.
        m_web->stop();
        m_web.reset();
    }
    {
        std::lock_guard lk(m_socketsLock);
        // Only after the join, when no web thread can add a socket any more.
        m_sockets.clear();
    }
    m_sessions.clear();
}

void PhoneService::endSessionsOf(const QString &who)
{
    // Sessions first: checkSockets() then finds their tokens invalid and closes those sockets now,
    // not at the next tick of the timer.
    m_sessions.closeAllOf(who);
    checkSockets();
}

// For web threads only. On the desk's thread the wait would block the very event loop that has to
// run the work. No answer means that the queue was closed, before the work was queued or while it
// waited.
PhoneResponse PhoneService::onDesk(std::function<PhoneResponse()> work)
{
    if (auto answer = m_desk.run<PhoneResponse>(std::move(work)))
        return std::move(*answer);
    return plain(503, QStringLiteral("手机服务页正在关闭。"));
}

// ---- HTTP (web threads) ------------------------------------------------------

PhoneResponse PhoneService::respond(const PhoneRequest &request)
{
    const QByteArray &path = request.path;
    const QByteArray &method = request.method;
    const QByteArray token = cookieToken(request.cookie, kCookieName);
    const QString who = m_sessions.who(token);
    const bool session = m_sessions.isValid(token);

    // Wrapped in a lambda so that each return below, refusals included, passes through
    // addSafetyHeaders().
    PhoneResponse response = [&]() -> PhoneResponse {
        // Ahead of the session check, since a phone without a session has to be able to reach it.
        if (path == "/login") {
            if (method != "POST")
                return plain(405);
            if (!originFits(request.origin, request.host))
                return plain(403);
            return login(request);
        }
        if (path == "/" && method == "GET") {
            if (!session)
                return pinPage({}, 200);
            QByteArray page = m_pages.value(QStringLiteral("index.html"));
            // Escaped because the name lands in the page's markup, where a '<' in it would start a
            // tag.
            page.replace("{{who}}", who.toHtmlEscaped().toUtf8());
            return text("text/html; charset=utf-8", page);
        }
        // The PIN page's style holds nothing of the desk's.
        if (path == "/app.css" && method == "GET")
            return text("text/css; charset=utf-8", m_pages.value(QStringLiteral("app.css")));
        // The gate: every route below needs a session, and a route added above it is open to
        // anyone who reaches the port.
        if (!session)
            return plain(401, QStringLiteral("请先登录。"));

        if (path == "/app.js" && method == "GET")
            return text("text/javascript; charset=utf-8", m_pages.value(QStringLiteral("app.js")));
        // Keeping the screen awake where the browser has no wake lock of
        // its own, and the library's licence, which travels with it.
        if (path == "/nosleep.js" && method == "GET")
            return text("text/javascript; charset=utf-8",
                        m_pages.value(QStringLiteral("vendor/nosleep/NoSleep.min.js")));
        if (path == "/nosleep-LICENSE.txt" && method == "GET")
            return text("text/plain; charset=utf-8", m_pages.value(QStringLiteral("vendor/nosleep/LICENSE")));
        // The captures are copies, here and below: when close() wakes this thread, the request
        // ends while the queued closure may still exist.
        if (path == "/api/state" && method == "GET")
            return onDesk([this, who] { return state(who); });
        if (const auto action = orderAction(path)) {
            // The path is known by now, so a wrong method is 405 and not 404.
            if (method != "POST")
                return plain(405);
            if (!originFits(request.origin, request.host))
                return error(QStringLiteral("请求来源不符。"), 403);
            // Has to be asked before settle(): for ".../soldout" confirm is false too, just as for
            // ".../refuse", and the order would be refused.
            if (action->soldOut)
                return onDesk([this, action] { return markSoldOut(action->sid); });
            return onDesk([this, action, who] { return settle(action->sid, action->confirm, who); });
        }
        if (const auto cid = callTakeAction(path)) {
            if (method != "POST")
                return plain(405);
            if (!originFits(request.origin, request.host))
                return error(QStringLiteral("请求来源不符。"), 403);
            // Read here, on the web thread. A body without the field gives an empty reply, which
            // takeCall() gets like any other.
            const QString reply = formValue(request.body, "reply");
            return onDesk([this, cid, who, reply] { return takeCall(*cid, who, reply); });
        }
        return plain(404);
    }();
    addSafetyHeaders(response, request.host);
    return response;
}

PhoneResponse PhoneService::pinPage(const QString &message, int status) const
{
    QByteArray page = m_pages.value(QStringLiteral("pin.html"));
    // An empty message, as on the first visit, simply removes the placeholder.
    page.replace("{{message}}", message.toHtmlEscaped().toUtf8());
    return text("text/html; charset=utf-8", page, status);
}

PhoneResponse PhoneService::login(const PhoneRequest &request)
{
    const QString &address = request.remoteAddress;
    QString burst;
    // Asked before the PIN is looked at, so a locked address or desk costs no key derivation.
    const auto admission = m_sessions.admit(address, &burst);
    // Logged on the desk's thread, and posted rather than run, so the login does not wait for it.
    if (!burst.isEmpty())
        m_desk.post([burst] { bv::common::log::report(burst); });
    if (admission == PhoneSessions::Admission::AddressLocked)
        return pinPage(lockedText(m_sessions.lockLeftMs(address)), 429);
    if (admission == PhoneSessions::Admission::DeskLocked)
        return pinPage(QStringLiteral("登录尝试过多，请稍后再试。"), 429);

    // The key derivation runs here, on the web server's thread.
    const std::optional<QString> who = m_pins.match(formValue(request.body, "pin"));
    if (!who) {
        // True when this failure locks the address. The phone is then told how long to wait
        // instead of how many tries are left.
        if (m_sessions.noteFailure(address)) {
            const qint64 left = m_sessions.lockLeftMs(address);
            const QString line = QStringLiteral("手机服务页：%1 连续输错 PIN，已锁定 %2 分钟")
                                     .arg(address)
                                     .arg(std::max<qint64>(1, (left + 59999) / 60000));
            m_desk.post([line] { bv::common::log::report(line); });
            return pinPage(lockedText(left), 429);
        }
        return pinPage(QStringLiteral("PIN 错误，还可以再试 %1 次。").arg(m_sessions.triesLeft(address)), 401);
    }
    m_sessions.noteSuccess(address);
    const QByteArray token = m_sessions.open(*who);
    // 303 makes the browser fetch "/" with GET, so reloading the page does not send the PIN again.
    PhoneResponse r = text({}, {}, 303);
    r.addHeader("Location", "/");
    // Max-Age counts seconds and kSessionMs milliseconds, hence the division. HttpOnly keeps the
    // token out of reach of the page's scripts.
    r.addHeader("Set-Cookie", QByteArray(kCookieName) + '=' + token + "; HttpOnly; SameSite=Strict; Path=/; Max-Age="
                                  + QByteArray::number(PhoneSessions::kSessionMs / 1000));
    return r;
}

// ---- the desk's thread -----------------------------------------------------

PhoneResponse PhoneService::state(const QString &who)
{
    // Failures are caught here, as in the other desk methods: the waiting web thread gets its
    // answer only when the work returns, so an exception passing through would leave it waiting
    // until the queue closes.
    try {
        bv::server::desk::DatabaseSysSetStore store(m_tables.database());
        // Both lists are read in one turn of the desk's thread, so no write made on that thread
        // falls between them.
        return json(QJsonObject{{QStringLiteral("calls"), m_state.todaysCalls()},
                                {QStringLiteral("orders"), m_state.openOrders()},
                                {QStringLiteral("who"), who},
                                {QStringLiteral("replies"),
                                 QJsonArray::fromStringList(bv::server::desk::loadQuickReplies(store))}});
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页读取列表失败：") + why);
        return error(why, 500);
    }
}

PhoneResponse PhoneService::settle(const QString &sid, bool confirm, const QString &who)
{
    using Outcome = bv::server::desk::SaleConfirm::Outcome;
    Outcome outcome = Outcome::NotFound;
    try {
        outcome = confirm ? m_confirm.confirmSale(sid, who) : m_confirm.refuseSale(sid, who);
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页处理订单 %1 失败：%2").arg(sid, why));
        return error(why, 500);
    }
    // Two kinds of 409 leave here: with "open" the order can still be settled, without it somebody
    // has settled it already. The switch has no default, so a compiler that checks enum switches
    // can point out an outcome added later.
    switch (outcome) {
    case Outcome::Done:
        // No list in the answer: the write makes the sales table report a change, and that sends
        // the open orders to the connected phones.
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    case Outcome::NotFound:
        return error(bv::server::desk::SaleConfirm::settledText(outcome), 404);
    case Outcome::ShortOfStock:
        // The order stays open: the page keeps it listed.
        return json(QJsonObject{{QStringLiteral("error"),
                                 m_confirm.shortTextFor(sid) + QStringLiteral("请到服务台处理。")},
                                {QStringLiteral("open"), true}},
                    409);
    case Outcome::AlreadyConfirmed:
    case Outcome::AlreadyRefused:
        break;
    }
    return error(bv::server::desk::SaleConfirm::settledText(outcome), 409);
}

PhoneResponse PhoneService::markSoldOut(const QString &sid)
{
    std::optional<QString> name;
    try {
        name = m_confirm.markSoldOut(sid);
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页将订单 %1 的商品标为售罄失败：%2").arg(sid, why));
        return error(why, 500);
    }
    // No name means that there was nothing to mark; otherwise the name goes back so that the page
    // can say which goods it was.
    if (!name)
        return error(bv::server::desk::SaleConfirm::goodsGoneText(), 404);
    return json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("goods"), *name}});
}

PhoneResponse PhoneService::takeCall(const QString &cid, const QString &who, const QString &reply)
{
    using bv::server::desk::CallTaking;
    CallTaking::Result result;
    try {
        result = m_taking.takeCall(cid, who, reply);
    } catch (const bv::server::desk::InputRefused &e) {
        // Stands ahead of the general handler: a refused reply is answered with its own text and
        // 400, and is not logged as a failure of the desk.
        return error(QString::fromUtf8(e.what()), 400);
    } catch (const std::exception &e) {
        const QString why = serverErrorText(e);
        bv::common::log::report(QStringLiteral("手机服务页处理呼叫 %1 失败：%2").arg(cid, why));
        return error(why, 500);
    }
    switch (result.outcome) {
    case CallTaking::Outcome::Done:
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    case CallTaking::Outcome::NotFound:
        return error(CallTaking::outcomeText(result), 404);
    // Somebody was faster. The whole result goes into the text below, not just the outcome.
    case CallTaking::Outcome::TakenAlready:
        break;
    }
    return error(CallTaking::outcomeText(result), 409);
}

// ---- WebSocket ---------------------------------------------------------------

bool PhoneService::socketOpened(quint64 id, const PhoneRequest &request)
{
    const QByteArray token = cookieToken(request.cookie, kCookieName);
    // Held from the count to the insert, so that two phones connecting at once cannot both take
    // the last place.
    std::lock_guard lk(m_socketsLock);
    // Stricter than originFits(): an empty Origin is refused too, as browsers send one with every
    // WebSocket handshake.
    const bool fits = request.path == "/ws" && m_sessions.isValid(token) && !request.host.isEmpty()
                      && request.origin == "http://" + request.host && m_sockets.size() < kMaxSockets;
    if (!fits)
        return false;
    // The token is kept, not the name, so that each later check asks the sessions afresh.
    m_sockets.insert(id, token);
    // Sent under the lock, so no broadcast can get to this socket ahead of "ready".
    m_web->send(id, "{\"type\":\"ready\"}");
    return true;
}

void PhoneService::socketText(quint64 id, const QByteArray &message)
{
    // m_web needs no check: this runs on a web thread, and stop() joins those before it lets the
    // pointer go.
    if (socketMessage(message) == SocketMessage::Ping)
        m_web->send(id, "{\"type\":\"pong\"}");
}

void PhoneService::socketClosed(quint64 id)
{
    std::lock_guard lk(m_socketsLock);
    // Does nothing for a socket that checkSockets() or broadcast() has already taken out.
    m_sockets.remove(id);
}

void PhoneService::checkSockets()
{
    // endSessionsOf() may come while the service is stopped.
    if (!m_web)
        return;
    std::lock_guard lk(m_socketsLock);
    // No step in the loop header: erase() already returns the next entry, and a second step would
    // skip it.
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        if (m_sessions.isValid(it.value())) {
            ++it;
            continue;
        }
        m_web->close(it.key(), kPolicyViolation);
        // Taken out at once, without waiting for the web server to report the closing, so the
        // socket neither counts nor gets messages from here on.
        it = m_sockets.erase(it);
    }
}

void PhoneService::broadcast(const QJsonObject &event)
{
    if (!m_web)
        return;
    // Turned into bytes once, before the lock is taken; each phone gets the same ones.
    const QByteArray message = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::lock_guard lk(m_socketsLock);
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        // A shift that ended hears nothing more.
        if (!m_sessions.isValid(it.value())) {
            m_web->close(it.key(), kPolicyViolation);
            it = m_sockets.erase(it);
            continue;
        }
        m_web->send(it.key(), message);
        ++it;
    }
}

// The event comes as a function so that the database is not read when no phone is connected. An
// empty result sends nothing, and a failed read ends in the log, as the callers run from signals
// and timers that have no use for an exception.
void PhoneService::push(const QString &what, const std::function<std::optional<QJsonObject>()> &event)
{
    if (!hasSockets())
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
    // The closing blank is for the log line: call A7 gives "手机服务页读取呼叫 A7 失败".
    push(QStringLiteral("呼叫 ") + cid + QLatin1Char(' '), [&]() -> std::optional<QJsonObject> {
        // The row is read afresh by its number, and if it is gone by now, nothing is sent.
        if (const auto call = m_state.call(cid))
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("call")}, {QStringLiteral("call"), *call}};
        return std::nullopt;
    });
}

void PhoneService::remindCall(const QString &cid)
{
    // The same row as pushCall() sends; only the type differs, which lets the page tell a reminder
    // from a new call.
    push(QStringLiteral("呼叫 ") + cid + QLatin1Char(' '), [&]() -> std::optional<QJsonObject> {
        if (const auto call = m_state.call(cid))
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("remind")}, {QStringLiteral("call"), *call}};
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
    // With three writes in one turn the first sets the flag and starts the timer, the other two
    // return here, and one list goes out.
    if (!hasSockets() || pending)
        return;
    pending = true;
    // The flag is captured by reference, so it has to be a member of this object: with this as its
    // context, the timer does not fire once the object is gone.
    QTimer::singleShot(0, this, [this, &pending, pushList] {
        // Cleared before the list is read, so a change made during the push schedules another one
        // and is not lost.
        pending = false;
        (this->*pushList)();
    });
}

void PhoneService::pushOrders()
{
    push(QStringLiteral("订单"), [this]() -> std::optional<QJsonObject> {
        // Sent even when the list is empty, so that a page can drop its last order.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("orders")},
                           {QStringLiteral("orders"), m_state.openOrders()}};
    });
}

void PhoneService::pushCalls()
{
    push(QStringLiteral("呼叫"), [this]() -> std::optional<QJsonObject> {
        // "calls" carries the whole list of the day, while "call" from pushCall() carries one row.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("calls")},
                           {QStringLiteral("calls"), m_state.todaysCalls()}};
    });
}

} // namespace bv::server::phone
