// The music stream. Every step takes
// the output's device lock, since the output may reopen the device from
// the announcement thread and takes the stream along when it does.

#include "server/audio/sdlmediaplayer.h"

#include <SDL_mixer.h>

#include <QFile>
#include <QtGlobal>

#include <cmath>

namespace bv::server::audio {

using bv::server::audio::PlayState;

SdlMediaPlayer::SdlMediaPlayer(AudioOutput &output)
    : m_out(output)
{
    m_out.ensureOpen();
    std::lock_guard dev(m_out.deviceMutex());
    m_out.setStream(this);
    if (m_out.deviceOpenLocked()) {
        Mix_HookMusicFinished(&SdlMediaPlayer::musicFinished);
        Mix_VolumeMusic(toMixVolume(m_volume));
    }
}

SdlMediaPlayer::~SdlMediaPlayer()
{
    std::lock_guard dev(m_out.deviceMutex());
    release();
    if (m_out.deviceOpenLocked())
        Mix_HookMusicFinished(nullptr);
    m_out.clearStream(this);
}

int SdlMediaPlayer::toMixVolume(int volume)
{
    const int v = qBound(0, volume, 100);
    return static_cast<int>(std::lround(v * double(MIX_MAX_VOLUME) / 100.0));
}

void SdlMediaPlayer::musicFinished()
{
    // SDL's audio thread at the natural end of a file, or the thread that
    // called Mix_HaltMusic; only the first is the end of the file.
    auto *player = static_cast<SdlMediaPlayer *>(AudioOutput::instance().stream());
    if (player && !player->m_halting.load())
        player->m_ended.store(true);
}

// The helpers below run with the device lock held.

void SdlMediaPlayer::halt()
{
    if (!m_out.deviceOpenLocked())
        return;
    m_halting.store(true);
    Mix_HaltMusic();
    m_halting.store(false);
}

void SdlMediaPlayer::release()
{
    halt();
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
    m_loaded = false;
}

void SdlMediaPlayer::load()
{
    if (m_url.isEmpty() || !m_out.deviceOpenLocked())
        return;
    m_music = Mix_LoadMUS(QFile::encodeName(m_url).constData());
    m_loaded = m_music != nullptr;
}

void SdlMediaPlayer::detachFromDevice()
{
    m_resumeAt = -1;
    if (m_music && m_state == PlayState::Playing && !m_ended.load())
        m_resumeAt = qMax(0.0, Mix_GetMusicPosition(m_music));
    release();
}

void SdlMediaPlayer::attachToDevice()
{
    if (!m_out.deviceOpenLocked())
        return;
    Mix_HookMusicFinished(&SdlMediaPlayer::musicFinished);
    Mix_VolumeMusic(toMixVolume(m_volume));
    load();
    if (m_resumeAt < 0)
        return;
    // It was playing: on from where it was.
    if (m_loaded && Mix_PlayMusic(m_music, 0) == 0) {
        Mix_SetMusicPosition(m_resumeAt);
    } else {
        m_state = PlayState::Ready;
    }
    m_resumeAt = -1;
}

// ---- the player's steps (GUI thread)

void SdlMediaPlayer::setUrl(const QString &path)
{
    m_out.ensureOpen();
    std::lock_guard dev(m_out.deviceMutex());
    release();
    m_url = path;
    m_state = PlayState::Stopped;
    m_ended.store(false);
    load();
}

void SdlMediaPlayer::play()
{
    std::lock_guard dev(m_out.deviceMutex());
    if (m_url.isEmpty())
        return;
    halt();
    m_ended.store(false);
    if (m_loaded && Mix_PlayMusic(m_music, 0) == 0) {
        m_state = PlayState::Playing;
    } else {
        // Loaded (or named) but not playable.
        m_state = PlayState::Ready;
    }
}

void SdlMediaPlayer::stop()
{
    std::lock_guard dev(m_out.deviceMutex());
    halt();
    m_state = PlayState::Stopped;
    m_ended.store(false);
}

PlayState SdlMediaPlayer::playState() const
{
    std::lock_guard dev(m_out.deviceMutex());
    if (m_state == PlayState::Playing && m_ended.load())
        return PlayState::Stopped;
    return m_state;
}

QString SdlMediaPlayer::currentPositionString() const
{
    std::lock_guard dev(m_out.deviceMutex());
    if (m_state != PlayState::Playing || m_ended.load() || !m_music)
        return formatMinutesSeconds(0);
    return formatMinutesSeconds(Mix_GetMusicPosition(m_music));
}

QString SdlMediaPlayer::durationString() const
{
    std::lock_guard dev(m_out.deviceMutex());
    if (!m_music)
        return formatMinutesSeconds(0);
    return formatMinutesSeconds(Mix_MusicDuration(m_music));
}

void SdlMediaPlayer::setVolume(int volume)
{
    std::lock_guard dev(m_out.deviceMutex());
    m_volume = qBound(0, volume, 100);
    if (m_out.deviceOpenLocked())
        Mix_VolumeMusic(toMixVolume(m_volume));
}

} // namespace bv::server::audio
