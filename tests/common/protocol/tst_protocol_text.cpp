// Values written as text on the wire: plain decimal numbers, date-time text
// and the SQL replies' date-time values, and GBK at the boundary.

#include "common/protocol/protocol.h"

#include <QTest>

using namespace bv::common::proto;

// Table-driven checks of the protocol's text conversions, in three groups: decimal numbers,
// date-times, and GBK text. Qt Test calls each _data slot first and then runs the slot of the same
// name once per row, so the expected values sit in the tables and the test bodies stay short.
// Valid date-times and GBK texts are taken in both directions, while malformed input must be
// refused or, for GBK, replaced character by character. No state is shared between tests.
class TestProtocolText : public QObject {
    Q_OBJECT
private slots:
    // numbers
    void digits_data();
    void digits();

    // date-time
    void dateText_data();
    void dateText();
    void parseDateText_data();
    void parseDateText();
    void sqlDateTime_data();
    void sqlDateTime();
    void sqlDateTimeMalformed_data();
    void sqlDateTimeMalformed();

    // GBK
    void gbkRoundTrip();
    void gbkInvalidBytes_data();
    void gbkInvalidBytes();
    void gbkUnmappable();
    void gbkSplitAcrossChunks();
};

// ---- numbers ----------------------------------------------------------

void TestProtocolText::digits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("expected"); // -1: refused
    QTest::newRow("zero") << QByteArray("0") << qint64(32767) << qint64(0);
    QTest::newRow("leading zeros") << QByteArray("0007") << qint64(32767) << qint64(7);
    // The limit is inclusive: 32767 is accepted and 32768, in the next row, is refused rather than
    // clamped.
    QTest::newRow("at max") << QByteArray("32767") << qint64(32767) << qint64(32767);
    QTest::newRow("over max") << QByteArray("32768") << qint64(32767) << qint64(-1);
    // Forty nines exceed any 64-bit integer, so the limit has to hold without the running value
    // wrapping round into range.
    QTest::newRow("far over 64 bits") << QByteArray(40, '9') << qint64(32767) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(32767) << qint64(-1);
    QTest::newRow("sign") << QByteArray("-1") << qint64(32767) << qint64(-1);
    QTest::newRow("blank") << QByteArray(" 1") << qint64(32767) << qint64(-1);
    // The explicit length 3 keeps the NUL and the 2 in the array. The literal is split because
    // "\02" would be read as a single octal escape.
    QTest::newRow("nul inside") << QByteArray("1\0" "2", 3) << qint64(32767) << qint64(-1);
}

void TestProtocolText::digits()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, max);
    QFETCH(qint64, expected);
    const auto v = parseDigits(text, max);
    // A refused text comes back as an empty optional, folded here to -1 so that one column serves
    // accepted and refused rows alike.
    QCOMPARE(v ? *v : qint64(-1), expected);
}

// ---- date-time ---------------------------------------------------------

void TestProtocolText::dateText_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9))
                               << "2026-12-15 14:03:09";
    // At exactly midnight the time part is left out altogether.
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 5), QTime(0, 0)) << "2026-01-05";
    QTest::newRow("one second past") << QDateTime(QDate(2026, 1, 5), QTime(0, 0, 1))
                                     << "2026-01-05 00:00:01";
    // The choice of the short form looks at the milliseconds too: this time is not midnight, so
    // the time part is written, although the millisecond itself is lost in the text.
    QTest::newRow("one ms past") << QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0, 1))
                                 << "2026-01-05 00:00:00";
    QTest::newRow("invalid") << QDateTime() << QString();
}

void TestProtocolText::dateText()
{
    QFETCH(QDateTime, dt);
    QFETCH(QString, text);
    QCOMPARE(dateTimeToText(dt), text);
}

void TestProtocolText::parseDateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("dt");
    const QDateTime none;
    QTest::newRow("full") << "2026-12-15 14:03:09" << QDateTime(QDate(2026, 12, 15), QTime(14, 3, 9));
    QTest::newRow("date only") << "2026-12-15" << QDateTime(QDate(2026, 12, 15), QTime(0, 0));
    QTest::newRow("slashes, one digit") << "2026/1/5 9:05:00"
                                        << QDateTime(QDate(2026, 1, 5), QTime(9, 5));
    QTest::newRow("no seconds") << "2026-1-5 9:05" << QDateTime(QDate(2026, 1, 5), QTime(9, 5));
    QTest::newRow("blanks around") << "  2026-01-05 23:59:59 "
                                   << QDateTime(QDate(2026, 1, 5), QTime(23, 59, 59));
    QTest::newRow("empty") << "" << none;
    QTest::newRow("garbage") << "tomorrow" << none;
    QTest::newRow("mixed separators") << "2026-1/5" << none;
    QTest::newRow("no such day") << "2026-02-30" << none;
    // Hour 24 is refused, not rolled over to midnight of the next day.
    QTest::newRow("hour 24") << "2026-02-03 24:00:00" << none;
    QTest::newRow("minute 60") << "2026-02-03 10:60:00" << none;
    QTest::newRow("trailing junk") << "2026-02-03 10:00:00x" << none;
    QTest::newRow("two-digit year") << "26-02-03" << none;
}

void TestProtocolText::parseDateText()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, dt);
    const QDateTime got = textToDateTime(text);
    // For refused rows only the validity is compared; the value matters just for rows that should
    // parse. The rows carry no milliseconds, which the text form would drop on the way back.
    QCOMPARE(got.isValid(), dt.isValid());
    if (dt.isValid()) {
        QCOMPARE(got, dt);
        // Our own text reads back to the same value.
        QCOMPARE(textToDateTime(dateTimeToText(got)), got);
    }
}

void TestProtocolText::sqlDateTime_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QByteArray>("wire");
    // The wire form is milliseconds since midnight, a semicolon, then a day number in which
    // 0001-01-01 is day 1, not day 0.
    QTest::newRow("day one") << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << QByteArray("0;1");
    QTest::newRow("1899-12-30") << QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                << QByteArray("0;693594");
    // Noon is 12 * 3600 * 1000 = 43200000 ms, and the day number is one more than in the row
    // before.
    QTest::newRow("1899-12-31 noon") << QDateTime(QDate(1899, 12, 31), QTime(12, 0))
                                     << QByteArray("43200000;693595");
    QTest::newRow("9999-12-31") << QDateTime(QDate(9999, 12, 31), QTime(0, 0))
                                << QByteArray("0;3652059");
    // The last millisecond of a day, 86400000 - 1, on the day after a leap day: 2000-01-01 is day
    // 730120, and 31 + 29 days later comes 730180.
    QTest::newRow("2000-03-01 with ms") << QDateTime(QDate(2000, 3, 1), QTime(23, 59, 59, 999))
                                        << QByteArray("86399999;730180");
}

void TestProtocolText::sqlDateTime()
{
    QFETCH(QDateTime, dt);
    QFETCH(QByteArray, wire);
    QCOMPARE(encodeSqlDateTime(dt), wire);
    const auto back = decodeSqlDateTime(wire);
    // QVERIFY leaves the function on failure, so the optional is never dereferenced while empty.
    QVERIFY(back);
    QCOMPARE(*back, dt);
}

void TestProtocolText::sqlDateTimeMalformed_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no semicolon") << QByteArray("123");
    QTest::newRow("no day") << QByteArray("123;");
    QTest::newRow("no time") << QByteArray(";5");
    QTest::newRow("day zero") << QByteArray("0;0");
    QTest::newRow("negative time") << QByteArray("-1;5");
    // A day has 86400000 ms, so the largest valid time is 86399999 and this is the first value
    // past it.
    QTest::newRow("time past day") << QByteArray("86400000;5");
    QTest::newRow("letters") << QByteArray("1x;5");
    // Length 8 takes in the NUL and the "99" after it. A parser that stopped at the NUL would see
    // the valid "4;444" and wrongly accept it.
    QTest::newRow("nul ends nothing") << QByteArray("4;444\0" "99", 8);
    QTest::newRow("sign") << QByteArray("+5;5");
    QTest::newRow("blank") << QByteArray("5; 5");
    QTest::newRow("two semicolons") << QByteArray("5;5;5");
    // One more than the day number of 9999-12-31, 3652059, which must still decode.
    QTest::newRow("after 9999-12-31") << QByteArray("0;3652060");
    QTest::newRow("huge day") << QByteArray("0;99999999999999999999999");
}

void TestProtocolText::sqlDateTimeMalformed()
{
    QFETCH(QByteArray, wire);
    QVERIFY(!decodeSqlDateTime(wire));
}

// ---- GBK ---------------------------------------------------------------

void TestProtocolText::gbkRoundTrip()
{
    const QString text = QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐 ABC 123");
    const QByteArray gbk = toGbk(text);
    QCOMPARE(gbk.left(4), QByteArray("\xd0\xbb\xd0\xbb")); // 谢谢
    QCOMPARE(fromGbk(gbk), text);
    GbkStreamDecoder dec;
    // The stream decoder, given the whole text in one chunk, must agree with the one-shot
    // conversion.
    QCOMPARE(dec.decode(gbk), text);
    // The bytes of a GBK text never need the datagram escapes.
    QCOMPARE(parseDatagram(encodeDatagram("SendGB", gbk).chopped(2))->payload, gbk);
}

void TestProtocolText::gbkInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad(QChar::ReplacementCharacter);
    QTest::newRow("lead then space") << QByteArray("\x81 A") << QString(bad) + " A";
    // Only the lead byte is replaced; the byte after it is kept. The literals are split because a
    // hex escape takes in every hex digit that follows, and B is one.
    QTest::newRow("lead then escape byte") << QByteArray("\x81\x7f" "B") << QString(bad) + "\x7f" "B";
    QTest::newRow("lead then CR") << QByteArray("\xc4\r") << QString(bad) + "\r";
    QTest::newRow("lead at end") << QByteArray("A\xc4") << QString("A") + bad;
    // 0x81 0x41 is a real double-byte character, decoded as one.
    QTest::newRow("lead then A") << QByteArray("\x81" "A") << QString(QChar(0x4E04));
    // The single bytes above ASCII read the same on every system.
    QTest::newRow("euro sign") << QByteArray("\x80" "A") << QString(QChar(0x20AC)) + "A";
    // 0xFF decodes to a private-use code point, not to the replacement character, and does not
    // swallow the A.
    QTest::newRow("0xFF") << QByteArray("\xff" "A") << QString(QChar(0xF8F5)) + "A";
}

void TestProtocolText::gbkInvalidBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(fromGbk(bytes), text);
}

// What has no GBK form: one '?' per character, also beyond 16 bits.
void TestProtocolText::gbkUnmappable()
{
    // The emoji is a surrogate pair, two QChars, yet must give a single '?'. The euro sign does
    // have a form, the single byte 0x80.
    QCOMPARE(toGbk(QStringLiteral("a\U0001F600b€c")), QByteArray("a?b\x80" "c"));
}

void TestProtocolText::gbkSplitAcrossChunks()
{
    const QByteArray gbk = toGbk(QStringLiteral("你好，网管"));
    // Five characters of two bytes give cuts 0 to 10. Odd cuts fall inside a character, even ones
    // between characters, and the two ends leave one chunk empty.
    for (qsizetype cut = 0; cut <= gbk.size(); ++cut) {
        GbkStreamDecoder dec;
        QString s = dec.decode(gbk.left(cut));
        s += dec.decode(gbk.mid(cut));
        QCOMPARE(s, QStringLiteral("你好，网管"));
    }
    // A lead byte at the end of one chunk, an invalid trail in the next:
    // the trail byte survives.
    GbkStreamDecoder dec;
    // The pending lead byte yields nothing yet, since the next chunk may complete it; the decoder
    // must be kept between the calls.
    QCOMPARE(dec.decode("x\x81"), QString("x"));
    QCOMPARE(dec.decode(" y"), QString(QChar(QChar::ReplacementCharacter)) + " y");
}

// Runs without an application object, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestProtocolText)
#include "tst_protocol_text.moc"
