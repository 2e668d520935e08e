/*
 * Shows a list of records with search, delete and export, and below it a small grid of daily
 * totals. The browser object owns the data and does the work; the window turns actions into calls
 * on it and listens to its data set. Each reset of the list that is not a mere sort marks the
 * totals as stale. They are then read again at the end of the running action, after a delay, or
 * when the window is next shown, as decided by m_acting, m_dailyTimer and the window's visibility.
 */
#include "server/desk/historywindow.h"

#include "common/log/problemlog.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/desk/core/deskcore.h"
#include "server/desk/gridbinding.h"
#include "server/desk/core/historybrowser.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QBrush>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bv::server::desk {

using namespace bv::server::exporting;

HistoryWindow::HistoryWindow(std::unique_ptr<HistoryBrowser> browserPtr, const QString &caption,
                               const char *gridName, QWidget *parent)
    : QDialog(parent), m_browser(std::move(browserPtr))
{
    HistoryBrowser &browser = *m_browser;
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    // The actions come before the widgets, because makeSearchBox() connects to m_actSearch.
    m_actDelete = makeAction(this, "actDelete", QStringLiteral("删除"), QStringLiteral("删除所选数据"),
                           QStyle::SP_TrashIcon, QKeySequence(Qt::CTRL | Qt::Key_D));
    m_actExcel = makeAction(this, "actExcel", QStringLiteral("导出Excel"), QStringLiteral("将查询结果导成EXCEL文件"),
                          QStyle::SP_DialogSaveButton);
    // Esc closes a dialog by itself; the action carries it for the button.
    m_actClose = makeAction(this, "actClose", QStringLiteral("退出"), QStringLiteral("关闭窗口"),
                          QStyle::SP_DialogCloseButton);
    m_actSearch = makeAction(this, "actSearch", QStringLiteral("查询"), QStringLiteral("按条件查询"),
                           QStyle::SP_FileDialogContentsView);
    m_actAll = makeAction(this, "actAll", QStringLiteral("全部"), QStringLiteral("查询全部"),
                        QStyle::SP_FileDialogListView);

    auto *bar = makeToolBar(this);
    bar->addAction(m_actDelete);
    bar->addSeparator();
    bar->addAction(m_actExcel);
    bar->addSeparator();
    bar->addAction(m_actClose);

    m_grid = new RecordGrid(this);
    m_grid->setObjectName(QString::fromLatin1(gridName));
    m_model = bindGrid(m_grid, browser.dataSet(), browser.gridColumns());
    m_grid->setTitlesClickable(true);

    m_edtHost = makeSearchBox("edtHost", QStringLiteral("机号中含有此文字的记录（不分大小写）"));

    m_dailyGrid = new RecordGrid(this);
    m_dailyGrid->setObjectName(QString::fromLatin1(gridName) + QStringLiteral("Daily"));
    m_dailyGrid->setFixedHeight(150);
    bindDailyGrid();
    auto *dailyTitle = new QLabel(QStringLiteral("每日合计"), this);
    dailyTitle->setObjectName(QStringLiteral("lblDaily"));
    QFont bold = dailyTitle->font();
    bold.setBold(true);
    dailyTitle->setFont(bold);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addWidget(bar);
    // Stays empty here; addSearchRow() fills it, which keeps the search rows between the toolbar
    // and the grid.
    m_searchArea = new QVBoxLayout;
    m_searchArea->setContentsMargins(6, 0, 6, 0);
    lay->addLayout(m_searchArea);
    lay->addWidget(m_grid, 1);
    auto *daily = new QVBoxLayout;
    daily->setContentsMargins(6, 2, 6, 0);
    daily->addWidget(dailyTitle);
    daily->addWidget(m_dailyGrid);
    lay->addLayout(daily);

    m_dailyTimer = new QTimer(this);
    m_dailyTimer->setSingleShot(true);
    // The window may have been hidden while the timer ran. Nothing is read then, and the stale
    // mark stays for showEvent().
    connect(m_dailyTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refreshDaily();
    });

    connect(m_actDelete, &QAction::triggered, this, [this] { runListAction([this] { actDeleteExecute(); }); });
    connect(m_actExcel, &QAction::triggered, this, [this] { actExcelExecute(); });
    connect(m_actClose, &QAction::triggered, this, &QDialog::reject);
    // guarded() sits inside runListAction(), so a failure it handles still returns there and
    // m_acting is cleared.
    connect(m_actSearch, &QAction::triggered, this,
            [this] { runListAction([this] { guarded([this] { actSearchExecute(); }); }); });
    connect(m_actAll, &QAction::triggered, this,
            [this] { runListAction([this] { guarded([this] { actAllExecute(); }); }); });
    connect(m_grid, &RecordGrid::titleClicked, this, [this](int c) { titleClicked(c); });
    // Sorting also resets the contents but changes only the order of the rows, so the daily totals
    // still hold and are not read again.
    connect(&browser.dataSet(), &bv::server::data::DataSet::contentsReset, this, [this] {
        updateActions();
        if (!m_sorting)
            listChanged();
    });
    connect(&browser.dataSet(), &bv::server::data::DataSet::stateChanged, this, [this] { updateActions(); });
    updateActions();
    showSortIndicator();
}

// Defaulted here, where HistoryBrowser is a complete type, as the unique_ptr needs to delete it.
HistoryWindow::~HistoryWindow() = default;

QDateEdit *HistoryWindow::makeDatePicker(const char *name)
{
    // Today by the desk's clock, the one its records are stamped with.
    auto *d = new QDateEdit(m_browser->dataSet().database().now().date(), this);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

QLineEdit *HistoryWindow::makeSearchBox(const char *name, const QString &hint)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setToolTip(hint);
    e->setStatusTip(hint);
    e->setClearButtonEnabled(true);
    e->setFixedWidth(100);
    connect(e, &QLineEdit::returnPressed, m_actSearch, &QAction::trigger);
    return e;
}

// Rows appear in the order of the calls. The buttons share the toolbar-style actions, so their
// text, icon and enabled state follow the action. The layout passed in is taken over by the search
// area.
void HistoryWindow::addSearchRow(QHBoxLayout *row, bool withButtons)
{
    if (withButtons) {
        for (QAction *a : {m_actSearch, m_actAll}) {
            auto *b = new QToolButton(this);
            b->setDefaultAction(a);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            row->addWidget(b);
        }
    }
    row->addStretch(1);
    m_searchArea->addLayout(row);
}

// The totals object is itself the grid's model and has one model column per grid column, so the
// map is simply 0, 1, 2 and so on, with no number column.
void HistoryWindow::bindDailyGrid()
{
    DailyTotals &totals = m_browser->dailyTotals();
    const QList<GridColumn> &cols = totals.columns();
    QList<int> modelCols;
    for (int i = 0; i < cols.size(); ++i)
        modelCols << i;
    m_dailyGrid->setModel(&totals, modelCols);
    for (int i = 0; i < cols.size(); ++i) {
        const GridColumn &c = cols.at(i);
        m_dailyGrid->setColumnTitle(i, c.title);
        m_dailyGrid->setColumnWidth(i, c.width);
        if (!c.widest.isEmpty())
            m_dailyGrid->setColumnFitText(i, c.widest);
        if (c.footer == FooterKind::Text) {
            m_dailyGrid->setFooterText(i, c.footerText);
        } else if (c.footer == FooterKind::Sum) {
            // Copied for the lambda, which the grid calls later, whenever it needs the footer.
            const QString field = c.field;
            m_dailyGrid->setFooterSum(i, [&totals, field] { return displayText(totals.total(field)); });
            m_dailyGrid->setFooterAlignment(i, c.footerAlign ? c.footerAlign : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

// m_sorting is raised only around the sort, so that the reset it causes is not taken for changed
// data. The indicator is then set from the browser's own state, so after a failed sort it still
// shows what the browser holds.
void HistoryWindow::titleClicked(int gridColumn)
{
    m_sorting = true;
    guarded([&] { m_browser->sortByColumn(gridColumn); });
    m_sorting = false;
    showSortIndicator();
}

void HistoryWindow::showSortIndicator()
{
    const int c = m_browser->sortColumn();
    m_grid->setSortIndicator(c, m_browser->sortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Holds back the totals while an action runs. An action may reset the list several times;
// listChanged() only marks the totals then, and they are read once at the end, without the timer's
// delay.
void HistoryWindow::runListAction(const std::function<void()> &action)
{
    m_acting = true;
    action();
    m_acting = false;
    if (m_dailyStale && isVisible())
        refreshDaily();
}

// For changes that come from outside an action. A running timer is not restarted, so a steady
// stream of changes cannot push the refresh further and further away; the changes made meanwhile
// are covered by the one read.
void HistoryWindow::listChanged()
{
    m_dailyStale = true;
    if (m_acting || !isVisible() || m_dailyTimer->isActive())
        return;
    // Waits ten times as long as the last read took, within 200 ms and one minute, so slow totals
    // are read less often. A read of 5 ms gives 50, raised to 200; 300 ms gives 3000; 10 s gives
    // 100000, cut to 60000.
    m_dailyTimer->start(int(std::clamp<qint64>(10 * m_dailyMs, 200, 60000)));
}

// The totals are extra to what the desk asked for (the list is there): a
// failure goes to the problem log, the totals shown before stay, and the
// next change or showing tries again.
void HistoryWindow::refreshDaily()
{
    // This read also serves any refresh still waiting on the timer.
    m_dailyTimer->stop();
    QElapsedTimer t;
    t.start();
    try {
        m_browser->refreshDaily();
        // Reached only when the read succeeded. After an exception the totals stay marked as stale
        // and the last good duration is kept for the next delay.
        m_dailyStale = false;
        m_dailyMs = t.elapsed();
    } catch (const bv::server::data::DbError &e) {
        bv::common::log::report(QStringLiteral("读取每日合计失败：%1").arg(e.message()));
    }
}

void HistoryWindow::setRowBackground(std::function<QBrush(int row)> background)
{
    m_grid->setRowBackground(std::move(background));
}

void HistoryWindow::showEvent(QShowEvent *e)
{
    // Catches up on changes that came while the window was hidden, when listChanged() starts no
    // timer.
    QDialog::showEvent(e);
    if (m_dailyStale)
        refreshDaily();
}

void HistoryWindow::updateActions()
{
    m_actDelete->setEnabled(m_browser->canDelete());
}

void HistoryWindow::actAllExecute()
{
    // Runs before the box is cleared: if it throws, the search text stays as typed.
    m_browser->actAll();
    m_edtHost->clear();
}

void HistoryWindow::actDeleteExecute()
{
    // Guarded here and not at the connection, so the delete action's state is brought up to date
    // after a failure too.
    guarded([this] { m_browser->actDelete(); });
    updateActions();
}

void HistoryWindow::actExcelExecute()
{
    // A database failing under the export (the rows or the totals cannot
    // be read) ends it like any action, with the general error box; the
    // file is not written.
    runExport(this, m_chooser, [this](const QString &path) {
        try {
            return m_browser->actExcel(path);
        } catch (const bv::server::data::DbError &e) {
            // Handed back as the export's error text, so this exception does not leave the
            // callback.
            return e.deskText();
        }
    });
}

} // namespace bv::server::desk
