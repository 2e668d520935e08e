// Open calls announced again, on a clock the test moves and a scheduler it
// records (no waiting): each open call of today every N seconds after its
// arrival or its last reminder, until it is taken or its day ends; 0 never.
// The desk hears it as a pop-up and, for voice calls, spoken.

#include "tests/server/net/netfixture.h"

#include "server/desk/core/callreminder.h"
#include "server/desk/core/calltaking.h"

#include <QtTest>

using namespace bv::server::net::test;
using bv::server::desk::CallReminder;
using bv::server::desk::CallTaking;

namespace {

// One moment of a case: the clock set to `at` (seconds after 23:50:00 of
// 2024-03-15; 600 is midnight), optionally a call taken or the interval
// changed first, then a check. What is announced and the next check asked.
struct Step {
    int at;
    QStringList reminded;  // the calls' machines, in the order announced
    int nextMs;            // -1: no check asked
    QString take = {};     // the machine whose call is taken before the check
    int interval = -2;     // a new interval before the check (-2: unchanged)
};

struct CallAt {
    QString host;
    int at; // seconds after 23:50:00
};

QDateTime moment(int seconds)
{
    return QDateTime(QDate(2024, 3, 15), QTime(23, 50)).addSecs(seconds);
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<CallAt>)

class TestDeskCallReminder : public QObject {
    Q_OBJECT
private slots:
    void timing_data();
    void timing();
    void deskHearsTheReminder();
    void manyOpenCallsAreRemindedTogether();
};

void TestDeskCallReminder::timing_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<CallAt>>("calls");
    QTest::addColumn<QList<Step>>("steps");
    const int idle = CallReminder::kIdleCheckMs;

    QTest::newRow("every 60 s until taken")
        << 60 << QList<CallAt>{{"pc01", 0}}
        << QList<Step>{{1, {}, idle},
                       {59, {}, 1000},
                       {60, {"pc01"}, idle},
                       {119, {}, 1000},
                       {120, {"pc01"}, idle},
                       {150, {}, idle, "pc01"},
                       {180, {}, idle},
                       {600, {}, idle}};
    QTest::newRow("a late check announces once and counts from then")
        << 60 << QList<CallAt>{{"pc01", 0}}
        << QList<Step>{{200, {"pc01"}, idle}, {259, {}, 1000}, {260, {"pc01"}, idle}};
    QTest::newRow("0 never repeats")
        << 0 << QList<CallAt>{{"pc01", 0}} << QList<Step>{{60, {}, -1}, {3600, {}, -1}};
    QTest::newRow("two calls, each on its own count, the nearer asked")
        << 10 << QList<CallAt>{{"pc01", 0}, {"pc02", 4}}
        << QList<Step>{{5, {}, 5000}, {10, {"pc01"}, 4000}, {14, {"pc02"}, idle}, {20, {"pc01"}, 4000}};
    QTest::newRow("the day ends: yesterday's open call is quiet")
        << 60 << QList<CallAt>{{"pc01", 530}}
        << QList<Step>{{590, {"pc01"}, idle}, {650, {}, idle}, {720, {}, idle}};
    QTest::newRow("a changed interval applies at once")
        << 60 << QList<CallAt>{{"pc01", 0}}
        << QList<Step>{{20, {}, idle}, {21, {"pc01"}, 5000, {}, 5}, {26, {"pc01"}, 5000},
                       {30, {}, -1, {}, 0}, {100, {"pc01"}, idle, {}, 60}};
}

void TestDeskCallReminder::timing()
{
    QFETCH(int, interval);
    QFETCH(QList<CallAt>, calls);
    QFETCH(QList<Step>, steps);
    CoreFixture f;
    QHash<QString, QString> cidOf;
    for (const CallAt &c : calls) {
        const QString cid = f.db->newId("C");
        f.tables->calls.record(cid, c.host, "10.0.0." + c.host.right(1), "呼叫服务员", moment(c.at));
        cidOf.insert(c.host, cid);
    }
    int seconds = interval;
    CallReminder reminder(f.tables->calls, [&seconds] { return seconds; });
    QList<int> asked;
    reminder.setScheduler([&asked](int ms) { asked.append(ms); });
    QStringList reminded;
    connect(&reminder, &CallReminder::remind, this,
            [&reminded](const bv::server::data::CallTable::Call &c) { reminded << c.host; });
    CallTaking taking(*f.tables, {});
    for (const Step &s : steps) {
        const QString where = QStringLiteral("at %1 s").arg(s.at);
        f.clock = moment(s.at);
        if (!s.take.isEmpty())
            taking.takeCall(cidOf.value(s.take));
        if (s.interval != -2)
            seconds = s.interval;
        reminded.clear();
        asked.clear();
        reminder.check();
        QVERIFY2(reminded == s.reminded, qPrintable(where + ": " + reminded.join(',')));
        QVERIFY2(asked == QList<int>{s.nextMs}, qPrintable(where + ": " + QString::number(asked.value(0, -99))));
    }
    reminder.stop();
    asked.clear();
    reminder.check();
    QVERIFY(asked == QList<int>{});
}

// The desk announces a reminder as a pop-up leading to the call and, with
// voice calls on, speaks it as the staff call it is (a text call as a call
// for the waiter); with voice calls off only the pop-up.
void TestDeskCallReminder::deskHearsTheReminder()
{
    CoreFixture f;
    f.tables->calls.record("C0000000001", "pc01", "10.0.0.1", "呼叫网管", f.clock.addSecs(-60));
    f.tables->calls.record("C0000000002", "pc02", "10.0.0.2", "来杯热水", f.clock.addSecs(-60));
    CallReminder reminder(f.tables->calls, [] { return 60; });
    reminder.setScheduler([](int) {});
    connect(&reminder, &CallReminder::remind, f.feed.get(), &bv::server::desk::DeskFeed::remindCall);
    reminder.check();
    QCOMPARE(f.announcer.requests.size(), 2);
    QCOMPARE(f.announcer.requests[0].hosts, QStringLiteral("pc01"));
    QCOMPARE(f.announcer.requests[0].kind, QStringLiteral("CWG"));
    QCOMPARE(f.announcer.requests[1].hosts, QStringLiteral("pc02"));
    QCOMPARE(f.announcer.requests[1].kind, QStringLiteral("CFWY"));
    QCOMPARE(f.desk.tips.size(), 2);
    QCOMPARE(f.desk.tips[0].title, QStringLiteral("未处理呼叫"));
    QCOMPARE(f.desk.tips[0].id, QStringLiteral("C0000000001"));
    QCOMPARE(f.desk.tips[0].kind, bv::server::desk::TipKind::Call);
    QCOMPARE(f.desk.tips[1].text, QStringLiteral("机号:pc02\rIP地址:10.0.0.2\r来杯热水\r呼叫时间:14:29:05"));

    f.desk.settings.voiceCalls = false;
    f.clock = f.clock.addSecs(60);
    reminder.check();
    QCOMPARE(f.announcer.requests.size(), 2);
    QCOMPARE(f.desk.tips.size(), 4);
}

// An evening with many calls left open: one pop-up saying how many, one
// voice for each kind naming a few machines, and the next look no sooner
// than the gap, instead of a pop-up and a voice for every call.
void TestDeskCallReminder::manyOpenCallsAreRemindedTogether()
{
    CoreFixture f;
    for (int i = 0; i < 40; ++i)
        f.tables->calls.record(QStringLiteral("C%1").arg(i + 1, 10, 10, QLatin1Char('0')),
                               QStringLiteral("pc%1").arg(i % 8), QStringLiteral("10.0.0.%1").arg(i % 8 + 1),
                               i % 2 ? QStringLiteral("呼叫网管") : QStringLiteral("来杯热水"),
                               f.clock.addSecs(-60 - (40 - i)));
    CallReminder reminder(f.tables->calls, [] { return 60; });
    QList<int> asked;
    reminder.setScheduler([&asked](int ms) { asked.append(ms); });
    int single = 0;
    connect(&reminder, &CallReminder::remind, this, [&single] { ++single; });
    connect(&reminder, &CallReminder::remindMany, f.feed.get(), &bv::server::desk::DeskFeed::remindCalls);
    reminder.check();
    QCOMPARE(single, 0);
    QCOMPARE(f.desk.tips.size(), 1);
    QCOMPARE(f.desk.tips[0].title, QStringLiteral("未处理呼叫"));
    QCOMPARE(f.desk.tips[0].id, QStringLiteral("C0000000001"));
    QVERIFY2(f.desk.tips[0].text.startsWith(QStringLiteral("共 40 个呼叫未处理\r机号:pc0 来杯热水 ")),
             qPrintable(f.desk.tips[0].text));
    QCOMPARE(f.announcer.requests.size(), 2);
    QCOMPARE(f.announcer.requests[0].hosts, QStringLiteral("pc1|pc3|pc5|pc7"));
    QCOMPARE(f.announcer.requests[0].kind, QStringLiteral("CWG"));
    QCOMPARE(f.announcer.requests[1].hosts, QStringLiteral("pc0|pc2|pc4|pc6"));
    QCOMPARE(f.announcer.requests[1].kind, QStringLiteral("CFWY"));
    QCOMPARE(asked, QList<int>{CallReminder::kBurstGapMs});
    // A minute on, the same forty again: still one pop-up.
    f.clock = f.clock.addSecs(60);
    reminder.check();
    QCOMPARE(f.desk.tips.size(), 2);
    QCOMPARE(single, 0);
}

QTEST_GUILESS_MAIN(TestDeskCallReminder)
#include "tst_deskcallreminder.moc"
