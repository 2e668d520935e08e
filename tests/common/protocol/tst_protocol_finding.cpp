// The two datagrams of finding the desk, byte for byte: what a desk of any
// version must answer and what a client of any version reads.
#include "common/protocol/deskfinding.h"

#include <QTest>

using namespace bv::common::proto;

// The question is a fixed 64 bytes: an 8-byte mark and 56 NULs. An answer is an 8-byte mark, the
// port in two bytes with the high byte first, one byte for the name's length and the name in
// UTF-8. With at most 53 bytes of name it also ends at 64. The tests spell these bytes out, so a
// changed layout fails even if writer and reader still agree with each other.
class TestProtocolFinding : public QObject {
    Q_OBJECT
private slots:
    void questionBytes();
    void onlyTheQuestionIsOne_data();
    void onlyTheQuestionIsOne();
    void answerBytes_data();
    void answerBytes();
    void answersRefused_data();
    void answersRefused();
};

void TestProtocolFinding::questionBytes()
{
    QCOMPARE(findingQuestion(), QByteArray("BVDESK?1") + QByteArray(56, '\0'));
    QCOMPARE(findingQuestion().size(), kFindingDatagramSize);
}

void TestProtocolFinding::onlyTheQuestionIsOne_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("question");
    // The rows that change a byte or the length start from the real question, so each is wrong in
    // one way only.
    const QByteArray q = findingQuestion();
    QByteArray padded = q;
    // Index 63 is the last of the 64 bytes; the padding has to be NUL to its end, not just
    // present.
    padded[63] = ' ';
    QTest::newRow("the question") << q << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("mark only") << QByteArray("BVDESK?1") << false;
    QTest::newRow("one byte short") << q.chopped(1) << false;
    QTest::newRow("one byte more") << q + '\0' << false;
    QTest::newRow("last padding byte") << padded << false;
    QTest::newRow("lower case") << QByteArray("bvdesk?1") + q.mid(8) << false;
    // The answer's mark has "!" where the question has "?", so neither can be taken for the other.
    QTest::newRow("an answer") << findingAnswer(9000, QStringLiteral("DESK")) << false;
}

void TestProtocolFinding::onlyTheQuestionIsOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, question);
    QCOMPARE(isFindingQuestion(bytes), question);
}

void TestProtocolFinding::answerBytes_data()
{
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    // 9000 is 0x2328, sent as 23 28. The length 07 counts the name, and the total is 8 + 2 + 1 + 7
    // = 18.
    QTest::newRow("default port") << quint16(9000) << QStringLiteral("DESK-PC")
                                  << QByteArray("BVDESK!1\x23\x28\x07" "DESK-PC", 18) << QStringLiteral("DESK-PC");
    // An empty name still has its length byte. The explicit size of 11 keeps that NUL in the
    // expected bytes.
    QTest::newRow("high port, no name") << quint16(65535) << QString()
                                        << QByteArray("BVDESK!1\xff\xff\x00", 11) << QString();
    // The length counts bytes, not characters: two characters of three bytes each give 06.
    QTest::newRow("Chinese name in UTF-8") << quint16(1) << QStringLiteral("前台")
                                           << QByteArray("BVDESK!1\x00\x01\x06\xe5\x89\x8d\xe5\x8f\xb0", 17)
                                           << QStringLiteral("前台");
    // 20 three-byte characters are 60 bytes: cut to 17 of them (51 bytes),
    // never inside one.
    const QString long20 = QString(20, QChar(0x524D));
    // 0x33 is 51, the bytes of 17 characters; an 18th would make 54 and pass the limit of 53.
    QByteArray cut = QByteArray("BVDESK!1\x23\x28\x33", 11);
    for (int i = 0; i < 17; ++i)
        cut += "\xe5\x89\x8d";
    QTest::newRow("long name cut at a character") << quint16(9000) << long20 << cut << QString(17, QChar(0x524D));
    // One-byte characters can fill the limit exactly: 0x35 is 53, and the answer is then 64 bytes
    // long.
    QTest::newRow("53 ASCII bytes kept") << quint16(9000) << QString(60, u'x')
                                         << QByteArray("BVDESK!1\x23\x28\x35", 11) + QByteArray(53, 'x')
                                         << QString(53, u'x');
}

void TestProtocolFinding::answerBytes()
{
    QFETCH(quint16, port);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    const QByteArray a = findingAnswer(port, name);
    QCOMPARE(a, bytes);
    QVERIFY(a.size() <= findingQuestion().size());   // never more than asked
    const auto r = readFindingAnswer(a);
    QVERIFY(r);
    QCOMPARE(r->port, port);
    // Compares with what was sent, not with the name passed in, since a long name comes back
    // shortened.
    QCOMPARE(r->name, readBack);
}

void TestProtocolFinding::answersRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = findingAnswer(9000, QStringLiteral("DESK"));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("mark only") << QByteArray("BVDESK!1");
    QTest::newRow("the question") << findingQuestion();
    // Well formed in every other way; the port alone makes the reader refuse it.
    QTest::newRow("port 0") << QByteArray("BVDESK!1\x00\x00\x04" "DESK", 15);
    // The length byte still says 4 while three bytes follow. The row below has one too many; the
    // length must match exactly.
    QTest::newRow("name shorter than said") << good.chopped(1);
    QTest::newRow("bytes after the name") << good + 'x';
    // 0x36 is 54, and 54 bytes do follow, so only the limit of 53 is broken.
    QTest::newRow("length past the limit") << QByteArray("BVDESK!1\x23\x28\x36", 11) + QByteArray(54, 'x');
    // 0xC3 opens a two-byte sequence, but 0x28 can't continue one. In the next row C0 AF is a
    // two-byte spelling of "/", which UTF-8 forbids.
    QTest::newRow("not UTF-8") << QByteArray("BVDESK!1\x23\x28\x02\xc3\x28", 13);
    QTest::newRow("overlong UTF-8") << QByteArray("BVDESK!1\x23\x28\x02\xc0\xaf", 13);
    QTest::newRow("control character") << QByteArray("BVDESK!1\x23\x28\x03" "A\nB", 14);
    // E2 80 AE is U+202E, valid UTF-8 that would reverse the order of the text shown after it. The
    // next row's U+FEFF is also valid UTF-8 and also refused.
    QTest::newRow("right-to-left override") << QByteArray("BVDESK!1\x23\x28\x03\xe2\x80\xae", 14);
    QTest::newRow("byte order mark") << QByteArray("BVDESK!1\x23\x28\x03\xef\xbb\xbf", 14);
    // The digit is part of the mark, so a different one is refused even if the rest has a known
    // layout.
    QTest::newRow("other version") << QByteArray("BVDESK!2\x23\x28\x04" "DESK", 15);
}

void TestProtocolFinding::answersRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!readFindingAnswer(bytes));
}

QTEST_APPLESS_MAIN(TestProtocolFinding)
#include "tst_protocol_finding.moc"
