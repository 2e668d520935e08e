/*
 * Turns the raw bytes of a phone's request into tokens, form values and action numbers. Missing or
 * unfit input comes back as an empty value or nullopt, never as an exception thrown here. The path
 * readers match the whole path, so one with a trailing slash or percent-encoding is no action.
 */
#include "server/phone/phonerequest.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace bv::server::phone {

QByteArray cookieToken(const QByteArray &cookieHeader, const QByteArray &name)
{
    const QByteArray prefix = name + '=';
    for (const QByteArray &part : cookieHeader.split(';')) {
        // Browsers put a blank after each ';', which would otherwise hide every cookie but the
        // first.
        const QByteArray c = part.trimmed();
        if (c.startsWith(prefix))
            return c.mid(prefix.size());
    }
    return {};
}

QString formValue(const QByteArray &body, const QByteArray &name)
{
    const QByteArray prefix = name + '=';
    for (const QByteArray &pair : body.left(kMaxFormBytes).split('&')) {
        if (!pair.startsWith(prefix))
            continue;
        QByteArray value = pair.mid(prefix.size());
        // Before the percent-decoding: "1%2B2+3" has to give "1+2 3", and the other order would
        // turn the escaped plus into a blank as well.
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

bool isPlainHost(const QByteArray &host)
{
    // \z and not $, which also matches before a final line break and would let that break into a
    // header.
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9.\\-:\\[\\]]{1,300}\\z"));
    return plain.match(QString::fromLatin1(host)).hasMatch();
}

bool originFits(const QByteArray &origin, const QByteArray &host)
{
    return origin.isEmpty() || (!host.isEmpty() && origin == "http://" + host);
}

std::optional<OrderAction> orderAction(const QByteArray &path)
{
    static const QRegularExpression orderPath(QStringLiteral("\\A/api/orders/([A-Za-z0-9]{1,32})/(confirm|refuse|soldout)\\z"));
    const auto m = orderPath.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return std::nullopt;
    return OrderAction{m.captured(1), m.captured(2) == QLatin1String("confirm"),
                       m.captured(2) == QLatin1String("soldout")};
}

std::optional<QString> callTakeAction(const QByteArray &path)
{
    static const QRegularExpression callPath(QStringLiteral("\\A/api/calls/([A-Za-z0-9]{1,32})/take\\z"));
    const auto m = callPath.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString addressText(const QByteArray &address)
{
    QHostAddress a{QString::fromLatin1(address)};
    // Text that is no address still counts as itself, cut to 64 bytes.
    if (a.isNull())
        return QString::fromLatin1(address.left(64));
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    // The zone ("%eth0") names the desk's own interface, not the phone, and
    // may be of any length: the same address counts once, in bounded text.
    a.setScopeId(QString());
    return a.toString().left(64);
}

SocketMessage socketMessage(const QByteArray &text)
{
    return text == "ping" ? SocketMessage::Ping : SocketMessage::Other;
}

} // namespace bv::server::phone
