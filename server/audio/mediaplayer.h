#pragma once
// The background-music player as the music page and the announcement
// ducking see it. The real one plays through SDL_mixer
// (bv::server::audio::SdlMediaPlayer); tests use a fake.

#include <QString>

namespace bv::server::audio {

// Numbered as the desk has always called them.
enum class PlayState {
    Stopped = 1, // nothing playing: never started, stopped, or the file ended
    Playing = 3,
    Ready = 10,  // a file is loaded but does not play (it could not be decoded)
};

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // Opens the file that play() starts; an empty path closes the current one.
    virtual void setUrl(const QString &path) = 0;
    virtual QString url() const = 0;
    virtual void play() = 0;   // from the beginning of the file
    virtual void stop() = 0;   // never counts as the end of the file
    virtual PlayState playState() const = 0;
    // "mm:ss"; "00:00" while nothing plays or the length is unknown.
    virtual QString currentPositionString() const = 0;
    virtual QString durationString() const = 0;
    // 0..100.
    virtual void setVolume(int volume) = 0;
    virtual int volume() const = 0;
};

// "mm:ss" of whole seconds, truncated as a clock shows them (minutes are not
// capped at 99); negative or unknown lengths give "00:00".
inline QString formatMinutesSeconds(double seconds)
{
    if (!(seconds > 0))
        return QStringLiteral("00:00");
    const qint64 total = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0'))
                                  .arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace bv::server::audio
