/*
 * Builds and checks the two datagrams of the desk search. The asker sends findingQuestion(), the
 * desk tests it with isFindingQuestion() and replies with findingAnswer(), and readFindingAnswer()
 * takes that apart again. Writer and reader share the constants below, so a layout change has to
 * reach both.
 */
#include "common/protocol/deskfinding.h"

#include <QStringDecoder>

namespace bv::common::proto {

namespace {
constexpr char kQuestionMark[] = "BVDESK?1";
constexpr char kAnswerMark[] = "BVDESK!1";
constexpr int kMarkSize = 8;
constexpr int kAnswerHead = kMarkSize + 3;   // mark, port, length
} // namespace

QByteArray findingQuestion()
{
    QByteArray q(kQuestionMark, kMarkSize);
    q.append(kFindingDatagramSize - kMarkSize, '\0');
    return q;
}

bool isFindingQuestion(const QByteArray &datagram)
{
    return datagram == findingQuestion();
}

QByteArray findingAnswer(quint16 port, const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() > kFindingNameMax) {
        // at(cut) is the first byte to be dropped. With twenty 3-byte characters, bytes 53 and 52
        // are continuation bytes, so the cut moves to 51 and 17 whole characters stay.
        qsizetype cut = kFindingNameMax;
        // Back to the first byte of the character the cut falls in.
        while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    QByteArray a(kAnswerMark, kMarkSize);
    // High byte first: port 8080 is sent as 1F 90.
    a.append(char(port >> 8));
    a.append(char(port & 0xFF));
    a.append(char(utf8.size()));
    a.append(utf8);
    return a;
}

std::optional<FindingAnswer> readFindingAnswer(const QByteArray &datagram)
{
    if (datagram.size() < kAnswerHead || !datagram.startsWith(QByteArrayView(kAnswerMark, kMarkSize)))
        return std::nullopt;
    const quint16 port = quint16((quint8(datagram.at(kMarkSize)) << 8) | quint8(datagram.at(kMarkSize + 1)));
    const int length = quint8(datagram.at(kMarkSize + 2));
    if (port == 0 || length > kFindingNameMax || datagram.size() != kAnswerHead + length)
        return std::nullopt;
    // A leading byte order mark is kept, and so refused below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = utf8.decode(datagram.mid(kAnswerHead));
    if (utf8.hasError())
        return std::nullopt;
    // The format category includes invisible characters such as the right-to-left override, which
    // could make a name display as another.
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    return FindingAnswer{port, name};
}

} // namespace bv::common::proto
