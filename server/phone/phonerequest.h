#pragma once
// One request of a phone, as the web server read it, and the pure readers
// of what a phone sends: the cookie, the form body, the order path, the
// Origin check and the WebSocket's text messages. They take any bytes a
// LAN peer can send (the fuzz target feeds them everything) and hold no
// state, so they run on the web server's threads as well as the desk's.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace bv::server::phone {

struct PhoneRequest {
    QByteArray method;          // "GET", "POST", ...
    QByteArray path;            // as sent, before '?'; not decoded
    QByteArray query;           // after '?'
    QByteArray host;
    QByteArray origin;
    QByteArray cookie;
    QString remoteAddress;      // IPv4 as dotted quad, even when mapped into IPv6
    QByteArray body;
};

// What the desk answers; the web server writes it as it is.
struct PhoneResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }
};

// The session token in a Cookie header ("bvphone=..."), empty when none.
QByteArray cookieToken(const QByteArray &cookieHeader, const QByteArray &name);

// A field of an application/x-www-form-urlencoded body ('+' is a blank,
// %XX decoded as UTF-8); empty when missing. Only the first kMaxFormBytes
// are read: a PIN form is a few bytes, a call's reply (30 characters,
// each up to nine bytes encoded) a few hundred.
constexpr int kMaxFormBytes = 1024;
QString formValue(const QByteArray &body, const QByteArray &name);

// A Host header fit to be repeated in a header of ours.
bool isPlainHost(const QByteArray &host);

// An Origin that may change something: none (not a browser's cross-site
// request), or the page's own.
bool originFits(const QByteArray &origin, const QByteArray &host);

// "/api/orders/<SID>/confirm" or "/refuse".
struct OrderAction {
    QString sid;
    bool confirm = false;
    bool soldOut = false; // "售罄": the order's goods is sold out (the order stays open)
};
std::optional<OrderAction> orderAction(const QByteArray &path);

// "/api/calls/<CID>/take": the call's number.
std::optional<QString> callTakeAction(const QByteArray &path);

// A peer address as the lock-out counts it, at most 64 characters: an IPv4
// address mapped into IPv6 ("::ffff:10.0.0.5") is the IPv4 address, and an
// IPv6 address counts without its zone ("fe80::1%eth0" is "fe80::1").
QString addressText(const QByteArray &address);

// A text message of the page's WebSocket. Only "ping" means something
// today; anything else is ignored (and must not break anything).
enum class SocketMessage { Ping, Other };
SocketMessage socketMessage(const QByteArray &text);

} // namespace bv::server::phone
