#include "server/voice/announcementplayer.h"

#include "common/platform/platform.h"
#include "server/voice/soundoutput.h"

#include <chrono>

namespace bv::server::voice {

AnnouncementPlayer::AnnouncementPlayer(SoundOutput &output, MusicDucking &music, ModeSource &mode,
                                       QObject *parent)
    : QObject(parent), m_output(output), m_music(music), m_mode(mode),
      m_trim([] { bv::common::platform::trimWorkingSet(); })
{
    m_thread = std::thread([this] { run(); });
}

AnnouncementPlayer::~AnnouncementPlayer()
{
    shutdown();
}

void AnnouncementPlayer::setTrim(std::function<void()> trim)
{
    std::lock_guard lock(m_mutex);
    m_trim = std::move(trim);
}

void AnnouncementPlayer::announce(const QString &hostList, const QString &kind, const QString &soundFile)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.emplace_back(hostList, kind, soundFile);
    }
    m_cv.notify_all();
}

void AnnouncementPlayer::setCanPlay()
{
    m_lock.release();
}

int AnnouncementPlayer::pending() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size()) + (m_active ? 1 : 0);
}

void AnnouncementPlayer::sleepStep(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void AnnouncementPlayer::run()
{
    for (;;) {
        std::function<void()> trim;
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const AnnouncementRequest request = m_queue.front();
        m_queue.pop_front();
        m_active = true;
        trim = m_trim;
        lock.unlock();

        PlayContext ctx(m_lock, m_music, m_output, m_mode);
        ctx.stepMs = m_stepMs.load();
        ctx.trim = trim;
        ctx.sleep = [this](int ms) { sleepStep(ms); };
        ctx.abort = &m_abort;
        ctx.savedVolume = &m_savedVolume;
        const bool played = request.execute(ctx);

        lock.lock();
        m_active = false;
        lock.unlock();
        if (!played)
            return;
        emit finished(request.Kind, request.SoundFile);
    }
}

void AnnouncementPlayer::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        m_queue.clear();
    }
    m_abort.store(true);
    m_cv.notify_all();
    m_lock.abort();
    m_music.interrupt();
    m_output.interrupt();
    if (m_thread.joinable())
        m_thread.join();
    const int saved = m_savedVolume.exchange(0);
    if (saved != 0)
        m_music.setVolume(saved);
}

} // namespace bv::server::voice
