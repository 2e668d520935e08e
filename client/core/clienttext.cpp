#include "client/core/clienttext.h"

#include "common/protocol/protocol.h"

#include <QLocale>
#include <QtEndian>

#include <limits>

#include <cmath>

namespace bv::client {

QString trimBlanks(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

QString formatGeneral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e < 0)
        return s;
    // "1.5e-06" -> "1.5E-6", "1e+20" -> "1E20"
    QString mantissa = s.left(e);
    QString exp = s.mid(e + 1);
    bool negative = exp.startsWith(u'-');
    if (exp.startsWith(u'+') || negative)
        exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith(u'0'))
        exp.remove(0, 1);
    return mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exp;
}

std::optional<qint32> strToInt32(const QString &text, QString *error)
{
    auto fail = [&]() -> std::optional<qint32> {
        if (error)
            *error = QStringLiteral("'%1' is not a valid integer value").arg(text);
        return std::nullopt;
    };
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i >= text.size())
        return fail();
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return fail();
        v = v * 10 + (c.unicode() - u'0');
        if (v > qint64(1) << 31)
            return fail();
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return fail();
    return qint32(v);
}

std::optional<double> strToFloat(const QString &text, QString *error)
{
    bool ok = false;
    const QString t = text.trimmed();
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid floating point value").arg(text);
        return std::nullopt;
    }
    return v;
}

QString priceDisplayText(const QString &fieldText)
{
    if (fieldText.isEmpty())
        return QString();
    bool ok = false;
    const double v = QLocale::c().toDouble(fieldText.trimmed(), &ok);
    return ok ? formatGeneral(v) : fieldText;
}

bool countKeyAccepted(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == QChar(8) || c == QChar(13);
}

QByteArray stripPhotoHeader(const QByteArray &data)
{
    if (data.size() < 8)
        return data;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const quint16 count = qFromLittleEndian<quint16>(p);
    const quint16 type = qFromLittleEndian<quint16>(p + 2);
    const quint32 size = qFromLittleEndian<quint32>(p + 4);
    if (count == 1 && type == 0x0100 && qint64(size) == data.size() - 8)
        return data.mid(8);
    return data;
}

QString blockedMessage(const QDateTime &until)
{
    return QStringLiteral("您已经被屏蔽呼叫，请于") + bv::proto::dateTimeToText(until)
        + QStringLiteral("后再进行呼叫");
}

QString saleQuestion(const QString &name, const QString &countText, const QString &total)
{
    return QStringLiteral("您是否确认需要购买下列商品：\r商品名称：") + name + u'\r'
        + QStringLiteral("数量：") + countText + u'\r' + QStringLiteral("共计：") + total;
}

std::optional<QString> saleTotal(const QString &priceText, const QString &countText,
                                 QString *error)
{
    const auto price = strToFloat(priceText, error);
    if (!price)
        return std::nullopt;
    const auto count = strToInt32(countText, error);
    if (!count)
        return std::nullopt;
    return formatGeneral(*price * double(*count));
}

} // namespace bv::client
