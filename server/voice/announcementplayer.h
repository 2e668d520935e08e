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

private:
    void run();
    void sleepStep(int ms);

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
    std::deque<AnnouncementRequest> m_queue;
    bool m_active = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace bv::server::voice
