#include "server/desk/historywindow.h"

#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/desk/core/deskcore.h"
#include "server/desk/gridbinding.h"
#include "server/desk/core/historybrowser.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace bv::server::desk {

HistoryWindow::HistoryWindow(std::unique_ptr<HistoryBrowser> browserPtr, const QString &caption,
                               const char *gridName, QWidget *parent)
    : QDialog(parent), m_browser(std::move(browserPtr))
{
    HistoryBrowser &browser = *m_browser;
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    actDelete = makeAction(this, "actDelete", QStringLiteral("删除"), QStringLiteral("删除所选数据"),
                           QStyle::SP_TrashIcon, QKeySequence(Qt::CTRL | Qt::Key_D));
    actExcel = makeAction(this, "actExcel", QStringLiteral("导出Excel"), QStringLiteral("将查询结果导成EXCEL文件"),
                          QStyle::SP_DialogSaveButton);
    // Esc closes a dialog by itself; the action carries it for the button.
    actClose = makeAction(this, "actClose", QStringLiteral("退出"), QStringLiteral("关闭窗口"),
                          QStyle::SP_DialogCloseButton);
    actSearch = makeAction(this, "actSearch", QStringLiteral("查询"), QStringLiteral("按条件查询"),
                           QStyle::SP_FileDialogContentsView);
    actAll = makeAction(this, "actAll", QStringLiteral("全部"), QStringLiteral("查询全部"),
                        QStyle::SP_FileDialogListView);

    auto *bar = makeToolBar(this);
    bar->addAction(actDelete);
    bar->addSeparator();
    bar->addAction(actExcel);
    bar->addSeparator();
    bar->addAction(actClose);

    grid = new RecordGrid(this);
    grid->setObjectName(QString::fromLatin1(gridName));
    m_model = bindGrid(grid, browser.dataSet(), browser.gridColumns());

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addWidget(bar);
    m_searchArea = new QVBoxLayout;
    m_searchArea->setContentsMargins(6, 0, 6, 0);
    lay->addLayout(m_searchArea);
    lay->addWidget(grid, 1);

    connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
    connect(actExcel, &QAction::triggered, this, [this] { actExcelExecute(); });
    connect(actClose, &QAction::triggered, this, &QDialog::reject);
    connect(actSearch, &QAction::triggered, this, [this] { guarded([this] { actSearchExecute(); }); });
    connect(actAll, &QAction::triggered, this, [this] { guarded([this] { actAllExecute(); }); });
    connect(&browser.dataSet(), &bv::server::data::DataSet::contentsReset, this, [this] { updateActions(); });
    connect(&browser.dataSet(), &bv::server::data::DataSet::stateChanged, this, [this] { updateActions(); });
    updateActions();
}

HistoryWindow::~HistoryWindow() = default;

QDateEdit *HistoryWindow::makeDatePicker(const char *name)
{
    auto *d = new QDateEdit(QDate::currentDate(), this);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

void HistoryWindow::addSearchRow(QHBoxLayout *row)
{
    for (QAction *a : {actSearch, actAll}) {
        auto *b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->addWidget(b);
    }
    row->addStretch(1);
    m_searchArea->addLayout(row);
}

void HistoryWindow::updateActions()
{
    actDelete->setEnabled(m_browser->canDelete());
}

void HistoryWindow::actAllExecute()
{
    m_browser->actAll();
}

void HistoryWindow::actDeleteExecute()
{
    guarded([this] { m_browser->actDelete(); });
    updateActions();
}

void HistoryWindow::actExcelExecute()
{
    runExport(this, m_chooser, [this](const QString &path) { return m_browser->actExcel(path); });
}

} // namespace bv::server::desk
