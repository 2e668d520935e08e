#pragma once
// The sound output of the desk program, over SDL_mixer.
//
// One output per process, opened on first use. When the device cannot be
// opened the desk is told (problem log) and the output goes to SDL's dummy
// driver, which consumes sound in real time, so clips still take their
// length, the music still "plays" and everything above works unchanged.
// The device is tried again before the next announcement (checkDevice()),
// also when it stopped taking sound part-way; the music carries on from
// where it was across the reopening.
//
// SDL calls its "finished" callbacks on its own audio thread with the device
// locked: they only record the fact and wake the waiting thread; nothing in
// them calls SDL.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct Mix_Chunk;

namespace bv::server::audio {

// A stop that is remembered: once given, what plays under it ends at once
// and nothing later under it starts. One per announcement output, given
// when the program ends; a stop for a single sound takes that one as its
// outer stop, so either ends the sound.
class PlayStop {
public:
    explicit PlayStop(const PlayStop *outer = nullptr) : m_outer(outer) {}
    void stop();
    bool stopped() const { return m_stopped.load() || (m_outer && m_outer->stopped()); }

private:
    std::atomic<bool> m_stopped{false};
    const PlayStop *m_outer;
};

// The music stream's side of a reopening, called by the output with the
// device lock held: the stream is let go before the device closes and taken
// up again on the new one.
class DeviceStream {
public:
    virtual void detachFromDevice() = 0;
    virtual void attachToDevice() = 0;

protected:
    ~DeviceStream() = default;
};

class AudioOutput {
public:
    // The process's output; never destroyed (SDL's audio thread may call
    // back into it until the process ends). One per process because
    // SDL_mixer is: its finished-callbacks carry no context but this.
    static AudioOutput &instance();

    // The SDL driver to open ("pulseaudio", "directsound", ...); empty for
    // SDL's own choice (SDL_AUDIODRIVER, else the platform's list). Used
    // from the next (re)opening on.
    void setDriver(const QString &name);

    // Opens the device if that has not been tried yet (the dummy driver
    // when it will not open). True when sound can be played.
    bool ensureOpen();
    // Before an announcement: a device that would not open, or that
    // stopped taking sound since, is opened again. The desk is told when it
    // still fails and when it works again. Does nothing while sounds play.
    bool checkDevice();

    bool isOpen();
    // The device would not open; sound goes to the dummy driver.
    bool onFallback();
    // SDL's name of the driver in use ("pulseaudio", "alsa", "dummy"), or
    // empty while closed.
    QString driverName();

    // Plays one sound on a channel of its own and returns when it has
    // finished. True only when it played to its end: false, at once, when
    // the bytes are not a sound SDL_mixer can decode, there is no output,
    // the device has stopped, or `stop` is (or gets) given. Any thread.
    bool playWave(const QByteArray &bytes, const PlayStop *stop = nullptr);
    // The same for a file; a missing or unreadable file gives false.
    bool playWaveFile(const QString &path, const PlayStop *stop = nullptr);

    // The volume of announcements (0 to 100), set apart from the music's:
    // it is the channel volume of every clip and sound file, applied at
    // once to those that play and kept for later ones. 100 at start.
    void setVoiceVolume(int volume);
    int voiceVolume() const { return m_voiceVolume.load(); }

    // Lets tests see a sound about to start and started, on the playing
    // thread (where they may stop it, or stall its channel).
    struct Probe {
        std::function<void()> starting;
        std::function<void(int channel)> started;
    };
    void setProbe(Probe probe);

    // For the music stream: the lock around every SDL call that needs the
    // device as it is (recursive: the stream's steps nest), and whether the
    // device is open (read with that lock held).
    std::recursive_mutex &deviceMutex() { return m_device; }
    bool deviceOpenLocked() const { return m_open; }
    // The stream taken along when the device is reopened; SDL's "music
    // finished" hook reads it without the device lock. null for none.
    void setStream(DeviceStream *stream) { m_stream.store(stream); }
    // Forgets `stream` if it is still the one set.
    void clearStream(DeviceStream *stream) { m_stream.compare_exchange_strong(stream, nullptr); }
    DeviceStream *stream() const { return m_stream.load(); }

    // Wakes every thread waiting on a channel (a stop was given).
    void wakeAll();

    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

private:

    AudioOutput() = default;
    ~AudioOutput() = default;
    // The device lock must be held for these.
    QString openLocked();
    void closeLocked();
    bool openMixer(const QByteArray &driver);

    bool playChunk(Mix_Chunk *chunk, const PlayStop *stop);
    int takeChannel(const PlayStop *stop);
    static void channelFinished(int channel);

    // Held around every SDL call that needs the device as it is (and so
    // while it is reopened); recursive, since the music player's steps
    // nest. Never taken while m_mutex is held.
    std::recursive_mutex m_device;
    QByteArray m_driver;
    bool m_tried = false;
    bool m_open = false;
    bool m_fallback = false;             // on the dummy driver instead
    bool m_stalled = false;              // stopped taking sound
    int m_inFlight = 0;                  // sounds loaded for this device
    // The music stream, if any; read by SDL's "music finished" hook, which
    // runs with SDL's device lock held and so cannot take m_device.
    std::atomic<DeviceStream *> m_stream{nullptr};
    int m_frequency = 0;
    int m_channels = 0;
    int m_bytesPerSample = 2;
    std::atomic<int> m_voiceVolume{100};

    std::mutex m_probeMutex;
    Probe m_probe;

    std::mutex m_mutex;            // guards the channel table below
    std::condition_variable m_cv;  // a channel finished or became free, or a stop
    std::vector<bool> m_busy;      // channel handed to a caller
    std::vector<bool> m_done;      // SDL reported the channel finished
};

} // namespace bv::server::audio
