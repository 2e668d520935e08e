// Text rules of the client: number formats and conversions, trimming, the
// count filter, photo headers, the order question and the ticker.
#include "client/core/clienttext.h"
#include "client/core/tickermodel.h"

#include <QTest>
#include <QtEndian>

using namespace bv::client;

// Checks the client's text functions and its ticker model against fixed inputs, with no desk
// connection or window involved. Qt Test runs the private slots as tests; where a slot has a twin
// ending in _data, the twin fills a table first and the test then runs once per row. QFETCH finds
// a column by the name and type given to addColumn, so the two slots of a pair must change
// together. Tables that cover refusals carry a marker for "no result" beside the expected message.
// The slots share no state, so they can run alone or in any order.
class TestClientText : public QObject {
    Q_OBJECT
private slots:
    void formatGeneral_data();
    void formatGeneral();
    void orderCount_data();
    void orderCount();
    void saleTotal_data();
    void saleTotal();
    void priceDisplay_data();
    void priceDisplay();
    void trimBlanks();
    void countKeys();
    void photoHeader_data();
    void photoHeader();
    void questionAndBlockTexts();
    void tickerRunsAndWraps();
};

void TestClientText::formatGeneral_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("7.5") << 7.5 << "7.5";
    QTest::newRow("zero") << 0.0 << "0";
    // Negative zero compares equal to zero but keeps its sign bit, so a plain conversion could
    // print "-0".
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("whole") << 21.0 << "21";
    // In doubles 0.1 * 3 is 0.30000000000000004; the noise sits beyond the 15th significant digit
    // and must be rounded away.
    QTest::newRow("binary noise") << 0.1 * 3 << "0.3";
    QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
    // The exponent form has a capital E, no plus sign and no padding zeros.
    QTest::newRow("large") << 1e20 << "1E20";
    QTest::newRow("small") << 1.5e-6 << "1.5E-6";
    QTest::newRow("negative") << -2.25 << "-2.25";
}

void TestClientText::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // The qualifier is needed: inside the class the plain name finds the slot, which hides the
    // free function.
    QCOMPARE(bv::client::formatGeneral(value), text);
}

void TestClientText::orderCount_data()
{
    // What the desk stores as a quantity: digits only, at most five, 1..32767.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");      // 0: refused
    QTest::addColumn<QString>("error");
    const QString empty = QStringLiteral("请填写购买数量！");
    const QString digits = QStringLiteral("购买数量只能填写数字！");
    const QString tooLong = QStringLiteral("购买数量最多填写5位数字！");
    const QString range = QStringLiteral("购买数量必须在1到32767之间！");
    QTest::newRow("plain") << "3" << 3 << "";
    QTest::newRow("leading zeros") << "007" << 7 << "";
    QTest::newRow("one") << "1" << 1 << "";
    QTest::newRow("largest") << "32767" << 32767 << "";
    QTest::newRow("five digits") << "00005" << 5 << "";
    QTest::newRow("empty") << "" << 0 << empty;
    QTest::newRow("leading blank") << " 5" << 0 << digits;
    QTest::newRow("trailing blank") << "5 " << 0 << digits;
    QTest::newRow("plus") << "+5" << 0 << digits;
    QTest::newRow("minus") << "-5" << 0 << digits;
    QTest::newRow("decimal") << "1.5" << 0 << digits;
    QTest::newRow("exponent") << "1e3" << 0 << digits;
    QTest::newRow("letters") << "3a" << 0 << digits;
    // Unicode counts this character as a decimal digit too, so a check such as QChar::isDigit
    // would let it through.
    QTest::newRow("full-width digit") << "３" << 0 << digits;
    QTest::newRow("zero") << "0" << 0 << range;
    // Five characters pass the length rule, so it is the value 0 that is refused.
    QTest::newRow("zeros") << "00000" << 0 << range;
    QTest::newRow("32768") << "32768" << 0 << range;
    QTest::newRow("40000") << "40000" << 0 << range;
    QTest::newRow("99999") << "99999" << 0 << range;
    // Length counts characters, not value: this is worth 5 but has six digits, so it gets the
    // length message.
    QTest::newRow("six digits, small value") << "000005" << 0 << tooLong;
    QTest::newRow("beyond 32 bits") << "99999999999999999999" << 0 << tooLong;
}

void TestClientText::orderCount()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, error);
    QString err;
    const auto v = bv::client::orderCount(text, &err);
    // 0 can mark a refusal in the table because it is never a valid quantity.
    QCOMPARE(v.has_value(), value != 0);
    if (v)
        QCOMPARE(*v, value);
    else
        QCOMPARE(err, error);
}

void TestClientText::saleTotal_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("total");   // empty: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("2.5 x 3") << "2.5" << "3" << "7.5" << "";
    QTest::newRow("count 007") << "2.5" << "007" << "17.5" << "";
    QTest::newRow("0.1 x 3") << "0.1" << "3" << "0.3" << "";
    QTest::newRow("largest count") << "99.9" << "32767" << "3273423.3" << "";
    QTest::newRow("count 0") << "2.5" << "0" << "" << "购买数量必须在1到32767之间！";
    QTest::newRow("empty count") << "2.5" << "" << "" << "请填写购买数量！";
    // Both fields are bad here; the price message must win, and it ends with the offending text,
    // which is empty.
    QTest::newRow("empty price first") << "" << "x" << "" << "商品价格无效：";
    QTest::newRow("price not a number") << "abc" << "1" << "" << "商品价格无效：abc";
}

void TestClientText::saleTotal()
{
    QFETCH(QString, price);
    QFETCH(QString, count);
    QFETCH(QString, total);
    QFETCH(QString, error);
    QString err;
    const auto t = bv::client::saleTotal(price, count, &err);
    // An empty total marks a refusal; the error text is compared only in that case.
    QCOMPARE(t.has_value(), !total.isEmpty());
    if (t)
        QCOMPARE(*t, total);
    else
        QCOMPARE(err, error);
}

void TestClientText::priceDisplay_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::newRow("decimal") << "2.5" << "2.5";
    QTest::newRow("currency digits") << "3.5000" << "3.5";
    QTest::newRow("whole") << "10" << "10";
    QTest::newRow("null") << "" << "";
    QTest::newRow("not a number") << "abc" << "abc";
}

void TestClientText::priceDisplay()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QCOMPARE(priceDisplayText(field), shown);
}

void TestClientText::trimBlanks()
{
    // Control characters go as well as blanks, but only at the ends: the blank between a and b
    // stays.
    QCOMPARE(bv::client::trimBlanks(QStringLiteral(" \t\r\n a b \x01")), QStringLiteral("a b"));
    QCOMPARE(bv::client::trimBlanks(QStringLiteral("   ")), QString());
    QCOMPARE(bv::client::trimBlanks(QStringLiteral("公告")), QStringLiteral("公告"));
}

void TestClientText::countKeys()
{
    for (char c = '0'; c <= '9'; ++c)
        QVERIFY(countKeyAccepted(QChar(c)));
    // Backspace (8) and Enter (13) must pass along with the digits, while Escape (27) below is
    // refused.
    QVERIFY(countKeyAccepted(QChar(8)));
    QVERIFY(countKeyAccepted(QChar(13)));
    for (QChar c : {QChar(u'a'), QChar(u'-'), QChar(u' '), QChar(u'.'), QChar(u'３'), QChar(27)})
        QVERIFY2(!countKeyAccepted(c), qPrintable(QString(c)));
}

// Lays out eight little-endian bytes: count at offset 0, type at 2, size at 4. A size of 42 gives
// 2A 00 00 00 in the last four.
static QByteArray header(quint16 count, quint16 type, quint32 size)
{
    QByteArray h(8, 0);
    qToLittleEndian<quint16>(count, h.data());
    qToLittleEndian<quint16>(type, h.data() + 2);
    qToLittleEndian<quint32>(size, h.data() + 4);
    return h;
}

void TestClientText::photoHeader_data()
{
    const QByteArray bmp = "BM" + QByteArray(40, 'x');
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("bitmap");
    QTest::newRow("with header") << header(1, 0x0100, bmp.size()) + bmp << bmp;
    QTest::newRow("bare bitmap") << bmp << bmp;
    // The size field says 43 but 42 bytes follow, so nothing may be cut off and the data comes
    // back whole.
    QTest::newRow("size mismatch") << header(1, 0x0100, bmp.size() + 1) + bmp
                                   << header(1, 0x0100, bmp.size() + 1) + bmp;
    QTest::newRow("other type") << header(1, 0x0200, bmp.size()) + bmp
                                << header(1, 0x0200, bmp.size()) + bmp;
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Shorter than the eight header bytes, so it must come back unchanged.
    QTest::newRow("short") << QByteArray("BM") << QByteArray("BM");
}

void TestClientText::photoHeader()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, bitmap);
    QCOMPARE(stripPhotoHeader(data), bitmap);
}

void TestClientText::questionAndBlockTexts()
{
    // The count appears as typed, 007 and not 7, and the lines are parted by a bare carriage
    // return.
    QCOMPARE(saleQuestion(QStringLiteral("可乐"), QStringLiteral("007"), QStringLiteral("17.5")),
             QStringLiteral("您是否确认需要购买下列商品：\r商品名称：可乐\r数量：007\r共计：17.5"));
    // At exactly midnight the time is left out; any other time is shown in full, as in the next
    // case.
    QCOMPARE(blockedMessage(QDateTime(QDate(2099, 1, 1), QTime(0, 0))),
             QStringLiteral("您已经被屏蔽呼叫，请于2099-01-01后再进行呼叫"));
    QCOMPARE(blockedMessage(QDateTime(QDate(2099, 1, 1), QTime(13, 5, 9))),
             QStringLiteral("您已经被屏蔽呼叫，请于2099-01-01 13:05:09后再进行呼叫"));
}

void TestClientText::tickerRunsAndWraps()
{
    // A 100-pixel label in a 327-pixel panel: one pixel a tick, and it comes
    // back at the right edge only once it is wholly out on the left.
    TickerModel t(0);
    for (int i = 0; i < 100; ++i)
        t.tick(100, 327);
    QCOMPARE(t.left(), -100);
    t.tick(100, 327);
    QCOMPARE(t.left(), -101);   // -100 is not yet below minus the width
    t.tick(100, 327);
    // The tick that finds the label at -101 puts it at the panel width instead of moving it
    // further.
    QCOMPARE(t.left(), 327);
    t.tick(100, 327);
    QCOMPARE(t.left(), 326);
    // A text longer than the panel runs fully through before it wraps.
    TickerModel longer(327);
    int ticks = 0;
    // The label starts at 327, the very position that ends the loop, so the ticks check forces the
    // first step.
    while (longer.left() != 327 || ticks == 0) {
        longer.tick(600, 327);
        ++ticks;
    }
    // From 327 down to -601 takes 928 ticks, and one more wraps it: 929.
    QCOMPARE(ticks, 327 + 600 + 2);
}

QTEST_GUILESS_MAIN(TestClientText)
#include "tst_clienttext.moc"
