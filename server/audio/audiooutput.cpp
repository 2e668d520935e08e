#include "server/audio/audiooutput.h"
#include "server/audio/sdlmediaplayer.h"

#include "common/log/problemlog.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QFile>
#include <QtGlobal>

#include <chrono>
#include <cmath>

namespace bv::server::audio {

namespace {

constexpr int kClipChannels = 8;
// A clip that has not finished this long after its length is taken as lost:
// the device stopped taking sound. It is halted so the caller goes on.
constexpr std::chrono::milliseconds kFinishGrace{3000};

// What the desk is told about its sound device (status bar and log).
QString noDeviceText()
{
    return QStringLiteral("无法打开声音设备，呼叫和播音暂时无声；下次播音时将重试");
}
QString deviceStoppedText()
{
    return QStringLiteral("声音设备停止工作，呼叫和播音暂时无声；下次播音时将重试");
}
QString recoveredText()
{
    return QStringLiteral("声音设备已恢复，播音恢复正常");
}

// Reported with no lock held: the report may reach the status bar at once.
void tell(const QString &text)
{
    if (!text.isEmpty())
        bv::common::log::report(text);
}

bool stopped(const PlayStop *stop)
{
    return stop && stop->stopped();
}

} // namespace

// ---- PlayStop -----------------------------------------------------------

void PlayStop::stop()
{
    m_stopped.store(true);
    AudioOutput::instance().wakeAll();
}

// ---- AudioOutput --------------------------------------------------------

AudioOutput &AudioOutput::instance()
{
    static AudioOutput *output = new AudioOutput; // deliberately never freed
    return *output;
}

void AudioOutput::setDriver(const QString &name)
{
    std::lock_guard dev(m_device);
    m_driver = name.toLatin1();
}

void AudioOutput::setProbe(Probe probe)
{
    std::lock_guard lock(m_probeMutex);
    m_probe = std::move(probe);
}

void AudioOutput::setVoiceVolume(int volume)
{
    // Stored under the device lock, where a sound about to start reads it,
    // so a sound starting meanwhile ends up at the new volume as well.
    std::lock_guard dev(m_device);
    m_voiceVolume.store(qBound(0, volume, 100));
    if (m_open)
        Mix_Volume(-1, SdlMediaPlayer::toMixVolume(m_voiceVolume.load()));
}

bool AudioOutput::ensureOpen()
{
    QString text;
    bool open = false;
    {
        std::lock_guard dev(m_device);
        if (!m_tried)
            text = openLocked();
        open = m_open;
    }
    tell(text);
    return open;
}

bool AudioOutput::checkDevice()
{
    QString text;
    bool ok = false;
    {
        std::lock_guard dev(m_device);
        if (!m_tried) {
            text = openLocked();
        } else if ((!m_open || m_fallback || m_stalled) && m_inFlight == 0) {
            // The music stream belongs to the device: it is let go before
            // the device closes and taken up again on the new one.
            DeviceStream *stream = m_stream.load();
            if (stream)
                stream->detachFromDevice();
            closeLocked();
            text = openLocked();
            if (stream)
                stream->attachToDevice();
        }
        ok = m_open && !m_stalled;
    }
    tell(text);
    return ok;
}

bool AudioOutput::isOpen()
{
    std::lock_guard dev(m_device);
    return m_open;
}

bool AudioOutput::onFallback()
{
    std::lock_guard dev(m_device);
    return m_open && m_fallback;
}

QString AudioOutput::driverName()
{
    std::lock_guard dev(m_device);
    if (!m_open)
        return {};
    const char *name = SDL_GetCurrentAudioDriver();
    return name ? QString::fromLatin1(name) : QString();
}

bool AudioOutput::openMixer(const QByteArray &driver)
{
    if (driver.isEmpty())
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    else
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.constData(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_Init(MIX_INIT_MP3);
    Uint16 format = 0;
    Mix_QuerySpec(&m_frequency, &format, &m_channels);
    m_bytesPerSample = SDL_AUDIO_BITSIZE(format) / 8;
    Mix_AllocateChannels(kClipChannels);
    {
        std::lock_guard lock(m_mutex);
        m_busy.assign(kClipChannels, false);
        m_done.assign(kClipChannels, false);
    }
    Mix_ChannelFinished(&AudioOutput::channelFinished);
    return true;
}

QString AudioOutput::openLocked()
{
    // Qt handles Ctrl+C and termination itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool wasBad = m_tried && (!m_open || m_fallback || m_stalled);
    m_tried = true;
    m_stalled = false;
    if (openMixer(m_driver)) {
        m_open = true;
        m_fallback = false;
        return wasBad ? recoveredText() : QString();
    }
    qWarning("sound device: %s", SDL_GetError());
    // No usable device: the dummy driver keeps real time without one, so
    // announcements keep their pace and the music its place in the list.
    m_fallback = true;
    m_open = openMixer(QByteArrayLiteral("dummy"));
    return noDeviceText();
}

void AudioOutput::closeLocked()
{
    if (!m_open)
        return;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_open = false;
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

void AudioOutput::wakeAll()
{
    // Taking the lock orders the wake after a waiter's last look at its stop.
    {
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
}

int AudioOutput::takeChannel(const PlayStop *stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (stopped(stop))
            return -1;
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

bool AudioOutput::playChunk(Mix_Chunk *chunk, const PlayStop *stop)
{
    bool toEnd = false;
    bool stalled = false;
    const int channel = takeChannel(stop);
    if (channel >= 0) {
        Probe probe;
        {
            std::lock_guard lock(m_probeMutex);
            probe = m_probe;
        }
        if (probe.starting)
            probe.starting();
        bool started = false;
        if (!stopped(stop)) {
            std::lock_guard dev(m_device);
            Mix_Volume(channel, SdlMediaPlayer::toMixVolume(m_voiceVolume.load()));
            started = Mix_PlayChannel(channel, chunk, 0) == channel;
        }
        if (started) {
            if (probe.started)
                probe.started(channel);
            const int frameBytes = qMax(1, m_bytesPerSample * m_channels);
            const double seconds = m_frequency > 0 ? double(chunk->alen) / frameBytes / m_frequency : 0.0;
            const auto deadline = std::chrono::steady_clock::now()
                + std::chrono::milliseconds(static_cast<qint64>(std::ceil(seconds * 1000))) + kFinishGrace;
            {
                // A stop given after the look above is seen here: the sound
                // is cut at once instead of playing out.
                std::unique_lock lock(m_mutex);
                stalled = !m_cv.wait_until(lock, deadline, [&] { return m_done[channel] || stopped(stop); });
                toEnd = m_done[channel];
            }
            if (!toEnd) {
                std::lock_guard dev(m_device);
                Mix_HaltChannel(channel); // calls channelFinished on this thread
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy[channel] = false;
            m_done[channel] = false;
        }
        m_cv.notify_all();
    }
    QString text;
    {
        std::lock_guard dev(m_device);
        Mix_FreeChunk(chunk);
        --m_inFlight;
        if (stalled && !m_stalled) {
            // Later sounds return at once instead of waiting out their
            // length each; the next announcement opens the device again.
            m_stalled = true;
            text = deviceStoppedText();
        }
    }
    tell(text);
    return toEnd;
}

bool AudioOutput::playWave(const QByteArray &bytes, const PlayStop *stop)
{
    if (bytes.isEmpty() || stopped(stop) || !ensureOpen())
        return false;
    Mix_Chunk *chunk = nullptr;
    {
        std::lock_guard dev(m_device);
        if (!m_open || m_stalled)
            return false;
        SDL_RWops *rw = SDL_RWFromConstMem(bytes.constData(), static_cast<int>(bytes.size()));
        if (!rw)
            return false;
        chunk = Mix_LoadWAV_RW(rw, 1);
        if (!chunk)
            return false;
        ++m_inFlight; // loaded for this device: it is not reopened under it
    }
    return playChunk(chunk, stop);
}

bool AudioOutput::playWaveFile(const QString &path, const PlayStop *stop)
{
    if (path.isEmpty() || stopped(stop) || !QFile::exists(path) || !ensureOpen())
        return false;
    Mix_Chunk *chunk = nullptr;
    {
        std::lock_guard dev(m_device);
        if (!m_open || m_stalled)
            return false;
        chunk = Mix_LoadWAV(QFile::encodeName(path).constData());
        if (!chunk)
            return false;
        ++m_inFlight;
    }
    return playChunk(chunk, stop);
}

} // namespace bv::server::audio
