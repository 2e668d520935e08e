#pragma once
// What the desk program runs besides its windows: the database, the desk's
// data sets, the sound, the timed announcements, the music playlist, the
// network core with the beacon that lets customer machines find it, the
// reminder of open calls, and the settings' rules (stored in the database,
// pushed through the core; the port in SetUp.ini). The program owns them and
// its windows show and edit them; they run whether a page is shown or not,
// and they outlive every window.

#include <QString>

#include <memory>

namespace bv::server::data { class Database; class Tables; }
namespace bv::server::net { class ServerCore; class DeskBeacon; }
namespace bv::server::voice { class TimingAnnouncements; }
namespace bv::server::music { class Playlist; }
namespace bv::server::desk { class CallReminder; class PortFile; class SettingsActions; class SysSetStore; }

namespace bv::server::app {

class DeskSound;

class DeskServices {
public:
    // Points the problem log at <home>/Data/BellVoice.log, opens
    // <home>/Data/BellVoice.db and builds the rest over it; null, after
    // "连接数据库失败，请重试！", when the database cannot be opened.
    static std::unique_ptr<DeskServices> open(const QString &home);
    // In the reverse of the members' order: the settings' rules, the
    // reminder, the core's sockets (records still waiting are written), the
    // playlist and the timer, the sound thread, then the data sets and the
    // database they read.
    ~DeskServices();

    bv::server::data::Database &database() const { return *m_db; }
    bv::server::data::Tables &tables() const { return *m_tables; }
    bv::server::net::ServerCore &core() const { return *m_core; }
    // Open while the core listens, on the same port.
    bv::server::net::DeskBeacon &beacon() const { return *m_beacon; }
    DeskSound &sound() const { return *m_sound; }
    // The minute timer's rules over the Timing table (the settings switch
    // turns the timer on and off) and the playlist over the Music table.
    bv::server::voice::TimingAnnouncements &timing() const { return *m_timing; }
    bv::server::music::Playlist &playlist() const { return *m_playlist; }
    // Announces open calls again; the desk and the phone page listen.
    bv::server::desk::CallReminder &reminder() const { return *m_reminder; }
    // The settings as stored, SetUp.ini's port, and the rules the settings
    // page's actions run (store, then push to every machine).
    bv::server::desk::SysSetStore &settingsStore() const { return *m_settingsStore; }
    bv::server::desk::PortFile &portFile() const { return *m_portFile; }
    bv::server::desk::SettingsActions &settingsActions() const { return *m_settingsActions; }

private:
    DeskServices() = default;

    // In the order they are built, each over those before it.
    std::unique_ptr<bv::server::data::Database> m_db;
    std::unique_ptr<bv::server::data::Tables> m_tables;
    std::unique_ptr<DeskSound> m_sound;
    std::unique_ptr<bv::server::voice::TimingAnnouncements> m_timing;
    std::unique_ptr<bv::server::music::Playlist> m_playlist;
    std::unique_ptr<bv::server::net::ServerCore> m_core;
    std::unique_ptr<bv::server::net::DeskBeacon> m_beacon;
    std::unique_ptr<bv::server::desk::CallReminder> m_reminder;
    std::unique_ptr<bv::server::desk::SysSetStore> m_settingsStore;
    std::unique_ptr<bv::server::desk::PortFile> m_portFile;
    std::unique_ptr<bv::server::desk::SettingsActions> m_settingsActions;
};

} // namespace bv::server::app
