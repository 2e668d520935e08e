#include "server/voice/announcementrequest.h"

#include "server/voice/soundoutput.h"

#include <utility>

namespace bv::server::voice {

// ---- PlayLock -----------------------------------------------------------

bool PlayLock::acquire()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_cv.wait(lock, [&] { return m_aborted || (m_free && m_serving == ticket); });
    if (m_aborted)
        return false;
    m_free = false;
    ++m_serving;
    return true;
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

void AnnouncementRequest::playHost(const QString &hostList, PlayContext &ctx) const
{
    const QStringList names = splitHostList(hostList);
    for (int i = 0; i < names.size(); ++i) {
        if (aborted(ctx))
            return;
        const PronounceMode mode = ctx.mode.pronounceMode();
        for (const QString &clip : nameClips(names.at(i), mode)) {
            if (aborted(ctx))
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
        ctx.output.playFile(SoundFile);
        return;
    }
    for (const QString &step : sequenceOf(Kind)) {
        if (aborted(ctx))
            return;
        if (step == QLatin1String("*"))
            playHost(HostList, ctx);
        else
            ctx.output.playClip(step);
    }
}

bool AnnouncementRequest::execute(PlayContext &ctx) const
{
    if (!ctx.lock.acquire())
        return false;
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
            while (position != 0 && !aborted(ctx)) {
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
        if (!aborted(ctx))
            ctx.output.prepare();
        play(ctx);
    } catch (...) {
        // Whatever went wrong, the rest of the sequence is dropped and the
        // music is restored and the lock released below.
    }

    try {
        // Restore: step back to the saved position, also when the operator
        // moved the slider meanwhile (up or down). At program end the
        // player restores it in one move instead.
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
    return true;
}

} // namespace bv::server::voice
