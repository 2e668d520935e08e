#pragma once
// Carries a request's steps that touch the music player, the volume slider
// or the pronunciation radio buttons over to the GUI thread, which owns
// them. The request thread waits for each step to be done there; a call made
// on the GUI thread itself runs at once.
//
// The waits are queued calls the GUI thread answers, not blocking-queued
// ones, so the program can end while a request waits (interrupt()): the GUI
// thread may then be the one joining the request thread.

#include "server/voice/announcementrequest.h"
#include "server/voice/pronunciation.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace bv::server::voice {

// The volume slider and the player's state, as the GUI thread sees them.
class VolumeControl {
public:
    virtual ~VolumeControl() = default;
    virtual bool musicPlaying() const = 0;
    virtual int volume() const = 0;
    // Moves the slider, which sets the music volume.
    virtual void setVolume(int volume) = 0;
};

class GuiBridge : public QObject, public MusicDucking, public ModeSource {
    Q_OBJECT
public:
    // Lives on the thread that creates it (the GUI thread).
    explicit GuiBridge(QObject *parent = nullptr);
    ~GuiBridge() override;

    // GUI thread. Without a volume control no music counts as playing;
    // without a mode reader the default mode is used.
    void setVolumeControl(VolumeControl *volume);
    void setModeReader(std::function<PronounceMode()> reader);

    bool musicPlaying() override;
    int volume() override;
    int stepToward(int target) override;
    void setVolume(int volume) override;
    PronounceMode pronounceMode() override;
    void interrupt() override;

private:
    template <typename R>
    R onGuiThread(const std::function<R()> &step, R fallback);

    VolumeControl *m_volume = nullptr;
    std::function<PronounceMode()> m_mode;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_interrupted = false;
};

} // namespace bv::server::voice
