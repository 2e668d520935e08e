#include "server/voice/announcementrequest.h"

#include "server/voice/soundoutput.h"

#include <utility>

namespace bv::server::voice {

// ---- PlayLock -----------------------------------------------------------

bool PlayLock::acquire(const std::function<bool()> &cancelled)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    bool gaveUp = false;
    m_cv.wait(lock, [&] {
        if (m_aborted)
            return true;
        if (cancelled && cancelled()) {
            gaveUp = true;
            return true;
        }
        return m_free && m_serving == ticket;
    });
    if (m_aborted)
        return false;
    if (gaveUp) {
        // The turn passes on to the next waiter as if this one had had it.
        m_abandoned.insert(ticket);
        skipAbandonedLocked();
        lock.unlock();
        m_cv.notify_all();
        return false;
    }
    m_free = false;
    ++m_serving;
    skipAbandonedLocked();
    return true;
}

void PlayLock::skipAbandonedLocked()
{
    while (m_abandoned.erase(m_serving) != 0)
        ++m_serving;
}

void PlayLock::wakeWaiters()
{
    {
        // Orders the wake after a waiter's last look at its cancellation.
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
}

void PlayLock::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_free = true;
    }
    m_cv.notify_all();
}

int PlayLock::waiting() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_nextTicket - m_serving);
}

bool PlayLock::isFree() const
{
    std::lock_guard lock(m_mutex);
    return m_free;
}

void PlayLock::abort()
{
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
    }
    m_cv.notify_all();
}

// ---- AnnouncementRequest -----------------------------------------------------------

AnnouncementRequest::AnnouncementRequest(QString hostList, QString kind, QString soundFile)
    : HostList(std::move(hostList)), Kind(std::move(kind)), SoundFile(std::move(soundFile))
{
}

QStringList AnnouncementRequest::sequenceOf(const QString &kind)
{
    const QString host = QStringLiteral("*");
    if (kind == QLatin1String("CWG"))
        return {QStringLiteral("gzry"), host, QStringLiteral("cwg")};
    if (kind == QLatin1String("CFWY"))
        return {QStringLiteral("gzry"), host, QStringLiteral("cfwy")};
    if (kind == QLatin1String("PZG"))
        return {QStringLiteral("pzg")};
    if (kind == QLatin1String("PWG"))
        return {QStringLiteral("pwg")};
    if (kind == QLatin1String("PFWY"))
        return {QStringLiteral("pfwy")};
    if (kind == QLatin1String("PQJG"))
        return {QStringLiteral("pqjg")};
    if (kind == QLatin1String("PKJ"))
        return {QStringLiteral("ysw"), host, QStringLiteral("hj")};
    return {};
}

bool AnnouncementRequest::aborted(const PlayContext &ctx)
{
    return ctx.abort && ctx.abort->load();
}

bool AnnouncementRequest::halted(const PlayContext &ctx)
{
    return aborted(ctx) || (ctx.cancelled && ctx.cancelled());
}

void AnnouncementRequest::playHost(const QString &hostList, PlayContext &ctx) const
{
    const QStringList names = splitHostList(hostList);
    for (int i = 0; i < names.size(); ++i) {
        if (halted(ctx))
            return;
        const PronounceMode mode = ctx.mode.pronounceMode();
        for (const QString &clip : nameClips(names.at(i), mode)) {
            if (halted(ctx))
                return;
            ctx.output.playClip(clip); // a missing clip is skipped
        }
        if (i + 1 < names.size())
            ctx.output.pause(kNamePauseMs);
    }
}

void AnnouncementRequest::play(PlayContext &ctx) const
{
    if (!SoundFile.isEmpty()) {
        if (!halted(ctx))
            ctx.output.playFile(SoundFile);
        return;
    }
    for (const QString &step : sequenceOf(Kind)) {
        if (halted(ctx))
            return;
        if (step == QLatin1String("*"))
            playHost(HostList, ctx);
        else
            ctx.output.playClip(step);
    }
}

AnnouncementRequest::Outcome AnnouncementRequest::execute(PlayContext &ctx) const
{
    if (!ctx.lock.acquire(ctx.cancelled))
        return aborted(ctx) ? Outcome::Ended : Outcome::Dropped;
    if (halted(ctx)) {
        // Stopped while it waited: the music was never touched.
        ctx.lock.release();
        return aborted(ctx) ? Outcome::Ended : Outcome::Dropped;
    }
    const auto sleep = [&ctx] {
        if (ctx.sleep)
            ctx.sleep(ctx.stepMs);
    };
    auto setSaved = [&ctx](int v) {
        if (ctx.savedVolume)
            ctx.savedVolume->store(v);
    };

    int saved = 0;
    try {
        // Duck: fade the music to silence one slider step at a time.
        if (ctx.music.musicPlaying()) {
            saved = ctx.music.volume();
            setSaved(saved);
            int position = saved;
            while (position != 0 && !halted(ctx)) {
                const int before = position;
                position = ctx.music.stepToward(0);
                if (position == before)
                    break; // the slider does not move: nothing to fade
                sleep();
            }
        } else {
            setSaved(0);
        }
    } catch (...) {
        // The music stays where it got to; the request still plays.
    }

    try {
        if (!halted(ctx)) {
            ctx.output.prepare();
            play(ctx);
        }
    } catch (...) {
        // Whatever went wrong, the rest of the sequence is dropped and the
        // music is restored and the lock released below.
    }

    try {
        // Restore: step back to the saved position, also when the operator
        // moved the slider meanwhile (up or down), and also when the desk
        // stopped the announcement. At program end the player restores it
        // in one move instead.
        if (saved != 0 && !aborted(ctx)) {
            int position = ctx.music.volume();
            while (position != saved && !aborted(ctx)) {
                const int before = position;
                position = ctx.music.stepToward(saved);
                if (position == before)
                    break;
                sleep();
            }
            if (!aborted(ctx))
                setSaved(0);
        }
    } catch (...) {
    }

    ctx.lock.release();
    if (ctx.trim) {
        try {
            ctx.trim();
        } catch (...) {
        }
    }
    return Outcome::Played;
}

} // namespace bv::server::voice
