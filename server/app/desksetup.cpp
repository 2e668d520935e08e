#include "server/app/desksetup.h"

#include "server/app/deskservices.h"
#include "server/app/desksound.h"
#include "server/app/mainwindow.h"
#include "server/app/splashscreen.h"

#include "common/ui/messages.h"
#include "server/data/tables.h"
#include "server/desk/callsettingsgroup.h"
#include "server/desk/core/callreminder.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/core/settingsactions.h"
#include "server/desk/deskcallpanel.h"
#include "server/desk/deskrecords.h"
#include "server/desk/goodswindow.h"
#include "server/desk/musicpage.h"
#include "server/desk/settingspage.h"
#include "server/desk/timingpage.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/guibridge.h"
#include "server/voice/timingannouncements.h"

#include <QSlider>
#include <QSystemTrayIcon>

namespace bv::server::app {

DeskSetUp::DeskSetUp(DeskServices &services, MainWindow &window, QString home)
    : m_services(services)
    , m_window(window)
    , m_home(std::move(home))
    , m_view(window)
{
}

DeskSetUp::~DeskSetUp() = default;

void DeskSetUp::splashStatus(const QString &text)
{
    if (m_splash)
        m_splash->setStatus(text);
}

bool DeskSetUp::run(SplashScreen *splash)
{
    m_splash = splash;
    struct Clear {
        DeskSetUp *s;
        ~Clear() { s->m_splash = nullptr; }
    } clear{this};

    bv::server::net::ServerCore &core = m_services.core();
    m_feed = std::make_unique<bv::server::desk::DeskFeed>(core, m_view, &m_services.tables(),
                                                          m_services.sound().announcer());
    QObject::connect(&m_services.reminder(), &bv::server::desk::CallReminder::remind, m_feed.get(),
                     &bv::server::desk::DeskFeed::remindCall);
    QObject::connect(&m_services.reminder(), &bv::server::desk::CallReminder::remindMany, m_feed.get(),
                     &bv::server::desk::DeskFeed::remindCalls);
    // Calls left open before a restart are reminded of from now on.
    m_services.reminder().check();

    bv::server::desk::SettingsPage *settings = m_window.settingsPage();
    settings->bind(&m_services.settingsActions(), &m_services.portFile());
    connectCommands();
    buildRecordPages();
    m_window.showOnlineList(m_services.tables().tOnLine);
    buildSoundPages();
    // Machines looking for the desk are answered while the box is ticked,
    // as it stands at each question.
    bv::server::net::DeskBeacon &beacon = m_services.beacon();
    beacon.setAnswering([settings] { return settings->isChecked(bv::server::desk::Switch::AllowFind); });
    m_beaconTie = Tie([&beacon] { beacon.setAnswering({}); });

    splashStatus(QStringLiteral("正在加载系统参数......"));
    loadSettings();
    loadPort();
    setUpMusic();
    m_services.sound().setCanPlay(true);

    if (settings->isChecked(bv::server::desk::Switch::AutoStart)) {
        splashStatus(QStringLiteral("正在启动服务......"));
        if (!core.startServer())
            return false;
    } else {
        m_view.setServiceStatus(QStringLiteral("服务已停止"));
    }
    m_window.trayIcon()->show();
    m_window.showPage(MainWindow::PageMain);
    return true;
}

void DeskSetUp::connectCommands()
{
    // Each reaches only the services, which outlive the window.
    bv::server::net::ServerCore &core = m_services.core();
    QObject::connect(&m_window, &MainWindow::startRequested, &core, [&core] { core.startServer(); });
    QObject::connect(&m_window, &MainWindow::stopRequested, &core, [&core] { core.stopServer(); });
    bv::server::desk::SettingsActions &actions = m_services.settingsActions();
    QObject::connect(&m_window, &MainWindow::broadcastRequested, &m_window,
                     [&actions](const QString &text) { actions.actSendGB(text); });
    DeskSound &sound = m_services.sound();
    MainWindow &window = m_window;
    QObject::connect(&m_window, &MainWindow::exitConfirmed, &m_window, [&sound, &actions, &window] {
        sound.endAnnouncements();
        window.musicPage()->setPlayer(nullptr);
        sound.destroyPlayer();
        // A failure to store is shown; the exit goes on, since a desk that
        // could not be closed over a lost volume setting would be worse.
        actions.saveMusicVolume(window.musicVolume());
    });
}

void DeskSetUp::buildRecordPages()
{
    // The record pages (today's calls and orders, blocks, goods, histories)
    // and their windows, which live as long as the main window.
    bv::server::net::ServerCore &core = m_services.core();
    auto *records = new bv::server::desk::DeskRecords(
        m_services.tables(),
        [&core](const QString &type, const QString &text, const QString &address) {
            core.sendMessage(type, text, address);
        },
        &m_window);
    records->setObjectName(QStringLiteral("deskRecords"));
    m_window.placeRecordPages(records);
    // The goods window says when customers cannot order its goods.
    using bv::server::desk::Switch;
    bv::server::desk::SettingsPage *settings = m_window.settingsPage();
    bv::server::desk::GoodsWindow *goods = records->frmGoods();
    goods->setOrderingOn(settings->isChecked(Switch::AllowSale));
    QObject::connect(settings, &bv::server::desk::SettingsPage::switchToggled, goods, [goods](Switch s, bool on) {
        if (s == Switch::AllowSale)
            goods->setOrderingOn(on);
    });
}

void DeskSetUp::buildSoundPages()
{
    DeskSound &sound = m_services.sound();
    auto *deskPanel = new bv::server::desk::DeskCallPanel(*sound.announcer(), m_window.page(MainWindow::PageMain));
    // Timing page: the list of timed announcements and its editors.
    auto *timing = new bv::server::desk::TimingPage(m_services.timing(), m_home, m_window.page(MainWindow::PageTiming));
    // Music page: playlist, player controls and the volume slider, which is
    // also what announcements fade the music with.
    auto *music = new bv::server::desk::MusicPage(m_services.playlist(), m_window.page(MainWindow::PageMusic));
    m_window.placeSoundPages(deskPanel, timing, music);
    bv::server::voice::GuiBridge &bridge = sound.bridge();
    bridge.setVolumeControl(music);
    // "停止播报" and the announcement volume, which is stored at every change.
    music->setAnnouncementPlayer(&sound.announcementPlayer());
    bv::server::desk::SettingsActions &actions = m_services.settingsActions();
    music->setAnnouncementVolumeHandlers([&sound](int volume) { sound.setAnnouncementVolume(volume); },
                                         [&actions](int volume) { actions.saveAnnouncementVolume(volume); });
    // The mode is read from the radio buttons afresh for every name spoken.
    bv::server::desk::SettingsPage *settings = m_window.settingsPage();
    bridge.setModeReader([settings] {
        return static_cast<bv::server::voice::PronounceMode>(static_cast<int>(settings->pronunciation()));
    });
    // The pages go with the window; announcements still running then find
    // no slider and the default mode.
    m_soundTie = Tie([&bridge] {
        bridge.setVolumeControl(nullptr);
        bridge.setModeReader({});
    });
}

void DeskSetUp::loadSettings()
{
    bv::server::desk::SettingsPage *settings = m_window.settingsPage();
    const bv::server::desk::StartupSettings loaded =
        bv::server::desk::loadStartupSettings(m_services.settingsStore());
    m_loadedMusicVolume = loaded.musicVolume;
    m_loadedAnnouncementVolume = loaded.announcementVolume;
    settings->load(loaded);
    settings->callSettings()->bind(&m_services.settingsStore());
    // A saved interval applies at once.
    QObject::connect(settings->callSettings(), &bv::server::desk::CallSettingsGroup::saved, &m_services.reminder(),
                     &bv::server::desk::CallReminder::check);
}

void DeskSetUp::loadPort()
{
    bool written = true;
    const QString port = m_services.portFile().readAndWriteBack(&written);
    if (!written)
        bv::common::ui::messages().error(m_services.portFile().writeErrorText());
    m_window.settingsPage()->setPort(port);
}

void DeskSetUp::setUpMusic()
{
    // The player without a window, at the stored volume; the slider stands
    // at the same position.
    bv::server::audio::MediaPlayer *player = m_services.sound().createPlayer(m_loadedMusicVolume);
    bv::server::desk::MusicPage *music = m_window.musicPage();
    music->setVolume(m_loadedMusicVolume);
    music->setPlayer(player);
    music->showAnnouncementVolume(m_loadedAnnouncementVolume);
}

} // namespace bv::server::app
