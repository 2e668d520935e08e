#pragma once
// How machine names are spoken: every character on its own, only the number
// as a Chinese numeral, or the zone prefix, 区 and the numeral.
//
// A numeral code is the text clips are chosen from one symbol at a time:
// the digits, "w" (万), "q" (千), "b" (百) and "s" (十).

#include <QString>
#include <QStringList>

namespace bv::server::voice {

// Values line up with the settings page's radio buttons (-1: none checked).
enum class PronounceMode { None = -1, Default = 0, Number = 1, Full = 2 };

// Stored under "发音方式".
inline const QString kPronounceKey = QStringLiteral("发音方式");
QString pronounceModeValue(PronounceMode mode); // "默认方式", "仅数字方式", "完整方式"; "" for None
// Trimmed; empty is the default mode; an unknown text is None.
PronounceMode pronounceModeFromValue(const QString &stored);

// Read afresh for every name, so a mode changed while a list is spoken
// applies from the next name on.
class ModeSource {
public:
    virtual ~ModeSource() = default;
    virtual PronounceMode pronounceMode() = 0;
};

// Digits of the name wherever they stand, leading zeros dropped: a Chinese
// numeral code for 1 to 5 digits, the digit text itself for longer numbers
// (read one by one, also beyond 2147483647), empty for none or for 0.
QString numeralCode(const QString &name);
// The clips of a numeral code: "w" -> "cwan", "q" -> "cqian", "b" -> "cbai",
// "s" -> "cshi", digit x -> "cx".
QStringList numeralClips(const QString &code);
// The clips that speak one name in a mode.
QStringList nameClips(const QString &name, PronounceMode mode);
// The names of a "|"-separated list: a missing final "|" is supplied, every
// "|" ends one name, names are not trimmed; an empty list is one empty name.
QStringList splitHostList(const QString &list);

// Pause between two names of a list.
constexpr int kNamePauseMs = 500;

} // namespace bv::server::voice
