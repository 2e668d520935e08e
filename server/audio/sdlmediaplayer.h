#pragma once
// Background music through SDL_mixer's music stream, on the desk's sound
// output.

#include "server/audio/audiooutput.h"
#include "server/audio/mediaplayer.h"

#include <QString>

#include <atomic>

struct _Mix_Music;

namespace bv::server::audio {

// Background music through SDL_mixer's music stream. SDL_mixer has one
// music stream per process, so there is at most one of these at a time.
// Used on the GUI thread; the output may reopen the device from another
// thread, which it does under the device lock, taking the stream along.
class SdlMediaPlayer : public MediaPlayer, private DeviceStream {
public:
    explicit SdlMediaPlayer(AudioOutput &output = AudioOutput::instance());
    ~SdlMediaPlayer() override;

    void setUrl(const QString &path) override;
    QString url() const override { return m_url; }
    void play() override;
    void stop() override;
    bv::server::audio::PlayState playState() const override;
    QString currentPositionString() const override;
    QString durationString() const override;
    void setVolume(int volume) override;
    int volume() const override { return m_volume; }

    // SDL's 0..128 for a volume of 0..100, rounded to the nearest step.
    static int toMixVolume(int volume);

private:
    static void musicFinished();
    void halt();
    void release();
    void load();
    // Around a reopening of the device (device lock held): the stream is
    // let go, then loaded again and, if it was playing, resumed where it
    // was.
    void detachFromDevice() override;
    void attachToDevice() override;

    AudioOutput &m_out;
    QString m_url;
    _Mix_Music *m_music = nullptr;
    bool m_loaded = false;          // setUrl found a file SDL can decode
    bv::server::audio::PlayState m_state = bv::server::audio::PlayState::Stopped;
    int m_volume = 100;
    double m_resumeAt = -1;         // position to resume at after a reopening
    std::atomic<bool> m_ended{false};   // the file played to its end
    std::atomic<bool> m_halting{false}; // our own stop is under way
};

} // namespace bv::server::audio
