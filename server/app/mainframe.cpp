/*
 * Builds the actions, pages and bars of a main window and keeps plain pointers to them for its
 * getters. The build steps depend on their order: the toolbar, the broadcast button and the tray
 * menu use actions made first, and the main page fills a layout made with the page stack. One
 * table supplies the toolbar commands, and its first six rows run parallel to the page enum. The
 * commands get no work here; the only connections made directly are from the tray entries to
 * existing actions and from the problem log to the status bar.
 */
#include "server/app/mainframe.h"

#include "server/app/deskstatusbar.h"

#include "common/log/problemlog.h"
#include "common/pictures/pictures.h"
#include "common/tray/trayicon.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/settingspage.h"

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace bv::server::app {

namespace {

struct PageCommand {
    // name and icon are plain ASCII read as Latin-1, while caption and hint hold Chinese text and
    // must go through fromUtf8().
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
// Indexed by Page, so the names must stay in the order of the enum.
const char *const kPageNames[MainFrame::PageCount] = {"tstMain", "tstCall", "tstSale",
                                                      "tstTiming", "tstMusic", "tstSetting"};
} // namespace

MainFrame::MainFrame(QMainWindow &window)
{
    buildActions(window);
    buildToolBar(window);
    buildPages(window);
    buildStatusBar(window);
    buildTray(window);
}

void MainFrame::buildActions(QMainWindow &window)
{
    m_pageGroup = new QActionGroup(&window);
    m_pageGroup->setExclusive(true);
    // Takes the rows after the pages: i = 6 gives others[0], which is m_about, and i = 7 gives
    // m_exit. A further row needs an entry here and a higher loop limit.
    QAction **others[] = {&m_about, &m_exit};
    for (int i = 0; i < 8; ++i) {
        const PageCommand &c = kCommands[i];
        auto *a = new QAction(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/") + QLatin1String(c.icon)),
                              QString::fromUtf8(c.caption), &window);
        a->setObjectName(QLatin1String(c.name));
        a->setToolTip(QString::fromUtf8(c.hint));
        // Qt sends the status tip to the window as an event when the mouse enters the button; the
        // tool tip is a separate text, so both are set.
        a->setStatusTip(QString::fromUtf8(c.hint));
        if (i < PageCount) {
            a->setCheckable(true);
            m_pageGroup->addAction(a);
            m_pageActions[i] = a;
        } else {
            *others[i - PageCount] = a;
        }
    }

    m_showMain = new QAction(QStringLiteral("显示主窗口"), &window);
    m_showMain->setObjectName(QStringLiteral("actShowMain"));
    m_showMain->setStatusTip(QStringLiteral("显示主窗口"));

    m_sendGB = new QAction(QStringLiteral("发送"), &window);
    m_sendGB->setObjectName(QStringLiteral("actSendGB"));
    m_sendGB->setToolTip(QStringLiteral("向所有在线机号发送文字消息"));
    m_sendGB->setStatusTip(QStringLiteral("向所有在线机号发送文字消息"));
}

void MainFrame::buildToolBar(QMainWindow &window)
{
    auto *bar = new QToolBar(&window);
    bar->setObjectName(QStringLiteral("tlbMain"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Without this a right click would reach the main window's own menu, where the toolbar can be
    // switched off.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    QList<QAction *> order(m_pageActions.begin(), m_pageActions.end());
    order << m_about << m_exit;
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0)
            bar->addSeparator();
        bar->addAction(order[i]);
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(order[i]))) {
            // mid(3) cuts the "act" prefix, so "actMain" gives the button name "btnMain".
            b->setObjectName(QStringLiteral("btn") + order[i]->objectName().mid(3));
            b->setFixedSize(70, 55);
            b->setAutoRaise(true);
        }
    }
    window.addToolBar(Qt::TopToolBarArea, bar);
}

void MainFrame::buildPages(QMainWindow &window)
{
    m_pgcMain = new QStackedWidget(&window);
    m_pgcMain->setObjectName(QStringLiteral("pgcMain"));
    for (int i = 0; i < PageCount; ++i) {
        auto *w = new QWidget(m_pgcMain);
        w->setObjectName(QLatin1String(kPageNames[i]));
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        m_pages[i] = w;
        m_pageLayouts[i] = l;
        // Pages are added in enum order, so the index in the stack equals the Page value;
        // switching pages and reading the current one both rely on this.
        m_pgcMain->addWidget(w);
    }
    // Must come after the loop, because it uses the page widget and the layout stored there.
    buildMainPage();

    m_settings = new bv::server::desk::SettingsPage(m_pages[PageSetting]);
    m_pageLayouts[PageSetting]->addWidget(m_settings);

    window.setCentralWidget(m_pgcMain);
}

void MainFrame::buildMainPage()
{
    QVBoxLayout *page = m_pageLayouts[PageMain];
    // Replaces the zero margins the loop gave every page.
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
    bv::server::desk::bindToAction(btnGB, m_sendGB);
    gbRow->addWidget(btnGB);
    page->addWidget(grpGB);

    m_dbgOnLine = new bv::server::desk::RecordGrid(m_pages[PageMain]);
    m_dbgOnLine->setObjectName(QStringLiteral("dbgOnLine"));
    // The stretch of 1 gives the grid the spare height, while the rows above it have none.
    page->addWidget(m_dbgOnLine, 1);
}

void MainFrame::buildStatusBar(QMainWindow &window)
{
    m_statusBar = new DeskStatusBar(&window);
    window.setStatusBar(m_statusBar);
    // The log is a single shared object; with the status bar as receiver, both connections end
    // when the bar is destroyed.
    QObject::connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported, m_statusBar,
            &DeskStatusBar::showProblem);
    // A mended cause takes its problem off the line.
    QObject::connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::mended, m_statusBar,
                     &DeskStatusBar::showStanding);
}

void MainFrame::buildTray(QMainWindow &window)
{
    m_trayMenu = new QMenu(&window);
    m_trayMenu->setObjectName(QStringLiteral("pmnTray"));
    // The entries run the window's commands under their own captions.
    auto entry = [this](const QString &caption, QAction *command) {
        // An action has one caption, so each entry is a new action that triggers the command:
        // "关于本程序" in the menu runs m_about, whose own text is "关于".
        QAction *a = m_trayMenu->addAction(caption);
        a->setStatusTip(command->statusTip());
        QObject::connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    entry(QStringLiteral("显示主窗口"), m_showMain)->setObjectName(QStringLiteral("mniShowMain"));
    entry(QStringLiteral("关于本程序"), m_about)->setObjectName(QStringLiteral("mniAbout"));
    entry(QStringLiteral("退出本程序"), m_exit)->setObjectName(QStringLiteral("mniExit"));

    m_tray = new bv::common::TrayIcon(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/tray")), m_trayMenu,
                                      &window);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_tray->setToolTip(kMainWindowCaption);
}

} // namespace bv::server::app
