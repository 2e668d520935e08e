// The sound device as a desk meets it: one that will not open, one that
// stops taking sound part-way. Either is shown through the problem log (the
// status bar and Data/BellVoice.log) and tried again at the next
// announcement; the music goes on across the reopening, from where it was.
//
// A process of its own: the SDL output is opened once per process, and here
// the first opening is the one that fails. SDL's dummy driver stands for
// the desk's device; a driver name that does not exist stands for a device
// that is missing.

#include "tests/server/audio/soundkit.h"

#include "common/log/problemlog.h"
#include "server/voice/announcementplayer.h"
#include "server/audio/audiooutput.h"
#include "server/audio/sdlmediaplayer.h"
#include "server/voice/clipstore.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"
#include "tests/support/waiting.h"

#include <SDL_mixer.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bv::server::audio;
using namespace bv::server::voice;
using namespace soundkit;
using bv::server::audio::PlayState;
using bv::test::firstArguments;

namespace {

const QString kNoDevice = QStringLiteral("无法打开声音设备，呼叫和播音暂时无声；下次播音时将重试");
const QString kDeviceStopped = QStringLiteral("声音设备停止工作，呼叫和播音暂时无声；下次播音时将重试");
const QString kRecovered = QStringLiteral("声音设备已恢复，播音恢复正常");

// The desk's announcement chain on the real SDL output, no music ducking.
struct Rig {
    ClipStore store;
    SdlSoundOutput sdl{store};
    Events events;
    EventOutput out{sdl, events};
    GuiBridge bridge;
    std::unique_ptr<AnnouncementPlayer> player;

    Rig()
    {
        player = std::make_unique<AnnouncementPlayer>(out, bridge, bridge);
        player->setTrim({});
        player->setCanPlay();
    }
    // One request to its end; the reports it made are delivered.
    bool announce(const QString &hosts, const QString &kind)
    {
        QSignalSpy finished(player.get(), &AnnouncementPlayer::finished);
        player->announce(hosts, kind, {});
        if (!finished.wait(60000))
            return false;
        // Reports made on the request thread before it finished are posted
        // to this thread by now.
        QCoreApplication::processEvents();
        return true;
    }
};

} // namespace

class TestAudioDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void missingDeviceIsShownAndTriedAgain();
    void deviceThatStopsIsShownAndReopened();

private:
    QTemporaryDir m_home;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<SdlMediaPlayer> m_music;
};

void TestAudioDevice::initTestCase()
{
    QVERIFY(m_home.isValid());
    bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(m_home.path()));
}

void TestAudioDevice::missingDeviceIsShownAndTriedAgain()
{
    AudioOutput &out = AudioOutput::instance();
    out.setDriver(QStringLiteral("nosuchdriver")); // the desk's device is missing
    QSignalSpy problems(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);

    // Start-up makes the music player, which opens the output: it says the
    // device is missing, and the music still "plays" (to nowhere), so the
    // playlist does not take its entries for unplayable ones.
    m_music = std::make_unique<SdlMediaPlayer>();
    QTRY_COMPARE(firstArguments(problems), QStringList{kNoDevice});
    QVERIFY(out.isOpen());
    QVERIFY(out.onFallback());
    const QString music = m_home.filePath(QStringLiteral("music.wav"));
    QVERIFY(writeFile(music, makeWave(30, 22050)));
    m_music->setUrl(music);
    m_music->play();
    QCOMPARE(m_music->playState(), PlayState::Playing);

    // Still missing at the next announcement: tried again and said again.
    // The announcement goes on (silently) to its end.
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->announce({}, QStringLiteral("PZG")));
    QCOMPARE(firstArguments(problems), (QStringList{kNoDevice, kNoDevice}));
    QCOMPARE(m_rig->events.list(), QStringList{"pzg"});
    QVERIFY(out.onFallback());

    // The log file has the line once: a repeat within a minute is not
    // written again.
    QFile log(bv::common::log::logPathForHome(m_home.path()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    QCOMPARE(logText.count(kNoDevice), 1);

    // The device is back: the next announcement opens it and says so; the
    // music goes on from where it was, not from its beginning.
    QTRY_COMPARE_WITH_TIMEOUT(m_music->currentPositionString(), QStringLiteral("00:01"), 10000);
    out.setDriver(QStringLiteral("dummy"));
    QVERIFY(m_rig->announce({}, QStringLiteral("PWG")));
    QCOMPARE(firstArguments(problems), (QStringList{kNoDevice, kNoDevice, kRecovered}));
    QCOMPARE(m_rig->events.list(), (QStringList{"pzg", "pwg"}));
    QVERIFY(!out.onFallback());
    QCOMPARE(out.driverName(), QStringLiteral("dummy"));
    QCOMPARE(m_music->playState(), PlayState::Playing);
    QVERIFY2(m_music->currentPositionString() >= QStringLiteral("00:01"),
             qPrintable(m_music->currentPositionString()));
    QCOMPARE(Mix_PlayingMusic(), 1);

    // A working device is left alone: nothing more is said.
    QVERIFY(m_rig->announce({}, QStringLiteral("PFWY")));
    QCOMPARE(problems.size(), 3);
}

void TestAudioDevice::deviceThatStopsIsShownAndReopened()
{
    // Goes on from the case before; made here if that one stopped early.
    if (!m_rig)
        m_rig = std::make_unique<Rig>();
    if (!m_music) {
        m_music = std::make_unique<SdlMediaPlayer>();
        const QString music = m_home.filePath(QStringLiteral("music.wav"));
        QVERIFY(writeFile(music, makeWave(30, 22050)));
        m_music->setUrl(music);
        m_music->play();
    }
    QSignalSpy problems(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    Events *events = &m_rig->events;
    const qsizetype before = events->list().size();

    // The device stops taking sound in the middle of a call's first clip:
    // that clip is given up after its length and a grace, the desk is told,
    // and the rest of the call does not wait clip by clip.
    {
        Probe probe;
        probe.onStarted = [](int channel) { Mix_Pause(channel); };
        QVERIFY(m_rig->announce(QStringLiteral("A1"), QStringLiteral("CWG")));
        QCOMPARE(probe.events(), (QStringList{"starting", "started"}));
    }
    QCOMPARE(events->list().mid(before),
             (QStringList{"gzry", "cut gzry", "cA", "cut cA", "c1", "cut c1", "cwg", "cut cwg"}));
    QCOMPARE(firstArguments(problems), QStringList{kDeviceStopped});

    // The next announcement reopens the device and plays in full; the music
    // is still playing.
    QVERIFY(m_rig->announce({}, QStringLiteral("PQJG")));
    QCOMPARE(firstArguments(problems), (QStringList{kDeviceStopped, kRecovered}));
    QCOMPARE(events->list().last(), QStringLiteral("pqjg"));
    QCOMPARE(m_music->playState(), PlayState::Playing);

    m_rig.reset();
    m_music.reset();
}

QTEST_GUILESS_MAIN(TestAudioDevice)
#include "tst_audio_device.moc"
