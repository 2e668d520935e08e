/*
 * Turns what the operator does at the window into page changes and signals. Page commands switch
 * the stack directly, while start, stop, broadcast and exit are passed on as signals, stop and
 * exit only after a question. The flag m_exit decides what closing means: until it is set, a close
 * merely hides or minimises the window. The record, sound and on-line parts are handed in after
 * construction, so m_records and m_musicPage start as null and the methods that use them later
 * allow for that. A clicked pop-up leads to its page, then to its record if there is one, and last
 * to the window itself.
 */
#include "server/app/mainwindow.h"
#include "server/app/appresources.h"

#include "server/app/deskstatusbar.h"

#include "common/pictures/pictures.h"
#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"
#include "common/tray/trayicon.h"
#include "common/ui/messages.h"
#include "server/data/datasetmodel.h"
#include "server/desk/callpage.h"
#include "server/desk/deskcallpanel.h"
#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/musicpage.h"
#include "server/desk/settingspage.h"
#include "server/desk/timingpage.h"
#include "server/export/gridcolumns.h"
#include "server/net/servercore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace bv::server::app {

namespace {
// The pictures are read from the first widget on.
std::unique_ptr<DeskPopups> popupsWithResources(QObject *owner)
{
    // Done from the initialiser list because m_popups and then m_frame, which loads the toolbar
    // icons, are built before the constructor's body runs.
    initAppResources();
    return std::make_unique<DeskPopups>(owner);
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                              | Qt::WindowMinMaxButtonsHint)
    , m_popups(popupsWithResources(this))
    , m_frame(*this)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kMainWindowCaption);
    setWindowIcon(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/tray")));

    connect(m_popups->tipWindow(), &bv::common::TipWindow::clicked, this, &MainWindow::openClickedTip);
    for (int i = 0; i < PageCount; ++i) {
        const Page p = static_cast<Page>(i);
        // Connected to triggered, not toggled: the setChecked() in showPage() emits only toggled,
        // so it does not call showPage() again.
        connect(m_frame.pageAction(p), &QAction::triggered, this, [this, p] { showPage(p); });
    }
    connect(m_frame.aboutAction(), &QAction::triggered, this, &MainWindow::actAboutExecute);
    connect(m_frame.exitAction(), &QAction::triggered, this, &MainWindow::actExitExecute);
    connect(m_frame.showMainAction(), &QAction::triggered, this, &MainWindow::actShowMainExecute);
    connect(m_frame.sendGBAction(), &QAction::triggered, this, &MainWindow::actSendGBExecute);
    connect(m_frame.tray(), &bv::common::TrayIcon::doubleClicked, this, &MainWindow::actShowMainExecute);
    connect(settingsPage()->startAction(), &QAction::triggered, this, &MainWindow::actStartExecute);
    connect(settingsPage()->stopAction(), &QAction::triggered, this, &MainWindow::actStopExecute);

    // 792 x 472 at first and at least; the desk may make it larger or
    // maximise it, and the lists grow with it.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        // Half the size, 396 and 236, is taken off the centre of the area left free by taskbars.
        // Without a primary screen the position is left to the system.
        move(a.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The flag must be set before the session's end closes the window, or closeEvent() would
        // refuse.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { sessionEnding(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_exit = true; });
    }
}

MainWindow::~MainWindow() = default;

bool MainWindow::trayAvailable() const
{
    // A value set by setTrayAvailable() wins, even when it is false; the system is asked only
    // while none was set.
    return m_trayOverride ? *m_trayOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::setTrayAvailable(bool available)
{
    m_trayOverride = available;
}

QSystemTrayIcon *MainWindow::trayIcon() const
{
    return m_frame.tray();
}

void MainWindow::showPage(Page p)
{
    // Needed for callers that did not click the command; the exclusive group then unchecks the
    // previous page's command.
    m_frame.pageAction(p)->setChecked(true);
    m_frame.stack()->setCurrentIndex(p);
}

MainWindow::Page MainWindow::currentPage() const
{
    return static_cast<Page>(m_frame.stack()->currentIndex());
}

QString MainWindow::statusPanel(int index) const
{
    return deskStatusBar()->panel(index);
}

QString MainWindow::problemText() const
{
    return deskStatusBar()->problemText();
}

void MainWindow::showProblem(const QString &text)
{
    deskStatusBar()->showProblem(text);
}

MainWindow::StartMode MainWindow::startMode() const
{
    if (!settingsPage()->isChecked(bv::server::desk::Switch::Tray))
        return StartMode::Shown;
    // Without a tray a hidden window could not be brought back.
    return trayAvailable() ? StartMode::HiddenInTray : StartMode::Minimised;
}

void MainWindow::showAsStarted()
{
    switch (startMode()) {
    case StartMode::Shown: show(); break;
    case StartMode::HiddenInTray: hide(); break;
    case StartMode::Minimised: showMinimized(); break;
    }
}

int MainWindow::musicVolume() const
{
    // Before placeSoundPages() there is no slider to read, so the default stands in.
    return m_musicPage ? m_musicPage->volume() : bv::server::desk::kDefaultMusicVolume;
}

// ---- pages -------------------------------------------------------------

void MainWindow::placeRecordPages(bv::server::desk::DeskRecords *records)
{
    m_records = records;
    m_frame.pageArea(PageCall)->addWidget(records->callPage());
    // The page's tab counts today's open calls.
    QAction *call = m_frame.pageAction(PageCall);
    const auto showOpenCalls = [call](int open) {
        // With 3 open calls the caption reads "呼叫管理(3)"; with 0 it is the plain caption without
        // brackets.
        call->setText(open > 0 ? QStringLiteral("呼叫管理(%1)").arg(open) : QStringLiteral("呼叫管理"));
    };
    connect(records->callPage(), &bv::server::desk::CallPage::openCountChanged, this, showOpenCalls);
    // The signal tells only of later changes, so the present count is shown once by hand.
    showOpenCalls(records->callPage()->openCount());
    m_frame.pageArea(PageSale)->addWidget(records->salePage());
    settingsPage()->setRejectPanel(records->rejectPanel());
}

void MainWindow::showOnlineList(bv::server::data::DataSet &onLine)
{
    bv::server::desk::RecordGrid *grid = m_frame.onlineGrid();
    m_onlineModel = new bv::server::data::DataSetModel(onLine, this);
    m_onlineModel->setObjectName(QStringLiteral("dsOnLine"));
    m_onlineModel->addColumn(QStringLiteral("OLHOST"), QStringLiteral("机号"));
    m_onlineModel->addColumn(QStringLiteral("OLIP"), QStringLiteral("IP地址"));
    m_onlineModel->addColumn(QStringLiteral("OLPORT"), QStringLiteral("端口"));
    m_onlineModel->addColumn(QStringLiteral("OLDATE"), QStringLiteral("登录时间"));
    // The row number is grid column 0 and model columns 0 to 3 follow it, so the grid indexes
    // below are one higher: 1 is the machine number, 4 the login time.
    grid->setModel(m_onlineModel, {bv::server::desk::RecordGrid::kNumberColumn, 0, 1, 2, 3});
    grid->setColumnWidth(1, 120);
    grid->setColumnWidth(2, 130);
    grid->setColumnWidth(3, 70);
    grid->setColumnWidth(4, 150);
    grid->setColumnFitText(4, bv::server::exporting::kWidestDateTime);
    grid->setFooterCount(4);
    // The current row is linked in both directions. The pair comes to rest only if setting a row
    // that is already current emits nothing.
    connect(grid, &bv::server::desk::RecordGrid::currentRowChanged, m_onlineModel,
            &bv::server::data::DataSetModel::setCurrentRow);
    connect(m_onlineModel, &bv::server::data::DataSetModel::currentRowChanged, grid,
            &bv::server::desk::RecordGrid::setCurrentRow);
}

void MainWindow::placeSoundPages(bv::server::desk::DeskCallPanel *deskPanel, bv::server::desk::TimingPage *timing,
                                 bv::server::desk::MusicPage *music)
{
    // Main page: desk pages and the empty-machine reminder, on top.
    m_deskPanel = deskPanel;
    m_frame.mainTopArea()->addWidget(deskPanel);
    m_timingPage = timing;
    m_frame.pageArea(PageTiming)->addWidget(timing);
    m_musicPage = music;
    m_frame.pageArea(PageMusic)->addWidget(music);
}

// ---- commands ----------------------------------------------------------

void MainWindow::actAboutExecute()
{
    // m_about is a QPointer, so a box that was never set or is already destroyed makes the command
    // do nothing.
    if (m_about)
        m_about->exec();
}

void MainWindow::actShowMainExecute()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    // Showing alone can leave the window behind others, so it is also raised and asks for the
    // focus.
    raise();
    activateWindow();
}

void MainWindow::actExitExecute()
{
    if (!bv::common::ui::messages().question(QStringLiteral("是否确认退出语音呼叫服务端？")))
        return;
    // The order matters: m_exit comes before close(), or closeEvent() would only hide the window.
    // exitConfirmed goes out while the window is still open, and exitRequested follows last.
    // Answering No returns before any of this.
    m_exit = true;
    emit exitConfirmed();
    close();
    emit exitRequested();
}

void MainWindow::sessionEnding()
{
    // Only the flag changes; exitConfirmed is not emitted, so the work tied to it is not started
    // from here.
    m_exit = true;
}

void MainWindow::actStartExecute()
{
    emit startRequested();
}

void MainWindow::actStopExecute()
{
    if (bv::common::ui::messages().question(
            QStringLiteral("是否确认停止服务器监听，停止后，客户将无法进行呼叫等操作！")))
        emit stopRequested();
}

void MainWindow::actSendGBExecute()
{
    // The text goes out just as typed, even when empty, and stays in the row.
    emit broadcastRequested(m_frame.broadcastEdit()->text());
}

void MainWindow::openClickedTip()
{
    // A pop-up of some other origin, without a kind, leaves the page.
    if (const auto r = m_popups->clicked()) {
        switch (r->kind) {
        case bv::server::desk::TipKind::Call:
        case bv::server::desk::TipKind::Order:
            // Triggering the command takes the same path as a toolbar click, and the page is in
            // front before its record is selected.
            m_frame.pageAction(r->kind == bv::server::desk::TipKind::Call ? PageCall : PageSale)->trigger();
            // A provisional id is passed on as an empty one, which selectAnnouncedRecord() takes
            // as nothing to select.
            selectAnnouncedRecord(r->kind, bv::server::net::isProvisionalId(r->id) ? QString() : r->id);
            break;
        case bv::server::desk::TipKind::OnLine:
        case bv::server::desk::TipKind::OffLine:
            m_frame.pageAction(PageMain)->trigger();
            break;
        }
    }
    // Runs for every click, also when clicked() gave no record.
    actShowMainExecute();
}

void MainWindow::selectAnnouncedRecord(bv::server::desk::TipKind kind, const QString &id)
{
    // A record still waiting for the database has no row yet: the page is
    // shown and the selection stays where it is.
    if (!m_records || id.isEmpty())
        return;
    if (kind == bv::server::desk::TipKind::Call)
        m_records->showCall(id);
    else if (kind == bv::server::desk::TipKind::Order)
        m_records->showSale(id);
}

// ---- window events -----------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *e)
{
    if (m_exit) {
        e->accept();
        return;
    }
    // The refused close keeps the window and the program going; it only leaves the operator's
    // sight.
    e->ignore();
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // The hiding waits for the next turn of the event loop, so that the state change is
        // finished first. The window may be restored in between, hence the second isMinimized().
        // During an exit the window is left alone.
        if (isMinimized() && trayAvailable() && !m_exit)
            QTimer::singleShot(0, this, [this] {
                if (isMinimized())
                    hide();
            });
    } else if (e->type() == QEvent::ActivationChange) {
        // The event comes both when the window gains and when it loses activation; only the gain
        // counts here.
        if (isActiveWindow())
            bv::common::platform::trimWorkingSet();
    }
}

bool MainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // Panel 0 shows the hint of whatever is under the mouse.
        deskStatusBar()->setPanel(0, static_cast<QStatusTipEvent *>(e)->tip());
        // QMainWindow would show the tip as a temporary message covering the panels, so the event
        // ends here. The empty tip sent when the mouse leaves clears the hint and brings the
        // address back.
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace bv::server::app
