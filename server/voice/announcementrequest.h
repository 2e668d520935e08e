#pragma once
// One announcement request and the lock that keeps requests from
// overlapping.
//
// A request (AnnouncementRequest) takes the play lock, fades the background music down
// through the volume slider, plays its clips or its sound file, fades the
// music back up and releases the lock. The music is restored and the lock
// released whatever happened while playing.

#include "server/voice/pronunciation.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace bv::server::voice {

class SoundOutput;

// The play lock (CanPlay). Held from creation until start-up has set up the
// music player and frees it. Waiting requests get it in the order they
// asked for it.
class PlayLock {
public:
    explicit PlayLock(bool free = false) : m_free(free) {}
    // Waits for the lock; false when abort() was called meanwhile, or when
    // `cancelled` says so at a wake-up (wakeWaiters()): that waiter gives
    // up its turn and the lock stays as it is.
    bool acquire(const std::function<bool()> &cancelled = {});
    void release();
    bool isFree() const;
    // Requests waiting for the lock.
    int waiting() const;
    // Waiters look at their `cancelled` again.
    void wakeWaiters();
    // Wakes every waiter with false; later acquire() calls fail at once.
    void abort();

private:
    void skipAbandonedLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_free;
    bool m_aborted = false;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
    std::set<std::uint64_t> m_abandoned; // tickets given up while waiting
};

// The music as a request sees it. Every call is one step carried out on
// the GUI thread, which owns the player and the volume slider.
class MusicDucking {
public:
    virtual ~MusicDucking() = default;
    virtual bool musicPlaying() = 0;
    virtual int volume() = 0;
    // Moves the slider one step toward target (reading where it stands now,
    // since the operator may have dragged it) and returns the new position.
    virtual int stepToward(int target) = 0;
    virtual void setVolume(int volume) = 0;
    // The program is ending: calls waiting for the GUI thread give up.
    virtual void interrupt() {}
};

// Everything a request works with; owned by the player that runs it.
struct PlayContext {
    PlayContext(PlayLock &l, MusicDucking &m, SoundOutput &o, ModeSource &md)
        : lock(l), music(m), output(o), mode(md) {}

    PlayLock &lock;
    MusicDucking &music;
    SoundOutput &output;
    ModeSource &mode;
    int stepMs = 20;                      // one slider step while fading
    std::function<void()> trim;           // after each request
    std::function<void(int ms)> sleep;    // between slider steps
    std::atomic<bool> *abort = nullptr;   // the program is ending
    std::function<bool()> cancelled;      // the desk stopped this request
    std::atomic<int> *savedVolume = nullptr; // SavedVolume: 0 = nothing to restore
};

class AnnouncementRequest {
public:
    AnnouncementRequest(QString hostList, QString kind, QString soundFile);

    const QString HostList;
    const QString Kind;
    const QString SoundFile;

    enum class Outcome {
        Played,  // had the lock: played (or was cut short) and restored
        Dropped, // stopped by the desk before it played anything
        Ended,   // the program ended before the lock was had
    };
    // The request from start to end: lock, duck, play, restore, release,
    // trim. A request the desk stops (ctx.cancelled) plays no further; the
    // music is still brought back as at a normal end.
    Outcome execute(PlayContext &ctx) const;
    // Speaks a "|"-separated list of machine names.
    void playHost(const QString &hostList, PlayContext &ctx) const;

    // The clip sequence of a kind, with "*" where PlayHost speaks the list;
    // empty for an unknown kind (compared case-sensitively).
    static QStringList sequenceOf(const QString &kind);

private:
    void play(PlayContext &ctx) const;
    static bool aborted(const PlayContext &ctx);
    // The program is ending or the desk stopped the request.
    static bool halted(const PlayContext &ctx);
};

} // namespace bv::server::voice
