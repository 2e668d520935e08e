// Feeds arbitrary bytes to every reader of what a phone sends: the cookie,
// the PIN form, the Origin and Host check, the order path, the peer's
// address and the WebSocket's messages, and to the session check. Each
// must take anything a LAN peer can send, and what it accepts must be what
// it says it is.

#include "server/phone/phonerequest.h"
#include "server/phone/phonesessions.h"

#include <cstdint>
#include <cstdlib>

using namespace bv::server::phone;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void fuzzCookie(const QByteArray &data)
{
    const QByteArray token = cookieToken(data, "bvphone");
    // A value out of the header, never across a separator.
    check(token.isEmpty() || data.contains(token));
    check(!token.contains(';'));
    // A cookie of that name put first is found whatever follows.
    const QByteArray mine = "bvphone=" + QByteArray(64, 'a') + "; " + data;
    check(cookieToken(mine, "bvphone") == QByteArray(64, 'a'));
}

void fuzzForm(const QByteArray &data)
{
    const QString pin = formValue(data, "pin");
    check(pin.size() <= kMaxFormBytes);
    // A plain value reads back as it was.
    QByteArray plain;
    for (char c : data.left(8))
        if (c >= '0' && c <= '9')
            plain += c;
    check(formValue("pin=" + plain + '&' + data, "pin") == QString::fromLatin1(plain));
    check(formValue("x=" + data.left(100).replace('&', 'x') + "&pin=" + plain, "pin") == QString::fromLatin1(plain));
}

void fuzzOrigin(const QByteArray &data)
{
    // Only the page's own origin, or none, may change something.
    check(originFits({}, data));
    check(originFits("http://" + data, data) == !data.isEmpty());
    const bool plain = isPlainHost(data);
    if (plain)
        for (char c : data)
            check(c != '\r' && c != '\n' && c != ' ' && c != ';' && c != '\'');
}

void fuzzOrderPath(const QByteArray &data)
{
    if (const auto action = orderAction(data)) {
        check(!action->sid.isEmpty() && action->sid.size() <= 32);
        for (QChar c : action->sid)
            check(isAlnum(c));
        check(data == "/api/orders/" + action->sid.toLatin1() + (action->confirm ? "/confirm" : "/refuse"));
    }
    if (const auto cid = callTakeAction(data)) {
        check(!cid->isEmpty() && cid->size() <= 32);
        for (QChar c : *cid)
            check(isAlnum(c));
        check(data == "/api/calls/" + cid->toLatin1() + "/take");
    }
}

void fuzzAddress(const QByteArray &data)
{
    const QString a = addressText(data);
    check(a.size() <= 64);
    // The same address, however written, counts once.
    check(addressText("::ffff:10.1.2.3") == QStringLiteral("10.1.2.3"));
}

void fuzzSessions(const QByteArray &data)
{
    PhoneSessions sessions;
    sessions.setClock([] { return qint64(1000); });
    check(!sessions.isValid(data));
    check(sessions.who(data).isEmpty());
    const QByteArray token = sessions.open(QString::fromUtf8(data.left(16)));
    check(sessions.isValid(token));
    check(sessions.isValid(data) == (data == token));
    sessions.close(data);
    check(sessions.isValid(token) == (data != token));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    fuzzCookie(data);
    fuzzForm(data);
    fuzzOrigin(data);
    fuzzOrderPath(data);
    fuzzAddress(data);
    fuzzSessions(data);
    (void)socketMessage(data);
    return 0;
}
