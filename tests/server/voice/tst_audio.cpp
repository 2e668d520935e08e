// The real sound path: the built-in clip set, the SDL output (dummy driver
// in tests) and the SDL music player on MP3 files made at test time.

#include "server/voice/audio.h"
#include "server/voice/clipstore.h"
#include "server/voice/soundoutput.h"

#include <SDL_mixer.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <thread>

using namespace bv::voice;
using bv::music::PlayState;

namespace {

// Proves the sound path largely by the clock: short sounds of known length are played, and the
// elapsed time shows whether they sounded in full, were cut short or failed at once. Small helpers
// build waves in memory, write them to disk, turn them into MP3 files and read wave headers back.
// All tests share one AudioOutput instance, which initTestCase opens first, and one temporary
// folder, so file names in it must not clash. Clip tests go from ClipStore through SdlSoundOutput,
// and music tests drive SdlMediaPlayer through its states. The two tests that need a real MP3 are
// skipped when none can be made.
struct WaveInfo {
    bool ok = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    qint64 dataBytes = 0;
    // Divides the data size by the bytes per second. For 16000 Hz, one channel and 16 bits that is
    // 32000, so 12800 bytes give 0.4 s. The ok test keeps a zero rate, channel count or bit depth
    // out of the divisor.
    double seconds() const { return ok ? double(dataBytes) / (rate * channels * bits / 8) : 0; }
};

// Walks the chunks in file order and stops at the first data chunk. The result is ok only if a
// usable fmt chunk came before it; a file with no data chunk comes back with ok false.
WaveInfo parseWave(const QByteArray &b)
{
    WaveInfo w;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return w;
    qsizetype pos = 12;
    // A chunk needs its 8-byte header, a four-letter id and a length, before either can be read.
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const quint32 len = qFromLittleEndian<quint32>(b.constData() + pos + 4);
        const char *body = b.constData() + pos + 8;
        // The last field read is the bit depth at offset 14, two bytes wide, hence the minimum of
        // 16. The byte rate and block size at offsets 8 to 13 are skipped.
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
        // RIFF pads a chunk of odd length with one byte that its length does not count: a length
        // of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    return w;
}

// A 16-bit mono tone of the given length.
QByteArray makeWave(double seconds, int rate = 16000)
{
    const int frames = int(seconds * rate);
    // The buffer can start uninitialized because the loop below writes both bytes of every frame.
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / rate)), data.data() + 2 * i);
    QByteArray h("RIFF");
    auto u32 = [&](quint32 v) { char c[4]; qToLittleEndian(v, c); h.append(c, 4); };
    auto u16 = [&](quint16 v) { char c[2]; qToLittleEndian(v, c); h.append(c, 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    u32(36 + data.size());
    h += "WAVEfmt ";
    // In order: fmt length, PCM, one channel, frames per second, bytes per second, bytes per
    // frame, bits per sample. A change to stereo or another depth must change the last four
    // together with the sample loop.
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    h += "data";
    u32(data.size());
    return h + data;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure too. The file is closed on return, so the caller can hand
    // the path straight to another reader.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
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
    // Blocks until lame has finished. A failed write or a non-zero exit gives the same empty path
    // as a missing lame, so the callers skip in those cases as well.
    if (QProcess::execute(lame, {QStringLiteral("--silent"), wav, mp3}) != 0)
        return {};
    return mp3;
}

} // namespace

class TestAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clipSet();
    void clipNamesIgnoreCase_data();
    void clipNamesIgnoreCase();
    void cafeRecordsItsOwnClips();
    void clipPlaysForItsLength();
    void unplayableSoundsNothing();
    void clipsFromTwoThreads();
    void soundOutputInterrupt();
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
    // When a check fails here, Qt Test runs none of the test functions, so they can take an open
    // device for granted.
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
    // The comparison is by position, so builtinNames() has to return its names in this sorted
    // order. The count is 14 words, 10 digits and 26 letters.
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
        // C0 and the letter clips are at 22050 Hz; C1 to C9 and the longer names stay at 16000.
        if (name == QLatin1String("C0") || (name.size() == 2 && name.startsWith(QLatin1Char('C')) && name.at(1).isLetter()))
            rate = 22050;
        // Has to follow the letter rule, which also matches CC and would otherwise leave it at
        // 22050.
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
    // The folder holds no clips of its own, so a store with a home folder must give the same
    // answers as one without.
    QCOMPARE(ClipStore(m_tmp.path()).contains(name), found);
}

void TestAudio::cafeRecordsItsOwnClips()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Voice")));
    // At 0.05 s this is shorter than any built-in clip, which clipSet requires to be over 0.1 s,
    // so the two cannot be mistaken for each other.
    const QByteArray own = makeWave(0.05);
    const QByteArray builtin = ClipStore().clip(QStringLiteral("gzry"));
    ClipStore store(home.path());
    // With no matching file yet, the built-in clip is the fallback. The same store object is kept
    // for the next lookups, so it must notice a file that appears after this one.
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

void TestAudio::clipPlaysForItsLength()
{
    AudioOutput &out = AudioOutput::instance();
    QElapsedTimer t;
    t.start();
    QVERIFY(out.playWave(makeWave(0.4)));
    const qint64 ms = t.elapsed();
    // The lower bound shows that playWave returns only after the sound has ended; the upper one
    // leaves room for a slow machine.
    QVERIFY2(ms >= 350 && ms < 1500, qPrintable(QString::number(ms)));

    // A built-in clip through the clip output.
    ClipStore store;
    SdlSoundOutput sound(store);
    const double len = parseWave(store.clip(QStringLiteral("ca"))).seconds();
    t.restart();
    QVERIFY(sound.playClip(QStringLiteral("cA")));
    const qint64 clipMs = t.elapsed();
    QVERIFY2(clipMs >= len * 1000 - 50 && clipMs < len * 1000 + 1000, qPrintable(QString::number(clipMs)));
}

void TestAudio::unplayableSoundsNothing()
{
    AudioOutput &out = AudioOutput::instance();
    QElapsedTimer t;
    t.start();
    QVERIFY(!out.playWave(QByteArray()));
    QVERIFY(!out.playWave(QByteArray("RIFF not really a wave file at all")));
    QVERIFY(!out.playWaveFile(m_tmp.filePath(QStringLiteral("missing.wav"))));
    const QString junk = m_tmp.filePath(QStringLiteral("junk.wav"));
    QVERIFY(writeFile(junk, QByteArray(4000, 'x')));
    QVERIFY(!out.playWaveFile(junk));
    // All four failures together must be quick: bad input is refused at once, not waited for.
    QVERIFY(t.elapsed() < 1000);

    // A valid file through the same call shows that the refusals above came from the content.
    const QString good = m_tmp.filePath(QStringLiteral("good.wav"));
    QVERIFY(writeFile(good, makeWave(0.1)));
    QVERIFY(out.playWaveFile(good));

    ClipStore store;
    SdlSoundOutput sound(store);
    QVERIFY(!sound.playClip(QStringLiteral("c ")));
    QVERIFY(!sound.playFile(QString()));
}

void TestAudio::clipsFromTwoThreads()
{
    // Each caller waits for its own clip only.
    AudioOutput &out = AudioOutput::instance();
    bool longOk = false;
    qint64 shortMs = 0;
    QElapsedTimer t;
    t.start();
    std::thread a([&] { longOk = out.playWave(makeWave(1.2)); });
    std::thread b([&] {
        QElapsedTimer tb;
        tb.start();
        out.playWave(makeWave(0.1));
        shortMs = tb.elapsed();
    });
    a.join();
    b.join();
    QVERIFY(longOk);
    // Had the short clip waited for the 1.2 s one, it would have taken longer than 900 ms. Both
    // results are read after the joins, so they need no lock.
    QVERIFY2(shortMs < 900, qPrintable(QString::number(shortMs)));
    QVERIFY(t.elapsed() >= 1150);
}

void TestAudio::soundOutputInterrupt()
{
    ClipStore store;
    SdlSoundOutput sound(store);
    QElapsedTimer t;
    t.start();
    std::thread player([&] { sound.playClip(QStringLiteral("gzry")); });
    // Gives the player thread time to get into the clip before it is interrupted.
    QTest::qWait(100);
    sound.interrupt();
    player.join();
    // The clip is over two seconds long.
    QVERIFY2(t.elapsed() < 1900, qPrintable(QString::number(t.elapsed())));
    // The interrupt stays in force for this object: a 5 s pause and a further clip of over 2 s
    // must both give up, within 1.5 s in total.
    t.restart();
    sound.pause(5000);
    QVERIFY(!sound.playClip(QStringLiteral("gzry")));
    QVERIFY(t.elapsed() < 1500);
}

void TestAudio::volumeSteps_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("mix");
    // The mix value is volume * 128 / 100, rounded to the nearest whole number, with the volume
    // first held to 0 to 100. So 1 gives 1.28 and becomes 1, while 150 counts as 100 and gives
    // 128.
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
    // An argument of -1 asks SDL_mixer for the music volume without changing it, which shows that
    // setVolume reached the mixer.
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
    // Whole seconds are shown and the fraction is dropped: 2.3 s reads 00:02.
    QCOMPARE(player.durationString(), QStringLiteral("00:02"));
    QCOMPARE(player.playState(), PlayState::Stopped);
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    QCOMPARE(player.currentPositionString(), QStringLiteral("00:00"));
    // Polls while the event loop runs, so the test goes on as soon as the position turns.
    QTRY_COMPARE_WITH_TIMEOUT(player.currentPositionString(), QStringLiteral("00:01"), 3000);
    QCOMPARE(player.playState(), PlayState::Playing);
    // The end of the file.
    QTRY_COMPARE_WITH_TIMEOUT(player.playState(), PlayState::Stopped, 4000);
    // Reaching the end puts the position back to zero but keeps the file's duration.
    QCOMPARE(player.currentPositionString(), QStringLiteral("00:00"));
    QCOMPARE(player.durationString(), QStringLiteral("00:02"));
}

void TestAudio::stopIsNotEndOfFile()
{
    const QString mp3 = makeMp3(m_tmp, QStringLiteral("stop"), 1.5);
    if (mp3.isEmpty())
        QSKIP("lame is not installed");
    SdlMediaPlayer player;
    player.setUrl(mp3);
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    player.stop();
    QCOMPARE(player.playState(), PlayState::Stopped);
    // Stop and start again at once (as Play does): the halt of the first
    // run must not leave the second one looking ended.
    player.play();
    QCOMPARE(player.playState(), PlayState::Playing);
    // Leaves time for a late end signal from the first run to arrive. The waits are far shorter
    // than the 1.5 s file, so it cannot have ended by itself.
    QTest::qWait(200);
    QCOMPARE(player.playState(), PlayState::Playing);
    // Switching files while one plays.
    player.setUrl(mp3);
    player.play();
    QTest::qWait(100);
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
    // Ready means a file was set but could not be started. Unreadable content and a missing file
    // end up the same, while an empty path below leaves the player Stopped.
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
