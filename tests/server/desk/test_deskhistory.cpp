// The call and sale histories without windows: their date ranges and
// filters, deleting from them, and their export read back. Real SQLite
// files in a temporary folder, a fixed clock and scripted message boxes.

#include "server/desk/core/historybrowser.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::desk::test::at;
using bv::server::desk::test::Desk;
using bv::common::ui::Answer;

// Runs the history browsers over the desk's data sets and checks what a search, a delete or an
// export leaves behind. A test fills a new Desk with calls or sales, refreshes the data set, puts
// a browser on it and searches, in that order. A search returns no rows of its own but narrows the
// data set, so the results are read back from there. Slots ending in _data feed the test of the
// same name, and since every Desk is local to its test, no records pass from one to another.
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
};

// ---------------------------------------------------------------- histories

void TestDeskHistory::callRangeIncludesBothDays_data()
{
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QStringList>("hosts");
    // For 4 March, b at 00:00:00 and d at 23:59:59 are both in, while a, one second before b, and
    // e, one second after d, are out.
    QTest::newRow("same day, midnight included") << QDate(2024, 3, 4) << QDate(2024, 3, 4)
                                                 << QStringList{"b", "c", "d"};
    QTest::newRow("two days") << QDate(2024, 3, 3) << QDate(2024, 3, 4) << QStringList{"a", "b", "c", "d"};
    // A reversed range is not an error and its ends are not swapped: swapping them would list b,
    // c, d and e.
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
    // Comparing whole lists pins the order as well as the choice of rows: the oldest call comes
    // first.
    QCOMPARE(got, hosts);
    QCOMPARE(calls.recNo(), hosts.isEmpty() ? 0 : 1); // renumbered from 1
    QCOMPARE(h.canDelete(), !hosts.isEmpty());
}

void TestDeskHistory::saleSearchByGoodsAndConfirmation_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<bool>("includeUnconfirmed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("count");
    // The counts are sums of SCOUNT from the sales below: confirmed 1 + 2 = 3, all 1 + 4 + 2 + 3 =
    // 10, G1 confirmed 1, G1 in all 1 + 4 = 5. The sale of 7 on 1 March would show up in the first
    // two if the dates were ignored.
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
    d.sale("G2", 7, "1.1.1.2", at(1, 12), true); // outside the range
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    if (!gid.isEmpty())
        h.setGoods(gid == "G1" ? "可乐" : "面包", gid);
    h.actSearch(QDate(2024, 3, 3), QDate(2024, 3, 5), includeUnconfirmed);
    QCOMPARE(sales.recordCount(), rows);
    QCOMPARE(sales.sum("SCOUNT").toLongLong(), count);
    for (int r = 0; r < sales.recordCount(); ++r)
        QCOMPARE(SaleHistoryBrowser::isUnconfirmed(sales, r), !sales.valueAt(r, "SCONFIRM").toBool());
}

void TestDeskHistory::allListsEverythingAndForgetsGoods()
{
    Desk d;
    d.sale("G1", 1, "1.1.1.1", at(4, 9), true);
    d.sale("G1", 1, "1.1.1.1", at(4, 9), false);
    d.sale("G2", 1, "1.1.1.1", at(1, 9), false);
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.setGoods("可乐", "G1");
    // Goods, day and confirmation narrow together here: the second sale is unconfirmed and the
    // third is of other goods on another day, which leaves one row.
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    QCOMPARE(sales.recordCount(), 1);
    h.actAll();
    QCOMPARE(sales.recordCount(), 3);
    QVERIFY(h.goodsName().isEmpty() && h.goodsId().isEmpty());
    // A search after "全部" no longer narrows by the forgotten goods.
    h.actSearch(QDate(2024, 3, 1), QDate(2024, 3, 4), true);
    // If G1 were still remembered, the G2 sale of 1 March would be missing and the count would be
    // 2.
    QCOMPARE(sales.recordCount(), 3);
}

void TestDeskHistory::deletingTodaysCallUpdatesTodaysList()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.call("pc02", "10.0.0.2", at(5, 9, 5));
    d.refreshAll();
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.recordCount(), 2);
    CallHistoryBrowser h(d.tables->tCall, d.tables->calls);
    h.actSearch(QDate(2024, 3, 5), QDate(2024, 3, 5));
    // The answers are used up in order: No for the first delete, Yes for the second.
    d.boxes.answers = {Answer::No, Answer::Yes};
    QVERIFY(!h.actDelete());
    QVERIFY(h.actDelete());
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认删除所选记录？"));
    // The test does not requery today's list after the delete, so actDelete itself has to bring it
    // up to date.
    QCOMPARE(d.tables->qCallToday.recordCount(), 1);
    QCOMPARE(d.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc02"));
}

void TestDeskHistory::historyExportReadBack()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.sale("G1", 2, "1.1.1.1", at(4, 9, 15, 7), true);
    d.sale("G1", 4, "1.1.1.1", at(4, 10), false); // filtered out
    d.sale("G404", 1, "1.1.1.2", at(4, 11), true); // goods gone
    auto &sales = d.tables->tSale;
    sales.refresh();
    SaleHistoryBrowser h(sales, d.tables->sales);
    h.actSearch(QDate(2024, 3, 4), QDate(2024, 3, 4), false);
    const QString path = d.dir.filePath("销售.xls");
    // An empty string means the export succeeded.
    QCOMPARE(h.actExcel(path), QString());

    QProcess p;
    // A separate script reads the workbook and prints JSON, so the check does not rest on the code
    // that wrote it. A text cell comes back as a pair of "t" and the text, a number as a plain
    // number and an empty cell as null.
    p.start("/usr/bin/python3", {BV_XLSDUMP, path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray rowsOut = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .array().at(0).toObject().value("rows").toArray();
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
    QCOMPARE(cell(2, 2), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(2, 6).toDouble(), 0.0);
    QCOMPARE(cell(3, 0), QJsonValue(QJsonArray{"t", "共计"}));
    // The footer adds up the two exported records: quantity 2 + 1 = 3, money 2.5 * 2 + 0 = 5, and
    // the last column holds the number of records, 2.
    QCOMPARE(cell(3, 5).toDouble(), 3.0);
    QCOMPARE(cell(3, 6).toDouble(), 5.0);
    QCOMPARE(cell(3, 7).toDouble(), 2.0);
}

QTEST_GUILESS_MAIN(TestDeskHistory)
#include "test_deskhistory.moc"
