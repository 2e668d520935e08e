#pragma once
// The two UDP datagrams by which a customer machine without any Setup.ini
// finds the desk on its LAN: a question, broadcast to the desk's port, and
// the desk's answer, sent back to the asker alone. Both are small and of
// fixed layout; the answer is never longer than the question, so a forged
// sender address gains nothing in bytes.
//
//   question  64 bytes: "BVDESK?1" and 56 zero bytes
//   answer    12 to 64 bytes: "BVDESK!1", the TCP port (2 bytes, big-endian,
//             not 0), the name's length n (1 byte, 0 to 53), n bytes of the
//             desk's name in UTF-8, nothing after it
//
// Anything else is not one of them. Nothing of the TCP conversation changes.

#include <QByteArray>
#include <QString>
#include <optional>

namespace bv::common::proto {

constexpr int kFindingDatagramSize = 64;
constexpr int kFindingNameMax = kFindingDatagramSize - 11;   // 53 bytes

// The question, exactly as sent.
QByteArray findingQuestion();
// True only for those exact 64 bytes.
bool isFindingQuestion(const QByteArray &datagram);

// The answer of a desk listening on port; the name is cut to at most
// kFindingNameMax bytes of UTF-8, never inside a character.
QByteArray findingAnswer(quint16 port, const QString &name);

struct FindingAnswer {
    quint16 port = 0;
    QString name;
};
// nullopt unless the bytes are one well-formed answer: the mark, a port that
// is not 0, a name of the stated length that is valid UTF-8 without control
// characters, and nothing after it.
std::optional<FindingAnswer> readFindingAnswer(const QByteArray &datagram);

} // namespace bv::common::proto
