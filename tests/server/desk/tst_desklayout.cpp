// The desk's lists on an offscreen display as a desk reads them: every
// date-time shows whole in its column (none cut off with "…"), on the call
// and sale pages, the blocked machines, both histories with their per-day
// totals and the kept shift handovers, and the wide remark column gives
// way to the others and grows with the list.

#include "server/desk/callhistorywindow.h"
#include "server/desk/callpage.h"
#include "server/desk/core/shifthandover.h"
#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/handoverwindow.h"
#include "server/desk/salehistorywindow.h"
#include "server/desk/salepage.h"
#include "tests/server/desk/deskfixture.h"
#include "tests/support/children.h"

#include <QAction>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace bv::server::desk;

namespace {

// A late hour of a two-digit day: the widest date-time there is.
const QDateTime kLate(QDate(2024, 12, 17), QTime(21, 48, 59));

struct Fixture : bv::server::desk::test::DeskDb {
    QWidget window;
    std::unique_ptr<DeskRecords> records;
    Fixture() : DeskDb(QDateTime(QDate(2024, 12, 17), QTime(23, 0)))
    {
        records = std::make_unique<DeskRecords>(*tables, sender(), &window);
    }
    ~Fixture() { records.reset(); }
};

// The cells of a grid holding a date (with or without its time) that the
// view would cut: the text is wider than the column less the margins the
// item delegate keeps on either side.
QStringList cutDates(RecordGrid *g)
{
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2})?$"));
    QTableView *v = g->view();
    const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
    QStringList out;
    QAbstractItemModel *m = v->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString text = m->index(r, c).data().toString();
            if (date.match(text).hasMatch()
                && v->fontMetrics().horizontalAdvance(text) > v->columnWidth(c) - 2 * margin)
                out << QStringLiteral("%1 in %2 (%3 px)").arg(text, g->columnTitle(c)).arg(v->columnWidth(c));
        }
    return out;
}

int rows(RecordGrid *g) { return g->view()->model()->rowCount(); }

} // namespace

class TestDeskLayout : public QObject {
    Q_OBJECT
private slots:
    void datesShowWhole();
    void remarkGivesWayAndGrows();
};

void TestDeskLayout::datesShowWhole()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    f.call("pc01", "10.0.0.1", kLate);
    f.sale("G1", 1, "10.0.0.1", kLate, true);
    f.sale("G1", 2, "10.0.0.2", kLate, false);
    f.records->blocking().rejectCall("pc02", "10.0.0.2", 1);
    f.db->exec("update RejectCall set RCDATE=?", {kLate});
    f.tables->openAll();
    ShiftHandover &shift = f.records->shiftHandover();
    f.now = kLate;
    QCOMPARE(shift.confirm(shift.currentReport()), ShiftHandover::Outcome::Done);

    QList<RecordGrid *> grids{f.records->callPage()->findChild<bv::server::desk::RecordGrid *>("dbgCallToday"), f.records->rejectPanel()->findChild<bv::server::desk::RecordGrid *>("dbgReject"),
                              f.records->salePage()->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"), f.records->salePage()->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes")};
    CallHistoryWindow *calls = f.records->frmCallHistory();
    SaleHistoryWindow *sales = f.records->frmSaleHistory();
    const std::pair<HistoryWindow *, const char *> histories[] = {{calls, "dbgCallHistory"}, {sales, "dbgSaleHistory"}};
    for (const auto &[h, gridName] : histories) {
        h->findChild<QAction *>("actAll")->trigger();
        h->show();
        grids << bv::test::child<RecordGrid>(h, gridName)
              << bv::test::child<RecordGrid>(h, (QByteArray(gridName) + "Daily").constData());
    }
    HandoverListDialog *handovers = f.records->frmHandover()->findChild<bv::server::desk::HandoverListDialog *>("frmHandoverList");
    f.records->shiftHandover().openHistory();
    grids << handovers->findChild<bv::server::desk::RecordGrid *>("dbgHandoverList");

    for (RecordGrid *g : grids) {
        QVERIFY2(rows(g) > 0, qPrintable(g->objectName()));
        const QStringList cut = cutDates(g);
        QVERIFY2(cut.isEmpty(), qPrintable(g->objectName() + QStringLiteral(": ") + cut.join(u',')));
    }
    calls->hide();
    sales->hide();
}

// The remark takes the room the other columns leave: the sale page's
// list fills its width, and a wider list gives the remark all of the
// added room.
void TestDeskLayout::remarkGivesWayAndGrows()
{
    Fixture f;
    f.tables->openAll();
    SalePage *page = f.records->salePage();
    QWidget host;
    auto *lay = new QVBoxLayout(&host);
    lay->addWidget(page);
    host.resize(780, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    RecordGrid *g = page->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo");
    const int remark = g->columnCount() - 1;
    QCOMPARE(g->columnTitle(remark), QStringLiteral("备注"));
    QCOMPARE(g->givingColumn(), remark);
    auto used = [g] {
        int w = 0;
        for (int c = 0; c < g->columnCount(); ++c)
            w += g->columnWidth(c);
        return w;
    };
    const int viewport = g->view()->viewport()->width();
    QCOMPARE(used(), viewport);
    const int before = g->columnWidth(remark);

    host.resize(1180, 400);
    QTRY_COMPARE(g->view()->viewport()->width(), viewport + 400);
    QCOMPARE(g->columnWidth(remark), before + 400);
    QCOMPARE(used(), g->view()->viewport()->width());

    // Another column widened: the remark gives the room back; when the
    // others need more than the list has, it keeps its least width and the
    // list scrolls.
    const int wide = g->columnWidth(remark);
    g->setColumnWidth(2, g->columnWidth(2) + 100);
    QCOMPARE(g->columnWidth(remark), wide - 100);
    g->setColumnWidth(2, 3000);
    QCOMPARE(g->columnWidth(remark), 60);
    QTRY_VERIFY(g->view()->horizontalScrollBar()->maximum() > 0);
}

QTEST_MAIN(TestDeskLayout)
#include "tst_desklayout.moc"
