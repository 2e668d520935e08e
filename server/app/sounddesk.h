#pragma once
// The desk's sound, put together for the main window: the voice clips, the
// SDL output, the announcement player with its play lock (CanPlay), the
// music player and the volume slider that ducking moves, and the bridge that
// carries a request's steps over to the GUI thread.

#include "server/net/deskview.h"
#include "server/voice/guibridge.h"

#include <QPointer>

#include <functional>
#include <memory>

#include <QAbstractSlider>

namespace bv::data { class Database; class Tables; }
namespace bv::music { class MediaPlayer; }
namespace bv::voice { class AnnouncementPlayer; class ClipStore; class SdlSoundOutput; }

namespace bv::app {

class TfrmMain;

class SoundDesk : public bv::voice::VolumeControl {
public:
    SoundDesk(bv::data::Database &db, bv::data::Tables &tables, TfrmMain &main);
    ~SoundDesk() override;

    bv::net::Announcer *announcer() const;

    // The pages' sound widgets go into the main window's page areas.
    void embed(TfrmMain &main);

    // The music player without a window, at the stored volume; the slider
    // stands at the same position.
    void createPlayer(int volume);
    // The exit command: the player goes, the slider keeps its position.
    void destroyPlayer();
    bv::music::MediaPlayer *player() const { return m_player.get(); }

    void setCanPlay(bool on);
    bool canPlay() const;

    // The timed-announcement minute timer.
    void setTimingTimer(bool on);
    bool timingTimerActive() const;

    int volumePosition() const;
    QAbstractSlider *volumeSlider() const { return m_slider; }

    // VolumeControl, on the GUI thread.
    bool musicPlaying() const override;
    int volume() const override { return volumePosition(); }
    void setVolume(int volume) override;

private:
    bv::data::Database &m_db;
    bv::data::Tables &m_tables;
    TfrmMain &m_main;
    std::unique_ptr<bv::voice::ClipStore> m_clips;
    std::unique_ptr<bv::voice::SdlSoundOutput> m_output;
    std::unique_ptr<bv::voice::GuiBridge> m_bridge;
    std::unique_ptr<bv::voice::AnnouncementPlayer> m_announcer;
    std::unique_ptr<bv::music::MediaPlayer> m_player;
    QPointer<QAbstractSlider> m_slider;
    int m_volume = 0; // the position while no slider is there
    bool m_timing = false;
};

} // namespace bv::app
