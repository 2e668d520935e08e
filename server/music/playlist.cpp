/*
 * Plays the rows of the music table one after another and keeps the status texts in step.
 * playCurrent starts the row the data set stands on and starts the timer; each tick then reads the
 * player's state and shows the time, moves on or drops an entry. The previous and next commands
 * move the row and come back to playCurrent. Additions and removals go through m_table, which the
 * data set follows.
 */
#include "server/music/playlist.h"

#include "server/music/id3v1.h"

#include <QFile>
#include <QFileInfo>

namespace bv::server::music {

namespace {
const QString kMId = QStringLiteral("MID");
const QString kMTitle = QStringLiteral("MTITLE");
const QString kMArtist = QStringLiteral("MARTIST");
const QString kMAlbum = QStringLiteral("MALBUM");
const QString kMFile = QStringLiteral("MFILE");
} // namespace

Playlist::Playlist(bv::server::data::Database &db, bv::server::data::DataSet &tMusic, MediaPlayer *player, QObject *parent)
    : QObject(parent), m_db(db), m_ds(tMusic), m_table(db), m_player(player)
{
    m_ds.follow(m_table);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &Playlist::tick);
}

// Without a player the timer has nothing to watch, so it stops; a new player does not start it,
// playCurrent does.
void Playlist::setPlayer(MediaPlayer *player)
{
    m_player = player;
    if (!player)
        m_timer.stop();
}

bool Playlist::isEmpty() const
{
    return !m_ds.isOpen() || m_ds.isEmpty();
}

QString Playlist::field(const QString &name) const
{
    if (isEmpty())
        return {};
    return m_ds.value(name).toString();
}

QString Playlist::entryText(const QString &state) const
{
    return field(kMTitle) + QLatin1Char(' ') + field(kMArtist) + QLatin1Char(' ') + field(kMAlbum) + state;
}

void Playlist::setInfo(const QString &text)
{
    if (text == m_info)
        return;
    m_info = text;
    emit infoChanged(text);
}

void Playlist::setTime(const QString &text)
{
    if (text == m_time)
        return;
    m_time = text;
    emit timeChanged(text);
}

// If the whole list is used up, nothing is started and the player is left as it is.
void Playlist::playCurrent()
{
    if (!m_player)
        return;
    // Entries whose file has gone drop out until one is found or none is
    // left; the row after a deleted one is the current one.
    while (!isEmpty()) {
        const QString file = field(kMFile);
        if (!QFile::exists(file)) {
            m_table.remove(m_ds.currentRowid());
            continue;
        }
        setInfo(entryText(QStringLiteral(" 正在播放")));
        m_playingId = field(kMId);
        m_player->stop();
        m_player->setUrl(file);
        m_player->play();
        m_timer.start();
        return;
    }
}

void Playlist::stopPlaying()
{
    if (!m_player || m_player->playState() != PlayState::Playing)
        return;
    setInfo(entryText(QStringLiteral(" 停止播放")));
    setTime(QStringLiteral("00:00|") + m_player->durationString());
    m_player->stop();
    // tick takes a stopped player for the end of a file and would play the next entry, so the
    // timer must stop too.
    m_timer.stop();
}

void Playlist::playPrevious()
{
    if (isEmpty())
        return;
    m_timer.stop();
    if (m_ds.row() <= 0)
        m_ds.last();
    else
        m_ds.prior();
    playCurrent();
}

void Playlist::playNext()
{
    if (isEmpty())
        return;
    m_timer.stop();
    // Rows count from 0: in a list of 3, row 2 gives 2 + 1 >= 3 and wraps to the first.
    if (m_ds.row() + 1 >= m_ds.recordCount())
        m_ds.first();
    else
        m_ds.next();
    playCurrent();
}

void Playlist::removeCurrent()
{
    if (isEmpty())
        return;
    m_table.remove(m_ds.currentRowid());
}

void Playlist::removePlayingEntry()
{
    // The entry that failed is the one last started, which is the current
    // row unless the operator has picked another one meanwhile; that pick is
    // kept.
    if (m_playingId.isEmpty() || field(kMId) == m_playingId)
        m_table.remove(m_ds.currentRowid());
    else
        m_table.removeEntry(m_playingId);
    m_playingId.clear();
}

void Playlist::tick()
{
    if (!m_player)
        return;
    // The state is read anew for each test, because playNext below may change it: an entry that
    // fails to start can be dropped in the same tick.
    if (m_player->playState() == PlayState::Playing)
        setTime(m_player->currentPositionString() + QLatin1Char('|') + m_player->durationString());
    if (m_player->playState() == PlayState::Stopped)
        playNext();
    if (m_player->playState() == PlayState::Ready && !isEmpty()) {
        removePlayingEntry();
        playCurrent();
    }
}

int Playlist::addFiles(const QStringList &paths)
{
    if (!m_ds.isOpen())
        return 0;
    int added = 0;
    qint64 last = -1;
    for (const QString &chosen : paths) {
        // The absolute form lets a file given by a relative path count as already listed; a path
        // that comes twice in paths is added once.
        const QString path = QFileInfo(chosen).absoluteFilePath();
        if (m_table.contains(path))
            continue;
        const Id3v1 tag = readId3v1(path);
        last = m_table.add(m_db.newId(QStringLiteral("M")), tag.title, tag.artist, tag.album, path);
        ++added;
    }
    // The last file added is the current row.
    if (last >= 0)
        m_ds.moveToRecord(last);
    return added;
}

} // namespace bv::server::music
