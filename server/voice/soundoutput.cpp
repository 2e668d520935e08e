#include "server/voice/soundoutput.h"

#include "server/voice/clipstore.h"

#include <chrono>

namespace bv::server::voice {

SdlSoundOutput::SdlSoundOutput(const ClipStore &clips) : m_clips(clips) {}

bool SdlSoundOutput::playOne(const std::function<bool(const PlayStop *)> &play)
{
    PlayStop one(&m_stop);
    {
        // A cancel from here on finds the sound registered and stops it; one
        // given before is seen here. Either way nothing of a cancelled
        // request sounds.
        std::lock_guard lock(m_mutex);
        if (m_stop.stopped() || cancelledLocked())
            return false;
        m_current = &one;
    }
    bool played = false;
    try {
        played = play(&one);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_current = nullptr;
        throw;
    }
    std::lock_guard lock(m_mutex);
    m_current = nullptr;
    return played;
}

bool SdlSoundOutput::playClip(const QString &name)
{
    if (m_stop.stopped())
        return false;
    const QByteArray wave = m_clips.clip(name);
    if (wave.isEmpty())
        return false;
    // A stop given from here on is still seen: the output looks at it again
    // before the sound starts and while it plays.
    return playOne([&wave](const PlayStop *stop) { return AudioOutput::instance().playWave(wave, stop); });
}

bool SdlSoundOutput::playFile(const QString &path)
{
    return playOne([&path](const PlayStop *stop) { return AudioOutput::instance().playWaveFile(path, stop); });
}

void SdlSoundOutput::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.stopped() || cancelledLocked(); });
}

void SdlSoundOutput::prepare()
{
    {
        std::lock_guard lock(m_mutex);
        m_preparedAt = m_cancels;
    }
    if (!m_stop.stopped())
        AudioOutput::instance().checkDevice();
}

void SdlSoundOutput::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cancels;
        if (m_current)
            m_current->stop();
    }
    m_cv.notify_all();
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
