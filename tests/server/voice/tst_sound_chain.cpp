// The desk's sound from end to end, over the real pieces: a customer machine
// logs on as "a023" over TCP and calls the network administrator; the server
// core records the call and hands it to the announcement player, which fades
// the music playing on the music page down through its volume slider, speaks
// the opening clip, the machine number in the mode chosen on the settings
// page and the closing clip, and fades the music back. The timing page plays
// its entry when the desk's clock reaches the entry's minute.
//
// Real: ServerCore on 127.0.0.1, the database in a temporary home,
// AnnouncementPlayer/AnnouncementRequest, GuiBridge, the built-in clip set, the music
// page with its slider and playlist, the SDL music player on an MP3 made at
// test time, the settings page's radio buttons and the timing page with its
// minute timer. The clip output writes down what it is asked to play and
// checks the clip exists; one case also sounds everything through SDL's
// dummy driver.

#include "tests/server/net/netfixture.h"
#include "tests/support/children.h"
#include "tests/support/files.h"

#include "server/desk/settingspage.h"
#include "server/desk/musicpage.h"
#include "server/voice/announcementplayer.h"
#include "server/audio/audiooutput.h"
#include "server/audio/sdlmediaplayer.h"
#include "server/voice/clipstore.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"
#include "server/desk/timingpage.h"

#include <SDL_mixer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QtEndian>

#include <mutex>

using namespace bv::server::voice;
using namespace bv::server::audio;
using namespace bv::server::desk;
using bv::server::audio::PlayState;
using bv::server::net::test::FakeDesk;
using bv::server::net::test::RawClient;
using bv::test::writeFile;

namespace {

// What happened, in order, from both threads: slider positions ("v9"),
// clips ("gzry") and files ("file open.wav"), each with its time.
class Timeline {
public:
    Timeline() { m_clock.start(); }
    void add(const QString &what)
    {
        std::lock_guard lock(m_mutex);
        m_events << what;
        m_ns << m_clock.nsecsElapsed();
    }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    qint64 nsOf(const QString &what) const
    {
        std::lock_guard lock(m_mutex);
        const qsizetype i = m_events.indexOf(what);
        return i < 0 ? -1 : m_ns.at(i);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_ns.clear();
    }

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    QStringList m_events;
    QList<qint64> m_ns;
};

// The clip output of the chain: writes each request down, then either
// sounds it through the real SDL output or only checks that the clip set
// has it. Names of clips that could not be played are kept.
class ChainOutput : public SoundOutput {
public:
    ChainOutput(const ClipStore &clips, SoundOutput &sdl, Timeline &timeline)
        : m_clips(clips), m_sdl(sdl), m_timeline(timeline) {}

    std::atomic<bool> audible{false};

    bool playClip(const QString &name) override
    {
        m_timeline.add(name);
        const bool ok = audible ? m_sdl.playClip(name) : isWave(m_clips.clip(name));
        if (!ok)
            noteFailure(name);
        return ok;
    }
    bool playFile(const QString &path) override
    {
        m_timeline.add(QStringLiteral("file ") + QFileInfo(path).fileName());
        const bool ok = m_sdl.playFile(path); // always sounded: files are short here
        if (!ok)
            noteFailure(path);
        return ok;
    }
    void pause(int ms) override { m_timeline.add(QStringLiteral("pause %1").arg(ms)); }
    void prepare() override { m_sdl.prepare(); }
    void interrupt() override { m_sdl.interrupt(); }

    QStringList failures() const
    {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    static bool isWave(const QByteArray &b) { return b.size() > 44 && b.startsWith("RIFF") && b.mid(8, 4) == "WAVE"; }
    void noteFailure(const QString &what)
    {
        std::lock_guard lock(m_mutex);
        m_failures << what;
    }
    const ClipStore &m_clips;
    SoundOutput &m_sdl;
    Timeline &m_timeline;
    mutable std::mutex m_mutex;
    QStringList m_failures;
};

// A 16-bit mono tone as a WAVE file.
QByteArray toneWave(double seconds, int rate)
{
    const int samples = int(seconds * rate);
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16((i / 20) % 2 ? 6000 : -6000);
        qToLittleEndian<qint16>(v, data.data() + 2 * i);
    }
    QByteArray h(44, '\0');
    memcpy(h.data(), "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + data.size()), h.data() + 4);
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);
    qToLittleEndian<quint16>(1, h.data() + 22);
    qToLittleEndian<quint32>(quint32(rate), h.data() + 24);
    qToLittleEndian<quint32>(quint32(rate * 2), h.data() + 28);
    qToLittleEndian<quint16>(2, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(data.size()), h.data() + 40);
    return h + data;
}

// Half a minute of music, longer than any case here, as an MP3 made with
// lame; a WAVE file, which the music player plays as well, where lame is
// missing.
QString makeMusic(const QString &dir)
{
    const QString wav = dir + QStringLiteral("/music.wav");
    if (!writeFile(wav, toneWave(30, 8000)))
        return {};
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    const QString mp3 = dir + QStringLiteral("/music.mp3");
    if (!lame.isEmpty() && QProcess::execute(lame, {QStringLiteral("--silent"), wav, mp3}) == 0)
        return mp3;
    qWarning("lame is not installed: the music is a WAVE file");
    return wav;
}

QStringList volumes(int from, int to)
{
    QStringList r;
    const int step = from <= to ? 1 : -1;
    for (int v = from;; v += step) {
        r << QStringLiteral("v%1").arg(v);
        if (v == to)
            break;
    }
    return r;
}

constexpr int kStartVolume = 10;

} // namespace

class TestSoundChain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callFromA023_data();
    void callFromA023();
    void timedEntryPlaysOnceAtItsMinute();

private:
    // The music page plays the generated file at kStartVolume.
    void startMusic();
    void addTiming(const QString &name, const QString &hour, const QString &minute, const QString &file);
    bool waitIdle(int ms = 20000);

    QTemporaryDir m_shared;
    QString m_musicFile; // made once, played by every case
    std::unique_ptr<QTemporaryDir> m_home;
    bv::common::ui::ScriptedMessages m_boxes;
    std::unique_ptr<bv::server::data::Database> m_db;
    std::unique_ptr<bv::server::data::Tables> m_tables;
    QDateTime m_clock;
    std::unique_ptr<FakeDesk> m_desk;
    std::unique_ptr<bv::server::desk::SettingsPage> m_settings;
    std::unique_ptr<bv::server::music::Playlist> m_playlist;
    std::unique_ptr<bv::server::desk::MusicPage> m_music;
    std::unique_ptr<SdlMediaPlayer> m_player;
    std::unique_ptr<ClipStore> m_clips;
    std::unique_ptr<SdlSoundOutput> m_sdl;
    Timeline m_timeline;
    QList<int> m_mixVolumes; // the SDL music volume after each slider move
    std::unique_ptr<ChainOutput> m_output;
    std::unique_ptr<GuiBridge> m_bridge;
    std::unique_ptr<AnnouncementPlayer> m_announcer;
    std::unique_ptr<TimingAnnouncements> m_timing;
    std::unique_ptr<TimingPage> m_timingPage;
    std::unique_ptr<bv::server::net::ServerCore> m_core;
    std::unique_ptr<bv::server::desk::DeskFeed> m_feed;
};

void TestSoundChain::initTestCase()
{
    QVERIFY(m_shared.isValid());
    m_musicFile = makeMusic(m_shared.path());
    QVERIFY(!m_musicFile.isEmpty());
}

void TestSoundChain::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_boxes = {};
    bv::common::ui::setMessages(&m_boxes);
    m_db = bv::server::data::Database::openHome(m_home->path());
    m_clock = QDateTime(QDate::currentDate(), QTime(8, 5, 10));
    m_db->setClock([this] { return m_clock; });
    m_tables = std::make_unique<bv::server::data::Tables>(*m_db);
    m_desk = std::make_unique<FakeDesk>(); // voice calls on, any free port

    // Assembled as the desk does it: pages, player, clips and output, the
    // bridge reading the slider and the radio buttons, the announcer, then
    // the network core.
    m_settings = std::make_unique<bv::server::desk::SettingsPage>();
    m_playlist = std::make_unique<bv::server::music::Playlist>(*m_db, m_tables->tMusic);
    m_music = std::make_unique<bv::server::desk::MusicPage>(*m_playlist);
    m_player = std::make_unique<SdlMediaPlayer>();
    m_clips = std::make_unique<ClipStore>(m_home->path());
    m_sdl = std::make_unique<SdlSoundOutput>(*m_clips);
    m_output = std::make_unique<ChainOutput>(*m_clips, *m_sdl, m_timeline);
    m_bridge = std::make_unique<GuiBridge>();
    m_bridge->setVolumeControl(m_music.get());
    bv::server::desk::SettingsPage *settings = m_settings.get();
    m_bridge->setModeReader([settings] {
        return static_cast<PronounceMode>(static_cast<int>(settings->pronunciation()));
    });
    m_announcer = std::make_unique<AnnouncementPlayer>(*m_output, *m_bridge, *m_bridge);
    m_announcer->setTrim({});
    m_core = std::make_unique<bv::server::net::ServerCore>(*m_db);
    m_core->setListenAddress(QHostAddress::LocalHost);
    m_feed = std::make_unique<bv::server::desk::DeskFeed>(*m_core, *m_desk, m_tables.get(), m_announcer.get());
    QVERIFY(m_core->startServer()); // opens every table
    m_timing = std::make_unique<TimingAnnouncements>(*m_db, m_tables->tTiming, *m_announcer);
    m_timingPage = std::make_unique<TimingPage>(*m_timing, m_home->path());

    m_music->findChild<QSlider *>("tbrMVolum")->setValue(kStartVolume);
    m_music->setPlayer(m_player.get());
    connect(m_music->findChild<QSlider *>("tbrMVolum"), &QSlider::valueChanged, this, [this](int v) {
        m_timeline.add(QStringLiteral("v%1").arg(v));
        m_mixVolumes << Mix_VolumeMusic(-1);
    });
    m_announcer->setCanPlay();
}

void TestSoundChain::cleanup()
{
    m_feed.reset();
    m_core.reset();
    m_desk.reset();
    m_timingPage.reset();
    m_timing.reset();
    m_announcer.reset();
    m_bridge.reset();
    if (m_music)
        m_music->setPlayer(nullptr);
    m_player.reset();
    m_output.reset();
    m_sdl.reset();
    m_clips.reset();
    m_music.reset();
    m_playlist.reset();
    m_settings.reset();
    m_tables.reset();
    m_db.reset();
    bv::common::ui::setMessages(nullptr);
    m_home.reset();
    m_timeline.clear();
    m_mixVolumes.clear();
}

void TestSoundChain::startMusic()
{
    QCOMPARE(m_music->playlist().addFiles({m_musicFile}), 1);
    m_music->findChild<QAction *>("actMPlay")->trigger();
    QTRY_COMPARE(m_player->playState(), PlayState::Playing);
    QVERIFY(m_music->musicPlaying());
    QCOMPARE(m_player->volume(), kStartVolume);
    m_timeline.clear();
    m_mixVolumes.clear();
}

void TestSoundChain::addTiming(const QString &name, const QString &hour, const QString &minute,
                               const QString &file)
{
    TimingAnnouncements &t = m_timingPage->timing();
    t.addEntry();
    t.setName(name);
    t.setHour(hour);
    t.setMinute(minute);
    t.setEntryFile(file);
    QVERIFY(t.saveEntry());
}

bool TestSoundChain::waitIdle(int ms)
{
    return QTest::qWaitFor([this] { return m_announcer->isIdle(); }, ms);
}

void TestSoundChain::callFromA023_data()
{
    QTest::addColumn<int>("mode"); // radio button clicked on the settings page
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QStringList>("spoken");
    QTest::addColumn<bool>("audible");
    const QByteArray cwg("@CWG#");
    QTest::newRow("every character") << 0 << cwg << QStringList{"gzry", "ca", "c0", "c2", "c3", "cwg"} << false;
    QTest::newRow("number only") << 1 << cwg << QStringList{"gzry", "c2", "cshi", "c3", "cwg"} << false;
    QTest::newRow("zone and number")
        << 2 << cwg << QStringList{"gzry", "ca", "cqu", "c2", "cshi", "c3", "cwg"} << false;
    QTest::newRow("zone and number, sounded through SDL")
        << 2 << cwg << QStringList{"gzry", "ca", "cqu", "c2", "cshi", "c3", "cwg"} << true;
    QTest::newRow("waiter, number only")
        << 1 << QByteArray("@CFWY#") << QStringList{"gzry", "c2", "cshi", "c3", "cfwy"} << false;
}

void TestSoundChain::callFromA023()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, call);
    QFETCH(QStringList, spoken);
    QFETCH(bool, audible);

    bv::test::child<QRadioButton>(
        m_settings.get(),
        qPrintable(bv::server::desk::pronunciationInfo(static_cast<bv::server::desk::Pronunciation>(mode)).buttonName))
        ->click();
    QCOMPARE(static_cast<int>(m_settings->pronunciation()), mode);
    m_output->audible = audible;
    startMusic();

    RawClient client;
    QVERIFY(client.open(m_core->serverPort()));
    client.logon("a023");
    QVERIFY(client.waitDatagrams(3)); // the welcome datagrams: logged on
    QSignalSpy recorded(m_core.get(), &bv::server::net::ServerCore::callRecorded);
    client.datagram("BellCall", call);
    QVERIFY(recorded.wait(5000));
    QVERIFY(!m_announcer->isIdle()); // requested while the line was handled
    QVERIFY(waitIdle());

    // The music fades to silence one slider step at a time, the call is
    // spoken, and the music comes back to where it was, step by step.
    const QStringList expected = volumes(kStartVolume - 1, 0) + spoken + volumes(1, kStartVolume);
    QCOMPARE(m_timeline.events(), expected);
    QVERIFY2(m_output->failures().isEmpty(), qPrintable(m_output->failures().join(' ')));
    // Each step waits its 20 ms before the next.
    const qint64 fadeNs = m_timeline.nsOf(QStringLiteral("v0"))
        - m_timeline.nsOf(QStringLiteral("v%1").arg(kStartVolume - 1));
    QVERIFY2(fadeNs >= (kStartVolume - 1) * 20 * 1000000LL - 2000000, qPrintable(QString::number(fadeNs)));

    // The SDL music stream followed the slider all the way.
    QList<int> mix;
    for (int v = kStartVolume - 1; v >= 0; --v)
        mix << SdlMediaPlayer::toMixVolume(v);
    for (int v = 1; v <= kStartVolume; ++v)
        mix << SdlMediaPlayer::toMixVolume(v);
    QCOMPARE(m_mixVolumes, mix);
    QCOMPARE(m_music->findChild<QSlider *>("tbrMVolum")->value(), kStartVolume);
    QCOMPARE(m_player->volume(), kStartVolume);
    QCOMPARE(m_player->playState(), PlayState::Playing);
    QCOMPARE(m_announcer->savedVolume(), 0);
    QVERIFY(m_announcer->canPlay());

    // Recorded and shown as the desk expects.
    QCOMPARE(m_db->scalar("select CHOST from Call").toString(), QStringLiteral("a023"));
    QCOMPARE(m_desk->tips.size(), 2); // log-on, then the call
    QCOMPARE(m_desk->tips.last().title,
             call == "@CWG#" ? QStringLiteral("呼叫网管") : QStringLiteral("呼叫服务员"));
}

void TestSoundChain::timedEntryPlaysOnceAtItsMinute()
{
    const QString sound = TimingAnnouncements::soundFolder(m_home->path());
    QVERIFY(QDir().mkpath(sound));
    for (const char *name : {"early", "open", "nine"})
        QVERIFY(writeFile(sound + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".wav"),
                          toneWave(0.2, 16000)));
    addTiming(QStringLiteral("早"), QStringLiteral("08"), QStringLiteral("04"), sound + QStringLiteral("/early.wav"));
    addTiming(QStringLiteral("开门"), QStringLiteral("08"), QStringLiteral("05"), sound + QStringLiteral("/open.wav"));
    addTiming(QStringLiteral("九点"), QStringLiteral("09"), QStringLiteral("05"), sound + QStringLiteral("/nine.wav"));
    startMusic();

    // The switch goes on at 08:04:50 by the desk's clock: the minute timer
    // is armed for 08:05:00. Each check below makes the pending timer come
    // due with the clock where the case puts it.
    TimingAnnouncements &timing = m_timingPage->timing();
    QSignalSpy played(&timing, &TimingAnnouncements::played);
    QSignalSpy checked(&timing, &TimingAnnouncements::checked);
    m_clock = QDateTime(m_clock.date(), QTime(8, 4, 50));
    timing.setTimerEnabled(true);
    QCOMPARE(timing.timer().interval(), 10000);
    const auto fireAt = [&](const QDateTime &now) {
        m_clock = now;
        const qsizetype before = checked.size();
        timing.timer().start(0);
        return QTest::qWaitFor([&] { return checked.size() > before; }, 10000);
    };
    const QDate today = m_clock.date();

    // Checked many times within 08:05: played once.
    for (int second : {0, 11, 30, 59}) {
        QVERIFY(fireAt(QDateTime(today, QTime(8, 5, second))));
        QVERIFY(waitIdle());
    }
    QCOMPARE(played.size(), 1);
    QCOMPARE(m_timeline.events(),
             volumes(kStartVolume - 1, 0) + QStringList{"file open.wav"} + volumes(1, kStartVolume));
    QVERIFY2(m_output->failures().isEmpty(), qPrintable(m_output->failures().join(' ')));
    QCOMPARE(timing.dataSet().row(), 1); // the grid shows the entry played
    QCOMPARE(m_player->playState(), PlayState::Playing);

    // A minute without an entry plays nothing; the next entry plays at its
    // own minute (the timer coming late), and the first again the next day.
    m_timeline.clear();
    QVERIFY(fireAt(QDateTime(today, QTime(8, 6, 0))));
    QCOMPARE(played.size(), 1);
    QVERIFY(fireAt(QDateTime(today, QTime(9, 5, 0))));
    QCOMPARE(played.size(), 2);
    QVERIFY(waitIdle());
    QVERIFY(fireAt(QDateTime(today.addDays(1), QTime(8, 5, 59))));
    QCOMPARE(played.size(), 3);
    QVERIFY(waitIdle());
    QVERIFY(fireAt(QDateTime(today.addDays(1), QTime(8, 5, 59, 500))));
    timing.setTimerEnabled(false);
    QCOMPARE(played.size(), 3);
    QStringList files;
    for (const QString &e : m_timeline.events())
        if (e.startsWith(QLatin1String("file ")))
            files << e;
    QCOMPARE(files, (QStringList{"file nine.wav", "file open.wav"}));
    QCOMPARE(m_music->findChild<QSlider *>("tbrMVolum")->value(), kStartVolume);
}

QTEST_MAIN(TestSoundChain)
#include "tst_sound_chain.moc"
