/*
 * Turns machine names into lists of clip names and maps the pronunciation mode to and from its
 * stored text. For a numeral, numeralCode gathers the digits and buildNumeral inserts unit
 * letters; numeralClips then maps each symbol to a clip. nameClips picks between this path and
 * plain character clips according to the mode. The functions share only constants, so they need no
 * call order.
 */
#include "server/voice/pronunciation.h"

namespace bv::server::voice {

namespace {

const QString kDefaultValue = QStringLiteral("默认方式");
const QString kNumberValue = QStringLiteral("仅数字方式");
const QString kFullValue = QStringLiteral("完整方式");

bool isDigit(QChar c)
{
    // ASCII digits only; full-width or other Unicode digits count as ordinary characters.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString charClip(QChar c)
{
    return QStringLiteral("c") + c;
}

// 1 to 5 digits, no leading zero.
QString buildNumeral(const QString &digits)
{
    // Indexed by the digit's place counted from the right, where the last digit has no unit. Five
    // entries are why numeralCode must keep longer numbers away.
    static const char kUnits[] = {'\0', 's', 'b', 'q', 'w'};
    QString code;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        const QChar d = digits.at(i);
        const int place = n - 1 - i;
        if (d != QLatin1Char('0')) {
            // A 1 in the tens place is left unsaid wherever it stands: "10" gives "s" and "110"
            // gives "1bs".
            if (!(place == 1 && d == QLatin1Char('1')))
                code += d;
            if (place > 0)
                code += QLatin1Char(kUnits[place]);
        } else if (place > 0 && digits.at(i + 1) != QLatin1Char('0')) {
            // A zero is said once, just before the next digit that is not.
            code += QLatin1Char('0');
        }
    }
    // "205" becomes "2b05"; "10010" becomes "1w0s", its two inner zeros merged into one and its
    // final zero silent.
    return code;
}

} // namespace

QString pronounceModeValue(PronounceMode mode)
{
    switch (mode) {
    case PronounceMode::Default: return kDefaultValue;
    case PronounceMode::Number: return kNumberValue;
    case PronounceMode::Full: return kFullValue;
    case PronounceMode::None: break;
    }
    return {};
}

PronounceMode pronounceModeFromValue(const QString &stored)
{
    const QString v = stored.trimmed();
    if (v.isEmpty() || v == kDefaultValue)
        return PronounceMode::Default;
    if (v == kNumberValue)
        return PronounceMode::Number;
    if (v == kFullValue)
        return PronounceMode::Full;
    return PronounceMode::None;
}

QString numeralCode(const QString &name)
{
    QString digits;
    for (const QChar c : name) {
        if (isDigit(c))
            digits += c;
    }
    // Leading zeros go, as converting to a number and back drops them.
    int first = 0;
    // Stopping before the last digit turns "000" into "0", which the next check rejects. With no
    // digits the bound is -1 and the loop does not run.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    digits = digits.mid(first);
    if (digits.isEmpty() || digits == QLatin1String("0"))
        return {};
    // Six digits and more (any length: a number past the 32-bit range too)
    // are read one by one.
    if (digits.size() >= 6)
        return digits;
    return buildNumeral(digits);
}

QStringList numeralClips(const QString &code)
{
    QStringList clips;
    for (const QChar c : code) {
        switch (c.unicode()) {
        case 'w': clips << QStringLiteral("cwan"); break;
        case 'q': clips << QStringLiteral("cqian"); break;
        case 'b': clips << QStringLiteral("cbai"); break;
        case 's': clips << QStringLiteral("cshi"); break;
        default: clips << charClip(c); break;
        }
    }
    return clips;
}

QStringList nameClips(const QString &name, PronounceMode mode)
{
    QStringList clips;
    switch (mode) {
    case PronounceMode::Default:
        for (const QChar c : name)
            clips << charClip(c);
        break;
    case PronounceMode::Number:
        clips = numeralClips(numeralCode(name));
        break;
    case PronounceMode::Full: {
        // The prefix ends at the first digit, but the numeral takes digits from the whole name:
        // "A1B2" gives cA, cqu, cshi, c2, and the B is not spoken.
        for (const QChar c : name) {
            if (isDigit(c))
                break;
            clips << charClip(c);
        }
        clips << QStringLiteral("cqu");
        clips << numeralClips(numeralCode(name));
        break;
    }
    case PronounceMode::None:
        break;
    }
    return clips;
}

QStringList splitHostList(const QString &list)
{
    QString rest = list;
    // With the end mark ensured, the last split part is always empty and can be dropped; "A||"
    // still keeps its empty second name.
    if (!rest.endsWith(QLatin1Char('|')))
        rest += QLatin1Char('|');
    QStringList names = rest.split(QLatin1Char('|'));
    names.removeLast(); // what follows the final "|"
    return names;
}

} // namespace bv::server::voice

