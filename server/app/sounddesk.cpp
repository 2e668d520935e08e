#include "sounddesk.h"

#include "uMain.h"

#include "common/platform/platform.h"
#include "server/desk/settingspage.h"
#include "server/voice/announcer.h"
#include "server/voice/audio.h"
#include "server/voice/clipstore.h"
#include "server/voice/soundoutput.h"

#include <QAbstractSlider>

namespace bv::app {

namespace {
bv::voice::PronounceMode toVoiceMode(bv::desk::Pronunciation p)
{
    return static_cast<bv::voice::PronounceMode>(static_cast<int>(p));
}
} // namespace

SoundDesk::SoundDesk(bv::data::Database &db, bv::data::Tables &tables, TfrmMain &main)
    : m_db(db), m_tables(tables), m_main(main)
{
    m_clips = std::make_unique<bv::voice::ClipStore>(main.home());
    m_output = std::make_unique<bv::voice::SdlSoundOutput>(*m_clips);
    m_bridge = std::make_unique<bv::voice::GuiBridge>();
    m_bridge->setVolumeControl(this);
    // The mode is read from the radio buttons afresh for every name spoken.
    m_bridge->setModeReader([&main] { return toVoiceMode(main.settingsPage()->pronunciation()); });
    m_announcer = std::make_unique<bv::voice::AnnouncementPlayer>(*m_output, *m_bridge, *m_bridge);
    m_announcer->setTrim([] { bv::platform::trimWorkingSet(); });
}

SoundDesk::~SoundDesk()
{
    // Requests still waiting or playing are abandoned with the program.
    m_bridge->interrupt();
    m_output->interrupt();
    m_announcer.reset();
}

bv::net::Announcer *SoundDesk::announcer() const
{
    return m_announcer.get();
}

void SoundDesk::embed(TfrmMain &main)
{
    Q_UNUSED(main);
}

void SoundDesk::createPlayer(int volume)
{
    m_player = std::make_unique<bv::voice::SdlMediaPlayer>();
    m_player->setVolume(volume);
    setVolume(volume);
}

void SoundDesk::destroyPlayer()
{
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
    m_timing = on;
}

bool SoundDesk::timingTimerActive() const
{
    return m_timing;
}

int SoundDesk::volumePosition() const
{
    return m_slider ? m_slider->value() : m_volume;
}

bool SoundDesk::musicPlaying() const
{
    return m_player && m_player->playState() == bv::music::PlayState::Playing;
}

void SoundDesk::setVolume(int volume)
{
    m_volume = volume;
    if (m_slider)
        m_slider->setValue(volume); // the slider sets the player's volume
    else if (m_player)
        m_player->setVolume(volume);
}

} // namespace bv::app
