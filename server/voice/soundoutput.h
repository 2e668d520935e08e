#pragma once
// What an announcement plays through: named clips, sound files and the
// pauses between machine names, each synchronous on the calling thread.
// The real one plays through the SDL output; tests record instead.

#include "server/audio/audiooutput.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // device that failed is tried again here. A cancel() given before this
    // call no longer applies.
    virtual void prepare() {}
    // The desk stops the announcement: the clip, file or pause under way
    // ends at once, and later ones of the same request return at once
    // without sounding. The next request's prepare() plays normally again.
    // Any thread.
    virtual void cancel() {}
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
    void cancel() override;
    void interrupt() override;

private:
    // Plays one sound under a stop of its own, which cancel() gives.
    bool playOne(const std::function<bool(const PlayStop *)> &play);
    bool cancelledLocked() const { return m_cancels != m_preparedAt; }

    const ClipStore &m_clips;
    PlayStop m_stop;
    std::mutex m_mutex;
    std::condition_variable m_cv;   // wakes a pause at the stop or a cancel
    std::uint64_t m_cancels = 0;    // cancel() calls so far
    std::uint64_t m_preparedAt = 0; // m_cancels at the last prepare()
    PlayStop *m_current = nullptr;  // the sound playing now, if any
};

} // namespace bv::server::voice
