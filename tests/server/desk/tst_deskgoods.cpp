// The goods catalogue without windows: numbers, fields and prices, the
// category filter, the commands offered, the close check, and the goods'
// pictures. Real SQLite files in a temporary folder, a fixed clock and
// scripted message boxes.

#include "server/desk/core/goodseditor.h"
#include "server/desk/core/goodsphoto.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::data::Money;
using bv::server::desk::test::Desk;
using bv::common::ui::Answer;

namespace {

// Returns the path it wrote, or an empty string when Qt could not save in that format, so a caller
// can check the write and use the path in one step.
QString writeImage(const QString &path, const QSize &size, const char *format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    img.setPixelColor(0, 0, Qt::blue);
    return img.save(path, format) ? path : QString();
}

} // namespace

// Qt Test runs a slot once for each row of the `_data` slot that shares its name. Tests that need
// the database build their own `Desk`, so goods numbers start at G0000000001 and row counts at
// zero whatever ran before.
class TestDeskGoods : public QObject {
    Q_OBJECT
private slots:
    void addGetsNextNumberEvenIfCancelled();
    void saveStoresFieldsAndPrice_data();
    void saveStoresFieldsAndPrice();
    void invalidPriceKeepsEditorOpen();
    void typedPriceStoredOrRefused_data();
    void typedPriceStoredOrRefused();
    void categoryFilterIsExact();
    void categoryChangeStoresTheGoodsBeingEdited();
    void commandAvailability();
    void deleteAsksFirst();
    void closeQuery_data();
    void closeQuery();
    void photoFormats_data();
    void photoFormats();
    void photoTransparencyAndMissingFile();
    void photoStoredAsBitmapAndScaledDown();
    void storedPhotoHeaderSkipped();
};

// ---------------------------------------------------------------- goods

void TestDeskGoods::addGetsNextNumberEvenIfCancelled()
{
    // The number is drawn when the add starts, not when it is saved. Cancelling therefore uses it
    // up: the first add gets G0000000001 and is dropped, the second gets G0000000002, and the
    // numbers may have gaps.
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000001"));
    QCOMPARE(e.value("GHIDE").toBool(), false);
    QVERIFY(e.editing());
    e.actCancel();
    QVERIFY(!e.editing());
    QCOMPARE(d.count("select count(*) from Goods"), 0);
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000002"));
}

void TestDeskGoods::saveStoresFieldsAndPrice_data()
{
    // Prices are stored as whole ten-thousandths of a yuan: 2.5 becomes 25000 and 3 becomes 30000.
    // An invalid QVariant stands for a null price in the database.
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QVariant>("stored");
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
    // The price goes in as typed text, apart from the other fields, because it is parsed when the
    // goods is saved. That is why a wrong price shows up at `actSave` and not here.
    e.setPriceText(priceText);
    e.actSave();
    QVERIFY(!e.editing());
    // The cast reads the bare integer in the column; a plain select of GPRICE gives a `Money`
    // value instead, as the category change test below relies on.
    const auto rows = d.db->select("select GTYPE, GNAME, GUNIT, GHIDE, cast(GPRICE as integer) from Goods");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toString(), QStringLiteral("饮料"));
    QCOMPARE(rows.first().at(2).toString(), QStringLiteral("杯"));
    QCOMPARE(rows.first().at(3).toBool(), true);
    // A blank price must end up as null. Storing 0 would turn "no price" into "free", which is a
    // different, valid price.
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
    // `guarded` returns false when the action inside it fails, and the failure reaches the user as
    // one error box. The editor must stay in its editing state so that the input can be corrected.
    QVERIFY(!guarded([&] { e.actSave(); }));
    QVERIFY(e.editing());
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("error"));
    QVERIFY(d.boxes.shown.first().text.contains("2,5元"));
    // Said as what it is, not as a failing database.
    QVERIFY(!d.boxes.shown.first().text.contains("数据库"));
    // The refused text stays in the price box as typed, so the user corrects it instead of
    // entering it again.
    QCOMPARE(e.priceText(), QStringLiteral("2,5元"));
    // Adding again while the bad price is pending refuses too.
    QVERIFY(!guarded([&] { e.actAdd(); }));
    // Once the price is corrected the same record saves. The count of 1 shows that neither the
    // refused save nor the refused second add left a row behind.
    e.setPriceText("2.5");
    e.actSave();
    QCOMPARE(d.count("select count(*) from Goods"), 1);
    QCOMPARE(e.priceText(), QStringLiteral("2.5"));
}

// The price box: typed text, and what is stored or the refusal shown
// before anything is stored.
void TestDeskGoods::typedPriceStoredOrRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored"); // ten-thousandths of a yuan; invalid: no price
    QTest::addColumn<QString>("refusal");
    // The %1 is replaced by the text as typed, so the message quotes the user's own input.
    const QString notNumber = QStringLiteral("单价“%1”不是数字，请输入以元为单位的数字，例如 2.5");
    // The smallest price step: 0.0001 yuan is one stored unit.
    QTest::newRow("four decimals") << "0.0001" << QVariant(qint64(1)) << "";
    QTest::newRow("blanks around") << " 12 " << QVariant(qint64(120000)) << "";
    // Digits past the fourth place are accepted while they are zeros: 1.250000 is 1.25, stored as
    // 12500. The row with 2.12345 has a real fifth digit and is refused, not rounded.
    QTest::newRow("zeros past the fourth place") << "1.250000" << QVariant(qint64(12500)) << "";
    QTest::newRow("a leading dot") << ".5" << QVariant(qint64(5000)) << "";
    QTest::newRow("zero") << "0" << QVariant(qint64(0)) << "";
    QTest::newRow("letters") << "abc" << QVariant() << notNumber.arg("abc");
    QTest::newRow("yuan sign") << "¥3" << QVariant() << notNumber.arg("¥3");
    QTest::newRow("only a dot") << "." << QVariant() << notNumber.arg(".");
    QTest::newRow("negative") << "-1" << QVariant() << QStringLiteral("单价不能是负数");
    QTest::newRow("five decimals") << "2.12345" << QVariant() << QStringLiteral("单价最多有四位小数");
    // Times 10000 this is about 1.23e18, which a signed 64-bit integer could still hold, so the
    // limit tested here lies below the integer's own range.
    QTest::newRow("too many yuan") << "123456789012345" << QVariant()
                                   << QStringLiteral("单价“123456789012345”太大");
}

void TestDeskGoods::typedPriceStoredOrRefused()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(QString, refusal);
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setField("GNAME", "绿茶");
    e.setPriceText(typed);
    const bool saved = guarded([&] { e.actSave(); });
    // An empty refusal marks a row whose price must be stored. Such a row ends here, and the
    // checks below are for refused prices.
    if (refusal.isEmpty()) {
        QVERIFY(saved);
        QVERIFY(d.boxes.shown.isEmpty());
        QCOMPARE(d.db->scalar("select cast(GPRICE as integer) from Goods").toLongLong(), stored.toLongLong());
        return;
    }
    QVERIFY(!saved);
    QVERIFY(e.editing());
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("error"));
    // The whole message is compared, so each kind of wrong input must give its own reason. The row
    // count that follows shows that the refusal came before anything was stored.
    QCOMPARE(d.boxes.shown.first().text, refusal);
    QCOMPARE(d.count("select count(*) from Goods"), 0);
}

void TestDeskGoods::categoryFilterIsExact()
{
    Desk d;
    d.goods("G1", "香烟", "中华", "45", "包");
    // This category ends in a blank. A filter that trimmed or matched by prefix would list it
    // among the cigarettes and give three goods instead of two.
    d.goods("G2", "香烟 ", "假烟", "1", "包");
    d.goods("G3", "饮料", "可乐", "2.5", "瓶");
    d.goods("G4", "香烟", "红塔山", "10", "包");
    auto &g = d.tables->tGoods;
    g.refresh();
    GoodsEditor e(g, d.tables->goods);
    e.setCategory("香烟");
    QCOMPARE(g.recordCount(), 2);
    QCOMPARE(g.valueAt(0, "GNAME").toString(), QStringLiteral("中华"));
    QCOMPARE(g.valueAt(1, "GNAME").toString(), QStringLiteral("红塔山"));
    // The "all" caption switches the filter off instead of matching it as a category name, so G2
    // with its odd category is listed again and all four goods show.
    e.setCategory(GoodsEditor::allCaption());
    QCOMPARE(g.recordCount(), 4);
    QVERIFY(!g.filtered());
    // No goods has this category, so the view is empty. Deleting and selecting act on a current
    // goods and must be off, although the table itself still holds four rows.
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
    // The new filter matches the goods being added, so after the save it is still in view and is
    // the current record.
    e.setCategory("饮料");
    QVERIFY(!e.editing());
    QCOMPARE(d.db->select("select GNAME, GPRICE from Goods").value(0),
             (QVariantList{"绿茶", QVariant::fromValue(*Money::parse("3"))}));
    QCOMPARE(d.tables->tGoods.recordCount(), 1);
    QCOMPARE(d.tables->tGoods.value("GNAME").toString(), QStringLiteral("绿茶"));

    // An edit without changes: the category change ends it, and there is nothing to store.
    e.actEdit();
    QVERIFY(e.editing());
    e.setCategory(GoodsEditor::allCaption());
    QVERIFY(!e.editing());
    e.actEdit();
    e.setField("GNAME", "红茶");
    // The renamed goods is a drink, so this filter hides it as soon as it is stored. The new name
    // is therefore read from the database and not from the filtered table.
    e.setCategory("香烟");
    QCOMPARE(d.db->scalar("select GNAME from Goods").toString(), QStringLiteral("红茶"));
    QCOMPARE(d.tables->tGoods.recordCount(), 0); // not a cigarette
    // Unlike `closeQuery`, changing the category saves without asking, so no box may have appeared
    // in any of these steps.
    QVERIFY(d.boxes.shown.isEmpty());
}

void TestDeskGoods::commandAvailability()
{
    Desk d;
    // With the tables closed no command may be offered. The editor is built in that state and must
    // follow the tables when they open later, without being created again.
    d.tables->closeAll();
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    QVERIFY(!e.canAdd() && !e.canEdit() && !e.canDelete() && !e.canSelect() && !e.editing());
    d.tables->openAll();
    // Open but empty: adding and editing are offered, while deleting and selecting need a goods to
    // act on.
    QVERIFY(e.canAdd() && e.canEdit() && !e.canDelete() && !e.canSelect());
    e.actAdd();
    // Adding stays available during an add, because a second `actAdd` deals with the pending goods
    // first; the test with the invalid price shows it refusing when that goods cannot be saved.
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
    // The answers are used up in order, one per question: the first delete is declined and the
    // second goes ahead. `actDelete` returns whether the goods was deleted.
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
    // The scripted answer is Cancel, which would keep the window open if a question were asked.
    // Closing is allowed here because nothing is being edited and no question comes.
    QTest::newRow("browsing: no question") << false << int(Answer::Cancel) << false << true << 0;
    QTest::newRow("Yes saves") << true << int(Answer::Yes) << false << true << 1;
    QTest::newRow("No drops") << true << int(Answer::No) << false << true << 0;
    QTest::newRow("Cancel stays") << true << int(Answer::Cancel) << false << false << 0;
    // Answering Yes is not enough to close: the save fails on the price "abc", so the window stays
    // open and the input is kept.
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
    // The question is the first box shown. In the row with the bad price the failing save may add
    // an error box after it, so the last box would be the wrong one to check.
    if (editing)
        QCOMPARE(d.boxes.shown.first().text, QStringLiteral("数据尚未保存，是否保存数据？"));
    else
        QVERIFY(d.boxes.shown.isEmpty());
    // The editor is still editing exactly when closing was refused; both Yes with a good save and
    // No must end the edit.
    QCOMPARE(e.editing(), !mayClose);
}

// A one-pixel GIF (Qt reads GIF but does not write it).
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=");

void TestDeskGoods::photoFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // what the file really holds; "gif", "png16", "broken", "empty"
    QTest::addColumn<QSize>("size");        // written
    QTest::addColumn<QSize>("stored");      // invalid: refused
    // Smaller than the photo box on both sides, so it must be stored at its own size: pictures are
    // scaled down but not enlarged.
    const QSize small(40, 30);
    QTest::newRow("png") << "a.png" << QByteArray("PNG") << small << small;
    // Twice the box's width of 150, so both sides are halved: 300 x 100 becomes 150 x 50.
    QTest::newRow("16-bit png") << "b.png" << QByteArray("png16") << QSize(300, 100) << QSize(150, 50);
    QTest::newRow("gif") << "c.gif" << QByteArray("gif") << QSize(1, 1) << QSize(1, 1);
    QTest::newRow("jpg") << "d.jpg" << QByteArray("JPEG") << small << small;
    QTest::newRow("JPG in capitals") << "e.JPG" << QByteArray("JPEG") << small << small;
    QTest::newRow("bmp") << "f.bmp" << QByteArray("BMP") << small << small;
    QTest::newRow("webp") << "g.webp" << QByteArray("WEBP") << small << small;
    // The content decides, not the name.
    QTest::newRow("png under a bitmap name") << "h.bmp" << QByteArray("PNG") << small << small;
    QTest::newRow("jpeg under no known name") << "i.pic" << QByteArray("JPEG") << small << small;
    // Here the height is the limit: 1000 shrinks to 157, and the width of 100 shrinks by the same
    // factor to 15.7, stored as 15.
    QTest::newRow("tall: the box's height") << "j.png" << QByteArray("PNG") << QSize(100, 1000) << QSize(15, 157);
    QTest::newRow("a camera's picture") << "k.jpg" << QByteArray("JPEG") << QSize(6000, 4000) << QSize(150, 100);
    // The width sets the scale: 6000 * 150 / 8000 is 112.5, stored as 112. Fractions are cut off,
    // not rounded up.
    QTest::newRow("a huge png") << "l.png" << QByteArray("PNG") << QSize(8000, 6000) << QSize(150, 112);
    // A default `QSize` is invalid (-1 x -1), which marks the row as one that must be refused.
    QTest::newRow("damaged jpeg") << "m.jpg" << QByteArray("broken") << QSize() << QSize();
    QTest::newRow("empty file") << "n.png" << QByteArray("empty") << QSize() << QSize();
}

void TestDeskGoods::photoFormats()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QSize, stored);
    // WebP support comes from an optional Qt image plug-in, so a Qt without it skips the row
    // instead of failing.
    if (format == "WEBP" && !QImageReader::supportedImageFormats().contains("webp"))
        QSKIP("this Qt has no WebP plug-in");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // These files are written by hand. The broken one starts with a JPEG signature but holds no
    // picture, and for "empty" nothing is written, which leaves a file of zero bytes.
    if (format == "gif" || format == "broken" || format == "empty") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (format == "gif")
            f.write(kGif);
        else if (format == "broken")
            f.write("\xFF\xD8\xFF\xE0 not really a jpeg");
    } else if (format == "png16") {
        QImage img(size, QImage::Format_RGBA64);
        img.fill(QColor(10, 200, 30));
        QVERIFY(img.save(path, "PNG"));
        // Reads the input back to prove that it kept its depth. Had Qt written 8 bits a channel,
        // the row would pass without testing a 16-bit picture.
        QImageReader check(path);
        QCOMPARE(check.read().format(), QImage::Format_RGBA64); // really 16 bits a channel
    } else {
        QVERIFY(!writeImage(path, size, format).isEmpty());
    }
    const PhotoResult r = loadPhotoFile(path);
    if (!stored.isValid()) {
        QVERIFY(r.bmp.isEmpty());
        QCOMPARE(r.error, QStringLiteral("无法读取图片文件“%1”：文件已损坏，或不是可用的图片格式（%2）")
                              .arg(QDir::toNativeSeparators(path), photoFormatNames()));
        return;
    }
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // Whatever the input format, the result is a Windows bitmap, which starts with the letters BM.
    QVERIFY(r.bmp.startsWith("BM"));
    const QImage img = storedPhotoImage(r.bmp);
    QCOMPARE(img.size(), stored);
    QVERIFY(img.width() <= kPhotoSize.width() && img.height() <= kPhotoSize.height());
}

// A transparent cut-out is stored on white; a file that is not there is
// refused in Chinese.
void TestDeskGoods::photoTransparencyAndMissingFile()
{
    QTemporaryDir dir;
    // The stored 24-bit bitmap has no transparency, so transparent pixels need a background.
    // `Qt::transparent` is black with zero alpha, so simply dropping the alpha would turn the
    // cut-out's surroundings black.
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    img.setPixelColor(10, 10, Qt::red);
    const QString path = dir.filePath("cut.png");
    QVERIFY(img.save(path));
    const PhotoResult r = loadPhotoFile(path);
    const QImage back = storedPhotoImage(r.bmp);
    QCOMPARE(back.pixelColor(0, 0), QColor(Qt::white));
    // At 20 x 20 the picture is not scaled, so the single red pixel is not blended with its
    // neighbours and can be compared exactly.
    QCOMPARE(back.pixelColor(10, 10), QColor(Qt::red));

    const QString missing = dir.filePath("missing.png");
    const PhotoResult none = loadPhotoFile(missing);
    QVERIFY(none.bmp.isEmpty());
    QCOMPARE(none.error, QStringLiteral("无法打开图片文件“%1”，请确认文件存在并且可以读取")
                             .arg(QDir::toNativeSeparators(missing)));
}

void TestDeskGoods::photoStoredAsBitmapAndScaledDown()
{
    Desk d;
    const QString big = writeImage(d.dir.filePath("big.jpg"), QSize(1600, 800), "JPEG");
    const QString broken = d.dir.filePath("broken.jpg");
    {
        // The block closes the file, and so flushes it, before `loadPhoto` reads it.
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8 not really a jpeg");
    }
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    QVERIFY(!e.loadPhoto(big).isEmpty()); // only while adding or editing
    e.actAdd();
    QCOMPARE(e.loadPhoto(big), QString());
    // Kept for comparison: a refused file returns a message and must leave the photo that was
    // loaded before it untouched.
    const QByteArray first = e.value("GPHOTO").toByteArray();
    QVERIFY(!e.loadPhoto(broken).isEmpty());
    QVERIFY(!e.loadPhoto(d.dir.filePath("missing.bmp")).isEmpty());
    QCOMPARE(e.value("GPHOTO").toByteArray(), first); // kept as it was
    e.setPriceText("1");
    e.actSave();

    const QByteArray stored = d.db->scalar("select GPHOTO from Goods").toByteArray();
    QVERIFY(stored.startsWith("BM"));
    // Offsets count from the start of the bitmap: after the 14-byte file header, the depth lies 14
    // bytes and the compression 16 bytes into the info header, which gives 28 and 30. Both are
    // little-endian.
    QCOMPARE(qFromLittleEndian<quint16>(stored.constData() + 28), quint16(24)); // bits per pixel
    QCOMPARE(qFromLittleEndian<quint32>(stored.constData() + 30), quint32(0));  // uncompressed
    const QImage img = storedPhotoImage(stored);
    // The source is twice as wide as it is high, so at the box's full width its height is half of
    // that width: 1600 x 800 becomes 150 x 75.
    QCOMPARE(img.size(), QSize(kPhotoSize.width(), kPhotoSize.width() / 2));
}

void TestDeskGoods::storedPhotoHeaderSkipped()
{
    const QByteArray bmp = imageToBmp([] {
        QImage i(7, 5, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }());
    // Builds an 8-byte header in front of the bitmap: two 16-bit values, then the bitmap's length
    // in 32 bits, all little-endian. `storedPhotoImage` must find the picture with or without it.
    // The sides differ, 7 and 5, so swapped dimensions would show.
    QByteArray withHeader(8, '\0');
    qToLittleEndian<quint16>(1, withHeader.data());
    qToLittleEndian<quint16>(0x0100, withHeader.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), withHeader.data() + 4);
    withHeader += bmp;
    QCOMPARE(storedPhotoImage(bmp).size(), QSize(7, 5));
    QCOMPARE(storedPhotoImage(withHeader).size(), QSize(7, 5));
    // Empty or unreadable bytes give a null image, so callers test `isNull` and need no error
    // handling.
    QVERIFY(storedPhotoImage({}).isNull());
    QVERIFY(storedPhotoImage("garbage").isNull());
}

// Runs on a QCoreApplication, without a GUI application: QImage works there, but widgets and
// QPixmap do not, so a test that needs them cannot go in this program.
QTEST_GUILESS_MAIN(TestDeskGoods)
#include "tst_deskgoods.moc"
