#pragma once
// Small text rules of the client: trimming, number conversions and display
// formats, the order confirmation, the count box filter, photo bytes.
// Pure functions over Qt Core types.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace bv::client {

// Removes every character up to and including the blank (code <= 32) from
// both ends, the way the customer's input and the server's texts are judged
// "empty".
QString trimBlanks(const QString &text);

// General number format: up to 15 significant digits, no trailing zeros,
// scientific only for very large or very small magnitudes ("1E20", "1.5E-6").
QString formatGeneral(double value);

// The count of an order as the desk stores it (a 16-bit quantity): ASCII
// digits only, at most five of them ("007" is 7), a value from 1 to 32767.
// Anything else (blanks, signs, other digits, 0, 40000) is refused with the
// reason in *error, so the customer is never asked to confirm an order the
// desk would drop.
constexpr int kMaxCountDigits = 5;
constexpr int kMaxCount = 32767;
std::optional<int> orderCount(const QString &text, QString *error = nullptr);
// The price of a goods row ("2.5", "3.0000"). On failure *error holds the
// message.
std::optional<double> priceValue(const QString &text, QString *error = nullptr);

// The display text of a price field as the server sends it ("2.5000" shows
// as "2.5"); empty for an empty field, the text itself if it is no number.
QString priceDisplayText(const QString &fieldText);

// The characters the count box takes when typed: digits, backspace, Enter.
bool countKeyAccepted(QChar c);

// A catalogue photo may carry an 8-byte header before the bitmap: a 16-bit
// count 1, a 16-bit type 0x0100 and a 32-bit size equal to the rest of the
// data (all little-endian). Returns the bytes without that header.
QByteArray stripPhotoHeader(const QByteArray &data);

// "您已经被屏蔽呼叫，请于" + until + "后再进行呼叫".
QString blockedMessage(const QDateTime &until);

// The confirmation question of an order, lines separated by a single CR.
QString saleQuestion(const QString &name, const QString &countText, const QString &total);

// price * count in the general format, or nullopt with *error set when the
// price or the count is refused (price first, then count).
std::optional<QString> saleTotal(const QString &priceText, const QString &countText,
                                 QString *error = nullptr);

} // namespace bv::client
