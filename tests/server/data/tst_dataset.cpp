#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/data/goodstable.h"
#include "server/data/rowdraft.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::server::data;

namespace {

// Writes any column of a table, as the table classes do inside: for rows
// the desk's own classes never write in that shape (a call's type changed,
// an order's goods), so the views' behaviour after a write is tested on the
// lists people look at.
class AnyRows : public StoredTable {
public:
    AnyRows(Database &db, const QString &table, const QStringList &columns)
        : StoredTable(db, table, columns, nullptr) {}
    qint64 add(const QVariantMap &values) { return insertRow(values); }
    void change(qint64 rowid, const QVariantMap &values) { updateRow(rowid, values); }
};

AnyRows callRows(Database &db)
{
    return AnyRows(db, "Call", {"CID", "CHOST", "CIP", "CTYPE", "CDATE"});
}

} // namespace

class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void closedDataSetIsEmptyAndRefusesEdits();
    void emptyTable();
    void navigationAcrossPages();
    void memoryStaysBounded();
    void fieldsTypedAndCaseInsensitive();
    void appendPostCancel();
    void draftValuesTyped_data();
    void draftValuesTyped();
    void editPostAndCancel();
    void deleteKeepsPosition();
    void filterWithParameters();
    void postedRowLeavingTheFilter();
    void orderAndLocate();
    void readOnlyQuery();
    void editableQuery();
    void lookupAndCalculatedFields();
    void sums();
    void refreshKeepsCurrentRecord();
    void badFilterThrows();

    void modelColumnsAndTexts();
    void modelFollowsDataSet();
    void modelPendingRow();
};

void TestDataSet::closedDataSetIsEmptyAndRefusesEdits()
{
    TestDb t;
    DataSet ds(*t);
    ds.setTable("Call");
    QVERIFY(!ds.isOpen());
    QCOMPARE(ds.state(), DataSetState::Inactive);
    QCOMPARE(ds.recordCount(), 0);
    QVERIFY(ds.isEmpty());
    QVERIFY(!ds.value("CID").isValid());
    RowDraft draft(ds);
    QVERIFY_THROWS_EXCEPTION(DbError, draft.startAdding());
    QVERIFY_THROWS_EXCEPTION(DbError, draft.startChanging());
    QVERIFY(!draft.isActive());
    QVERIFY_THROWS_EXCEPTION(DbError, ds.next());
    // A closed data set has no current record to remove.
    addCalls(*t, 1, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    QCOMPARE(ds.currentRowid(), -1);
    CallTable(*t).remove(ds.currentRowid());
    QCOMPARE(t->scalar("select count(*) from Call").toInt(), 1);
}

void TestDataSet::emptyTable()
{
    TestDb t;
    DataSet ds(*t);
    ds.setTable("call");
    QSignalSpy opened(&ds, &DataSet::afterOpen);
    ds.open();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(ds.state(), DataSetState::Browse);
    QVERIFY(ds.isEmpty());
    QVERIFY(ds.eof());
    QVERIFY(ds.bof());
    QCOMPARE(ds.recNo(), 0);
    QCOMPARE(ds.row(), -1);
    ds.next();
    ds.last();
    QVERIFY(!ds.value("CID").isValid());
    RowDraft draft(ds);
    draft.startChanging(); // nothing to change
    QVERIFY(!draft.isActive());
    QCOMPARE(ds.state(), DataSetState::Browse);
    QCOMPARE(ds.currentRowid(), -1); // nothing to delete
    QCOMPARE(ds.fieldNames(), QStringList({"CID", "CHOST", "CIP", "CTYPE", "CDATE"}));
}

void TestDataSet::navigationAcrossPages()
{
    TestDb t;
    const int n = DataSet::kPageSize * 3 + 17;
    const QDateTime start(QDate(2024, 6, 1), QTime(0, 0));
    addCalls(*t, n, start);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    QCOMPARE(ds.recordCount(), n);
    QCOMPARE(ds.recNo(), 1);
    QVERIFY(ds.bof());
    QVERIFY(!ds.eof());

    // Forward through everything, as a report loop would.
    int seen = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        ++seen;
        QCOMPARE(ds.recNo(), seen);
        QCOMPARE(ds.value("CID").toString(), QString("C%1").arg(seen, 10, 10, QChar('0')));
    }
    QCOMPARE(seen, n);
    QCOMPARE(ds.recNo(), n); // eof leaves the last row current

    // Backward from the end, through freshly fetched pages.
    DataSet back(*t);
    back.setTable("Call");
    back.open();
    back.last();
    QVERIFY(back.eof());
    int r = n;
    for (; !back.bof(); back.prior()) {
        QCOMPARE(back.recNo(), r);
        QCOMPARE(back.value("CDATE").toDateTime(), start.addSecs(qint64(r - 1) * 60));
        --r;
    }
    QCOMPARE(r, 0);

    // Jumps land on the right rows.
    DataSet jump(*t);
    jump.setTable("Call");
    jump.open();
    for (int row : {n - 1, 2 * DataSet::kPageSize + 5, DataSet::kPageSize - 1, DataSet::kPageSize, 0}) {
        QVERIFY(jump.moveTo(row));
        QCOMPARE(jump.value("CID").toString(), QString("C%1").arg(row + 1, 10, 10, QChar('0')));
        QCOMPARE(jump.valueAt(row, "cid"), jump.value("CID"));
    }
    QVERIFY(!jump.moveTo(n));
    QVERIFY(!jump.moveTo(-1));
}

void TestDataSet::memoryStaysBounded()
{
    TestDb t;
    const int n = DataSet::kPageSize * (DataSet::kMaxPages + 5);
    addCalls(*t, n, QDateTime(QDate(2024, 6, 1), QTime(0, 0)), 1);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    for (int row = 0; row < n; row += DataSet::kPageSize / 2)
        QVERIFY(ds.valueAt(row, "CID").isValid());
    QVERIFY(ds.cachedPageCount() <= DataSet::kMaxPages);
    QCOMPARE(ds.valueAt(0, "CID").toString(), QString("C0000000001"));
}

void TestDataSet::fieldsTypedAndCaseInsensitive()
{
    TestDb t;
    t->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values ('G1', '饮料', '可乐', 25000, '瓶', 1, x'424d')");
    t->exec("insert into Sale (SID, SGID, SCOUNT, SDATE) values ('S1', 'G1', 2, '2024-06-10 08:00:00')");
    DataSet g(*t);
    g.setTable("GOODS");
    g.open();
    QCOMPARE(g.value("gprice").value<Money>(), Money{25000});
    QCOMPARE(g.fieldType("GPrice"), FieldType::Currency);
    QCOMPARE(g.value("ghide").metaType().id(), QMetaType::Bool);
    QCOMPARE(g.value("GPHOTO").toByteArray(), QByteArray("BM"));
    QCOMPARE(g.value("gname").toString(), QString("可乐"));
    QVERIFY(!g.value("nope").isValid());
    QCOMPARE(g.fieldIndex("nope"), -1);
    DataSet s(*t);
    s.setTable("Sale");
    s.open();
    QCOMPARE(s.value("SDATE").toDateTime(), QDateTime(QDate(2024, 6, 10), QTime(8, 0)));
    QCOMPARE(s.value("SCOUNT").metaType().id(), QMetaType::LongLong);
    QCOMPARE(s.value("SRemark"), QVariant());
    QVERIFY(s.isStoredField("sremark"));
}

// A new row is a draft until its table class stores it; the data set then
// reads it and can show it.
void TestDataSet::appendPostCancel()
{
    TestDb t;
    addCalls(*t, 3, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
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
void TestDataSet::draftValuesTyped_data()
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

void TestDataSet::draftValuesTyped()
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

void TestDataSet::editPostAndCancel()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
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

void TestDataSet::deleteKeepsPosition()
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

void TestDataSet::filterWithParameters()
{
    TestDb t;
    // Three days of calls, one an hour.
    addCalls(*t, 72, QDateTime(QDate(2024, 6, 1), QTime(0, 0)), 3600);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    QSignalSpy reset(&ds, &DataSet::contentsReset);
    ds.setFilter("(cdate>=?) and (cdate<=?)", {QString("2024-06-02 00:00:00"), QString("2024-06-02 23:59:59")});
    QCOMPARE(ds.recordCount(), 72); // not switched on yet
    ds.setFiltered(true);
    QVERIFY(reset.size() >= 1);
    QCOMPARE(ds.recordCount(), 24);
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(ds.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 2), QTime(0, 0)));
    ds.last();
    QCOMPARE(ds.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 2), QTime(23, 0)));
    // A literal filter as the history window writes it.
    ds.setFilter("(cdate>= '2024-06-03 00:00:00') and (cdate<='2024-06-03 23:59:59')");
    QCOMPARE(ds.recordCount(), 24);
    ds.setFilter("chost = ?", {QString("a3")});
    QCOMPARE(ds.recordCount(), 10);
    ds.setFiltered(false);
    QCOMPARE(ds.recordCount(), 72);
    // The filter stays across a reopen, as the history windows expect.
    ds.setFiltered(true);
    ds.close();
    ds.open();
    QCOMPARE(ds.recordCount(), 10);
}

void TestDataSet::postedRowLeavingTheFilter()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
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

void TestDataSet::orderAndLocate()
{
    TestDb t;
    addCalls(*t, DataSet::kPageSize + 50, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
    ds.setOrder("CDATE desc");
    ds.open();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000250"));
    ds.last();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000001"));
    QVERIFY(ds.locate("cid", "C0000000010"));
    QCOMPARE(ds.recNo(), 241);
    QVERIFY(!ds.locate("CID", "nope"));
    QCOMPARE(ds.recNo(), 241);
    // A written row is found again in its new place.
    calls.change(ds.currentRowid(), {{"CDATE", QDateTime(QDate(2030, 1, 1), QTime(0, 0))}});
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000010"));
    ds.setOrder(QString());
    QVERIFY(ds.locate("CID", "C0000000010"));
    QCOMPARE(ds.recNo(), 10);
}

void TestDataSet::readOnlyQuery()
{
    TestDb t;
    addCalls(*t, 10, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet q(*t);
    q.setQuery("select CHOST, count(*) as N from Call where CDATE >= ? group by CHOST order by CHOST", {QString("2024-06-01")});
    q.open();
    QCOMPARE(q.recordCount(), 7);
    QCOMPARE(q.value("CHOST").toString(), QString("a0"));
    QCOMPARE(q.value("n").toLongLong(), 2);
    // Rows of values are nobody's to write.
    RowDraft draft(q);
    QVERIFY_THROWS_EXCEPTION(DbError, draft.startAdding());
    QVERIFY_THROWS_EXCEPTION(DbError, draft.startChanging());
    QCOMPARE(q.currentRowid(), -1);
    q.last();
    QCOMPARE(q.value("CHOST").toString(), QString("a6"));
    t->exec("insert into Call (CHOST, CDATE) values ('a7', '2024-06-02 00:00:00')");
    q.requery();
    QCOMPARE(q.recordCount(), 8);
    QCOMPARE(q.recNo(), 1);
}

void TestDataSet::editableQuery()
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

void TestDataSet::lookupAndCalculatedFields()
{
    TestDb t;
    t->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000), ('G2', '泡面', '桶', 45000)");
    t->exec("insert into Sale (SID, SGID, SCOUNT) values ('S1', 'G1', 3), ('S2', 'G9', 2), ('S3', 'G2', 1)");
    DataSet ds(*t);
    ds.setTable("Sale");
    ds.addLookupField("SGNAME", "SGID", "Goods", "GID", "GNAME");
    ds.addLookupField("SGPRICE", "SGID", "Goods", "GID", "GPRICE");
    ds.addCalcField("SSUM", FieldType::Currency, [](const RecordView &r) {
        const QVariant p = r.value("SGPRICE");
        return QVariant::fromValue(p.isNull() ? Money{} : p.value<Money>() * r.value("SCOUNT").toLongLong());
    }, "COALESCE(SCOUNT * SGPRICE, 0)");
    ds.addCalcField("LABEL", FieldType::Text, [](const RecordView &r) {
        return QVariant(r.value("SID").toString() + "/" + r.value("sgname").toString());
    });
    ds.open();
    QCOMPARE(ds.fieldNames(), QStringList({"SID", "SGID", "SCOUNT", "SIP", "SHOST", "SDATE", "SCONFIRM", "SRemark",
                                           "SGNAME", "SGPRICE", "SSUM", "LABEL"}));
    QCOMPARE(ds.value("SGNAME").toString(), QString("可乐"));
    QCOMPARE(ds.fieldType("SGPRICE"), FieldType::Currency);
    QCOMPARE(ds.value("SGPRICE").value<Money>(), Money{25000});
    QCOMPARE(ds.value("SSUM").value<Money>().toString(), QString("7.5"));
    QCOMPARE(ds.value("LABEL").toString(), QString("S1/可乐"));
    ds.next(); // goods gone
    QVERIFY(ds.value("SGNAME").isNull());
    QCOMPARE(ds.value("SSUM").value<Money>(), Money{});
    // The pending row looks its goods up as soon as the key is set.
    AnyRows sales(*t, "Sale", {"SID", "SGID", "SCOUNT", "SIP", "SHOST", "SDATE", "SCONFIRM", "SRemark"});
    ds.follow(sales);
    RowDraft draft(ds);
    draft.startChanging();
    QSignalSpy values(&draft, &RowDraft::valueChanged);
    draft.setValue("SGID", "G2");
    QCOMPARE(draft.value("SGNAME").toString(), QString("泡面"));
    QCOMPARE(draft.value("SSUM").value<Money>().toString(), QString("9"));
    QCOMPARE(values.size(), 3); // SGID, then its lookups SGNAME, SGPRICE
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("SGNAME", "x"));
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("LABEL", "x"));
    QCOMPARE(draft.changes().keys(), QStringList{"SGID"});
    sales.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(ds.value("SGNAME").toString(), QString("泡面"));
    // Lookups can be filtered on.
    ds.setFilter("SGNAME = ?", {QString("泡面")});
    ds.setFiltered(true);
    QCOMPARE(ds.recordCount(), 2);
    QVERIFY_THROWS_EXCEPTION(DbError, ds.locate("LABEL", "x"));
}

void TestDataSet::sums()
{
    TestDb t;
    t->exec("insert into Goods (GID, GPRICE) values ('G1', 25000), ('G2', 1)");
    t->exec("insert into Sale (SID, SGID, SCOUNT, SCONFIRM) values ('S1', 'G1', 3, 1), ('S2', 'G2', 2, 0), ('S3', 'G9', 5, 1)");
    DataSet ds(*t);
    ds.setTable("Sale");
    ds.addLookupField("SGPRICE", "SGID", "Goods", "GID", "GPRICE");
    ds.addCalcField("SSUM", FieldType::Currency, [](const RecordView &) { return QVariant(); }, "COALESCE(SCOUNT * SGPRICE, 0)");
    ds.addCalcField("CPP", FieldType::Integer, [](const RecordView &) { return QVariant(); });
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 0); // closed
    ds.open();
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 10);
    QCOMPARE(ds.sum("SSUM").value<Money>().toString(), QString("7.5002"));
    QCOMPARE(ds.sum("sgprice").value<Money>(), Money{25001});
    ds.setFilter("sconfirm=true");
    ds.setFiltered(true);
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 8);
    QCOMPARE(ds.sum("SSUM").value<Money>().toString(), QString("7.5"));
    ds.setFilter("SID = 'none'");
    QCOMPARE(ds.sum("SSUM").value<Money>(), Money{});
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 0);
    QVERIFY_THROWS_EXCEPTION(DbError, ds.sum("CPP"));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.sum("NOPE"));
}

void TestDataSet::refreshKeepsCurrentRecord()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.setOrder("CDATE desc");
    ds.open();
    ds.moveTo(2);
    const QString cid = ds.value("CID").toString();
    t->exec("insert into Call (CID, CDATE) values ('new', '2030-01-01 00:00:00')");
    ds.refresh();
    QCOMPARE(ds.recordCount(), 6);
    QCOMPARE(ds.value("CID").toString(), cid);
    QCOMPARE(ds.recNo(), 4);
    t->exec("delete from Call where CID=?", {cid});
    ds.refresh();
    QCOMPARE(ds.recNo(), 4); // gone: the same position
}

void TestDataSet::badFilterThrows()
{
    TestDb t;
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    ds.setFilter("nosuchcolumn = 1");
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setFiltered(true));
    DataSet bad(*t);
    bad.setTable("NoSuchTable");
    QVERIFY_THROWS_EXCEPTION(DbError, bad.open());
    QVERIFY(!bad.isOpen());
}

// ---------------------------------------------------------------- model

void TestDataSet::modelColumnsAndTexts()
{
    TestDb t;
    t->exec("insert into Goods (GID, GNAME, GPRICE, GHIDE) values ('G1', '可乐', 25000, 1), ('G2', '泡面', 30000, 0)");
    t->exec("insert into Sale (SID, SGID, SDATE, SCONFIRM) values ('S1', 'G1', '2024-06-10 00:00:00', 1), ('S2', 'G1', '2024-06-10 08:05:09', 0)");
    DataSet g(*t);
    g.setTable("Goods");
    g.open();
    DataSetModel m(g);
    m.addColumn(QString(), "序号");
    m.addColumn("GNAME", "名称");
    m.addColumn("GPRICE", "价格", {}, Qt::AlignRight | Qt::AlignVCenter);
    m.addColumn("GHIDE", "缺货隐藏", [](const QVariant &v) { return v.toBool() ? QString("是") : QString("否"); });
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 4);
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("名称"));
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("2"));
    QVERIFY(!m.data(m.index(1, 0), Qt::EditRole).isValid());
    QCOMPARE(m.data(m.index(0, 2)).toString(), QString("2.5"));
    QCOMPARE(m.data(m.index(0, 2), Qt::EditRole).value<Money>(), Money{25000});
    QCOMPARE(m.data(m.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(m.data(m.index(0, 3)).toString(), QString("是"));
    QCOMPARE(m.data(m.index(1, 3)).toString(), QString("否"));
    QCOMPARE(m.columnOf("gprice"), 2);
    QCOMPARE(m.footerCount(), 2);
    QCOMPARE(m.footerSumText("GPRICE"), QString("5.5"));

    DataSet s(*t);
    s.setTable("Sale");
    s.open();
    DataSetModel sm(s);
    sm.addColumn("SDATE", "购买时间");
    sm.addColumn("SCONFIRM", "确认");
    QCOMPARE(sm.data(sm.index(0, 0)).toString(), QString("2024-06-10")); // midnight
    QCOMPARE(sm.data(sm.index(1, 0)).toString(), QString("2024-06-10 08:05:09"));
    QCOMPARE(sm.data(sm.index(0, 1)).toString(), QString("True"));
    QCOMPARE(DataSetModel::displayText(QVariant()), QString());
    QCOMPARE(DataSetModel::displayText(QByteArray("BM")), QString());
}

void TestDataSet::modelFollowsDataSet()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    DataSetModel m(ds);
    m.addColumn("CID", "编号");
    QCOMPARE(m.rowCount(), 0); // closed
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy current(&m, &DataSetModel::currentRowChanged);
    QSignalSpy footers(&m, &DataSetModel::footersChanged);
    ds.open();
    QCOMPARE(m.rowCount(), 5);
    QVERIFY(resets.size() >= 1);
    QCOMPARE(current.last().at(0).toInt(), 0);

    m.setCurrentRow(3);
    QCOMPARE(ds.recNo(), 4);
    QCOMPARE(current.last().at(0).toInt(), 3);

    ds.setFilter("CID <> ?", {QString("C0000000001")});
    ds.setFiltered(true);
    QCOMPARE(m.rowCount(), 4);
    QCOMPARE(m.data(m.index(0, 0)).toString(), QString("C0000000002"));
    QVERIFY(footers.size() >= 2);
    QCOMPARE(m.footerCount(), 4);

    AnyRows calls = callRows(*t);
    ds.follow(calls);
    ds.moveTo(1);
    calls.remove(ds.currentRowid());
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(current.last().at(0).toInt(), 1);

    RowDraft draft(ds);
    m.setDraft(&draft);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    draft.startChanging();
    draft.setValue("CID", "X");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));
    calls.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));

    ds.close();
    QCOMPARE(m.rowCount(), 0);
}

void TestDataSet::modelPendingRow()
{
    TestDb t;
    addCalls(*t, 2, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    AnyRows calls = callRows(*t);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.follow(calls);
    ds.open();
    DataSetModel m(ds);
    m.addColumn("CID", "编号");
    RowDraft draft(ds);
    m.setDraft(&draft);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    draft.startAdding();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(inserted.size(), 1);
    draft.setValue("CID", "pending");
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("pending"));
    draft.clear();
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(removed.size(), 1);
    draft.startAdding();
    draft.setValue("CID", "stored");
    calls.add(draft.changes());
    draft.clear();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("stored"));
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
