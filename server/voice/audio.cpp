/*
 * Opens one SDL_mixer device on first use and plays short sounds and a single music stream through
 * it. A sound is decoded, given a mixer channel from a small table and waited for on the calling
 * thread, until SDL's callback marks that channel done or a deadline passes. Music does not block:
 * its callback sets an atomic flag, which is folded into the play state when someone asks for it.
 * The channel table has a mutex of its own, separate from the one for opening, so the audio thread
 * never waits on a device being opened.
 */
#include "server/voice/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QFile>
#include <QtGlobal>

#include <chrono>
#include <cmath>

namespace bv::voice {

namespace {

// Upper limit of sounds playing at once; a ninth caller waits in takeChannel() until one of the
// eight is given back.
constexpr int kClipChannels = 8;
// A clip that has not finished this long after its length is taken as lost
// (a device that stopped consuming); it is halted so the caller goes on.
constexpr std::chrono::milliseconds kFinishGrace{3000};

// SDL_mixer's music callback carries no user argument, so it finds the player through this
// pointer; atomic because the audio thread reads it.
std::atomic<SdlMediaPlayer *> g_player{nullptr};

bool openMixer()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // Frequency and channel count may differ from those asked for, so open() reads back the real
    // ones; the sample format may not, and SDL converts if the device differs.
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) != 0) {
        // SDL chooses its driver when the subsystem starts, so it must be shut down here for a
        // second attempt to pick up another driver.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

} // namespace

AudioOutput &AudioOutput::instance()
{
    static AudioOutput *output = new AudioOutput; // deliberately never freed
    return *output;
}

bool AudioOutput::ensureOpen()
{
    // The first result is final, failure included: later calls return it without trying again, so
    // setDriver() has an effect only before the first call.
    std::lock_guard lock(m_openMutex);
    if (!m_tried) {
        m_tried = true;
        m_open = open();
    }
    return m_open;
}

void AudioOutput::setDriver(const QString &name)
{
    std::lock_guard lock(m_openMutex);
    m_driver = name.toLatin1();
}

bool AudioOutput::onFallback()
{
    std::lock_guard lock(m_openMutex);
    return m_fallback;
}

void AudioOutput::setProbe(Probe probe)
{
    std::lock_guard lock(m_probeMutex);
    m_probe = std::move(probe);
}

bool AudioOutput::isOpen()
{
    std::lock_guard lock(m_openMutex);
    return m_open;
}

QString AudioOutput::driverName()
{
    if (!isOpen())
        return {};
    const char *name = SDL_GetCurrentAudioDriver();
    return name ? QString::fromLatin1(name) : QString();
}

bool AudioOutput::open()
{
    // Qt handles Ctrl+C and termination itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!m_driver.isEmpty())
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, m_driver.constData(), SDL_HINT_OVERRIDE);
    bool ok = openMixer();
    if (!ok) {
        m_fallback = true;
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        // No usable device: the dummy driver keeps real time without one.
        qputenv("SDL_AUDIODRIVER", "dummy");
        SDL_SetHint("SDL_AUDIODRIVER", "dummy");
        ok = openMixer();
    }
    if (!ok)
        return false;
    Mix_Init(MIX_INIT_MP3);
    Uint16 format = 0;
    Mix_QuerySpec(&m_frequency, &format, &m_channels);
    m_bytesPerSample = SDL_AUDIO_BITSIZE(format) / 8;
    Mix_AllocateChannels(kClipChannels);
    {
        // The table must have its size before the callback is registered and before takeChannel()
        // runs, which would wait forever on an empty table.
        std::lock_guard lock(m_mutex);
        m_busy.assign(kClipChannels, false);
        m_done.assign(kClipChannels, false);
    }
    Mix_ChannelFinished(&AudioOutput::channelFinished);
    return true;
}

void AudioOutput::channelFinished(int channel)
{
    // SDL's audio thread, device locked: record and wake, nothing else.
    AudioOutput &self = instance();
    {
        std::lock_guard lock(self.m_mutex);
        if (channel >= 0 && channel < static_cast<int>(self.m_done.size()))
            self.m_done[channel] = true;
    }
    self.m_cv.notify_all();
}

// Claims the lowest free channel, blocking while all are taken. The done flag is cleared under the
// same lock, so an earlier sound's finish cannot end the new one's wait.
int AudioOutput::takeChannel()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        for (size_t i = 0; i < m_busy.size(); ++i) {
            if (!m_busy[i]) {
                m_busy[i] = true;
                m_done[i] = false;
                return static_cast<int>(i);
            }
        }
        m_cv.wait(lock);
    }
}

// Takes ownership of the chunk and frees it whether or not it started. The result only says that
// the sound started: one cut short by haltClips() or the deadline still gives true.
bool AudioOutput::playChunk(Mix_Chunk *chunk)
{
    const int channel = takeChannel();
    Probe probe;
    {
        // The probe is copied so that its functions run without the lock held and may themselves
        // call setProbe().
        std::lock_guard lock(m_probeMutex);
        probe = m_probe;
    }
    if (probe.starting)
        probe.starting();
    Mix_Volume(channel, MIX_MAX_VOLUME);
    const bool started = Mix_PlayChannel(channel, chunk, 0) == channel;
    if (started) {
        if (probe.started)
            probe.started(channel);
        // The chunk is already in device format, so its byte length gives its time: 176400 bytes
        // at 44100 Hz, 2 channels and 2 bytes a sample are 4 bytes a frame and 1 second, for a
        // deadline 4 seconds away.
        const int frameBytes = qMax(1, m_bytesPerSample * m_channels);
        const double seconds = m_frequency > 0 ? double(chunk->alen) / frameBytes / m_frequency : 0.0;
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::milliseconds(static_cast<qint64>(std::ceil(seconds * 1000))) + kFinishGrace;
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_until(lock, deadline, [&] { return bool(m_done[channel]); })) {
            // channelFinished() locks m_mutex itself, so halting with it held would deadlock.
            lock.unlock();
            Mix_HaltChannel(channel); // calls channelFinished on this thread
            lock.lock();
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_busy[channel] = false;
        m_done[channel] = false;
    }
    // Callers waiting for a free channel and callers waiting for their own sound share m_cv, so
    // waking just one could wake the wrong one.
    m_cv.notify_all();
    Mix_FreeChunk(chunk);
    return started;
}

bool AudioOutput::playWave(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !ensureOpen())
        return false;
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.constData(), static_cast<int>(bytes.size()));
    if (!rw)
        return false;
    // The 1 makes SDL_mixer close rw even when decoding fails. The bytes are not copied into rw,
    // but they are needed only until this call returns.
    Mix_Chunk *chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk)
        return false;
    return playChunk(chunk);
}

bool AudioOutput::playWaveFile(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path) || !ensureOpen())
        return false;
    Mix_Chunk *chunk = Mix_LoadWAV(QFile::encodeName(path).constData());
    if (!chunk)
        return false;
    return playChunk(chunk);
}

void AudioOutput::haltClips()
{
    if (isOpen())
        Mix_HaltChannel(-1);
}

// ---- music ------------------------------------------------------------

SdlMediaPlayer::SdlMediaPlayer()
{
    g_player.store(this);
    if (AudioOutput::instance().ensureOpen()) {
        Mix_HookMusicFinished(&SdlMediaPlayer::musicFinished);
        Mix_VolumeMusic(toMixVolume(m_volume));
    }
}

SdlMediaPlayer::~SdlMediaPlayer()
{
    release();
    if (AudioOutput::instance().isOpen())
        Mix_HookMusicFinished(nullptr);
    SdlMediaPlayer *self = this;
    g_player.compare_exchange_strong(self, nullptr);
}

int SdlMediaPlayer::toMixVolume(int volume)
{
    const int v = qBound(0, volume, 100);
    // For example 50 gives 64, and 33 gives 42.24, rounded to 42.
    return static_cast<int>(std::lround(v * double(MIX_MAX_VOLUME) / 100.0));
}

void SdlMediaPlayer::musicFinished()
{
    // SDL's audio thread at the natural end of a file, or the thread that
    // called Mix_HaltMusic; only the first is the end of the file.
    SdlMediaPlayer *player = g_player.load();
    if (player && !player->m_halting.load())
        player->m_ended.store(true);
}

void SdlMediaPlayer::halt()
{
    if (!AudioOutput::instance().isOpen())
        return;
    // Mix_HaltMusic runs musicFinished() before it returns; the flag keeps that call from counting
    // as the file's end.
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

void SdlMediaPlayer::setUrl(const QString &path)
{
    release();
    m_url = path;
    m_state = bv::music::PlayState::Stopped;
    m_ended.store(false);
    if (path.isEmpty() || !AudioOutput::instance().ensureOpen())
        return;
    // A file that fails to load keeps its path in m_url, so a later play() reports Ready rather
    // than doing nothing.
    m_music = Mix_LoadMUS(QFile::encodeName(path).constData());
    m_loaded = m_music != nullptr;
}

void SdlMediaPlayer::play()
{
    if (m_url.isEmpty())
        return;
    // Halting comes before clearing m_ended, so an end reported by the previous run cannot mark
    // the new one as finished.
    halt();
    m_ended.store(false);
    if (m_loaded && Mix_PlayMusic(m_music, 0) == 0) {
        m_state = bv::music::PlayState::Playing;
    } else {
        // Loaded (or named) but not playable.
        m_state = bv::music::PlayState::Ready;
    }
}

void SdlMediaPlayer::stop()
{
    halt();
    m_state = bv::music::PlayState::Stopped;
    m_ended.store(false);
}

bv::music::PlayState SdlMediaPlayer::playState() const
{
    // The audio thread never writes m_state; a natural end shows only through m_ended, and m_state
    // stays Playing until the next setUrl(), play() or stop().
    if (m_state == bv::music::PlayState::Playing && m_ended.load())
        return bv::music::PlayState::Stopped;
    return m_state;
}

QString SdlMediaPlayer::currentPositionString() const
{
    if (playState() != bv::music::PlayState::Playing || !m_music)
        return bv::music::formatMinutesSeconds(0);
    return bv::music::formatMinutesSeconds(Mix_GetMusicPosition(m_music));
}

QString SdlMediaPlayer::durationString() const
{
    if (!m_music)
        return bv::music::formatMinutesSeconds(0);
    return bv::music::formatMinutesSeconds(Mix_MusicDuration(m_music));
}

void SdlMediaPlayer::setVolume(int volume)
{
    // Kept even while the output is closed, so volume() still returns the clamped value.
    m_volume = qBound(0, volume, 100);
    if (AudioOutput::instance().isOpen())
        Mix_VolumeMusic(toMixVolume(m_volume));
}

} // namespace bv::voice
