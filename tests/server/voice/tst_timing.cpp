// Desk pages, the empty-machine reminder and the timing page's rules on a
// real database file, with the minute timer driven by hand.

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/voice/deskcalls.h"
#include "server/voice/timingannouncements.h"
#include "tests/support/waiting.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::server::voice;
using bv::test::firstArguments;

namespace {

class FakeAnnouncer : public bv::server::voice::Announcer {
public:
    struct Request {
        QString hosts, kind, file;
        bool operator==(const Request &) const = default;
    };
    QList<Request> requests;
    void announce(const QString &h, const QString &k, const QString &f) override { requests.append({h, k, f}); }
};

QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s, ms));
}

} // namespace

class TestTiming : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deskPagesAndReminder();
    void closedTableOffersNothing();
    void addAndSave();
    void saveRefusals_data();
    void saveRefusals();
    void clashOnlyForNewEntries();
    void addWhileAddingChecksFirst();
    void leavingAChangedRowStoresIt();
    void deleteDropsOrDeletes();
    void minuteTimerPlaysItsEntry();
    void minuteTimerArmsForTheNextMinute();
    void everyMinuteOnce_data();
    void everyMinuteOnce();
    void tickLeavesPendingRowAlone();
    void playNowAndTimerSwitch();

private:
    // The minute timer fires with the desk's clock at `now` (a tick that
    // comes late, early or after a clock step is just a clock value here).
    void fireAt(const QDateTime &now);
    // A saved entry; returns its row.
    void addEntry(const QString &name, const QString &h, const QString &m, const QString &file);

    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<bv::server::data::Database> m_db;
    std::unique_ptr<bv::server::data::Tables> m_tables;
    std::unique_ptr<TimingAnnouncements> m_timing;
    FakeAnnouncer m_announcer;
    bv::common::ui::ScriptedMessages m_boxes;
    QStringList m_refused; // what refused() said, for the desk to show
    QDateTime m_now; // the desk's clock
};

void TestTiming::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_db = bv::server::data::Database::openHome(m_dir->path());
    m_now = at(1, 8, 4, 30);
    m_db->setClock([this] { return m_now; });
    m_tables = std::make_unique<bv::server::data::Tables>(*m_db);
    m_tables->openAll();
    m_timing = std::make_unique<TimingAnnouncements>(*m_db, m_tables->tTiming, m_announcer);
    m_refused.clear();
    connect(m_timing.get(), &TimingAnnouncements::refused, this, [this](const QString &text) { m_refused << text; });
    m_announcer.requests.clear();
    m_boxes = {};
    bv::common::ui::setMessages(&m_boxes);
}

void TestTiming::cleanup()
{
    bv::common::ui::setMessages(nullptr);
    m_timing.reset();
    m_tables.reset();
    m_db.reset();
    delete m_dir;
}

void TestTiming::addEntry(const QString &name, const QString &h, const QString &m, const QString &file)
{
    m_timing->addEntry();
    m_timing->setName(name);
    m_timing->setHour(h);
    m_timing->setMinute(m);
    m_timing->setEntryFile(file);
    QVERIFY(m_timing->saveEntry());
}

void TestTiming::deskPagesAndReminder()
{
    DeskCalls desk(m_announcer);
    QCOMPARE(kDeskPageKinds.size(), 4);
    for (const QString &kind : kDeskPageKinds)
        desk.announcePage(kind);
    QVERIFY(!desk.announceEmptyMachines(QStringLiteral("   ")));
    QVERIFY(!desk.announceEmptyMachines(QString()));
    QVERIFY(desk.announceEmptyMachines(QStringLiteral(" A001|A002")));
    using R = FakeAnnouncer::Request;
    QCOMPARE(m_announcer.requests,
             (QList<R>{{"", "PZG", ""}, {"", "PWG", ""}, {"", "PFWY", ""}, {"", "PQJG", ""},
                       {" A001|A002", "PKJ", ""}}));
    // A refusal is the desk's to show (the panel's suite sees its box).
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestTiming::closedTableOffersNothing()
{
    m_tables->closeAll();
    QVERIFY(!m_timing->canAdd());
    QVERIFY(!m_timing->canSave());
    QVERIFY(!m_timing->canDelete());
    QVERIFY(m_timing->editorsReadOnly());
    m_timing->addEntry();
    QVERIFY(!m_timing->adding());
    QCOMPARE(m_timing->tick(at(1, 0, 0)), -1);
    QVERIFY(m_announcer.requests.isEmpty());
    QCOMPARE(m_timing->name(), QString());
}

void TestTiming::addAndSave()
{
    QVERIFY(m_timing->canAdd());
    QVERIFY(!m_timing->canDelete()); // empty table
    QVERIFY(m_timing->editorsReadOnly());
    QSignalSpy addingSpy(m_timing.get(), &TimingAnnouncements::addingChanged);
    m_timing->addEntry();
    QVERIFY(m_timing->adding());
    QCOMPARE(addingSpy.size(), 1);
    QVERIFY(m_timing->canSave());
    QVERIFY(m_timing->canDelete()); // the row being added counts
    QCOMPARE(m_timing->hour(), QStringLiteral("00"));
    QCOMPARE(m_timing->minute(), QStringLiteral("00"));
    m_timing->setName(QStringLiteral("开门"));
    m_timing->setHour(QStringLiteral("08"));
    m_timing->setMinute(QStringLiteral("05"));
    m_timing->setEntryFile(QStringLiteral("/sounds/open.wav"));
    QVERIFY(m_timing->saveEntry());
    QVERIFY(!m_timing->adding());
    QCOMPARE(addingSpy.size(), 2);
    QVERIFY(m_boxes.shown.isEmpty());

    const auto rows = m_db->select(QStringLiteral("select TID, TNAME, THOUR, TMINUTE, TSOUND from Timing"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), QStringLiteral("T0000000001"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("开门"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("08"));
    QCOMPARE(rows[0][3].toString(), QStringLiteral("05"));
    QCOMPARE(rows[0][4].toString(), QStringLiteral("/sounds/open.wav"));
    QCOMPARE(m_tables->tTiming.value(QStringLiteral("TTIME")).toString(), QStringLiteral("08:05"));

    // Editing an existing row: typing puts it into editing, Save stores it.
    QVERIFY(!m_timing->canSave());
    m_timing->setName(QStringLiteral("开门了"));
    QVERIFY(m_timing->canSave());
    QVERIFY(!m_timing->adding());
    QVERIFY(m_timing->saveEntry());
    QCOMPARE(m_db->scalar(QStringLiteral("select TNAME from Timing")).toString(), QStringLiteral("开门了"));
    QCOMPARE(TimingAnnouncements::hours().size(), 24);
    QCOMPARE(TimingAnnouncements::minutes().last(), QStringLiteral("59"));
    QCOMPARE(TimingAnnouncements::soundFolder(QStringLiteral("/home/desk")), QStringLiteral("/home/desk/Sound"));
}

void TestTiming::saveRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("no name") << "" << "/s/a.wav";
    QTest::newRow("blank name") << "   " << "/s/a.wav";
    QTest::newRow("no file") << "name" << "";
}

void TestTiming::saveRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    m_timing->addEntry();
    m_timing->setName(name);
    m_timing->setEntryFile(file);
    QVERIFY(!m_timing->saveEntry());
    QCOMPARE(m_refused, QStringList{QStringLiteral("播音名称或声音文件不能为空，请重新输入！")});
    QVERIFY(m_boxes.shown.isEmpty()); // the desk's page shows it
    QVERIFY(m_timing->adding());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 0);
}

void TestTiming::clashOnlyForNewEntries()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    addEntry(QStringLiteral("b"), QStringLiteral("09"), QStringLiteral("00"), QStringLiteral("/s/b.wav"));

    // A new entry at a time already used.
    m_timing->addEntry();
    m_timing->setName(QStringLiteral("c"));
    m_timing->setHour(QStringLiteral("08"));
    m_timing->setMinute(QStringLiteral("05"));
    m_timing->setEntryFile(QStringLiteral("/s/c.wav"));
    QVERIFY(!m_timing->saveEntry());
    QCOMPARE(m_refused, QStringList{QStringLiteral("指定时间段已经存在播音数据，请重新选择时间段！")});
    QVERIFY(m_timing->adding());
    QCOMPARE(m_timing->countAt(QStringLiteral("08"), QStringLiteral("05")), 1);
    // Moved on by a minute it is stored.
    m_timing->setMinute(QStringLiteral("06"));
    QVERIFY(m_timing->saveEntry());
    QVERIFY(!m_timing->adding());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 3);

    // Changing an existing entry to a used time is stored without a word.
    m_refused.clear();
    QVERIFY(m_tables->tTiming.locate(QStringLiteral("TNAME"), QStringLiteral("b")));
    m_timing->setHour(QStringLiteral("08"));
    m_timing->setMinute(QStringLiteral("05"));
    QVERIFY(m_timing->saveEntry());
    QVERIFY(m_refused.isEmpty());
    QCOMPARE(m_timing->countAt(QStringLiteral("08"), QStringLiteral("05")), 2);

    // The clash check takes the texts as parameters: quotes are just text.
    QCOMPARE(m_timing->countAt(QStringLiteral("08' or '1'='1"), QStringLiteral("05")), 0);
}

void TestTiming::addWhileAddingChecksFirst()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    m_timing->addEntry();
    m_timing->setName(QStringLiteral("clash"));
    m_timing->setHour(QStringLiteral("08"));
    m_timing->setMinute(QStringLiteral("05"));
    m_timing->setEntryFile(QStringLiteral("/s/b.wav"));
    // Add again instead of Save: the pending row is not slipped in past the
    // time check.
    m_timing->addEntry();
    QCOMPARE(m_refused.size(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 1);
    QVERIFY(m_timing->adding());
    QCOMPARE(m_timing->name(), QStringLiteral("clash"));
}

// The operator changes an entry and then picks another row in the grid:
// the change is stored as Save would store it, the editors follow the row
// picked. A change that can no longer be stored is reported, not kept.
void TestTiming::leavingAChangedRowStoresIt()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    addEntry(QStringLiteral("b"), QStringLiteral("09"), QStringLiteral("00"), QStringLiteral("/s/b.wav"));
    bv::server::data::DataSet &list = m_tables->tTiming;
    QVERIFY(list.locate(QStringLiteral("TNAME"), QStringLiteral("a")));
    m_timing->setName(QStringLiteral("a2"));
    m_timing->setMinute(QStringLiteral("30"));
    QVERIFY(m_timing->canSave());
    QVERIFY(list.moveTo(1));
    QVERIFY(!m_timing->canSave());
    QCOMPARE(m_timing->name(), QStringLiteral("b"));
    QCOMPARE(m_db->scalar(QStringLiteral("select TNAME || ' ' || TMINUTE from Timing where TSOUND='/s/a.wav'")).toString(),
             QStringLiteral("a2 30"));
    QCOMPARE(list.valueAt(0, QStringLiteral("TTIME")).toString(), QStringLiteral("08:30"));
    QCOMPARE(list.row(), 1);

    QSignalSpy problems(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    m_timing->setName(QStringLiteral("b2"));
    m_db->exec(QStringLiteral("delete from Timing where TNAME='b'"));
    QVERIFY(list.moveTo(0));
    QCOMPARE(problems.size(), 1);
    QVERIFY(firstArguments(problems).first().startsWith(QStringLiteral("定时播音的修改未能保存：")));
    QVERIFY(!m_timing->canSave());
    QCOMPARE(m_timing->name(), QStringLiteral("a2"));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 1);
    QVERIFY(m_boxes.shown.isEmpty());
    QVERIFY(m_refused.isEmpty());
}

void TestTiming::deleteDropsOrDeletes()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));

    // Delete while adding drops the new row and enables the grid.
    m_timing->addEntry();
    QVERIFY(m_timing->deleteEntry());
    QVERIFY(!m_timing->adding());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 1);

    QVERIFY(m_timing->deleteEntry());
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 0);
    QVERIFY(!m_timing->canDelete());
    QVERIFY(!m_timing->deleteEntry()); // nothing to delete
    // Asking first is the page's (the voice widgets' suite).
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestTiming::minuteTimerPlaysItsEntry()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    addEntry(QStringLiteral("b"), QStringLiteral("12"), QStringLiteral("30"), QStringLiteral("/s/b.wav"));
    addEntry(QStringLiteral("c"), QStringLiteral("08"), QStringLiteral("06"), QStringLiteral("/s/c.wav"));
    // A second entry at 08:05, made by changing c's time.
    QVERIFY(m_tables->tTiming.locate(QStringLiteral("TNAME"), QStringLiteral("c")));
    m_timing->setMinute(QStringLiteral("05"));
    QVERIFY(m_timing->saveEntry());
    QVERIFY(m_tables->tTiming.locate(QStringLiteral("TNAME"), QStringLiteral("b")));

    using R = FakeAnnouncer::Request;
    QCOMPARE(m_timing->tick(at(1, 8, 4, 59)), -1);
    QVERIFY(m_announcer.requests.isEmpty());
    // Only the first in row order plays, and the grid moves to it.
    QCOMPARE(m_timing->tick(at(1, 8, 5, 0)), 0);
    QCOMPARE(m_announcer.requests, (QList<R>{{"", "", "/s/a.wav"}}));
    QCOMPARE(m_tables->tTiming.row(), 0);
    // Once per minute, however often the minute is checked.
    QCOMPARE(m_timing->tick(at(1, 8, 5, 59)), -1);
    QCOMPARE(m_timing->tick(at(1, 12, 30, 1)), 1);
    QCOMPARE(m_tables->tTiming.row(), 1);
    // The next day it plays again.
    QCOMPARE(m_timing->tick(at(2, 8, 5, 30)), 0);
    QCOMPARE(m_announcer.requests,
             (QList<R>{{"", "", "/s/a.wav"}, {"", "", "/s/b.wav"}, {"", "", "/s/a.wav"}}));
}

void TestTiming::fireAt(const QDateTime &now)
{
    m_now = now;
    QSignalSpy checked(m_timing.get(), &TimingAnnouncements::checked);
    m_timing->timer().start(0); // the pending minute timer comes due now
    QVERIFY(checked.wait());
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.at(0).at(0).toDateTime(), now);
}

void TestTiming::minuteTimerArmsForTheNextMinute()
{
    // Switched on at 08:04:30.250 by the desk's clock: the first check is
    // at 08:05:00, once.
    m_now = at(1, 8, 4, 30, 250);
    m_timing->setTimerEnabled(true);
    QVERIFY(m_timing->timerEnabled());
    QCOMPARE(m_timing->timer().timerType(), Qt::PreciseTimer);
    QVERIFY(m_timing->timer().isSingleShot());
    QCOMPARE(m_timing->timer().interval(), 29750);

    // Each check arms it again for the next whole minute, whenever it came.
    const struct {
        QDateTime now;
        int next;
    } checks[] = {
        {at(1, 8, 5, 0), 60000},        // on time
        {at(1, 8, 6, 0, 40), 59960},    // a little late
        {at(1, 8, 6, 59, 999), 1},      // early: the boundary is a moment away
        {at(1, 8, 9, 41), 19000},       // very late, or the clock was stepped
        {at(1, 8, 2, 10), 50000},       // the clock was set back
    };
    for (const auto &c : checks) {
        fireAt(c.now);
        QVERIFY(m_timing->timer().isActive());
        QVERIFY(m_timing->timer().isSingleShot());
        QCOMPARE(m_timing->timer().interval(), c.next);
    }
    m_timing->setTimerEnabled(false);
    QVERIFY(!m_timing->timerEnabled());
    QVERIFY(!m_timing->timer().isActive());
}

void TestTiming::everyMinuteOnce_data()
{
    // Entries at 08:05 (a), 08:06 (b), 08:07 (c) and 08:30 (d); the timer
    // is switched on at 08:04:30 and then fires at these clock values.
    QTest::addColumn<QList<QDateTime>>("checks");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<QStringList>("reported");
    const QStringList abc{"/s/a.wav", "/s/b.wav", "/s/c.wav"};
    QTest::newRow("on time") << QList<QDateTime>{at(1, 8, 5), at(1, 8, 6), at(1, 8, 7)} << abc << QStringList();
    QTest::newRow("one late tick") << QList<QDateTime>{at(1, 8, 7, 20)} << abc << QStringList();
    QTest::newRow("late, then early, then on time")
        << QList<QDateTime>{at(1, 8, 6, 40), at(1, 8, 6, 59, 999), at(1, 8, 7, 0, 1), at(1, 8, 7, 30)} << abc
        << QStringList();
    QTest::newRow("clock stepped forward")
        << QList<QDateTime>{at(1, 8, 5), at(1, 8, 7, 0, 500), at(1, 8, 8)} << abc << QStringList();
    QTest::newRow("clock set back")
        << QList<QDateTime>{at(1, 8, 7), at(1, 8, 5, 30), at(1, 8, 6), at(1, 8, 7, 30), at(1, 8, 8)} << abc
        << QStringList();
    QTest::newRow("many checks in one minute")
        << QList<QDateTime>{at(1, 8, 5), at(1, 8, 5, 1), at(1, 8, 5, 30), at(1, 8, 5, 59, 999)}
        << QStringList{"/s/a.wav"} << QStringList();
    // A gap beyond the catch-up window is a clock step, not a late tick:
    // what was missed is not played long after its time, but the desk is
    // told which entries they were; the minute now is played.
    QTest::newRow("clock stepped far forward")
        << QList<QDateTime>{at(1, 8, 30, 20)} << QStringList{"/s/d.wav"}
        << QStringList{QStringLiteral("08:05 至 08:29 的定时播音已错过，未补播：a（08:05）、b（08:06）、c（08:07）")};
    // A day without checks (the desk asleep): the day's entries since are
    // reported, and the entry of the minute is played again.
    QTest::newRow("the next day")
        << QList<QDateTime>{at(1, 8, 5), at(2, 8, 5)} << QStringList{"/s/a.wav", "/s/a.wav"}
        << QStringList{QStringLiteral("2024-03-01 08:06 至 2024-03-02 08:04 的定时播音已错过，未补播：b（08:06）、c（08:07）、d（08:30）")};
}

void TestTiming::everyMinuteOnce()
{
    QFETCH(QList<QDateTime>, checks);
    QFETCH(QStringList, played);
    QFETCH(QStringList, reported);
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    addEntry(QStringLiteral("b"), QStringLiteral("08"), QStringLiteral("06"), QStringLiteral("/s/b.wav"));
    addEntry(QStringLiteral("c"), QStringLiteral("08"), QStringLiteral("07"), QStringLiteral("/s/c.wav"));
    addEntry(QStringLiteral("d"), QStringLiteral("08"), QStringLiteral("30"), QStringLiteral("/s/d.wav"));
    QSignalSpy problems(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    m_now = at(1, 8, 4, 30);
    m_timing->setTimerEnabled(true);
    for (const QDateTime &now : checks)
        fireAt(now);
    QStringList files;
    for (const FakeAnnouncer::Request &r : m_announcer.requests)
        files << r.file;
    QCOMPARE(files, played);
    QCOMPARE(firstArguments(problems), reported);
}

void TestTiming::tickLeavesPendingRowAlone()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    m_timing->addEntry();
    m_timing->setName(QStringLiteral("half typed"));
    // Due while the operator is adding: it plays, and the new row is neither
    // stored unchecked nor lost.
    QCOMPARE(m_timing->tick(at(1, 8, 5)), 0);
    QCOMPARE(m_announcer.requests.size(), 1);
    QVERIFY(m_timing->adding());
    QCOMPARE(m_timing->name(), QStringLiteral("half typed"));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 1);
}

void TestTiming::playNowAndTimerSwitch()
{
    addEntry(QStringLiteral("a"), QStringLiteral("08"), QStringLiteral("05"), QStringLiteral("/s/a.wav"));
    m_timing->playEntry();
    // A new row without a file: the request still goes (music dips, nothing heard).
    m_timing->addEntry();
    m_timing->playEntry();
    using R = FakeAnnouncer::Request;
    QCOMPARE(m_announcer.requests, (QList<R>{{"", "", "/s/a.wav"}, {"", "", ""}}));

    QVERIFY(!m_timing->timerEnabled());
    m_now = at(1, 8, 4, 30);
    m_timing->setTimerEnabled(true);
    QVERIFY(m_timing->timerEnabled());
    QVERIFY(m_timing->timer().isActive());
    m_timing->setTimerEnabled(false);
    QVERIFY(!m_timing->timerEnabled());
    QVERIFY(!m_timing->timer().isActive());
    // Off: Play now still plays.
    m_timing->playEntry();
    QCOMPARE(m_announcer.requests.size(), 3);
}

QTEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
