#include "server/voice/soundoutput.h"

#include "server/voice/audio.h"
#include "server/voice/clipstore.h"

#include <chrono>

namespace bv::voice {

SdlSoundOutput::SdlSoundOutput(const ClipStore &clips) : m_clips(clips) {}

bool SdlSoundOutput::playClip(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_interrupted)
            return false;
    }
    const QByteArray wave = m_clips.clip(name);
    if (wave.isEmpty())
        return false;
    return AudioOutput::instance().playWave(wave);
}

bool SdlSoundOutput::playFile(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_interrupted)
            return false;
    }
    return AudioOutput::instance().playWaveFile(path);
}

void SdlSoundOutput::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_interrupted; });
}

void SdlSoundOutput::interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
    AudioOutput::instance().haltClips();
}

} // namespace bv::voice
