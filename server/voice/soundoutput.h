#pragma once
// What an announcement plays through: named clips, sound files and the
// pauses between machine names, each synchronous on the calling thread.
// The real one plays through the SDL output; tests record instead.

#include "server/audio/audiooutput.h"

#include <QString>

#include <condition_variable>
#include <mutex>

namespace bv::server::voice {

using audio::AudioOutput;
using audio::PlayStop;

class ClipStore;

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Returns once the clip has finished. False when there is no such clip
    // or it did not play to its end.
    virtual bool playClip(const QString &name) = 0;
    // Returns once the file has finished. False, with nothing sounded, when
    // the file is missing or cannot be played; false too when cut short.
    virtual bool playFile(const QString &path) = 0;
    virtual void pause(int ms) = 0;
    // A request is about to play (the music is faded down by now): a
    // device that failed is tried again here.
    virtual void prepare() {}
    // The program is ending: what plays stops, and the stop is remembered:
    // every later call returns at once without sounding anything.
    virtual void interrupt() {}
};

class SdlSoundOutput : public SoundOutput {
public:
    explicit SdlSoundOutput(const ClipStore &clips);
    bool playClip(const QString &name) override;
    bool playFile(const QString &path) override;
    void pause(int ms) override;
    void prepare() override;
    void interrupt() override;

private:
    const ClipStore &m_clips;
    PlayStop m_stop;
    std::mutex m_mutex;
    std::condition_variable m_cv; // wakes a pause at the stop
};

} // namespace bv::server::voice
