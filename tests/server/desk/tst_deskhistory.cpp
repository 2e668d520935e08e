// The call and sale histories without windows: their date ranges and
// filters, searching by machine and goods name, sorting by a column, the
// per-day totals, deleting from them, and their export read back. Real
// SQLite files in a temporary folder, a fixed clock and scripted message
// boxes.

#include "server/data/calltable.h"
#include "server/desk/core/shifthandover.h"
#include "server/desk/core/historybrowser.h"
#include "server/export/workbookwriter.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace bv::server::desk;
using namespace bv::server::exporting;
using bv::server::desk::test::at;
using bv::server::desk::test::Desk;
using bv::common::ui::Answer;

// Runs each case on a fresh Desk: the test stores calls or orders, refreshes the table, and puts a
// history browser over it. The browser filters and sorts that same table in place, so results are
// read from the table, not from the browser. Per-day totals are brought up to date with
// refreshDaily after a search, while an export needs no such call. Slots ending in _data supply
// the rows that the slot of the same name fetches with QFETCH, by column name and type.
class TestDeskHistory : public QObject {
    Q_OBJECT
private slots:
    void callRangeIncludesBothDays_data();
    void callRangeIncludesBothDays();
    void saleSearchByGoodsAndConfirmation_data();
    void saleSearchByGoodsAndConfirmation();
    void allListsEverythingAndForgetsGoods();
    void deletingTodaysCallUpdatesTodaysList();
    void historyExportReadBack();
    void sortByColumn_data();
    void sortByColumn();
    void sortKeepsFilterAndFollowsWrites();
    void callSearchByMachine_data();
    void callSearchByMachine();
    void saleSearchByMachineAndGoodsName_data();
    void saleSearchByMachineAndGoodsName();
    void callDailyTotals_data();
    void callDailyTotals();
    void saleDailyTotals();
    void exportHasDailySheet_data();
    void exportHasDailySheet();
    void refusedOrdersAreNeverMoney_data();
    void refusedOrdersAreNeverMoney();
};

namespace {

// Reads one field of the rows in their present filter and order, which lets a single comparison
// check both what is listed and how it is sorted.
QStringList column(const bv::server::data::DataSet &ds, const char *field)
{
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.valueAt(r, field).toString();
    return out;
}

// Day rows of the per-day totals as texts: "2024-03-03 2 1 2 5".
QStringList dailyRows(const DailyTotals &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c)
            cells << t.index(r, c).data().toString();
        out << cells.join(' ');
    }
    return out;
}

QJsonArray readBook(const QString &path)
{
    QProcess p;
    // BV_XLSDUMP is the script that prints a workbook as JSON: one object per sheet with its
    // "name" and "rows". A text cell is a pair such as ["t", "pc1"], a number stands plain and an
    // empty cell is null.
    p.start("/usr/bin/python3", {BV_XLSDUMP, path});
    // Any failure gives an empty array, so the callers' size checks fail and the script's own
    // message is in the log.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Four orders of 2024-03-04 with distinct machines, names and amounts,
// one of a goods that is gone, and one order outside the range.
void fourOrders(Desk &d)
{
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.goods("G2", "副食", "面包", "4", "个");
    d.goods("G3", "副食", "薯片", "6", "包");
    d.sale("G1", 1, "1.1.1.3", at(4, 9), true);   // pc3 可乐 2.5
    d.sale("G2", 1, "1.1.1.1", at(4, 10), true);  // pc1 面包 4
    d.sale("G3", 1, "1.1.1.2", at(4, 11), true);  // pc2 薯片 6
    d.sale("G404", 5, "1.1.1.4", at(4, 12), true); // pc4, goods gone: 0
    // Its quantity of 9 would turn the total of 8 into 17 if the date filter let it through.
    d.sale("G1", 9, "1.1.1.9", at(1, 12), true);  // outside the range
}

} // namespace

// ---------------------------------------------------------------- histories

void TestDeskHistory::callRangeIncludesBothDays_data()
{
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QStringList>("hosts");
    // "b" is at 00:00:00 and "d" at 23:59:59 of the day, and both belong to it; "a" is one second
    // too early and "e" falls on the next midnight.
    QTest::newRow("same day, midnight included") << QDate(2024, 3, 4) << QDate(2024, 3, 4)
                                                 << QStringList{"b", "c", "d"};
    QTest::newRow("two days") << QDate(2024, 3, 3) << QDate(2024, 3, 4) << QStringList{"a", "b", "c", "d"};
    // Reversed dates are not swapped: the search simply finds nothing.
    QTest::newRow("begin after end") << QDate(2024, 3, 5) << QDate(2024, 3, 4) << QStringList{};
    QTest::newRow("no record") << QDate(2023, 1, 1) << QDate(2023, 1, 1) << QStringList{};
}

void TestDeskHistory::callRangeIncludesBothDays()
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
    h.actSearch(begin, end);
    QStringList got;
    for (int r = 0; r < calls.recordCount(); ++r)
        got << calls.valueAt(r, "CHOST").toString();
    QCOMPARE(got, hosts);
    // The search puts the cursor on the first hit; with no hits the record number is 0.
    QCOMPARE(calls.recNo(), hosts.isEmpty() ? 0 : 1); // renumbered from 1
    // Deleting works on the current record, so it must be off when the list is empty.
    QCOMPARE(h.canDelete(), !hosts.isEmpty());
}

void TestDeskHistory::saleSearchByGoodsAndConfirmation_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<bool>("includeUnconfirmed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("count");
    // The quantities are all different, so the sum tells which orders were found: confirmed 1 + 2
    // = 3, with unconfirmed 1 + 4 + 2 + 3 = 10, and for G1 alone 1 or 1 + 4 = 5.
    QTest::newRow("confirmed only by default") << "" << false << 2 << qint64(3);
    QTest::newRow("with unconfirmed") << "" << true << 4 << qint64(10);
    QTest::newRow("one goods, confirmed") << "G1" << false << 1 << qint64(1);
    QTest::newRow("one goods, all") << "G1" << true << 2 << qint64(5);
}

void TestDeskHistory::saleSearchByGoodsAndConfirmation()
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
    // A quantity of 7 that would show in either sum if the range were ignored.
    d.sale("G2", 7, "1.1.1.2", at(1, 12), true); // outside the range
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    // An empty id means that no goods was chosen, so the browser is left without a goods filter.
    if (!gid.isEmpty())
        h.setGoods(gid == "G1" ? "可乐" : "面包", gid);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), includeUnconfirmed);
    QCOMPARE(sales.recordCount(), rows);
    QCOMPARE(sales.sum("SCOUNT").toLongLong(), count);
    // isUnconfirmed takes a row number of the filtered list, so it is checked on each row found,
    // not only on the current one.
    for (int r = 0; r < sales.recordCount(); ++r)
        QCOMPARE(SaleHistoryBrowser::isUnconfirmed(sales, r), !sales.valueAt(r, "SCONFIRM").toBool());
}

void TestDeskHistory::allListsEverythingAndForgetsGoods()
{
    Desk d;
    // No goods are stored in this test: choosing one filters by the id in the order and does not
    // need the goods record.
    d.sale("G1", 1, "1.1.1.1", at(4, 9), true);
    d.sale("G1", 1, "1.1.1.1", at(4, 9), false);
    d.sale("G2", 1, "1.1.1.1", at(1, 9), false);
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.setGoods("可乐", "G1");
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    // Goods, date and confirmation all narrow here: the second order is unconfirmed, and the third
    // is of another goods and another day.
    QCOMPARE(sales.recordCount(), 1);
    h.actAll();
    QCOMPARE(sales.recordCount(), 3);
    QVERIFY(h.goodsName().isEmpty() && h.goodsId().isEmpty());
    // A search after "全部" no longer narrows by the forgotten goods.
    h.actSearch(QDate(2024, 3, 1), QDate(2024, 3, 4), true);
    // If G1 were still remembered, the third order would be missing and the count would be 2.
    QCOMPARE(sales.recordCount(), 3);
}

void TestDeskHistory::deletingTodaysCallUpdatesTodaysList()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.call("pc02", "10.0.0.2", at(5, 9, 5));
    // Both lists must be loaded before the deletion, since the test is about the second one
    // following a change made through the first.
    d.refreshAll();
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.recordCount(), 2);
    CallHistoryBrowser h(d.tables->tCall, d.tables->calls);
    // Leaves the cursor on pc01, the record that the deletion below is about.
    h.actSearch(QDate(2024, 3, 5), QDate(2024, 3, 5));
    // One answer for each actDelete call: the first is refused and must keep the record, the
    // second deletes it.
    d.boxes.answers = {Answer::No, Answer::Yes};
    QVERIFY(!h.actDelete());
    QVERIFY(h.actDelete());
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认删除所选记录？"));
    // The test does not requery in between, so the deletion itself has to bring today's list up to
    // date.
    QCOMPARE(d.tables->qCallToday.recordCount(), 1);
    QCOMPARE(d.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc02"));
}

void TestDeskHistory::historyExportReadBack()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.sale("G1", 2, "1.1.1.1", at(4, 9, 15, 7), true);
    // Inside the date range but unconfirmed: if it were exported there would be five rows and a
    // quantity of 7.
    d.sale("G1", 4, "1.1.1.1", at(4, 10), false); // filtered out
    d.sale("G404", 1, "1.1.1.2", at(4, 11), true); // goods gone
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    const QString path = d.dir.filePath("销售.xls");
    QCOMPARE(h.actExcel(path), QString());

    QProcess p;
    p.start("/usr/bin/python3", {BV_XLSDUMP, path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray rowsOut = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .array().at(0).toObject().value("rows").toArray();
    // The export follows the filter, so the unconfirmed order is absent.
    QCOMPARE(rowsOut.size(), 4); // titles, two records, footer
    auto cell = [&](int r, int c) { return rowsOut.at(r).toArray().at(c); };
    QCOMPARE(cell(0, 0), QJsonValue(QJsonArray{"t", "序号"}));
    QCOMPARE(cell(1, 0).toDouble(), 1.0); // 序号
    QCOMPARE(cell(2, 0).toDouble(), 2.0);
    QCOMPARE(cell(1, 1), QJsonValue(QJsonArray{"t", "pc1"}));
    QCOMPARE(cell(1, 2), QJsonValue(QJsonArray{"t", "可乐"}));
    QCOMPARE(cell(1, 3).toDouble(), 2.5);
    QCOMPARE(cell(1, 5).toDouble(), 2.0);
    // The amount is price times quantity, 2.5 × 2.
    QCOMPARE(cell(1, 6).toDouble(), 5.0);
    QCOMPARE(cell(1, 7), QJsonValue(QJsonArray{"t", "2024-03-04 09:15:07"}));
    // With the goods gone there is no name, so the cell is empty, not an empty text. The amount is
    // 0, yet the quantity still counts in the footer: 2 + 1 = 3.
    QCOMPARE(cell(2, 2), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(2, 6).toDouble(), 0.0);
    QCOMPARE(cell(3, 0), QJsonValue(QJsonArray{"t", "共计"}));
    QCOMPARE(cell(3, 5).toDouble(), 3.0);
    QCOMPARE(cell(3, 6).toDouble(), 5.0);
    // The footer under the time column is the number of orders, not a sum.
    QCOMPARE(cell(3, 7).toDouble(), 2.0);
}

// ---------------------------------------------------------------- sorting

void TestDeskHistory::sortByColumn_data()
{
    // Grid columns of the sale history: 0 序号, 1 机号, 2 商品名称 (looked
    // up), 3 价格, 4 单位, 5 数量, 6 金额 (computed), 7 购买时间, 8 备注.
    QTest::addColumn<int>("gridColumn");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("hosts");
    // With no clicks the column is never used; -1 is also what sortColumn reports while nothing is
    // sorted.
    QTest::newRow("stored order") << -1 << 0 << QStringList{"pc3", "pc1", "pc2", "pc4"};
    QTest::newRow("machine") << 1 << 1 << QStringList{"pc1", "pc2", "pc3", "pc4"};
    QTest::newRow("machine reversed") << 1 << 2 << QStringList{"pc4", "pc3", "pc2", "pc1"};
    // A missing name (goods gone) sorts first, as SQL puts nulls.
    QTest::newRow("goods name, a lookup") << 2 << 1 << QStringList{"pc4", "pc3", "pc2", "pc1"};
    // Names go by character code, not by pronunciation: 可 (U+53EF), 薯 (U+85AF), 面 (U+9762). That
    // puts 薯片 before 面包 when ascending, and this row is the exact reverse, with the missing name
    // last.
    QTest::newRow("goods name reversed") << 2 << 2 << QStringList{"pc1", "pc2", "pc3", "pc4"};
    // The amounts are 0, 2.5, 4 and 6 for pc4, pc3, pc1 and pc2.
    QTest::newRow("amount, computed") << 6 << 1 << QStringList{"pc4", "pc3", "pc1", "pc2"};
    QTest::newRow("amount reversed") << 6 << 2 << QStringList{"pc2", "pc1", "pc3", "pc4"};
    // Equal quantities go by time, in the column's direction.
    QTest::newRow("quantity, ties by time") << 5 << 1 << QStringList{"pc3", "pc1", "pc2", "pc4"};
    // pc4 leads with 5. The other three have 1 each and go from the latest, 11:00, to the
    // earliest, 09:00.
    QTest::newRow("quantity reversed") << 5 << 2 << QStringList{"pc4", "pc2", "pc1", "pc3"};
    QTest::newRow("time reversed") << 7 << 2 << QStringList{"pc4", "pc2", "pc1", "pc3"};
    QTest::newRow("three clicks: ascending again") << 1 << 3 << QStringList{"pc1", "pc2", "pc3", "pc4"};
    // The running number only counts the rows shown, so a click on it sorts nothing.
    QTest::newRow("number column: stored order") << 0 << 1 << QStringList{"pc3", "pc1", "pc2", "pc4"};
}

void TestDeskHistory::sortByColumn()
{
    QFETCH(int, gridColumn);
    QFETCH(int, clicks);
    QFETCH(QStringList, hosts);
    Desk d;
    fourOrders(d);
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), false);
    // Each call stands for one click on the header; a repeat on the same column turns the
    // direction round.
    for (int i = 0; i < clicks; ++i)
        h.sortByColumn(gridColumn);
    QCOMPARE(column(sales, "SHOST"), hosts);
    // Mirrors the expected rule: column 0 never counts as sorted, and an even number of clicks
    // means descending, so two clicks descend and three ascend again.
    const bool sorted = gridColumn > 0 && clicks > 0;
    QCOMPARE(h.sortColumn(), sorted ? gridColumn : -1);
    QCOMPARE(h.sortDescending(), sorted && clicks % 2 == 0);
    // The footers are those of the whole filtered set, whatever the order.
    QCOMPARE(sales.recordCount(), 4);
    QCOMPARE(sales.sum("SCOUNT").toLongLong(), qint64(8));
    QCOMPARE(sales.sum("SSUM").value<bv::server::data::Money>().toString(), QStringLiteral("12.5"));
}

// The order stays through a new search, "全部" and a write, and rows added
// meanwhile take their place in it.
void TestDeskHistory::sortKeepsFilterAndFollowsWrites()
{
    Desk d;
    d.call("pc02", "1", at(4, 9));
    d.call("pc01", "1", at(4, 10));
    d.call("pc03", "1", at(2, 10));
    auto &calls = d.tables->tCall;
    calls.refresh();
    CallHistoryBrowser h(calls, d.tables->calls);
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4));
    // Two calls on the machine column, for descending order.
    h.sortByColumn(1);
    h.sortByColumn(1);
    QCOMPARE(column(calls, "CHOST"), (QStringList{"pc02", "pc01"}));
    h.actAll();
    // "全部" drops the date range but not the order, so pc03 of the 2nd comes in at the top.
    QCOMPARE(column(calls, "CHOST"), (QStringList{"pc03", "pc02", "pc01"}));
    // Written through the store, not through the browser, and the test does not refresh: the open
    // list has to pick the new call up by itself, at its sorted place.
    d.tables->calls.record(d.db->newId("C"), "pc00", "1", QStringLiteral("呼叫网管"), at(4, 11));
    QCOMPARE(column(calls, "CHOST"), (QStringList{"pc03", "pc02", "pc01", "pc00"}));
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4));
    // The date range hides pc03 again, while the call added meanwhile lies inside it and stays.
    QCOMPARE(column(calls, "CHOST"), (QStringList{"pc02", "pc01", "pc00"}));
    QVERIFY(h.sortDescending());
}

// ---------------------------------------------------------------- search

void TestDeskHistory::callSearchByMachine_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QStringList>("hosts");
    const QDate all(2024, 3, 1), day4(2024, 3, 4);
    // Spaces alone count as no machine typed. The names come back in time order, where equal times
    // keep the order of storing; pc09 is last because its expected place follows the order it was
    // stored in.
    QTest::newRow("blank: every machine") << "  " << all << QStringList{"PC01", "pc02", "a%b", "a_b", "axb", "吧台1", "pc09"};
    // The text may match anywhere in the name and in either case, hence PC01.
    QTest::newRow("any case") << "pc0" << all << QStringList{"PC01", "pc02", "pc09"};
    QTest::newRow("upper case typed") << "PC02" << all << QStringList{"pc02"};
    QTest::newRow("% is a character") << "%" << all << QStringList{"a%b"};
    // As an SQL wildcard the underscore would also find "a%b" and "axb".
    QTest::newRow("_ is a character") << "a_b" << all << QStringList{"a_b"};
    QTest::newRow("Chinese") << "吧台" << all << QStringList{"吧台1"};
    // The text is a quote and one backslash. It must neither break the query nor match anything.
    QTest::newRow("quote and backslash") << "'\\" << all << QStringList{};
    // pc09 fits the name but was called on the 2nd, before the range begins.
    QTest::newRow("with the date range") << "pc" << day4 << QStringList{"PC01", "pc02"};
    QTest::newRow("nothing") << "zz" << all << QStringList{};
}

void TestDeskHistory::callSearchByMachine()
{
    QFETCH(QString, host);
    QFETCH(QDate, begin);
    QFETCH(QStringList, hosts);
    Desk d;
    for (const char *h : {"PC01", "pc02", "a%b", "a_b", "axb", "吧台1"})
        d.call(QString::fromUtf8(h), "1", at(4, 9));
    d.call("pc09", "1", at(2, 9)); // an earlier day
    auto &calls = d.tables->tCall;
    calls.refresh();
    CallHistoryBrowser h(calls, d.tables->calls);
    h.actSearch(begin, QDate(2024, 3, 5), host);
    QCOMPARE(column(calls, "CHOST"), hosts);
}

void TestDeskHistory::saleSearchByMachineAndGoodsName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("goodsText");
    QTest::addColumn<QString>("gid");
    QTest::addColumn<bool>("includeUnconfirmed");
    QTest::addColumn<QStringList>("hosts");
    QTest::newRow("goods name contains") << "" << "薯" << "" << true << QStringList{"pc2"};
    // pc3 and pc5 both ordered 可乐, pc5 without confirmation, which is why the next row loses it.
    QTest::newRow("goods name, other part") << "" << "乐" << "" << true << QStringList{"pc3", "pc5"};
    QTest::newRow("confirmed only") << "" << "乐" << "" << false << QStringList{"pc3"};
    QTest::newRow("machine and goods") << "PC5" << "可" << "" << true << QStringList{"pc5"};
    // The conditions are joined with "and": G1 is 可乐, which has no 面 in its name, so nothing is
    // left.
    QTest::newRow("chosen goods and name") << "" << "面" << "G1" << true << QStringList{};
    QTest::newRow("chosen goods and machine") << "pc" << "" << "G1" << true << QStringList{"pc3", "pc5"};
    // Taken as a wildcard, the percent sign would match every order that has a name.
    QTest::newRow("% in a name") << "" << "%" << "" << true << QStringList{"pc6"};
    // An order whose goods is gone has no name to match.
    QTest::newRow("goods gone") << "pc4" << "" << "" << true << QStringList{"pc4"};
    QTest::newRow("goods gone, a name asked") << "pc4" << "乐" << "" << true << QStringList{};
}

void TestDeskHistory::saleSearchByMachineAndGoodsName()
{
    QFETCH(QString, host);
    QFETCH(QString, goodsText);
    QFETCH(QString, gid);
    QFETCH(bool, includeUnconfirmed);
    QFETCH(QStringList, hosts);
    Desk d;
    fourOrders(d);
    d.goods("G5", "饮料", "100%果汁", "8", "瓶");
    d.sale("G1", 1, "1.1.1.5", at(5, 9), false); // pc5 可乐, unconfirmed
    d.sale("G5", 1, "1.1.1.6", at(5, 9), true);  // pc6 100%果汁
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    if (!gid.isEmpty())
        h.setGoods("可乐", gid);
    // The range reaches to the 5th to include the two orders added above, but still leaves out the
    // one of the 1st.
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), includeUnconfirmed, host, goodsText);
    QCOMPARE(column(sales, "SHOST"), hosts);
}

// ---------------------------------------------------------------- per day

void TestDeskHistory::callDailyTotals_data()
{
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("rows");
    // 日期 呼叫网管 呼叫服务员 文字呼叫 合计
    QTest::newRow("days with nothing listed")
        << QDate(2024, 3, 2) << QDate(2024, 3, 6) << "" << false
        << QStringList{"2024-03-02 0 0 0 0", "2024-03-03 2 1 2 5", "2024-03-04 0 0 0 0",
                       "2024-03-05 1 0 0 1", "2024-03-06 0 0 0 0"};
    // The case of the name does not matter here either. pc1 made one call of the first kind at
    // midnight and one text call at 23:59:59, so both edges of the day are counted.
    QTest::newRow("one machine") << QDate(2024, 3, 3) << QDate(2024, 3, 3) << "PC1" << false
                                 << QStringList{"2024-03-03 1 0 1 2"};
    // A reversed range has no days at all, not a row of zeros.
    QTest::newRow("begin after end") << QDate(2024, 3, 5) << QDate(2024, 3, 3) << "" << false << QStringList{};
    // A range of decades lists the days its records span.
    QTest::newRow("wide range") << QDate(2000, 1, 1) << QDate(2040, 12, 31) << "" << false
                                << QStringList{"2024-03-03 2 1 2 5", "2024-03-04 0 0 0 0", "2024-03-05 1 0 0 1"};
    // No dates are needed: the span runs from the first record's day to the last one's, and the
    // empty 4th in between still gets its row.
    QTest::newRow("全部: first to last day") << QDate() << QDate() << "" << true
                                           << QStringList{"2024-03-03 2 1 2 5", "2024-03-04 0 0 0 0",
                                                          "2024-03-05 1 0 0 1"};
}

void TestDeskHistory::callDailyTotals()
{
    QFETCH(QDate, begin);
    QFETCH(QDate, end);
    QFETCH(QString, host);
    QFETCH(bool, all);
    QFETCH(QStringList, rows);
    Desk d;
    // The 3rd holds five calls: two of the default kind, one for 呼叫服务员, and two text calls, one of
    // them with an empty kind. That gives "2 1 2 5".
    d.call("pc1", "1", at(3, 0, 0, 0));
    d.call("pc2", "1", at(3, 9));
    d.call("pc2", "1", at(3, 10), QStringLiteral("呼叫服务员"));
    d.call("pc1", "1", at(3, 23, 59, 59), QStringLiteral("来杯水")); // a text call
    d.call("pc3", "1", at(3, 12), QString());                          // no kind: a text call too
    d.call("pc3", "1", at(5, 9));
    auto &calls = d.tables->tCall;
    calls.refresh();
    CallHistoryBrowser h(calls, d.tables->calls);
    if (all)
        h.actAll();
    else
        h.actSearch(begin, end, host);
    // Has to follow the search, because the totals are taken from the filter then in force.
    h.refreshDaily();
    QCOMPARE(dailyRows(h.dailyTotals()), rows);
    // The totals add up to the list.
    QCOMPARE(h.dailyTotals().total("DTOTAL").toLongLong(), qint64(calls.recordCount()));
}

void TestDeskHistory::saleDailyTotals()
{
    Desk d;
    fourOrders(d);
    // Gives the 5th the row "1 2 8"; with the unconfirmed order it would be "2 9 36", which the
    // second search below does expect.
    d.sale("G2", 2, "1.1.1.1", at(5, 9), true);  // 面包 x2 = 8
    d.sale("G2", 7, "1.1.1.1", at(5, 9), false); // unconfirmed, left out
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), false);
    h.refreshDaily();
    // 日期 订单数 数量 金额: the order of a goods that is gone counts with
    // its quantity and an amount of 0.
    QCOMPARE(dailyRows(h.dailyTotals()),
             (QStringList{"2024-03-03 0 0 0", "2024-03-04 4 8 12.5", "2024-03-05 1 2 8"}));
    // Compared as Money, so both sides must agree exactly: 12.5 + 8 = 20.5 from the days and from
    // the list.
    QCOMPARE(h.dailyTotals().total("DAMOUNT").value<bv::server::data::Money>(),
             sales.sum("SSUM").value<bv::server::data::Money>());
    // A search by goods name narrows the totals alike.
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 5), true, QString(), QStringLiteral("面包"));
    h.refreshDaily();
    // Unconfirmed orders are included this time: on the 5th 2 + 7 = 9 pieces at 4 make 36.
    QCOMPARE(dailyRows(h.dailyTotals()), (QStringList{"2024-03-04 1 1 4", "2024-03-05 2 9 36"}));
}

// ---------------------------------------------------------------- export

void TestDeskHistory::exportHasDailySheet_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << QStringLiteral(".xls");
    QTest::newRow("xlsx") << QStringLiteral(".xlsx");
}

void TestDeskHistory::exportHasDailySheet()
{
    QFETCH(QString, suffix);
    // The .xlsx case is skipped, not failed, where the build cannot write that format.
    if (suffix == ".xlsx" && !canWriteXlsx())
        QSKIP("this build has no .xlsx writer (libxlsxwriter)");
    Desk d;
    fourOrders(d);
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 4), false);
    h.sortByColumn(6); // by amount: the list's sheet follows the order
    const QString path = d.dir.filePath("销售" + suffix);
    // The test never calls refreshDaily, so the export has to provide the daily figures itself.
    QCOMPARE(h.actExcel(path), QString());

    const QJsonArray book = readBook(path);
    QCOMPARE(book.size(), 2);
    const QJsonArray list = book.at(0).toObject().value("rows").toArray();
    QCOMPARE(list.size(), 6);
    // Ascending by amount, pc4 with 0 is the first record and pc2 with 6 the last; row 0 holds the
    // titles and row 5 the footer.
    QCOMPARE(list.at(1).toArray().at(1), QJsonValue(QJsonArray{"t", "pc4"}));
    QCOMPARE(list.at(4).toArray().at(1), QJsonValue(QJsonArray{"t", "pc2"}));
    QCOMPARE(book.at(1).toObject().value("name").toString(), QStringLiteral("每日合计"));
    const QJsonArray daily = book.at(1).toObject().value("rows").toArray();
    auto cell = [&](int r, int c) { return daily.at(r).toArray().at(c); };
    QCOMPARE(daily.size(), 4); // titles, two days, footer
    QCOMPARE(cell(0, 0), QJsonValue(QJsonArray{"t", "日期"}));
    QCOMPARE(cell(0, 1), QJsonValue(QJsonArray{"t", "订单数"}));
    QCOMPARE(cell(0, 3), QJsonValue(QJsonArray{"t", "金额"}));
    QCOMPARE(cell(1, 0), QJsonValue(QJsonArray{"t", "2024-03-03"}));
    // A day without orders keeps its row, with a real 0 and not an empty cell.
    QCOMPARE(cell(1, 1).toDouble(), 0.0);
    QCOMPARE(cell(2, 0), QJsonValue(QJsonArray{"t", "2024-03-04"}));
    QCOMPARE(cell(2, 1).toDouble(), 4.0);
    QCOMPARE(cell(2, 2).toDouble(), 8.0);
    QCOMPARE(cell(2, 3).toDouble(), 12.5);
    QCOMPARE(cell(3, 0), QJsonValue(QJsonArray{"t", "共计"}));
    QCOMPARE(cell(3, 1).toDouble(), 4.0);
    QCOMPARE(cell(3, 3).toDouble(), 12.5);
}

// ---------------------------------------------------------------- refused orders

// A refused order is listed where unconfirmed ones are asked for, marked
// "已拒绝", but no footer, per-day total, exported sheet or shift report
// counts it: it never was money.
void TestDeskHistory::refusedOrdersAreNeverMoney_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("states");  // the listed orders' 状态
    QTest::addColumn<qint64>("orders");       // footer count
    QTest::addColumn<qint64>("quantity");     // footer sum of 数量
    QTest::addColumn<QString>("amount");      // footer sum of 金额
    // The three orders are worth 7 (confirmed), 6 (refused) and 12 (open). Confirmed only gives 7;
    // with unconfirmed the refused one is listed but not counted: 7 + 12 = 19 and 1 + 2 = 3
    // pieces. Counting it would give 25 and 4.
    QTest::newRow("查询") << "search" << QStringList{"已确认"} << qint64(1) << qint64(1) << "7";
    QTest::newRow("查询, 包含未确认") << "unconfirmed" << QStringList{"已确认", "已拒绝", "未确认"} << qint64(2)
                                  << qint64(3) << "19";
    QTest::newRow("全部") << "all" << QStringList{"已确认", "已拒绝", "未确认"} << qint64(2) << qint64(3) << "19";
}

void TestDeskHistory::refusedOrdersAreNeverMoney()
{
    QFETCH(QString, action);
    QFETCH(QStringList, states);
    QFETCH(qint64, orders);
    QFETCH(qint64, quantity);
    QFETCH(QString, amount);
    Desk d;
    d.goods("G1", "饮料", "红牛", "7");
    d.goods("G2", "副食", "薯片", "6", "包");
    d.sale("G1", 1, "1.1.1.1", at(5, 9), true);                  // confirmed: 7
    const QString refused = d.sale("G2", 1, "1.1.1.2", at(5, 9, 5)); // refused: 6
    // Set directly in the database, and before the refresh below, so that the table loads the
    // order as already refused.
    d.db->exec("update Sale set SREFUSED=1 where SID=?", {refused});
    d.sale("G2", 2, "1.1.1.3", at(5, 9, 10));                    // still open: 12
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    if (action == "all")
        h.actAll();
    else
        h.actSearch(QDate(2024, 3, 5), QDate(2024, 3, 5), action == "unconfirmed");

    QCOMPARE(column(sales, "SSTATE"), states);
    // The footers as the list shows them.
    const QList<GridColumn> cols = h.gridColumns();
    // Looks the column up by field, so the test uses the footer rule the list itself carries and
    // does not repeat the condition.
    auto footerOf = [&](const char *field) {
        for (const GridColumn &c : cols)
            if (c.field == QLatin1String(field))
                return c;
        return GridColumn();
    };
    QCOMPARE(footerOf("SDATE").footer, FooterKind::Count);
    // footerUnless names what keeps a row out of the footer. The same rule goes into the count and
    // both sums, so the three figures cover the same orders.
    QCOMPARE(sales.count(footerOf("SDATE").footerUnless), orders);
    QCOMPARE(sales.sum("SCOUNT", footerOf("SCOUNT").footerUnless).toLongLong(), quantity);
    QCOMPARE(sales.sum("SSUM", footerOf("SSUM").footerUnless).value<bv::server::data::Money>().toString(), amount);

    // 日期 订单数 数量 金额
    h.refreshDaily();
    const QString day = QStringLiteral("2024-03-05 %1 %2 %3").arg(orders).arg(quantity).arg(amount);
    // All three orders are of the 5th, so "全部" spans a single day too and one row is expected in
    // each case.
    QCOMPARE(dailyRows(h.dailyTotals()), QStringList{day});

    // Both exported sheets, read back.
    const QString path = d.dir.filePath("销售.xls");
    QCOMPARE(h.actExcel(path), QString());
    const QJsonArray book = readBook(path);
    QCOMPARE(book.size(), 2);
    const QJsonArray list = book.at(0).toObject().value("rows").toArray();
    // The refused order is still a row of the sheet: three states, titles and footer make 5 rows.
    // Only the footer below leaves it out.
    QCOMPARE(list.size(), states.size() + 2);
    const QJsonArray listFooter = list.last().toArray();
    QCOMPARE(listFooter.at(5).toDouble(), double(quantity));
    QCOMPARE(listFooter.at(6).toDouble(), amount.toDouble());
    QCOMPARE(listFooter.at(7).toDouble(), double(orders));
    const QJsonArray daily = book.at(1).toObject().value("rows").toArray();
    QCOMPARE(daily.size(), 3); // titles, the day, footer
    // With a single day, its row and the footer must show the same figures.
    for (int r : {1, 2}) {
        QCOMPARE(daily.at(r).toArray().at(1).toDouble(), double(orders));
        QCOMPARE(daily.at(r).toArray().at(2).toDouble(), double(quantity));
        QCOMPARE(daily.at(r).toArray().at(3).toDouble(), amount.toDouble());
    }

    // The shift report counts the confirmed order alone, whatever the list.
    const ShiftReport report = ShiftHandover(*d.tables).currentReport();
    // The report is built from the tables by its own class; it must give 1 order and 7 even while
    // the list above shows three orders and 19.
    QCOMPARE(report.handover.orders, qint64(1));
    QCOMPARE(report.handover.amount.toString(), QStringLiteral("7"));
}

// No windows are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestDeskHistory)
#include "tst_deskhistory.moc"
