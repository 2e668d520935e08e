// The table classes, the only code that writes rows: each statement on a
// real file, what it leaves in the table, that it announces the write once
// (and not a refused one), and which writes skip the per-commit flush.

#include "server/data/calltable.h"
#include "server/data/goodstable.h"
#include "server/data/musictable.h"
#include "server/data/onlinetable.h"
#include "server/data/recordnumbers.h"
#include "server/data/rejectcalltable.h"
#include "server/data/saletable.h"
#include "server/data/settings.h"
#include "server/data/timingtable.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace bv::server::data;

// Checks each table class by calling its methods on a TestDb and then reading the rows back,
// mostly with plain SQL on the same database, so a fault in a class's own lookups cannot hide a
// fault in its writes. Each test function builds its own TestDb, and no rows or members are shared
// between tests. Within one test the steps build on each other: rowids, counts and the clock carry
// on from earlier lines, so moving or dropping a write changes what later checks expect. The last
// test runs one chosen write per data row and listens to the signal that the classes share through
// StoredTable.
class TestStoredTables : public QObject {
    Q_OBJECT
private slots:
    void callsRecordedAndCleanedUp();
    void ordersRecordedFoundAndConfirmed();
    void goodsAddedChangedRemoved();
    void oneBlockPerAddress();
    void onLineListFollowsMachines();
    void timingAndMusic();
    void numbersAndSettings();
    // Qt Test pairs the two by name: the function ending in _data fills the table, and
    // everyWriteAnnouncedOnce runs once for each of its rows.
    void everyWriteAnnouncedOnce_data();
    void everyWriteAnnouncedOnce();
};

void TestStoredTables::callsRecordedAndCleanedUp()
{
    TestDb t;
    CallTable calls(*t);
    const QDateTime when(QDate(2024, 6, 10), QTime(9, 0));
    const qint64 rowid = calls.record("C0000000001", "a001", "192.168.0.1", "呼叫网管", when);
    QCOMPARE(t->scalar("select rowid from Call where CID='C0000000001'").toLongLong(), rowid);
    const auto row = t->select("select CID, CHOST, CIP, CTYPE, CDATE from Call").first();
    QCOMPARE(row, (QVariantList{"C0000000001", "a001", "192.168.0.1", "呼叫网管", when}));
    QVERIFY(calls.holds("C0000000001", "a001", "192.168.0.1", "呼叫网管", when));
    QVERIFY(!calls.holds("C0000000001", "a001", "192.168.0.1", "呼叫服务员", when));
    // Pasted into the SQL text, this id would close its literal and the condition would hold for
    // the stored call. Compared as a value, it equals no CID.
    QVERIFY(!calls.holds("C0000000001' or '1'='1", "a001", "192.168.0.1", "呼叫网管", when));
    // The clean-up takes that one day: five days ago, not four or six.
    for (int day : {4, 5, 6})
        calls.record(QString("D%1").arg(day), "a", "ip", "t", QDateTime(t.clock.date().addDays(-day), QTime(23, 59, 59)));
    // Days are calendar dates, not spans of 24 hours. At 23:59:59 the D5 row is normally a little
    // short of five full days old and must still go, while D6 lies one second before that day
    // begins and must stay.
    calls.removeDaysOld(5);
    // group_concat promises no order of its own, so the sub-select sorts the ids first.
    QCOMPARE(t->scalar("select group_concat(CID) from (select CID from Call order by CID)").toString(),
             QString("C0000000001,D4,D6"));
}

// An order number may occur on several rows, so find() takes the number but confirm() and refuse()
// take a rowid. The rowids from record() and find() carry the test from one step to the next.
void TestStoredTables::ordersRecordedFoundAndConfirmed()
{
    TestDb t;
    SaleTable sales(*t);
    // Two goods share the id G1, so the lookup has to settle on one of them; the checks below
    // expect the first, 可乐 with 瓶.
    t->exec("insert into Goods (GID, GNAME, GUNIT) values ('G1', '可乐', '瓶'), ('G1', '第二个', '个')");
    const QDateTime when(QDate(2024, 6, 10), QTime(9, 0));
    const qint64 first = sales.record("S1", "G1", 2, "10.0.0.1", "pc1", when, "少冰");
    sales.record("S1", "G1", 5, "10.0.0.9", "pc9", when, QString()); // a second row of that number
    sales.record("S2", "G9", 1, "10.0.0.2", "pc2", when, QString());   // goods gone
    QCOMPARE(t->scalar("select SCONFIRM from Sale where rowid=?", {first}).toBool(), false);
    QVERIFY(sales.holds("S1", "G1", 2, "10.0.0.1", "pc1", when, "少冰"));
    // The remark belongs to the match: the same order without 少冰 counts as a different one.
    QVERIFY(!sales.holds("S1", "G1", 2, "10.0.0.1", "pc1", when, QString()));

    // The first order of the number, its goods as the lists look it up.
    const auto order = sales.find("S1");
    QVERIFY(order);
    QCOMPARE(order->rowid, first);
    // The count tells the two S1 rows apart: 2 is the first, 5 the second.
    QCOMPARE(order->count.toLongLong(), 2);
    QCOMPARE(order->ip, QString("10.0.0.1"));
    QCOMPARE(order->goodsName, QString("可乐"));
    QCOMPARE(order->goodsUnit, QString("瓶"));
    const auto gone = sales.find("S2");
    // An order whose goods no longer exist is still found, with empty name and unit, so it can
    // still be settled further down.
    QVERIFY(gone && gone->goodsName.isEmpty() && gone->goodsUnit.isEmpty());
    QVERIFY(!sales.find("S3"));
    QVERIFY(!sales.find("x' or '1'='1"));

    QCOMPARE(order->host, QString("pc1"));
    QCOMPARE(order->state, SaleTable::State::Open);

    QVERIFY(sales.confirm(order->rowid));
    // One confirmed row, though two carry the number S1. The next check, SCOUNT 2, shows it is the
    // row whose rowid was given.
    QCOMPARE(t->scalar("select count(*) from Sale where SCONFIRM").toInt(), 1);
    QCOMPARE(t->scalar("select SCOUNT from Sale where SCONFIRM").toInt(), 2);
    QCOMPARE(sales.find("S1")->state, SaleTable::State::Confirmed);

    // An order is settled once: confirmed or refused, never both, never twice.
    QVERIFY(!sales.confirm(order->rowid));
    QVERIFY(!sales.refuse(order->rowid));
    QVERIFY(sales.refuse(gone->rowid));
    QCOMPARE(sales.find("S2")->state, SaleTable::State::Refused);
    QVERIFY(!sales.refuse(gone->rowid));
    QVERIFY(!sales.confirm(gone->rowid));
    // Refusal has its own column. SCONFIRM stays false on a refused order, so that column alone
    // does not tell refused from open.
    QCOMPARE(t->select("select SCONFIRM, SREFUSED from Sale where SID='S2'").first(), (QVariantList{false, true}));
    // An unknown rowid gives false and no exception, the same answer as for an order already
    // settled.
    QVERIFY(!sales.confirm(987654));

    // The clean-up removes that day's unconfirmed orders only, refused ones
    // among them.
    const QDateTime fiveDaysAgo(t.clock.date().addDays(-5), QTime(12, 0));
    QVERIFY(sales.confirm(sales.record("Y", "G1", 1, "ip", "h", fiveDaysAgo, QString())));
    sales.record("N", "G1", 1, "ip", "h", fiveDaysAgo, QString());
    QVERIFY(sales.refuse(sales.record("R", "G1", 1, "ip", "h", fiveDaysAgo, QString())));
    sales.removeUnconfirmedDaysOld(5);
    QCOMPARE(t->scalar("select count(*) from Sale where SID in ('Y', 'N', 'R')").toInt(), 1);
    QCOMPARE(t->scalar("select SID from Sale where SDATE=?", {fiveDaysAgo}).toString(), QString("Y"));
}

void TestStoredTables::goodsAddedChangedRemoved()
{
    TestDb t;
    GoodsTable goods(*t);
    // Field names match in either case: a name the table does not know would throw, yet "gname" is
    // accepted.
    const qint64 rowid = goods.add({{"GID", "G0000000001"}, {"gname", "可乐"}, {"GPRICE", "2.5"}});
    const auto row = t->select("select GID, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO from Goods where rowid=?", {rowid}).first();
    QCOMPARE(row.at(0).toString(), QString("G0000000001"));
    // Money counts in ten-thousandths of a yuan: 2.5 × 10000 = 25000.
    QCOMPARE(row.at(2).value<Money>(), Money{25000}); // 2.5 yuan, not the text
    QVERIFY(row.at(3).isNull());
    QCOMPARE(row.at(4).toBool(), false); // not hidden unless asked
    QVERIFY(row.at(5).isNull());

    // Only the fields given are written.
    t->exec("update Goods set GUNIT='瓶' where rowid=?", {rowid});
    goods.change(rowid, {{"GNAME", "百事可乐"}, {"GHIDE", true}});
    const auto changed = t->select("select GNAME, GUNIT, GHIDE, GPRICE from Goods").first();
    QCOMPARE(changed, (QVariantList{"百事可乐", "瓶", true, QVariant::fromValue(Money{25000})}));
    // An empty set of changes must return quietly, without building an update that has no columns.
    goods.change(rowid, {}); // nothing to store
    // Refused: a field that is not the table's, a value that does not fit,
    // a goods deleted meanwhile. Nothing is written.
    QVERIFY_THROWS_EXCEPTION(DbError, goods.change(rowid, {{"GNAME", "x"}, {"GNAME; drop table Goods", "x"}}));
    QVERIFY_THROWS_EXCEPTION(DbError, goods.change(rowid, {{"GPRICE", "2元"}}));
    QVERIFY_THROWS_EXCEPTION(DbError, goods.add({{"SID", "S1"}}));
    QCOMPARE(t->scalar("select GNAME from Goods").toString(), QString("百事可乐"));
    goods.remove(rowid);
    QCOMPARE(t->scalar("select count(*) from Goods").toInt(), 0);
    // Changing a missing row throws, because the caller's values would be lost. Removing one does
    // not, because the row is already gone as wanted.
    QVERIFY_THROWS_EXCEPTION(DbError, goods.change(rowid, {{"GNAME", "x"}}));
    goods.remove(rowid); // gone already: nothing to do
    goods.remove(-1);    // no row
}

void TestStoredTables::oneBlockPerAddress()
{
    TestDb t;
    RejectCallTable blocks(*t);
    const QDateTime later = t.clock.addSecs(3600);
    blocks.block("192.168.0.7", "pc07", later);
    blocks.block("192.168.0.70", "pc70", later);
    // A second block of the address replaces the first row's host and end,
    // earlier or later.
    t->exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('192.168.0.7', 'stray', ?)", {later});
    blocks.block("192.168.0.7", "pc07b", t.clock.addSecs(60));
    const auto rows = t->select("select RCIP, RCHOST, RCDATE from RejectCall order by rowid");
    // Still three rows: the new block updated the first row of its address, moving its end from
    // 3600 to 60 seconds ahead, and left the stray one alone.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), (QVariantList{"192.168.0.7", "pc07b", t.clock.addSecs(60)}));
    QCOMPARE(rows.at(1), (QVariantList{"192.168.0.70", "pc70", later}));
    QCOMPARE(rows.at(2).at(1).toString(), QString("stray"));
    blocks.lift(t->scalar("select rowid from RejectCall where RCHOST='stray'").toLongLong());
    QCOMPARE(t->scalar("select count(*) from RejectCall").toInt(), 2);
    // Ended blocks go at the listener's start: up to and including now.
    blocks.block("192.168.0.1", "ended", t.clock);
    // The block just added ends exactly at the clock's time and goes. The one for pc07b has 60
    // seconds left and stays.
    blocks.removeEnded();
    QCOMPARE(t->scalar("select group_concat(RCHOST) from RejectCall").toString(), QString("pc07b,pc70"));
    // 61 seconds on, the block for pc07b ended one second ago, while the one for pc70 still has
    // 3539 seconds to run.
    t.clock = t.clock.addSecs(61);
    blocks.removeEnded();
    QCOMPARE(t->scalar("select group_concat(RCHOST) from RejectCall").toString(), QString("pc70"));
}

void TestStoredTables::onLineListFollowsMachines()
{
    TestDb t;
    OnLineTable online(*t);
    online.logOn("pc01", "192.168.0.1", "5001", t.clock);
    online.logOn("pc02", "192.168.0.2", "5002", t.clock);
    // The same machine again from another port, under another name: one row.
    const QDateTime again = t.clock.addSecs(30);
    // The address identifies the machine. Host, port and time are overwritten in its row, so the
    // count stays at two.
    online.logOn("pc01b", "192.168.0.1", "5003", again);
    QCOMPARE(t->scalar("select count(*) from OnLine").toInt(), 2);
    QCOMPARE(t->select("select OLHOST, OLIP, OLPORT, OLDATE from OnLine where OLIP='192.168.0.1'").first(),
             (QVariantList{"pc01b", "192.168.0.1", "5003", again}));
    QCOMPARE(online.hostOf("192.168.0.1"), QString("pc01b"));
    QCOMPARE(online.hostOf("192.168.0.9"), QString());
    QCOMPARE(online.hostOf("x' or '1'='1"), QString());
    // The old connection's port finds nothing; the new one finds the row.
    QCOMPARE(online.rowOf("192.168.0.1", "5001"), -1);
    const qint64 row = online.rowOf("192.168.0.1", "5003");
    QVERIFY(row > 0);
    online.logOff(row);
    QCOMPARE(online.hostOf("192.168.0.1"), QString());
    QCOMPARE(t->scalar("select count(*) from OnLine").toInt(), 1);
    online.clear();
    QCOMPARE(t->scalar("select count(*) from OnLine").toInt(), 0);
}

void TestStoredTables::timingAndMusic()
{
    TestDb t;
    TimingTable timing(*t);
    const qint64 rowid = timing.add({{"TID", "T0000000001"}, {"TNAME", "开门"}, {"THOUR", "08"}, {"TMINUTE", "05"},
                                     {"TSOUND", "/s/a.wav"}});
    timing.add({{"TID", "T0000000002"}, {"THOUR", "08"}, {"TMINUTE", "05"}});
    // Hour and minute are stored and compared as texts with their leading zero, "08" and "05".
    // Both entries share that time, hence 2.
    QCOMPARE(timing.countAt("08", "05"), 2);
    QCOMPARE(timing.countAt("08' or '1'='1", "05"), 0); // texts, not SQL
    timing.change(rowid, {{"TMINUTE", "06"}});
    QCOMPARE(timing.countAt("08", "06"), 1);
    QCOMPARE(t->scalar("select TNAME from Timing where rowid=?", {rowid}).toString(), QString("开门"));

    MusicTable music(*t);
    const qint64 song = music.add("M0000000001", "月亮代表我的心", "邓丽君", "", "/music/a.mp3");
    music.add("M0000000002", "", "", "", "/music/b.mp3");
    QCOMPARE(t->select("select MID, MTITLE, MARTIST, MALBUM, MFILE from Music where rowid=?", {song}).first(),
             (QVariantList{"M0000000001", "月亮代表我的心", "邓丽君", "", "/music/a.mp3"}));
    QVERIFY(music.contains("/music/a.mp3"));
    // Paths are compared with case, so A.mp3 and a.mp3 are different files.
    QVERIFY(!music.contains("/music/A.mp3"));
    // Entries are removed by their MID but looked up by file path, so the check below asks for the
    // path that went with this id.
    music.removeEntry("M0000000001");
    QVERIFY(!music.contains("/music/a.mp3"));
    QCOMPARE(t->scalar("select count(*) from Music").toInt(), 1);
}

void TestStoredTables::numbersAndSettings()
{
    TestDb t;
    RecordNumbers numbers(*t);
    // Each prefix has its own counter: G goes to 1 and then 2, while T starts again at 1. The
    // number is padded to ten digits.
    QCOMPARE(numbers.next("G"), QString("G0000000001"));
    QCOMPARE(t->newId("G"), QString("G0000000002")); // one counter, however asked
    QCOMPARE(numbers.next("T"), QString("T0000000001"));
    Settings settings(*t);
    QCOMPARE(settings.load("网吧名称"), QString());
    settings.save("网吧名称", "星星网吧");
    QCOMPARE(t->loadSysSet("网吧名称"), QString("星星网吧"));
    t->saveSysSet("网吧名称", "月亮网吧");
    QCOMPARE(settings.load("网吧名称"), QString("月亮网吧"));
    // Both ways of saving wrote to the same row: the second save replaced the value and did not
    // add another.
    QCOMPARE(t->scalar("select count(*) from SysSet").toInt(), 1);
}

// Every write announces itself once, after it took effect, while its
// statement's durability is in force: the on-line list's writes alone run
// without the per-commit flush (synchronous NORMAL = 1, else FULL = 2). A
// refused write announces nothing.
void TestStoredTables::everyWriteAnnouncedOnce_data()
{
    // A key into the map of writes below, not the name of a database table. A key missing there
    // makes writes.at() throw.
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("synchronous");
    // True when the write itself throws. Refusing an order is a write that succeeds, so its row
    // says false.
    QTest::addColumn<bool>("refused");
    QTest::newRow("call recorded") << "call" << 2 << false;
    QTest::newRow("order confirmed") << "confirm" << 2 << false;
    QTest::newRow("order refused") << "refuse" << 2 << false;
    QTest::newRow("goods added") << "goods" << 2 << false;
    QTest::newRow("goods change refused") << "goods refused" << 2 << true;
    QTest::newRow("block") << "block" << 2 << false;
    QTest::newRow("timing entry") << "timing" << 2 << false;
    // The test adds no entry M1, so this removal matches no row and is still expected to announce
    // itself once.
    QTest::newRow("music removed") << "music" << 2 << false;
    QTest::newRow("log-on") << "logon" << 1 << false;
    QTest::newRow("log-off") << "logoff" << 1 << false;
    // Emptying the list keeps the full flush; of the on-line writes listed here, only log-on and
    // log-off run at 1.
    QTest::newRow("on-line list emptied") << "clear" << 2 << false;
}

void TestStoredTables::everyWriteAnnouncedOnce()
{
    QFETCH(QString, table);
    QFETCH(int, synchronous);
    QFETCH(bool, refused);
    TestDb t;
    CallTable calls(*t);
    SaleTable sales(*t);
    GoodsTable goods(*t);
    RejectCallTable blocks(*t);
    TimingTable timing(*t);
    MusicTable music(*t);
    OnLineTable online(*t);
    // The open order and the logged-on machine are what confirm, refuse and log-off work on. They
    // are written before the signal is connected, so their own announcements are not counted.
    const qint64 order = sales.record("S1", "G1", 1, "ip", "h", t.clock, QString());
    online.logOn("pc01", "10.0.0.1", "5000", t.clock);
    const std::map<QString, std::pair<StoredTable *, std::function<void()>>> writes = {
        {"call", {&calls, [&] { calls.record("C1", "h", "ip", "t", t.clock); }}},
        {"confirm", {&sales, [&] { sales.confirm(order); }}},
        {"refuse", {&sales, [&] { sales.refuse(order); }}},
        {"goods", {&goods, [&] { goods.add({{"GID", "G1"}}); }}},
        {"goods refused", {&goods, [&] { goods.change(12345, {{"GNAME", "x"}}); }}},
        {"block", {&blocks, [&] { blocks.block("10.0.0.1", "h", t.clock); }}},
        {"timing", {&timing, [&] { timing.add({{"TID", "T1"}}); }}},
        {"music", {&music, [&] { music.removeEntry("M1"); }}},
        {"logon", {&online, [&] { online.logOn("pc02", "10.0.0.2", "5000", t.clock); }}},
        {"logoff", {&online, [&] { online.logOff(online.rowOf("10.0.0.1", "5000")); }}},
        {"clear", {&online, [&] { online.clear(); }}},
    };
    const auto &[writer, write] = writes.at(table);
    QList<int> seen;
    connect(writer, &StoredTable::changed, this,
            [&] { seen << t->scalar("PRAGMA synchronous").toInt(); });
    if (refused) {
        QVERIFY_THROWS_EXCEPTION(DbError, write());
        QVERIFY(seen.isEmpty());
    } else {
        write();
        // Comparing whole lists checks number and value together: a write announced twice would
        // give {2, 2} and fail.
        QCOMPARE(seen, QList<int>{synchronous});
    }
    // Checked after refused writes too. A setting left at 1 would carry over to whatever this
    // connection commits next.
    QCOMPARE(t->scalar("PRAGMA synchronous").toInt(), 2); // every other commit flushes again
}

// This main creates a QCoreApplication, so no display is needed. The moc include after it must
// stay, because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestStoredTables)
#include "tst_storedtables.moc"
