#pragma once
// The sound output of the desk program, over SDL_mixer.
//
// One output per process, opened on first use. When the default device
// cannot be opened (a desk without a sound card, a build machine, CI) the
// output switches to SDL's dummy driver, which consumes sound in real time,
// so clips still take their length and everything above works unchanged.
//
// SDL calls its "finished" callbacks on its own audio thread with the device
// locked: they only record the fact and wake the waiting thread; nothing in
// them calls SDL.

#include "server/music/mediaplayer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct Mix_Chunk;
struct _Mix_Music;

namespace bv::voice {

class AudioOutput {
public:
    // The process's output; never destroyed (SDL's audio thread may call
    // back into it until the process ends).
    static AudioOutput &instance();

    // The SDL driver to open; empty for SDL's own choice.
    void setDriver(const QString &name);
    // Opens the device (or the dummy one) if that has not happened yet.
    bool ensureOpen();
    // The device would not open and sound goes to the dummy driver.
    bool onFallback();
    bool isOpen();
    // SDL's name of the driver in use ("pulseaudio", "alsa", "dummy"), or
    // empty while closed.
    QString driverName();

    // Plays one sound on a channel of its own and returns when it has
    // finished. False, with nothing sounded, when the bytes are not a sound
    // SDL_mixer can decode or there is no output. Safe from any thread.
    bool playWave(const QByteArray &bytes);
    // The same for a file; a missing or unreadable file gives false.
    bool playWaveFile(const QString &path);
    // Stops every sound started by playWave/playWaveFile; their callers
    // return at once. Used when the program ends during an announcement.
    void haltClips();

    // Lets tests see a sound about to start and started, on the playing
    // thread.
    struct Probe {
        std::function<void()> starting;
        std::function<void(int channel)> started;
    };
    void setProbe(Probe probe);

    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

private:
    AudioOutput() = default;
    ~AudioOutput() = default;
    bool open();
    bool playChunk(Mix_Chunk *chunk);
    int takeChannel();
    static void channelFinished(int channel);

    std::mutex m_openMutex;
    QByteArray m_driver;
    bool m_fallback = false;
    std::mutex m_probeMutex;
    Probe m_probe;
    bool m_tried = false;
    bool m_open = false;
    int m_frequency = 0;
    int m_channels = 0;
    int m_bytesPerSample = 2;

    std::mutex m_mutex;            // guards the channel table below
    std::condition_variable m_cv;  // a channel finished or became free
    std::vector<bool> m_busy;      // channel handed to a caller
    std::vector<bool> m_done;      // SDL reported the channel finished
};

// Background music through SDL_mixer's music stream. SDL_mixer has one
// music stream per process, so there is at most one of these at a time.
class SdlMediaPlayer : public bv::music::MediaPlayer {
public:
    SdlMediaPlayer();
    ~SdlMediaPlayer() override;

    void setUrl(const QString &path) override;
    QString url() const override { return m_url; }
    void play() override;
    void stop() override;
    bv::music::PlayState playState() const override;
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

    QString m_url;
    _Mix_Music *m_music = nullptr;
    bool m_loaded = false;          // setUrl found a file SDL can decode
    bv::music::PlayState m_state = bv::music::PlayState::Stopped;
    int m_volume = 100;
    std::atomic<bool> m_ended{false};   // the file played to its end
    std::atomic<bool> m_halting{false}; // our own stop is under way
};

} // namespace bv::voice
