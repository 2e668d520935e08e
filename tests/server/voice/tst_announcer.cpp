// The announcement player against a fake volume slider on the GUI thread:
// fading down and back up, the play lock, order of requests, failures, the
// desk's "停止播报" and program end.

#include "recordingoutput.h"
#include "tests/server/audio/soundkit.h"

#include "server/voice/announcementplayer.h"
#include "server/voice/guibridge.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <mutex>

using namespace bv::server::voice;

namespace {

// One log for the slider moves ("v24") and what is played ("pzg"), so the
// order between the two threads can be checked.
using Timeline = soundkit::Events;

// The music page's slider and player state, touched only on the GUI thread.
class FakeSlider : public VolumeControl {
public:
    explicit FakeSlider(Timeline &t) : timeline(t) {}
    bool musicPlaying() const override { check(); return playing; }
    int volume() const override { check(); return position; }
    void setVolume(int v) override
    {
        check();
        position = v;
        moves << v;
        timeline.add(QStringLiteral("v%1").arg(v));
        if (onMoved)
            onMoved(v);
    }
    // The operator drags the slider (GUI thread, not logged as a step).
    void drag(int v) { position = v; }
    // Runs on the GUI thread right after the slider reached a position.
    std::function<void(int)> onMoved;

    Timeline &timeline;
    bool playing = true;
    int position = 25;
    QList<int> moves;
    mutable bool offGuiThread = false;
private:
    void check() const
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offGuiThread = true;
    }
};

QList<int> range(int from, int to)
{
    QList<int> r;
    const int step = from <= to ? 1 : -1;
    for (int v = from;; v += step) {
        r << v;
        if (v == to)
            break;
    }
    return r;
}

QStringList volumes(const QList<int> &values)
{
    QStringList r;
    for (int v : values)
        r << QStringLiteral("v%1").arg(v);
    return r;
}

struct Rig {
    Timeline timeline;
    FakeSlider slider{timeline};
    RecordingOutput output;
    GuiBridge bridge;
    std::unique_ptr<AnnouncementPlayer> player;
    std::atomic<int> trims{0};

    Rig()
    {
        bridge.setVolumeControl(&slider);
        bridge.setModeReader([] { return PronounceMode::Full; });
        output.onPlay = [this](const QString &e) { timeline.add(e); };
        player = std::make_unique<AnnouncementPlayer>(output, bridge, bridge);
        player->setStepInterval(1);
        player->setTrim([this] { ++trims; });
    }
};

} // namespace

class TestAnnouncer : public QObject {
    Q_OBJECT
private slots:
    void fadesDownPlaysAndFadesBack();
    void musicStoppedLeavesSlider();
    void sliderAtZeroRestoresNothing();
    void sliderDraggedDuringAnnouncement_data();
    void sliderDraggedDuringAnnouncement();
    void requestsNeverOverlap();
    void waitsForCanPlayThenServesInOrder();
    void failuresStillRestoreAndRelease();
    void programEndRestoresSliderAndDropsQueue();
    void stopCutsThePlayingRequestAndDropsTheWaiting_data();
    void stopCutsThePlayingRequestAndDropsTheWaiting();
    void stopWhileFadingDownBringsTheMusicBack();
    void stopDropsRequestsWaitingForTheLock();
    void stopWithNothingPlaying();
    void busyFollowsTheRequests();
    void programEndAfterStop();
};

void TestAnnouncer::fadesDownPlaysAndFadesBack()
{
    Rig rig;
    // What the slider reads while the clip plays, asked from the request
    // thread through the bridge.
    std::atomic<int> duringClip{-1};
    rig.output.onPlay = [&](const QString &e) {
        rig.timeline.add(e);
        duringClip = rig.bridge.volume();
    };
    QSignalSpy finished(rig.player.get(), &AnnouncementPlayer::finished);
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PZG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    QTRY_COMPARE(finished.size(), 1);

    QStringList expected = volumes(range(24, 0));
    expected << "pzg";
    expected << volumes(range(1, 25));
    QCOMPARE(rig.timeline.list(), expected);
    QCOMPARE(duringClip.load(), 0);
    QCOMPARE(rig.slider.position, 25);
    QCOMPARE(rig.player->savedVolume(), 0);
    QVERIFY(!rig.slider.offGuiThread);
    QCOMPARE(rig.trims.load(), 1);
    QVERIFY(rig.player->canPlay());
}

void TestAnnouncer::musicStoppedLeavesSlider()
{
    Rig rig;
    rig.slider.playing = false;
    rig.player->setCanPlay();
    rig.player->announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    QCOMPARE(rig.timeline.list(), (QStringList{"gzry", "cA", "cqu", "c1", "cwg"}));
    QVERIFY(rig.slider.moves.isEmpty());
    QCOMPARE(rig.trims.load(), 1);
}

void TestAnnouncer::sliderAtZeroRestoresNothing()
{
    Rig rig;
    rig.slider.position = 0;
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PWG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    QCOMPARE(rig.timeline.list(), QStringList{"pwg"});
    QVERIFY(rig.slider.moves.isEmpty());
}

void TestAnnouncer::sliderDraggedDuringAnnouncement_data()
{
    QTest::addColumn<int>("dragTo");
    QTest::newRow("up") << 60;
    QTest::newRow("down") << 10;
    QTest::newRow("to zero") << 0;
}

void TestAnnouncer::sliderDraggedDuringAnnouncement()
{
    QFETCH(int, dragTo);
    Rig rig;
    rig.slider.position = 40;
    rig.output.hold();
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PFWY"), {});
    QTRY_COMPARE(rig.output.events(), QStringList{"pfwy"});
    QCOMPARE(rig.slider.position, 0);
    rig.slider.drag(dragTo);
    rig.slider.moves.clear();
    rig.output.release();
    QTRY_VERIFY(rig.player->isIdle());
    // Back to where it was before the announcement, step by step, and no
    // further.
    QCOMPARE(rig.slider.moves, range(dragTo < 40 ? dragTo + 1 : dragTo - 1, 40));
    QCOMPARE(rig.slider.position, 40);
}

void TestAnnouncer::requestsNeverOverlap()
{
    Rig rig;
    rig.slider.position = 3;
    QSignalSpy finished(rig.player.get(), &AnnouncementPlayer::finished);
    rig.player->setCanPlay();
    rig.player->announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    rig.player->announce(QStringLiteral("B2"), QStringLiteral("CFWY"), {});
    QTRY_COMPARE(finished.size(), 2);
    // The second fades the music again only after the first has played and
    // brought it back.
    QCOMPARE(rig.timeline.list(),
             (QStringList{"v2", "v1", "v0", "gzry", "cA", "cqu", "c1", "cwg", "v1", "v2", "v3",
                          "v2", "v1", "v0", "gzry", "cB", "cqu", "c2", "cfwy", "v1", "v2", "v3"}));
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("CWG"));
    QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("CFWY"));
    QCOMPARE(rig.trims.load(), 2);
}

void TestAnnouncer::waitsForCanPlayThenServesInOrder()
{
    Rig rig;
    rig.slider.playing = false;
    const QStringList kinds{"PZG", "PWG", "PFWY", "PQJG", "PZG"};
    for (const QString &k : kinds)
        rig.player->announce({}, k, {});
    rig.player->announce({}, {}, QStringLiteral("/nowhere/bell.wav"));
    // The lock is held until start-up frees it: the first request waits
    // for it and nothing is played meanwhile.
    QTRY_COMPARE(rig.player->waitingForLock(), 1);
    QVERIFY(rig.output.events().isEmpty());
    QCOMPARE(rig.player->pending(), 6);
    QVERIFY(!rig.player->canPlay());

    rig.player->setCanPlay();
    QTRY_VERIFY(rig.player->isIdle());
    QCOMPARE(rig.output.events(),
             (QStringList{"pzg", "pwg", "pfwy", "pqjg", "pzg", "file /nowhere/bell.wav"}));
}

void TestAnnouncer::failuresStillRestoreAndRelease()
{
    Rig rig;
    rig.slider.position = 5;
    // Only a few clips exist; the machine-number clips are missing.
    rig.output.known = {"gzry", "cwg", "ysw", "hj"};
    rig.player->setCanPlay();
    rig.player->announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    // A sound file that cannot be played.
    rig.player->announce({}, {}, QStringLiteral("/nowhere/missing.wav"));
    // Nothing matches this kind.
    rig.player->announce({}, QStringLiteral("XYZ"), {});
    QTRY_VERIFY(rig.player->isIdle());
    const QStringList fade = volumes(range(4, 0)) + volumes(range(1, 5));
    QStringList expected = volumes(range(4, 0));
    expected << "gzry" << "cA" << "cqu" << "c1" << "cwg" << volumes(range(1, 5));
    expected << volumes(range(4, 0)) << "file /nowhere/missing.wav" << volumes(range(1, 5));
    expected << fade;
    QCOMPARE(rig.timeline.list(), expected);

    // The output breaks part-way: the rest of that sequence is dropped, the
    // music still comes back and the next request still plays.
    rig.timeline.add("--");
    rig.output.failOn = QStringLiteral("cA");
    rig.player->announce(QStringLiteral("A1"), QStringLiteral("PKJ"), {});
    rig.player->announce({}, QStringLiteral("PZG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    QStringList after = rig.timeline.list();
    after = after.mid(after.indexOf("--") + 1);
    expected = volumes(range(4, 0));
    expected << "ysw" << "cA" << volumes(range(1, 5));
    expected << volumes(range(4, 0)) << "pzg" << volumes(range(1, 5));
    QCOMPARE(after, expected);
    QCOMPARE(rig.slider.position, 5);
    QVERIFY(rig.player->canPlay());
    QCOMPARE(rig.trims.load(), 5);
}

void TestAnnouncer::programEndRestoresSliderAndDropsQueue()
{
    Rig rig;
    rig.slider.position = 30;
    rig.output.hold();
    rig.player->setCanPlay();
    rig.player->announce(QStringLiteral("A1|A2"), QStringLiteral("PKJ"), {});
    rig.player->announce({}, QStringLiteral("PZG"), {});
    QTRY_COMPARE(rig.output.events(), QStringList{"ysw"});
    QCOMPARE(rig.slider.position, 0);
    QCOMPARE(rig.player->savedVolume(), 30);

    rig.player->shutdown(); // on the GUI thread, as the exit command runs
    QCOMPARE(rig.slider.position, 30);
    QCOMPARE(rig.slider.moves.last(), 30);
    QCOMPARE(rig.output.events(), QStringList{"ysw"});
    QCOMPARE(rig.player->pending(), 0);
    rig.player->announce({}, QStringLiteral("PWG"), {});
    QCOMPARE(rig.player->pending(), 0);
    rig.player.reset();
    QVERIFY(!rig.slider.offGuiThread);
}

void TestAnnouncer::stopCutsThePlayingRequestAndDropsTheWaiting_data()
{
    // Where the request playing stands when the desk stops it.
    QTest::addColumn<QString>("hostList");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("holdAt"); // the clip playing at the stop
    QTest::newRow("opening clip") << "A1|A2" << "PKJ" << "ysw";
    QTest::newRow("machine number") << "A1|A2" << "CWG" << "cA";
    QTest::newRow("desk page") << "" << "PQJG" << "pqjg";
}

void TestAnnouncer::stopCutsThePlayingRequestAndDropsTheWaiting()
{
    QFETCH(QString, hostList);
    QFETCH(QString, kind);
    QFETCH(QString, holdAt);
    Rig rig;
    rig.slider.position = 30;
    QSignalSpy finished(rig.player.get(), &AnnouncementPlayer::finished);
    // Clips before holdAt pass; holdAt "plays" until it is cut.
    rig.output.onPlay = [&](const QString &e) {
        rig.timeline.add(e);
        if (e == holdAt)
            rig.output.hold();
    };
    rig.player->setCanPlay();
    rig.player->announce(hostList, kind, {});
    rig.player->announce({}, QStringLiteral("PZG"), {});
    rig.player->announce({}, {}, QStringLiteral("/nowhere/bell.wav"));
    QTRY_VERIFY(rig.output.events().contains(holdAt));
    const QStringList played = rig.output.events();
    QCOMPARE(rig.slider.position, 0);
    QCOMPARE(rig.player->savedVolume(), 30);
    QCOMPARE(rig.player->pending(), 3);
    rig.slider.moves.clear();

    rig.player->stop(); // the desk's button, on the GUI thread
    QTRY_VERIFY(rig.player->isIdle());
    // Nothing after the clip that was cut; the waiting requests never
    // played; the music came back step by step as at a normal end.
    QCOMPARE(rig.output.events(), played);
    QCOMPARE(rig.output.cancels(), 1);
    QCOMPARE(rig.slider.moves, range(1, 30));
    QCOMPARE(rig.slider.position, 30);
    QCOMPARE(rig.player->savedVolume(), 0);
    QVERIFY(rig.player->canPlay());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), kind);
    QCOMPARE(rig.trims.load(), 1);

    // A call a moment later plays as usual, fading the music again.
    rig.output.onPlay = [&](const QString &e) { rig.timeline.add(e); };
    rig.output.release();
    rig.timeline.add("--");
    rig.player->announce(QStringLiteral("B2"), QStringLiteral("CFWY"), {});
    QTRY_COMPARE(finished.size(), 2);
    QStringList after = rig.timeline.list();
    after = after.mid(after.indexOf("--") + 1);
    QStringList expected = volumes(range(29, 0));
    expected << "gzry" << "cB" << "cqu" << "c2" << "cfwy" << volumes(range(1, 30));
    QCOMPARE(after, expected);
    QVERIFY(!rig.slider.offGuiThread);
}

void TestAnnouncer::stopWhileFadingDownBringsTheMusicBack()
{
    Rig rig;
    rig.slider.position = 30;
    // The desk stops it while the music is still going down.
    rig.slider.onMoved = [&](int v) {
        if (v == 20)
            rig.player->stop();
    };
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PZG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    rig.slider.onMoved = {};
    QCOMPARE(rig.output.events(), QStringList());
    QCOMPARE(rig.slider.moves, range(29, 20) + range(21, 30));
    QCOMPARE(rig.player->savedVolume(), 0);
    QVERIFY(rig.player->canPlay());
}

void TestAnnouncer::stopDropsRequestsWaitingForTheLock()
{
    Rig rig;
    QSignalSpy finished(rig.player.get(), &AnnouncementPlayer::finished);
    // Start-up has not freed the play lock yet.
    rig.player->announce({}, QStringLiteral("PZG"), {});
    rig.player->announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    QTRY_COMPARE(rig.player->waitingForLock(), 1);
    QCOMPARE(rig.player->pending(), 2);

    rig.player->stop();
    QTRY_VERIFY(rig.player->isIdle());
    QCOMPARE(rig.player->waitingForLock(), 0);
    QVERIFY(!rig.player->canPlay()); // the lock stays with start-up

    // Once free, only what is asked from now on plays: the dropped
    // requests would have come first.
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PFWY"), {});
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("PFWY"));
    QCOMPARE(rig.output.events(), QStringList{"pfwy"});
    QCOMPARE(rig.slider.moves, range(24, 0) + range(1, 25));
    QCOMPARE(rig.trims.load(), 1);
}

void TestAnnouncer::stopWithNothingPlaying()
{
    Rig rig;
    QSignalSpy busy(rig.player.get(), &AnnouncementPlayer::busyChanged);
    rig.player->stop(); // before start-up freed the lock
    rig.player->setCanPlay();
    rig.player->stop();
    rig.player->stop();
    QVERIFY(rig.player->isIdle());
    QVERIFY(rig.player->canPlay());
    QVERIFY(rig.slider.moves.isEmpty());
    QCOMPARE(busy.size(), 0);
    QCOMPARE(rig.trims.load(), 0);

    rig.player->announce({}, QStringLiteral("PWG"), {});
    QTRY_VERIFY(rig.player->isIdle());
    QStringList expected = volumes(range(24, 0));
    expected << "pwg" << volumes(range(1, 25));
    QCOMPARE(rig.timeline.list(), expected);
}

void TestAnnouncer::busyFollowsTheRequests()
{
    Rig rig;
    rig.slider.playing = false;
    QSignalSpy busy(rig.player.get(), &AnnouncementPlayer::busyChanged);
    rig.output.hold();
    rig.player->setCanPlay();
    rig.player->announce({}, QStringLiteral("PZG"), {});
    rig.player->announce({}, QStringLiteral("PWG"), {});
    QCOMPARE(busy.size(), 1);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QTRY_COMPARE(rig.output.events(), QStringList{"pzg"});
    rig.output.release();
    QTRY_COMPARE(busy.size(), 2);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QVERIFY(rig.player->isIdle());
    QCOMPARE(rig.output.events(), (QStringList{"pzg", "pwg"}));

    // Stopped: idle once the request cut short has brought the music back.
    rig.output.hold();
    rig.player->announce({}, QStringLiteral("PFWY"), {});
    QTRY_COMPARE(rig.output.events().size(), 3);
    QCOMPARE(busy.size(), 3);
    rig.player->stop();
    QTRY_COMPARE(busy.size(), 4);
    QCOMPARE(busy.at(3).at(0).toBool(), false);
    QVERIFY(rig.player->isIdle());
}

void TestAnnouncer::programEndAfterStop()
{
    // The desk's stop leaves the program's own end as it was: the slider
    // put straight back, the queue dropped, later requests ignored.
    Rig rig;
    rig.slider.position = 12;
    rig.player->setCanPlay();
    rig.player->stop();
    rig.output.hold();
    rig.player->announce({}, QStringLiteral("PZG"), {});
    rig.player->announce({}, QStringLiteral("PWG"), {});
    QTRY_COMPARE(rig.output.events(), QStringList{"pzg"});
    rig.player->shutdown();
    QCOMPARE(rig.slider.position, 12);
    QCOMPARE(rig.output.events(), QStringList{"pzg"});
    rig.player->stop(); // after the end: nothing
    rig.player->announce({}, QStringLiteral("PQJG"), {});
    QCOMPARE(rig.player->pending(), 0);
}

QTEST_GUILESS_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
