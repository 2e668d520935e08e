// The history windows as the desk uses them, on an offscreen display: text
// typed into the search boxes, "查询" clicked, a column title clicked, and
// what the list, its footer and the per-day totals under it show then.

#include "server/desk/callhistorywindow.h"
#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/salehistorywindow.h"
#include "tests/server/desk/deskfixture.h"
#include "tests/support/children.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace bv::server::desk;

namespace {

struct Fixture : bv::server::desk::test::DeskDb {
    QWidget window;
    std::unique_ptr<DeskRecords> records;

    Fixture() : DeskDb(QDateTime(QDate(2024, 3, 5), QTime(10, 0)))
    {
        records = std::make_unique<DeskRecords>(*tables, sender(), &window);
    }
    ~Fixture() { records.reset(); }
    void reopen() { tables->openAll(); }
};

QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m)); }

// One grid column's texts, top to bottom.
QStringList columnTexts(RecordGrid *g, int col)
{
    QStringList out;
    QAbstractItemModel *m = g->view()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, col).data().toString();
    return out;
}

// Each row of a grid as its texts joined by spaces.
QStringList rowTexts(RecordGrid *g)
{
    QStringList out;
    QAbstractItemModel *m = g->view()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        out << cells.join(' ');
    }
    return out;
}

// The button of an action, as the desk clicks it.
QToolButton *buttonOf(QWidget *w, QAction *a)
{
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->defaultAction() == a && b->isVisible())
            return b;
    return nullptr;
}

void clickTitle(RecordGrid *g, int col)
{
    QHeaderView *h = g->view()->horizontalHeader();
    const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

} // namespace

class TestDeskHistoryWindows : public QObject {
    Q_OBJECT
private slots:
    void callHistoryTypeSearchAndSort();
    void saleHistoryGoodsNameAndDailyTotals();
    void exportFailingDatabaseEndsWithErrorBox();
    void saleHistoryOpensAsSearchedAndRefusedIsNoMoney();
};

void TestDeskHistoryWindows::callHistoryTypeSearchAndSort()
{
    Fixture f;
    f.call("pc02", "10.0.0.2", at(5, 9));
    f.call("pc01", "10.0.0.1", at(5, 9, 5), QStringLiteral("呼叫服务员"));
    f.call("bar1", "10.0.0.9", at(5, 9, 10));
    f.call("pc03", "10.0.0.3", at(4, 10), QStringLiteral("快点"));
    f.reopen();
    CallHistoryWindow *h = f.records->frmCallHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgCallHistory");
    RecordGrid *daily = bv::test::child<RecordGrid>(h, "dbgCallHistoryDaily");
    h->show();
    QVERIFY(QTest::qWaitForWindowExposed(h));
    QCOMPARE(h->findChild<QLabel *>("lblDaily")->text(), QStringLiteral("每日合计"));
    QCOMPARE(grid->sortIndicatorColumn(), -1);

    h->findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 3, 4));
    h->findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 3, 5));
    QTest::keyClicks(h->findChild<QLineEdit *>("edtHost"), "PC");
    QToolButton *search = buttonOf(h, h->findChild<QAction *>("actSearch"));
    QVERIFY(search);
    QTest::mouseClick(search, Qt::LeftButton);
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc02", "pc01", "pc03"}));
    QCOMPARE(grid->footerText(3), QStringLiteral("3"));
    // 日期 呼叫网管 呼叫服务员 文字呼叫 合计, the same machines.
    QCOMPARE(rowTexts(daily), (QStringList{"2024-03-04 0 0 1 1", "2024-03-05 1 1 0 2"}));
    QCOMPARE(daily->footerText(0), QStringLiteral("共计"));
    QCOMPARE(daily->footerText(4), QStringLiteral("3"));

    clickTitle(grid, 1); // 机号
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc01", "pc02", "pc03"}));
    QCOMPARE(grid->sortIndicatorColumn(), 1);
    QCOMPARE(grid->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(grid->numberText(0), QStringLiteral("1"));
    clickTitle(grid, 1);
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc03", "pc02", "pc01"}));
    QCOMPARE(grid->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(grid->footerText(3), QStringLiteral("3"));
    clickTitle(grid, 3); // 呼叫时间
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc03", "pc02", "pc01"}));
    QCOMPARE(grid->sortIndicatorColumn(), 3);
    QCOMPARE(grid->sortIndicatorOrder(), Qt::AscendingOrder);

    // Enter in the box searches too; "全部" empties it and keeps the order.
    h->findChild<QLineEdit *>("edtHost")->clear();
    QTest::keyClicks(h->findChild<QLineEdit *>("edtHost"), "BAR");
    QTest::keyClick(h->findChild<QLineEdit *>("edtHost"), Qt::Key_Return);
    QCOMPARE(columnTexts(grid, 1), QStringList{"bar1"});
    QCOMPARE(rowTexts(daily), (QStringList{"2024-03-04 0 0 0 0", "2024-03-05 1 0 0 1"}));
    QTest::mouseClick(buttonOf(h, h->findChild<QAction *>("actAll")), Qt::LeftButton);
    QVERIFY(h->findChild<QLineEdit *>("edtHost")->text().isEmpty());
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc03", "pc02", "pc01", "bar1"}));
    QCOMPARE(daily->footerText(4), QStringLiteral("4"));

    // A title clicked again after closing and reopening: the order was kept.
    h->hide();
    h->show();
    QCOMPARE(grid->sortIndicatorColumn(), 3);
    clickTitle(grid, 0); // 序号: the stored order again
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc02", "pc01", "bar1", "pc03"}));
    QCOMPARE(grid->sortIndicatorColumn(), -1);
    h->hide();
}

void TestDeskHistoryWindows::saleHistoryGoodsNameAndDailyTotals()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    f.goods("G2", "饮料", "雪碧", "3");
    f.sale("G1", 2, "10.0.0.1", at(4, 9), true);  // pc1 可乐 5
    f.sale("G2", 1, "10.0.0.2", at(4, 10), true); // pc2 雪碧 3
    f.sale("G1", 4, "10.0.0.3", at(5, 9), true);  // pc3 可乐 10
    f.sale("G1", 1, "10.0.0.1", at(5, 11), false); // unconfirmed
    f.reopen();
    SaleHistoryWindow *h = f.records->frmSaleHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgSaleHistory");
    RecordGrid *daily = bv::test::child<RecordGrid>(h, "dbgSaleHistoryDaily");
    h->show();
    QVERIFY(QTest::qWaitForWindowExposed(h));
    h->findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 3, 4));
    h->findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 3, 5));
    // Typed as an input method hands it over: a key with the character.
    QTest::sendKeyEvent(QTest::Click, h->findChild<QLineEdit *>("edtGoodsName"), Qt::Key_unknown, QStringLiteral("可"), Qt::NoModifier);
    QCOMPARE(h->findChild<QLineEdit *>("edtGoodsName")->text(), QStringLiteral("可"));
    QTest::mouseClick(buttonOf(h, h->findChild<QAction *>("actSearch")), Qt::LeftButton);
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc1", "pc3"}));
    QCOMPARE(grid->footerText(6), QStringLiteral("15"));
    // 日期 订单数 数量 金额
    QCOMPARE(rowTexts(daily), (QStringList{"2024-03-04 1 2 5", "2024-03-05 1 4 10"}));

    clickTitle(grid, 6); // 金额
    clickTitle(grid, 6);
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc3", "pc1"}));
    QCOMPARE(grid->footerText(6), QStringLiteral("15"));
    QCOMPARE(grid->footerText(5), QStringLiteral("6"));

    // The machine box as well, with the unconfirmed order (red).
    QTest::keyClicks(h->findChild<QLineEdit *>("edtHost"), "pc1");
    h->findChild<QCheckBox *>("cbxNoConfirm")->setChecked(true);
    QTest::keyClick(h->findChild<QLineEdit *>("edtHost"), Qt::Key_Return);
    QCOMPARE(columnTexts(grid, 7).size(), 2);
    QCOMPARE(rowTexts(daily), (QStringList{"2024-03-04 1 2 5", "2024-03-05 1 1 2.5"}));
    QCOMPARE(daily->footerText(3), QStringLiteral("7.5"));

    // A new order arriving while the window shows is counted soon after
    // (the listener writes it and has the list read again).
    f.sale("G1", 3, "10.0.0.1", at(5, 12), false);
    f.tables->tSale.refresh();
    QCOMPARE(grid->footerText(5), QStringLiteral("6"));
    QTRY_COMPARE(daily->footerText(2), QStringLiteral("6"));
    QCOMPARE(rowTexts(daily).last(), QStringLiteral("2024-03-05 2 4 10"));

    QTest::mouseClick(buttonOf(h, h->findChild<QAction *>("actAll")), Qt::LeftButton);
    QVERIFY(h->findChild<QLineEdit *>("edtHost")->text().isEmpty() && h->findChild<QLineEdit *>("edtGoodsName")->text().isEmpty());
    QCOMPARE(grid->view()->model()->rowCount(), 5);
    h->hide();
}

// The totals of an export are read afresh; a database that fails then
// ends the export with the general error box and writes no file.
void TestDeskHistoryWindows::exportFailingDatabaseEndsWithErrorBox()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    f.sale("G1", 2, "10.0.0.1", at(4, 9), true);
    f.reopen();
    SaleHistoryWindow *h = f.records->frmSaleHistory();
    f.db->exec("drop table Goods"); // the orders' goods names can no longer be read
    const QString out = f.dir.filePath("sales.xls");
    h->setFileChooser([out](QWidget *) { return out; });
    h->findChild<QAction *>("actExcel")->trigger();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().kind, QStringLiteral("error"));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!QApplication::overrideCursor());
}

// The sale history opens as "查询" would list it: today's confirmed
// orders. Listed with the unconfirmed ones, a refused order shows but the
// footers and the per-day totals leave it out.
void TestDeskHistoryWindows::saleHistoryOpensAsSearchedAndRefusedIsNoMoney()
{
    Fixture f;
    f.goods("G1", "饮料", "红牛", "7");
    f.goods("G2", "副食", "薯片", "6");
    f.sale("G2", 1, "10.0.0.2", at(4, 9), true); // yesterday's
    f.sale("G1", 1, "10.0.0.1", at(5, 9), true);
    const QString refused = f.sale("G2", 1, "10.0.0.2", at(5, 9, 5));
    f.db->exec("update Sale set SREFUSED=1 where SID=?", {refused});
    f.reopen();
    SaleHistoryWindow *h = f.records->frmSaleHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgSaleHistory");
    RecordGrid *daily = bv::test::child<RecordGrid>(h, "dbgSaleHistoryDaily");
    h->show();
    QVERIFY(QTest::qWaitForWindowExposed(h));
    QCOMPARE(h->findChild<QDateEdit *>("dtpBegin")->date(), QDate(2024, 3, 5)); // the desk's today
    QCOMPARE(columnTexts(grid, 1), QStringList{"pc1"});
    QCOMPARE(grid->footerText(6), QStringLiteral("7"));
    QCOMPARE(grid->footerText(7), QStringLiteral("1"));
    QCOMPARE(rowTexts(daily), QStringList{"2024-03-05 1 1 7"});

    h->findChild<QCheckBox *>("cbxNoConfirm")->setChecked(true);
    QTest::mouseClick(buttonOf(h, h->findChild<QAction *>("actSearch")), Qt::LeftButton);
    QCOMPARE(columnTexts(grid, 1), (QStringList{"pc1", "pc2"}));
    QCOMPARE(columnTexts(grid, 8), (QStringList{"已确认", "已拒绝"}));
    QCOMPARE(grid->footerText(5), QStringLiteral("1"));
    QCOMPARE(grid->footerText(6), QStringLiteral("7"));
    QCOMPARE(grid->footerText(7), QStringLiteral("1"));
    QCOMPARE(rowTexts(daily), QStringList{"2024-03-05 1 1 7"});

    QTest::mouseClick(buttonOf(h, h->findChild<QAction *>("actAll")), Qt::LeftButton);
    QCOMPARE(grid->view()->model()->rowCount(), 3);
    QCOMPARE(grid->footerText(6), QStringLiteral("13"));
    QCOMPARE(grid->footerText(7), QStringLiteral("2"));
    h->hide();
}

QTEST_MAIN(TestDeskHistoryWindows)
#include "tst_deskhistorywindows.moc"
