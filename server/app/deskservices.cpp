#include "server/app/deskservices.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/app/desksound.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/music/playlist.h"
#include "server/desk/core/callreminder.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/core/settingsactions.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "server/voice/timingannouncements.h"

#include <QDir>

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
    // The first check comes once the desk listens to it (DeskSetUp).

    s->m_settingsStore = std::make_unique<bv::server::desk::DatabaseSysSetStore>(*s->m_db);
    s->m_portFile = std::make_unique<bv::server::desk::PortFile>(QDir(home).filePath(QStringLiteral("SetUp.ini")));
    bv::server::net::ServerCore *core = s->m_core.get();
    bv::server::voice::TimingAnnouncements *timing = s->m_timing.get();
    s->m_settingsActions = std::make_unique<bv::server::desk::SettingsActions>(
        *s->m_settingsStore, [core](const QString &type, const QString &text) { core->sendMessage(type, text); },
        [timing](bool on) { timing->setTimerEnabled(on); });
    return s;
}

DeskServices::~DeskServices() = default;

} // namespace bv::server::app
