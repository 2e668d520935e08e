#include "server/app/sounddesk.h"

#include "uMain.h"

#include "common/platform/platform.h"
#include "server/data/tables.h"
#include "server/desk/settingspage.h"
#include "server/desk/musicpage.h"
#include "server/voice/announcementplayer.h"
#include "server/audio/audio.h"
#include "server/voice/clipstore.h"
#include "server/desk/deskpanel.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"
#include "server/desk/timingpage.h"

#include <QBoxLayout>
#include <QSlider>

namespace bv::app {

SoundDesk::SoundDesk(bv::data::Database &db, bv::data::Tables &tables, const QString &home)
    : m_db(db), m_tables(tables), m_home(home)
{
    m_clips = std::make_unique<bv::voice::ClipStore>(home);
    m_output = std::make_unique<bv::voice::SdlSoundOutput>(*m_clips);
    m_bridge = std::make_unique<bv::voice::GuiBridge>();
    m_announcer = std::make_unique<bv::voice::AnnouncementPlayer>(*m_output, *m_bridge, *m_bridge);
    m_announcer->setTrim([] { bv::platform::trimWorkingSet(); });
}

SoundDesk::~SoundDesk()
{
    // Requests still waiting or playing are abandoned with the program.
    m_announcer.reset();
    if (m_musicPage)
        m_musicPage->setPlayer(nullptr);
    m_player.reset();
}

bv::voice::Announcer *SoundDesk::announcer() const
{
    return m_announcer.get();
}

void SoundDesk::embed(TfrmMain &main)
{
    // Main page: desk pages and the empty-machine reminder, on top.
    m_deskPanel = new bv::voice::TDeskCallPanel(*m_announcer, main.page(TfrmMain::tstMain));
    main.mainTopArea()->addWidget(m_deskPanel);

    // Timing page: the list of timed announcements and its editors.
    m_timingPage = new bv::voice::TTimingPage(m_db, m_tables.tTiming, *m_announcer, m_home,
                                              main.page(TfrmMain::tstTiming));
    main.pageArea(TfrmMain::tstTiming)->addWidget(m_timingPage);

    // Music page: playlist, player controls and the volume slider, which is
    // also what announcements fade the music with.
    m_musicPage = new bv::music::TMusicPage(m_db, m_tables.tMusic, main.page(TfrmMain::tstMusic));
    main.pageArea(TfrmMain::tstMusic)->addWidget(m_musicPage);
    m_bridge->setVolumeControl(m_musicPage);

    // The mode is read from the radio buttons afresh for every name spoken.
    bv::desk::TSettingsPage *settings = main.settingsPage();
    m_bridge->setModeReader([settings] {
        return static_cast<bv::voice::PronounceMode>(static_cast<int>(settings->pronunciation()));
    });
}

void SoundDesk::createPlayer(int volume)
{
    m_player = std::make_unique<bv::voice::SdlMediaPlayer>();
    m_player->setVolume(volume);
    m_musicPage->tbrMVolum->setValue(volume);
    m_musicPage->setPlayer(m_player.get());
}

void SoundDesk::destroyPlayer()
{
    m_announcer->shutdown();
    m_musicPage->setPlayer(nullptr);
    m_player.reset();
}

void SoundDesk::setCanPlay(bool on)
{
    if (on)
        m_announcer->setCanPlay();
}

bool SoundDesk::canPlay() const
{
    return m_announcer->canPlay();
}

void SoundDesk::setTimingTimer(bool on)
{
    m_timingPage->timing().setTimerEnabled(on);
}

bool SoundDesk::timingTimerActive() const
{
    return m_timingPage->timing().timerEnabled();
}

int SoundDesk::volumePosition() const
{
    return m_musicPage->volume();
}

} // namespace bv::app
