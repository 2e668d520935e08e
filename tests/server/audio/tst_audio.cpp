// The real sound path: the built-in clip set, the SDL output (dummy driver
// in tests) and the SDL music player on MP3 files made at test time.

#include "tests/server/audio/soundkit.h"

#include "server/voice/announcementplayer.h"
#include "server/audio/audiooutput.h"
#include "server/audio/sdlmediaplayer.h"
#include "server/voice/clipstore.h"
#include "server/voice/guibridge.h"
#include "server/voice/soundoutput.h"

#include <SDL_mixer.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace bv::server::audio;
using namespace bv::server::voice;
using namespace soundkit;
using bv::server::audio::PlayState;

namespace {

struct WaveInfo {
    bool ok = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    qint64 dataBytes = 0;
    double seconds() const { return ok ? double(dataBytes) / (rate * channels * bits / 8) : 0; }
};

WaveInfo parseWave(const QByteArray &b)
{
    WaveInfo w;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return w;
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const quint32 len = qFromLittleEndian<quint32>(b.constData() + pos + 4);
        const char *body = b.constData() + pos + 8;
        if (id == "fmt " && len >= 16) {
            w.format = qFromLittleEndian<quint16>(body);
            w.channels = qFromLittleEndian<quint16>(body + 2);
            w.rate = int(qFromLittleEndian<quint32>(body + 4));
            w.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            w.dataBytes = len;
            w.ok = w.rate > 0 && w.channels > 0 && w.bits > 0;
            return w;
        }
        pos += 8 + len + (len & 1);
    }
    return w;
}

// An MP3 of `seconds` made with lame from a tone; empty when lame is missing.
QString makeMp3(const QTemporaryDir &dir, const QString &name, double seconds)
{
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty())
        return {};
    const QString wav = dir.filePath(name + QStringLiteral(".wav"));
    const QString mp3 = dir.filePath(name + QStringLiteral(".mp3"));
    if (!writeFile(wav, makeWave(seconds, 44100)))
        return {};
    if (QProcess::execute(lame, {QStringLiteral("--silent"), wav, mp3}) != 0)
        return {};
    return mp3;
}

} // namespace

class TestAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { AudioOutput::instance().setVoiceVolume(100); }
    void clipSet();
    void clipNamesIgnoreCase_data();
    void clipNamesIgnoreCase();
    void cafeRecordsItsOwnClips();
    void installedClipsComeBetweenOwnAndBuiltIn();
    void clipPlaysForItsLength();
    void unplayableSoundsNothing();
    void clipsFromTwoThreads();
    void soundOutputInterrupt();
    void stopBeforeTheClipStarts_data();
    void stopBeforeTheClipStarts();
    void quitWhileAnnouncementStarts();
    void cancelCutsTheSoundOnly_data();
    void cancelCutsTheSoundOnly();
    void stopAnnouncementOnTheRealOutput();
    void voiceVolumeIsTheChannelVolume_data();
    void voiceVolumeIsTheChannelVolume();
    void voiceVolumeChangesWhatPlays();
    void volumeSteps_data();
    void volumeSteps();
    void mp3DurationPositionAndEnd();
    void stopIsNotEndOfFile();
    void badFileIsReadyNotPlaying();

private:
    QTemporaryDir m_tmp;
};

void TestAudio::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(AudioOutput::instance().ensureOpen());
    QVERIFY(!AudioOutput::instance().driverName().isEmpty());
    qInfo("audio driver: %s", qPrintable(AudioOutput::instance().driverName()));
}

void TestAudio::clipSet()
{
    QStringList expected{"GZRY", "CWG", "CFWY", "PZG", "PWG", "PFWY", "PQJG", "YSW", "HJ",
                         "CWAN", "CQIAN", "CBAI", "CSHI", "CQU"};
    for (char c = '0'; c <= '9'; ++c)
        expected << QStringLiteral("C") + QLatin1Char(c);
    for (char c = 'A'; c <= 'Z'; ++c)
        expected << QStringLiteral("C") + QLatin1Char(c);
    expected.sort();
    QCOMPARE(ClipStore::builtinNames(), expected);
    QCOMPARE(expected.size(), 50);

    ClipStore store;
    qint64 total = 0;
    for (const QString &name : expected) {
        const QByteArray bytes = store.clip(name);
        const WaveInfo w = parseWave(bytes);
        QVERIFY2(w.ok, qPrintable(name));
        QCOMPARE(w.format, 1);   // PCM
        QCOMPARE(w.channels, 1);
        QCOMPARE(w.bits, 16);
        int rate = 16000;
        if (name == QLatin1String("C0") || (name.size() == 2 && name.startsWith(QLatin1Char('C')) && name.at(1).isLetter()))
            rate = 22050;
        if (name == QLatin1String("CC"))
            rate = 44100;
        QCOMPARE(w.rate, rate);
        QVERIFY2(w.seconds() > 0.1 && w.seconds() < 3.0, qPrintable(name));
        total += bytes.size();
    }
    QVERIFY(total > 500 * 1024 && total < 2 * 1024 * 1024);
}

void TestAudio::clipNamesIgnoreCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("lower") << "gzry" << true;
    QTest::newRow("upper") << "GZRY" << true;
    QTest::newRow("letter as typed") << "cA" << true;
    QTest::newRow("letter lower") << "ca" << true;
    QTest::newRow("digit") << "c0" << true;
    QTest::newRow("space") << "c " << false;
    QTest::newRow("dash") << "c-" << false;
    QTest::newRow("double-byte") << "c区" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("path") << "../clips/CA" << false;
}

void TestAudio::clipNamesIgnoreCase()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QCOMPARE(ClipStore().contains(name), found);
    QCOMPARE(ClipStore(m_tmp.path()).contains(name), found);
}

void TestAudio::cafeRecordsItsOwnClips()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Voice")));
    const QByteArray own = makeWave(0.05);
    const QByteArray builtin = ClipStore().clip(QStringLiteral("gzry"));
    ClipStore store(home.path());
    QCOMPARE(store.clip(QStringLiteral("gzry")), builtin);
    // Placed while the program runs, under any case.
    QVERIFY(writeFile(home.filePath(QStringLiteral("Voice/GzRy.WAV")), own));
    QCOMPARE(store.clip(QStringLiteral("gzry")), own);
    QCOMPARE(store.clip(QStringLiteral("GZRY")), own);
    // A clip for a character that has none built in.
    QVERIFY(writeFile(home.filePath(QStringLiteral("Voice/c-.wav")), own));
    QCOMPARE(store.clip(QStringLiteral("c-")), own);
    // Only files in that folder: a name cannot reach outside it.
    QVERIFY(writeFile(home.filePath(QStringLiteral("secret.wav")), own));
    QVERIFY(store.clip(QStringLiteral("../secret")).isEmpty());
    // Other clips stay built-in.
    QCOMPARE(store.clip(QStringLiteral("cwg")), ClipStore().clip(QStringLiteral("cwg")));
}

void TestAudio::installedClipsComeBetweenOwnAndBuiltIn()
{
    QTemporaryDir home;
    QTemporaryDir share;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Voice")) && QDir(share.path()).mkpath(QStringLiteral("voice")));
    const QByteArray installed = makeWave(0.05);
    const QByteArray own = makeWave(0.07);
    QVERIFY(installed != own);
    QVERIFY(writeFile(share.filePath(QStringLiteral("voice/GZRY.wav")), installed));
    QVERIFY(writeFile(share.filePath(QStringLiteral("voice/CWG.wav")), installed));
    QVERIFY(writeFile(home.filePath(QStringLiteral("Voice/cwg.wav")), own));
    const ClipStore store(home.path(), share.path());
    QCOMPARE(store.clip(QStringLiteral("gzry")), installed);
    QCOMPARE(store.clip(QStringLiteral("CWG")), own);
    QCOMPARE(store.clip(QStringLiteral("ca")), ClipStore().clip(QStringLiteral("ca")));
    // The share folder is listed too: no name reaches outside it.
    QVERIFY(writeFile(share.filePath(QStringLiteral("secret.wav")), installed));
    QVERIFY(store.clip(QStringLiteral("../secret")).isEmpty());
}

void TestAudio::clipPlaysForItsLength()
{
    // A sound takes at least its length (the dummy driver consumes in real
    // time) and reports that it played to its end.
    AudioOutput &out = AudioOutput::instance();
    QElapsedTimer t;
    t.start();
    QVERIFY(out.playWave(makeWave(0.4)));
    QVERIFY2(t.elapsed() >= 350, qPrintable(QString::number(t.elapsed())));

    // A built-in clip through the clip output.
    ClipStore store;
    SdlSoundOutput sound(store);
    const double len = parseWave(store.clip(QStringLiteral("ca"))).seconds();
    t.restart();
    QVERIFY(sound.playClip(QStringLiteral("cA")));
    QVERIFY2(t.elapsed() >= len * 1000 - 50, qPrintable(QString::number(t.elapsed())));
}

void TestAudio::unplayableSoundsNothing()
{
    // Nothing that cannot be played ever reaches a channel.
    AudioOutput &out = AudioOutput::instance();
    Probe probe;
    QVERIFY(!out.playWave(QByteArray()));
    QVERIFY(!out.playWave(QByteArray("RIFF not really a wave file at all")));
    QVERIFY(!out.playWaveFile(m_tmp.filePath(QStringLiteral("missing.wav"))));
    const QString junk = m_tmp.filePath(QStringLiteral("junk.wav"));
    QVERIFY(writeFile(junk, QByteArray(4000, 'x')));
    QVERIFY(!out.playWaveFile(junk));
    ClipStore store;
    SdlSoundOutput sound(store);
    QVERIFY(!sound.playClip(QStringLiteral("c ")));
    QVERIFY(!sound.playFile(QString()));
    QCOMPARE(probe.events(), QStringList());

    const QString good = m_tmp.filePath(QStringLiteral("good.wav"));
    QVERIFY(writeFile(good, makeWave(0.1)));
    QVERIFY(out.playWaveFile(good));
    QCOMPARE(probe.events(), (QStringList{"starting", "started"}));
}

void TestAudio::clipsFromTwoThreads()
{
    // Each caller waits for its own clip only: a short clip started while a
    // long one plays comes back while the long one still plays; the long
    // one then ends only when it is stopped.
    ClipStore store;
    SdlSoundOutput longOut(store);
    Probe probe;
    const QString longFile = m_tmp.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeFile(longFile, makeWave(60)));
    Events events;
    std::thread a([&] { events.add(longOut.playFile(longFile) ? "long played" : "long cut"); });
    QTRY_COMPARE(probe.events(), (QStringList{"starting", "started"}));
    std::thread b([&] { events.add(AudioOutput::instance().playWave(makeWave(0.1)) ? "short played" : "short cut"); });
    QTRY_COMPARE(events.list(), QStringList{"short played"});
    longOut.interrupt();
    a.join();
    b.join();
    QCOMPARE(events.list(), (QStringList{"short played", "long cut"}));
}

void TestAudio::soundOutputInterrupt()
{
    // Stopped while a clip plays: the clip ends there, and the stop is
    // remembered: later clips and pauses return at once.
    ClipStore store;
    SdlSoundOutput sound(store);
    Probe probe;
    Events events;
    std::thread player([&] { events.add(sound.playClip(QStringLiteral("gzry")) ? "played" : "cut"); });
    QTRY_COMPARE(probe.events(), (QStringList{"starting", "started"}));
    sound.interrupt();
    player.join();
    QCOMPARE(events.list(), QStringList{"cut"});

    std::thread later([&] {
        sound.pause(3600 * 1000);
        events.add(sound.playClip(QStringLiteral("gzry")) ? "played" : "not played");
        events.add(sound.playFile(m_tmp.filePath(QStringLiteral("good.wav"))) ? "played" : "not played");
    });
    QTRY_COMPARE_WITH_TIMEOUT(events.list(), (QStringList{"cut", "not played", "not played"}), 60000);
    later.join();
    QCOMPARE(probe.events(), (QStringList{"starting", "started"}));
}

// The two ways a request sounds: a clip of the set, or a sound file.
static void clipOrFile()
{
    QTest::addColumn<bool>("file");
    QTest::newRow("clip") << false;
    QTest::newRow("sound file") << true;
}

void TestAudio::stopBeforeTheClipStarts_data()
{
    clipOrFile();
}

void TestAudio::stopBeforeTheClipStarts()
{
    // The stop lands after the output has looked for one and before the
    // sound reaches its channel: it does not start, and nothing after it.
    QFETCH(bool, file);
    ClipStore store;
    SdlSoundOutput sound(store);
    const QString path = m_tmp.filePath(QStringLiteral("ten.wav"));
    QVERIFY(writeFile(path, makeWave(10)));
    Probe probe;
    probe.onStarting = [&] { sound.interrupt(); };
    const bool played = file ? sound.playFile(path) : sound.playClip(QStringLiteral("gzry"));
    QVERIFY(!played);
    QCOMPARE(probe.events(), QStringList{"starting"});
    QVERIFY(!sound.playClip(QStringLiteral("cA")));
    QCOMPARE(probe.events(), QStringList{"starting"});
}

void TestAudio::quitWhileAnnouncementStarts()
{
    // The program ends just as a long timed announcement is about to sound,
    // with more requests queued behind it: the file never plays, nothing
    // queued plays, and quitting does not wait for the file's length.
    const QString path = m_tmp.filePath(QStringLiteral("announcement.wav"));
    QVERIFY(writeFile(path, makeWave(20)));
    ClipStore store;
    SdlSoundOutput sdl(store);
    Events events;
    EventOutput out(sdl, events);
    GuiBridge bridge; // no music playing
    auto player = std::make_unique<AnnouncementPlayer>(out, bridge, bridge);
    player->setTrim({});

    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    Probe probe;
    probe.onStarting = [&] {
        // Hold the sound at its start until the stop has been given.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return stopped; });
    };
    out.onInterrupt = [&] {
        {
            std::lock_guard lock(m);
            stopped = true;
        }
        cv.notify_all();
    };
    player->setCanPlay();
    player->announce({}, {}, path);
    player->announce({}, QStringLiteral("PZG"), {});
    player->announce(QStringLiteral("A1"), QStringLiteral("CWG"), {});
    QTRY_COMPARE(probe.events(), QStringList{"starting"});

    player->shutdown();
    events.add("shut down");
    QCOMPARE(events.list(), (QStringList{"file announcement.wav", "stop", "cut announcement.wav", "shut down"}));
    QCOMPARE(probe.events(), QStringList{"starting"});
    QCOMPARE(Mix_Playing(-1), 0);
    player.reset();
}

void TestAudio::cancelCutsTheSoundOnly_data()
{
    clipOrFile();
}

void TestAudio::cancelCutsTheSoundOnly()
{
    // The desk's stop cuts the sound playing at once and whatever the same
    // request would still play; unlike the program's end it is not
    // remembered: the next request plays to its end.
    QFETCH(bool, file);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Voice")));
    const QByteArray minute = makeWave(60);
    // A cafe's own opening clip, a minute long, and a timed announcement.
    QVERIFY(writeFile(home.filePath(QStringLiteral("Voice/gzry.wav")), minute));
    const QString path = home.filePath(QStringLiteral("minute.wav"));
    QVERIFY(writeFile(path, minute));
    ClipStore store(home.path());
    SdlSoundOutput sound(store);
    Probe probe;
    Events events;
    std::thread request([&] {
        sound.prepare();
        const bool played = file ? sound.playFile(path) : sound.playClip(QStringLiteral("gzry"));
        events.add(played ? "played" : "cut");
        sound.pause(3600 * 1000);
        events.add(sound.playClip(QStringLiteral("ca")) ? "played" : "not played");
    });
    QTRY_COMPARE(probe.events(), (QStringList{"starting", "started"}));
    sound.cancel();
    // Without the cut the minute would play out and read "played".
    QTRY_COMPARE_WITH_TIMEOUT(events.list().size(), 2, 90000);
    request.join();
    QCOMPARE(events.list(), (QStringList{"cut", "not played"}));
    QCOMPARE(probe.events(), (QStringList{"starting", "started"}));
    QCOMPARE(Mix_Playing(-1), 0);

    // The next request.
    sound.prepare();
    QVERIFY(sound.playClip(QStringLiteral("ca")));
    QCOMPARE(probe.events(), (QStringList{"starting", "started", "starting", "started"}));
}

void TestAudio::stopAnnouncementOnTheRealOutput()
{
    // The desk stops a long timed announcement with a page queued behind it:
    // the file is cut where it is, the page never sounds, and a call made
    // afterwards is heard to its end.
    const QString path = m_tmp.filePath(QStringLiteral("long-announcement.wav"));
    QVERIFY(writeFile(path, makeWave(60)));
    const QString bell = m_tmp.filePath(QStringLiteral("bell.wav"));
    QVERIFY(writeFile(bell, makeWave(0.2)));
    ClipStore store;
    SdlSoundOutput sdl(store);
    Events events;
    EventOutput out(sdl, events);
    GuiBridge bridge; // no music playing
    auto player = std::make_unique<AnnouncementPlayer>(out, bridge, bridge);
    player->setTrim({});
    QSignalSpy finished(player.get(), &AnnouncementPlayer::finished);
    Probe probe;
    player->setCanPlay();
    player->announce({}, {}, path);
    player->announce({}, QStringLiteral("PZG"), {});
    QTRY_COMPARE(probe.events(), (QStringList{"starting", "started"}));

    player->stop();
    QTRY_VERIFY_WITH_TIMEOUT(player->isIdle(), 90000);
    QCOMPARE(events.list(), (QStringList{"file long-announcement.wav", "cancel", "cut long-announcement.wav"}));
    QCOMPARE(probe.events(), (QStringList{"starting", "started"}));
    QCOMPARE(Mix_Playing(-1), 0);
    QTRY_COMPARE(finished.size(), 1);

    player->announce({}, {}, bell);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(events.list().mid(3), QStringList{"file bell.wav"}); // played to its end
    QCOMPARE(probe.events().size(), 4);
    player.reset();
}

void TestAudio::voiceVolumeIsTheChannelVolume_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("mix");
    QTest::newRow("full") << 100 << 128;
    QTest::newRow("40") << 40 << 51; // 51.2
    QTest::newRow("silent") << 0 << 0;
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("above") << 150 << 128;
}

void TestAudio::voiceVolumeIsTheChannelVolume()
{
    // Clips and sound files play at the announcement volume; the music's
    // own volume is left alone.
    QFETCH(int, volume);
    QFETCH(int, mix);
    AudioOutput &out = AudioOutput::instance();
    SdlMediaPlayer music;
    music.setVolume(30);
    out.setVoiceVolume(volume);
    QCOMPARE(out.voiceVolume(), qBound(0, volume, 100));
    QList<int> heard;
    Probe probe;
    probe.onStarted = [&](int channel) { heard << Mix_Volume(channel, -1); };
    ClipStore store;
    SdlSoundOutput sound(store);
    QVERIFY(sound.playClip(QStringLiteral("ca")));
    const QString path = m_tmp.filePath(QStringLiteral("short.wav"));
    QVERIFY(writeFile(path, makeWave(0.1)));
    QVERIFY(sound.playFile(path));
    QCOMPARE(heard, (QList<int>{mix, mix}));
    QCOMPARE(Mix_VolumeMusic(-1), SdlMediaPlayer::toMixVolume(30));
    QCOMPARE(music.volume(), 30);
}

void TestAudio::voiceVolumeChangesWhatPlays()
{
    // The desk moves the slider while an announcement plays: it is heard at
    // once, not from the next clip on.
    ClipStore store;
    SdlSoundOutput sound(store);
    const QString path = m_tmp.filePath(QStringLiteral("thirty.wav"));
    QVERIFY(writeFile(path, makeWave(30)));
    std::atomic<int> channel{-1};
    Probe probe;
    probe.onStarted = [&](int c) { channel = c; };
    std::thread request([&] { sound.playFile(path); });
    QTRY_VERIFY(channel.load() >= 0);
    QCOMPARE(Mix_Volume(channel, -1), 128);
    AudioOutput::instance().setVoiceVolume(10);
    QCOMPARE(Mix_Volume(channel, -1), 13); // 12.8
    sound.cancel();
    request.join();
}

void TestAudio::volumeSteps_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("mix");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("25") << 25 << 32;
    QTest::newRow("33") << 33 << 42;   // 42.24
    QTest::newRow("50") << 50 << 64;
    QTest::newRow("99") << 99 << 127;  // 126.72: rounded, not cut
    QTest::newRow("100") << 100 << 128;
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("above") << 150 << 128;
}

void TestAudio::volumeSteps()
{
    QFETCH(int, volume);
    QFETCH(int, mix);
    QCOMPARE(SdlMediaPlayer::toMixVolume(volume), mix);
    SdlMediaPlayer player;
    player.setVolume(volume);
    QCOMPARE(player.volume(), qBound(0, volume, 100));
    QCOMPARE(Mix_VolumeMusic(-1), mix);
}

void TestAudio::mp3DurationPositionAndEnd()
{
    const QString mp3 = makeMp3(m_tmp, QStringLiteral("tone"), 2.3);
    if (mp3.isEmpty())
        QSKIP("lame is not installed");
    SdlMediaPlayer player;
    QCOMPARE(player.playState(), PlayState::Stopped);
    QCOMPARE(player.durationString(), QStringLiteral("00:00"));
    player.setUrl(mp3);
    QCOMPARE(player.url(), mp3);
    QCOMPARE(player.durationString(), QStringLiteral("00:02"));
    QCOMPARE(player.playState(), PlayState::Stopped);
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    QCOMPARE(player.currentPositionString(), QStringLiteral("00:00"));
    QTRY_COMPARE_WITH_TIMEOUT(player.currentPositionString(), QStringLiteral("00:01"), 3000);
    QCOMPARE(player.playState(), PlayState::Playing);
    // The end of the file.
    QTRY_COMPARE_WITH_TIMEOUT(player.playState(), PlayState::Stopped, 4000);
    QCOMPARE(player.currentPositionString(), QStringLiteral("00:00"));
    QCOMPARE(player.durationString(), QStringLiteral("00:02"));
}

void TestAudio::stopIsNotEndOfFile()
{
    const QString mp3 = makeMp3(m_tmp, QStringLiteral("stop"), 3.5);
    if (mp3.isEmpty())
        QSKIP("lame is not installed");
    SdlMediaPlayer player;
    player.setUrl(mp3);
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    player.stop();
    QCOMPARE(player.playState(), PlayState::Stopped);
    // Stop and start again at once (as Play does): the halt of the first
    // run must not leave the second one looking ended. It goes on into its
    // second second, playing all the while.
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(player.currentPositionString(), QStringLiteral("00:01"), 10000);
    QCOMPARE(player.playState(), PlayState::Playing);
    // Switching files while one plays: the new one starts from its
    // beginning and plays on.
    player.setUrl(mp3);
    player.play();
    QCOMPARE(player.currentPositionString(), QStringLiteral("00:00"));
    QTRY_COMPARE_WITH_TIMEOUT(player.currentPositionString(), QStringLiteral("00:01"), 10000);
    QCOMPARE(player.playState(), PlayState::Playing);
    player.stop();
}

void TestAudio::badFileIsReadyNotPlaying()
{
    const QString bad = m_tmp.filePath(QStringLiteral("bad.mp3"));
    QVERIFY(writeFile(bad, QByteArray("this is not an mp3 file, just words").repeated(20)));
    SdlMediaPlayer player;
    player.setUrl(bad);
    player.play();
    QCOMPARE(player.playState(), PlayState::Ready);
    QCOMPARE(player.durationString(), QStringLiteral("00:00"));
    player.setUrl(m_tmp.filePath(QStringLiteral("gone.mp3")));
    player.play();
    QCOMPARE(player.playState(), PlayState::Ready);
    // Nothing opened: play does nothing.
    player.setUrl(QString());
    player.play();
    QCOMPARE(player.playState(), PlayState::Stopped);
}

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
