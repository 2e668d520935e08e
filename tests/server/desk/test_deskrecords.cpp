// The desk's record pages without windows: call blocking and lifting,
// order confirmation and its receipt, the goods catalogue rules and
// photos, the history filters and their export. Real SQLite files in a
// temporary folder, a fixed clock, scripted message boxes and a recording
// datagram sender.

#include "server/desk/core/callblocking.h"
#include "server/desk/core/goodseditor.h"
#include "server/desk/core/goodsphoto.h"
#include "server/desk/core/historybrowser.h"
#include "server/desk/core/saleconfirm.h"
#include "tests/server/desk/deskfixture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QProcess>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::data::Database;
using bv::server::data::DataSetState;
using bv::server::data::Money;
using bv::server::data::Tables;
using bv::server::desk::test::Sent;
using bv::common::ui::Answer;

namespace {

// The clock at `now`, tables open.
struct Desk : bv::server::desk::test::DeskDb {
    // The clock stands at half past a second, so a time that should hold whole seconds shows any
    // fraction left in it when compared with at(), which has none.
    Desk() : DeskDb(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 500))) {}

    // Rereads the call, sale, goods and block sets after a test has added rows. The braced list
    // compiles only while all seven members have the same type, so a set of another type needs a
    // call of its own.
    void refreshAll()
    {
        for (auto *ds : {&tables->tCall, &tables->qCallToday, &tables->tSale, &tables->qSaleNo,
                         &tables->qSaleYes, &tables->tGoods, &tables->tRejectCall})
            ds->refresh();
    }
    // For queries that yield one number. A null result reads as 0.
    int count(const QString &sql) { return db->scalar(sql).toInt(); }
    // Makes every later write to the table fail, as a full disk would.
    void breakWrites(const QString &table)
    {
        // arg() fills in every %1, so the table name goes into the trigger's name as well as its
        // target. Calling this twice for one table on the same Desk would clash with the triggers
        // already there.
        db->exec(QStringLiteral("create trigger no_ins_%1 before insert on %1 begin select raise(abort, 'disk I/O error'); end").arg(table));
        // Updates need a trigger of their own, because changing an existing row does not fire the
        // insert one. Deletes are not affected.
        db->exec(QStringLiteral("create trigger no_upd_%1 before update on %1 begin select raise(abort, 'disk I/O error'); end").arg(table));
    }
};

// A local time in March 2024 with no milliseconds; the tests give only the day and the time.
QDateTime at(int day, int h, int m = 0, int s = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m, s)); }

// Returns the path, or an empty string when the image could not be written. The format is passed
// to save() explicitly, so the contents may disagree with the file's extension, which
// photoFormatByName relies on. The size must be at least 1 by 1 for the single blue pixel.
QString writeImage(const QString &path, const QSize &size, const char *format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    img.setPixelColor(0, 0, Qt::blue);
    return img.save(path, format) ? path : QString();
}

} // namespace

// Drives the desk's command classes the way its pages would and checks three results: the rows in
// the database, the message boxes shown and the datagrams sent. A test builds its own Desk,
// scripts the answers, runs a command and compares. The commands keep to one order, which the
// failure tests guard: ask, store, then send, so that a machine is not told of something the
// database refused. Qt Test runs the private slots in the order declared here and pairs a _data
// slot with its test by name.
class TestDeskRecords : public QObject {
    Q_OBJECT
private slots:
    // blocking
    void blockEnd_data();
    void blockEnd();
    void blockTwiceKeepsOneRowWithLastEnd();
    void blockUsesSelectedCallsAddress();
    void blockStopsOnNoOrCancelOrEmpty_data();
    void blockStopsOnNoOrCancelOrEmpty();
    void blockNotStoredSendsNothing();
    void liftSendsToRemovedRowsMachine();
    void liftStopsOnNoOrEmpty();

    // confirmation
    void receiptText();
    void confirmMovesOrderAndSendsOneReceipt();
    void confirmDeletedGoodsHasEmptyNameAndNoUnit();
    void confirmFindsOrderHiddenByHistoryFilter();
    void confirmUnknownOrderDoesNothing();
    void confirmStopsOnNoOrEmpty();

    // goods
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

    // histories
    void callRangeIncludesBothDays_data();
    void callRangeIncludesBothDays();
    void saleSearchByGoodsAndConfirmation_data();
    void saleSearchByGoodsAndConfirmation();
    void allListsEverythingAndForgetsGoods();
    void deletingTodaysCallUpdatesTodaysList();
    void historyExportReadBack();
};

// ---------------------------------------------------------------- blocking

void TestDeskRecords::blockEnd_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QDateTime>("end");
    // Cut off, not rounded: 10:20:30.999 plus 3 hours is 13:20:30, where rounding would give
    // 13:20:31.
    QTest::newRow("fraction dropped") << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 999)) << 3
                                      << at(5, 13, 20, 30);
    // The date moves on with the hours: 23:30 plus 12 hours is 11:30 on the 6th.
    QTest::newRow("across midnight") << at(5, 23, 30) << 12 << at(6, 11, 30);
    QTest::newRow("one hour") << at(5, 0, 0) << 1 << at(5, 1, 0);
}

void TestDeskRecords::blockEnd()
{
    QFETCH(QDateTime, now);
    QFETCH(int, hours);
    QFETCH(QDateTime, end);
    QCOMPARE(CallBlocking::blockEnd(now, hours), end);
    // The offered captions run from 1 to 12 hours. These checks do not depend on the data row and
    // simply repeat for each.
    QCOMPARE(CallBlocking::hourEntries().size(), 12);
    QCOMPARE(CallBlocking::hourEntries().first(), QStringLiteral("1小时"));
    QCOMPARE(CallBlocking::hourEntries().last(), QStringLiteral("12小时"));
}

void TestDeskRecords::blockTwiceKeepsOneRowWithLastEnd()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    // 10:20:30.500 plus 5 hours, with the half second dropped. The return value is the end of the
    // block as stored and sent.
    QCOMPARE(b.rejectCall("pc07", "192.168.0.7", 5), at(5, 15, 20, 30));
    // Moves the clock on; the next block counts its hours from here, so 11:00 plus 2 gives 13:00.
    d.now = at(5, 11, 0);
    // A shorter block replaces a longer one: the last block wins.
    QCOMPARE(b.rejectCall("pc07b", "192.168.0.7", 2), at(5, 13, 0));
    QCOMPARE(d.count("select count(*) from RejectCall"), 1);
    QCOMPARE(d.db->scalar("select RCHOST from RejectCall").toString(), QStringLiteral("pc07b"));
    QCOMPARE(d.db->scalar("select RCDATE from RejectCall").toDateTime(), at(5, 13, 0));
    // Both blocks send a datagram, although the second changed a row instead of adding one. The
    // text is the end of the block, not its length.
    QCOMPARE(d.sent, (QList<Sent>{{"SendRejectCall", "2024-03-05 15:20:30", "192.168.0.7"},
                                  {"SendRejectCall", "2024-03-05 13:00:00", "192.168.0.7"}}));
    // Another address gets its own row; addresses are compared whole.
    b.rejectCall("pc70", "192.168.0.70", 1);
    QCOMPARE(d.count("select count(*) from RejectCall"), 2);
    QCOMPARE(d.tables->tRejectCall.recordCount(), 2);
}

void TestDeskRecords::blockUsesSelectedCallsAddress()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.call("pc02", "10.0.0.2", at(5, 9, 5));
    d.call("pc01", "10.0.0.1", at(5, 9, 10));
    // The other calls are of the 5th, the day the clock shows, which is why three of the four are
    // listed.
    d.call("pc09", "10.0.0.9", at(4, 9, 10)); // yesterday: not listed
    d.refreshAll();
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.recordCount(), 3);

    CallBlocking b(*d.tables, d.sender());
    int asked = 0;
    // Stands in for the dialog that asks for the hours. It counts its calls to show that the
    // dialog opens once for each question answered Yes, and it picks 2 hours.
    auto choose = [&asked] { ++asked; return std::optional<int>(2); };
    // Newest first: the first row is pc01's second call.
    d.boxes.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    QVERIFY(b.actRejectCall(choose));
    // Positions count from 0 and the newest call is first: 0 is pc01 at 9:10, 1 is pc02 at 9:05
    // and 2 is pc01 at 9:00.
    d.tables->qCallToday.moveTo(1); // pc02
    QVERIFY(b.actRejectCall(choose));
    d.tables->qCallToday.moveTo(2); // pc01's first call: same row again
    QVERIFY(b.actRejectCall(choose));
    QCOMPARE(asked, 3);
    // Three blocks but two rows, since the first and third calls share the address 10.0.0.1. All
    // three still send a datagram.
    QCOMPARE(d.count("select count(*) from RejectCall"), 2);
    QCOMPARE(d.sent.size(), 3);
    QCOMPARE(d.sent.at(0).address, QStringLiteral("10.0.0.1"));
    QCOMPARE(d.sent.at(1).address, QStringLiteral("10.0.0.2"));
    QCOMPARE(d.sent.at(2).address, QStringLiteral("10.0.0.1"));
    // Each question names the machine it is about.
    QCOMPARE(d.boxes.shown.size(), 3);
    QCOMPARE(d.boxes.shown.at(0).text, QStringLiteral("是否确认屏蔽所选机号的呼叫？\n机号：pc01\nIP地址：10.0.0.1"));
    QCOMPARE(d.boxes.shown.at(1).text, QStringLiteral("是否确认屏蔽所选机号的呼叫？\n机号：pc02\nIP地址：10.0.0.2"));
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("question"));
}

void TestDeskRecords::blockStopsOnNoOrCancelOrEmpty_data()
{
    QTest::addColumn<bool>("withCall");
    // The answer is carried as an int and cast back in the test, so the column needs no meta type
    // for Answer.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialogOk");
    QTest::addColumn<int>("boxes");
    // Yes and an accepted dialog are scripted on purpose: the empty list alone has to stop the
    // command, before the question.
    QTest::newRow("empty list: no question") << false << int(Answer::Yes) << true << 0;
    QTest::newRow("answered No") << true << int(Answer::No) << true << 1;
    QTest::newRow("dialog cancelled") << true << int(Answer::Yes) << false << 1;
}

// The three ways to stop end alike: false is returned, no row is stored and nothing is sent. They
// differ only in whether the question was shown.
void TestDeskRecords::blockStopsOnNoOrCancelOrEmpty()
{
    QFETCH(bool, withCall);
    QFETCH(int, answer);
    QFETCH(bool, dialogOk);
    QFETCH(int, boxes);
    Desk d;
    if (withCall) {
        d.call("pc01", "10.0.0.1", at(5, 9, 0));
        d.tables->qCallToday.requery();
    }
    d.boxes.answers = {Answer(answer)};
    CallBlocking b(*d.tables, d.sender());
    // An empty optional is how the dialog reports that it was cancelled.
    QVERIFY(!b.actRejectCall([dialogOk] { return dialogOk ? std::optional<int>(1) : std::nullopt; }));
    QCOMPARE(d.boxes.shown.size(), boxes);
    QCOMPARE(d.count("select count(*) from RejectCall"), 0);
    QVERIFY(d.sent.isEmpty());
}

// The row is stored before the datagram goes out, so a failed write must leave the machine untold.
// Otherwise it would show a block that the desk does not have.
void TestDeskRecords::blockNotStoredSendsNothing()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.tables->qCallToday.requery();
    d.breakWrites("RejectCall");
    d.boxes.answers = {Answer::Yes};
    CallBlocking b(*d.tables, d.sender());
    QVERIFY(!b.actRejectCall([] { return std::optional<int>(3); }));
    QVERIFY(d.sent.isEmpty());
    // The question comes first and the error second. The failure is reported in a box and the
    // command returns false.
    QCOMPARE(d.boxes.shown.size(), 2);
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QCOMPARE(d.tables->tRejectCall.state(), DataSetState::Browse); // the list stays usable
}

// Lifting removes the selected row, after which the list stands on another row or on none. The
// address therefore has to be taken before the delete, or the datagram would go to the wrong
// machine.
void TestDeskRecords::liftSendsToRemovedRowsMachine()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    b.rejectCall("pc01", "10.0.0.1", 1);
    b.rejectCall("pc02", "10.0.0.2", 1);
    d.now = at(5, 12, 0); // pc01's and pc02's blocks have ended, still listed
    // Forgets the two datagrams of the blocks, so that the list holds only what lifting sends.
    d.sent.clear();
    auto &list = d.tables->tRejectCall;
    // Selects the second machine; with pc01 selected, a mix-up of rows could go unnoticed.
    QVERIFY(list.locate("RCIP", "10.0.0.2"));
    d.boxes.answers = {Answer::Yes, Answer::Yes};
    QVERIFY(b.actUnRejectCall());
    // The text is the time of lifting, 12:00:00, not the end of the block, which was 11:20:30.
    QCOMPARE(d.sent, (QList<Sent>{{"SendUnRejectCall", "2024-03-05 12:00:00", "10.0.0.2"}}));
    QCOMPARE(list.recordCount(), 1);
    // The last one: the list becomes empty, the datagram still goes out.
    d.now = at(6, 0, 0); // exactly midnight: the date alone
    QVERIFY(b.actUnRejectCall());
    // At midnight the time part is left out of the text, so a reader of this datagram has to
    // accept a bare date as well.
    QCOMPARE(d.sent.last(), (Sent{"SendUnRejectCall", "2024-03-06", "10.0.0.1"}));
    QCOMPARE(list.recordCount(), 0);
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认取消所选机号的呼叫屏蔽？"));
}

// With nothing in the list no question is asked. With a block in it, No keeps the row and sends
// nothing.
void TestDeskRecords::liftStopsOnNoOrEmpty()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    QVERIFY(!b.actUnRejectCall());
    QVERIFY(d.boxes.shown.isEmpty());
    b.rejectCall("pc01", "10.0.0.1", 1);
    d.sent.clear();
    d.boxes.answers = {Answer::No};
    QVERIFY(!b.actUnRejectCall());
    QCOMPARE(d.count("select count(*) from RejectCall"), 1);
    QVERIFY(d.sent.isEmpty());
}

// ---------------------------------------------------------------- confirmation

void TestDeskRecords::receiptText()
{
    // The parts are separated by a carriage return alone, with no line feed. Three parts make two
    // of them, and the unit follows the quantity directly.
    const QString t = SaleConfirm::receiptText("可乐", "2", "瓶");
    QCOMPARE(t, QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶"));
    QVERIFY(!t.contains(QLatin1Char('\n')));
    QCOMPARE(t.count(QChar(0x0D)), 2);
}

// Confirming acts on the selected order, here the newest one. It moves from the unconfirmed to the
// confirmed list without a requery by the test, and one receipt goes to the machine that ordered.
void TestDeskRecords::confirmMovesOrderAndSendsOneReceipt()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    const QString sid = d.sale("G0000000001", 2, "10.0.0.2", at(5, 9, 30));
    d.refreshAll();
    auto &no = d.tables->qSaleNo;
    auto &yes = d.tables->qSaleYes;
    no.requery();
    QCOMPARE(no.recordCount(), 2);
    QCOMPARE(no.value("SID").toString(), sid); // newest first
    // Both orders are of the same goods at 2.5, so 1 + 2 pieces come to 7.5. After the newer one
    // is confirmed, its own sum is 2 * 2.5 = 5.
    QCOMPARE(no.sum("SSUM").value<Money>(), *Money::parse("7.5"));

    d.boxes.answers = {Answer::Yes};
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(c.actConfirmSale());
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认这笔交易？\n机号：pc2\n商品名称：可乐\n数量：2瓶"));
    QCOMPARE(d.sent, (QList<Sent>{{"SendSaleConfirm", "谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶", "10.0.0.2"}}));
    QCOMPARE(no.recordCount(), 1);
    QCOMPARE(yes.recordCount(), 1);
    QCOMPARE(yes.value("SID").toString(), sid);
    QCOMPARE(yes.value("SSUM").value<Money>(), *Money::parse("5"));
    QCOMPARE(d.db->scalar("select SCONFIRM from Sale where SID=?", {sid}).toBool(), true);
}

// An order outlives its goods. It can still be confirmed, and the receipt keeps its layout with an
// empty name and the bare quantity.
void TestDeskRecords::confirmDeletedGoodsHasEmptyNameAndNoUnit()
{
    Desk d;
    const QString sid = d.sale("G0000000099", 3, "10.0.0.3", at(5, 9, 0));
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(c.confirmSale(sid));
    QCOMPARE(d.sent.size(), 1);
    QCOMPARE(d.sent.first().text, QStringLiteral("谢谢你购买以下商品：\r商品名称：\r数量：3"));
}

// The history and the confirmation work on the same orders, and a search may have narrowed the
// Sale data set so that the order is out of view. Confirming has to find it by its number all the
// same, without clearing the narrowing that the history page shows.
void TestDeskRecords::confirmFindsOrderHiddenByHistoryFilter()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    const QString sid = d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    d.refreshAll();
    // The sale history left a narrowing on the Sale data set that hides it.
    SaleHistoryBrowser h(d.tables->tSale, d.tables->sales);
    // A range long before the order, chosen so that the set becomes empty.
    h.actSearch(QDate(2020, 1, 1), QDate(2020, 1, 2), false);
    QCOMPARE(d.tables->tSale.recordCount(), 0);
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(c.confirmSale(sid));
    QCOMPARE(d.sent.size(), 1);
    QVERIFY(d.tables->tSale.filtered()); // the history keeps its narrowing
}

// An order number that matches no order is refused quietly: false is returned and no receipt goes
// out. The quotes in the second number are part of its text.
void TestDeskRecords::confirmUnknownOrderDoesNothing()
{
    Desk d;
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(!c.confirmSale("S0000000042"));
    QVERIFY(!c.confirmSale("x' or '1'='1"));
    QVERIFY(d.sent.isEmpty());
}

void TestDeskRecords::confirmStopsOnNoOrEmpty()
{
    Desk d;
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(!c.actConfirmSale());
    QVERIFY(d.boxes.shown.isEmpty());
    // The order has to be stored before breakWrites below, whose insert trigger would refuse it
    // too.
    d.sale("G1", 1, "10.0.0.1", at(5, 9, 0));
    d.tables->qSaleNo.requery();
    d.boxes.answers = {Answer::No};
    QVERIFY(!c.actConfirmSale());
    // Its goods is not in the catalogue: no name, the quantity alone.
    QCOMPARE(d.boxes.shown.last().text, QStringLiteral("是否确认这笔交易？\n机号：pc1\n商品名称：\n数量：1"));
    // Up to here the answer was No, so the order has to be as it was before the question.
    QVERIFY(d.sent.isEmpty());
    QCOMPARE(d.count("select count(*) from Sale where SCONFIRM"), 0);
    // A failed post: the error box, no receipt, still unconfirmed.
    d.breakWrites("Sale");
    d.boxes.answers = {Answer::Yes};
    QVERIFY(!c.actConfirmSale());
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QVERIFY(d.sent.isEmpty());
    QCOMPARE(d.count("select count(*) from Sale where SCONFIRM"), 0);
}

// ---------------------------------------------------------------- goods

void TestDeskRecords::addGetsNextNumberEvenIfCancelled()
{
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    // The number is handed out when adding starts, not when the goods is saved.
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000001"));
    QCOMPARE(e.value("GHIDE").toBool(), false);
    QVERIFY(e.editing());
    e.actCancel();
    QVERIFY(!e.editing());
    QCOMPARE(d.count("select count(*) from Goods"), 0);
    // The table is still empty, yet the number goes on to 2. It is therefore not worked out from
    // the stored goods, and a cancelled number leaves a gap instead of being used again.
    e.actAdd();
    QCOMPARE(e.value("GID").toString(), QStringLiteral("G0000000002"));
}

void TestDeskRecords::saveStoresFieldsAndPrice_data()
{
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QVariant>("stored");
    // Prices are stored as whole ten-thousandths: 2.5 * 10000 = 25000 and 3 * 10000 = 30000. Blank
    // text is stored as null, which is not the same as a price of 0.
    QTest::newRow("decimal") << "2.5" << QVariant(qint64(25000));
    QTest::newRow("whole") << "3" << QVariant(qint64(30000));
    QTest::newRow("blank: no price") << "  " << QVariant();
}

void TestDeskRecords::saveStoresFieldsAndPrice()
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
    // The cast yields the stored integer itself. Without it the column comes back as Money, as
    // categoryChangeStoresTheGoodsBeingEdited shows, and the scale would go unchecked.
    const auto rows = d.db->select("select GTYPE, GNAME, GUNIT, GHIDE, cast(GPRICE as integer) from Goods");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toString(), QStringLiteral("饮料"));
    QCOMPARE(rows.first().at(2).toString(), QStringLiteral("杯"));
    QCOMPARE(rows.first().at(3).toBool(), true);
    // An invalid QVariant in the data row stands for a null price.
    QCOMPARE(rows.first().at(4).isNull(), !stored.isValid());
    if (stored.isValid())
        QCOMPARE(rows.first().at(4).toLongLong(), stored.toLongLong());
}

void TestDeskRecords::invalidPriceKeepsEditorOpen()
{
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setPriceText("2,5元");
    // guarded() reports the failed save in an error box and returns false. The editor has to stay
    // open with the typed text, so that the user can correct it instead of typing the goods again.
    QVERIFY(!guarded([&] { e.actSave(); }));
    QVERIFY(e.editing());
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("error"));
    QVERIFY(d.boxes.shown.first().text.contains("2,5元"));
    QCOMPARE(e.priceText(), QStringLiteral("2,5元"));
    // Adding again while the bad price is pending refuses too.
    QVERIFY(!guarded([&] { e.actAdd(); }));
    // With the price corrected the same goods is saved. A count of 1 shows that the refused second
    // add left no row behind.
    e.setPriceText("2.5");
    e.actSave();
    QCOMPARE(d.count("select count(*) from Goods"), 1);
    QCOMPARE(e.priceText(), QStringLiteral("2.5"));
}

void TestDeskRecords::categoryFilterIsExact()
{
    Desk d;
    d.goods("G1", "香烟", "中华", "45", "包");
    // The trailing space makes this a category of its own, so it must not appear under the plain
    // name.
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
    // The caption for all goods is not looked up as a category; it removes the filter.
    e.setCategory(GoodsEditor::allCaption());
    QCOMPARE(g.recordCount(), 4);
    QVERIFY(!g.filtered());
    // A category without goods leaves no record to act on, so deleting and selecting are off.
    e.setCategory("其它");
    QCOMPARE(g.recordCount(), 0);
    QVERIFY(!e.canDelete());
    QVERIFY(!e.canSelect());
    QCOMPARE(GoodsEditor::categories(), (QStringList{"饮料", "副食", "香烟", "点卡", "快餐", "其它"}));
}

// Picking a category while a goods is added or edited leaves it: a goods
// that was changed is stored first (its typed price too), one left as it
// was is dropped.
void TestDeskRecords::categoryChangeStoresTheGoodsBeingEdited()
{
    Desk d;
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    e.actAdd();
    e.setField("GTYPE", "饮料");
    e.setField("GNAME", "绿茶");
    e.setPriceText("3");
    // Leaving by way of the category list saves without a question, and the new row falls into the
    // chosen category, so it stays visible.
    e.setCategory("饮料");
    QVERIFY(!e.editing());
    // The column is read back as Money here, so the typed 3 is compared as a price and not as a
    // scaled number.
    QCOMPARE(d.db->select("select GNAME, GPRICE from Goods").value(0),
             (QVariantList{"绿茶", QVariant::fromValue(*Money::parse("3"))}));
    QCOMPARE(d.tables->tGoods.recordCount(), 1);
    QCOMPARE(d.tables->tGoods.value("GNAME").toString(), QStringLiteral("绿茶"));

    e.actEdit();
    QVERIFY(e.editing());
    // Nothing was changed since actEdit, so there is nothing to store and editing simply ends.
    e.setCategory(GoodsEditor::allCaption());
    QVERIFY(!e.editing());
    e.actEdit();
    e.setField("GNAME", "红茶");
    // The order matters: the new name is stored first and the filter then hides the row, because
    // its category is still drinks.
    e.setCategory("香烟");
    QCOMPARE(d.db->scalar("select GNAME from Goods").toString(), QStringLiteral("红茶"));
    QCOMPARE(d.tables->tGoods.recordCount(), 0); // not a cigarette
    QVERIFY(d.boxes.shown.isEmpty());
}

// Follows the commands through four states: tables closed, open but empty, adding, and one goods
// stored. The editor is made while the tables are closed and asks the data set each time, so it
// notices that they have opened.
void TestDeskRecords::commandAvailability()
{
    Desk d;
    d.tables->closeAll();
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    QVERIFY(!e.canAdd() && !e.canEdit() && !e.canDelete() && !e.canSelect() && !e.editing());
    d.tables->openAll();
    // An empty table already allows adding and editing, but deleting and selecting need a record.
    QVERIFY(e.canAdd() && e.canEdit() && !e.canDelete() && !e.canSelect());
    e.actAdd();
    // Adding stays available during an edit, while editing, already under way, does not.
    QVERIFY(e.canAdd() && !e.canEdit() && e.editing());
    e.setPriceText("1");
    e.actSave();
    QVERIFY(e.canAdd() && e.canEdit() && e.canDelete() && e.canSelect());
}

void TestDeskRecords::deleteAsksFirst()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.tables->tGoods.refresh();
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    // One answer for each delete, in order: No keeps the goods, Yes removes it.
    d.boxes.answers = {Answer::No, Answer::Yes};
    QVERIFY(!e.actDelete());
    QCOMPARE(d.count("select count(*) from Goods"), 1);
    QVERIFY(e.actDelete());
    QCOMPARE(d.count("select count(*) from Goods"), 0);
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认删除数据？"));
}

void TestDeskRecords::closeQuery_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("badPrice");
    QTest::addColumn<bool>("mayClose");
    QTest::addColumn<int>("goodsAfter");
    // Cancel is scripted because it would keep the editor open if the question were asked. Closing
    // is allowed, so it was not.
    QTest::newRow("browsing: no question") << false << int(Answer::Cancel) << false << true << 0;
    QTest::newRow("Yes saves") << true << int(Answer::Yes) << false << true << 1;
    QTest::newRow("No drops") << true << int(Answer::No) << false << true << 0;
    QTest::newRow("Cancel stays") << true << int(Answer::Cancel) << false << false << 0;
    // The user wants to save but the price cannot be read. Closing has to be refused, or the typed
    // goods would be lost.
    QTest::newRow("Yes with a failing save stays") << true << int(Answer::Yes) << true << false << 0;
}

// Closing is allowed when nothing is being edited, when the save succeeded or when the user
// dropped the changes. The goods count tells the last two apart.
void TestDeskRecords::closeQuery()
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
    // Whenever closing is allowed, editing has ended, and whenever it is refused, the editor is
    // still open.
    QCOMPARE(e.editing(), !mayClose);
}

void TestDeskRecords::photoFormatByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // what the file really holds
    QTest::addColumn<bool>("ok");
    // The name picks the reader: .jpg and .jpeg in any case mean JPEG, and the other names here
    // mean a bitmap. The contents are not used to correct a wrong name, so the last two rows fail.
    QTest::newRow("jpg") << "a.jpg" << QByteArray("JPEG") << true;
    QTest::newRow("JPG in capitals") << "b.JPG" << QByteArray("JPEG") << true;
    QTest::newRow("jpeg") << "c.Jpeg" << QByteArray("JPEG") << true;
    QTest::newRow("bmp") << "d.bmp" << QByteArray("BMP") << true;
    QTest::newRow("BMP in capitals") << "e.BMP" << QByteArray("BMP") << true;
    QTest::newRow("other extension read as bitmap") << "f.pic" << QByteArray("BMP") << true;
    QTest::newRow("JPEG under a bitmap name") << "g.bmp" << QByteArray("JPEG") << false;
    QTest::newRow("bitmap under a JPEG name") << "h.jpg" << QByteArray("BMP") << false;
}

// A result carries either the bitmap or an error text, not both and not neither. A JPEG comes out
// as a bitmap too, and a picture of 40 by 30 keeps its size.
void TestDeskRecords::photoFormatByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(!writeImage(path, QSize(40, 30), format).isEmpty());
    const PhotoResult r = loadPhotoFile(path);
    QCOMPARE(r.bmp.isEmpty(), !ok);
    QCOMPARE(r.error.isEmpty(), ok);
    if (ok) {
        QVERIFY(r.bmp.startsWith("BM"));
        QCOMPARE(storedPhotoImage(r.bmp).size(), QSize(40, 30));
    }
}

void TestDeskRecords::photoStoredAsBitmapAndScaledDown()
{
    Desk d;
    // Twice as wide as high, so that scaling down shows both the limit on the longer side and the
    // kept proportions.
    const QString big = writeImage(d.dir.filePath("big.jpg"), QSize(1600, 800), "JPEG");
    const QString broken = d.dir.filePath("broken.jpg");
    {
        // The inner block closes the file before it is loaded, so the bytes are on disk by then.
        // They begin like a JPEG but hold no picture, which makes the name right and the decoding
        // fail.
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8 not really a jpeg");
    }
    GoodsEditor e(d.tables->tGoods, d.tables->goods);
    QVERIFY(!e.loadPhoto(big).isEmpty()); // only while adding or editing
    e.actAdd();
    QCOMPARE(e.loadPhoto(big), QString());
    // Remembered to show that a failed load does not replace or clear a photo that is already set.
    const QByteArray first = e.value("GPHOTO").toByteArray();
    QVERIFY(!e.loadPhoto(broken).isEmpty());
    QVERIFY(!e.loadPhoto(d.dir.filePath("missing.bmp")).isEmpty());
    QCOMPARE(e.value("GPHOTO").toByteArray(), first); // kept as it was
    e.setPriceText("1");
    e.actSave();

    const QByteArray stored = d.db->scalar("select GPHOTO from Goods").toByteArray();
    QVERIFY(stored.startsWith("BM"));
    // The fixed offsets follow from the bitmap layout: a file header of 14 bytes, then an info
    // header with the bit count at 14 and the compression at 16, which gives 28 and 30.
    QCOMPARE(qFromLittleEndian<quint16>(stored.constData() + 28), quint16(24)); // bits per pixel
    QCOMPARE(qFromLittleEndian<quint32>(stored.constData() + 30), quint32(0));  // uncompressed
    const QImage img = storedPhotoImage(stored);
    // The longer side is brought to the limit and the other follows: 1600 by 800 becomes the limit
    // by half of it.
    QCOMPARE(img.size(), QSize(kMaxPhotoSide, kMaxPhotoSide / 2));
}

// Stored photos come in two forms, a plain bitmap and one with eight extra bytes in front. Both
// have to give the same picture, and data that is neither gives a null image.
void TestDeskRecords::storedPhotoHeaderSkipped()
{
    // The lambda is called on the spot, since filling the image takes a statement of its own.
    const QByteArray bmp = imageToBmp([] {
        QImage i(7, 5, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }());
    // Two 16-bit words and the 32-bit length of the bitmap, all little-endian: 2 + 2 + 4 = 8
    // bytes. The length counts the bitmap alone, without this header.
    QByteArray withHeader(8, '\0');
    qToLittleEndian<quint16>(1, withHeader.data());
    qToLittleEndian<quint16>(0x0100, withHeader.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), withHeader.data() + 4);
    withHeader += bmp;
    QCOMPARE(storedPhotoImage(bmp).size(), QSize(7, 5));
    QCOMPARE(storedPhotoImage(withHeader).size(), QSize(7, 5));
    // An empty photo is a normal case, such as goods without a picture, and must not be treated as
    // a header to skip.
    QVERIFY(storedPhotoImage({}).isNull());
    QVERIFY(storedPhotoImage("garbage").isNull());
}

// ---------------------------------------------------------------- histories

void TestDeskRecords::callRangeIncludesBothDays_data()
{
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QStringList>("hosts");
    // The end day counts in full. Stopping at its midnight would leave only b, and passing the
    // next midnight would add e.
    QTest::newRow("same day, midnight included") << QDate(2024, 3, 4) << QDate(2024, 3, 4)
                                                 << QStringList{"b", "c", "d"};
    QTest::newRow("two days") << QDate(2024, 3, 3) << QDate(2024, 3, 4) << QStringList{"a", "b", "c", "d"};
    QTest::newRow("begin after end") << QDate(2024, 3, 5) << QDate(2024, 3, 4) << QStringList{};
    QTest::newRow("no record") << QDate(2023, 1, 1) << QDate(2023, 1, 1) << QStringList{};
}

void TestDeskRecords::callRangeIncludesBothDays()
{
    QFETCH(QDate, begin);
    QFETCH(QDate, end);
    QFETCH(QStringList, hosts);
    Desk d;
    d.call("a", "1", at(3, 23, 59, 59));
    d.call("b", "1", at(4, 0, 0, 0));
    d.call("c", "1", at(4, 12, 0));
    d.call("d", "1", at(4, 23, 59, 59));
    d.call("e", "1", at(5, 0, 0, 0));
    auto &calls = d.tables->tCall;
    calls.refresh();
    CallHistoryBrowser h(calls, d.tables->calls);
    // The search narrows the data set that was handed to the browser, which is why the rows are
    // read from calls and not from h.
    h.actSearch(begin, end);
    QStringList got;
    for (int r = 0; r < calls.recordCount(); ++r)
        got << calls.valueAt(r, "CHOST").toString();
    QCOMPARE(got, hosts);
    // After a search the set stands on its first record, numbered 1, or reports 0 when nothing
    // matched.
    QCOMPARE(calls.recNo(), hosts.isEmpty() ? 0 : 1); // renumbered from 1
    QCOMPARE(h.canDelete(), !hosts.isEmpty());
}

void TestDeskRecords::saleSearchByGoodsAndConfirmation_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<bool>("includeUnconfirmed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("count");
    // Unconfirmed sales stay out unless asked for, so the sales of 4 and 3 pieces are missing here
    // and the sum is 1 + 2 = 3.
    QTest::newRow("confirmed only by default") << "" << false << 2 << qint64(3);
    QTest::newRow("with unconfirmed") << "" << true << 4 << qint64(10);
    QTest::newRow("one goods, confirmed") << "G1" << false << 1 << qint64(1);
    QTest::newRow("one goods, all") << "G1" << true << 2 << qint64(5);
}

void TestDeskRecords::saleSearchByGoodsAndConfirmation()
{
    QFETCH(QString, gid);
    QFETCH(bool, includeUnconfirmed);
    QFETCH(int, rows);
    QFETCH(qint64, count);
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.goods("G2", "副食", "面包", "4", "个");
    d.sale("G1", 1, "1.1.1.1", at(4, 9), true);
    d.sale("G1", 4, "1.1.1.1", at(4, 10), false);
    d.sale("G2", 2, "1.1.1.2", at(4, 11), true);
    d.sale("G2", 3, "1.1.1.2", at(4, 12), false);
    d.sale("G2", 7, "1.1.1.2", at(1, 12), true); // outside the range
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    // With no goods chosen the search covers all goods; setGoods is left out rather than called
    // with an empty number.
    if (!gid.isEmpty())
        h.setGoods(gid == "G1" ? "可乐" : "面包", gid);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), includeUnconfirmed);
    QCOMPARE(sales.recordCount(), rows);
    QCOMPARE(sales.sum("SCOUNT").toLongLong(), count);
    // Compares the mark for unconfirmed rows with the stored flag on each listed row, so the rows
    // that include both kinds test both answers.
    for (int r = 0; r < sales.recordCount(); ++r)
        QCOMPARE(SaleHistoryBrowser::isUnconfirmed(sales, r), !sales.valueAt(r, "SCONFIRM").toBool());
}

void TestDeskRecords::allListsEverythingAndForgetsGoods()
{
    Desk d;
    d.sale("G1", 1, "1.1.1.1", at(4, 9), true);
    d.sale("G1", 1, "1.1.1.1", at(4, 9), false);
    d.sale("G2", 1, "1.1.1.1", at(1, 9), false);
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.setGoods("可乐", "G1");
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    QCOMPARE(sales.recordCount(), 1);
    // Lifts the dates, the confirmation filter and the goods at once: all three sales are back,
    // and the chosen goods is cleared.
    h.actAll();
    QCOMPARE(sales.recordCount(), 3);
    QVERIFY(h.goodsName().isEmpty() && h.goodsId().isEmpty());
    // A search after "全部" no longer narrows by the forgotten goods.
    h.actSearch(QDate(2024, 3, 1), QDate(2024, 3, 4), true);
    QCOMPARE(sales.recordCount(), 3);
}

void TestDeskRecords::deletingTodaysCallUpdatesTodaysList()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.call("pc02", "10.0.0.2", at(5, 9, 5));
    d.refreshAll();
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.recordCount(), 2);
    CallHistoryBrowser h(d.tables->tCall, d.tables->calls);
    // The search leaves the older call, pc01, as the current record, and that is the one actDelete
    // removes.
    h.actSearch(QDate(2024, 3, 5), QDate(2024, 3, 5));
    d.boxes.answers = {Answer::No, Answer::Yes};
    QVERIFY(!h.actDelete());
    QVERIFY(h.actDelete());
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认删除所选记录？"));
    // The history and today's list are separate data sets over the same calls, so a delete in one
    // has to reach the other.
    QCOMPARE(d.tables->qCallToday.recordCount(), 1);
    QCOMPARE(d.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc02"));
}

void TestDeskRecords::historyExportReadBack()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.sale("G1", 2, "1.1.1.1", at(4, 9, 15, 7), true);
    d.sale("G1", 4, "1.1.1.1", at(4, 10), false); // filtered out
    d.sale("G404", 1, "1.1.1.2", at(4, 11), true); // goods gone
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    // The export writes what the search left in view, so the unconfirmed sale of 4 must not reach
    // the file or its totals.
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    const QString path = d.dir.filePath("销售.xls");
    QCOMPARE(h.actExcel(path), QString());

    QProcess p;
    p.start("/usr/bin/python3", {BV_XLSDUMP, path});
    // False here also covers a script that could not be started. The limit is 60 seconds.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray rowsOut = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .array().at(0).toObject().value("rows").toArray();
    // Checked before the cells, because the row numbers below count on the titles at 0, the
    // records at 1 and 2 and the footer at 3.
    QCOMPARE(rowsOut.size(), 4); // titles, two records, footer
    auto cell = [&](int r, int c) { return rowsOut.at(r).toArray().at(c); };
    QCOMPARE(cell(0, 0), QJsonValue(QJsonArray{"t", "序号"}));
    QCOMPARE(cell(1, 0), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(1, 1), QJsonValue(QJsonArray{"t", "pc1"}));
    QCOMPARE(cell(1, 2), QJsonValue(QJsonArray{"t", "可乐"}));
    QCOMPARE(cell(1, 3).toDouble(), 2.5);
    QCOMPARE(cell(1, 5).toDouble(), 2.0);
    QCOMPARE(cell(1, 6).toDouble(), 5.0);
    QCOMPARE(cell(1, 7), QJsonValue(QJsonArray{"t", "2024-03-04 09:15:07"}));
    // The goods of the second record is not in the catalogue, so its name cell is empty and its
    // sum reads as 0, adding nothing to the total.
    QCOMPARE(cell(2, 2), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(2, 6).toDouble(), 0.0);
    QCOMPARE(cell(3, 0), QJsonValue(QJsonArray{"t", "共计"}));
    QCOMPARE(cell(3, 5).toDouble(), 3.0);
    QCOMPARE(cell(3, 6).toDouble(), 5.0);
    // The last column changes its meaning in the footer: above it holds the time of the sale, here
    // the number of records.
    QCOMPARE(cell(3, 7).toDouble(), 2.0);
}

// Starts the tests without a GUI application, which is enough because QImage and QColor work
// without one. The moc file has to be included at the end since the class with Q_OBJECT is
// declared in this source file.
QTEST_GUILESS_MAIN(TestDeskRecords)
#include "test_deskrecords.moc"
