/*
 * Shows a shift report on screen and stores, exports or prints it, with a second dialog for
 * picking an earlier handover. Whatever the source, a report goes through display(), which keeps
 * it in m_report and fills the labels, the goods lines and the staff table from it. The footers,
 * the confirmation, both exports and the printout then read m_report, so they work on what is on
 * screen and not on a fresh read. Database reads run under guarded() into local variables first,
 * so a failed one leaves the shown report as it was.
 */
#include "server/desk/handoverwindow.h"

#include "server/desk/core/deskcore.h"
#include "server/desk/gridbinding.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/handoverprint.h"
#include "server/export/gridexport.h"
#include "server/export/handoverexport.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::Handover;

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QString &hint = {})
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// The columns of "历次交班".
QList<GridColumn> historyColumns()
{
    // Footer, alignment and widest text keep their defaults here; the columns that need them are
    // changed one by one below.
    const auto col = [](const QString &title, const char *field, int width) {
        GridColumn c;
        c.title = title;
        c.field = QString::fromLatin1(field);
        c.width = width;
        return c;
    };
    GridColumn date = col(QStringLiteral("交班时间"), "HDATE", 130);
    // The widest text is what the grid fits the column to, so a full date and time stays readable.
    date.widest = kWidestDateTime;
    date.footer = FooterKind::Count;
    date.footerAlign = Qt::AlignRight | Qt::AlignVCenter;
    GridColumn sum = col(QStringLiteral("金额"), "HSUM", 80);
    sum.footer = FooterKind::Sum;
    GridColumn start = col(QStringLiteral("开始时间"), "HSTART", 130);
    start.widest = kWidestDateTime;
    return {columns::number(), col(QStringLiteral("交班单号"), "HID", 100), date, start,
            col(QStringLiteral("订单数"), "HORDERS", 60), sum};
}

// Returns the chosen path, or an empty string when the dialog is cancelled. The default suffix
// makes "report" come back as "report.pdf".
QString choosePdfFile(QWidget *parent)
{
    QFileDialog dlg(parent, QStringLiteral("导出PDF"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters({QStringLiteral("PDF文件(*.pdf)")});
    dlg.setDefaultSuffix(QStringLiteral("pdf"));
    // The dialog itself does not ask before an existing file is picked.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

// Changes the printer in place to what the user picked; false means the user backed out and
// nothing should be printed.
bool printerDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral("打印"));
    return dlg.exec() == QDialog::Accepted;
}

} // namespace

// ---------------------------------------------------------------- list

HandoverListDialog::HandoverListDialog(ShiftHandover &shift, QWidget *parent) : QDialog(parent), m_shift(shift)
{
    setObjectName(QStringLiteral("frmHandoverList"));
    setWindowTitle(QStringLiteral("历次交班"));
    m_dbgHandoverList = new RecordGrid(this);
    m_dbgHandoverList->setObjectName(QStringLiteral("dbgHandoverList"));
    // Binds the grid once, for the life of the dialog; chooseHandover() only reopens the data set
    // under it.
    bindGrid(m_dbgHandoverList, shift.history(), historyColumns());
    m_btnShow = makeButton(this, "btnShow", QStringLiteral("查看"), QStringLiteral("显示所选交班的报表"));
    m_btnClose = makeButton(this, "btnClose", QStringLiteral("关闭"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnShow);
    buttons->addWidget(m_btnClose);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_dbgHandoverList, 1);
    lay->addLayout(buttons);
    resize(600, 360);

    // Shared by the button and the double click. It reads the number from the data set's current
    // record, which bindGrid() keeps in step with the grid's current row, so no row needs to be
    // passed. With no rows it returns early and the dialog stays open.
    const auto choose = [this] {
        bv::server::data::DataSet &list = m_shift.history();
        if (!hasRows(list))
            return;
        m_chosen = list.value(QStringLiteral("HID")).toString();
        accept();
    };
    connect(m_btnShow, &QPushButton::clicked, this, choose);
    connect(m_dbgHandoverList->view(), &QTableView::doubleClicked, this, choose);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the list anew on each call, then runs the dialog. An empty result covers both a failed
// read, where the dialog is not shown at all, and a dialog closed without a choice.
QString HandoverListDialog::chooseHandover()
{
    // The dialog object is reused, so the choice of the previous showing has to go first.
    m_chosen.clear();
    if (!guarded([this] { m_shift.openHistory(); }))
        return {};
    // bindGrid() set the current row when the dialog was built, before this read, so it is taken
    // from the data set again.
    m_dbgHandoverList->setCurrentRow(m_shift.history().row());
    return exec() == QDialog::Accepted ? m_chosen : QString();
}

// ---------------------------------------------------------------- report

HandoverWindow::HandoverWindow(ShiftHandover &shift, QWidget *parent) : QDialog(parent), m_shift(shift)
{
    setObjectName(QStringLiteral("frmHandover"));
    setWindowTitle(QStringLiteral("交班报表"));
    m_lblPeriod = new QLabel(this);
    m_lblPeriod->setObjectName(QStringLiteral("lblPeriod"));
    m_lblHandover = new QLabel(this);
    m_lblHandover->setObjectName(QStringLiteral("lblHandover"));

    // The lines are values of the report, not rows of a table: a plain
    // model under the record grid, with the grid's columns and footer.
    const QList<GridColumn> cols = columns::handover();
    // One column fewer than the list, since the grid's first column is the row number and has no
    // values in the model. With five grid columns the model has four and the map below becomes
    // kNumberColumn, 0, 1, 2, 3. display() fills its rows by the same shift, so the number column
    // must stay first in columns::handover().
    m_model = new QStandardItemModel(0, int(cols.size()) - 1, this);
    m_dbgHandover = new RecordGrid(this);
    m_dbgHandover->setObjectName(QStringLiteral("dbgHandover"));
    QList<int> modelCols{RecordGrid::kNumberColumn};
    for (int c = 1; c < cols.size(); ++c)
        modelCols << c - 1;
    m_dbgHandover->setModel(m_model, modelCols);
    // The footer callbacks read m_report when the grid asks, not now. display() therefore only has
    // to replace m_report and call refreshFooter(). The count column shows the report's number of
    // orders, which is not the number of lines in the grid.
    for (int c = 0; c < cols.size(); ++c) {
        const GridColumn &col = cols.at(c);
        m_dbgHandover->setColumnTitle(c, col.title);
        m_dbgHandover->setColumnWidth(c, col.width);
        if (col.footer == FooterKind::Text)
            m_dbgHandover->setFooterCaption(col.footerText);
        else if (col.footer == FooterKind::Count)
            m_dbgHandover->setFooterSum(c, [this] { return handoverOrdersText(m_report.handover.orders); });
        else if (col.field == QLatin1String("HCOUNT"))
            m_dbgHandover->setFooterSum(c, [this] { return QString::number(m_report.handover.quantity); });
        else if (col.field == QLatin1String("HSUM"))
            m_dbgHandover->setFooterSum(c, [this] { return m_report.handover.amount.toString(); });
        if (col.footer == FooterKind::Count)
            m_dbgHandover->setFooterAlignment(c, col.footerAlign);
    }

    // A plain table with four fixed columns; display() appends its cells in the order of these
    // headers.
    m_staffModel = new QStandardItemModel(0, 4, this);
    m_staffModel->setHorizontalHeaderLabels(
        {QStringLiteral("处理人"), QStringLiteral("订单数"), QStringLiteral("数量"), QStringLiteral("金额")});
    m_tblHandoverStaff = new QTableView(this);
    m_tblHandoverStaff->setObjectName(QStringLiteral("tblHandoverStaff"));
    m_tblHandoverStaff->setModel(m_staffModel);
    m_tblHandoverStaff->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tblHandoverStaff->verticalHeader()->hide();
    m_tblHandoverStaff->setMaximumHeight(120);

    m_btnConfirmHandover = makeButton(this, "btnConfirmHandover", QStringLiteral("确认交班"),
                                    QStringLiteral("保存本次交班，下一班从此刻开始"));
    m_btnExcel = makeButton(this, "btnExcel", QStringLiteral("导出Excel"), QStringLiteral("将交班报表导成EXCEL文件"));
    m_btnPrint = makeButton(this, "btnPrint", QStringLiteral("打印"), QStringLiteral("打印交班报表"));
    m_btnPdf = makeButton(this, "btnPdf", QStringLiteral("导出PDF"), QStringLiteral("将交班报表导成PDF文件"));
    m_btnHistory = makeButton(this, "btnHistory", QStringLiteral("历次交班"), QStringLiteral("查看以前的交班报表"));
    m_btnClose = makeButton(this, "btnClose", QStringLiteral("关闭"));
    // Built once and kept as a child of this window; each use goes through chooseHandover().
    m_frmHandoverList = new HandoverListDialog(shift, this);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_btnConfirmHandover, m_btnExcel, m_btnPrint, m_btnPdf, m_btnHistory})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_btnClose);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_lblPeriod);
    lay->addWidget(m_lblHandover);
    lay->addWidget(m_dbgHandover, 1);
    lay->addWidget(new QLabel(QStringLiteral("按处理人统计："), this));
    lay->addWidget(m_tblHandoverStaff);
    lay->addLayout(buttons);
    resize(560, 420);

    connect(m_btnConfirmHandover, &QPushButton::clicked, this, [this] { confirmExecute(); });
    connect(m_btnExcel, &QPushButton::clicked, this, [this] { excelExecute(); });
    connect(m_btnPrint, &QPushButton::clicked, this, [this] { printExecute(); });
    connect(m_btnPdf, &QPushButton::clicked, this, [this] { pdfExecute(); });
    connect(m_btnHistory, &QPushButton::clicked, this, [this] { historyExecute(); });
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Starts from an empty report, so the labels and tables are in a defined state before the
    // first real one arrives.
    display({});
}

// The single place where the report on screen changes. m_report is set first because the footer
// callbacks and the button actions read it; the rows and the footer follow, and the current row
// comes last, when the rows exist.
void HandoverWindow::display(const ShiftReport &report)
{
    m_report = report;
    const Handover &h = m_report.handover;
    m_lblPeriod->setText(QStringLiteral("时段：") + handoverPeriodText(h));
    m_lblHandover->setText(h.isStored() ? QStringLiteral("交班单号：") + h.hid + QStringLiteral("　交班时间：")
                                            + handoverTimeText(h.date)
                                      : QStringLiteral("本班尚未交班"));
    // A stored handover is read-only: confirming is offered only for a report that has not been
    // stored yet.
    m_btnConfirmHandover->setEnabled(!h.isStored());

    const QList<GridColumn> cols = columns::handover();
    // Removes the rows only. clear() would also drop the columns, and in the staff model the
    // header labels set by the constructor.
    m_model->removeRows(0, m_model->rowCount());
    for (const auto &line : h.lines) {
        QList<QStandardItem *> row;
        // Starts at 1 to pass over the number column, so grid column c lands in model column c -
        // 1, as mapped in the constructor.
        for (int c = 1; c < cols.size(); ++c) {
            auto *item = new QStandardItem(displayText(handoverLineValue(line, cols.at(c).field)));
            if (cols.at(c).align)
                item->setTextAlignment(cols.at(c).align);
            row << item;
        }
        // The model takes ownership of the items, so they are not deleted here.
        m_model->appendRow(row);
    }
    m_dbgHandover->refreshFooter();
    m_staffModel->removeRows(0, m_staffModel->rowCount());
    for (const auto &s : h.staff) {
        QList<QStandardItem *> row{new QStandardItem(handoverStaffName(s)),
                                   new QStandardItem(QString::number(s.orders)),
                                   new QStandardItem(QString::number(s.quantity)),
                                   new QStandardItem(s.amount.toString())};
        // Column 0 is the name and keeps the default alignment; the figures are set to the right.
        for (int c = 1; c < row.size(); ++c)
            row[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_staffModel->appendRow(row);
    }
    // Without lines there is no row to stand on, hence -1.
    m_dbgHandover->setCurrentRow(h.lines.isEmpty() ? -1 : 0);
}

// Draws into a local report, so that after a failure the window still shows, and its buttons still
// use, the previous one.
bool HandoverWindow::loadCurrent()
{
    ShiftReport report;
    if (!guarded([&] { report = m_shift.currentReport(); }))
        return false;
    display(report);
    return true;
}

// Only the handover is filled in; the rest of ShiftReport stays at its default. That part is not
// needed for a stored handover, as display() disables the confirm button for it.
void HandoverWindow::showStored(const Handover &h)
{
    display({h, {}});
}

// The window opens only after a successful read, so a failure never leaves the user in front of an
// old report.
void HandoverWindow::showCurrent()
{
    if (loadCurrent())
        exec();
}

// Passes on the report as it was drawn, so what is confirmed is what the user has seen. Done
// switches to the stored handover, which also disables the confirm button. Stale draws the current
// report again and stores nothing further here: the user has to look at the new figures and
// confirm once more. Other outcomes leave the screen alone.
void HandoverWindow::confirmExecute()
{
    Handover stored;
    switch (m_shift.actConfirm(m_report, &stored)) {
    case ShiftHandover::Outcome::Done:
        showStored(stored); // on screen as kept, ready to print
        break;
    case ShiftHandover::Outcome::Stale:
        loadCurrent();
        break;
    default:
        break;
    }
}

void HandoverWindow::excelExecute()
{
    runExport(this, m_excelChooser,
              [this](const QString &path) { return exportHandoverToFile(path, m_report.handover); });
}

void HandoverWindow::pdfExecute()
{
    // Falls back to the PDF dialog above when no chooser has been set.
    runExport(this, m_pdfChooser ? m_pdfChooser : FileChooser(&choosePdfFile),
              [this](const QString &path) { return writeHandoverPdf(path, m_report.handover); });
}

void HandoverWindow::printExecute()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("交班报表"));
    // A setup function, when set, replaces the print dialog completely; either one returning false
    // ends the action before anything is printed.
    const bool go = m_printerSetup ? m_printerSetup(printer, this) : printerDialog(printer, this);
    if (!go)
        return;
    // Set only after the dialog has closed, so the wait cursor covers the printing alone. Each
    // override must be matched by one restore, because Qt keeps them on a stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    printHandover(m_report.handover, printer);
    QApplication::restoreOverrideCursor();
}

// An empty number means that nothing was chosen or the list could not be read; either way the
// present report stays.
void HandoverWindow::historyExecute()
{
    const QString hid = m_frmHandoverList->chooseHandover();
    if (hid.isEmpty())
        return;
    std::optional<Handover> h;
    // Two cases end here: the read failed, or it succeeded but gave no handover for this number.
    if (!guarded([&] { h = m_shift.storedHandover(hid); }) || !h)
        return;
    showStored(*h);
}

} // namespace bv::server::desk
