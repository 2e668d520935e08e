#pragma once
// The music page: the playlist grid (dbgMusic), Previous, Play, Next, Stop,
// Add files and Remove entry, the volume slider and the two labels with the
// entry playing and the time. Its slider is also what announcements fade
// the music with (VolumeControl, GUI thread). Beside it, the announcements'
// own controls: "停止播报" and the announcement volume slider.

#include "server/music/playlist.h"
#include "server/voice/guibridge.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QSlider;

namespace bv::server::data { class DataSetModel; }
namespace bv::server::desk { class RecordGrid; }
namespace bv::server::voice { class AnnouncementPlayer; }

namespace bv::server::desk {

using music::Playlist;
using audio::MediaPlayer;
using audio::PlayState;

class MusicPage : public QWidget, public bv::server::voice::VolumeControl {
    Q_OBJECT
public:
    // playlist: the rules and the progress tick, which the program owns. The
    // player comes later (setPlayer), as start-up creates it after the
    // pages.
    explicit MusicPage(Playlist &playlist, QWidget *parent = nullptr);
    ~MusicPage() override;

    // Hands the player to the playlist at the slider's volume. Not owned;
    // null before start-up has created it and after exit.
    void setPlayer(MediaPlayer *player);
    Playlist &playlist() { return *m_playlist; }

    // The file dialog (odgMusic): (parent, filter) -> chosen paths, several
    // at once; empty when cancelled. Replaceable for tests.
    using FilesChooser = std::function<QStringList(QWidget *, const QString &)>;
    void setFilesChooser(FilesChooser chooser) { m_chooseFiles = std::move(chooser); }
    static QString fileFilter() { return QStringLiteral("音乐文件(*.mp3)"); }
    static QString dialogTitle() { return QStringLiteral("添加音乐"); }

    // "停止播报" stops this player's announcements; it is enabled while one
    // plays or waits. Not owned; null for none.
    void setAnnouncementPlayer(bv::server::voice::AnnouncementPlayer *player);
    // The announcement volume slider (tbrAVolum): `apply` runs at every new
    // position, `store` once the operator has let go of it at a position
    // not stored yet (a drag is stored once, at its end).
    using VolumeHandler = std::function<void(int volume)>;
    void setAnnouncementVolumeHandlers(VolumeHandler apply, VolumeHandler store);
    // Puts the slider at the stored position: applied, not stored again.
    void showAnnouncementVolume(int volume);
    int announcementVolume() const;

    // VolumeControl: the slider's position is the music volume.
    bool musicPlaying() const override;
    int volume() const override;
    void setVolume(int volume) override;

private:
    void addMusicFiles();
    void tbrMVolumChange(int position);
    void tbrAVolumChange(int position);
    void storeAnnouncementVolume();
    void showAnnouncementsBusy();
    void runGuarded(const std::function<void()> &action);

    Playlist *m_playlist;
    bv::server::data::DataSetModel *m_model = nullptr;
    FilesChooser m_chooseFiles;
    QPointer<bv::server::voice::AnnouncementPlayer> m_announcements;
    VolumeHandler m_applyAnnouncementVolume;
    VolumeHandler m_storeAnnouncementVolume;
    int m_storedAnnouncementVolume = -1;

    bv::server::desk::RecordGrid *m_dbgMusic = nullptr;
    QSlider *m_tbrMVolum = nullptr;
    QLabel *m_labMInfo = nullptr;
    QLabel *m_labMTime = nullptr;
    QAction *m_actMPrior = nullptr;
    QAction *m_actMPlay = nullptr;
    QAction *m_actMNext = nullptr;
    QAction *m_actMStop = nullptr;
    QAction *m_actMAdd = nullptr;
    QAction *m_actMDelete = nullptr;
    QSlider *m_tbrAVolum = nullptr;
    QAction *m_actStopAnnouncement = nullptr;
};

} // namespace bv::server::desk
