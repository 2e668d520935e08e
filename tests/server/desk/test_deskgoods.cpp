// The goods catalogue without windows: numbers, fields and prices, the
// category filter, the commands offered, the close check, and the goods'
// pictures. Real SQLite files in a temporary folder, a fixed clock and
// scripted message boxes.

#include "server/desk/core/goodseditor.h"
#include "server/desk/core/goodsphoto.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QImage>
#include <QtEndian>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::data::Money;
using bv::server::desk::test::Desk;
using bv::common::ui::Answer;

namespace {

// Returns the path on success and an empty string when saving fails, so a caller can check the
// fixture itself before testing with it. The explicit format decides the encoding, not the
// extension in the path, which is how a JPEG can be put under a .bmp name.
QString writeImage(const QString &path, const QSize &size, const char *format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    img.setPixelColor(0, 0, Qt::blue);
    return img.save(path, format) ? path : QString();
}

} // namespace

// Each test that needs the database builds its own Desk, so record numbers and rows start afresh
// and the expected numbers do not depend on the order of the tests. Qt Test runs a slot once per
// row of the slot named the same with _data appended.
class TestDeskGoods : public QObject {
    Q_OBJECT
private slots:
    void addGetsNextNumberEvenIfCancelled();
    void saveStoresFieldsAndPrice_data();
    void saveStoresFieldsAndPrice();
    void invalidPriceKeepsEditorOpen();
    void categoryFilterIsExact();
    void categoryChangeStoresTheGoodsBeingEdited();
    void commandAvailability();
    void deleteAsksFirst();
    void closeQuery_data();
    void closeQuery();
    void photoFormatByName_data();
    void photoFormatByName();
    void photoStoredAsBitmapAndScaledDown();
    void storedPhotoHeaderSkipped();
};

// ---------------------------------------------------------------- goods

void TestDeskGoods::addGetsNextNumberEvenIfCancelled()
{
    Desk d;
    // Declared after the Desk because it works on the desk's tables: locals are destroyed in
    // reverse order, so the editor goes first.
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000001"));
    QCOMPARE(e.value("GHIDE").toBool(), false);
    QVERIFY(e.editing());
    e.actCancel();
    QVERIFY(!e.editing());
    // The cancelled add left no row, yet the next add gets number 2. The number is used up when
    // adding starts and cannot be worked out from the rows in Goods.
    QCOMPARE(d.count("select count(*) from Goods"), 0);
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000002"));
}

void TestDeskGoods::saveStoresFieldsAndPrice_data()
{
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QVariant>("stored");
    // Prices are stored as whole ten-thousandths: 2.5 becomes 25000 and 3 becomes 30000. The
    // invalid QVariant in the blank row stands for a NULL price, which is different from a price
    // of zero.
    QTest::newRow("decimal") << "2.5" << QVariant(qint64(25000));
    QTest::newRow("whole") << "3" << QVariant(qint64(30000));
    QTest::newRow("blank: no price") << "  " << QVariant();
}

void TestDeskGoods::saveStoresFieldsAndPrice()
{
    QFETCH(QString, priceText);
    QFETCH(QVariant, stored);
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setField("GTYPE", "饮料");
    e.setField("GNAME", "绿茶");
    e.setField("GUNIT", "杯"); // a unit typed in, not one of the offered ones
    e.setField("GHIDE", true);
    e.setPriceText(priceText);
    e.actSave();
    QVERIFY(!e.editing());
    // The cast yields the raw stored integer; selecting GPRICE by itself gives a Money value, as
    // the category change test relies on.
    const auto rows = d.db->select("select GTYPE, GNAME, GUNIT, GHIDE, cast(GPRICE as integer) from Goods");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toString(), QStringLiteral("饮料"));
    QCOMPARE(rows.first().at(2).toString(), QStringLiteral("杯"));
    QCOMPARE(rows.first().at(3).toBool(), true);
    QCOMPARE(rows.first().at(4).isNull(), !stored.isValid());
    if (stored.isValid())
        QCOMPARE(rows.first().at(4).toLongLong(), stored.toLongLong());
}

void TestDeskGoods::invalidPriceKeepsEditorOpen()
{
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setPriceText("2,5元");
    // A refused save makes guarded() return false and leaves one error box in the scripted
    // messages, quoting the text that could not be read as a price.
    QVERIFY(!guarded([&] { e.actSave(); }));
    QVERIFY(e.editing());
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("error"));
    QVERIFY(d.boxes.shown.first().text.contains("2,5元"));
    QCOMPARE(e.priceText(), QStringLiteral("2,5元"));
    // Adding again while the bad price is pending refuses too.
    QVERIFY(!guarded([&] { e.actAdd(); }));
    // Correcting the text is enough to save. The draft survived both refusals, and the refused
    // second add left nothing behind, so exactly one row is stored.
    e.setPriceText("2.5");
    e.actSave();
    QCOMPARE(d.count("select count(*) from Goods"), 1);
    QCOMPARE(e.priceText(), QStringLiteral("2.5"));
}

void TestDeskGoods::categoryFilterIsExact()
{
    Desk d;
    d.goods("G1", "香烟", "中华", "45", "包");
    // The trailing space is deliberate: a filter that trimmed or matched by prefix would list this
    // goods too and give three rows instead of two.
    d.goods("G2", "香烟 ", "假烟", "1", "包");
    d.goods("G3", "饮料", "可乐", "2.5", "瓶");
    d.goods("G4", "香烟", "红塔山", "10", "包");
    auto &g = d.tables->tGoods;
    // The helper inserts with plain SQL behind the list's back, so the list shows the four goods
    // only after a refresh.
    g.refresh();
    GoodsEditor e(g, d.tables->goods);
    e.setCategory("香烟");
    QCOMPARE(g.recordCount(), 2);
    QCOMPARE(g.valueAt(0, "GNAME").toString(), QStringLiteral("中华"));
    QCOMPARE(g.valueAt(1, "GNAME").toString(), QStringLiteral("红塔山"));
    e.setCategory(GoodsEditor::allCaption());
    QCOMPARE(g.recordCount(), 4);
    // The caption for all goods switches the filter off; it is not matched against GTYPE as a
    // category name would be.
    QVERIFY(!g.filtered());
    e.setCategory("其它");
    QCOMPARE(g.recordCount(), 0);
    QVERIFY(!e.canDelete());
    QVERIFY(!e.canSelect());
    QCOMPARE(GoodsEditor::categories(), (QStringList{"饮料", "副食", "香烟", "点卡", "快餐", "其它"}));
}

// Picking a category while a goods is added or edited leaves it: a goods
// that was changed is stored first (its typed price too), one left as it
// was is dropped.
void TestDeskGoods::categoryChangeStoresTheGoodsBeingEdited()
{
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setField("GTYPE", "饮料");
    e.setField("GNAME", "绿茶");
    e.setPriceText("3");
    // Picking the category ends the add by storing the draft. The price is still only typed text
    // at this point, so it has to be parsed on the way, or the row would lack it.
    e.setCategory("饮料");
    QVERIFY(!e.editing());
    QCOMPARE(d.db->select("select GNAME, GPRICE from Goods").value(0),
             (QVariantList{"绿茶", QVariant::fromValue(*Money::parse("3"))}));
    QCOMPARE(d.tables->tGoods.recordCount(), 1);
    QCOMPARE(d.tables->tGoods.value("GNAME").toString(), QStringLiteral("绿茶"));

    // Nothing is changed in this edit, so leaving it for another category simply ends it.
    e.actEdit();
    QVERIFY(e.editing());
    e.setCategory(GoodsEditor::allCaption());
    QVERIFY(!e.editing());
    e.actEdit();
    e.setField("GNAME", "红茶");
    // The goods keeps its type 饮料, so after the new name is stored the cigarette filter hides it
    // and the list is empty.
    e.setCategory("香烟");
    QCOMPARE(d.db->scalar("select GNAME from Goods").toString(), QStringLiteral("红茶"));
    QCOMPARE(d.tables->tGoods.recordCount(), 0); // not a cigarette
    // Neither storing nor dropping asks the operator, unlike closeQuery().
    QVERIFY(d.boxes.shown.isEmpty());
}

void TestDeskGoods::commandAvailability()
{
    Desk d;
    // The Desk opens its tables on construction, so they are closed again to get the state before
    // a listener start.
    d.tables->closeAll();
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    QVERIFY(!e.canAdd() && !e.canEdit() && !e.canDelete() && !e.canSelect() && !e.editing());
    d.tables->openAll();
    // On an open but empty list adding and editing are offered, while deleting and selecting wait
    // for a row.
    QVERIFY(e.canAdd() && e.canEdit() && !e.canDelete() && !e.canSelect());
    e.actAdd();
    // During an add, another add stays available but edit does not.
    QVERIFY(e.canAdd() && !e.canEdit() && e.editing());
    e.setPriceText("1");
    e.actSave();
    QVERIFY(e.canAdd() && e.canEdit() && e.canDelete() && e.canSelect());
}

void TestDeskGoods::deleteAsksFirst()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.tables->tGoods.refresh();
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    // The scripted answers are used up in order, one per question: the first delete is declined
    // and keeps the row, the second goes through.
    d.boxes.answers = {Answer::No, Answer::Yes};
    QVERIFY(!e.actDelete());
    QCOMPARE(d.count("select count(*) from Goods"), 1);
    QVERIFY(e.actDelete());
    QCOMPARE(d.count("select count(*) from Goods"), 0);
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认删除数据？"));
}

void TestDeskGoods::closeQuery_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("badPrice");
    QTest::addColumn<bool>("mayClose");
    QTest::addColumn<int>("goodsAfter");
    // The Cancel here must never be used: without an open edit no question appears, and the test
    // checks that no box was shown.
    QTest::newRow("browsing: no question") << false << int(Answer::Cancel) << false << true << 0;
    QTest::newRow("Yes saves") << true << int(Answer::Yes) << false << true << 1;
    QTest::newRow("No drops") << true << int(Answer::No) << false << true << 0;
    QTest::newRow("Cancel stays") << true << int(Answer::Cancel) << false << false << 0;
    // Agreeing to save is not enough to close. The price "abc" makes the save fail, so the window
    // must stay and the draft with it.
    QTest::newRow("Yes with a failing save stays") << true << int(Answer::Yes) << true << false << 0;
}

void TestDeskGoods::closeQuery()
{
    QFETCH(bool, editing);
    QFETCH(int, answer);
    QFETCH(bool, badPrice);
    QFETCH(bool, mayClose);
    QFETCH(int, goodsAfter);
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    if (editing) {
        e.actAdd();
        e.setField("GNAME", "面包");
        e.setPriceText(badPrice ? "abc" : "4");
    }
    d.boxes.answers = {Answer(answer)};
    QCOMPARE(e.closeQuery(), mayClose);
    QCOMPARE(d.count("select count(*) from Goods"), goodsAfter);
    if (editing)
        QCOMPARE(d.boxes.shown.first().text, QStringLiteral("数据尚未保存，是否保存数据？"));
    else
        QVERIFY(d.boxes.shown.isEmpty());
    // The edit is over exactly when closing is allowed; a refused close keeps the draft open.
    QCOMPARE(e.editing(), !mayClose);
}

void TestDeskGoods::photoFormatByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // what the file really holds
    QTest::addColumn<bool>("ok");
    QTest::newRow("jpg") << "a.jpg" << QByteArray("JPEG") << true;
    QTest::newRow("JPG in capitals") << "b.JPG" << QByteArray("JPEG") << true;
    QTest::newRow("jpeg") << "c.Jpeg" << QByteArray("JPEG") << true;
    QTest::newRow("bmp") << "d.bmp" << QByteArray("BMP") << true;
    QTest::newRow("BMP in capitals") << "e.BMP" << QByteArray("BMP") << true;
    // Only the jpg and jpeg extensions, in whatever case, select the JPEG reader; this unknown one
    // falls back to bitmap.
    QTest::newRow("other extension read as bitmap") << "f.pic" << QByteArray("BMP") << true;
    // The contents are not sniffed to rescue a wrong name: a mismatch in either direction is an
    // error.
    QTest::newRow("JPEG under a bitmap name") << "g.bmp" << QByteArray("JPEG") << false;
    QTest::newRow("bitmap under a JPEG name") << "h.jpg" << QByteArray("BMP") << false;
}

void TestDeskGoods::photoFormatByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(!writeImage(path, QSize(40, 30), format).isEmpty());
    const PhotoResult r = loadPhotoFile(path);
    // Exactly one of the two results is filled: a bitmap on success or an error text on failure.
    QCOMPARE(r.bmp.isEmpty(), !ok);
    QCOMPARE(r.error.isEmpty(), ok);
    if (ok) {
        QVERIFY(r.bmp.startsWith("BM"));
        QCOMPARE(storedPhotoImage(r.bmp).size(), QSize(40, 30));
    }
}

void TestDeskGoods::photoStoredAsBitmapAndScaledDown()
{
    Desk d;
    const QString big = writeImage(d.dir.filePath("big.jpg"), QSize(1600, 800), "JPEG");
    const QString broken = d.dir.filePath("broken.jpg");
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Starts with the two bytes that open a JPEG, so the failure comes from decoding the rest
        // and not from a missing file.
        f.write("\xFF\xD8 not really a jpeg");
    }
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    // loadPhoto() returns an error text, empty on success. Without an open add or edit it refuses
    // even a good picture.
    QVERIFY(!e.loadPhoto(big).isEmpty()); // only while adding or editing
    e.actAdd();
    QCOMPARE(e.loadPhoto(big), QString());
    const QByteArray first = e.value("GPHOTO").toByteArray();
    QVERIFY(!e.loadPhoto(broken).isEmpty());
    QVERIFY(!e.loadPhoto(d.dir.filePath("missing.bmp")).isEmpty());
    QCOMPARE(e.value("GPHOTO").toByteArray(), first); // kept as it was
    e.setPriceText("1");
    e.actSave();

    const QByteArray stored = d.db->scalar("select GPHOTO from Goods").toByteArray();
    QVERIFY(stored.startsWith("BM"));
    // The offsets follow from the BMP layout: after the 14-byte file header, the bit count lies 14
    // bytes into the info header (14 + 14 = 28) and the compression field 16 bytes in (14 + 16 =
    // 30).
    QCOMPARE(qFromLittleEndian<quint16>(stored.constData() + 28), quint16(24)); // bits per pixel
    QCOMPARE(qFromLittleEndian<quint32>(stored.constData() + 30), quint32(0));  // uncompressed
    const QImage img = storedPhotoImage(stored);
    // The longer side is cut to the limit and the proportions stay, so 1600 x 800 ends up half as
    // high as it is wide.
    QCOMPARE(img.size(), QSize(kMaxPhotoSide, kMaxPhotoSide / 2));
}

void TestDeskGoods::storedPhotoHeaderSkipped()
{
    const QByteArray bmp = imageToBmp([] {
        QImage i(7, 5, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }());
    // Builds an 8-byte little-endian prefix of two 16-bit values and the 32-bit length of the
    // bitmap that follows. storedPhotoImage() must read a picture with or without it.
    QByteArray withHeader(8, '\0');
    qToLittleEndian<quint16>(1, withHeader.data());
    qToLittleEndian<quint16>(0x0100, withHeader.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), withHeader.data() + 4);
    withHeader += bmp;
    QCOMPARE(storedPhotoImage(bmp).size(), QSize(7, 5));
    QCOMPARE(storedPhotoImage(withHeader).size(), QSize(7, 5));
    // Empty or unreadable data gives a null image, so callers can test isNull() to see that there
    // is no picture.
    QVERIFY(storedPhotoImage({}).isNull());
    QVERIFY(storedPhotoImage("garbage").isNull());
}

QTEST_GUILESS_MAIN(TestDeskGoods)
#include "test_deskgoods.moc"
