#include "server/voice/soundoutput.h"

#include "server/voice/clipstore.h"

#include <chrono>

namespace bv::server::voice {

SdlSoundOutput::SdlSoundOutput(const ClipStore &clips) : m_clips(clips) {}

bool SdlSoundOutput::playClip(const QString &name)
{
    if (m_stop.stopped())
        return false;
    const QByteArray wave = m_clips.clip(name);
    if (wave.isEmpty())
        return false;
    // A stop given from here on is still seen: the output looks at it again
    // before the sound starts and while it plays.
    return AudioOutput::instance().playWave(wave, &m_stop);
}

bool SdlSoundOutput::playFile(const QString &path)
{
    return AudioOutput::instance().playWaveFile(path, &m_stop);
}

void SdlSoundOutput::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.stopped(); });
}

void SdlSoundOutput::prepare()
{
    if (!m_stop.stopped())
        AudioOutput::instance().checkDevice();
}

void SdlSoundOutput::interrupt()
{
    m_stop.stop();
    {
        // Orders the wake after a pause's last look at the stop.
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
}

} // namespace bv::server::voice
