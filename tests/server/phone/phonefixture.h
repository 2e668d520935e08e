/*
 * Runs the phone page's service on a loopback port beside the core that the base fixture brings
 * up, and lets a test talk to it over HTTP, WebSocket or a hand-written socket. A test calls
 * startAll() first, because the URLs, the Host value and the page's own origin are all built from
 * the port the running service reports. login() then trades the PIN for a session token, and the
 * test passes that token to send(), post() or openSocket() itself. Waits are bounded by kWaitMs
 * and show failure in what they return: a status of 0, an empty optional, false or a null pointer.
 */
#pragma once
// The phone page over real HTTP and WebSocket on 127.0.0.1, beside a real
// server core spoken to by raw clients (tests/server/net/netfixture.h). The
// page's cookies are handled by hand: the access manager neither keeps nor
// sends any of its own accord.

#include "tests/server/net/netfixture.h"
#include "tests/support/waiting.h"
#include "tests/support/websocketclient.h"

#include "server/phone/phoneservice.h"
#include "server/phone/pinstore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>

#include <atomic>

namespace bv::server::phone::test {

using bv::test::gbk;
using bv::test::kWaitMs;
using bv::test::RawClient;

// The constructor stores this PIN for kStaff, so a session from login() belongs to that person and
// tests can compare the stored taker with kStaff.
inline const QByteArray kPin = "471108";
inline const QString kStaff = QStringLiteral("小王");

// A status of 0 means no HTTP answer came, so a failed or timed-out request cannot pass for a
// refusal by the server.
struct Answer {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Names match without regard to case and the first match wins. A missing header and an empty
    // one both give an empty value.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    // A body that is not a JSON object gives an empty object, so a later lookup yields an empty
    // value rather than an error.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString text() const { return QString::fromUtf8(body); }
};

// A WebSocket to the page that keeps what it hears.
struct PageSocket {
    bv::test::WebSocketClient socket;
    QList<QJsonObject> events;
    bool closed = false;

    // Both handlers capture this object's address, so it must stay where it was built;
    // openSocket() hands it out by pointer for that reason.
    explicit PageSocket(const QString &origin) : socket(origin.toUtf8())
    {
        QObject::connect(&socket, &bv::test::WebSocketClient::textMessageReceived, [this](const QString &m) {
            events.append(QJsonDocument::fromJson(m.toUtf8()).object());
        });
        QObject::connect(&socket, &bv::test::WebSocketClient::disconnected, [this] { closed = true; });
    }
    // Waits for an event of the type, the n-th of them counting from 1.
    std::optional<QJsonObject> waitEvent(const QString &type, int n = 1)
    {
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            // Each poll counts again from the first event kept, so events heard before the call
            // count too, and asking twice with the same n gives the same event. With "ready",
            // "call", "call" kept, type "call" and n = 2 gives the third entry.
            int seen = 0;
            for (const QJsonObject &e : events)
                if (e.value(QStringLiteral("type")).toString() == type && ++seen == n) {
                    found = e;
                    return true;
                }
            return false;
        }, kWaitMs);
        return found;
    }
    bool waitClosed() { return QTest::qWaitFor([&] { return closed; }, kWaitMs); }
};

struct PhoneFixture : bv::server::net::test::CoreFixture {
    std::unique_ptr<PinStore> pins;
    std::unique_ptr<PhoneService> phone;
    QNetworkAccessManager nam;
    // Read by the web server's threads too.
    std::atomic<qint64> sessionClock{1000};

    PhoneFixture()
    {
        // The PIN store is made before the service, which is given a reference to it.
        pins = std::make_unique<PinStore>(PinStore::pathForHome(dir.path()));
        QString why;
        pins->setStaffPin(kStaff, QString::fromLatin1(kPin), &why);
        phone = std::make_unique<PhoneService>(*tables, *core, *pins);
        phone->setListenAddress(QHostAddress::LocalHost);
        // Sessions read their time from sessionClock, so a test can move it on without waiting.
        phone->sessions().setClock([this] { return sessionClock.load(); });
        // A proxy set on the machine must not catch these loopback requests.
        nam.setProxy(QNetworkProxy::NoProxy);
    }
    // Ends the service while sessionClock still exists. Members are destroyed in reverse order, so
    // without this the clock would go first while the service could still read it.
    ~PhoneFixture() { phone.reset(); }

    bool startAll()
    {
        db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values"
                 " ('G0000000001', '饮料', '可乐', 25000, '瓶', 0)");
        // The page starts only if the core did. Port 0 lets the system pick a free one, which
        // phone->port() then reports.
        return start() && phone->start(0);
    }
    QByteArray hostHeader() const { return "127.0.0.1:" + QByteArray::number(phone->port()); }
    QByteArray ownOrigin() const { return "http://" + hostHeader(); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(phone->port()).arg(path));
    }

    // An empty token or origin leaves that header out altogether, which is how a test plays a
    // phone not signed in or a request that names no origin.
    Answer send(const QByteArray &method, const QString &path, const QByteArray &token = {},
                const QByteArray &body = {}, const QByteArray &origin = {})
    {
        QNetworkRequest req(url(path));
        // Redirects are not followed, so the test sees the redirecting answer itself.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        if (!token.isEmpty())
            req.setRawHeader("Cookie", QByteArray(PhoneService::kCookieName) + '=' + token);
        if (!origin.isEmpty())
            req.setRawHeader("Origin", origin);
        if (method == "POST")
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, body));
        // A reply already finished will not signal again, and waiting for it would use up the
        // whole timeout.
        if (!reply->isFinished())
            QSignalSpy(reply.get(), &QNetworkReply::finished).wait(kWaitMs);
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.headers = reply->rawHeaderPairs();
        return a;
    }
    Answer get(const QString &path, const QByteArray &token = {}) { return send("GET", path, token); }
    Answer post(const QString &path, const QByteArray &token, const QByteArray &origin = {})
    {
        return send("POST", path, token, {}, origin);
    }
    // The PIN goes into the form as it stands, so one with '&' or '%' must be encoded by the
    // caller.
    Answer tryPin(const QByteArray &pin) { return send("POST", QStringLiteral("/login"), {}, "pin=" + pin); }

    // A session as the PIN page gives it: the cookie's value.
    QByteArray login()
    {
        const Answer a = tryPin(kPin);
        // The cookie must come first in the header and be exactly 64 lower-case hex digits; any
        // other shape makes login() return an empty token.
        static const QRegularExpression cookie(QStringLiteral("^bvphone=([0-9a-f]{64});"));
        const auto m = cookie.match(QString::fromLatin1(a.header("Set-Cookie")));
        return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
    }

    // A WebSocket to the page carrying the session and origin given.
    std::unique_ptr<PageSocket> openSocket(const QByteArray &token, const QString &origin,
                                           const QString &path = QStringLiteral("/ws"))
    {
        auto s = std::make_unique<PageSocket>(origin);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isEmpty())
            headers.append({"Cookie", QByteArray(PhoneService::kCookieName) + '=' + token});
        // Returns without waiting for the handshake, so a test can also watch a socket being
        // refused.
        s->socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(phone->port()).arg(path)), headers);
        return s;
    }
    // A page's socket, accepted: it heard "ready".
    std::unique_ptr<PageSocket> acceptedSocket(const QByteArray &token)
    {
        auto s = openSocket(token, QString::fromLatin1(ownOrigin()));
        // If "ready" does not come in time the caller gets null, and the socket is destroyed here.
        return s->waitEvent(QStringLiteral("ready")) ? std::move(s) : nullptr;
    }
};

// One HTTP request written by hand from a chosen loopback address (the
// access manager cannot choose its own). The server runs on this thread:
// every wait lets the event loop run.
inline Answer rawPost(quint16 port, const QHostAddress &from, const QByteArray &path, const QByteArray &body)
{
    QTcpSocket s;
    // Binding comes before connecting, so that the server sees the chosen address as the peer.
    s.bind(from);
    s.connectToHost(QHostAddress::LocalHost, port);
    Answer a;
    if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, kWaitMs))
        return a;
    s.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    const bool complete = QTest::qWaitFor([&] {
        in += s.readAll();
        // The head is parsed once, on the first poll that finds its closing blank line; until then
        // headEnd stays -1.
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = in.left(headEnd).split('\n');
            a.status = lines.first().split(' ').value(1).toInt();
            for (const QByteArray &l : lines.mid(1)) {
                // Cutting at the first colon keeps later ones in the value, and trimming drops the
                // '\r' left by splitting at '\n'.
                const qsizetype colon = l.indexOf(':');
                if (colon > 0)
                    a.headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
            }
            length = a.header("Content-Length").toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd at 100 and a length of 20, the answer
        // is complete at 124 bytes. Without a Content-Length the length is 0 and the head alone is
        // enough.
        return headEnd >= 0 && in.size() - headEnd - 4 >= length;
    }, kWaitMs);
    if (complete)
        a.body = in.mid(headEnd + 4);
    else
        a.status = 0;
    return a;
}

} // namespace bv::server::phone::test
