#pragma once
// The desk's announcement player: takes requests from the network core
// (staff calls), the desk pages, the empty-machine reminder and the timed
// announcements, and plays them one at a time on a thread of its own, in the
// order they were made. announce() returns at once.

#include "server/voice/announcer.h"
#include "server/voice/announcementrequest.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bv::server::voice {

class AnnouncementPlayer : public QObject, public bv::server::voice::Announcer {
    Q_OBJECT
public:
    // output, music and mode must outlive the player. The play lock starts
    // held: requests wait until setCanPlay().
    AnnouncementPlayer(SoundOutput &output, MusicDucking &music, ModeSource &mode,
                       QObject *parent = nullptr);
    ~AnnouncementPlayer() override;

    // Queues a request (AnnouncementRequest) and returns at once.
    void announce(const QString &hostList, const QString &kind, const QString &soundFile) override;

    // Start-up has set up the music player: requests may play (CanPlay).
    void setCanPlay();
    bool canPlay() const { return m_lock.isFree(); }
    // Requests waiting for the play lock (at most the one taken from the
    // queue).
    int waitingForLock() const { return m_lock.waiting(); }

    // Length of one slider step while fading (20 ms).
    void setStepInterval(int ms) { m_stepMs = ms; }
    // Run after each request; the process's working-set trim by default.
    void setTrim(std::function<void()> trim);

    // Requests queued or playing.
    int pending() const;
    bool isIdle() const { return pending() == 0; }

    // The desk's "停止播报": the request playing now stops at once (its clip
    // is cut, the music comes back up as at a normal end) and the waiting
    // ones are dropped, all of them, whether waiting for the lock or queued.
    // Requests made afterwards play as usual. Harmless when nothing plays.
    // Any thread.
    void stop();
    // The slider position a request in progress will restore; 0 for none.
    int savedVolume() const { return m_savedVolume.load(); }

    // Program end, on the GUI thread: waiting requests are dropped, the one
    // playing stops, and a faded slider is put straight back where it was
    // (so the volume stored at exit is the operator's, not a faded one).
    // Called by the destructor; later requests are ignored.
    void shutdown();

signals:
    // A request has ended (lock released). Emitted on the player's thread.
    void finished(const QString &kind, const QString &soundFile);
    // The player went from idle to busy (a request queued) or back. Emitted
    // on the thread that made the change; ask isIdle() for the state now
    // when the signal arrives queued.
    void busyChanged(bool busy);

private:
    struct Queued {
        std::uint64_t id;
        AnnouncementRequest request;
    };
    void run();
    void sleepStep(int ms);
    // A request made before the last stop().
    bool cancelled(std::uint64_t id) const { return id < m_cancelBelow.load(); }
    int pendingLocked() const { return static_cast<int>(m_queue.size()) + (m_active ? 1 : 0); }

    SoundOutput &m_output;
    MusicDucking &m_music;
    ModeSource &m_mode;
    PlayLock m_lock{false};
    std::atomic<int> m_stepMs{20};
    std::atomic<int> m_savedVolume{0};
    std::atomic<bool> m_abort{false};
    std::function<void()> m_trim;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Queued> m_queue;
    std::uint64_t m_nextId = 0;                // id of the next request made
    std::atomic<std::uint64_t> m_cancelBelow{0}; // ids below it are stopped
    bool m_active = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace bv::server::voice
