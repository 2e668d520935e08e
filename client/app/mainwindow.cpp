/*
 * Shows the customer's main window and turns button clicks, tray commands and core signals into
 * calls on ClientCore or changes on the screen. The constructor builds the widgets, the tray and
 * the connections first and starts the core last, so whatever the core reports during start finds
 * its receivers ready. A timer moves the ticker, and applyTitle shows whether the desk can be
 * reached. Closing the window only puts it away unless the core's exit permission is set, which
 * the exit action and the end of the session do.
 */
#include "client/app/mainwindow.h"

#include "client/app/calltextwindow.h"
#include "client/app/messagewindow.h"
#include "client/app/salewindow.h"
#include "client/app/tickerpanel.h"
#include "common/about/aboutdialog.h"
#include "common/pictures/pictures.h"
#include "common/tipwindow/tipwindow.h"
#include "common/tray/trayicon.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

// The icons live in this static library; make sure they are registered.
static void initClientResources()
{
    // The macro declares an outside function and must not be used inside a namespace, hence the
    // wrapper at file level.
    Q_INIT_RESOURCE(client);
}

namespace bv::client {

namespace {

constexpr int kTopBar = 31;
constexpr int kPanelWidth = 327;
constexpr int kPanelHeight = 21;

// The fonts are set on the labels directly, so the bold ones do not depend on the application
// font. The families are tried in order.
QFont songti(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

MainWindow::MainWindow(ClientCore &core, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_core(core)
{
    initClientResources();
    setObjectName(QStringLiteral("frmMain"));
    setFixedSize(kClientWidth, kClientHeight);
    const QIcon bell = bv::common::ui::pictureIcon(QStringLiteral(":/client/icons/bell"));
    setWindowIcon(bell);

    // Top bar: icon, caption, ticker panel at the right end.
    auto *top = new QFrame(this);
    top->setGeometry(0, 0, kClientWidth, kTopBar);
    top->setFrameShape(QFrame::StyledPanel);
    auto *icon = new QLabel(top);
    icon->setPixmap(bell.pixmap(16, 16));
    icon->setGeometry(4, (kTopBar - 16) / 2, 16, 16);
    auto *labCaption = new QLabel(QStringLiteral("    滚动消息："), top);
    labCaption->setFont(songti(12, true));
    labCaption->setGeometry(14, 0, kClientWidth - kPanelWidth - 20, kTopBar);
    labCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_panNotify = new TickerPanel(top);
    m_panNotify->setObjectName(QStringLiteral("panNotify"));
    // Five pixels are left free at the right edge, and the panel is centred in the bar: (31 - 21)
    // / 2 = 5 from the top.
    m_panNotify->setGeometry(kClientWidth - kPanelWidth - 5, (kTopBar - kPanelHeight) / 2,
                             kPanelWidth, kPanelHeight);
    m_panNotify->setTextFont(songti(12, true));
    m_panNotify->setTextColor(QColor(0x0A, 0x24, 0x6A));   // desktop blue
    // Replaced at the first tick.
    m_panNotify->setText(QStringLiteral("连接服务器失败，请重新启动程序！"));
    m_panNotify->setTextLeft(m_ticker.left());

    // The four picture buttons.
    auto makeAction = [this](const QString &name, const QString &text, const QString &hint,
                             const QString &iconName) {
        // The window is the parent of each action and deletes it.
        auto *a = new QAction(bv::common::ui::pictureIcon(QStringLiteral(":/client/icons/") + iconName), text, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    // The order matters: the connections and the button names below refer to the actions by index.
    QAction *actions[] = {
        makeAction(QStringLiteral("actCallWG"), QStringLiteral("呼叫网管"), QStringLiteral("语音呼叫网管"),
                   QStringLiteral("callwg")),
        makeAction(QStringLiteral("actCallFWY"), QStringLiteral("呼叫服务员"), QStringLiteral("语音呼叫服务员"),
                   QStringLiteral("callfwy")),
        makeAction(QStringLiteral("actCallTXT"), QStringLiteral("文字呼叫"), QStringLiteral("向服务台发送文字呼叫"),
                   QStringLiteral("calltxt")),
        makeAction(QStringLiteral("actSale"), QStringLiteral("商品购买"), QStringLiteral("商品选购"),
                   QStringLiteral("sale")),
    };
    connect(actions[0], &QAction::triggered, this, &MainWindow::actCallWGExecute);
    connect(actions[1], &QAction::triggered, this, &MainWindow::actCallFWYExecute);
    connect(actions[2], &QAction::triggered, this, &MainWindow::actCallTXTExecute);
    connect(actions[3], &QAction::triggered, this, &MainWindow::actSaleExecute);
    const char *buttonNames[] = {"btnCallWG", "btnCallFWY", "btnCallTXT", "btnSale"};
    // Four buttons of 100 pixels share the width with five equal gaps. At a width of 500 the gap
    // would be 20 and the buttons would start at 20, 140, 260 and 380.
    const int gap = (kClientWidth - 4 * 100) / 5;
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(buttonNames[i]));
        // The button takes text, icon and tooltip from its action, and a click triggers it.
        b->setDefaultAction(actions[i]);
        b->setAutoRaise(true);   // flat
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(24, 24));
        b->setGeometry(gap + i * (100 + gap), kTopBar + (kClientHeight - kTopBar - 40) / 2, 100, 40);
    }

    m_actShowMain = new QAction(QStringLiteral("显示主窗口"), this);
    m_actShowMain->setObjectName(QStringLiteral("actShowMain"));
    m_actMessages = new QAction(QStringLiteral("消息记录"), this);
    m_actMessages->setObjectName(QStringLiteral("actMessages"));
    m_actMessages->setToolTip(QStringLiteral("查看今天收到的服务台消息"));
    m_actAbout = new QAction(QStringLiteral("关于本程序"), this);
    m_actAbout->setObjectName(QStringLiteral("actAbout"));
    m_actExit = new QAction(QStringLiteral("退出本程序"), this);
    m_actExit->setObjectName(QStringLiteral("actExit"));
    connect(m_actShowMain, &QAction::triggered, this, &MainWindow::actShowMainExecute);
    connect(m_actMessages, &QAction::triggered, this, &MainWindow::actMessagesExecute);
    connect(m_actAbout, &QAction::triggered, this, &MainWindow::actAboutExecute);
    connect(m_actExit, &QAction::triggered, this, &MainWindow::actExitExecute);

    m_tpwTip = new bv::common::TipWindow(this);
    m_tpwTip->setObjectName(QStringLiteral("tpwTip"));
    m_tpwTip->applyMainWindowValues();
    // Needs the four menu actions made above, and has to come before applyTitle, which uses the
    // tray icon without a check for null.
    buildTray();

    // The signals are connected before the core starts, so that nothing it reports during the
    // logon is lost.
    connect(&m_core, &ClientCore::tipRequested, m_tpwTip, &bv::common::TipWindow::showTip);
    connect(&m_core, &ClientCore::netBarChanged, this, &MainWindow::applyTitle);
    connect(&m_core, &ClientCore::findingNoteChanged, this, &MainWindow::applyTitle);
    // A call that went out: said briefly, in a pop-up that goes by itself
    // (not kept in the day's messages, which are the desk's).
    connect(&m_core, &ClientCore::callSent, this,
            [this] { m_tpwTip->showTip(QStringLiteral("呼叫"), ClientCore::kCallSentText); });
    // While the desk cannot be reached, the tray icon, its hint, the caption
    // and the ticker say so.
    connect(&m_core, &ClientCore::deskLostChanged, this, &MainWindow::applyTitle);
    // The desktop asks before a log-off or shutdown (Windows: WM_QUERYENDSESSION).
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::sessionEnding);
    // No signal has come yet, so title, hint and colours get their first values here.
    applyTitle();

    // Centred on the screen.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // The ticker runs from now on, also during the logon wait below.
    m_timNotify = new QTimer(this);
    m_timNotify->setObjectName(QStringLiteral("timNotify"));
    m_timNotify->setInterval(kTickerMs);
    connect(m_timNotify, &QTimer::timeout, this, &MainWindow::timNotifyTimer);
    m_timNotify->start();

    // exit(), not quit(): quit() would first ask every window to close, and
    // a dialog still open could refuse.
    m_quit = [] {
        // Queued, so the exit happens from the event loop after closeEvent has returned, not in
        // the middle of it.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };

    // Must stay last: from here on the core may send signals to any of the members set above. The
    // result is kept for the caller, which ends the program when the start failed.
    m_startedOk = m_core.start();
}

MainWindow::~MainWindow() = default;

// The pointers are borrowed; ClientProgram owns the dialogs. They may be null before this call,
// during the logon for instance.
void MainWindow::setWindows(CallTextWindow *callTxt, SaleWindow *sale, bv::common::AboutDialog *about)
{
    m_callTxt = callTxt;
    m_sale = sale;
    m_about = about;
}

bool MainWindow::hasTray() const
{
    // A value in m_trayOverride wins over the desktop's answer. The desktop is asked each time, so
    // a tray that appears later counts from then on.
    return m_trayOverride ? *m_trayOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_actShowMain);
    m_trayMenu->addAction(m_actMessages);
    m_trayMenu->addAction(m_actAbout);
    m_trayMenu->addAction(m_actExit);
    // Always shown; where the desktop has no tray yet, the icon appears once
    // one starts.
    auto *tray = new bv::common::TrayIcon(windowIcon(), m_trayMenu, this);
    connect(tray, &bv::common::TrayIcon::doubleClicked, this, &MainWindow::actShowMainExecute);
    m_trayIcon = tray;
    m_trayIcon->show();
}

// Brings caption, tray icon, hint and ticker colour in line with the core. It works everything out
// from the current state, so several signals can share it and an extra call does no harm.
void MainWindow::applyTitle()
{
    const bool lost = m_core.deskLost();
    setWindowTitle(lost ? m_core.title() + QStringLiteral("（未连接服务台）") : m_core.title());
    m_trayIcon->setToolTip(m_core.trayHint());
    const QIcon bell = windowIcon();
    // The disabled form of the bell is its greyed picture. The window icon itself stays unchanged,
    // so it can be restored from there.
    m_trayIcon->setIcon(lost ? QIcon(bell.pixmap(32, 32, QIcon::Disabled)) : bell);
    m_panNotify->setTextColor(lost ? QColor(0xC0, 0x00, 0x00) : QColor(0x0A, 0x24, 0x6A));
    // The loss is shown at once instead of at the next tick. When the desk is back, the next tick
    // brings the normal text.
    if (lost)
        m_panNotify->setText(m_core.tickerText());
}

void MainWindow::timNotifyTimer()
{
    // The text goes in first, because the step below works with its width; both widths are read
    // anew at each tick.
    m_panNotify->setText(m_core.tickerText());
    m_ticker.tick(m_panNotify->textWidth(), m_panNotify->width());
    m_panNotify->setTextLeft(m_ticker.left());
}

void MainWindow::actCallWGExecute()
{
    m_core.callAdministrator();
}

void MainWindow::actCallFWYExecute()
{
    m_core.callWaiter();
}

void MainWindow::actCallTXTExecute()
{
    // The core runs the dialog through the CallTextDialog interface: it opens it and reads the
    // text.
    if (m_callTxt)
        m_core.sendTextCall(*m_callTxt);
}

void MainWindow::actSaleExecute()
{
    // The core is asked first, so the order window does not open at all when ordering is not
    // allowed.
    if (m_sale && m_core.mayOrder())
        m_sale->exec();
}

void MainWindow::actShowMainExecute()
{
    // Clears only the minimised bit, so any other window state is kept. show alone would leave a
    // minimised window minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Null until the message window has been opened for the first time.
MessageWindow *MainWindow::frmMessages() const { return m_messages; }

// The window is made at the first use and shown again later. As a child of the main window it is
// deleted together with it.
void MainWindow::actMessagesExecute()
{
    // Not modal: the customer may read it beside the game.
    if (!m_messages)
        m_messages = new MessageWindow(m_core.messageLog(), this);
    m_messages->show();
    m_messages->raise();
    m_messages->activateWindow();
}

void MainWindow::actAboutExecute()
{
    if (m_about)
        m_about->exec();
}

void MainWindow::actExitExecute()
{
    // Set before close, because closeEvent reads it; the other way round the window would only be
    // put away.
    m_core.setCanExit(true);
    close();
}

// Only gives the permission and closes nothing itself. Without it the close that comes with a
// log-off would be refused by closeEvent, which could hold up the end of the session.
void MainWindow::sessionEnding()
{
    m_core.setCanExit(true);
}

// With the permission set, the close is accepted and the program told to end. That needs its own
// call, because main turns off Qt's habit of quitting with the last window. Without the permission
// the window is hidden or minimised and the program runs on.
void MainWindow::closeEvent(QCloseEvent *e)
{
    if (m_core.canExit()) {
        e->accept();
        if (m_quit)
            m_quit();
        return;
    }
    e->ignore();
    // Without a tray a hidden window would leave the customer nothing to bring it back with, so it
    // is minimised instead.
    if (hasTray())
        hide();
    else
        showMinimized();
}

void MainWindow::changeEvent(QEvent *e)
{
    // The base class sees every change; below, only a change to minimised matters. The hide is put
    // off to the next turn of the event loop, so it does not interfere with the state change still
    // being handled.
    QWidget::changeEvent(e);
    // Minimising sends the window to the tray, where there is one.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && hasTray())
        QTimer::singleShot(0, this, &QWidget::hide);
}

} // namespace bv::client
