/*
 * Plays queued announcements one after another on a worker thread that sits in run() from
 * construction until shutdown(). announce() appends a request with a rising id and wakes the
 * worker, which takes the front one, releases the mutex and executes it with hooks for sleeping,
 * abort and cancellation. stop() raises the id limit below which requests count as cancelled;
 * shutdown() ends the thread for good. Signals are emitted with the mutex released, so a directly
 * connected slot may call isIdle().
 */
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
    bool becameBusy = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Read before the push, so only the request that ends an idle spell reports busy.
        becameBusy = pendingLocked() == 0;
        m_queue.push_back({m_nextId++, AnnouncementRequest(hostList, kind, soundFile)});
    }
    m_cv.notify_all();
    if (becameBusy)
        emit busyChanged(true);
}

void AnnouncementPlayer::stop()
{
    bool becameIdle = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Every request made so far is stopped; the next one made is not.
        m_cancelBelow.store(m_nextId);
        // While a request is active, run() reports idle itself once that one ends. With ids 0 to 2
        // made, the limit is now 3: those are cancelled, and the next request, id 3, plays.
        becameIdle = !m_queue.empty() && !m_active;
        m_queue.clear();
        // Under the lock, so no request made after this stop can have
        // started playing yet when the output is told to cut.
        m_output.cancel();
    }
    m_cv.notify_all();
    m_lock.wakeWaiters();
    if (becameIdle)
        emit busyChanged(false);
}

void AnnouncementPlayer::setCanPlay()
{
    m_lock.release();
}

int AnnouncementPlayer::pending() const
{
    std::lock_guard lock(m_mutex);
    return pendingLocked();
}

void AnnouncementPlayer::sleepStep(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock lock(m_mutex);
    // stop() notifies this variable too, but the predicate lets only shutdown() cut the sleep
    // short.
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
        const Queued next = m_queue.front();
        m_queue.pop_front();
        m_active = true;
        trim = m_trim;
        lock.unlock();

        PlayContext ctx(m_lock, m_music, m_output, m_mode);
        ctx.stepMs = m_stepMs.load();
        ctx.trim = trim;
        ctx.sleep = [this](int ms) { sleepStep(ms); };
        ctx.abort = &m_abort;
        ctx.cancelled = [this, id = next.id] { return cancelled(id); };
        ctx.savedVolume = &m_savedVolume;
        const AnnouncementRequest::Outcome outcome = next.request.execute(ctx);

        lock.lock();
        m_active = false;
        // Decided under the same lock that clears m_active, so a request announced later sees
        // nothing pending and reports busy again.
        const bool idle = m_queue.empty();
        lock.unlock();
        if (outcome == AnnouncementRequest::Outcome::Ended)
            return;
        if (outcome == AnnouncementRequest::Outcome::Played)
            emit finished(next.request.Kind, next.request.SoundFile);
        if (idle)
            emit busyChanged(false);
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
    // Read after the join, when the worker can no longer change it; the exchange to 0 keeps a
    // second call from restoring the volume again.
    const int saved = m_savedVolume.exchange(0);
    if (saved != 0)
        m_music.setVolume(saved);
}

} // namespace bv::server::voice
