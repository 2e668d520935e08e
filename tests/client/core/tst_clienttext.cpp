// Text rules of the client: number formats and conversions, trimming, the
// count filter, photo headers, the order question and the ticker.
#include "client/core/clienttext.h"

#include <QTest>
#include <QtEndian>

using namespace bv::client;

class TestClientText : public QObject {
    Q_OBJECT
private slots:
    void formatGeneral_data();
    void formatGeneral();
    void strToInt32_data();
    void strToInt32();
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
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("whole") << 21.0 << "21";
    QTest::newRow("binary noise") << 0.1 * 3 << "0.3";
    QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
    QTest::newRow("large") << 1e20 << "1E20";
    QTest::newRow("small") << 1.5e-6 << "1.5E-6";
    QTest::newRow("negative") << -2.25 << "-2.25";
}

void TestClientText::formatGeneral()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(bv::client::formatGeneral(value), text);
}

void TestClientText::strToInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "3" << true << 3;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("far too large") << "99999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("pasted letters") << "3a" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("leading blank") << " 5" << true << 5;
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("full-width digit") << "３" << false << 0;
}

void TestClientText::strToInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QString error;
    const auto v = bv::client::strToInt32(text, &error);
    QCOMPARE(v.has_value(), ok);
    if (ok)
        QCOMPARE(*v, value);
    else
        QCOMPARE(error, QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void TestClientText::saleTotal_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("total");   // empty: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("2.5 x 3") << "2.5" << "3" << "7.5" << "";
    QTest::newRow("count 0") << "2.5" << "0" << "0" << "";
    QTest::newRow("count 007") << "2.5" << "007" << "17.5" << "";
    QTest::newRow("0.1 x 3") << "0.1" << "3" << "0.3" << "";
    QTest::newRow("empty count") << "2.5" << "" << "" << "'' is not a valid integer value";
    QTest::newRow("overflow") << "2.5" << "4294967296" << ""
                              << "'4294967296' is not a valid integer value";
    QTest::newRow("empty price first") << "" << "x" << ""
                                       << "'' is not a valid floating point value";
}

void TestClientText::saleTotal()
{
    QFETCH(QString, price);
    QFETCH(QString, count);
    QFETCH(QString, total);
    QFETCH(QString, error);
    QString err;
    const auto t = bv::client::saleTotal(price, count, &err);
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
    QCOMPARE(bv::client::trimBlanks(QStringLiteral(" \t\r\n a b \x01")), QStringLiteral("a b"));
    QCOMPARE(bv::client::trimBlanks(QStringLiteral("   ")), QString());
    QCOMPARE(bv::client::trimBlanks(QStringLiteral("公告")), QStringLiteral("公告"));
}

void TestClientText::countKeys()
{
    for (char c = '0'; c <= '9'; ++c)
        QVERIFY(countKeyAccepted(QChar(c)));
    QVERIFY(countKeyAccepted(QChar(8)));
    QVERIFY(countKeyAccepted(QChar(13)));
    for (QChar c : {QChar(u'a'), QChar(u'-'), QChar(u' '), QChar(u'.'), QChar(u'３'), QChar(27)})
        QVERIFY2(!countKeyAccepted(c), qPrintable(QString(c)));
}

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
    QTest::newRow("size mismatch") << header(1, 0x0100, bmp.size() + 1) + bmp
                                   << header(1, 0x0100, bmp.size() + 1) + bmp;
    QTest::newRow("other type") << header(1, 0x0200, bmp.size()) + bmp
                                << header(1, 0x0200, bmp.size()) + bmp;
    QTest::newRow("empty") << QByteArray() << QByteArray();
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
    QCOMPARE(saleQuestion(QStringLiteral("可乐"), QStringLiteral("007"), QStringLiteral("17.5")),
             QStringLiteral("您是否确认需要购买下列商品：\r商品名称：可乐\r数量：007\r共计：17.5"));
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
    QCOMPARE(t.left(), 327);
    t.tick(100, 327);
    QCOMPARE(t.left(), 326);
    // A text longer than the panel runs fully through before it wraps.
    TickerModel longer(327);
    int ticks = 0;
    while (longer.left() != 327 || ticks == 0) {
        longer.tick(600, 327);
        ++ticks;
    }
    QCOMPARE(ticks, 327 + 600 + 2);
}

QTEST_GUILESS_MAIN(TestClientText)
#include "tst_clienttext.moc"
