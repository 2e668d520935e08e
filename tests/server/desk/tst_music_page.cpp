// The music page driven through its buttons, grid and sliders, with a fake
// player, on a real Music table; its announcement controls over the real
// announcement player with an output that writes down what it plays.

#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/core/settingsactions.h"
#include "server/desk/musicpage.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/guibridge.h"
#include "tests/server/desk/dialogtexts.h"
#include "tests/server/voice/recordingoutput.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::server::music;
using bv::server::desk::MusicPage;

namespace {
// Drives the music page through its named buttons, labels, grid and sliders, with this fake
// standing in for the player of music files. The page calls it as a MediaPlayer, while the tests
// read its public fields to see what the page asked for and write its state to pretend that music
// is playing. Each test opens a database in a temporary directory, builds a Playlist on its Music
// table and a MusicPage on that, then attaches a player if it needs one. The announcement test
// also uses the page as the VolumeControl, so fades pass through the music slider to this fake.
class FakePlayer : public MediaPlayer {
public:
    QString current;
    PlayState state = PlayState::Stopped;
    // Starts outside the slider's values, so a test can tell a volume that was handed over from
    // one that was never set.
    int vol = -1;
    // One entry for each play(), in order and without the folder, as the temporary directory has a
    // different path on every run.
    QStringList started;
    void setUrl(const QString &p) override { current = p; }
    QString url() const override { return current; }
    void play() override { state = PlayState::Playing; started << QFileInfo(current).fileName(); }
    void stop() override { state = PlayState::Stopped; }
    PlayState playState() const override { return state; }
    QString currentPositionString() const override { return QStringLiteral("00:07"); }
    QString durationString() const override { return QStringLiteral("02:30"); }
    void setVolume(int v) override { vol = v; }
    int volume() const override { return vol; }
};
} // namespace

// Every slot builds its own directory, database and page, so the tests share no state and can run
// alone or in any order.
class TestMusicPage : public QObject {
    Q_OBJECT
private slots:
    void pageWorksThePlaylist();
    void volumeSliderIsTheMusicVolume();
    void addDialogIsChinese();
    void stopAnnouncementButton();
    void announcementVolumeSlider();
};

// Follows one playlist of three files from empty to deletion. The steps build on each other: the
// row double-clicked decides where next and previous go, so a step moved or added changes the
// names expected after it.
void TestMusicPage::pageWorksThePlaylist()
{
    QTemporaryDir dir;
    auto db = bv::server::data::Database::openHome(dir.path());
    bv::server::data::Tables tables(*db);
    tables.openAll();
    QStringList files;
    for (const char *n : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Filler without any tag marker, which is why the info label later shows the state alone,
        // with no title or artist before it.
        f.write(QByteArray(200, 'x'));
        files << f.fileName();
    }
    Playlist playlist(*db, tables.tMusic);
    MusicPage page(playlist);
    FakePlayer player;
    page.setPlayer(&player);
    QString filterAsked;
    QStringList answer = files;
    // The chooser captures answer by reference. Clearing the list later makes the same chooser
    // return no files, which is how a cancelled dialog looks to the page.
    page.setFilesChooser([&](QWidget *, const QString &filter) {
        filterAsked = filter;
        return answer;
    });
    page.show();
    QCOMPARE(page.findChild<QLabel *>("labMTime")->text(), QStringLiteral("00:00|00:00"));
    QCOMPARE(page.findChild<QLabel *>("labMInfo")->text(), QString());
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->toolTip(), QStringLiteral("调整音乐的音量大小"));
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->toolTip(), QStringLiteral("双击进行音乐播放"));

    // Nothing to play yet.
    page.findChild<QAction *>("actMPlay")->trigger();
    // With no rows in the table the play action must not reach the player's play() at all.
    QVERIFY(player.started.isEmpty());

    page.findChild<QAction *>("actMAdd")->trigger();
    QCOMPARE(filterAsked, QStringLiteral("音乐文件(*.mp3)"));
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->footerText(4), QStringLiteral("3"));
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->columnTitle(1), QStringLiteral("标题"));
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->columnTitle(4), QStringLiteral("音乐文件"));
    answer.clear();
    page.findChild<QAction *>("actMAdd")->trigger(); // cancelled
    QCOMPARE(tables.tMusic.recordCount(), 3);

    // A double click plays the row clicked.
    QTableView *view = page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->view();
    // Row 1 counts from zero, so this is b.mp3, the second of the files in the order they were
    // added.
    const QModelIndex second = view->model()->index(1, 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    // Exactly one entry: the single click before the double click started nothing.
    QCOMPARE(player.started, QStringList{"b.mp3"});
    QCOMPARE(page.findChild<QLabel *>("labMInfo")->text(), QStringLiteral("   正在播放")); // no tags
    QVERIFY(page.playlist().timerActive());

    // The tick is called by hand instead of waiting for the timer. The label joins the player's
    // two strings with a bar, here the fixed 00:07 and 02:30.
    page.playlist().tick();
    QCOMPARE(page.findChild<QLabel *>("labMTime")->text(), QStringLiteral("00:07|02:30"));
    // From b.mp3 in row 1, next gives c.mp3 in row 2, next again wraps round to a.mp3 in row 0,
    // and previous wraps back to c.mp3 in row 2.
    page.findChild<QAction *>("actMNext")->trigger();
    page.findChild<QAction *>("actMNext")->trigger();
    page.findChild<QAction *>("actMPrior")->trigger();
    QCOMPARE(player.started, (QStringList{"b.mp3", "c.mp3", "a.mp3", "c.mp3"}));

    page.findChild<QAction *>("actMStop")->trigger();
    QCOMPARE(player.state, PlayState::Stopped);
    QCOMPARE(page.findChild<QLabel *>("labMInfo")->text(), QStringLiteral("   停止播放"));
    // Stopping resets the position but keeps the length of the track on show.
    QCOMPARE(page.findChild<QLabel *>("labMTime")->text(), QStringLiteral("00:00|02:30"));
    QVERIFY(!page.playlist().timerActive());

    page.findChild<QAction *>("actMDelete")->trigger();
    QCOMPARE(tables.tMusic.recordCount(), 2);
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgMusic")->footerText(4), QStringLiteral("2"));
}

// The slider holds the volume, with or without a player. Whatever moves it, the operator or a fade
// through VolumeControl, the attached player gets the same value.
void TestMusicPage::volumeSliderIsTheMusicVolume()
{
    QTemporaryDir dir;
    auto db = bv::server::data::Database::openHome(dir.path());
    bv::server::data::Tables tables(*db);
    Playlist playlist(*db, tables.tMusic);
    MusicPage page(playlist);
    page.findChild<QSlider *>("tbrMVolum")->setValue(25);
    FakePlayer player;
    page.setPlayer(&player);
    // The slider was set before there was a player, so the 25 can only have come from setPlayer
    // handing over the current value.
    QCOMPARE(player.vol, 25);
    page.findChild<QSlider *>("tbrMVolum")->setValue(60); // the operator drags
    QCOMPARE(player.vol, 60);
    // As announcements fade through it.
    bv::server::voice::VolumeControl &control = page;
    QCOMPARE(control.volume(), 60);
    control.setVolume(59);
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 59);
    QCOMPARE(player.vol, 59);
    QVERIFY(!control.musicPlaying());
    // The state is changed behind the page's back, with no signal, so musicPlaying() has to ask
    // the player at the time of the call.
    player.state = PlayState::Playing;
    QVERIFY(control.musicPlaying());
    page.setPlayer(nullptr);
    // The fake still says Playing here; without an attached player the page answers no all the
    // same.
    QVERIFY(!control.musicPlaying());
    page.findChild<QSlider *>("tbrMVolum")->setValue(10); // no player: only the slider moves
    QCOMPARE(player.vol, 59);
}

void TestMusicPage::addDialogIsChinese()
{
    QTemporaryDir dir;
    auto db = bv::server::data::Database::openHome(dir.path());
    bv::server::data::Tables tables(*db);
    tables.openAll();
    Playlist playlist(*db, tables.tMusic);
    MusicPage page(playlist);
    page.show();
    // No chooser is set in this test, so the action opens the page's own dialog and the helper
    // collects the texts found in it.
    const QStringList texts = textsOfDialogOpenedBy(page.findChild<QAction *>("actMAdd"));
    QVERIFY(!texts.isEmpty());
    QCOMPARE(texts.first(), QStringLiteral("添加音乐"));
    QVERIFY2(texts.contains(QStringLiteral("打开")) && texts.contains(QStringLiteral("取消")), qPrintable(texts.join('|')));
    for (const QString &t : texts)
        QVERIFY2(!t.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(t));
    QCOMPARE(tables.tMusic.recordCount(), 0); // cancelled: nothing added
}

// Stops an announcement in the middle of its first sound, with a second one waiting, then checks
// that the music volume comes back and that later calls still play.
void TestMusicPage::stopAnnouncementButton()
{
    QTemporaryDir dir;
    auto db = bv::server::data::Database::openHome(dir.path());
    bv::server::data::Tables tables(*db);
    Playlist playlist(*db, tables.tMusic);
    MusicPage page(playlist);
    page.show();
    FakePlayer music;
    page.findChild<QSlider *>("tbrMVolum")->setValue(40);
    page.setPlayer(&music);
    music.state = PlayState::Playing;
    // The announcements fade the music through this page's slider.
    RecordingOutput output;
    // The bridge is passed twice to the announcement player, filling two of its roles, and
    // forwards volume changes to the page set here.
    bv::server::voice::GuiBridge bridge;
    bridge.setVolumeControl(&page);
    bv::server::voice::AnnouncementPlayer announcements(output, bridge, bridge);
    // A short interval keeps the fades from 40 to 0 and back from slowing the test.
    announcements.setStepInterval(1);
    announcements.setTrim({});
    announcements.setCanPlay();

    QAction *stop = page.findChild<QAction *>("actStopAnnouncement");
    QCOMPARE(stop->objectName(), QStringLiteral("actStopAnnouncement"));
    QCOMPARE(stop->text(), QStringLiteral("停止播报"));
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnStopAnnouncement"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("停止播报"));
    // Nothing to stop yet.
    QVERIFY(!stop->isEnabled());
    page.setAnnouncementPlayer(&announcements);
    QVERIFY(!stop->isEnabled());

    // While the output is held the first sound does not finish, so the checks and the button press
    // below fall inside the announcement.
    output.hold();
    announcements.announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    // Waits behind the first one. If stopping ended only the current announcement, its sounds
    // would show up in the events after the press.
    announcements.announce({}, QStringLiteral("PZG"), {});
    QTRY_COMPARE(output.events(), QStringList{"gzry"});
    QVERIFY(stop->isEnabled());
    QVERIFY(button->isEnabled());
    // The fade is complete by the time the first sound starts: slider and player have both gone
    // from 40 to 0.
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 0);
    QCOMPARE(music.vol, 0);

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(announcements.isIdle());
    QCOMPARE(output.events(), QStringList{"gzry"}); // cut there; the page never played
    // No waiting needed: the player counts as idle only after the music has been faded back. The
    // action's disabling may follow later, hence the retry below.
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 40);
    QCOMPARE(music.vol, 40);
    QTRY_VERIFY(!stop->isEnabled());

    // The next call plays as usual.
    output.release();
    announcements.announce({}, QStringLiteral("PWG"), {});
    QTRY_VERIFY(announcements.isIdle());
    QCOMPARE(output.events(), (QStringList{"gzry", "pwg"}));
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 40);
    QTRY_VERIFY(!stop->isEnabled());

    // Pressed with nothing playing (the action is run even if disabled).
    stop->setEnabled(true);
    // QAction::trigger() does nothing on a disabled action, so it was enabled by force just before
    // to get the call through.
    stop->trigger();
    QVERIFY(announcements.isIdle());
    QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 40);
    // Both players are declared after the page and so are destroyed before it; they are detached
    // here while they still exist.
    page.setAnnouncementPlayer(nullptr);
    QVERIFY(!stop->isEnabled());
    page.setPlayer(nullptr);
}

// Two runs of the desk on one database: the first applies and stores the volume, the second must
// find it again. The applied list lives outside both to record what each run sends to the
// announcements.
void TestMusicPage::announcementVolumeSlider()
{
    QTemporaryDir dir;
    QList<int> applied;
    {
        // The inner block ends the first run. Its page, store and database are gone before the
        // second opening, so the 45 found there has to come from the file.
        auto db = bv::server::data::Database::openHome(dir.path());
        bv::server::data::Tables tables(*db);
        bv::server::desk::DatabaseSysSetStore store(*db);
        bv::server::desk::SettingsActions actions(store, {});
        Playlist playlist(*db, tables.tMusic);
        MusicPage page(playlist);
        QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->objectName(), QStringLiteral("tbrAVolum"));
        QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->toolTip(), QStringLiteral("调整语音播报的音量大小"));
        QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->minimum(), 0);
        QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->maximum(), 100);
        // The first handler hears every change of value, the second only those to be kept. Keeping
        // them apart lets a drag be heard without a database write at each step.
        page.setAnnouncementVolumeHandlers([&](int v) { applied << v; },
                                           [&](int v) { actions.saveAnnouncementVolume(v); });
        // Start-up: the stored value (none: full volume) is applied, not
        // stored back.
        page.showAnnouncementVolume(bv::server::desk::loadStartupSettings(store).announcementVolume);
        QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->value(), 100);
        QCOMPARE(applied, QList<int>{100});
        QCOMPARE(db->loadSysSet("播报音量"), QString());

        // A click on the groove or a key: stored at once.
        page.findChild<QSlider *>("tbrAVolum")->setValue(70);
        QCOMPARE(db->loadSysSet("播报音量"), QStringLiteral("70"));
        // A drag: heard at every step, stored when let go.
        page.findChild<QSlider *>("tbrAVolum")->setSliderDown(true);
        page.findChild<QSlider *>("tbrAVolum")->setValue(60);
        page.findChild<QSlider *>("tbrAVolum")->setValue(45);
        // In mid-drag 60 and 45 have been applied, but the stored value is still the 70 from
        // before.
        QCOMPARE(db->loadSysSet("播报音量"), QStringLiteral("70"));
        page.findChild<QSlider *>("tbrAVolum")->setSliderDown(false);
        QCOMPARE(db->loadSysSet("播报音量"), QStringLiteral("45"));
        // Letting go stores 45 without applying it again, so the list has four entries, not five.
        QCOMPARE(applied, (QList<int>{100, 70, 60, 45}));
        // The music's volume is its own.
        QCOMPARE(page.findChild<QSlider *>("tbrMVolum")->value(), 0);
        QCOMPARE(db->loadSysSet("音乐音量"), QString());
    }
    // The desk starts again on the same database: the slider is where the
    // operator left it. (No exit command ran: nothing waited for it.)
    auto db = bv::server::data::Database::openHome(dir.path());
    bv::server::data::Tables tables(*db);
    bv::server::desk::DatabaseSysSetStore store(*db);
    Playlist playlist(*db, tables.tMusic);
    MusicPage page(playlist);
    // Drops the values of the first run, which would otherwise stand before the single 45 expected
    // below.
    applied.clear();
    // Showing the stored value must not save it again; a call to the second handler marks the test
    // as failed.
    page.setAnnouncementVolumeHandlers([&](int v) { applied << v; }, [](int) { QFAIL("stored again"); });
    page.showAnnouncementVolume(bv::server::desk::loadStartupSettings(store).announcementVolume);
    QCOMPARE(page.findChild<QSlider *>("tbrAVolum")->value(), 45);
    QCOMPARE(applied, QList<int>{45});
}

QTEST_MAIN(TestMusicPage)
#include "tst_music_page.moc"
