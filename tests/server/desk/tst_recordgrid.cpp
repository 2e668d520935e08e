// Record grid: column mapping, row numbers (normal, filtered, inserting),
// footers following the model, row colours, the current row, and callbacks
// that throw while the grid paints.

#include "common/log/problemlog.h"
#include "server/desk/grid/recordgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <stdexcept>

using bv::server::desk::RecordGrid;

namespace {

// Machine, quantity, amount (ten-thousandths), time.
QStandardItemModel *makeSales(int rows, QObject *parent)
{
    // The values follow from the index alone, so expected results can be worked out by hand: i = 0
    // gives a01, 1, 25000 and 10:00:00, while i = 4 gives a05, 2, 125000 and 10:04:00. With zero
    // rows the four titled columns are still there.
    auto *m = new QStandardItemModel(0, 4, parent);
    m->setHorizontalHeaderLabels({QStringLiteral("机号"), QStringLiteral("数量"), QStringLiteral("金额"),
                                  QStringLiteral("购买时间")});
    for (int i = 0; i < rows; ++i) {
        QList<QStandardItem *> row;
        row << new QStandardItem(QStringLiteral("a%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        auto *qty = new QStandardItem;
        // Quantity and amount are stored as numbers, not text. The quantity cycles 1, 2, 3, 1 and
        // so on, and the filter and footer tests count on that.
        qty->setData(i % 3 + 1, Qt::DisplayRole);
        auto *amount = new QStandardItem;
        amount->setData(qlonglong((i + 1) * 25000), Qt::DisplayRole);
        row << qty << amount << new QStandardItem(QStringLiteral("2024-01-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
        // appendRow hands the items over to the model, which deletes them together with their row.
        m->appendRow(row);
    }
    return m;
}

qint64 sumColumn(const QAbstractItemModel *m, int col)
{
    // toLongLong also reads digits held as text, so rows that a test appends with "5" count like
    // the numeric ones from makeSales. Without rows the sum is 0, which is what the empty grid's
    // footers show.
    qint64 s = 0;
    for (int r = 0; r < m->rowCount(); ++r)
        s += m->index(r, col).data().toLongLong();
    return s;
}

QStringList numbers(const RecordGrid &g)
{
    // g.model() is the model that was passed to setModel, a proxy where the test uses one, so the
    // list holds one number for each row that passes the filter. It is null once that model is
    // deleted, so this must not be called then.
    QStringList out;
    for (int r = 0; r < g.model()->rowCount(); ++r)
        out << g.numberText(r);
    return out;
}

// The style may shade the highlight slightly.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

QColor pixelAt(RecordGrid &g, int row, int x)
{
    // Only the height is taken from the cell. x is used as a viewport coordinate, so the caller
    // decides which column is looked at, and the row has to be in view.
    QTableView *v = g.view();
    const QRect cell = v->visualRect(v->model()->index(row, 0));
    // grab() renders the viewport again, so a state set just before is in the image without
    // waiting for a paint event.
    const QImage img = v->viewport()->grab().toImage();
    return img.pixelColor(x, cell.center().y());
}

} // namespace

// Each test builds its own grid on the stack and, sourceGone apart, makes the model a child of
// that grid, so both end together. Qt Test runs insertingRule once for each row of
// insertingRule_data.
class TestRecordGrid : public QObject {
    Q_OBJECT
private slots:
    void columnsAndOptions();
    void emptySet();
    void filterRenumbers();
    void sortKeepsSelectedRecord();
    void insertingRule_data();
    void insertingRule();
    void footerFollowsModel();
    void footerAlignment();
    void selectionBehindNumber();
    void rowBackground();
    void currentRow();
    void sourceGone();
    void throwingCallbacksStayInTheGrid();
};

void TestRecordGrid::columnsAndOptions()
{
    RecordGrid g;
    auto *m = makeSales(3, &g);
    // The position in this list is the grid column and the entry is the model column: grid 0 is
    // the number column, grid 1 shows model 0, grid 2 shows model 3. Later tests write the number
    // column as -1.
    g.setModel(m, {RecordGrid::kNumberColumn, 0, 3});
    QCOMPARE(g.columnCount(), 3);
    QCOMPARE(g.modelColumn(0), RecordGrid::kNumberColumn);
    QCOMPARE(g.modelColumn(2), 3);
    // gridColumn is the way back from modelColumn. Model column 1 is not in the list, so the
    // answer is -1 and not some neighbouring column.
    QCOMPARE(g.gridColumn(3), 2);
    QCOMPARE(g.gridColumn(1), -1);
    QCOMPARE(g.columnTitle(0), QStringLiteral("序号"));
    QCOMPARE(g.columnTitle(1), QStringLiteral("机号"));
    QCOMPARE(g.columnTitle(2), QStringLiteral("购买时间"));
    g.setColumnTitle(1, QStringLiteral("机器"));
    QCOMPARE(g.columnTitle(1), QStringLiteral("机器"));
    QCOMPARE(g.columnWidth(0), 30);

    // The view works on a model of the grid's own whose columns are grid columns, so index(1, 1)
    // reads model column 0 of the second record, a02.
    QAbstractItemModel *vm = g.view()->model();
    QCOMPARE(vm->index(1, 1).data().toString(), QStringLiteral("a02"));
    QCOMPARE(vm->index(1, 2).data().toString(), QStringLiteral("2024-01-01 10:01:00"));
    QVERIFY(!vm->index(1, 0).data().isValid());   // the number column has no field
    QCOMPARE(vm->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // Read-only, whole-row selection, resizable titled columns, grid lines.
    QVERIFY(!(vm->flags(vm->index(0, 1)) & Qt::ItemIsEditable));
    QCOMPARE(g.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(g.view()->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(g.view()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    QVERIFY(g.view()->showGrid());
    QCOMPARE(g.view()->horizontalHeader()->font().family(), QStringLiteral("宋体"));
    QCOMPARE(g.view()->horizontalHeader()->font().pixelSize(), 12);
    const QPalette pal = g.view()->palette();
    // The highlight must look the same when the window loses focus, or the selected record would
    // seem to change colour. The selection test relies on this, as it compares with the active
    // colour only.
    QCOMPARE(pal.color(QPalette::Inactive, QPalette::Highlight), pal.color(QPalette::Active, QPalette::Highlight));

    // Without a column list: number column, then every model column.
    RecordGrid all;
    // Four model columns and the number column make five, so model column n sits in grid column n
    // + 1. This second grid shares a model owned by g; it is declared after g and therefore
    // destroyed first.
    all.setModel(m);
    QCOMPARE(all.columnCount(), 5);
    QCOMPARE(all.modelColumn(0), RecordGrid::kNumberColumn);
    QCOMPARE(all.modelColumn(4), 3);
    QCOMPARE(all.footerCaption(), QStringLiteral("共计"));
    QCOMPARE(all.footerText(0), QStringLiteral("共计"));
}

void TestRecordGrid::emptySet()
{
    RecordGrid g;
    auto *m = makeSales(0, &g);
    g.setModel(m, {-1, 0, 1, 2, 3});
    g.setFooterCount(4);
    // Footers are addressed by grid column while the callback picks its own model column. Here
    // grid column 2 sums model column 1, because the number column shifts everything by one.
    g.setFooterSum(2, [m] { return QString::number(sumColumn(m, 1)); });
    g.setFooterSum(3, [m] { return QString::number(sumColumn(m, 2)); });
    g.resize(400, 200);
    g.show();
    // A row that does not exist has no number, so the text is empty and not "1".
    QVERIFY(g.numberText(0).isEmpty());
    QCOMPARE(g.footerText(0), QStringLiteral("共计"));
    QCOMPARE(g.footerText(1), QString());
    QCOMPARE(g.footerText(2), QStringLiteral("0"));
    QCOMPARE(g.footerText(3), QStringLiteral("0"));
    QCOMPARE(g.footerText(4), QStringLiteral("0"));
    QCOMPARE(g.visibleRowCount(), 0);
    QCOMPARE(g.currentRow(), -1);
    g.view()->viewport()->grab();   // paints without rows
}

void TestRecordGrid::filterRenumbers()
{
    RecordGrid g;
    auto *m = makeSales(10, &g);
    auto *proxy = new QSortFilterProxyModel(&g);
    proxy->setSourceModel(m);
    g.setModel(proxy, {-1, 0, 1, 3});
    g.setFooterCount(3);
    // Rows and footer count come from the proxy given to setModel. After each filter change below,
    // the texts are read at once, without running the event loop, so the grid has to follow the
    // proxy's signals directly.
    QCOMPARE(numbers(g), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(g.footerText(3), QStringLiteral("10"));

    // Quantity 2 only: rows a02, a05, a08.
    proxy->setFilterKeyColumn(1);
    // A fixed string matches anywhere in the cell. The quantities have a single digit, so here it
    // is the same as being equal to 2.
    proxy->setFilterFixedString(QStringLiteral("2"));
    QCOMPARE(proxy->rowCount(), 3);
    QCOMPARE(numbers(g), QStringList({"1", "2", "3"}));
    QCOMPARE(g.view()->model()->index(0, 1).data().toString(), QStringLiteral("a02"));
    QCOMPARE(g.footerText(3), QStringLiteral("3"));

    proxy->setFilterFixedString(QStringLiteral("nothing"));
    QCOMPARE(g.footerText(3), QStringLiteral("0"));
    QVERIFY(g.numberText(0).isEmpty());

    proxy->setFilterFixedString(QString());
    QCOMPARE(g.footerText(3), QStringLiteral("10"));
}

void TestRecordGrid::sortKeepsSelectedRecord()
{
    RecordGrid g;
    auto *m = makeSales(5, &g);
    auto *proxy = new QSortFilterProxyModel(&g);
    proxy->setSourceModel(m);
    g.setModel(proxy, {-1, 0});
    g.setCurrentRow(1);   // a02
    QCOMPARE(g.currentRow(), 1);

    // Sorting moves the record a02 from row 1 to row 3, and the current row has to move with it.
    // This works only if the grid passes the proxy's layout change on with its persistent indexes;
    // a plain reset would lose the selection.
    proxy->sort(0, Qt::DescendingOrder);   // a05 a04 a03 a02 a01
    QCOMPARE(g.currentRow(), 3);
    QCOMPARE(g.view()->model()->index(g.currentRow(), 1).data().toString(), QStringLiteral("a02"));
    QVERIFY(g.view()->selectionModel()->isRowSelected(3, {}));
    QCOMPARE(g.numberText(3), QStringLiteral("4"));   // numbers follow the order, not the record
}

void TestRecordGrid::insertingRule_data()
{
    QTest::addColumn<int>("records");      // c: records before the new one
    QTest::addColumn<bool>("newRowShown"); // the model already holds the new row
    QTest::addColumn<bool>("atEnd");       // view scrolled to the bottom
    QTest::newRow("short list") << 3 << true << false;
    // Here c and r are both 3, so the second branch of the rule applies and the rows read 2, 3, 4:
    // the last visible one already has the number that the new record will get.
    QTest::newRow("short list, new row not yet in the view") << 3 << false << false;
    QTest::newRow("empty set, first record") << 0 << true << false;
    QTest::newRow("long list at the end") << 60 << true << true;
    QTest::newRow("long list at the top") << 60 << true << false;
}

void TestRecordGrid::insertingRule()
{
    QFETCH(int, records);
    QFETCH(bool, newRowShown);
    QFETCH(bool, atEnd);
    RecordGrid g;
    auto *m = makeSales(records + (newRowShown ? 1 : 0), &g);
    g.setModel(m, {-1, 0});
    bool inserting = true;
    // The probe returns whether an insert is going on and how many records there were before it.
    // It reads the local flag by reference, so changing the flag later changes the numbers without
    // a new call to setInsertingProbe.
    g.setInsertingProbe([&] { return std::pair<bool, int>(inserting, records); });
    // With rows 20 pixels high, the short lists fit into the 300 pixel grid and the 61 rows of the
    // long one, 1220 pixels, do not. That is what separates the two branches below.
    g.view()->verticalHeader()->setDefaultSectionSize(20);
    g.resize(300, 300);
    g.show();
    // The number of visible rows is known only after the real layout, so the window has to be on
    // screen before it is asked for.
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    if (atEnd)
        g.view()->scrollToBottom();

    const int rows = m->rowCount();
    const int first = g.firstVisibleRow();
    const int r = g.visibleRowCount();
    // The grid holds as many rows as it shows: all of a short list, a
    // screenful of a long one.
    QVERIFY(r >= 1);
    QVERIFY(r <= rows);
    QVERIFY(rows <= 5 ? r == rows : r < rows);
    const int c = records;
    for (int row = first; row < first + r; ++row) {
        const int y = row - first + 1;
        // Take c = 60 and r = 12. At the end of the list first is 49, and y = 1 to 12 gives 50 to
        // 61, the true record numbers. At the top first is 0 and the same rows still read 50 to
        // 61, since only the place on the screen counts.
        const int expected = c < r ? y : c - r + 1 + y;
        QCOMPARE(g.numberText(row), QString::number(expected));
    }
    if (rows <= r) {
        // Short list: 1, 2, 3 … by grid position, the new row included.
        QCOMPARE(first, 0);
        QStringList want;
        for (int i = 1; i <= rows; ++i)
            want << QString::number(i);
        // Without the new row in the model c equals r and the numbers start at 2, so the plain
        // count 1, 2, 3 is expected only when the new row is there.
        if (newRowShown)
            QCOMPARE(numbers(g), want);
    } else {
        // The last visible row shows the record count plus one.
        QCOMPARE(g.numberText(first + r - 1), QString::number(c + 1));
        if (atEnd)
            QCOMPARE(first + r, rows);
    }

    // Once the insert is over, numbers are record numbers again.
    inserting = false;
    // The answer must come from asking the probe again. In the long list at the top, the first row
    // has to go back from a number such as 50 to 1.
    QCOMPARE(g.numberText(first), QString::number(first + 1));
}

void TestRecordGrid::footerFollowsModel()
{
    RecordGrid g;
    auto *m = makeSales(4, &g);   // quantities 1 2 3 1, amounts 2.5 5 7.5 10
    g.setModel(m, {-1, 0, 1, 2, 3});
    g.setFooterCaption(QStringLiteral("合计"));
    int countCalls = 0;
    g.setFooterCount(4, [&] { ++countCalls; return qint64(m->rowCount()); });
    g.setFooterSum(2, [m] { return QString::number(sumColumn(m, 1)); });
    g.setFooterSum(3, [m] { return QString::number(sumColumn(m, 2)); });
    g.resize(500, 300);
    g.show();
    QCOMPARE(g.footerText(0), QStringLiteral("合计"));
    QCOMPARE(g.footerText(4), QStringLiteral("4"));
    // The quantities add up to 1 + 2 + 3 + 1 = 7 and the amounts to 25000 × (1 + 2 + 3 + 4) =
    // 250000. Each change below is checked in the same way against the rows that remain.
    QCOMPARE(g.footerText(2), QStringLiteral("7"));
    QCOMPARE(g.footerText(3), QStringLiteral("250000"));

    m->appendRow({new QStandardItem("a09"), new QStandardItem("5"), new QStandardItem("100000"),
                  new QStandardItem("x")});
    QCOMPARE(g.footerText(4), QStringLiteral("5"));
    QCOMPARE(g.footerText(2), QStringLiteral("12"));
    QCOMPARE(g.footerText(3), QStringLiteral("350000"));

    // This takes out quantities 1 and 2 and leaves 3, 1 and 5, so the sum is 9. Setting the first
    // of them to 10 then gives 16.
    m->removeRows(0, 2);
    QCOMPARE(g.footerText(4), QStringLiteral("3"));
    QCOMPARE(g.footerText(2), QStringLiteral("9"));

    m->setData(m->index(0, 1), 10);
    QCOMPARE(g.footerText(2), QStringLiteral("16"));

    // A burst of changes costs one recomputation.
    const int before = countCalls;
    for (int i = 0; i < 20; ++i)
        m->appendRow({new QStandardItem("b"), new QStandardItem("1"), new QStandardItem("0"), new QStandardItem("x")});
    // Model changes only mark the footer as out of date. The callback runs when the text is next
    // asked for, so twenty inserts cost one call, and the count is 3 + 20 = 23.
    QCOMPARE(countCalls, before);
    QCOMPARE(g.footerText(4), QStringLiteral("23"));
    QCOMPARE(countCalls, before + 1);

    m->setRowCount(0);
    QCOMPARE(g.footerText(4), QStringLiteral("0"));
    QCOMPARE(g.footerText(2), QStringLiteral("0"));

    // Values the model cannot signal (e.g. a money format change) on demand.
    int external = 7;
    g.setFooterSum(1, [&] { return QString::number(external); });
    QCOMPARE(g.footerText(1), QStringLiteral("7"));
    external = 8;
    // The model sends no signal when external changes, so the footer has no cause to compute again
    // until refreshFooter tells it to.
    g.refreshFooter();
    QCOMPARE(g.footerText(1), QStringLiteral("8"));
}

void TestRecordGrid::footerAlignment()
{
    RecordGrid g;
    g.setModel(makeSales(1, &g), {-1, 0, 1, 3});
    g.setFooterCount(3);
    g.setFooterSum(2, [] { return QStringLiteral("1"); });
    // A count is aligned right and a sum left unless setFooterAlignment says otherwise. Reading
    // back gives the horizontal part only, so AlignVCenter is gone from the result below.
    QCOMPARE(g.footerAlignment(3), Qt::AlignRight);
    QCOMPARE(g.footerAlignment(2), Qt::AlignLeft);
    g.setFooterAlignment(3, Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(g.footerAlignment(3), Qt::AlignLeft);

    // Footer cells follow their columns: the painted footer changes where
    // the count's column is once the column is widened.
    g.resize(400, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const QImage before = g.grab().toImage();
    g.setColumnWidth(1, g.columnWidth(1) + 60);
    const QImage after = g.grab().toImage();
    QVERIFY(before != after);
}

void TestRecordGrid::selectionBehindNumber()
{
    RecordGrid g;
    g.setModel(makeSales(3, &g), {-1, 0});
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.setCurrentRow(1);
    // x = 26 lies inside the number column, which is 30 pixels wide, and to the right of a single
    // digit. The pixel there shows the cell's background and not its text.
    const QColor highlight = g.view()->palette().color(QPalette::Active, QPalette::Highlight);
    // Right part of the number cell, clear of the digits drawn at +2,+2.
    QVERIFY(near(pixelAt(g, 1, 26), highlight));
    QVERIFY(!near(pixelAt(g, 0, 26), highlight));
    // The digit itself is painted over the highlight.
    const QTableView *v = g.view();
    const QRect cell = v->visualRect(v->model()->index(1, 0));
    const QImage img = g.view()->viewport()->grab().toImage();
    // The search covers ten pixels across from where the digit starts. One pixel unlike the
    // highlight is enough to show that the number is drawn after the selection colour and not
    // hidden beneath it.
    bool digitPixel = false;
    for (int x = cell.left() + 2; x < cell.left() + 12 && !digitPixel; ++x)
        for (int y = cell.top() + 2; y < cell.bottom() && !digitPixel; ++y)
            digitPixel = !near(img.pixelColor(x, y), highlight);
    QVERIFY(digitPixel);
}

void TestRecordGrid::rowBackground()
{
    RecordGrid g;
    g.setModel(makeSales(3, &g), {-1, 0});
    // An empty brush means no colour of its own: the grid then returns no BackgroundRole value,
    // and the view paints the row as usual.
    g.setRowBackground([](int row) { return row == 1 ? QBrush(Qt::red) : QBrush(); });
    QCOMPARE(g.view()->model()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!g.view()->model()->index(0, 1).data(Qt::BackgroundRole).isValid());
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCOMPARE(pixelAt(g, 1, 26), QColor(Qt::red));
    // Three pixels in from the right edge of the data column, the pixel is clear of the short text
    // and still inside the grid line. With the number cell checked above, this shows the colour
    // spans the row.
    const int dataX = g.view()->columnViewportPosition(1) + g.view()->columnWidth(1) - 3;
    QCOMPARE(pixelAt(g, 1, dataX), QColor(Qt::red));
}

void TestRecordGrid::currentRow()
{
    RecordGrid g;
    g.setModel(makeSales(5, &g), {-1, 0});
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QSignalSpy spy(&g, &RecordGrid::currentRowChanged);
    g.setCurrentRow(2);
    // One change of row sends one signal. The checks after the click and after clearing look only
    // at the last signal, where -1 stands for no current row.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toInt(), 2);

    QTableView *v = g.view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(4, 1)).center());
    QCOMPARE(g.currentRow(), 4);
    QCOMPARE(spy.last().at(0).toInt(), 4);

    g.setCurrentRow(-1);
    QCOMPARE(g.currentRow(), -1);
    QCOMPARE(spy.last().at(0).toInt(), -1);
}

void TestRecordGrid::sourceGone()
{
    RecordGrid g;
    // The model has no parent so that the test can delete it while the grid lives on. The count
    // footer uses the grid's own counting, as a callback holding m would point to a deleted model
    // afterwards.
    auto *m = makeSales(3, nullptr);
    g.setModel(m, {-1, 0});
    g.setFooterCount(1);
    QCOMPARE(g.footerText(1), QStringLiteral("3"));
    delete m;
    // The view's own model outlives the source and has to report no rows, instead of reaching
    // through a dead pointer when the view next paints.
    QCOMPARE(g.view()->model()->rowCount(), 0);
    QCOMPARE(g.footerText(1), QStringLiteral("0"));
    QVERIFY(!g.model());
}

// The grid's own callbacks (row colours, footers, the inserting probe) may
// reach a database; one that throws while the grid paints leaves that part
// blank and is told once, the rest of the grid is painted.
void TestRecordGrid::throwingCallbacksStayInTheGrid()
{
    RecordGrid g;
    auto *m = makeSales(5, &g);
    g.setModel(m, {-1, 0, 1, 2});
    bool failing = true;
    // All four callbacks go through this one switch, so they fail together and later recover
    // together.
    auto mayFail = [&failing] {
        if (failing)
            throw std::runtime_error("database is locked");
    };
    g.setFooterCount(1, [&] { mayFail(); return qint64(5); });
    g.setFooterSum(2, [&] { mayFail(); return QStringLiteral("9"); });
    g.setRowBackground([&](int) { mayFail(); return QBrush(Qt::red); });
    g.setInsertingProbe([&] { mayFail(); return std::pair<bool, int>(false, 5); });
    auto &log = bv::common::log::ProblemLog::instance();
    // The spy is set up before the grid is shown, so reports from the very first paint are counted
    // as well.
    QSignalSpy reported(&log, &bv::common::log::ProblemLog::reported);
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.grab();
    QCOMPARE(g.footerText(0), QStringLiteral("共计"));
    QCOMPARE(g.footerText(1), QString());
    QCOMPARE(g.footerText(2), QString());
    // When the probe throws, the grid takes it that no insert is going on and shows the plain
    // record number.
    QCOMPARE(g.numberText(2), QStringLiteral("3"));
    QCOMPARE(g.view()->model()->index(1, 1).data().toString(), QStringLiteral("a02"));
    g.grab();
    // Four callbacks have thrown by now, over several paints and direct reads, yet the log got one
    // report. Otherwise a locked database would add reports with every repaint.
    QCOMPARE(reported.size(), 1);
    QVERIFY(log.lastReport().contains("database is locked"));

    failing = false;
    // The new row makes the footers out of date, so the callbacks are asked again. A failure must
    // not leave the blank in place for good. The count shows the callback's 5, not the model's 6
    // rows.
    m->appendRow({new QStandardItem("a06"), new QStandardItem("1"), new QStandardItem("0"), new QStandardItem("x")});
    QCOMPARE(g.footerText(1), QStringLiteral("5"));
    QCOMPARE(g.footerText(2), QStringLiteral("9"));
    QCOMPARE(pixelAt(g, 1, 26), QColor(Qt::red));
}

// The grid is a widget, so the tests need the QApplication that QTEST_MAIN creates. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRecordGrid)
#include "tst_recordgrid.moc"
