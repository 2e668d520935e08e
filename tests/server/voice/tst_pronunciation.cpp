// Spoken form of machine names and lists, through the request's PlayHost
// with a recording output.

#include "recordingoutput.h"

#include "server/voice/announcementrequest.h"
#include "server/voice/pronunciation.h"

#include <QTest>

using namespace bv::server::voice;

namespace {

// Hands out modes in turn, the last one for ever after.
class ModeSequence : public ModeSource {
public:
    explicit ModeSequence(QList<PronounceMode> modes) : m_modes(std::move(modes)) {}
    PronounceMode pronounceMode() override
    {
        ++asked;
        // The last mode is never taken out, so it repeats for any further call. The list must hold
        // at least one mode, as first() needs an element.
        return m_modes.size() > 1 ? m_modes.takeFirst() : m_modes.first();
    }
    // Counts the calls, so a test can tell how often the mode was looked up.
    int asked = 0;
private:
    QList<PronounceMode> m_modes;
};

// Music that is never playing. A step arrives at its target at once, so a fade that steps toward a
// volume is over after one call.
class NoMusic : public MusicDucking {
public:
    bool musicPlaying() override { return false; }
    int volume() override { return 0; }
    int stepToward(int target) override { return target; }
    void setVolume(int) override {}
};

// Speaks the list with a fresh output and lock and returns what was recorded. It calls playHost
// directly, not execute, so the events hold only the names and pauses, without the ysw and hj that
// a whole PKJ request puts around them.
QStringList speak(const QString &list, ModeSource &mode)
{
    RecordingOutput out;
    NoMusic music;
    PlayLock lock(true);
    PlayContext ctx(lock, music, out, mode);
    AnnouncementRequest(list, QStringLiteral("PKJ"), {}).playHost(list, ctx);
    return out.events();
}

QStringList words(const char *text)
{
    // Empty parts are skipped so that an empty text gives an empty list, not a list with one empty
    // clip name.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Lets the enum travel through the test data columns, which store values by meta type. It has to
// stand outside any namespace and before the first use in a column.
Q_DECLARE_METATYPE(bv::server::voice::PronounceMode)

class TestPronunciation : public QObject {
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
    void numeralCodes_data();
    void numeralCodes();
    void lists_data();
    void lists();
    void modeReadForEveryName();
    void modeValues();
    void requestSequences();
};

void TestPronunciation::readings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PronounceMode>("mode");
    QTest::addColumn<QStringList>("clips");

    struct Row { const char *name, *def, *num, *full; };
    // Each row gives the clips for Default, Number and Full. Default reads every character as
    // typed. Number joins all digits into one numeral, so a12b3 is read as 123: c1 cbai c2 cshi
    // c3. Full reads the characters before the first digit, then cqu, then the numeral; the b in
    // a12b3 is not spoken. A name without digits, or with zeros only, has no numeral, so Number is
    // silent and Full ends on cqu.
    const Row rows[] = {
        {"A023", "cA c0 c2 c3", "c2 cshi c3", "cA cqu c2 cshi c3"},
        {"105", "c1 c0 c5", "c1 cbai c0 c5", "cqu c1 cbai c0 c5"},
        {"10", "c1 c0", "cshi", "cqu cshi"},
        {"1000", "c1 c0 c0 c0", "c1 cqian", "cqu c1 cqian"},
        {"10010", "c1 c0 c0 c1 c0", "c1 cwan c0 cshi", "cqu c1 cwan c0 cshi"},
        {"20304", "c2 c0 c3 c0 c4", "c2 cwan c0 c3 cbai c0 c4", "cqu c2 cwan c0 c3 cbai c0 c4"},
        {"115", "c1 c1 c5", "c1 cbai cshi c5", "cqu c1 cbai cshi c5"},
        {"a12b3", "ca c1 c2 cb c3", "c1 cbai c2 cshi c3", "ca cqu c1 cbai c2 cshi c3"},
        {"A0", "cA c0", "", "cA cqu"},
        {"bar", "cb ca cr", "", "cb ca cr cqu"},
        {"K0123456", "cK c0 c1 c2 c3 c4 c5 c6", "c1 c2 c3 c4 c5 c6", "cK cqu c1 c2 c3 c4 c5 c6"},
        // More of the numeral's rules.
        {"1010", "c1 c0 c1 c0", "c1 cqian c0 cshi", "cqu c1 cqian c0 cshi"},
        {"99999", "c9 c9 c9 c9 c9", "c9 cwan c9 cqian c9 cbai c9 cshi c9", "cqu c9 cwan c9 cqian c9 cbai c9 cshi c9"},
        {"100000", "c1 c0 c0 c0 c0 c0", "c1 c0 c0 c0 c0 c0", "cqu c1 c0 c0 c0 c0 c0"},
        {"B-000", "cB c- c0 c0 c0", "", "cB c- cqu"},
        {"2147483647", "c2 c1 c4 c7 c4 c8 c3 c6 c4 c7", "c2 c1 c4 c7 c4 c8 c3 c6 c4 c7",
         "cqu c2 c1 c4 c7 c4 c8 c3 c6 c4 c7"},
        // Past the 32-bit range the digits are still read one by one.
        {"Z99999999999", "cZ c9 c9 c9 c9 c9 c9 c9 c9 c9 c9 c9", "c9 c9 c9 c9 c9 c9 c9 c9 c9 c9 c9",
         "cZ cqu c9 c9 c9 c9 c9 c9 c9 c9 c9 c9 c9"},
        {"00000000000000000007", "c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c0 c7", "c7", "cqu c7"},
        // A machine name as it comes from the on-line list, and a name with
        // a character that has no clip.
        {"a023", "ca c0 c2 c3", "c2 cshi c3", "ca cqu c2 cshi c3"},
        {"区A1", "c区 cA c1", "c1", "c区 cA cqu c1"},
    };
    // Every name also runs with mode None, which must stay silent whatever the name holds.
    for (const Row &r : rows) {
        const QString name = QString::fromUtf8(r.name);
        QTest::addRow("%s default", r.name) << name << PronounceMode::Default << words(r.def);
        QTest::addRow("%s number", r.name) << name << PronounceMode::Number << words(r.num);
        QTest::addRow("%s full", r.name) << name << PronounceMode::Full << words(r.full);
        QTest::addRow("%s none", r.name) << name << PronounceMode::None << QStringList();
    }
}

void TestPronunciation::readings()
{
    QFETCH(QString, name);
    QFETCH(PronounceMode, mode);
    QFETCH(QStringList, clips);
    ModeSequence source({mode});
    // The same expectation is held against both the spoken events and the plain clip list, so the
    // two ways of reading a name cannot drift apart.
    QCOMPARE(speak(name, source), clips);
    QCOMPARE(nameClips(name, mode), clips);
}

void TestPronunciation::numeralCodes_data()
{
    // The code is the numeral in short form, with w, q, b and s where the clips have cwan, cqian,
    // cbai and cshi.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("none") << "abc" << "";
    QTest::newRow("zero") << "000" << "";
    // Leading zeros are dropped before the digits are counted, so this is read as 23.
    QTest::newRow("leading zeros") << "0023" << "2s3";
    QTest::newRow("scattered") << "a12b3" << "1b2s3";
    QTest::newRow("one") << "1" << "1";
    // Zeros at the end are silent: only the leading digit and its unit remain.
    QTest::newRow("ten thousand") << "10000" << "1w";
    // Several zeros between two digits shrink to a single 0, so the three in 10001 give one.
    QTest::newRow("zeros then digit") << "10001" << "1w01";
    // A 1 in the tens place is left out before s, while other digits stay, as the 2 does in 2s3.
    QTest::newRow("eleven") << "11" << "s1";
    // Five digits are the most that get units; from six on the code is just the digits.
    QTest::newRow("five digits max") << "98765" << "9w8q7b6s5";
    QTest::newRow("six digits") << "123456" << "123456";
    QTest::newRow("int max") << "2147483647" << "2147483647";
    QTest::newRow("past int max") << "2147483648" << "2147483648";
    // Too long for any built-in integer type, so the digits have to be handled as text.
    QTest::newRow("forty digits") << QString(40, QLatin1Char('9')) << QString(40, QLatin1Char('9'));
}

void TestPronunciation::numeralCodes()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(numeralCode(name), code);
}

void TestPronunciation::lists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<PronounceMode>("mode");
    QTest::addColumn<QStringList>("events");

    // The pause comes between names, not after the last one. A separator at the end adds neither a
    // name nor a pause.
    const QStringList twoFullEvents{"cA", "cqu", "c1", "pause 500", "cA", "cqu", "c2"};
    QTest::newRow("two names") << "A001|A002" << PronounceMode::Full << twoFullEvents;
    QTest::newRow("trailing separator") << "A001|A002|" << PronounceMode::Full << twoFullEvents;
    QTest::newRow("empty list default") << "" << PronounceMode::Default << QStringList();
    QTest::newRow("empty list number") << "" << PronounceMode::Number << QStringList();
    // An empty list still counts as one empty name, and Full says cqu for it although there is
    // nothing else to read.
    QTest::newRow("empty list full") << "" << PronounceMode::Full << QStringList{"cqu"};
    QTest::newRow("only separator full") << "|" << PronounceMode::Full << QStringList{"cqu"};
    QTest::newRow("only separator default") << "|" << PronounceMode::Default << QStringList();
    // The empty name in the middle is kept. It has no clips in Default mode, which leaves two
    // pauses in a row; in Full mode its cqu falls between them.
    QTest::newRow("double separator")
        << "A1||B2" << PronounceMode::Default
        << QStringList{"cA", "c1", "pause 500", "pause 500", "cB", "c2"};
    QTest::newRow("double separator full")
        << "A1||B2" << PronounceMode::Full
        << QStringList{"cA", "cqu", "c1", "pause 500", "cqu", "pause 500", "cB", "cqu", "c2"};
    // Names are not trimmed: the space is asked for as a clip of its own, c followed by a space,
    // and it is up to the output what to do with it.
    QTest::newRow("leading space default")
        << "A1| A2" << PronounceMode::Default
        << QStringList{"cA", "c1", "pause 500", "c ", "cA", "c2"};
    QTest::newRow("leading space full")
        << "A1| A2" << PronounceMode::Full
        << QStringList{"cA", "cqu", "c1", "pause 500", "c ", "cA", "cqu", "c2"};
    // Without a mode the names are silent, but the pause between them remains.
    QTest::newRow("no mode selected")
        << "A1|A2" << PronounceMode::None << QStringList{"pause 500"};
}

void TestPronunciation::lists()
{
    QFETCH(QString, list);
    QFETCH(PronounceMode, mode);
    QFETCH(QStringList, events);
    ModeSequence source({mode});
    QCOMPARE(speak(list, source), events);
}

void TestPronunciation::modeReadForEveryName()
{
    // The operator switches the mode while the list is spoken: the next name
    // uses the new one.
    ModeSequence source({PronounceMode::Default, PronounceMode::Number, PronounceMode::Full});
    // The same name three times, so any difference comes from the mode alone: letter and digits,
    // then the numeral 12 as cshi c2, then the letter, cqu and the numeral.
    QCOMPARE(speak(QStringLiteral("A12|A12|A12"), source),
             (QStringList{"cA", "c1", "c2", "pause 500", "cshi", "c2", "pause 500", "cA", "cqu", "cshi", "c2"}));
    // One lookup per name, not one per clip or per list.
    QCOMPARE(source.asked, 3);
}

void TestPronunciation::modeValues()
{
    QCOMPARE(pronounceModeFromValue(QString()), PronounceMode::Default);
    QCOMPARE(pronounceModeFromValue(QStringLiteral("  ")), PronounceMode::Default);
    QCOMPARE(pronounceModeFromValue(QStringLiteral("默认方式")), PronounceMode::Default);
    // Spaces around the value are ignored, and a value of spaces only counts as empty, which means
    // Default.
    QCOMPARE(pronounceModeFromValue(QStringLiteral(" 仅数字方式 ")), PronounceMode::Number);
    QCOMPARE(pronounceModeFromValue(QStringLiteral("完整方式")), PronounceMode::Full);
    // An unknown text gives None, not Default, so a mistyped setting leaves the names unspoken.
    QCOMPARE(pronounceModeFromValue(QStringLiteral("别的方式")), PronounceMode::None);
    for (PronounceMode m : {PronounceMode::Default, PronounceMode::Number, PronounceMode::Full})
        QCOMPARE(pronounceModeFromValue(pronounceModeValue(m)), m);
    // None has no text of its own. Its empty value would read back as Default, which is why the
    // round trip above leaves it out.
    QCOMPARE(pronounceModeValue(PronounceMode::None), QString());
}

void TestPronunciation::requestSequences()
{
    // Whole requests: what each kind plays around the machine list.
    struct Case { const char *kind; const char *hosts; const char *events; };
    // Each case gives kind, machine list and expected clips. CWG and CFWY put the names between
    // gzry and their own clip, PKJ puts them between ysw and hj, and the other known kinds play
    // one clip only. An unknown kind plays nothing.
    const Case cases[] = {
        {"CWG", "a023", "gzry ca c0 c2 c3 cwg"},
        {"CFWY", "a023", "gzry ca c0 c2 c3 cfwy"},
        {"CWG", "", "gzry cwg"},       // caller not on line: no number
        {"PZG", "A1", "pzg"},          // desk pages ignore the list
        {"PWG", "", "pwg"},
        {"PFWY", "", "pfwy"},
        {"PQJG", "", "pqjg"},
        {"PKJ", "A1", "ysw cA c1 hj"},
        {"pkj", "A1", ""},             // kinds are compared case-sensitively
        {"CTXT", "A1", ""},
        {"", "A1", ""},
    };
    for (const Case &c : cases) {
        RecordingOutput out;
        NoMusic music;
        PlayLock lock(true);
        ModeSequence mode({PronounceMode::Default});
        PlayContext ctx(lock, music, out, mode);
        // Played is also the outcome for an unknown kind with no sound, so it does not prove that
        // anything was heard; the events below do.
        QCOMPARE(AnnouncementRequest(QString::fromUtf8(c.hosts), QString::fromUtf8(c.kind), {}).execute(ctx),
                 AnnouncementRequest::Outcome::Played);
        QCOMPARE(out.events(), words(c.events));
        // A request must give the lock back when it is done, even if it had nothing to play.
        QVERIFY(lock.isFree());
    }
    // A sound file plays alone; kind and list are ignored.
    RecordingOutput out;
    NoMusic music;
    PlayLock lock(true);
    ModeSequence mode({PronounceMode::Default});
    PlayContext ctx(lock, music, out, mode);
    QCOMPARE(AnnouncementRequest(QStringLiteral("A1"), QStringLiteral("CWG"), QStringLiteral("/x/bell.wav")).execute(ctx),
             AnnouncementRequest::Outcome::Played);
    QCOMPARE(out.events(), QStringList{"file /x/bell.wav"});
}

QTEST_GUILESS_MAIN(TestPronunciation)
#include "tst_pronunciation.moc"
