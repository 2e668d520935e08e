#include "server/app/deskservices.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/app/desksound.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/music/playlist.h"
#include "server/desk/core/callreminder.h"
#include "server/desk/core/callsettings.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "server/voice/timingannouncements.h"

namespace bv::server::app {

std::unique_ptr<DeskServices> DeskServices::open(const QString &home)
{
    // Problems from here on are written beside the database.
    bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(home));
    std::unique_ptr<DeskServices> s(new DeskServices);
    try {
        s->m_db = bv::server::data::Database::openHome(home);
    } catch (const bv::server::data::DbError &) {
        bv::common::ui::messages().error(QStringLiteral("连接数据库失败，请重试！"));
        return nullptr;
    }
    s->m_tables = std::make_unique<bv::server::data::Tables>(*s->m_db);
    s->m_sound = std::make_unique<DeskSound>(home);
    s->m_timing = std::make_unique<bv::server::voice::TimingAnnouncements>(*s->m_db, s->m_tables->tTiming,
                                                                          *s->m_sound->announcer());
    s->m_playlist = std::make_unique<bv::server::music::Playlist>(*s->m_db, s->m_tables->tMusic);
    s->m_core = std::make_unique<bv::server::net::ServerCore>(*s->m_db);
    // Machines without a Setup.ini ask for the desk on the port it listens
    // on, so the beacon opens and closes with the listener.
    s->m_beacon = std::make_unique<bv::server::net::DeskBeacon>();
    s->m_beacon->follow(*s->m_core);
    // The interval as stored now; a value that does not fit counts as the
    // default (the settings page reports it once, at start-up).
    bv::server::data::Database *db = s->m_db.get();
    s->m_reminder = std::make_unique<bv::server::desk::CallReminder>(s->m_tables->calls, [db] {
        return bv::server::desk::callRepeatFromStored(db->loadSysSet(bv::server::desk::kKeyCallRepeat));
    });
    // The first check comes once the desk listens to it (MainWindow).
    return s;
}

DeskServices::~DeskServices()
{
    stop();
    m_playlist.reset();
    m_timing.reset();
    m_reminder.reset();
    m_tables.reset();
    m_db.reset();
}

void DeskServices::stop()
{
    if (m_reminder)
        m_reminder->stop();
    m_beacon.reset();
    m_core.reset();
    // Nothing may start a sound once the sound is gone.
    if (m_timing)
        m_timing->setTimerEnabled(false);
    if (m_playlist)
        m_playlist->setPlayer(nullptr);
    m_sound.reset();
}

} // namespace bv::server::app
