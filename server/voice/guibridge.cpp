/*
 * Runs short steps on the thread this object lives on and hands their results to the caller. The
 * volume and mode calls each pass a step and a fallback to onGuiThread, which runs the step
 * directly or queues it and sleeps. One mutex guards the interrupted flag and the results. The
 * flag is never reset, so later calls from other threads get fallbacks.
 */
#include "server/voice/guibridge.h"

#include <QThread>

#include <memory>

namespace bv::server::voice {

GuiBridge::GuiBridge(QObject *parent) : QObject(parent) {}

GuiBridge::~GuiBridge()
{
    interrupt();
}

void GuiBridge::setVolumeControl(VolumeControl *volume)
{
    m_volume = volume;
}

void GuiBridge::setModeReader(std::function<PronounceMode()> reader)
{
    m_mode = std::move(reader);
}

template <typename R>
R GuiBridge::onGuiThread(const std::function<R()> &step, R fallback)
{
    if (QThread::currentThread() == thread())
        return step();

    struct Call {
        bool done = false;
        R result{};
    };
    // Shared ownership, because an interrupted caller returns while its step may still be queued;
    // the step then writes to memory that still exists.
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(m_mutex);
        if (m_interrupted)
            return fallback;
    }
    QMetaObject::invokeMethod(this, [this, call, step] {
        R result = step();
        {
            std::lock_guard lock(m_mutex);
            call->result = result;
            call->done = true;
        }
        m_cv.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return call->done || m_interrupted; });
    // A step that finished before the waiter woke delivers its real result even after an
    // interrupt.
    return call->done ? call->result : fallback;
}

bool GuiBridge::musicPlaying()
{
    return onGuiThread<bool>([this] { return m_volume && m_volume->musicPlaying(); }, false);
}

int GuiBridge::volume()
{
    return onGuiThread<int>([this] { return m_volume ? m_volume->volume() : 0; }, 0);
}

int GuiBridge::stepToward(int target)
{
    // One call moves at most one unit, so 40 toward 42 gives 41. The fallback is the target
    // itself, so a caller looping until it arrives can finish.
    return onGuiThread<int>([this, target] {
        if (!m_volume)
            return target;
        int position = m_volume->volume();
        if (position < target)
            ++position;
        else if (position > target)
            --position;
        else
            return position;
        m_volume->setVolume(position);
        return m_volume->volume();
    }, target);
}

void GuiBridge::setVolume(int volume)
{
    onGuiThread<bool>([this, volume] {
        if (m_volume)
            m_volume->setVolume(volume);
        return true;
    }, false);
}

PronounceMode GuiBridge::pronounceMode()
{
    // None as fallback makes nameClips return no clips.
    return onGuiThread<PronounceMode>([this] {
        return m_mode ? m_mode() : PronounceMode::Default;
    }, PronounceMode::None);
}

void GuiBridge::interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}

} // namespace bv::server::voice
