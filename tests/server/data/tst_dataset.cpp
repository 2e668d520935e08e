// A data set as a read-only view: opening, paging and moving, typed fields,
// filters, orders, queries, lookup and calculated fields, sums, re-reading.

#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/rowdraft.h"
#include "tests/server/data/anyrows.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::server::data;

// Runs a DataSet over small databases filled with known rows, so the expected counts, positions
// and sums can be worked out from the inserts. Each slot builds its own database and shares no
// state with the others, so a slot can also run alone. The usual path is to name a table or query,
// open it, then move, filter, sort or sum. Writes go around the data set, as raw SQL or through a
// table writer that may be given the changes of a RowDraft; after raw SQL an open data set has to
// be told to read again.
class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void closedDataSetIsEmptyAndRefusesEdits();
    void emptyTable();
    void navigationAcrossPages();
    void memoryStaysBounded();
    void fieldsTypedAndCaseInsensitive();
    void filterWithParameters();
    void orderAndLocate();
    void readOnlyQuery();
    void lookupAndCalculatedFields();
    void sums();
    void refreshKeepsCurrentRecord();
    void badFilterThrows();
};

// Before open() the plain reads give neutral answers (count 0, an invalid value, rowid -1), while
// moving or starting a draft throws DbError.
void TestDataSet::closedDataSetIsEmptyAndRefusesEdits()
{
    // Locals are destroyed in reverse order, so declaring the database first makes it outlive the
    // data set and the draft built on it.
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
    // The rowid is -1 here and must match nothing; the count below shows that the one call is
    // still there.
    CallTable(*t).remove(ds.currentRowid());
    QCOMPARE(t->scalar("select count(*) from Call").toInt(), 1);
}

// An open table without rows is not like a closed one: next() and last() do nothing, and
// startChanging() returns without a draft instead of throwing.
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
    // Start and end coincide, so both flags are true. The 1-based recNo() is then 0 and the
    // 0-based row() is -1.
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
    // The desk's five, then who took the call, when, and the reply.
    QCOMPARE(ds.fieldNames(),
             QStringList({"CID", "CHOST", "CIP", "CTYPE", "CDATE", "CTAKEN", "CBY", "CTAKENDATE", "CREPLY"}));
}

void TestDataSet::navigationAcrossPages()
{
    TestDb t;
    // With pages of 200 rows this makes 617: three full pages and one of 17, so the loops cross
    // page borders and end on a partly filled page.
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
    // Reaching the last row does not set eof(); calling next() on it does, without moving. So the
    // body still runs for row n.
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
    // In the same way bof() turns true only when prior() is called on the first row, so that row
    // is checked too and r ends at 0.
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
    // The 0-based rows 616, 405, 199, 200 and 0: the last row, one inside the third page, both
    // sides of the first page border, and the start.
    for (int row : {n - 1, 2 * DataSet::kPageSize + 5, DataSet::kPageSize - 1, DataSet::kPageSize, 0}) {
        QVERIFY(jump.moveTo(row));
        QCOMPARE(jump.value("CID").toString(), QString("C%1").arg(row + 1, 10, 10, QChar('0')));
        QCOMPARE(jump.valueAt(row, "cid"), jump.value("CID"));
    }
    // A row out of range is refused with false, not moved to the nearest valid one.
    QVERIFY(!jump.moveTo(n));
    QVERIFY(!jump.moveTo(-1));
}

void TestDataSet::memoryStaysBounded()
{
    TestDb t;
    // Five pages more than may be held, so some have to be dropped on the way through.
    const int n = DataSet::kPageSize * (DataSet::kMaxPages + 5);
    addCalls(*t, n, QDateTime(QDate(2024, 6, 1), QTime(0, 0)), 1);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    for (int row = 0; row < n; row += DataSet::kPageSize / 2)
        QVERIFY(ds.valueAt(row, "CID").isValid());
    QVERIFY(ds.cachedPageCount() <= DataSet::kMaxPages);
    // The first row must read right whether its page is still held or has to be fetched again.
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
    // Money counts ten-thousandths, so 25000 stands for 2.5.
    QCOMPARE(g.value("gprice").value<Money>(), Money{25000});
    QCOMPARE(g.fieldType("GPrice"), FieldType::Currency);
    // Inserted as the number 1, but read as a bool: the field's type decides, not the stored
    // value.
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
    // The insert left SRemark null, which reads as an empty QVariant just as an unknown field
    // does. This call tells the two apart.
    QVERIFY(s.isStoredField("sremark"));
}

// While filtering is off, setFilter() only keeps the text and parameters; while it is on, a new
// filter takes effect at once, without a reopen.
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
    // The 72 hourly calls cover 1 to 3 June, so 2 June has the 25th to the 48th, from 00:00 to
    // 23:00.
    QCOMPARE(ds.recordCount(), 24);
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(ds.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 2), QTime(0, 0)));
    ds.last();
    QCOMPARE(ds.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 2), QTime(23, 0)));
    // A literal filter as the history window writes it.
    ds.setFilter("(cdate>= '2024-06-03 00:00:00') and (cdate<='2024-06-03 23:59:59')");
    QCOMPARE(ds.recordCount(), 24);
    ds.setFilter("chost = ?", {QString("a3")});
    // The hosts a0 to a6 take turns. 72 is 10 * 7 + 2, so a0 and a1 come 11 times and the others,
    // a3 among them, 10 times.
    QCOMPARE(ds.recordCount(), 10);
    ds.setFiltered(false);
    QCOMPARE(ds.recordCount(), 72);
    // The filter stays across a reopen, as the history windows expect.
    ds.setFiltered(true);
    ds.close();
    ds.open();
    QCOMPARE(ds.recordCount(), 10);
}

void TestDataSet::orderAndLocate()
{
    // Bundles a database, a writer for its calls and a data set that follows the writer. The 250
    // calls take one full page and a quarter of a second.
    CallsDataSet f(DataSet::kPageSize + 50);
    auto &[t, calls, ds] = f;
    ds.setOrder("CDATE desc");
    ds.open();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000250"));
    ds.last();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000001"));
    QVERIFY(ds.locate("cid", "C0000000010"));
    // Newest first, call 10 stands at 250 - 10 + 1 = 241, which is on the second page.
    QCOMPARE(ds.recNo(), 241);
    // A search without a match leaves the current record where it was.
    QVERIFY(!ds.locate("CID", "nope"));
    QCOMPARE(ds.recNo(), 241);
    // A written row is found again in its new place.
    calls.change(ds.currentRowid(), {{"CDATE", QDateTime(QDate(2030, 1, 1), QTime(0, 0))}});
    // The 2030 date makes call 10 the newest, so it goes from 241 to 1 and stays current, with no
    // refresh() called here.
    QCOMPARE(ds.recNo(), 1);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000010"));
    // An empty order drops the sorting. The rows stand as inserted again, so call 10 is back at 10
    // despite its late date.
    ds.setOrder(QString());
    QVERIFY(ds.locate("CID", "C0000000010"));
    QCOMPARE(ds.recNo(), 10);
}

void TestDataSet::readOnlyQuery()
{
    TestDb t;
    addCalls(*t, 10, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet q(*t);
    // The dates compare as text, and '2024-06-01' sorts before '2024-06-01 00:00:00' because it is
    // a prefix of it, so the midnight call is counted.
    q.setQuery("select CHOST, count(*) as N from Call where CDATE >= ? group by CHOST order by CHOST", {QString("2024-06-01")});
    q.open();
    QCOMPARE(q.recordCount(), 7);
    QCOMPARE(q.value("CHOST").toString(), QString("a0"));
    // Ten calls over seven hosts: a0 has the first and the eighth.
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
    // The last row was current, yet requery() starts at the first one again; refresh() would try
    // to keep the record.
    QCOMPARE(q.recNo(), 1);
}

void TestDataSet::lookupAndCalculatedFields()
{
    TestDb t;
    t->exec("insert into Goods (GID, GNAME, GUNIT, GPRICE) values ('G1', '可乐', '瓶', 25000), ('G2', '泡面', '桶', 45000)");
    // S2 names G9, which is not in Goods, to give a lookup that finds nothing.
    t->exec("insert into Sale (SID, SGID, SCOUNT) values ('S1', 'G1', 3), ('S2', 'G9', 2), ('S3', 'G2', 1)");
    DataSet ds(*t);
    ds.setTable("Sale");
    ds.addLookupField("SGNAME", "SGID", "Goods", "GID", "GNAME");
    ds.addLookupField("SGPRICE", "SGID", "Goods", "GID", "GPRICE");
    // The function computes the value for one row; the SQL expression lets the database work with
    // the same field, as sum() does. The two have to agree, so both turn a missing price into 0.
    ds.addCalcField("SSUM", FieldType::Currency, [](const RecordView &r) {
        const QVariant p = r.value("SGPRICE");
        return QVariant::fromValue(p.isNull() ? Money{} : p.value<Money>() * r.value("SCOUNT").toLongLong());
    }, "COALESCE(SCOUNT * SGPRICE, 0)");
    // Without an SQL expression the field can be shown, but locate() on it throws, as the end of
    // this test checks.
    ds.addCalcField("LABEL", FieldType::Text, [](const RecordView &r) {
        return QVariant(r.value("SID").toString() + "/" + r.value("sgname").toString());
    });
    ds.open();
    QCOMPARE(ds.fieldNames(), QStringList({"SID", "SGID", "SCOUNT", "SIP", "SHOST", "SDATE", "SCONFIRM", "SRemark",
                                           "SREFUSED", "SHANDOVER", "SBY", "SPRICE",
                                           "SGNAME", "SGPRICE", "SSUM", "LABEL"}));
    QCOMPARE(ds.value("SGNAME").toString(), QString("可乐"));
    QCOMPARE(ds.fieldType("SGPRICE"), FieldType::Currency);
    QCOMPARE(ds.value("SGPRICE").value<Money>(), Money{25000});
    // 3 * 25000 = 75000 ten-thousandths.
    QCOMPARE(ds.value("SSUM").value<Money>().toString(), QString("7.5"));
    QCOMPARE(ds.value("LABEL").toString(), QString("S1/可乐"));
    ds.next(); // goods gone
    QVERIFY(ds.value("SGNAME").isNull());
    QCOMPARE(ds.value("SSUM").value<Money>(), Money{});
    // The pending row looks its goods up as soon as the key is set.
    AnyRows sales(*t, "Sale", {"SID", "SGID", "SCOUNT", "SIP", "SHOST", "SDATE", "SCONFIRM", "SRemark"});
    ds.follow(sales);
    // The draft works on S2, current since the next() above.
    RowDraft draft(ds);
    draft.startChanging();
    QSignalSpy values(&draft, &RowDraft::valueChanged);
    draft.setValue("SGID", "G2");
    QCOMPARE(draft.value("SGNAME").toString(), QString("泡面"));
    // S2 has a count of 2, so 2 * 45000 = 90000 shows as 9 before anything is written.
    QCOMPARE(draft.value("SSUM").value<Money>().toString(), QString("9"));
    QCOMPARE(values.size(), 3); // SGID, then its lookups SGNAME, SGPRICE
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("SGNAME", "x"));
    QVERIFY_THROWS_EXCEPTION(DbError, draft.setValue("LABEL", "x"));
    QCOMPARE(draft.changes().keys(), QStringList{"SGID"});
    // The changes go to the writer before clear() ends the draft. The data set follows sales, so
    // it shows the new goods without a refresh().
    sales.change(draft.rowid(), draft.changes());
    draft.clear();
    QCOMPARE(ds.value("SGNAME").toString(), QString("泡面"));
    // Lookups can be filtered on.
    ds.setFilter("SGNAME = ?", {QString("泡面")});
    ds.setFiltered(true);
    // S2 now points at G2, as S3 does already.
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
    // The function returns nothing on purpose: a right total can then only come from the SQL
    // expression.
    ds.addCalcField("SSUM", FieldType::Currency, [](const RecordView &) { return QVariant(); }, "COALESCE(SCOUNT * SGPRICE, 0)");
    ds.addCalcField("CPP", FieldType::Integer, [](const RecordView &) { return QVariant(); });
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 0); // closed
    ds.open();
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 10);
    // 3 * 25000 + 2 * 1 + 0 for S3, whose goods are missing, makes 75002.
    QCOMPARE(ds.sum("SSUM").value<Money>().toString(), QString("7.5002"));
    QCOMPARE(ds.sum("sgprice").value<Money>(), Money{25001});
    ds.setFilter("sconfirm=true");
    ds.setFiltered(true);
    // Only the confirmed S1 and S3 count: 3 + 5.
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 8);
    QCOMPARE(ds.sum("SSUM").value<Money>().toString(), QString("7.5"));
    ds.setFilter("SID = 'none'");
    // A sum over no rows is zero, not null.
    QCOMPARE(ds.sum("SSUM").value<Money>(), Money{});
    QCOMPARE(ds.sum("SCOUNT").toLongLong(), 0);
    // CPP has no SQL expression to sum. An unknown name throws here as well, where value() would
    // just return an invalid value.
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
    // Row 2, newest first, is call 3 at record number 3.
    ds.moveTo(2);
    const QString cid = ds.value("CID").toString();
    t->exec("insert into Call (CID, CDATE) values ('new', '2030-01-01 00:00:00')");
    ds.refresh();
    QCOMPARE(ds.recordCount(), 6);
    QCOMPARE(ds.value("CID").toString(), cid);
    // The 2030 row sorts to the top and pushes call 3 from 3 to 4.
    QCOMPARE(ds.recNo(), 4);
    t->exec("delete from Call where CID=?", {cid});
    ds.refresh();
    // With call 3 deleted, position 4 is taken by call 2.
    QCOMPARE(ds.recNo(), 4); // gone: the same position
}

void TestDataSet::badFilterThrows()
{
    TestDb t;
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    // Accepted for now: the text reaches the database only when filtering is switched on.
    ds.setFilter("nosuchcolumn = 1");
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setFiltered(true));
    DataSet bad(*t);
    bad.setTable("NoSuchTable");
    QVERIFY_THROWS_EXCEPTION(DbError, bad.open());
    QVERIFY(!bad.isOpen());
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
