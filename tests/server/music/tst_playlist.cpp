// The playlist's rules over a real Music table and real files, with a fake
// player; and the ID3v1 reader.

#include "common/protocol/protocol.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/music/id3v1.h"
#include "server/music/playlist.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::server::music;
using bv::test::writeFile;

namespace {

// Stands in for a real player and logs the calls that start or stop playback. Nothing in it moves
// on by itself: a test writes state, position and duration directly. Setting state to Stopped and
// then calling tick() is how a test lets a file end.
class FakePlayer : public MediaPlayer {
public:
    QStringList calls;       // "stop", "url <path>", "play"
    // Names without the folder, since play() compares only the file name of the current path.
    QStringList badFiles;    // play() leaves these Ready
    PlayState state = PlayState::Stopped;
    QString position = QStringLiteral("00:00");
    QString duration = QStringLiteral("03:00");
    QString current;
    int vol = 25;

    // Only the file name is logged, so expected lists do not depend on the temporary folder;
    // current keeps the full path for url() and play().
    void setUrl(const QString &path) override { current = path; calls << QStringLiteral("url ") + QFileInfo(path).fileName(); }
    QString url() const override { return current; }
    void play() override
    {
        calls << QStringLiteral("play");
        // A bad file leaves the player Ready instead of Playing. The "play" call is logged either
        // way, so a failed start still shows in calls.
        state = badFiles.contains(QFileInfo(current).fileName()) ? PlayState::Ready : PlayState::Playing;
    }
    void stop() override { calls << QStringLiteral("stop"); state = PlayState::Stopped; }
    PlayState playState() const override { return state; }
    QString currentPositionString() const override { return position; }
    QString durationString() const override { return duration; }
    void setVolume(int v) override { vol = v; }
    int volume() const override { return vol; }

    // The names of the files started, in order.
    QStringList started() const
    {
        // Keeps the text after the four characters of "url ", so "url a.mp3" gives "a.mp3". A file
        // that then fails to play is listed too, because setUrl() logs it before play() decides.
        QStringList r;
        for (const QString &c : calls)
            if (c.startsWith(QLatin1String("url ")))
                r << c.mid(4);
        return r;
    }
};

// Gives exactly 30 bytes: longer text is cut, shorter text is filled with zero bytes. "Best"
// becomes 4 letters and 26 zeros, which keeps the fields after it at their fixed offsets.
QByteArray field30(const QByteArray &text)
{
    QByteArray f = text.left(30);
    f.append(QByteArray(30 - f.size(), '\0'));
    return f;
}

// Builds a whole 128-byte ID3v1 block. "TAG" and three fields of 30 make 93 bytes, so title starts
// at 3, artist at 33 and album at 63; the remaining 35 bytes are zeros.
QByteArray tagBlock(const QByteArray &title, const QByteArray &artist, const QByteArray &album)
{
    QByteArray b = "TAG" + field30(title) + field30(artist) + field30(album);
    b += QByteArray(128 - b.size(), '\0');
    return b;
}

} // namespace

// Each test gets a new folder, database, player log and playlist from init(). The current row of
// tMusic is the playlist's current entry, so tests move that row directly to imitate a selection.
// No test waits on the event loop; they call tick() themselves where the timer would.
class TestPlaylist : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void id3Blocks_data();
    void id3Blocks();
    void id3Files();
    void addSkipsDuplicates();
    void playsInOrderAndWraps();
    void previousWraps();
    void missingFilesDropOut();
    void allFilesMissing();
    void unplayableEntryDropsOut();
    void removingThePlayingEntry();
    void selectingAnotherRowWhilePlaying();
    void stopAndPlayAgain();
    void closedTableDoesNothing();

private:
    QString song(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void addSongs(const QStringList &names);

    // Owned here: made in init() and deleted in cleanup(), after the database that lives in the
    // folder has been closed.
    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<bv::server::data::Database> m_db;
    std::unique_ptr<bv::server::data::Tables> m_tables;
    FakePlayer m_player;
    // Holds on to the database, the Music table and the player, so it is created last and released
    // first.
    std::unique_ptr<Playlist> m_list;
};

void TestPlaylist::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_db = bv::server::data::Database::openHome(m_dir->path());
    m_tables = std::make_unique<bv::server::data::Tables>(*m_db);
    m_tables->openAll();
    // Clears the log, the bad files and the state left by the test before. The object stays at the
    // same address, which the playlist is given on the next line.
    m_player = FakePlayer();
    m_list = std::make_unique<Playlist>(*m_db, m_tables->tMusic, &m_player);
}

void TestPlaylist::cleanup()
{
    // The reverse of the order in init(): the playlist uses the tables and the database, the
    // tables use the database, and the database must let go of its files before the folder is
    // removed.
    m_list.reset();
    m_tables.reset();
    m_db.reset();
    delete m_dir;
}

// Writes the files, adds them in one call and makes the first one current, so a test starts from a
// known entry.
void TestPlaylist::addSongs(const QStringList &names)
{
    // The title in each tag is the file name, which is why info() later reads "a.mp3 artist
    // album". The 2000 bytes in front put the tag at the end of the file.
    for (const QString &n : names)
        QVERIFY(writeFile(song(n), QByteArray(2000, 'x') + tagBlock(n.toLatin1(), "artist", "album")));
    // addFiles() returns how many entries were new, so equality with the number of names means
    // none was skipped.
    QCOMPARE(m_list->addFiles([&] {
        QStringList paths;
        for (const QString &n : names)
            paths << song(n);
        return paths;
    }()), names.size());
    m_tables->tMusic.first();
}

void TestPlaylist::id3Blocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");

    // Seven characters, 14 bytes in GBK, so the title fits its 30 bytes uncut.
    const QByteArray gbkTitle = bv::common::proto::toGbk(QStringLiteral("月亮代表我的心"));
    QTest::newRow("gbk") << tagBlock(gbkTitle, bv::common::proto::toGbk(QStringLiteral("邓丽君")), "Best")
                         << "月亮代表我的心" << "邓丽君" << "Best";
    // Blanks at either end belong to the text; the reader must not trim them.
    QTest::newRow("blanks kept") << tagBlock("Song   ", "  Band", "") << "Song   " << "  Band" << "";
    // With all 30 bytes used there is no zero to end a field. The reader has to stop at the
    // field's length, or the title would run on into the artist.
    QByteArray full = "TAG" + QByteArray(30, 'T') + QByteArray(30, 'A') + QByteArray(30, 'L');
    full += QByteArray(128 - full.size(), '\0');
    QTest::newRow("full fields") << full << QString(30, QLatin1Char('T')) << QString(30, QLatin1Char('A'))
                                 << QString(30, QLatin1Char('L'));
    QByteArray zero = tagBlock("ab", "cd", "ef");
    // The title starts at offset 3 and "ab" fills 3 and 4. The z lands at 8, behind the zero at 5,
    // so the title is still "ab".
    zero[3 + 5] = 'z'; // after the first zero: ignored
    QTest::newRow("ends at zero") << zero << "ab" << "cd" << "ef";
    QByteArray noTag = tagBlock("x", "y", "z");
    // The length is right and the fields are filled, so only the broken marker can make the result
    // empty.
    noTag[0] = 'X';
    QTest::newRow("no TAG") << noTag << "" << "" << "";
    // The marker is there but the data is only 9 bytes long, which gives empty fields.
    QTest::newRow("short") << QByteArray("TAG short") << "" << "" << "";
}

void TestPlaylist::id3Blocks()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, album);
    QCOMPARE(parseId3v1(block), (Id3v1{title, artist, album}));
}

void TestPlaylist::id3Files()
{
    const QString tagged = song(QStringLiteral("t.mp3"));
    // The tag has to be found from the end of the file, since 500 other bytes come first.
    QVERIFY(writeFile(tagged, QByteArray(500, '\xff') + tagBlock("T", "A", "L")));
    QCOMPARE(readId3v1(tagged), (Id3v1{"T", "A", "L"}));
    // Exactly the block and nothing before it.
    const QString only = song(QStringLiteral("only.mp3"));
    QVERIFY(writeFile(only, tagBlock("T", "A", "L")));
    QCOMPARE(readId3v1(only), (Id3v1{"T", "A", "L"}));
    // Shorter than a block, though it starts with TAG.
    const QString tiny = song(QStringLiteral("tiny.mp3"));
    // 127 bytes, one less than a block.
    QVERIFY(writeFile(tiny, tagBlock("T", "A", "L").left(127)));
    QCOMPARE(readId3v1(tiny), Id3v1());
    // A file that does not exist gives an empty result, the same as a file without a tag.
    QCOMPARE(readId3v1(song(QStringLiteral("none.mp3"))), Id3v1());
}

void TestPlaylist::addSkipsDuplicates()
{
    QVERIFY(writeFile(song("a.mp3"), QByteArray(300, 'x') + tagBlock("Title A", "Artist", "Album")));
    QVERIFY(writeFile(song("b.mp3"), QByteArray(50, 'x'))); // no tag, shorter than a block
    // The same file twice in one choice, and again later.
    QCOMPARE(m_list->addFiles({song("a.mp3"), song("b.mp3"), song("a.mp3")}), 2);
    QCOMPARE(m_list->addFiles({song("a.mp3")}), 0);
    // Ordering by rowid gives the order of insertion, so rows[0] is a.mp3.
    const auto rows = m_db->select(QStringLiteral("select MID, MTITLE, MARTIST, MALBUM, MFILE from Music order by rowid"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toString(), QStringLiteral("M0000000001"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("Title A"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("Artist"));
    QCOMPARE(rows[0][3].toString(), QStringLiteral("Album"));
    QCOMPARE(rows[0][4].toString(), song("a.mp3"));
    QCOMPARE(rows[1][0].toString(), QStringLiteral("M0000000002"));
    // A file without a tag is still listed, with an empty title.
    QCOMPARE(rows[1][1].toString(), QString());
    // Adding does not touch the player.
    QVERIFY(m_player.calls.isEmpty());
    QVERIFY(!m_list->timerActive());
}

void TestPlaylist::playsInOrderAndWraps()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3"});
    QCOMPARE(m_list->info(), QString());
    // The fake already reports a length of 03:00, yet zeros are shown until something has been
    // started.
    QCOMPARE(m_list->time(), QStringLiteral("00:00|00:00"));
    m_list->playCurrent();
    // The player is stopped before the new file is set, even when nothing was playing.
    QCOMPARE(m_player.calls, (QStringList{"stop", "url a.mp3", "play"}));
    QCOMPARE(m_list->info(), QStringLiteral("a.mp3 artist album 正在播放"));
    QVERIFY(m_list->timerActive());
    QCOMPARE(m_list->timer().interval(), 1000);

    m_player.position = QStringLiteral("01:02");
    m_list->tick();
    QCOMPARE(m_list->time(), QStringLiteral("01:02|03:00"));
    // End of each file: the next; after the last, the first again.
    for (int i = 0; i < 3; ++i) {
        // Stopped while the playlist's timer is active means the file has ended. Three such ends
        // lead from a to b, to c and back to a.
        m_player.state = PlayState::Stopped;
        m_list->tick();
    }
    QCOMPARE(m_player.started(), (QStringList{"a.mp3", "b.mp3", "c.mp3", "a.mp3"}));
    // The current row moves along with the playing file, so it is back at the first one.
    QCOMPARE(m_tables->tMusic.row(), 0);
    QVERIFY(m_list->timerActive());
}

void TestPlaylist::previousWraps()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3"});
    // Nothing has played yet, so the step is taken from the current row: from a back to c, then to
    // b, and forward again to c and a.
    m_list->playPrevious();
    m_list->playPrevious();
    m_list->playNext();
    m_list->playNext();
    QCOMPARE(m_player.started(), (QStringList{"c.mp3", "b.mp3", "c.mp3", "a.mp3"}));
}

void TestPlaylist::missingFilesDropOut()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    m_list->playCurrent();
    QVERIFY(QFile::remove(song("b.mp3")));
    QVERIFY(QFile::remove(song("c.mp3")));
    // Steps from a to b, drops it because its file is gone, does the same with c and then starts
    // d, all in this one call. Four rows less two leaves two.
    m_list->playNext();
    // b and c are gone from the list without a word; d plays.
    QCOMPARE(m_player.started(), (QStringList{"a.mp3", "d.mp3"}));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Music")).toInt(), 2);
    QCOMPARE(m_tables->tMusic.value(QStringLiteral("MFILE")).toString(), song("d.mp3"));
    // A missing last entry: the new last one plays.
    QVERIFY(QFile::remove(song("d.mp3")));
    // The current entry d is the last one and its file is missing. Once it is dropped, a is the
    // last row, and that is what starts.
    m_list->playCurrent();
    QCOMPARE(m_player.started().last(), QStringLiteral("a.mp3"));
    QCOMPARE(m_tables->tMusic.recordCount(), 1);
}

void TestPlaylist::allFilesMissing()
{
    addSongs({"a.mp3", "b.mp3"});
    QVERIFY(QFile::remove(song("a.mp3")));
    QVERIFY(QFile::remove(song("b.mp3")));
    // Both entries drop out in turn until the list is empty. The player is not even told to stop,
    // so the files are checked before it is touched.
    m_list->playCurrent();
    QVERIFY(m_list->isEmpty());
    QVERIFY(m_player.calls.isEmpty());
    m_list->playNext();
    m_list->playPrevious();
    m_list->removeCurrent();
    QVERIFY(m_player.calls.isEmpty());
}

void TestPlaylist::unplayableEntryDropsOut()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3"});
    m_player.badFiles = {"b.mp3"};
    m_list->playCurrent();
    m_player.state = PlayState::Stopped; // a ends
    // One tick does it all: it sees that a has ended, starts b, finds it not playing, removes it
    // and starts c.
    m_list->tick();                      // b is started and fails at once
    QCOMPARE(m_player.state, PlayState::Playing);
    QCOMPARE(m_player.started(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Music where MFILE like '%b.mp3'")).toInt(), 0);
    QCOMPARE(m_tables->tMusic.recordCount(), 2);

    // The operator picks another row before the tick notices the failure:
    // the failing entry goes, the pick stays and plays.
    m_player.badFiles = {"a.mp3"};
    m_tables->tMusic.first();
    // A failed start leaves the entry in the list for now; the next tick removes it.
    m_list->playCurrent();                  // a fails
    m_tables->tMusic.last();             // c picked
    m_list->tick();
    // Of a and c only c is left. What is removed is the entry that failed, not the row that is
    // current when the tick comes.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Music")).toInt(), 1);
    QCOMPARE(m_player.started().last(), QStringLiteral("c.mp3"));
}

void TestPlaylist::removingThePlayingEntry()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3"});
    m_list->playCurrent();
    // With the log emptied, whatever appears in it below was caused by the removal or by what
    // follows it.
    m_player.calls.clear();
    m_list->removeCurrent();
    // The music goes on.
    QVERIFY(m_player.calls.isEmpty());
    QCOMPARE(m_player.state, PlayState::Playing);
    QCOMPARE(m_tables->tMusic.recordCount(), 2);
    // At its end the entry after the current row (now b) plays.
    m_player.state = PlayState::Stopped;
    // Removing a leaves b and c with b current. The next entry is counted from the current row, so
    // c starts and b is passed over.
    m_list->tick();
    QCOMPARE(m_player.started(), QStringList{"c.mp3"});
}

void TestPlaylist::selectingAnotherRowWhilePlaying()
{
    addSongs({"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    m_list->playCurrent();
    // Rows count from 0, so 2 is c.
    m_tables->tMusic.moveTo(2); // c selected with a single click
    // As long as the player is Playing, a changed selection starts nothing.
    m_list->tick();
    QCOMPARE(m_player.started(), QStringList{"a.mp3"});
    m_player.state = PlayState::Stopped;
    // The next entry is counted from the selected row c, not from a, which had been playing, so d
    // starts.
    m_list->tick();
    QCOMPARE(m_player.started(), (QStringList{"a.mp3", "d.mp3"}));
}

void TestPlaylist::stopAndPlayAgain()
{
    addSongs({"a.mp3", "b.mp3"});
    m_list->stopPlaying(); // nothing plays: nothing happens
    QVERIFY(m_player.calls.isEmpty());
    m_list->playCurrent();
    m_player.calls.clear();
    // Changed after the start, so the 04:10 below proves that the length shown is not the one from
    // the start.
    m_player.duration = QStringLiteral("04:10");
    m_list->stopPlaying();
    QCOMPARE(m_player.calls, QStringList{"stop"});
    QCOMPARE(m_list->info(), QStringLiteral("a.mp3 artist album 停止播放"));
    QCOMPARE(m_list->time(), QStringLiteral("00:00|04:10"));
    // Stopped by the operator: with the tick off the playlist does not move on.
    QVERIFY(!m_list->timerActive());
    // Play starts the current entry from its beginning.
    m_list->playCurrent();
    // The first "stop" comes from stopPlaying(), the second from playCurrent(), which stops the
    // player before it sets the file even if it is already stopped.
    QCOMPARE(m_player.calls, (QStringList{"stop", "stop", "url a.mp3", "play"}));
    QVERIFY(m_list->timerActive());
}

void TestPlaylist::closedTableDoesNothing()
{
    // With the Music table closed, adding returns 0 although the file exists, and the other calls
    // return without touching the player.
    m_tables->closeAll();
    QVERIFY(writeFile(song("a.mp3"), QByteArray(300, 'x')));
    QCOMPARE(m_list->addFiles({song("a.mp3")}), 0);
    m_list->playCurrent();
    m_list->playNext();
    m_list->playPrevious();
    m_list->removeCurrent();
    m_list->tick();
    QVERIFY(m_player.calls.isEmpty());
    // No player yet (before start-up creates it).
    m_tables->openAll();
    Playlist noPlayer(*m_db, m_tables->tMusic);
    // Counts as new, because the attempt on the closed table stored nothing. Adding works without
    // a player; only playing is ignored, and the timer stays off.
    QCOMPARE(noPlayer.addFiles({song("a.mp3")}), 1);
    noPlayer.playCurrent();
    noPlayer.tick();
    QVERIFY(!noPlayer.timerActive());
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
