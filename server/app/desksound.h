#pragma once
// The desk's sound without its pages: the voice clips, the SDL output, the
// announcement player with its play lock (CanPlay) and its volume, the music
// player, and the bridge that carries a request's steps over to the GUI
// thread, where the pages hand it the volume slider and the pronunciation.

#include <QString>

#include <memory>

namespace bv::server::audio { class MediaPlayer; }
namespace bv::server::voice {
class Announcer;
class AnnouncementPlayer;
class ClipStore;
class GuiBridge;
class SdlSoundOutput;
}

namespace bv::server::app {

class DeskSound {
public:
    // home: the folder whose clips override the built-in ones.
    explicit DeskSound(const QString &home);
    ~DeskSound();

    bv::server::voice::Announcer *announcer() const;
    bv::server::voice::AnnouncementPlayer &announcementPlayer() const { return *m_announcer; }
    bv::server::voice::GuiBridge &bridge() const { return *m_bridge; }

    // The music player, at the given volume.
    bv::server::audio::MediaPlayer *createPlayer(int volume);
    // The exit command: announcements end (a faded slider goes straight back
    // to where the operator left it), then the player goes, once whoever
    // shows it has let go of it.
    void endAnnouncements();
    void destroyPlayer();
    bv::server::audio::MediaPlayer *player() const { return m_player.get(); }

    void setCanPlay(bool on);
    bool canPlay() const;

    // The volume of clips and sound files (0 to 100), apart from the music's.
    void setAnnouncementVolume(int volume);
    int announcementVolume() const;

private:
    std::unique_ptr<bv::server::voice::ClipStore> m_clips;
    std::unique_ptr<bv::server::voice::SdlSoundOutput> m_output;
    std::unique_ptr<bv::server::voice::GuiBridge> m_bridge;
    std::unique_ptr<bv::server::voice::AnnouncementPlayer> m_announcer;
    std::unique_ptr<bv::server::audio::MediaPlayer> m_player;
};

} // namespace bv::server::app
