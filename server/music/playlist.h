#pragma once
// The music page's rules: the playlist in the Music table, played in order
// from the current row and round again after the last; entries whose file is
// missing or cannot be played drop out as they are met. The progress tick
// (timMusic, 1 s) shows the playing time and moves on at the end of a file.

#include "server/data/dataset.h"
#include "server/data/musictable.h"
#include "server/audio/mediaplayer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace bv::server::music {

using audio::MediaPlayer;
using audio::PlayState;

class Playlist : public QObject {
    Q_OBJECT
public:
    // tMusic: the Music table's data set (opened by the listener's start);
    // it follows the writes made here. The player may be set later
    // (start-up creates it) and may be null.
    Playlist(bv::server::data::Database &db, bv::server::data::DataSet &tMusic, MediaPlayer *player = nullptr,
             QObject *parent = nullptr);

    void setPlayer(MediaPlayer *player);
    MediaPlayer *player() const { return m_player; }
    bv::server::data::DataSet &dataSet() const { return m_ds; }

    bool isEmpty() const;

    void playCurrent();   // the current row; a missing file is removed and the next tried
    void stopPlaying();   // only while playing; the playlist then stays where it is
    void playPrevious();  // previous row (from the first: the last), then Play
    void playNext();   // next row (from the last: the first), then Play
    void removeCurrent(); // removes the current row; what plays goes on
    // Adds files in the given order, skipping paths already listed; returns
    // how many rows were added. Nothing starts playing.
    int addFiles(const QStringList &paths);

    // The progress tick, also run by the timer.
    void tick();
    static constexpr int kTickMs = 1000;
    QTimer &timer() { return m_timer; }
    bool timerActive() const { return m_timer.isActive(); }

    QString info() const { return m_info; } // labMInfo
    QString time() const { return m_time; } // labMTime
    // The entry (MID) last started, empty before any.
    QString playingId() const { return m_playingId; }

    static QString initialTime() { return QStringLiteral("00:00|00:00"); }

signals:
    void infoChanged(const QString &text);
    void timeChanged(const QString &text);

private:
    void setInfo(const QString &text);
    void setTime(const QString &text);
    QString entryText(const QString &state) const;
    QString field(const QString &name) const;
    void removePlayingEntry();

    bv::server::data::Database &m_db;
    bv::server::data::DataSet &m_ds;
    bv::server::data::MusicTable m_table;
    MediaPlayer *m_player = nullptr;
    QTimer m_timer;
    QString m_info;
    QString m_time = initialTime();
    QString m_playingId;
};

} // namespace bv::server::music
