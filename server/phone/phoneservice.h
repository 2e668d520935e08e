#pragma once
// The staff's phone page, served on the LAN: a PIN page, then for the
// shift a page listing today's calls and the open orders, kept up to date
// over a WebSocket, where an order is confirmed or refused the way the desk
// does it (SaleConfirm: stored, the receipt or the refusal sent to the
// machine, the desk's lists following the write).
//
// HTTP:
//   GET  /                 the PIN page, or with a session the list page
//   POST /login            form field "pin"; the session cookie and a
//                          redirect to /, the PIN page again with
//                          "PIN 错误" (401), or a lock-out (429)
//   GET  /app.css          the pages' style (the PIN page's too)
//   GET  /app.js           the list page's script
//   GET  /api/state        {"calls": [...], "orders": [...], "who": name,
//                          "replies": [quick replies]}
//   POST /api/orders/<SID>/confirm, /refuse
//                          200 {"ok": true}, 409 settled already, 404 gone
//   POST /api/orders/<SID>/soldout
//                          the order's goods sold out ("售罄"; the order stays
//                          open): 200 {"ok": true, "goods": name}, 404 gone
//   POST /api/calls/<CID>/take  form field "reply" (optional): takes the
//                          call (CallTaking) for the person signed in;
//                          200 {"ok": true}, 409 taken already (who took
//                          it, in the text), 404 gone, 400 a reply too long
// Every route but the PIN page (with its style) and /login answers 401
// without a valid session; requests that change something must carry no
// Origin or one equal to http://<Host>. Every answer has Cache-Control:
// no-store, X-Frame-Options: DENY and a Content-Security-Policy allowing
// only the page's own files.
//
// WebSocket /ws: the session cookie and the Origin are checked once the
// handshake is done, before anything is sent; a socket that fails is
// closed at once with 1008 (which the page takes as "log in again"). An
// accepted one gets {"type":"ready"}, then {"type":"call","call":{...}} on
// each call stored, {"type":"order","order":{...}} on each order stored,
// {"type":"orders","orders":[...]} (the open orders) whenever the desk's
// writers change the Sale or Goods table, and {"type":"calls",
// "calls":[...]} when they change the Call table, and
// {"type":"remind","call":{...}} when an open call is announced again
// (remindCall). A text "ping" is answered with {"type":"pong"}.
//
// Threads: the web server (PhoneWebServer) calls respond() and the socket
// handlers on threads of its own. What they decide alone they decide there:
// the pages, the session check and the PIN's key derivation, so that a
// flood of log-ins never holds the desk up. What reads or writes the
// database runs on the desk's thread through DeskQueue, the web thread
// waiting for the answer; events for the sockets go the other way through
// the web server's sending thread.

#include "server/desk/core/calltaking.h"
#include "server/desk/core/saleconfirm.h"
#include "server/phone/deskqueue.h"
#include "server/phone/phonerequest.h"
#include "server/phone/phonesessions.h"
#include "server/phone/phonestate.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace bv::server::data { class Tables; }
namespace bv::server::net { class ServerCore; }

namespace bv::server::phone {

class PinStore;
class PhoneWebServer;

class PhoneService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kCookieName = "bvphone";
    static constexpr int kMaxSockets = 32;

    PhoneService(bv::server::data::Tables &tables, bv::server::net::ServerCore &core, PinStore &pins,
                 QObject *parent = nullptr);
    ~PhoneService() override;

    // Listens on every address (or the one set for tests) at the port;
    // false, with errorText() in Chinese, when it cannot. Running on
    // another port stops that first.
    bool start(quint16 port);
    // Closes the listener and every connection; the sessions end too.
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QString errorText() const { return m_error; }

    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }
    PhoneSessions &sessions() { return m_sessions; }
    int socketCount() const;
    // Ends the person's sessions at once, their open pages too (removed
    // from the staff, or given a new PIN).
    void endSessionsOf(const QString &who);

    // An open call announced again (CallReminder): every page connected
    // hears it and sounds. On the desk's thread.
    void remindCall(const QString &cid);

    // The HTTP answer to one request. Called on the web server's threads.
    PhoneResponse respond(const PhoneRequest &request);

private:
    PhoneResponse login(const PhoneRequest &request);
    PhoneResponse settle(const QString &sid, bool confirm, const QString &who);
    PhoneResponse markSoldOut(const QString &sid);
    PhoneResponse takeCall(const QString &cid, const QString &who, const QString &reply);
    PhoneResponse state(const QString &who);
    PhoneResponse pinPage(const QString &message, int status) const;
    PhoneResponse onDesk(std::function<PhoneResponse()> work);

    bool socketOpened(quint64 id, const PhoneRequest &request);
    void socketText(quint64 id, const QByteArray &text);
    void socketClosed(quint64 id);

    void broadcast(const QJsonObject &event);
    // Sends the event to every phone when one is connected; a failed read
    // goes to the problem log ("手机服务页读取<what>失败：…").
    void push(const QString &what, const std::function<std::optional<QJsonObject>()> &event);
    void pushCall(const QString &cid);
    void pushOrder(const QString &sid);
    void schedulePush(bool &pending, void (PhoneService::*pushList)());
    void pushOrders();
    void pushCalls();
    void checkSockets();
    bool hasSockets() const;

    bv::server::data::Tables &m_tables;
    PinStore &m_pins;
    PhoneState m_state;
    bv::server::desk::SaleConfirm m_confirm;
    bv::server::desk::CallTaking m_taking;
    PhoneSessions m_sessions;
    DeskQueue m_desk;
    std::unique_ptr<PhoneWebServer> m_web;
    QHash<QString, QByteArray> m_pages;

    // The page sockets accepted, with their session; written on the web
    // threads (opened, closed) and read on the desk's (events).
    mutable std::mutex m_socketsLock;
    QHash<quint64, QByteArray> m_sockets;

    bool m_ordersPending = false;
    bool m_callsPending = false;
    QTimer *m_keepAlive = nullptr;
    QHostAddress m_listenAddress{QHostAddress::Any};
    QString m_error;
};

} // namespace bv::server::phone
