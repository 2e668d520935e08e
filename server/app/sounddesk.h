#pragma once
// The desk's sound, put together for the main window: the voice clips, the
// SDL output, the announcement player with its play lock (CanPlay), the
// music player, the pages that carry sound controls (desk pages and the
// empty-machine reminder on the main page, the timing page, the music page
// whose volume slider ducking moves), and the bridge that carries a
// request's steps over to the GUI thread.

#include "server/voice/announcer.h"

#include <memory>

namespace bv::data { class Database; class Tables; }
namespace bv::music { class MediaPlayer; class TMusicPage; }
namespace bv::voice {
class AnnouncementPlayer;
class ClipStore;
class GuiBridge;
class SdlSoundOutput;
class TDeskCallPanel;
class TTimingPage;
}

namespace bv::app {

class TfrmMain;

class SoundDesk {
public:
    SoundDesk(bv::data::Database &db, bv::data::Tables &tables, const QString &home);
    ~SoundDesk();

    bv::voice::Announcer *announcer() const;

    // The sound controls go into the main window's page areas; the
    // pronunciation is read from its settings page for every name spoken.
    void embed(TfrmMain &main);

    // The music player without a window, at the stored volume; the slider
    // stands at the same position.
    void createPlayer(int volume);
    // The exit command: announcements end (a faded slider goes straight back
    // to where the operator left it), then the player goes.
    void destroyPlayer();
    bv::music::MediaPlayer *player() const { return m_player.get(); }

    void setCanPlay(bool on);
    bool canPlay() const;

    // The timed-announcement minute timer.
    void setTimingTimer(bool on);
    bool timingTimerActive() const;

    // The volume slider's position.
    int volumePosition() const;

    bv::voice::TDeskCallPanel *deskPanel() const { return m_deskPanel; }
    bv::voice::TTimingPage *timingPage() const { return m_timingPage; }
    bv::music::TMusicPage *musicPage() const { return m_musicPage; }

private:
    bv::data::Database &m_db;
    bv::data::Tables &m_tables;
    QString m_home;
    std::unique_ptr<bv::voice::ClipStore> m_clips;
    std::unique_ptr<bv::voice::SdlSoundOutput> m_output;
    std::unique_ptr<bv::voice::GuiBridge> m_bridge;
    std::unique_ptr<bv::voice::AnnouncementPlayer> m_announcer;
    std::unique_ptr<bv::music::MediaPlayer> m_player;
    // Owned by their pages, which live as long as the main window.
    bv::voice::TDeskCallPanel *m_deskPanel = nullptr;
    bv::voice::TTimingPage *m_timingPage = nullptr;
    bv::music::TMusicPage *m_musicPage = nullptr;
};

} // namespace bv::app
