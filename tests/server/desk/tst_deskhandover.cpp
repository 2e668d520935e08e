// The shift report without windows: which orders it counts and how it
// totals them, confirming it (stored rows, stamps, the next report), a
// failed write, a stored handover read again after the catalogue and the
// orders changed, and its export read back by another program.

#include "server/desk/core/shifthandover.h"
#include "server/export/handoverexport.h"
#include "server/export/workbookwriter.h"
#include "tests/server/desk/handoverfixture.h"

#include <QtTest>

using namespace bv::server::desk;
using namespace bv::server::exporting;
using bv::server::desk::test::at;
using bv::server::desk::test::ShiftDesk;
using bv::server::desk::test::lineTexts;
using bv::server::data::Handover;
using bv::common::ui::Answer;

// Tests go through two entry points: `confirm` stores a report and returns the outcome, while
// `actConfirm` also asks the user and shows the result in a box. Both take a report made earlier,
// so a test can change the orders or the clock between the two steps.
class TestDeskHandover : public QObject {
    Q_OBJECT
private slots:
    void report_data();
    void report();
    void confirmStoresAndStamps();
    void refusedOrEmptyStoresNothing();
    void orderConfirmedWhileOpenWaitsForNextShift();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void storedHandoverReadsTheSame();
    void exportReadBack_data();
    void exportReadBack();
};

// ---------------------------------------------------------------- report

void TestDeskHandover::report_data()
{
    // The scenario number picks the orders created in the test's switch. A line reads
    // name|unit|price|quantity|amount. An invalid start means that there is no order and no
    // earlier handover to start from.
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("orders");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QDateTime>("start");
    QTest::newRow("no orders") << 0 << QStringList{} << 0 << 0 << "0" << QDateTime();
    QTest::newRow("only open and refused") << 1 << QStringList{} << 0 << 0 << "0" << QDateTime();
    // Cola is 2 + 1 = 3 at 2.5, which is 7.5; crisps are 3 at 3.3, which is 9.9; together 17.4.
    // The open order for 5 is left out. The start is 9:00, the earliest counted order, although it
    // was entered second.
    QTest::newRow("two goods, several orders")
        << 2 << QStringList{"可乐|瓶|2.5|3|7.5", "薯片|包|3.3|3|9.9"} << 3 << 6 << "17.4" << at(5, 9, 0);
    // A goods missing from the catalogue keeps its line and its quantity, but has no name, unit or
    // price and adds 0 to the amount. It still counts as an order, so there are 2 orders and 3
    // pieces for 2.5.
    QTest::newRow("deleted goods") << 3 << QStringList{"|||2|0", "可乐|瓶|2.5|1|2.5"} << 2 << 3 << "2.5"
                                   << at(5, 8, 0);
    // A shift is not cut at midnight: without an earlier handover it reaches back to the first
    // order counted, here on the evening before.
    QTest::newRow("two days") << 4 << QStringList{"可乐|瓶|2.5|5|12.5"} << 2 << 5 << "12.5" << at(4, 22, 0);
    // The start is the earlier handover's time, 9:45, not the order's own 9:00, so the periods of
    // two reports do not overlap.
    QTest::newRow("confirmed after a handover, placed before")
        << 5 << QStringList{"薯片|包|3.3|4|13.2"} << 1 << 4 << "13.2" << at(5, 9, 45);
}

void TestDeskHandover::report()
{
    QFETCH(int, scenario);
    QFETCH(QStringList, lines);
    QFETCH(int, orders);
    QFETCH(int, quantity);
    QFETCH(QString, amount);
    QFETCH(QDateTime, start);
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    // Scenario 0 has no case: it falls to the default and leaves the desk without orders.
    switch (scenario) {
    case 1:
        d.order("G0000000001", 2, at(5, 9, 0), ShiftDesk::Open);
        d.order("G0000000002", 1, at(5, 9, 5), ShiftDesk::Refused);
        break;
    case 2:
        d.order("G0000000002", 3, at(5, 9, 30));
        d.order("G0000000001", 2, at(5, 9, 0));
        d.order("G0000000001", 1, at(5, 10, 0));
        d.order("G0000000001", 5, at(5, 10, 5), ShiftDesk::Open);
        break;
    case 3:
        d.order("G0000000009", 2, at(5, 9, 0)); // never in the catalogue
        d.order("G0000000001", 1, at(5, 8, 0));
        break;
    case 4:
        d.order("G0000000001", 2, at(4, 22, 0));
        d.order("G0000000001", 3, at(5, 9, 0));
        break;
    case 5: {
        // Placed before the first handover, confirmed after it: the next
        // report holds it, starting at the first handover's time.
        const QString late = d.order("G0000000002", 4, at(5, 9, 0), ShiftDesk::Open);
        d.order("G0000000001", 1, at(5, 9, 30));
        d.now = at(5, 9, 45);
        // This first handover takes the 9:30 order with it. The late order is still open and so is
        // left for the report that follows.
        QCOMPARE(shift.confirm(shift.currentReport()), ShiftHandover::Outcome::Done);
        // Sets the clock to the time the other scenarios run at, because the report's date is
        // checked below against one value for all rows.
        d.now = at(5, 10, 20, 30);
        d.confirmLater(late);
        break;
    }
    default:
        break;
    }
    const ShiftReport r = shift.currentReport();
    QCOMPARE(lineTexts(r.handover), lines);
    QCOMPARE(r.handover.orders, qint64(orders));
    // The report carries the row ids of the orders it counted, one for each, so their number must
    // equal the order count.
    QCOMPARE(int(r.orderRowids.size()), orders);
    QCOMPARE(r.handover.quantity, qint64(quantity));
    QCOMPARE(r.handover.amount.toString(), amount);
    QCOMPARE(r.handover.start, start);
    QCOMPARE(r.handover.date, at(5, 10, 20, 30)); // whole seconds, as stored
    // A report on screen has no handover number yet; it counts as stored after it has been
    // confirmed.
    QVERIFY(!r.handover.isStored());
}

// ---------------------------------------------------------------- confirming

void TestDeskHandover::confirmStoresAndStamps()
{
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    const QString a = d.order("G0000000001", 2, at(5, 9, 0));
    const QString b = d.order("G0000000002", 1, at(5, 9, 30));
    const QString open = d.order("G0000000002", 7, at(5, 9, 40), ShiftDesk::Open);
    // Taken once at 10:20:30 and used for each confirmation of this shift below, like a window
    // left open while time goes on.
    const ShiftReport r = shift.currentReport();

    // No: nothing happens.
    d.boxes.answers = {Answer::No};
    QCOMPARE(shift.actConfirm(r), ShiftHandover::Outcome::Declined);
    // The question sums up what is about to be stored: two orders, 2 * 2.5 + 1 * 3.3 = 8.3. The
    // open order for 7 is not in it.
    QCOMPARE(d.boxes.shown.last().text,
             QStringLiteral("是否确认交班？\n时段：2024-03-05 09:00:00 至 2024-03-05 10:20:30\n订单数：2\n金额合计：8.3"));
    QCOMPARE(d.count("select count(*) from Handover"), 0);

    // The clock moves on between showing and confirming. The stored date must be the time of
    // confirming, 10:25, and not the 10:20:30 of the report.
    d.now = at(5, 10, 25);
    d.boxes.answers = {Answer::Yes};
    Handover stored;
    QCOMPARE(shift.actConfirm(r, &stored), ShiftHandover::Outcome::Done);
    QCOMPARE(stored.hid, QStringLiteral("H0000000001"));
    QCOMPARE(d.db->select("select HID, HDATE, HSTART, HORDERS, HCOUNT, HSUM from Handover"),
             (QList<QVariantList>{{"H0000000001", at(5, 10, 25), at(5, 9, 0), 2, 3,
                                   QVariant::fromValue(*bv::server::data::Money::parse("8.3"))}}));
    // Name, unit and price are written into the handover's own lines, which lets it be read later
    // without the catalogue.
    QCOMPARE(d.db->select("select HID, HGID, HGNAME, HGUNIT, HGPRICE, HCOUNT, HSUM from HandoverGoods order by rowid"),
             (QList<QVariantList>{
                 {"H0000000001", "G0000000001", "可乐", "瓶", QVariant::fromValue(*bv::server::data::Money::parse("2.5")), 2,
                  QVariant::fromValue(*bv::server::data::Money::parse("5"))},
                 {"H0000000001", "G0000000002", "薯片", "包", QVariant::fromValue(*bv::server::data::Money::parse("3.3")), 1,
                  QVariant::fromValue(*bv::server::data::Money::parse("3.3"))}}));
    QCOMPARE(d.stampOf(a), QStringLiteral("H0000000001"));
    QCOMPARE(d.stampOf(b), QStringLiteral("H0000000001"));
    // The open order keeps a null stamp; that is what leaves it for a later shift.
    QVERIFY(d.db->scalar("select SHANDOVER from Sale where SID=?", {open}).isNull());

    // The next report is empty and starts at this handover.
    const ShiftReport next = shift.currentReport();
    // With an earlier handover even an empty report has a start: that handover's time. Compare the
    // invalid start in the report rows without orders.
    QCOMPARE(next.handover.orders, qint64(0));
    QCOMPARE(next.handover.start, at(5, 10, 25));

    // The same report confirmed again stores nothing and says why.
    d.boxes.answers = {Answer::Yes};
    // The orders in this report are stamped by now, so storing it again would count them twice. It
    // is refused as stale, with an information box and not an error, and the old stamps stay.
    QCOMPARE(shift.actConfirm(r), ShiftHandover::Outcome::Stale);
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("info"));
    QCOMPARE(d.boxes.shown.last().text, ShiftHandover::staleText());
    QCOMPARE(d.count("select count(*) from Handover"), 1);
    QCOMPARE(d.count("select count(*) from HandoverGoods"), 2);
    QCOMPARE(d.stampOf(a), QStringLiteral("H0000000001"));
    // An order deleted in the history while its report was open: the same.
    // Its other order is not stamped either: the report is stored whole or
    // not at all.
    const QString e = d.order("G0000000002", 1, at(5, 10, 29));
    const QString c = d.order("G0000000001", 1, at(5, 10, 30));
    const ShiftReport withC = shift.currentReport();
    QCOMPARE(withC.handover.orders, qint64(2));
    // Deletes the order behind the report's back. The report still lists two orders, but one of
    // them can no longer be stamped.
    d.db->exec("delete from Sale where SID=?", {c});
    QCOMPARE(shift.confirm(withC), ShiftHandover::Outcome::Stale);
    QCOMPARE(d.count("select count(*) from Handover"), 1);
    QVERIFY(d.stampOf(e).isEmpty());
    // A fresh report is the way out of a stale one: it holds the remaining order, which is still
    // free.
    QCOMPARE(shift.currentReport().handover.orders, qint64(1));
}

void TestDeskHandover::refusedOrEmptyStoresNothing()
{
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    d.order("G0000000001", 2, at(5, 9, 0), ShiftDesk::Refused);
    d.order("G0000000001", 2, at(5, 9, 5), ShiftDesk::Open);
    // No answer is scripted, since an empty report must be turned down before the confirm
    // question. The single box is the information that there is nothing to hand over.
    QCOMPARE(shift.actConfirm(shift.currentReport()), ShiftHandover::Outcome::Empty);
    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("info"));
    QCOMPARE(d.boxes.shown.last().text, QStringLiteral("本班没有已确认的订单，无需交班。"));
    QCOMPARE(d.count("select count(*) from Handover"), 0);
    QCOMPARE(d.count("select count(*) from Sale where SHANDOVER is not null"), 0);
    // No number was drawn for it.
    QCOMPARE(d.count("select count(*) from CodeNum where CNTYPE='H'"), 0);
}

void TestDeskHandover::orderConfirmedWhileOpenWaitsForNextShift()
{
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    d.order("G0000000001", 1, at(5, 9, 0));
    const QString late = d.order("G0000000002", 2, at(5, 9, 10), ShiftDesk::Open);
    const ShiftReport shown = shift.currentReport();
    // The order was placed at 9:10, before the report was made, but confirmed after it. It must
    // not slip into the handover, because the user agreed to the figures shown.
    d.confirmLater(late); // while the report is on screen
    Handover stored;
    QCOMPARE(shift.confirm(shown, &stored), ShiftHandover::Outcome::Done);
    // Stored as shown: one order, one line.
    QCOMPARE(stored.orders, qint64(1));
    // Read back from the database, so this checks the rows written and not just the object that
    // `confirm` filled in.
    QCOMPARE(lineTexts(*shift.storedHandover(stored.hid)), QStringList{"可乐|瓶|2.5|1|2.5"});
    QVERIFY(d.stampOf(late).isEmpty());
    const ShiftReport next = shift.currentReport();
    // Nothing is lost between the shifts: the late order appears in the next report, 2 * 3.3 =
    // 6.6.
    QCOMPARE(lineTexts(next.handover), QStringList{"薯片|包|3.3|2|6.6"});
    QCOMPARE(next.handover.start, stored.date);
    // The second handover starts where the first ended.
    d.now = at(5, 18, 0);
    Handover second;
    QCOMPARE(shift.confirm(next, &second), ShiftHandover::Outcome::Done);
    QCOMPARE(second.hid, QStringLiteral("H0000000002"));
    // The period was fixed when the second report was made, so the start still equals the first
    // handover's date although the clock has moved on to 18:00.
    QCOMPARE(shift.storedHandover(second.hid)->start, stored.date);
    QCOMPARE(d.stampOf(late), QStringLiteral("H0000000002"));
}

void TestDeskHandover::failedWriteLeavesNothing_data()
{
    // Each row names one table that confirming writes to. A failure at any of these writes must
    // undo the others.
    QTest::addColumn<QString>("table");
    QTest::newRow("stamping the orders") << "Sale";
    QTest::newRow("the handover") << "Handover";
    QTest::newRow("its lines") << "HandoverGoods";
    QTest::newRow("the record number") << "CodeNum";
}

void TestDeskHandover::failedWriteLeavesNothing()
{
    QFETCH(QString, table);
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    d.order("G0000000001", 1, at(5, 9, 0));
    d.order("G0000000002", 2, at(5, 9, 10));
    const ShiftReport r = shift.currentReport();
    // Comes after the orders and the report, because creating orders also writes to Sale and would
    // fail in that row.
    d.breakWrites(table);
    d.boxes.answers = {Answer::Yes};
    QCOMPARE(shift.actConfirm(r), ShiftHandover::Outcome::Failed);
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QCOMPARE(d.count("select count(*) from Handover"), 0);
    QCOMPARE(d.count("select count(*) from HandoverGoods"), 0);
    QCOMPARE(d.count("select count(*) from Sale where SHANDOVER is not null"), 0);
    // The number is drawn in the same transaction, so it is given back too. If it were kept, the
    // retry below would get H0000000002 and leave a gap.
    QCOMPARE(d.count("select count(*) from CodeNum where CNTYPE='H'"), 0);
    QVERIFY(!d.db->scalar("select count(*) from sqlite_master").isNull()); // no transaction left open
    // Mended, the same report goes through with the first number.
    d.db->exec(QStringLiteral("drop trigger no_ins_%1").arg(table));
    // Inserts and updates are blocked by separate triggers, so both must go before the table
    // accepts the handover again.
    d.db->exec(QStringLiteral("drop trigger no_upd_%1").arg(table));
    Handover stored;
    // The report made before the failure is still valid: no order was stamped, so it is not stale
    // and needs no refresh.
    QCOMPARE(shift.confirm(r, &stored), ShiftHandover::Outcome::Done);
    QCOMPARE(stored.hid, QStringLiteral("H0000000001"));
    QCOMPARE(d.count("select count(*) from Sale where SHANDOVER='H0000000001'"), 2);
}

void TestDeskHandover::storedHandoverReadsTheSame()
{
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    d.order("G0000000001", 2, at(5, 9, 0));
    d.order("G0000000002", 1, at(5, 9, 30));
    Handover stored;
    QCOMPARE(shift.confirm(shift.currentReport(), &stored), ShiftHandover::Outcome::Done);
    const QStringList lines{"可乐|瓶|2.5|2|5", "薯片|包|3.3|1|3.3"};
    QCOMPARE(lineTexts(stored), lines);

    d.db->exec("update Goods set GPRICE=?, GNAME='百事可乐' where GID='G0000000001'",
               {QVariant::fromValue(*bv::server::data::Money::parse("9"))});
    d.db->exec("delete from Goods where GID='G0000000002'");
    // With price, name, goods and orders all changed or gone, the handover can come only from its
    // own stored rows. Read through the catalogue, the first line would show the new name and 2 *
    // 9 = 18 instead of 5.
    d.db->exec("delete from Sale");
    const auto again = shift.storedHandover(stored.hid);
    QVERIFY(again);
    QCOMPARE(lineTexts(*again), lines);
    QCOMPARE(again->hid, stored.hid);
    QCOMPARE(again->date, stored.date);
    QCOMPARE(again->start, at(5, 9, 0));
    QCOMPARE(again->orders, qint64(2));
    QCOMPARE(again->quantity, qint64(3));
    QCOMPARE(again->amount.toString(), QStringLiteral("8.3"));
    // An unknown number gives an empty result, which the caller must test before using it.
    QVERIFY(!shift.storedHandover("H0000000099"));
}

// ---------------------------------------------------------------- export

void TestDeskHandover::exportReadBack_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("stored");
    // A report that was not confirmed can be exported too. It has no handover number, so its sheet
    // lacks the line with number and time and is one row shorter.
    QTest::newRow("xls, on screen") << ".xls" << false;
    QTest::newRow("xls, stored") << ".xls" << true;
    QTest::newRow("xlsx, stored") << ".xlsx" << true;
}

void TestDeskHandover::exportReadBack()
{
    using bv::server::desk::test::bookRow;
    using bv::server::desk::test::textCell;
    QFETCH(QString, suffix);
    QFETCH(bool, stored);
    // The .xlsx writer is an optional part of the build; without it the row is skipped.
    if (suffix == ".xlsx" && !canWriteXlsx())
        QSKIP("this build has no .xlsx writer");
    ShiftDesk d;
    ShiftHandover shift(*d.tables);
    // Confirmed by a phone's staff member, at the desk, and before who
    // confirmed was kept.
    d.db->exec("update Sale set SBY='小王' where SID=?", {d.order("G0000000002", 3, at(5, 9, 30))});
    d.db->exec("update Sale set SBY='服务台' where SID=?", {d.order("G0000000001", 2, at(5, 9, 0))});
    // This order is special in two ways: its goods is not in the catalogue, which gives the blank
    // cells and the amount of 0, and nobody is recorded for it, which gives the last line of the
    // totals per person.
    d.order("G0000000009", 1, at(5, 9, 40));
    // Made after the updates above, so that the report sees who confirmed each order. The stored
    // case replaces it with the confirmed handover; as the clock does not move, both show the same
    // period.
    Handover h = shift.currentReport().handover;
    if (stored)
        QCOMPARE(shift.confirm(shift.currentReport(), &h), ShiftHandover::Outcome::Done);
    const QString path = d.dir.filePath("shift" + suffix);
    QCOMPARE(exportHandoverToFile(path, h), QString());

    const QJsonArray book = bv::server::desk::test::readBook(path);
    QCOMPARE(book.size(), 1);
    QCOMPARE(book.at(0).toObject().value("name").toString(), QStringLiteral("交班报表"));
    QCOMPARE(bookRow(book, 0).at(0), textCell("交班报表"));
    QCOMPARE(bookRow(book, 1).at(0), textCell("时段：2024-03-05 09:00:00 至 2024-03-05 10:20:30"));
    // Counts rows as they are checked, because a stored handover has one more line ahead of the
    // table and moves everything below it down by one.
    int row = 2;
    if (stored)
        QCOMPARE(bookRow(book, row++).at(0), textCell("交班单号：H0000000001　交班时间：2024-03-05 10:20:30"));
    QCOMPARE(bookRow(book, row++),
             (QJsonArray{textCell("序号"), textCell("商品名称"), textCell("单位"), textCell("价格"), textCell("数量"),
                         textCell("金额")}));
    // Numbers must come back as numbers and not as text, so that a spreadsheet can calculate with
    // them. Missing name, unit and price are empty cells.
    QCOMPARE(bookRow(book, row++), (QJsonArray{1, QJsonValue::Null, QJsonValue::Null, QJsonValue::Null, 1, 0}));
    QCOMPARE(bookRow(book, row++), (QJsonArray{2, textCell("可乐"), textCell("瓶"), 2.5, 2, 5}));
    QCOMPARE(bookRow(book, row++), (QJsonArray{3, textCell("薯片"), textCell("包"), 3.3, 3, 9.9}));
    // Totals of the three lines: 1 + 2 + 3 = 6 pieces and 0 + 5 + 9.9 = 14.9. The order count
    // shares the name column as text.
    QCOMPARE(bookRow(book, row++), (QJsonArray{textCell("共计"), textCell("3笔订单"), QJsonValue::Null,
                                               QJsonValue::Null, 6, 14.9}));
    // A row between, then the confirmed orders per person.
    const QJsonValue n = QJsonValue::Null;
    QCOMPARE(bookRow(book, row++), (QJsonArray{n, n, n, n, n, n}));
    QCOMPARE(bookRow(book, row++), (QJsonArray{textCell("按处理人统计"), n, n, n, n, n}));
    QCOMPARE(bookRow(book, row++),
             (QJsonArray{textCell("处理人"), textCell("订单数"), textCell("数量"), textCell("金额"), n, n}));
    // The lines per person must add up to the total above: 3 orders, 3 + 2 + 1 = 6 pieces, and 9.9
    // + 5 + 0 = 14.9.
    QCOMPARE(bookRow(book, row++), (QJsonArray{textCell("小王"), 1, 3, 9.9, n, n}));
    QCOMPARE(bookRow(book, row++), (QJsonArray{textCell("服务台"), 1, 2, 5, n, n}));
    QCOMPARE(bookRow(book, row++), (QJsonArray{textCell("（未记录）"), 1, 1, 0, n, n}));
    // By now the counter equals the number of rows checked, 13 on screen and 14 when stored, so
    // anything written after the last person would fail here.
    QCOMPARE(book.at(0).toObject().value("rows").toArray().size(), row);
}

QTEST_GUILESS_MAIN(TestDeskHandover)
#include "tst_deskhandover.moc"
