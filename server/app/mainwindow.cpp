#include "server/app/mainwindow.h"
#include "server/app/appresources.h"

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
#include "server/desk/core/callreminder.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/callsettingsgroup.h"
#include "server/desk/deskcallpanel.h"
#include "server/desk/deskrecords.h"
#include "server/desk/goodswindow.h"
#include "server/desk/grid/recordgrid.h"
#include "server/export/gridcolumns.h"
#include "server/desk/musicpage.h"
#include "server/desk/settingspage.h"
#include "server/desk/timingpage.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/guibridge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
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


MainWindow::MainWindow(const QString &home, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                              | Qt::WindowMinMaxButtonsHint)
    , m_home(home)
{
    initAppResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kMainWindowCaption);
    setWindowIcon(bv::common::ui::pictureIcon(QStringLiteral(":/app/icons/tray")));

    m_popups = std::make_unique<DeskPopups>(this);
    connect(m_popups->tipWindow(), &bv::common::TipWindow::clicked, this, &MainWindow::openClickedTip);

    buildActions();
    buildToolBar();
    buildPages();
    buildStatusBar();
    buildTray();

    // 792 x 472 at first and at least; the desk may make it larger or
    // maximise it, and the lists grow with it.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { sessionEnding(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_exit = true; });
    }
}

MainWindow::~MainWindow()
{
    // The program stops its services before its windows go; a window that
    // goes first lets go of what the sound thread would reach.
    m_feed.reset();
    if (DeskSound *s = sound()) {
        s->bridge().setVolumeControl(nullptr);
        s->bridge().setModeReader({});
        if (m_musicPage)
            m_musicPage->setPlayer(nullptr);
    }
    QList<QPointer<QObject>> kids;
    for (QObject *c : children())
        if (c != layout())
            kids.append(c);
    for (const QPointer<QObject> &c : kids)
        delete c.data();
}


bool MainWindow::trayAvailable() const
{
    return m_trayOverride ? *m_trayOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::setTrayAvailable(bool available)
{
    m_trayOverride = available;
}

void MainWindow::showPage(Page p)
{
    m_pageActions[p]->setChecked(true);
    m_pgcMain->setCurrentIndex(p);
}

MainWindow::Page MainWindow::currentPage() const
{
    return static_cast<Page>(m_pgcMain->currentIndex());
}

QString MainWindow::statusPanel(int index) const
{
    return m_statusBar->panel(index);
}

QString MainWindow::problemText() const
{
    return m_statusBar->problemText();
}

void MainWindow::showProblem(const QString &text)
{
    m_statusBar->showProblem(text);
}

QString MainWindow::iniPath() const
{
    return QDir(m_home).filePath(QStringLiteral("SetUp.ini"));
}

// ---- set-up ------------------------------------------------------------

void MainWindow::splashStatus(const QString &text)
{
    if (m_splash)
        m_splash->setStatus(text);
}

bool MainWindow::setUp(DeskServices &services, SplashScreen *splash)
{
    m_splash = splash;
    struct Clear {
        MainWindow *w;
        ~Clear() { w->m_splash = nullptr; }
    } clear{this};

    m_services = &services;
    m_store = std::make_unique<bv::server::desk::DatabaseSysSetStore>(services.database());
    m_portFile = std::make_unique<bv::server::desk::PortFile>(iniPath());
    createDataParts();
    // Machines looking for the desk are answered while the box is ticked,
    // as it stands at each question.
    bv::server::desk::SettingsPage *settings = m_settings;
    services.beacon().setAnswering(
        [settings] { return settings->isChecked(bv::server::desk::Switch::AllowFind); });

    splashStatus(QStringLiteral("正在加载系统参数......"));
    loadSettings();
    loadPort();
    setUpMusic();
    services.sound().setCanPlay(true);

    if (m_settings->isChecked(bv::server::desk::Switch::AutoStart)) {
        splashStatus(QStringLiteral("正在启动服务......"));
        if (!services.core().startServer())
            return false;
    } else {
        setServiceStatus(QStringLiteral("服务已停止"));
    }
    m_tray->show();
    actMain->trigger();
    return true;
}

void MainWindow::createDataParts()
{
    bv::server::data::Tables &tables = m_services->tables();
    bv::server::net::ServerCore &core = m_services->core();
    m_feed = std::make_unique<bv::server::desk::DeskFeed>(core, *this, &tables, m_services->sound().announcer());
    connect(&m_services->reminder(), &bv::server::desk::CallReminder::remind, m_feed.get(),
            &bv::server::desk::DeskFeed::remindCall);
    // Calls left open before a restart are reminded of from now on.
    m_services->reminder().check();

    m_settingsActions = std::make_unique<bv::server::desk::SettingsActions>(
        *m_store, [&core](const QString &type, const QString &text) { core.sendMessage(type, text); },
        [this](bool on) { m_services->timing().setTimerEnabled(on); });
    m_settings->bind(m_settingsActions.get(), m_portFile.get());

    // The record pages (today's calls and orders, blocks, goods, histories)
    // and their windows, which live as long as the main window.
    auto *records = m_records = new bv::server::desk::DeskRecords(
        tables,
        [&core](const QString &type, const QString &text, const QString &address) {
            core.sendMessage(type, text, address);
        },
        this);
    records->setObjectName(QStringLiteral("deskRecords"));
    m_pageLayouts[PageCall]->addWidget(records->callPage());
    // The page's tab counts today's open calls.
    const auto showOpenCalls = [this](int open) {
        actCall->setText(open > 0 ? QStringLiteral("呼叫管理(%1)").arg(open) : QStringLiteral("呼叫管理"));
    };
    connect(records->callPage(), &bv::server::desk::CallPage::openCountChanged, this, showOpenCalls);
    showOpenCalls(records->callPage()->openCount());
    m_pageLayouts[PageSale]->addWidget(records->salePage());
    m_settings->rejectArea->addWidget(records->rejectPanel());
    // The goods window says when customers cannot order its goods.
    QCheckBox *allowSale = m_settings->checkBoxes[int(bv::server::desk::Switch::AllowSale)];
    records->frmGoods()->setOrderingOn(allowSale->isChecked());
    connect(allowSale, &QCheckBox::toggled, records->frmGoods(), &bv::server::desk::GoodsWindow::setOrderingOn);

    // The on-line list on the main page.
    m_onlineModel = new bv::server::data::DataSetModel(tables.tOnLine, this);
    m_onlineModel->setObjectName(QStringLiteral("dsOnLine"));
    m_onlineModel->addColumn(QStringLiteral("OLHOST"), QStringLiteral("机号"));
    m_onlineModel->addColumn(QStringLiteral("OLIP"), QStringLiteral("IP地址"));
    m_onlineModel->addColumn(QStringLiteral("OLPORT"), QStringLiteral("端口"));
    m_onlineModel->addColumn(QStringLiteral("OLDATE"), QStringLiteral("登录时间"));
    m_dbgOnLine->setModel(m_onlineModel, {bv::server::desk::RecordGrid::kNumberColumn, 0, 1, 2, 3});
    m_dbgOnLine->setColumnWidth(1, 120);
    m_dbgOnLine->setColumnWidth(2, 130);
    m_dbgOnLine->setColumnWidth(3, 70);
    m_dbgOnLine->setColumnWidth(4, 150);
    m_dbgOnLine->setColumnFitText(4, bv::server::exporting::kWidestDateTime);
    m_dbgOnLine->setFooterCount(4);
    connect(m_dbgOnLine, &bv::server::desk::RecordGrid::currentRowChanged, m_onlineModel,
            &bv::server::data::DataSetModel::setCurrentRow);
    connect(m_onlineModel, &bv::server::data::DataSetModel::currentRowChanged, m_dbgOnLine,
            &bv::server::desk::RecordGrid::setCurrentRow);

    buildSoundPages();
}

void MainWindow::buildSoundPages()
{
    DeskSound &sound = m_services->sound();
    // Main page: desk pages and the empty-machine reminder, on top.
    m_deskPanel = new bv::server::desk::DeskCallPanel(*sound.announcer(), m_pages[PageMain]);
    m_mainTop->addWidget(m_deskPanel);
    // Timing page: the list of timed announcements and its editors.
    m_timingPage = new bv::server::desk::TimingPage(m_services->timing(), m_home, m_pages[PageTiming]);
    m_pageLayouts[PageTiming]->addWidget(m_timingPage);
    // Music page: playlist, player controls and the volume slider, which is
    // also what announcements fade the music with.
    m_musicPage = new bv::server::desk::MusicPage(m_services->playlist(), m_pages[PageMusic]);
    m_pageLayouts[PageMusic]->addWidget(m_musicPage);
    sound.bridge().setVolumeControl(m_musicPage);
    // "停止播报" and the announcement volume, which is stored at every change.
    m_musicPage->setAnnouncementPlayer(&sound.announcementPlayer());
    m_musicPage->setAnnouncementVolumeHandlers(
        [this](int volume) {
            if (DeskSound *s = this->sound())
                s->setAnnouncementVolume(volume);
        },
        [this](int volume) { m_settingsActions->saveAnnouncementVolume(volume); });
    // The mode is read from the radio buttons afresh for every name spoken.
    bv::server::desk::SettingsPage *settings = m_settings;
    sound.bridge().setModeReader([settings] {
        return static_cast<bv::server::voice::PronounceMode>(static_cast<int>(settings->pronunciation()));
    });
}

void MainWindow::loadSettings()
{
    m_loaded = bv::server::desk::loadStartupSettings(*m_store);
    m_settings->load(m_loaded);
    m_settings->grpCalls->bind(m_store.get());
    // A saved interval applies at once.
    connect(m_settings->grpCalls, &bv::server::desk::CallSettingsGroup::saved, &m_services->reminder(),
            &bv::server::desk::CallReminder::check);
}

void MainWindow::loadPort()
{
    bool written = true;
    const QString port = m_portFile->readAndWriteBack(&written);
    if (!written)
        bv::common::ui::messages().error(m_portFile->writeErrorText());
    m_settings->setPort(port);
}

void MainWindow::setUpMusic()
{
    // The player without a window, at the stored volume; the slider stands
    // at the same position.
    bv::server::audio::MediaPlayer *player = m_services->sound().createPlayer(m_loaded.musicVolume);
    m_musicPage->tbrMVolum->setValue(m_loaded.musicVolume);
    m_musicPage->setPlayer(player);
    m_musicPage->showAnnouncementVolume(m_loaded.announcementVolume);
}

MainWindow::StartMode MainWindow::startMode() const
{
    if (!m_settings->isChecked(bv::server::desk::Switch::Tray))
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

bv::server::data::Database *MainWindow::database() const
{
    return m_services ? &m_services->database() : nullptr;
}

bv::server::data::Tables *MainWindow::tables() const
{
    return m_services ? &m_services->tables() : nullptr;
}

bv::server::net::ServerCore *MainWindow::core() const
{
    return m_services && m_services->running() ? &m_services->core() : nullptr;
}

DeskSound *MainWindow::sound() const
{
    return m_services && m_services->running() ? &m_services->sound() : nullptr;
}

bool MainWindow::canPlay() const
{
    return sound() && sound()->canPlay();
}

bool MainWindow::timingTimerActive() const
{
    return m_services && m_services->timing().timerEnabled();
}

int MainWindow::musicVolume() const
{
    return m_musicPage ? m_musicPage->volume() : bv::server::desk::kDefaultMusicVolume;
}

// ---- desk view ---------------------------------------------------------

void MainWindow::showTip(bv::server::desk::TipKind kind, const QString &id, const QString &title, const QString &text)
{
    m_popups->show(kind, id, title, text);
}

void MainWindow::recordNumbered(const QString &provisionalId, const QString &id)
{
    m_popups->renumber(provisionalId, id);
}

void MainWindow::setWaitingRecords(int count)
{
    m_statusBar->setWaitingRecords(count);
}

bv::server::desk::DeskSettings MainWindow::deskSettings() const
{
    return m_settings->deskSettings();
}

void MainWindow::setServiceStatus(const QString &text)
{
    m_statusBar->setPanel(1, text);
}

void MainWindow::setOnlineCount(const QString &text)
{
    m_statusBar->setPanel(2, text);
}

void MainWindow::setCustomerAddress(const QString &text)
{
    m_statusBar->setCustomerAddress(text);
}

void MainWindow::setListenCommands(bool startEnabled, bool stopEnabled)
{
    m_settings->actStart->setEnabled(startEnabled);
    m_settings->actStop->setEnabled(stopEnabled);
}

// ---- commands ----------------------------------------------------------

void MainWindow::actAboutExecute()
{
    if (m_about)
        m_about->exec();
}

void MainWindow::actShowMainExecute()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::actExitExecute()
{
    if (!bv::common::ui::messages().question(QStringLiteral("是否确认退出语音呼叫服务端？")))
        return;
    m_exit = true;
    if (DeskSound *s = sound()) {
        s->endAnnouncements();
        m_musicPage->setPlayer(nullptr);
        s->destroyPlayer();
    }
    // A failure to store is shown; the exit goes on, since a desk that could
    // not be closed over a lost volume setting would be worse.
    if (m_settingsActions)
        m_settingsActions->saveMusicVolume(musicVolume());
    close();
    emit exitRequested();
}

void MainWindow::sessionEnding()
{
    m_exit = true;
}

void MainWindow::actStartExecute()
{
    if (auto *c = core())
        c->startServer();
}

void MainWindow::actStopExecute()
{
    auto *c = core();
    if (!c)
        return;
    if (bv::common::ui::messages().question(
            QStringLiteral("是否确认停止服务器监听，停止后，客户将无法进行呼叫等操作！")))
        c->stopServer();
}

void MainWindow::actSendGBExecute()
{
    if (m_settingsActions)
        m_settingsActions->actSendGB(m_edtGB->text());
}

void MainWindow::openClickedTip()
{
    // A pop-up of some other origin, without a kind, leaves the page.
    if (const auto r = m_popups->clicked()) {
        switch (r->kind) {
        case bv::server::desk::TipKind::Call:
        case bv::server::desk::TipKind::Order:
            (r->kind == bv::server::desk::TipKind::Call ? actCall : actSale)->trigger();
            selectAnnouncedRecord(r->kind, bv::server::net::isProvisionalId(r->id) ? QString() : r->id);
            break;
        case bv::server::desk::TipKind::OnLine:
        case bv::server::desk::TipKind::OffLine:
            actMain->trigger();
            break;
        }
    }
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
        if (isMinimized() && trayAvailable() && !m_exit)
            QTimer::singleShot(0, this, [this] {
                if (isMinimized())
                    hide();
            });
    } else if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            bv::common::platform::trimWorkingSet();
    }
}

bool MainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        // Panel 0 shows the hint of whatever is under the mouse.
        m_statusBar->setPanel(0, static_cast<QStatusTipEvent *>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace bv::server::app
