// Record grids over real data sets on a real SQLite file: a history paged
// through one busy second, and a file that fails under a painted window.

#include "common/log/problemlog.h"
#include "server/data/datasetmodel.h"
#include "server/data/tables.h"
#include "server/export/gridcolumns.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/callhistorywindow.h"
#include "server/desk/salehistorywindow.h"
#include "tests/support/children.h"
#include "tests/support/temphome.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

using bv::server::desk::RecordGrid;

class TestGridOverDatabase : public QObject {
    Q_OBJECT
private slots:
    void historyPagesThroughOneSecond();
    void databaseFailsUnderThePaintedGrid_data();
    void databaseFailsUnderThePaintedGrid();
};

// The call history narrowed to one busy day, scrolled through page after
// page in its grid: more than three pages of calls share one second, and
// every call shows exactly once, in record order.
void TestGridOverDatabase::historyPagesThroughOneSecond()
{
    using namespace bv::server::data;
    bv::test::TempHome home;
    auto db = Database::open(home.dataFile());
    const int n = DataSet::kPageSize * 3 + 50;
    QStringList ids;
    db->begin();
    for (int i = 0; i < n + 20; ++i) {
        // The day before, the busy second, the day after.
        const QDateTime when = i < 10 ? QDateTime(QDate(2024, 6, 9), QTime(23, 59, 59))
                             : i >= n + 10 ? QDateTime(QDate(2024, 6, 11), QTime(0, 0))
                                           : QDateTime(QDate(2024, 6, 10), QTime(21, 0));
        const QString cid = db->newId("C");
        db->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, '192.168.0.9', '呼叫网管', ?)",
                 {cid, QString("a%1").arg(i % 10), when});
        if (i >= 10 && i < n + 10)
            ids << cid;
    }
    db->commit();
    DataSet calls(*db);
    calls.setTable("Call");
    calls.open();
    CallTable callTable(*db);
    bv::server::desk::CallHistoryWindow w(calls, callTable);
    w.findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 6, 10));
    w.findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 6, 10));
    w.findChild<QAction *>("actSearch")->trigger();
    w.resize(520, 420);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(calls.recordCount(), n);
    RecordGrid *grid = bv::test::child<RecordGrid>(&w, "dbgCallHistory");
    QCOMPARE(grid->footerText(3), QString::number(n));

    QTableView *v = grid->view();
    QStringList seen;
    int row = 0;
    while (row < n) {
        v->scrollTo(v->model()->index(row, 1), QAbstractItemView::PositionAtTop);
        grid->grab();
        const int first = grid->firstVisibleRow();
        const int shown = grid->visibleRowCount();
        QCOMPARE(first, qMin(row, n - shown));
        for (int r = row; r < first + shown; ++r) {
            QCOMPARE(grid->numberText(r), QString::number(r + 1));
            seen << calls.valueAt(r, "CID").toString();
        }
        row = first + shown;
    }
    QCOMPARE(seen, ids);
}

// Another program changes the file under the desk (a table renamed or
// dropped) while the sale history is on screen. Painting rows that were not
// read yet and summing the footers then fail in SQLite; the window must keep
// running, show what it already has, and say what went wrong on the status
// line and in the log.
void TestGridOverDatabase::databaseFailsUnderThePaintedGrid_data()
{
    QTest::addColumn<QByteArray>("sabotage");
    QTest::addColumn<QByteArray>("repair"); // empty: nothing to put back
    QTest::addColumn<QString>("error");
    QTest::newRow("sale table renamed") << QByteArray("alter table Sale rename to SaleKept")
                                        << QByteArray("alter table SaleKept rename to Sale")
                                        << "no such table: Sale";
    QTest::newRow("sale table dropped") << QByteArray("drop table Sale") << QByteArray() << "no such table: Sale";
    QTest::newRow("looked-up goods table dropped") << QByteArray("drop table Goods") << QByteArray()
                                                    << "no such table: Goods";
}

void TestGridOverDatabase::databaseFailsUnderThePaintedGrid()
{
    QFETCH(QByteArray, sabotage);
    QFETCH(QByteArray, repair);
    QFETCH(QString, error);
    using namespace bv::server::data;
    bv::test::TempHome home;
    auto db = Database::open(home.dataFile());
    const int n = DataSet::kPageSize * 3 + 50;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    db->begin();
    for (int i = 0; i < n; ++i)
        db->exec("insert into Sale (SID, SGID, SCOUNT, SHOST, SDATE, SCONFIRM) values (?, 'G1', 2, ?, ?, ?)",
                 {QString("S%1").arg(i + 1, 10, 10, QChar('0')), QString("a%1").arg(i % 50),
                  QDateTime(QDate(2024, 6, 10), QTime(9, 0)).addSecs(i), i % 2 == 0});
    db->commit();

    DataSet sales(*db);
    sales.setTable("Sale");
    Tables::addSaleFields(sales);
    sales.open();
    SaleTable saleTable(*db);
    bv::server::desk::SaleHistoryWindow w(sales, saleTable, {});
    w.findChild<QAction *>("actAll")->trigger(); // it opens on today's orders; these are of another day
    RecordGrid *grid = bv::test::child<RecordGrid>(&w, "dbgSaleHistory");
    const auto cols = bv::server::exporting::columns::saleHistory();
    int hostCol = -1, countCol = -1, amountCol = -1, dateCol = -1;
    for (int c = 0; c < cols.size(); ++c) {
        if (cols[c].field == "SHOST") hostCol = c;
        if (cols[c].field == "SCOUNT") countCol = c;
        if (cols[c].field == "SSUM") amountCol = c;
        if (cols[c].field == "SDATE") dateCol = c;
    }
    w.resize(760, 460);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    grid->grab();
    QCOMPARE(grid->footerText(countCol), QString::number(2 * n));
    QCOMPARE(grid->footerText(amountCol), QString::number(5 * n));
    QAbstractItemModel *vm = grid->view()->model();
    QCOMPARE(vm->index(0, hostCol).data().toString(), QStringLiteral("a0"));

    // Another program, another connection.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, sabotage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

    auto &log = bv::common::log::ProblemLog::instance();
    QSignalSpy reported(&log, &bv::common::log::ProblemLog::reported);
    // Rows beyond the ones already read, then the footers afresh.
    grid->view()->scrollToBottom();
    grid->grab();
    grid->refreshFooter();
    grid->grab();
    QVERIFY(reported.size() >= 1);
    QVERIFY2(log.lastReport().contains(error), qPrintable(log.lastReport()));
    // A fault at every repaint is told once, not at every cell.
    const qsizetype told = reported.size();
    grid->view()->scrollToTop();
    grid->grab();
    grid->view()->scrollToBottom();
    grid->grab();
    QCOMPARE(reported.size(), told);

    // What was read before is still shown; rows never read are empty; the
    // number of rows is known, the footers are not (the count of orders
    // leaves refused ones out, so it is read in SQL like the sums).
    QCOMPARE(vm->index(0, hostCol).data().toString(), QStringLiteral("a0"));
    QCOMPARE(vm->index(n - 1, dateCol).data().toString(), QString());
    QCOMPARE(vm->rowCount(), n);
    QCOMPARE(grid->footerText(dateCol), QString());
    QCOMPARE(grid->footerText(countCol), QString());
    QCOMPARE(grid->footerText(amountCol), QString());

    // Once the table is back, the next re-read shows everything again.
    if (!repair.isEmpty()) {
        QCOMPARE(sqlite3_exec(other, repair.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sales.refresh();
        grid->grab();
        QCOMPARE(vm->index(n - 1, dateCol).data().toString(), QStringLiteral("2024-06-10 09:10:49"));
        QCOMPARE(grid->footerText(amountCol), QString::number(5 * n));
        QCOMPARE(grid->footerText(dateCol), QString::number(n));
    }
    sqlite3_close(other);
}

QTEST_MAIN(TestGridOverDatabase)
#include "tst_gridoverdatabase.moc"
