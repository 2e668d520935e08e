/*
 * Turns text into checked values and values into display text for the order window and the
 * messages. The functions keep no state; the ones that can fail return an empty optional and write
 * the reason to error if it is not null. saleTotal ties them together: it parses the price, checks
 * the count and formats the product.
 */
#include "client/core/clienttext.h"

#include "common/protocol/protocol.h"

#include <QLocale>
#include <QtEndian>

#include <cmath>

namespace bv::client {

// Cuts characters up to code 32 at both ends, control characters included: " a b\r\n" gives "a b".
// Text of nothing else gives an empty string.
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
    // Negative zero compares equal to zero too, so it never shows as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen digits hide binary rounding: 0.1 times 3 is shown as 0.3, not 0.30000000000000004.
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

std::optional<int> orderCount(const QString &text, QString *error)
{
    auto fail = [&](const QString &message) -> std::optional<int> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (text.isEmpty())
        return fail(QStringLiteral("请填写购买数量！"));
    // Testing each character first refuses signs, blanks and full-width digits before any
    // conversion.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return fail(QStringLiteral("购买数量只能填写数字！"));
    // Counts characters, so leading zeros use up the limit as well.
    if (text.size() > kMaxCountDigits)
        return fail(QStringLiteral("购买数量最多填写%1位数字！").arg(kMaxCountDigits));
    const int v = text.toInt();
    if (v < 1 || v > kMaxCount)
        return fail(QStringLiteral("购买数量必须在1到%1之间！").arg(kMaxCount));
    return v;
}

std::optional<double> priceValue(const QString &text, QString *error)
{
    bool ok = false;
    // The C locale takes a point as the decimal sign whatever the machine's settings. It also
    // accepts "inf" and "nan", hence the isfinite test.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) {
        if (error)
            *error = QStringLiteral("商品价格无效：") + text;
        return std::nullopt;
    }
    return v;
}

// A number is normalised, so "12.50" becomes "12.5"; text that is no number is shown unchanged.
QString priceDisplayText(const QString &fieldText)
{
    if (fieldText.isEmpty())
        return QString();
    bool ok = false;
    const double v = QLocale::c().toDouble(fieldText.trimmed(), &ok);
    return ok ? formatGeneral(v) : fieldText;
}

// Codes 8 and 13 are Backspace and Enter, which must pass for the box to stay usable.
bool countKeyAccepted(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == QChar(8) || c == QChar(13);
}

// The first 8 bytes are removed only when count, type and size all fit. With 108 bytes the size
// field must say 100, and those 100 are returned; otherwise the data comes back whole.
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
    return QStringLiteral("您已经被屏蔽呼叫，请于") + bv::common::proto::dateTimeToText(until)
        + QStringLiteral("后再进行呼叫");
}

QString saleQuestion(const QString &name, const QString &countText, const QString &total)
{
    return QStringLiteral("您是否确认需要购买下列商品：\r商品名称：") + name + u'\r'
        + QStringLiteral("数量：") + countText + u'\r' + QStringLiteral("共计：") + total;
}

// The price is checked first, so its message wins when both are wrong. A price of "2.5" and a
// count of "3" give "7.5".
std::optional<QString> saleTotal(const QString &priceText, const QString &countText,
                                 QString *error)
{
    const auto price = priceValue(priceText, error);
    if (!price)
        return std::nullopt;
    const auto count = orderCount(countText, error);
    if (!count)
        return std::nullopt;
    return formatGeneral(*price * double(*count));
}

} // namespace bv::client
