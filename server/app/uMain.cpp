/*
 * Runs the server's main window in two stages. The constructor builds the frame with no services
 * behind it; setUp() then joins it to DeskServices, creates the data and sound pages, loads the
 * settings and may start the network core. From then on DeskFeed reaches the desk through the
 * window's view methods, and the operator's clicks go through actions to the execute slots.
 * m_services stays null until setUp(), so many methods test it first. m_exit is the other shared
 * state: until it is set, closing the window only puts it away.
 */
#include "uMain.h"

#include "server/app/deskpopups.h"
#include "server/app/deskstatusbar.h"
#include "server/app/deskservices.h"
#include "server/app/desksound.h"
#include "uFlash.h"

#include "common/log/problemlog.h"
#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"
#include "common/tray/trayicon.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/datasetmodel.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/deskpanel.h"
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

// Stands outside the namespaces because Q_INIT_RESOURCE declares a function of its own and cannot
// be used inside one.
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace bv::app {

namespace {
// Serves as both the window title and the tray icon's tool tip.
const QString kCaption = QStringLiteral("rudazova—服务端");

// The icon field is the bare file name: "sale" is expanded to ":/app/icons/sale.svg". Captions and
// hints are decoded as UTF-8, names and icons as Latin-1.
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
    {"actTiming", "定时播音", "实时播音管理", "timing"},
    {"actMusic", "音乐播放", "音乐播放控制", "music"},
    {"actSetting", "系统设置", "系统设置", "setting"},
    {"actAbout", "关于", "关于系统", "about"},
    {"actExit", "退出", "退出服务端程序", "exit"},
};
// Entry i names page i, so this order is tied to the Page enum and to the first six commands.
const char *const kPageNames[TfrmMain::PageCount] = {"tstMain", "tstCall", "tstSale",
                                                       "tstTiming", "tstMusic", "tstSetting"};
} // namespace

// Makes everything that needs no database or network, so the window can already show problems
// while the services open. The data pages and the sound pages follow in setUp().
TfrmMain::TfrmMain(const QString &home, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                              | Qt::MSWindowsFixedSizeDialogHint)
    , m_home(home)
{
    // The icons below are looked up by resource path, so the resources are registered first.
    initAppResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/app/icons/tray.svg")));

    m_popups = std::make_unique<DeskPopups>(this);
    connect(m_popups->tipWindow(), &bv::TTipWindow::OnClick, this, &TfrmMain::tpwTipClick);

    // The actions come first because the tool bar, the broadcast button and the tray menu all
    // point at them.
    buildActions();
    buildToolBar();
    buildPages();
    buildStatusBar();
    buildTray();

    // Fixed border: the client area is exactly 792 x 472.
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        // Half of 792 x 472 is 396 x 236, so the window starts that far left of and above the
        // centre of the free desktop area.
        move(a.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Without this, closeEvent() would refuse the close at the end of the session and could
        // hold up the log-off.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { sessionEnding(); });
        // Once the application is quitting, a close must be accepted rather than turned into
        // hiding.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_exit = true; });
    }
}

TfrmMain::~TfrmMain()
{
    // The program stops its services before its windows go; a window that
    // goes first lets go of what the sound thread would reach.
    m_feed.reset();
    if (m_services && m_services->running()) {
        // The bridge holds a pointer to the music page and a reader that uses the settings page.
        // Both are children deleted below, so they are taken back first.
        m_services->sound().bridge().setVolumeControl(nullptr);
        m_services->sound().bridge().setModeReader({});
        if (m_musicPage)
            m_musicPage->setPlayer(nullptr);
    }
    // The children are deleted here, while members they are bound to, such as m_settingsActions
    // and m_portFile, still exist; the base class would delete them only after those members. The
    // list is a copy because each deletion changes children(), and QPointer turns null when
    // deleting one child takes another with it. The layout is left to QWidget.
    QList<QPointer<QObject>> kids;
    for (QObject *c : children())
        if (c != layout())
            kids.append(c);
    for (const QPointer<QObject> &c : kids)
        delete c.data();
}

// ---- frame -------------------------------------------------------------

void TfrmMain::buildActions()
{
    m_pageGroup = new QActionGroup(this);
    m_pageGroup->setExclusive(true);
    // The order must follow kCommands row by row, since row i is stored through pointer i; the 8
    // in the loop is the length of both.
    QAction **targets[] = {&actMain, &actCall, &actSale, &actTiming, &actMusic, &actSetting, &actAbout, &actExit};
    for (int i = 0; i < 8; ++i) {
        const PageCommand &c = kCommands[i];
        auto *a = new QAction(QIcon(QStringLiteral(":/app/icons/%1.svg").arg(QLatin1String(c.icon))),
                              QString::fromUtf8(c.caption), this);
        a->setObjectName(QLatin1String(c.name));
        a->setToolTip(QString::fromUtf8(c.hint));
        a->setStatusTip(QString::fromUtf8(c.hint));
        *targets[i] = a;
        // Page commands are checkable and grouped; the remaining two rows just run. Row 4, for
        // instance, becomes both m_pageActions[4] and the command that shows page 4.
        if (i < PageCount) {
            a->setCheckable(true);
            m_pageGroup->addAction(a);
            m_pageActions[i] = a;
            const Page p = static_cast<Page>(i);
            // Connected to triggered, which setChecked() does not emit, so showPage() can check
            // the action without calling itself again.
            connect(a, &QAction::triggered, this, [this, p] { showPage(p); });
        }
    }
    connect(actAbout, &QAction::triggered, this, &TfrmMain::actAboutExecute);
    connect(actExit, &QAction::triggered, this, &TfrmMain::actExitExecute);

    actShowMain = new QAction(QStringLiteral("显示主窗口"), this);
    actShowMain->setObjectName(QStringLiteral("actShowMain"));
    actShowMain->setStatusTip(QStringLiteral("显示主窗口"));
    connect(actShowMain, &QAction::triggered, this, &TfrmMain::actShowMainExecute);

    actSendGB = new QAction(QStringLiteral("发送"), this);
    actSendGB->setObjectName(QStringLiteral("actSendGB"));
    actSendGB->setToolTip(QStringLiteral("向所有在线机号发送文字消息"));
    actSendGB->setStatusTip(QStringLiteral("向所有在线机号发送文字消息"));
    connect(actSendGB, &QAction::triggered, this, &TfrmMain::actSendGBExecute);
}

void TfrmMain::buildToolBar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbMain"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Keeps QMainWindow's own right-click menu away, through which the tool bar could be switched
    // off.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    const QList<QAction *> order = {actMain, actCall, actSale, actTiming, actMusic, actSetting, actAbout, actExit};
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0)
            bar->addSeparator();
        bar->addAction(order[i]);
        // widgetForAction() finds the button only after the action was added; naming and sizing
        // therefore follow addAction().
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(order[i]))) {
            b->setObjectName(QStringLiteral("btn") + order[i]->objectName().mid(3));
            b->setFixedSize(70, 55);
            b->setAutoRaise(true);
        }
    }
    addToolBar(Qt::TopToolBarArea, bar);
}

void TfrmMain::buildPages()
{
    m_pgcMain = new QStackedWidget(this);
    m_pgcMain->setObjectName(QStringLiteral("pgcMain"));
    // The stack index, the array index and the Page value are the same number here, and showPage()
    // and currentPage() rely on that.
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
    // Needs the main page's widget and layout from the loop above.
    buildMainPage();

    m_settings = new bv::desk::TSettingsPage(m_pages[tstSetting]);
    m_pageLayouts[tstSetting]->addWidget(m_settings);
    connect(m_settings->actStart, &QAction::triggered, this, &TfrmMain::actStartExecute);
    connect(m_settings->actStop, &QAction::triggered, this, &TfrmMain::actStopExecute);

    setCentralWidget(m_pgcMain);
}

void TfrmMain::buildMainPage()
{
    QVBoxLayout *page = m_pageLayouts[tstMain];
    page->setContentsMargins(6, 6, 6, 6);

    // Desk pages and the empty-machine reminder sit side by side on top.
    m_mainTop = new QHBoxLayout;
    // The row stays empty until buildSoundPages() puts the desk panel into it.
    m_mainTop->setSpacing(6);
    page->addLayout(m_mainTop);

    auto *grpGB = new QGroupBox(QStringLiteral("消息广播"), m_pages[tstMain]);
    grpGB->setObjectName(QStringLiteral("grpGB"));
    auto *gbRow = new QHBoxLayout(grpGB);
    m_edtGB = new QLineEdit(grpGB);
    m_edtGB->setObjectName(QStringLiteral("edtGB"));
    gbRow->addWidget(m_edtGB, 1);
    auto *btnGB = new QPushButton(grpGB);
    btnGB->setObjectName(QStringLiteral("btnSendGB"));
    // Depends on actSendGB from buildActions(); the button gets no caption or handler of its own
    // here.
    bv::desk::bindToAction(btnGB, actSendGB);
    gbRow->addWidget(btnGB);
    page->addWidget(grpGB);

    m_dbgOnLine = new bv::desk::TRecordGrid(m_pages[tstMain]);
    m_dbgOnLine->setObjectName(QStringLiteral("dbgOnLine"));
    // With a stretch of 1 the on-line list takes the height left under the broadcast box.
    page->addWidget(m_dbgOnLine, 1);
}

void TfrmMain::buildStatusBar()
{
    m_statusBar = new DeskStatusBar(this);
    setStatusBar(m_statusBar);
    // The log outlives this window; with the window as receiver the connection ends when the
    // window does.
    connect(&bv::log::ProblemLog::instance(), &bv::log::ProblemLog::reported, this,
            &TfrmMain::showProblem);
}

void TfrmMain::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("pmnTray"));
    // The entries run the window's commands under their own captions.
    auto entry = [this](const QString &caption, QAction *command) {
        QAction *a = m_trayMenu->addAction(caption);
        a->setStatusTip(command->statusTip());
        // Going through the command keeps one path for tray and window, the exit question
        // included.
        connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    entry(QStringLiteral("显示主窗口"), actShowMain)->setObjectName(QStringLiteral("mniShowMain"));
    entry(QStringLiteral("关于本程序"), actAbout)->setObjectName(QStringLiteral("mniAbout"));
    entry(QStringLiteral("退出本程序"), actExit)->setObjectName(QStringLiteral("mniExit"));

    // The icon is only made here; setUp() shows it once starting has succeeded.
    auto *tray = new bv::ui::TTrayIcon(QIcon(QStringLiteral(":/app/icons/tray.svg")), m_trayMenu, this);
    tray->setObjectName(QStringLiteral("trayIcon"));
    tray->setToolTip(kCaption);
    connect(tray, &bv::ui::TTrayIcon::doubleClicked, this, &TfrmMain::actShowMainExecute);
    m_tray = tray;
}

bool TfrmMain::trayAvailable() const
{
    // What counts is whether an override was set, not its value: an override of false wins over a
    // tray that is present.
    return m_trayOverride ? *m_trayOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::setTrayAvailable(bool available)
{
    m_trayOverride = available;
}

// Marks the button as well as turning the page, so a call that did not come from a click leaves
// the two in step. The exclusive group unchecks the former page.
void TfrmMain::showPage(Page p)
{
    m_pageActions[p]->setChecked(true);
    m_pgcMain->setCurrentIndex(p);
}

TfrmMain::Page TfrmMain::currentPage() const
{
    return static_cast<Page>(m_pgcMain->currentIndex());
}

QString TfrmMain::statusPanel(int index) const
{
    return m_statusBar->panel(index);
}

QString TfrmMain::problemText() const
{
    return m_statusBar->problemText();
}

void TfrmMain::showProblem(const QString &text)
{
    m_statusBar->showProblem(text);
}

QString TfrmMain::iniPath() const
{
    return QDir(m_home).filePath(QStringLiteral("SetUp.ini"));
}

// ---- set-up ------------------------------------------------------------

void TfrmMain::splashStatus(const QString &text)
{
    // The pointer is set only while setUp() runs; at other times the text is dropped.
    if (m_splash)
        m_splash->setStatus(text);
}

// Joins the window to its services, in an order the steps depend on: stores, pages, settings,
// port, music, network. Returns false only when automatic start is on and StartSrv() fails; the
// tray icon is then not shown and no page is chosen.
bool TfrmMain::setUp(DeskServices &services, TfrmFlash *splash)
{
    m_splash = splash;
    // Forgets the splash on every way out, the early return included, because the caller may
    // destroy it as soon as setUp() returns.
    struct Clear {
        TfrmMain *w;
        ~Clear() { w->m_splash = nullptr; }
    } clear{this};

    m_services = &services;
    m_store = std::make_unique<bv::desk::DatabaseSysSetStore>(services.database());
    // Made before createDataParts(), which hands both this and the store to the settings page.
    m_portFile = std::make_unique<bv::desk::PortFile>(iniPath());
    createDataParts();

    splashStatus(QStringLiteral("正在加载系统参数......"));
    loadSettings();
    loadPort();
    // Takes the volume from what loadSettings() read and needs the music page made in
    // createDataParts().
    setUpMusic();
    services.sound().setCanPlay(true);

    // Reads the switch from the settings page, so it is meaningful only after loadSettings().
    if (m_settings->isChecked(bv::desk::Switch::AutoStart)) {
        splashStatus(QStringLiteral("正在启动服务......"));
        if (!services.core().StartSrv())
            return false;
    } else {
        setServiceStatus(QStringLiteral("服务已停止"));
    }
    m_tray->show();
    // Triggered like a click, so the first page is chosen in the same way as later ones.
    actMain->trigger();
    return true;
}

void TfrmMain::createDataParts()
{
    bv::data::Tables &tables = m_services->tables();
    bv::net::TServerCore &core = m_services->core();
    // The feed works on the window itself as its view, which is why the destructor drops it before
    // anything else.
    m_feed = std::make_unique<bv::desk::DeskFeed>(core, *this, &tables, m_services->sound().announcer());

    // The last callback looks up m_timingPage when it is called, not now: that page is made only
    // at the end of this method, so the callback must not run before then.
    m_settingsActions = std::make_unique<bv::desk::SettingsActions>(
        *m_store, [&core](const QString &type, const QString &text) { core.SendMsg(type, text); },
        [this](bool on) { m_timingPage->timing().setTimerEnabled(on); });
    m_settings->bind(m_settingsActions.get(), m_portFile.get());

    // The record pages (today's calls and orders, blocks, goods, histories)
    // and their windows, which live as long as the main window.
    auto *records = m_records = new bv::desk::TDeskRecords(
        tables,
        [&core](const QString &type, const QString &text, const QString &address) {
            core.SendMsg(type, text, address);
        },
        this);
    records->setObjectName(QStringLiteral("deskRecords"));
    // The record pages are made by one object and spread over three places: the call page, the
    // sale page and an area within the settings page.
    m_pageLayouts[tstCall]->addWidget(records->callPage());
    m_pageLayouts[tstSale]->addWidget(records->salePage());
    m_settings->rejectArea->addWidget(records->rejectPanel());

    // The on-line list on the main page.
    m_onlineModel = new bv::data::DataSetModel(tables.tOnLine, this);
    m_onlineModel->setObjectName(QStringLiteral("dsOnLine"));
    m_onlineModel->addColumn(QStringLiteral("OLHOST"), QStringLiteral("机号"));
    m_onlineModel->addColumn(QStringLiteral("OLIP"), QStringLiteral("IP地址"));
    m_onlineModel->addColumn(QStringLiteral("OLPORT"), QStringLiteral("端口"));
    m_onlineModel->addColumn(QStringLiteral("OLDATE"), QStringLiteral("登录时间"));
    // The list names model columns, with the number column put in front. The widths below
    // therefore start at 1: column 1 is OLHOST with 120, column 4 is OLDATE with 150.
    m_dbgOnLine->setModel(m_onlineModel, {bv::desk::TRecordGrid::kNumberColumn, 0, 1, 2, 3});
    m_dbgOnLine->setColumnWidth(1, 120);
    m_dbgOnLine->setColumnWidth(2, 130);
    m_dbgOnLine->setColumnWidth(3, 70);
    m_dbgOnLine->setColumnWidth(4, 150);
    m_dbgOnLine->setFooterCount(4);
    // The two connections carry the current row both ways, so a choice in the grid moves the data
    // set and a move in the data set shows in the grid.
    connect(m_dbgOnLine, &bv::desk::TRecordGrid::currentRowChanged, m_onlineModel,
            &bv::data::DataSetModel::setCurrentRow);
    connect(m_onlineModel, &bv::data::DataSetModel::currentRowChanged, m_dbgOnLine,
            &bv::desk::TRecordGrid::setCurrentRow);

    buildSoundPages();
}

// The pages need the announcer and the tables, so they cannot be made with the frame. The bridge
// is then given its access to the volume and the pronunciation mode, which the destructor takes
// back.
void TfrmMain::buildSoundPages()
{
    DeskSound &sound = m_services->sound();
    bv::data::Tables &tables = m_services->tables();
    // Main page: desk pages and the empty-machine reminder, on top.
    m_deskPanel = new bv::voice::TDeskCallPanel(*sound.announcer(), m_pages[tstMain]);
    m_mainTop->addWidget(m_deskPanel);
    // Timing page: the list of timed announcements and its editors.
    m_timingPage = new bv::voice::TTimingPage(m_services->database(), tables.tTiming, *sound.announcer(), m_home,
                                              m_pages[tstTiming]);
    m_pageLayouts[tstTiming]->addWidget(m_timingPage);
    // Music page: playlist, player controls and the volume slider, which is
    // also what announcements fade the music with.
    m_musicPage = new bv::music::TMusicPage(m_services->database(), tables.tMusic, m_pages[tstMusic]);
    m_pageLayouts[tstMusic]->addWidget(m_musicPage);
    sound.bridge().setVolumeControl(m_musicPage);
    // The mode is read from the radio buttons afresh for every name spoken.
    bv::desk::TSettingsPage *settings = m_settings;
    // The value passes from one enum to another through int, so both must number their modes
    // alike. The lambda keeps a pointer to the settings page and must not be called after that
    // page is gone.
    sound.bridge().setModeReader([settings] {
        return static_cast<bv::voice::PronounceMode>(static_cast<int>(settings->pronunciation()));
    });
}

// Keeps the values in m_loaded as well as showing them on the page, because setUpMusic() takes the
// volume from there.
void TfrmMain::loadSettings()
{
    m_loaded = bv::desk::loadStartupSettings(*m_store);
    m_settings->load(m_loaded);
}

void TfrmMain::loadPort()
{
    bool written = true;
    // Reading also writes the port back to the file. If the writing fails the operator is told,
    // but the port that was read is still used and start-up goes on.
    const QString port = m_portFile->readAndWriteBack(&written);
    if (!written)
        bv::ui::messages().error(m_portFile->writeErrorText());
    m_settings->setPort(port);
}

void TfrmMain::setUpMusic()
{
    // The player without a window, at the stored volume; the slider stands
    // at the same position.
    bv::music::MediaPlayer *player = m_services->sound().createPlayer(m_loaded.musicVolume);
    m_musicPage->tbrMVolum->setValue(m_loaded.musicVolume);
    // The page only borrows the player, which belongs to the sound part, so it has to let go
    // before the player is destroyed.
    m_musicPage->setPlayer(player);
}

// Gives three outcomes: tray switch off, shown; switch on with a tray, hidden; switch on without a
// tray, minimised.
TfrmMain::StartMode TfrmMain::startMode() const
{
    if (!m_settings->isChecked(bv::desk::Switch::Tray))
        return StartMode::Shown;
    // Without a tray a hidden window could not be brought back.
    return trayAvailable() ? StartMode::HiddenInTray : StartMode::Minimised;
}

void TfrmMain::showAsStarted()
{
    switch (startMode()) {
    case StartMode::Shown: show(); break;
    case StartMode::HiddenInTray: hide(); break;
    case StartMode::Minimised: showMinimized(); break;
    }
}

// Null before setUp(). Unlike core() and sound(), this does not ask whether the services are
// running, so the database is still handed out after they have stopped.
bv::data::Database *TfrmMain::database() const
{
    return m_services ? &m_services->database() : nullptr;
}

bv::data::Tables *TfrmMain::tables() const
{
    return m_services ? &m_services->tables() : nullptr;
}

// Null before setUp() and again once the services no longer run, so callers must test the result
// each time.
bv::net::TServerCore *TfrmMain::core() const
{
    return m_services && m_services->running() ? &m_services->core() : nullptr;
}

DeskSound *TfrmMain::sound() const
{
    return m_services && m_services->running() ? &m_services->sound() : nullptr;
}

bool TfrmMain::CanPlay() const
{
    return m_services && m_services->running() && m_services->sound().canPlay();
}

bool TfrmMain::timingTimerActive() const
{
    return m_timingPage && m_timingPage->timing().timerEnabled();
}

// Before the music page exists there is no slider to read, and the default volume stands in.
int TfrmMain::musicVolume() const
{
    return m_musicPage ? m_musicPage->volume() : bv::desk::kDefaultMusicVolume;
}

// ---- desk view ---------------------------------------------------------

void TfrmMain::ShowTip(bv::desk::TipKind kind, const QString &id, const QString &title, const QString &text)
{
    m_popups->show(kind, id, title, text);
}

// Gives a pop-up its record's final number, so that a later click on it can find the row; with the
// provisional one only the page would open.
void TfrmMain::recordNumbered(const QString &provisionalId, const QString &id)
{
    m_popups->renumber(provisionalId, id);
}

void TfrmMain::setWaitingRecords(int count)
{
    m_statusBar->setWaitingRecords(count);
}

bv::desk::DeskSettings TfrmMain::deskSettings() const
{
    return m_settings->deskSettings();
}

void TfrmMain::setServiceStatus(const QString &text)
{
    // Panel 1 holds the service state, panel 2 the on-line count; panel 0 is kept for hints by
    // event().
    m_statusBar->setPanel(1, text);
}

void TfrmMain::setOnlineCount(const QString &text)
{
    m_statusBar->setPanel(2, text);
}

void TfrmMain::setListenCommands(bool startEnabled, bool stopEnabled)
{
    m_settings->actStart->setEnabled(startEnabled);
    m_settings->actStop->setEnabled(stopEnabled);
}

// ---- commands ----------------------------------------------------------

void TfrmMain::actAboutExecute()
{
    if (m_about)
        m_about->exec();
}

// Brings the window back from both the tray and the task bar. A window that changeEvent() hid
// after minimising still carries the minimised state, so that bit is cleared before showing;
// raising and activating then put it in front.
void TfrmMain::actShowMainExecute()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}

// Leaves only after the operator confirms. Sound is shut down first, the volume is stored next,
// and the window closes last.
void TfrmMain::actExitExecute()
{
    if (!bv::ui::messages().question(QStringLiteral("是否确认退出语音呼叫服务端？")))
        return;
    // Set before close(), since closeEvent() would otherwise hide the window instead of closing
    // it.
    m_exit = true;
    if (m_services && m_services->running()) {
        // Announcements move the volume slider to fade the music, so they end before the slider's
        // position is stored further down. The page then gives up the player before it is
        // destroyed.
        m_services->sound().endAnnouncements();
        m_musicPage->setPlayer(nullptr);
        m_services->sound().destroyPlayer();
    }
    // A failure to store is shown; the exit goes on, since a desk that could
    // not be closed over a lost volume setting would be worse.
    if (m_settingsActions)
        m_settingsActions->saveMusicVolume(musicVolume());
    close();
    // Closing only takes the window away; this signal tells the outside that the operator asked to
    // end the program.
    emit exitRequested();
}

// Asks nothing and stores nothing: it only lets the coming close through.
void TfrmMain::sessionEnding()
{
    m_exit = true;
}

void TfrmMain::actStartExecute()
{
    if (m_services && m_services->running())
        m_services->core().StartSrv();
}

void TfrmMain::actStopExecute()
{
    // Tested before the question, so the operator is not asked to confirm a stop that cannot
    // happen.
    if (!m_services || !m_services->running())
        return;
    if (bv::ui::messages().question(
            QStringLiteral("是否确认停止服务器监听，停止后，客户将无法进行呼叫等操作！")))
        m_services->core().StopSrv();
}

void TfrmMain::actSendGBExecute()
{
    if (m_settingsActions)
        m_settingsActions->actSendGB(m_edtGB->text());
}

// Turns a click on a pop-up into a page and, where possible, a selected row. A call goes to the
// call page, an order to the sale page, and a machine going on or off line to the main page; the
// window itself is brought up in each case.
void TfrmMain::tpwTipClick()
{
    // A pop-up of some other origin, without a kind, leaves the page.
    if (const auto r = m_popups->clicked()) {
        switch (r->kind) {
        case bv::desk::TipKind::Call:
        case bv::desk::TipKind::Order:
            (r->kind == bv::desk::TipKind::Call ? actCall : actSale)->trigger();
            // A provisional number is passed on as an empty string, which makes
            // selectAnnouncedRecord() leave the selection alone.
            selectAnnouncedRecord(r->kind, bv::net::isProvisionalId(r->id) ? QString() : r->id);
            break;
        case bv::desk::TipKind::OnLine:
        case bv::desk::TipKind::OffLine:
            actMain->trigger();
            break;
        }
    }
    // Comes last, so the window appears with the right page already chosen, and runs for a pop-up
    // without a kind too.
    actShowMainExecute();
}

void TfrmMain::selectAnnouncedRecord(bv::desk::TipKind kind, const QString &id)
{
    // A record still waiting for the database has no row yet: the page is
    // shown and the selection stays where it is.
    if (!m_records || id.isEmpty())
        return;
    if (kind == bv::desk::TipKind::Call)
        m_records->showCall(id);
    else if (kind == bv::desk::TipKind::Order)
        m_records->showSale(id);
}

// ---- window events -----------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // m_exit is set by the exit command, the end of the session or the application's quitting, and
    // nothing here clears it again.
    if (m_exit) {
        e->accept();
        return;
    }
    e->ignore();
    // Hiding is allowed only where a tray icon can bring the window back; otherwise it stays
    // reachable as a minimised one.
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // Sends a minimised window on to the tray, except while the program is exiting. The hiding
        // waits for the next turn of the event loop, so it does not happen inside the handling of
        // the state change itself.
        if (isMinimized() && trayAvailable() && !m_exit)
            QTimer::singleShot(0, this, [this] {
                // Asked again because the window may have been restored before the timer fired.
                if (isMinimized())
                    hide();
            });
    } else if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            bv::platform::trimWorkingSet();
    }
}

// Catches the hints that Qt sends up from actions and widgets. Leaving one sends an empty tip,
// which clears the panel by the same path.
bool TfrmMain::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // Panel 0 shows the hint of whatever is under the mouse.
        m_statusBar->setPanel(0, static_cast<QStatusTipEvent *>(e)->tip());
        // Returning here keeps QMainWindow from also showing the hint as a temporary message over
        // the status bar.
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace bv::app
