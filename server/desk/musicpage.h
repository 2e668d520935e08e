#pragma once
// The music page: the playlist grid (dbgMusic), Previous, Play, Next, Stop,
// Add files and Remove entry, the volume slider and the two labels with the
// entry playing and the time. Its slider is also what announcements fade
// the music with (VolumeControl, GUI thread).

#include "server/music/playlist.h"
#include "server/voice/guibridge.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QSlider;

namespace bv::server::data { class DataSetModel; }
namespace bv::server::desk { class RecordGrid; }

namespace bv::server::desk {

using music::Playlist;
using audio::MediaPlayer;
using audio::PlayState;

class MusicPage : public QWidget, public bv::server::voice::VolumeControl {
    Q_OBJECT
public:
    // tMusic: the Music table's data set. The player comes later
    // (setPlayer), as start-up creates it after the pages.
    MusicPage(bv::server::data::Database &db, bv::server::data::DataSet &tMusic, QWidget *parent = nullptr);
    ~MusicPage() override;

    // Not owned; null before start-up has created it and after exit.
    void setPlayer(MediaPlayer *player);
    Playlist &playlist() { return *m_playlist; }

    // The file dialog (odgMusic): (parent, filter) -> chosen paths, several
    // at once; empty when cancelled. Replaceable for tests.
    using FilesChooser = std::function<QStringList(QWidget *, const QString &)>;
    void setFilesChooser(FilesChooser chooser) { m_chooseFiles = std::move(chooser); }
    static QString fileFilter() { return QStringLiteral("音乐文件(*.mp3)"); }
    static QString dialogTitle() { return QStringLiteral("添加音乐"); }

    // VolumeControl: the slider's position is the music volume.
    bool musicPlaying() const override;
    int volume() const override;
    void setVolume(int volume) override;

    bv::server::desk::RecordGrid *dbgMusic = nullptr;
    QSlider *tbrMVolum = nullptr;
    QLabel *labMInfo = nullptr;
    QLabel *labMTime = nullptr;
    QAction *actMPrior = nullptr;
    QAction *actMPlay = nullptr;
    QAction *actMNext = nullptr;
    QAction *actMStop = nullptr;
    QAction *actMAdd = nullptr;
    QAction *actMDelete = nullptr;

private:
    void actMAddExecute();
    void tbrMVolumChange(int position);
    void runGuarded(const std::function<void()> &action);

    std::unique_ptr<Playlist> m_playlist;
    bv::server::data::DataSetModel *m_model = nullptr;
    FilesChooser m_chooseFiles;
};

} // namespace bv::server::desk
