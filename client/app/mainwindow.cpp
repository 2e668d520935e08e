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
    Q_INIT_RESOURCE(client);
}

namespace bv::client {

namespace {

constexpr int kTopBar = 31;
constexpr int kPanelWidth = 327;
constexpr int kPanelHeight = 21;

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
    labCaption = new QLabel(QStringLiteral("    滚动消息："), top);
    labCaption->setFont(songti(12, true));
    labCaption->setGeometry(14, 0, kClientWidth - kPanelWidth - 20, kTopBar);
    labCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panNotify = new TickerPanel(top);
    panNotify->setObjectName(QStringLiteral("panNotify"));
    panNotify->setGeometry(kClientWidth - kPanelWidth - 5, (kTopBar - kPanelHeight) / 2,
                           kPanelWidth, kPanelHeight);
    panNotify->setTextFont(songti(12, true));
    panNotify->setTextColor(QColor(0x0A, 0x24, 0x6A));   // desktop blue
    // Replaced at the first tick.
    panNotify->setText(QStringLiteral("连接服务器失败，请重新启动程序！"));
    panNotify->setTextLeft(m_ticker.left());

    // The four picture buttons.
    auto makeAction = [this](const QString &text, const QString &hint, const QString &iconName) {
        auto *a = new QAction(bv::common::ui::pictureIcon(QStringLiteral(":/client/icons/") + iconName), text, this);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    actCallWG = makeAction(QStringLiteral("呼叫网管"), QStringLiteral("语音呼叫网管"), QStringLiteral("callwg"));
    actCallFWY = makeAction(QStringLiteral("呼叫服务员"), QStringLiteral("语音呼叫服务员"), QStringLiteral("callfwy"));
    actCallTXT = makeAction(QStringLiteral("文字呼叫"), QStringLiteral("向服务台发送文字呼叫"), QStringLiteral("calltxt"));
    actSale = makeAction(QStringLiteral("商品购买"), QStringLiteral("商品选购"), QStringLiteral("sale"));
    connect(actCallWG, &QAction::triggered, this, &MainWindow::actCallWGExecute);
    connect(actCallFWY, &QAction::triggered, this, &MainWindow::actCallFWYExecute);
    connect(actCallTXT, &QAction::triggered, this, &MainWindow::actCallTXTExecute);
    connect(actSale, &QAction::triggered, this, &MainWindow::actSaleExecute);
    QToolButton **buttons[] = {&btnCallWG, &btnCallFWY, &btnCallTXT, &btnSale};
    QAction *actions[] = {actCallWG, actCallFWY, actCallTXT, actSale};
    const int gap = (kClientWidth - 4 * 100) / 5;
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(this);
        b->setDefaultAction(actions[i]);
        b->setAutoRaise(true);   // flat
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(24, 24));
        b->setGeometry(gap + i * (100 + gap), kTopBar + (kClientHeight - kTopBar - 40) / 2, 100, 40);
        *buttons[i] = b;
    }
    btnCallWG->setObjectName(QStringLiteral("btnCallWG"));
    btnCallFWY->setObjectName(QStringLiteral("btnCallFWY"));
    btnCallTXT->setObjectName(QStringLiteral("btnCallTXT"));
    btnSale->setObjectName(QStringLiteral("btnSale"));

    actShowMain = new QAction(QStringLiteral("显示主窗口"), this);
    actMessages = new QAction(QStringLiteral("消息记录"), this);
    actMessages->setToolTip(QStringLiteral("查看今天收到的服务台消息"));
    actAbout = new QAction(QStringLiteral("关于本程序"), this);
    actExit = new QAction(QStringLiteral("退出本程序"), this);
    connect(actShowMain, &QAction::triggered, this, &MainWindow::actShowMainExecute);
    connect(actMessages, &QAction::triggered, this, &MainWindow::actMessagesExecute);
    connect(actAbout, &QAction::triggered, this, &MainWindow::actAboutExecute);
    connect(actExit, &QAction::triggered, this, &MainWindow::actExitExecute);

    tpwTip = new bv::common::TipWindow(this);
    tpwTip->applyMainWindowValues();
    buildTray();

    connect(&m_core, &ClientCore::tipRequested, tpwTip, &bv::common::TipWindow::showTip);
    connect(&m_core, &ClientCore::netBarChanged, this, &MainWindow::applyTitle);
    connect(&m_core, &ClientCore::findingNoteChanged, this, &MainWindow::applyTitle);
    // A call that went out: said briefly, in a pop-up that goes by itself
    // (not kept in the day's messages, which are the desk's).
    connect(&m_core, &ClientCore::callSent, this,
            [this] { tpwTip->showTip(QStringLiteral("呼叫"), ClientCore::kCallSentText); });
    // While the desk cannot be reached, the tray icon, its hint, the caption
    // and the ticker say so.
    connect(&m_core, &ClientCore::deskLostChanged, this, &MainWindow::applyTitle);
    // The desktop asks before a log-off or shutdown (Windows: WM_QUERYENDSESSION).
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::sessionEnding);
    applyTitle();

    // Centred on the screen.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // The ticker runs from now on, also during the logon wait below.
    timNotify = new QTimer(this);
    timNotify->setInterval(kTickerMs);
    connect(timNotify, &QTimer::timeout, this, &MainWindow::timNotifyTimer);
    timNotify->start();

    // exit(), not quit(): quit() would first ask every window to close, and
    // a dialog still open could refuse.
    m_quit = [] {
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };

    m_startedOk = m_core.start();
}

MainWindow::~MainWindow() = default;

void MainWindow::setWindows(CallTextWindow *callTxt, SaleWindow *sale, bv::common::AboutDialog *about)
{
    m_callTxt = callTxt;
    m_sale = sale;
    m_about = about;
}

bool MainWindow::hasTray() const
{
    return m_trayOverride ? *m_trayOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::buildTray()
{
    trayMenu = new QMenu(this);
    trayMenu->addAction(actShowMain);
    trayMenu->addAction(actMessages);
    trayMenu->addAction(actAbout);
    trayMenu->addAction(actExit);
    // Always shown; where the desktop has no tray yet, the icon appears once
    // one starts.
    auto *tray = new bv::common::TrayIcon(windowIcon(), trayMenu, this);
    connect(tray, &bv::common::TrayIcon::doubleClicked, this, &MainWindow::actShowMainExecute);
    trayIcon = tray;
    trayIcon->show();
}

void MainWindow::applyTitle()
{
    const bool lost = m_core.deskLost();
    setWindowTitle(lost ? m_core.title() + QStringLiteral("（未连接服务台）") : m_core.title());
    trayIcon->setToolTip(m_core.trayHint());
    const QIcon bell = windowIcon();
    trayIcon->setIcon(lost ? QIcon(bell.pixmap(32, 32, QIcon::Disabled)) : bell);
    panNotify->setTextColor(lost ? QColor(0xC0, 0x00, 0x00) : QColor(0x0A, 0x24, 0x6A));
    if (lost)
        panNotify->setText(m_core.tickerText());
}

void MainWindow::timNotifyTimer()
{
    panNotify->setText(m_core.tickerText());
    m_ticker.tick(panNotify->textWidth(), panNotify->width());
    panNotify->setTextLeft(m_ticker.left());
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
    if (m_callTxt)
        m_core.sendTextCall(*m_callTxt);
}

void MainWindow::actSaleExecute()
{
    if (m_sale && m_core.mayOrder())
        m_sale->exec();
}

void MainWindow::actShowMainExecute()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

MessageWindow *MainWindow::frmMessages() const { return m_messages; }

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
    m_core.setCanExit(true);
    close();
}

void MainWindow::sessionEnding()
{
    m_core.setCanExit(true);
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    if (m_core.canExit()) {
        e->accept();
        if (m_quit)
            m_quit();
        return;
    }
    e->ignore();
    if (hasTray())
        hide();
    else
        showMinimized();
}

void MainWindow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Minimising sends the window to the tray, where there is one.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && hasTray())
        QTimer::singleShot(0, this, &QWidget::hide);
}

} // namespace bv::client
