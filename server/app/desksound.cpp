/*
 * Builds the announcement chain, clips to output to announcer, and holds the music player beside
 * it. The announcer works through references to the output and the bridge, so these are made
 * before it and must outlive it. At exit endAnnouncements() comes before destroyPlayer().
 */
#include "server/app/desksound.h"

#include "common/platform/home.h"
#include "common/platform/platform.h"
#include "server/audio/audiooutput.h"
#include "server/audio/sdlmediaplayer.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/clipstore.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"

#include <QCoreApplication>

namespace bv::server::app {

DeskSound::DeskSound(const QString &home)
{
    m_clips = std::make_unique<bv::server::voice::ClipStore>(
        home, bv::common::platform::installedShareDir(QCoreApplication::applicationDirPath()));
    m_output = std::make_unique<bv::server::voice::SdlSoundOutput>(*m_clips);
    m_bridge = std::make_unique<bv::server::voice::GuiBridge>();
    // The one bridge fills two of the announcer's roles.
    m_announcer = std::make_unique<bv::server::voice::AnnouncementPlayer>(*m_output, *m_bridge, *m_bridge);
    m_announcer->setTrim([] { bv::common::platform::trimWorkingSet(); });
}

DeskSound::~DeskSound()
{
    // Requests still waiting or playing are abandoned with the program.
    m_announcer.reset();
    // Does nothing if destroyPlayer() has already run.
    m_player.reset();
}

bv::server::voice::Announcer *DeskSound::announcer() const
{
    return m_announcer.get();
}

bv::server::audio::MediaPlayer *DeskSound::createPlayer(int volume)
{
    // A second call replaces the player, so the pointer returned earlier dangles; ownership stays
    // here.
    m_player = std::make_unique<bv::server::audio::SdlMediaPlayer>();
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
    // Off is ignored: playing, once allowed, is not locked again from here.
    if (on)
        m_announcer->setCanPlay();
}

bool DeskSound::canPlay() const
{
    return m_announcer->canPlay();
}

void DeskSound::setAnnouncementVolume(int volume)
{
    // The voice volume lives in the shared AudioOutput, not in this object.
    bv::server::audio::AudioOutput::instance().setVoiceVolume(volume);
}

int DeskSound::announcementVolume() const
{
    return bv::server::audio::AudioOutput::instance().voiceVolume();
}

} // namespace bv::server::app
