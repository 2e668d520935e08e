#pragma once
// What an announcement plays through: named clips, sound files and the
// pauses between machine names, each synchronous on the calling thread.
// The real one plays through the SDL output; tests record instead.

#include <QString>

#include <condition_variable>
#include <mutex>

namespace bv::voice {

class ClipStore;

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Returns once the clip has finished. False when there is no such clip
    // or it could not be played; nothing is sounded then.
    virtual bool playClip(const QString &name) = 0;
    // Returns once the file has finished. False, with nothing sounded, when
    // the file is missing or cannot be played.
    virtual bool playFile(const QString &path) = 0;
    virtual void pause(int ms) = 0;
    // A request is about to play.
    virtual void prepare() {}
    // The program is ending: what plays stops, later calls return at once.
    virtual void interrupt() {}
};

class SdlSoundOutput : public SoundOutput {
public:
    explicit SdlSoundOutput(const ClipStore &clips);
    bool playClip(const QString &name) override;
    bool playFile(const QString &path) override;
    void pause(int ms) override;
    void interrupt() override;

private:
    const ClipStore &m_clips;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_interrupted = false;
};

} // namespace bv::voice
