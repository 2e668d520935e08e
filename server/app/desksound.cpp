#include "server/app/desksound.h"

#include "common/platform/platform.h"
#include "server/audio/audio.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/clipstore.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"

namespace bv::app {

DeskSound::DeskSound(const QString &home)
{
    m_clips = std::make_unique<bv::voice::ClipStore>(home);
    m_output = std::make_unique<bv::voice::SdlSoundOutput>(*m_clips);
    m_bridge = std::make_unique<bv::voice::GuiBridge>();
    m_announcer = std::make_unique<bv::voice::AnnouncementPlayer>(*m_output, *m_bridge, *m_bridge);
    m_announcer->setTrim([] { bv::platform::trimWorkingSet(); });
}

DeskSound::~DeskSound()
{
    // Requests still waiting or playing are abandoned with the program.
    m_announcer.reset();
    m_player.reset();
}

bv::voice::Announcer *DeskSound::announcer() const
{
    return m_announcer.get();
}

bv::music::MediaPlayer *DeskSound::createPlayer(int volume)
{
    m_player = std::make_unique<bv::voice::SdlMediaPlayer>();
    m_player->setVolume(volume);
    return m_player.get();
}

void DeskSound::endAnnouncements()
{
    m_announcer->shutdown();
}

void DeskSound::destroyPlayer()
{
    m_player.reset();
}

void DeskSound::setCanPlay(bool on)
{
    if (on)
        m_announcer->setCanPlay();
}

bool DeskSound::canPlay() const
{
    return m_announcer->canPlay();
}

} // namespace bv::app
