#include "server/data/tables.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::data;

class TestTables : public QObject {
    Q_OBJECT
private slots:
    void closedUntilFirstOpen();
    void openAllOrderAndReopen();
    void closedTablesRefuseWrites();
    void todaysCallsFollowPostsAndDeletes();
    void saleViewsCarryLookups();
    void confirmingThroughTheTodayList();
    void confirmingThroughTheTable();
    void goodsChangesReachSaleViews();
    void timingTime();
    void historyFilterOnTheTable();
};

static void recordCall(Tables &t, const QString &host, const QDateTime &when)
{
    t.tCall.append();
    t.tCall.setValue("CID", t.database().NewID("C"));
    t.tCall.setValue("CHOST", host);
    t.tCall.setValue("CIP", "192.168.0.1");
    t.tCall.setValue("CTYPE", "呼叫网管");
    t.tCall.setValue("CDATE", when);
    t.tCall.post();
}

static void recordSale(Tables &t, const QString &gid, int count, const QDateTime &when, bool confirmed = false)
{
    t.tSale.append();
    t.tSale.setValue("SID", t.database().NewID("S"));
    t.tSale.setValue("SGID", gid);
    t.tSale.setValue("SCOUNT", count);
    t.tSale.setValue("SIP", "192.168.0.2");
    t.tSale.setValue("SHOST", "a002");
    t.tSale.setValue("SDATE", when);
    if (confirmed)
        t.tSale.setValue("SCONFIRM", true);
    t.tSale.post();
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
    db->CleanUp(0);
    t.openAll();
    QCOMPARE(t.tCall.recordCount(), 0);
    QCOMPARE(t.qCallToday.recordCount(), 0);
}

void TestTables::closedTablesRefuseWrites()
{
    TestDb db;
    Tables t(*db);
    QVERIFY_THROWS_EXCEPTION(DbError, recordCall(t, "never", db.clock));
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
    t.tCall.deleteRecord();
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
    t.qSaleNo.edit();
    t.qSaleNo.setValue("SCONFIRM", true);
    t.qSaleNo.post();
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
    QVERIFY(t.tSale.locate("SID", sid));
    t.tSale.edit();
    t.tSale.setValue("SCONFIRM", true);
    t.tSale.post();
    QVERIFY(noPosts.size() >= 1);
    QVERIFY(t.qSaleNo.isEmpty());
    QCOMPARE(t.qSaleYes.value("SID").toString(), sid);
    // Deleting from the history re-runs both lists.
    t.tSale.deleteRecord();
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
    t.tGoods.edit();
    t.tGoods.setValue("GPRICE", "3");
    t.tGoods.post();
    QCOMPARE(t.qSaleNo.value("SGPRICE").value<Money>().toString(), QString("3"));
    QCOMPARE(t.qSaleNo.value("SSUM").value<Money>().toString(), QString("12"));
    QCOMPARE(t.tSale.value("SSUM").value<Money>().toString(), QString("12"));
    t.tGoods.deleteRecord();
    QVERIFY(t.qSaleNo.value("SGNAME").isNull());
    QCOMPARE(t.qSaleNo.value("SSUM").value<Money>(), Money{});
}

void TestTables::timingTime()
{
    TestDb db;
    Tables t(*db);
    t.openAll();
    t.tTiming.append();
    t.tTiming.setValue("TID", db->NewID("T"));
    t.tTiming.setValue("THOUR", "08");
    t.tTiming.setValue("TMINUTE", "05");
    QCOMPARE(t.tTiming.value("TTIME").toString(), QString("08:05"));
    t.tTiming.post();
    QCOMPARE(t.tTiming.value("TTIME").toString(), QString("08:05"));
    QCOMPARE(db->scalar("select count(*) from Timing where THOUR=? and TMINUTE=?", {QString("08"), QString("05")}).toInt(), 1);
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
