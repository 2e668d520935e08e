// Writes under a data set: rows drafted, typed and stored by a table class,
// and where the followed data set stands after each write.

#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/data/rowdraft.h"
#include "tests/server/data/anyrows.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::server::data;

class TestDataSetWrites : public QObject {
    Q_OBJECT
private slots:
    void appendPostCancel();
    void draftValuesTyped_data();
    void draftValuesTyped();
    void editPostAndCancel();
    void deleteKeepsPosition();
    void postedRowLeavingTheFilter();
    void editableQuery();
};

// A new row is a draft until its table class stores it; the data set then
// reads it and can show it.
void TestDataSetWrites::appendPostCancel()
{
    CallsDataSet f(3);
    auto &[t, calls, ds] = f;
    ds.open();
    ds.moveTo(1);
    RowDraft draft(ds);
    QSignalSpy states(&draft, &RowDraft::stateChanged);
    QSignalSpy posts(&ds, &DataSet::afterPost);

    draft.startAdding();
    QVERIFY(draft.isAdding());
    QCOMPARE(draft.rowid(), -1);
    QVERIFY(!draft.value("CID").isValid());
    QCOMPARE(ds.recNo(), 2); // the list stays where it is
    draft.clear();
    QVERIFY(!draft.isActive());
    QCOMPARE(ds.recNo(), 2);
    QCOMPARE(ds.recordCount(), 3);
    QCOMPARE(posts.size(), 0);

    draft.startAdding();
    draft.setValue("CID", t->newId("C"));
    draft.setValue("chost", "a009");
    draft.setValue("CDATE", QDateTime(QDate(2024, 6, 10), QTime(10, 0)));
    QVERIFY(draft.isModified());
    QCOMPARE(draft.changes().keys(), QStringList({"CDATE", "CHOST", "CID"})); // only what was set
    const qint64 rowid = calls.add(draft.changes());
    draft.clear();
    QVERIFY(ds.moveToRecord(rowid));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.recNo(), 4); // the new row is current
    QCOMPARE(ds.value("CHOST").toString(), QString("a009"));
    QVERIFY(ds.value("CIP").isNull());
    QCOMPARE(t->scalar("select CDATE from Call where CHOST='a009'").toDateTime(),
             QDateTime(QDate(2024, 6, 10), QTime(10, 0)));
    QCOMPARE(states.size(), 4); // started, cleared, started, cleared

    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("CID", "x")); // not drafting
    draft.startAdding();
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("NOPE", "x"));
    // Values that do not fit the declared type are refused, not stored.
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("CDATE", "not a date"));
    QVERIFY(!draft.isModified());
    draft.setValue("CDATE", "2024-06-11 07:00:00");
    QCOMPARE(draft.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 11), QTime(7, 0)));
    // A new draft replaces the old one; closing the data set drops it.
    draft.startAdding();
    QVERIFY(!draft.isModified());
    ds.close();
    QVERIFY(!draft.isActive());
    // The table class refuses the same values on its own.
    QVERIFY_THROWS_EXCEPTION(DbError, calls.add({{"CDATE", "not a date"}}));
    QVERIFY_THROWS_EXCEPTION(DbError, calls.add({{"NOPE", "x"}}));
    QCOMPARE(t->scalar("select count(*) from Call").toInt(), 4);
}

// A value is kept as a read row holds it, in the draft and in the table.
void TestDataSetWrites::draftValuesTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QVariant>("kept"); // invalid: refused
    const QDateTime ten(QDate(2024, 6, 10), QTime(10, 0));
    QTest::newRow("date-time as text") << "SDATE" << QVariant("2024-06-10 10:00:00") << QVariant(ten);
    QTest::newRow("date alone") << "SDATE" << QVariant(QDate(2024, 6, 10)) << QVariant(QDateTime(QDate(2024, 6, 10), QTime(0, 0)));
    QTest::newRow("not a date") << "SDATE" << QVariant("yesterday") << QVariant();
    QTest::newRow("whole number as text") << "SCOUNT" << QVariant("3") << QVariant::fromValue<qint64>(3);
    QTest::newRow("not a number") << "SCOUNT" << QVariant("three") << QVariant();
    QTest::newRow("yes/no") << "SCONFIRM" << QVariant(1) << QVariant(true);
    QTest::newRow("money as text") << "GPRICE" << QVariant("2.5") << QVariant::fromValue(Money{25000});
    QTest::newRow("money in yuan") << "GPRICE" << QVariant(2.5) << QVariant::fromValue(Money{25000});
    QTest::newRow("whole yuan") << "GPRICE" << QVariant(3) << QVariant::fromValue(Money{30000});
    QTest::newRow("not money") << "GPRICE" << QVariant("2,5") << QVariant();
    QTest::newRow("picture") << "GPHOTO" << QVariant(QByteArray("BM")) << QVariant(QByteArray("BM"));
    QTest::newRow("text") << "GNAME" << QVariant(42) << QVariant("42");
}

void TestDataSetWrites::draftValuesTyped()
{
    QFETCH(QString, field);
    QFETCH(QVariant, given);
    QFETCH(QVariant, kept);
    TestDb t;
    const bool goodsField = field.startsWith('G');
    DataSet ds(*t);
    ds.setTable(goodsField ? "Goods" : "Sale");
    ds.open();
    RowDraft draft(ds);
    draft.startAdding();
    AnyRows rows(*t, ds.tableName(), ds.fieldNames());
    if (!kept.isValid()) {
        QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue(field, given));
        QVERIFY_THROWS_EXCEPTION(DbError, rows.add({{field, given}}));
        QCOMPARE(t->scalar("select count(*) from " + ds.tableName()).toInt(), 0);
        return;
    }
    draft.setValue(field, given);
    QCOMPARE(draft.value(field), kept);
    QCOMPARE(draft.changes().value(field), kept);
    // The table class converts what it is given the same way.
    rows.add({{field, given}});
    QCOMPARE(t->scalar(QString("select %1 from %2").arg(field, ds.tableName())), kept);
}

void TestDataSetWrites::editPostAndCancel()
{
    CallsDataSet f(5);
    auto &[t, calls, ds] = f;
    ds.open();
    DataSetModel model(ds);
    model.addColumn("CTYPE", "类型");
    RowDraft draft(ds);
    model.setDraft(&draft);
    ds.moveTo(2);
    draft.startChanging();
    QVERIFY(draft.isChanging());
    QCOMPARE(draft.rowid(), ds.currentRowid());
    draft.setValue("CTYPE", "呼叫服务员");
    QCOMPARE(draft.value("CTYPE").toString(), QString("呼叫服务员"));
    QCOMPARE(model.data(model.index(2, 0)).toString(), QString("呼叫服务员")); // views see the pending text
    QCOMPARE(ds.value("CTYPE").toString(), QString("呼叫网管")); // not stored
    draft.clear();
    QCOMPARE(draft.value("CTYPE").toString(), QString("呼叫网管"));
    QCOMPARE(model.data(model.index(2, 0)).toString(), QString("呼叫网管"));
    QCOMPARE(t->scalar("select count(*) from Call where CTYPE='呼叫服务员'").toInt(), 0);

    draft.startChanging();
    draft.setValue("CTYPE", "呼叫服务员");
    calls.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(ds.recNo(), 3);
    QCOMPARE(ds.value("CTYPE").toString(), QString("呼叫服务员"));
    QCOMPARE(t->scalar("select CID from Call where CTYPE='呼叫服务员'").toString(), QString("C0000000003"));
    // Only the changed field is written.
    t->exec("update Call set CHOST='changed elsewhere' where CID='C0000000003'");
    draft.startChanging();
    draft.setValue("CTYPE", "x");
    calls.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(t->scalar("select CHOST from Call where CID='C0000000003'").toString(), QString("changed elsewhere"));
    // A row deleted under an edit is an error, not a silent success.
    draft.startChanging();
    draft.setValue("CTYPE", "y");
    t->exec("delete from Call where CID='C0000000003'");
    QVERIFY_THROWS_EXCEPTION(DbError, calls.change(draft.rowid(), draft.changes()));
    QVERIFY(draft.isModified()); // kept for the desk to decide
}

void TestDataSetWrites::deleteKeepsPosition()
{
    TestDb t;
    addCalls(*t, 3, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    CallTable calls(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
    ds.open();
    QSignalSpy deleted(&ds, &DataSet::afterPost);
    ds.moveTo(1);
    calls.remove(ds.currentRowid());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(ds.recordCount(), 2);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000003")); // the next one moved up
    calls.remove(ds.currentRowid());
    QCOMPARE(ds.value("CID").toString(), QString("C0000000001")); // last gone: previous
    calls.remove(ds.currentRowid());
    QVERIFY(ds.isEmpty());
    QCOMPARE(ds.recNo(), 0);
    QVERIFY(ds.eof() && ds.bof());
}

void TestDataSetWrites::postedRowLeavingTheFilter()
{
    CallsDataSet f(5);
    auto &[t, calls, ds] = f;
    ds.setFilter("CTYPE = ?", {QString("呼叫网管")});
    ds.setFiltered(true);
    ds.open();
    ds.moveTo(2);
    calls.change(ds.currentRowid(), {{"CTYPE", "other"}});
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.recNo(), 3); // same place, next row
    QCOMPARE(ds.value("CID").toString(), QString("C0000000004"));
    const qint64 hidden = calls.add({{"CTYPE", "not shown"}});
    QVERIFY(!ds.moveToRecord(hidden));
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000004"));
}

void TestDataSetWrites::editableQuery()
{
    TestDb t;
    addCalls(*t, 10, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet q(*t);
    q.setQuery("select * from call where chost = ? order by cdate desc", {QString("a1")}, "Call");
    q.follow(calls);
    q.open();
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(q.value("CID").toString(), QString("C0000000009"));
    RowDraft draft(q);
    draft.startChanging();
    draft.setValue("CTYPE", "changed");
    calls.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(t->scalar("select CTYPE from Call where CID='C0000000009'").toString(), QString("changed"));
    QCOMPARE(q.value("CID").toString(), QString("C0000000009"));
    q.last();
    calls.remove(q.currentRowid());
    QCOMPARE(t->scalar("select count(*) from Call").toInt(), 9);
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldNames().first(), QString("CID")); // the rowid stays hidden
}

QTEST_GUILESS_MAIN(TestDataSetWrites)
#include "tst_datasetwrites.moc"
