/*
 * Builds the fixed parts of the main window over members that the rest of MainWindow uses later.
 * Everything hangs on the actions: the tool bar, the broadcast button and the tray menu only refer
 * to them, so buildActions() has to run before buildToolBar(), buildPages() and buildTray(). A
 * click on any of these ends in a QAction, which calls showPage() or one of the execute slots. The
 * six pages are held in arrays indexed by Page, and buildMainPage() fills the first of them once
 * those arrays are complete.
 */
#include "server/app/mainwindow.h"

// The window's frame: commands, toolbar, pages, status bar and tray. The
// rest of the window (set-up over the services, the desk view, the
// commands' work) is in mainwindow.cpp.

#include "server/app/deskpopups.h"
#include "server/app/deskstatusbar.h"
#include "server/app/deskservices.h"
#include "server/app/desksound.h"
#include "server/app/splashscreen.h"
#include "common/log/problemlog.h"
#include "common/pictures/pictures.h"
#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"
#include "common/tray/trayicon.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/datasetmodel.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/deskcallpanel.h"
#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/musicpage.h"
#include "server/desk/settingspage.h"
#include "server/desk/timingpage.h"
#include "server/net/servercore.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/guibridge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace bv::server::app {

namespace {

// One row describes one tool bar command. The name and icon fields are read as Latin-1 and the
// caption and hint as UTF-8, so the first two must stay plain ASCII. The icon field is only the
// last part of a resource path: "call" becomes ":/app/icons/call".
struct PageCommand {
    const char *name;
    const char *caption;
    const char *hint;
    const char *icon;
};
// In toolbar order; the first six choose pages.
const PageCommand kCommands[] = {
    {"actMain", "主界面", "常用功能及在线用户列表", "main"},
    {"actCall", "呼叫管理", "客户端呼叫记录管理", "call"},
    {"actSale", "销售管理", "客户端购买商品记录及商品资料管理", "sale"},
    {"actTiming", "定时播音", "定时播音管理", "timing"},
    {"actMusic", "音乐播放", "音乐播放控制", "music"},
    {"actSetting", "系统设置", "系统设置", "setting"},
    {"actAbout", "关于", "关于系统", "about"},
    {"actExit", "退出", "退出服务端程序", "exit"},
};
// Indexed by Page, so the order must match both the enum and the first six rows of kCommands. A
// new page without a name here would leave a null entry at the end.
const char *const kPageNames[MainWindow::PageCount] = {"tstMain", "tstCall", "tstSale",
                                                       "tstTiming", "tstMusic", "tstSetting"};
} // namespace

// ---- frame -------------------------------------------------------------

void MainWindow::buildActions()
{
    m_pageGroup = new QActionGroup(this);
    // Checking one page action unchecks the one before it, so the tool bar shows a single current
    // page.
    m_pageGroup->setExclusive(true);
    // Row i of kCommands is stored through pointer i, so both lists must keep the same order and
    // length, and the loop bound of 8 must follow them. Row 2, for example, becomes actSale.
    QAction **targets[] = {&actMain, &actCall, &actSale, &actTiming, &actMusic, &actSetting, &actAbout, &actExit};
    for (int i = 0; i < 8; ++i) {
        const PageCommand &c = kCommands[i];
        auto *a = new QAction(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/") + QLatin1String(c.icon)),
                              QString::fromUtf8(c.caption), this);
        a->setObjectName(QLatin1String(c.name));
        a->setToolTip(QString::fromUtf8(c.hint));
        a->setStatusTip(QString::fromUtf8(c.hint));
        *targets[i] = a;
        // Below PageCount the row index is also the Page value: row 3 opens the timing page. The
        // two rows after that, about and exit, stay uncheckable and outside the group, so using
        // them does not disturb the marked page.
        if (i < PageCount) {
            a->setCheckable(true);
            m_pageGroup->addAction(a);
            m_pageActions[i] = a;
            // Taken by value for each round, because the lambda runs long after the loop variable
            // is gone.
            const Page p = static_cast<Page>(i);
            connect(a, &QAction::triggered, this, [this, p] { showPage(p); });
        }
    }
    connect(actAbout, &QAction::triggered, this, &MainWindow::actAboutExecute);
    connect(actExit, &QAction::triggered, this, &MainWindow::actExitExecute);

    // This command has no tool bar button; the tray menu offers it.
    actShowMain = new QAction(QStringLiteral("显示主窗口"), this);
    actShowMain->setObjectName(QStringLiteral("actShowMain"));
    actShowMain->setStatusTip(QStringLiteral("显示主窗口"));
    connect(actShowMain, &QAction::triggered, this, &MainWindow::actShowMainExecute);

    // Must exist before buildMainPage(), which binds the broadcast button to it.
    actSendGB = new QAction(QStringLiteral("发送"), this);
    actSendGB->setObjectName(QStringLiteral("actSendGB"));
    actSendGB->setToolTip(QStringLiteral("向所有在线机号发送文字消息"));
    actSendGB->setStatusTip(QStringLiteral("向所有在线机号发送文字消息"));
    connect(actSendGB, &QAction::triggered, this, &MainWindow::actSendGBExecute);
}

void MainWindow::buildToolBar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbMain"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Stops the right-click from reaching QMainWindow, whose own menu would let the operator hide
    // the tool bar.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    const QList<QAction *> order = {actMain, actCall, actSale, actTiming, actMusic, actSetting, actAbout, actExit};
    for (int i = 0; i < order.size(); ++i) {
        // Separators go between buttons only: eight actions give seven of them.
        if (i > 0)
            bar->addSeparator();
        bar->addAction(order[i]);
        // The tool bar makes the button itself when the action is added, so it can only be fetched
        // afterwards; the cast gives null if the widget is of another kind.
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(order[i]))) {
            // Swaps the three-letter prefix: "actMain" gives "btnMain". An action name without
            // such a prefix would lose its first three letters.
            b->setObjectName(QStringLiteral("btn") + order[i]->objectName().mid(3));
            b->setFixedSize(70, 55);
            b->setAutoRaise(true);
        }
    }
    addToolBar(Qt::TopToolBarArea, bar);
}

void MainWindow::buildPages()
{
    m_pgcMain = new QStackedWidget(this);
    m_pgcMain->setObjectName(QStringLiteral("pgcMain"));
    // Pages are added in Page order, so a page's index in the stack equals its Page value as well
    // as its place in m_pages and m_pageLayouts.
    for (int i = 0; i < PageCount; ++i) {
        auto *w = new QWidget(m_pgcMain);
        w->setObjectName(QLatin1String(kPageNames[i]));
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        m_pages[i] = w;
        m_pageLayouts[i] = l;
        m_pgcMain->addWidget(w);
    }
    // Comes after the loop because it reads the main page's widget and layout from the arrays.
    buildMainPage();

    m_settings = new bv::server::desk::SettingsPage(m_pages[PageSetting]);
    m_pageLayouts[PageSetting]->addWidget(m_settings);
    // Start and stop are actions of the settings page, so they can be connected only once it is
    // made; the work itself is done by the window's slots.
    connect(m_settings->actStart, &QAction::triggered, this, &MainWindow::actStartExecute);
    connect(m_settings->actStop, &QAction::triggered, this, &MainWindow::actStopExecute);

    setCentralWidget(m_pgcMain);
}

// Stacks three parts from top to bottom: the m_mainTop row, left empty here, the broadcast box and
// the on-line grid.
void MainWindow::buildMainPage()
{
    QVBoxLayout *page = m_pageLayouts[PageMain];
    page->setContentsMargins(6, 6, 6, 6);

    // Desk pages and the empty-machine reminder sit side by side on top.
    m_mainTop = new QHBoxLayout;
    m_mainTop->setSpacing(6);
    page->addLayout(m_mainTop);

    auto *grpGB = new QGroupBox(QStringLiteral("消息广播"), m_pages[PageMain]);
    grpGB->setObjectName(QStringLiteral("grpGB"));
    auto *gbRow = new QHBoxLayout(grpGB);
    m_edtGB = new QLineEdit(grpGB);
    m_edtGB->setObjectName(QStringLiteral("edtGB"));
    gbRow->addWidget(m_edtGB, 1);
    auto *btnGB = new QPushButton(grpGB);
    btnGB->setObjectName(QStringLiteral("btnSendGB"));
    // The button is given no caption or click handler of its own and depends on this binding to
    // actSendGB.
    bv::server::desk::bindToAction(btnGB, actSendGB);
    gbRow->addWidget(btnGB);
    page->addWidget(grpGB);

    m_dbgOnLine = new bv::server::desk::RecordGrid(m_pages[PageMain]);
    m_dbgOnLine->setObjectName(QStringLiteral("dbgOnLine"));
    // The stretch of 1 gives the grid the height that the two parts above it leave over.
    page->addWidget(m_dbgOnLine, 1);
}

void MainWindow::buildStatusBar()
{
    m_statusBar = new DeskStatusBar(this);
    setStatusBar(m_statusBar);
    // The log is one object for the whole process, while the window is the receiver, so Qt drops
    // the connection when the window is destroyed. Problems reported before this point do not
    // reach showProblem().
    connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported, this,
            &MainWindow::showProblem);
    // A mended cause takes its problem off the line.
    connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::mended, m_statusBar,
            &DeskStatusBar::showStanding);
}

void MainWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("pmnTray"));
    // The entries run the window's commands under their own captions.
    auto entry = [this](const QString &caption, QAction *command) {
        QAction *a = m_trayMenu->addAction(caption);
        a->setStatusTip(command->statusTip());
        // Triggers the command rather than calling its slot, so a choice in the tray and one in
        // the window take the same path.
        connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    // The helper returns the new entry so that it can be named on the spot; the captions here
    // differ from those of the commands they run.
    entry(QStringLiteral("显示主窗口"), actShowMain)->setObjectName(QStringLiteral("mniShowMain"));
    entry(QStringLiteral("关于本程序"), actAbout)->setObjectName(QStringLiteral("mniAbout"));
    entry(QStringLiteral("退出本程序"), actExit)->setObjectName(QStringLiteral("mniExit"));

    // The menu is handed over at construction, so it is filled first.
    auto *tray = new bv::common::TrayIcon(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/tray")), m_trayMenu, this);
    tray->setObjectName(QStringLiteral("trayIcon"));
    tray->setToolTip(kMainWindowCaption);
    connect(tray, &bv::common::TrayIcon::doubleClicked, this, &MainWindow::actShowMainExecute);
    m_tray = tray;
}

} // namespace bv::server::app
