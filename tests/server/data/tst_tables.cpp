#include "common/log/problemlog.h"
#include "server/data/rowdraft.h"
#include "server/data/tables.h"
#include "server/data/timingtable.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::server::data;

class TestTables : public QObject {
    Q_OBJECT
private slots:
    void closedUntilFirstOpen();
    void openAllOrderAndReopen();
    void closedTablesRefuseDrafts();
    void todaysCallsFollowPostsAndDeletes();
    void saleViewsCarryLookups();
    void confirmingThroughTheTodayList();
    void confirmingThroughTheTable();
    void goodsChangesReachSaleViews();
    void todaysListsBreakTiesByRecordNumber();
    void rowsWrittenByOthersMoveTodaysListsToNewest();
    void timingTime();
    void listsThatCannotBeReadAgainDoNotUndoTheWrite();
    void historyFilterOnTheTable();
};

static void recordCall(Tables &t, const QString &host, const QDateTime &when)
{
    t.calls.record(t.database().newId("C"), host, "192.168.0.1", "呼叫网管", when);
}

static void recordSale(Tables &t, const QString &gid, int count, const QDateTime &when, bool confirmed = false)
{
    const qint64 rowid = t.sales.record(t.database().newId("S"), gid, count, "192.168.0.2", "a002", when, QString());
    if (confirmed)
        t.sales.confirm(rowid);
}

void TestTables::closedUntilFirstOpen()
{
    TestDb db;
    db->exec("insert into Call (CID, CDATE) values ('C1', ?)", {db.clock});
    Tables t(*db);
    QVERIFY(!t.isOpen());
    for (DataSet *ds : {&t.tOnLine, &t.tCall, &t.tRejectCall, &t.tGoods, &t.tSale, &t.tTiming, &t.tMusic,
                        &t.qCallToday, &t.qSaleNo, &t.qSaleYes}) {
        QVERIFY(!ds->isOpen());
        QCOMPARE(ds->recordCount(), 0);
    }
}

void TestTables::openAllOrderAndReopen()
{
    TestDb db;
    Tables t(*db);
    QStringList order;
    const QList<QPair<QString, DataSet *>> all = {
        {"OnLine", &t.tOnLine}, {"Call", &t.tCall}, {"RejectCall", &t.tRejectCall}, {"Goods", &t.tGoods},
        {"Sale", &t.tSale}, {"Timing", &t.tTiming}, {"Music", &t.tMusic}, {"qCallToday", &t.qCallToday},
        {"qSaleNo", &t.qSaleNo}, {"qSaleYes", &t.qSaleYes}};
    for (const auto &[name, ds] : all)
        connect(ds, &DataSet::afterOpen, this, [&order, name = name] { order << name; });
    t.openAll();
    QCOMPARE(order, QStringList({"OnLine", "qCallToday", "Call", "RejectCall", "Goods", "qSaleNo", "qSaleYes",
                                 "Sale", "Timing", "Music"}));
    for (const auto &[name, ds] : all)
        QVERIFY2(ds->isOpen(), qPrintable(name));

    // Reopening reads what the clean-up left.
    recordCall(t, "a001", db.clock);
    QCOMPARE(t.qCallToday.recordCount(), 1);
    db->cleanUp(0);
    t.openAll();
    QCOMPARE(t.tCall.recordCount(), 0);
    QCOMPARE(t.qCallToday.recordCount(), 0);
}

// Before the listener starts the desk has nothing to add a row to: a row
// cannot be drafted for a closed list. (The desk's actions check it the
// same way; the listener's own writers are not the desk's lists.)
void TestTables::closedTablesRefuseDrafts()
{
    TestDb db;
    Tables t(*db);
    for (DataSet *ds : {&t.tCall, &t.tSale, &t.tGoods, &t.tRejectCall, &t.tTiming, &t.tMusic, &t.qSaleNo}) {
        RowDraft draft(*ds);
        QVERIFY_THROWS_EXCEPTION(DbError, draft.startAdding());
        QVERIFY(!draft.isActive());
    }
    QCOMPARE(db->scalar("select count(*) from Call").toInt(), 0);
}

void TestTables::todaysCallsFollowPostsAndDeletes()
{
    TestDb db;
    Tables t(*db);
    t.openAll();
    recordCall(t, "a001", db.clock.addSecs(-3600));
    recordCall(t, "yesterday", db.clock.addDays(-1));
    QSignalSpy scrolled(&t.qCallToday, &DataSet::afterScroll);
    recordCall(t, "a003", db.clock);
    QVERIFY(scrolled.size() >= 1);
    QCOMPARE(t.tCall.recordCount(), 3);
    QCOMPARE(t.qCallToday.recordCount(), 2);
    // Newest first, on the newest row.
    QCOMPARE(t.qCallToday.recNo(), 1);
    QCOMPARE(t.qCallToday.value("CHOST").toString(), QString("a003"));

    // Deleting today's call in the history removes it from the list at once.
    QVERIFY(t.tCall.locate("CHOST", "a003"));
    t.calls.remove(t.tCall.currentRowid());
    QCOMPARE(t.qCallToday.recordCount(), 1);
    QCOMPARE(t.qCallToday.value("CHOST").toString(), QString("a001"));
    // The day moves on: yesterday's list is empty after a requery.
    db.clock = db.clock.addDays(1);
    t.qCallToday.requery();
    QCOMPARE(t.qCallToday.recordCount(), 0);
}

void TestTables::saleViewsCarryLookups()
{
    TestDb db;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    Tables t(*db);
    t.openAll();
    recordSale(t, "G1", 2, db.clock);
    recordSale(t, "G9", 1, db.clock); // goods gone
    for (DataSet *ds : {&t.tSale, &t.qSaleNo}) {
        QVERIFY(ds->locate("SGID", "G1"));
        QCOMPARE(ds->value("SGNAME").toString(), QString("可乐"));
        QCOMPARE(ds->value("SGUNIT").toString(), QString("瓶"));
        QCOMPARE(ds->value("SGPRICE").value<Money>(), Money{25000});
        QCOMPARE(ds->value("SSUM").value<Money>().toString(), QString("5"));
        QVERIFY(ds->locate("SGID", "G9"));
        QVERIFY(ds->value("SGNAME").isNull());
        QCOMPARE(ds->value("SSUM").value<Money>(), Money{});
        QCOMPARE(ds->sum("SSUM").value<Money>().toString(), QString("5"));
        QCOMPARE(ds->sum("SCOUNT").toLongLong(), 3);
    }
}

void TestTables::confirmingThroughTheTodayList()
{
    TestDb db;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    Tables t(*db);
    t.openAll();
    recordSale(t, "G1", 1, db.clock.addSecs(-60));
    recordSale(t, "G1", 2, db.clock);
    recordSale(t, "G1", 3, db.clock.addDays(-1));
    QCOMPARE(t.qSaleNo.recordCount(), 2);
    QCOMPARE(t.qSaleYes.recordCount(), 0);
    QCOMPARE(t.qSaleNo.value("SCOUNT").toInt(), 2); // newest first

    t.tSale.last(); // somewhere else in the table
    const int tableRow = t.tSale.recNo();
    QSignalSpy written(&t, &Tables::written);
    t.sales.confirm(t.qSaleNo.currentRowid());
    QCOMPARE(written.size(), 1);
    QCOMPARE(t.qSaleNo.recordCount(), 1);
    QCOMPARE(t.qSaleNo.recNo(), 1);
    QCOMPARE(t.qSaleYes.recordCount(), 1);
    QCOMPARE(t.qSaleYes.value("SCOUNT").toInt(), 2);
    QCOMPARE(t.qSaleYes.value("SGNAME").toString(), QString("可乐"));
    // The table view shows the change too and keeps its row.
    QCOMPARE(t.tSale.recNo(), tableRow);
    QVERIFY(t.tSale.locate("SCOUNT", 2));
    QCOMPARE(t.tSale.value("SCONFIRM").toBool(), true);
}

void TestTables::confirmingThroughTheTable()
{
    TestDb db;
    Tables t(*db);
    t.openAll();
    recordSale(t, "G1", 1, db.clock);
    const QString sid = t.qSaleNo.value("SID").toString();
    QCOMPARE(sid, QString("S0000000001"));
    QSignalSpy noPosts(&t.qSaleNo, &DataSet::contentsReset);
    QSignalSpy tablePosts(&t.tSale, &DataSet::afterPost);
    QVERIFY(t.tSale.locate("SID", sid));
    t.sales.confirm(t.tSale.currentRowid());
    QVERIFY(noPosts.size() >= 1);
    QCOMPARE(tablePosts.size(), 1);
    QVERIFY(t.qSaleNo.isEmpty());
    QCOMPARE(t.qSaleYes.value("SID").toString(), sid);
    // Deleting from the history re-runs both lists.
    t.sales.remove(t.tSale.currentRowid());
    QVERIFY(t.qSaleYes.isEmpty());
}

void TestTables::goodsChangesReachSaleViews()
{
    TestDb db;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    Tables t(*db);
    t.openAll();
    recordSale(t, "G1", 4, db.clock);
    QVERIFY(t.tGoods.locate("GID", "G1"));
    t.goods.change(t.tGoods.currentRowid(), {{"GPRICE", "3"}});
    QCOMPARE(t.tGoods.value("GPRICE").value<Money>().toString(), QString("3"));
    QCOMPARE(t.qSaleNo.value("SGPRICE").value<Money>().toString(), QString("3"));
    QCOMPARE(t.qSaleNo.value("SSUM").value<Money>().toString(), QString("12"));
    QCOMPARE(t.tSale.value("SSUM").value<Money>().toString(), QString("12"));
    t.goods.remove(t.tGoods.currentRowid());
    QVERIFY(t.qSaleNo.value("SGNAME").isNull());
    QCOMPARE(t.qSaleNo.value("SSUM").value<Money>(), Money{});
}

// Calls and orders of the same second are listed by their record numbers,
// newest first, on every page of the list and for locate() alike, however
// the rows lie in the file.
void TestTables::todaysListsBreakTiesByRecordNumber()
{
    TestDb db;
    const QDateTime t0 = db.clock;
    // Stored out of number order: the numbers, not the storage, tell the newest.
    const QList<int> numbers = {2, 1, 3};
    for (int n : numbers) {
        db->exec("insert into Call (CID, CHOST, CDATE) values (?, ?, ?)",
                 {QString("C%1").arg(n, 10, 10, QChar('0')), QString("h%1").arg(n), t0});
        for (bool confirmed : {false, true})
            db->exec("insert into Sale (SID, SCOUNT, SDATE, SCONFIRM) values (?, ?, ?, ?)",
                     {QString("S%1").arg(n + (confirmed ? 10 : 0), 10, 10, QChar('0')), n, t0, confirmed});
    }
    db->exec("insert into Call (CID, CDATE) values ('C0000000009', ?)", {t0.addSecs(-1)});
    Tables t(*db);
    t.openAll();
    struct List { DataSet *ds; QString key; QStringList expected; };
    const QList<List> lists = {
        {&t.qCallToday, "CID", {"C0000000003", "C0000000002", "C0000000001", "C0000000009"}},
        {&t.qSaleNo, "SID", {"S0000000003", "S0000000002", "S0000000001"}},
        {&t.qSaleYes, "SID", {"S0000000013", "S0000000012", "S0000000011"}},
    };
    for (const List &l : lists) {
        QStringList got;
        for (int r = 0; r < l.ds->recordCount(); ++r)
            got << l.ds->valueAt(r, l.key).toString();
        QCOMPARE(got, l.expected);
        QCOMPARE(l.ds->value(l.key).toString(), l.expected.first()); // on the newest
        QVERIFY(l.ds->locate(l.key, l.expected.at(1)));
        QCOMPARE(l.ds->row(), 1);
    }

    // A long list of one second read page by page keeps the same order.
    db->begin();
    db->exec("delete from Call");
    for (int n = 0; n < DataSet::kPageSize * 2 + 50; ++n)
        db->exec("insert into Call (CID, CDATE) values (?, ?)",
                 {QString("C%1").arg((n * 7919) % 1000 * 1000 + n, 10, 10, QChar('0')), t0});
    db->commit();
    t.qCallToday.requery();
    QCOMPARE(t.qCallToday.recordCount(), DataSet::kPageSize * 2 + 50);
    QString previous = t.qCallToday.valueAt(0, "CID").toString();
    for (int r = 1; r < t.qCallToday.recordCount(); ++r) {
        const QString cid = t.qCallToday.valueAt(r, "CID").toString();
        QVERIFY2(cid < previous, qPrintable(QString("row %1: %2 after %3").arg(r).arg(cid, previous)));
        previous = cid;
    }
}

// The listener writes calls and orders straight into the tables and has
// today's lists read again; a list that gains a row then stands on its
// newest row, as after a post of the desk's own, so the desk never acts on
// an older row it did not choose. A re-read that brings no new row (a price
// change) leaves the operator's row alone.
void TestTables::rowsWrittenByOthersMoveTodaysListsToNewest()
{
    TestDb db;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    Tables t(*db);
    t.openAll();
    int second = 0;
    auto call = [&](const QString &host) {
        db->exec("insert into Call (CID, CHOST, CDATE) values (?, ?, ?)",
                 {db->newId("C"), host, db.clock.addSecs(++second)});
        t.tCall.refresh();
        t.qCallToday.refresh();
    };
    auto sale = [&](const QString &host, bool confirmed) {
        db->exec("insert into Sale (SID, SGID, SCOUNT, SHOST, SDATE, SCONFIRM) values (?, 'G1', 1, ?, ?, ?)",
                 {db->newId("S"), host, db.clock.addSecs(++second), confirmed});
        for (DataSet *ds : {&t.tSale, &t.qSaleNo, &t.qSaleYes})
            ds->refresh();
    };
    call("a");
    call("b");
    QCOMPARE(t.qCallToday.value("CHOST").toString(), QString("b"));
    QVERIFY(t.qCallToday.locate("CHOST", "a")); // the operator picks the older call
    call("c");
    QCOMPARE(t.qCallToday.row(), 0);
    QCOMPARE(t.qCallToday.value("CHOST").toString(), QString("c"));
    t.qCallToday.moveTo(2);
    t.qCallToday.refresh(); // nothing new
    QCOMPARE(t.qCallToday.row(), 2);
    // A deletion in the history runs the list again, on its newest row.
    QVERIFY(t.tCall.locate("CHOST", "b"));
    t.calls.remove(t.tCall.currentRowid());
    QCOMPARE(t.qCallToday.row(), 0);
    QCOMPARE(t.qCallToday.value("CHOST").toString(), QString("c"));

    sale("n1", false);
    sale("n2", false);
    sale("y1", true);
    sale("y2", true);
    t.qSaleNo.moveTo(1);
    t.qSaleYes.moveTo(1);
    sale("n3", false);
    // Both lists run again on a new order, each on its first row.
    QCOMPARE(t.qSaleNo.value("SHOST").toString(), QString("n3"));
    QCOMPARE(t.qSaleYes.row(), 0);
    t.qSaleNo.moveTo(2);
    QVERIFY(t.tGoods.locate("GID", "G1"));
    t.goods.change(t.tGoods.currentRowid(), {{"GPRICE", "3"}});
    QCOMPARE(t.qSaleNo.row(), 2);
    QCOMPARE(t.qSaleNo.value("SSUM").value<Money>().toString(), QString("3"));
}

void TestTables::timingTime()
{
    TestDb db;
    Tables t(*db);
    t.openAll();
    TimingTable timing(*db);
    t.tTiming.follow(timing);
    RowDraft draft(t.tTiming);
    draft.startAdding();
    draft.setValue("TID", db->newId("T"));
    draft.setValue("THOUR", "08");
    draft.setValue("TMINUTE", "05");
    QCOMPARE(draft.value("TTIME").toString(), QString("08:05"));
    QVERIFY(t.tTiming.moveToRecord(timing.add(draft.changes())));
    draft.clear();
    QCOMPARE(t.tTiming.value("TTIME").toString(), QString("08:05"));
    QCOMPARE(db->scalar("select count(*) from Timing where THOUR=? and TMINUTE=?", {QString("08"), QString("05")}).toInt(), 1);
}

// The write took effect; a list that then cannot be read again is the
// list's problem, told through the problem log, not an error of the write:
// the desk must not be told a stored confirmation failed (and confirm it
// again).
void TestTables::listsThatCannotBeReadAgainDoNotUndoTheWrite()
{
    TestDb db;
    db->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000)");
    Tables t(*db);
    t.openAll();
    recordSale(t, "G1", 2, db.clock);
    QSignalSpy problems(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    QSignalSpy written(&t, &Tables::written);
    db->exec("alter table Goods rename to GoodsAway"); // the sale lists look their goods up there
    t.sales.confirm(t.qSaleNo.currentRowid());
    QCOMPARE(db->scalar("select SCONFIRM from Sale").toBool(), true);
    QCOMPARE(written.size(), 1);
    QVERIFY(!problems.isEmpty());
    for (const QList<QVariant> &p : std::as_const(problems))
        QVERIFY2(p.at(0).toString().startsWith(QStringLiteral("读取列表数据失败（Sale）：")), qPrintable(p.at(0).toString()));
    // Once the catalogue is back the lists read again as usual.
    db->exec("alter table GoodsAway rename to Goods");
    t.qSaleYes.requery();
    QCOMPARE(t.qSaleYes.value("SGNAME").toString(), QString("可乐"));
}

void TestTables::historyFilterOnTheTable()
{
    TestDb db;
    Tables t(*db);
    t.openAll();
    recordCall(t, "a", QDateTime(QDate(2024, 6, 9), QTime(0, 0)));
    recordCall(t, "b", QDateTime(QDate(2024, 6, 9), QTime(23, 59, 59)));
    recordCall(t, "c", QDateTime(QDate(2024, 6, 10), QTime(0, 0)));
    t.tCall.setFilter("(cdate>= '2024-06-09 00:00:00') and (cdate<='2024-06-09 23:59:59')");
    t.tCall.setFiltered(true);
    QCOMPARE(t.tCall.recordCount(), 2);
    // A call arriving while the history is narrowed is still recorded.
    recordCall(t, "d", db.clock);
    QCOMPARE(db->scalar("select count(*) from Call").toInt(), 4);
    QCOMPARE(t.qCallToday.recordCount(), 2);
    QCOMPARE(t.tCall.recordCount(), 2);
}

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
