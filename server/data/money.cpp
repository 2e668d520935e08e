/*
 * Converts Money from a double and to and from decimal text, working in whole ten-thousandths.
 * parse is exact or returns nullopt, while fromYuan rounds.
 */
#include "server/data/money.h"

#include <QRegularExpression>

#include <cmath>

namespace bv::server::data {

Money Money::fromYuan(double y)
{
    // llround rounds halves away from zero.
    return {static_cast<qint64>(std::llround(y * 10000.0))};
}

std::optional<Money> Money::parse(const QString &text)
{
    // The pattern also matches "", "-" and ".", which the test for two empty parts turns away.
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(2);
    QString frac = m.captured(3);
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;
    // Digits past the fourth place are accepted only when they are zeros,
    // so a parsed amount is always exact.
    while (frac.size() > 4 && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // Fourteen whole digits keep the units below 10^18, which fits a qint64. Leading zeros count
    // toward the limit.
    if (frac.size() > 4 || whole.size() > 14)
        return std::nullopt;
    qint64 units = 0;
    for (QChar c : whole)
        units = units * 10 + (c.unicode() - '0');
    // Padding gives the fraction its weight: "2.5" becomes "5000", so 2 * 10000 + 5000 = 25000
    // units.
    frac = frac.leftJustified(4, QLatin1Char('0'));
    units = units * 10000 + frac.toLongLong();
    // The sign comes last, so "-0.5" keeps it although its whole part is 0.
    if (m.captured(1) == QLatin1String("-"))
        units = -units;
    return Money{units};
}

QString Money::toString() const
{
    const bool neg = units < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart.
    const quint64 a = neg ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    QString s = QString::number(a / 10000);
    quint64 frac = a % 10000;
    if (frac) {
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

} // namespace bv::server::data
