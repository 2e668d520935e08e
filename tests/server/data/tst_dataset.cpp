#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

using namespace bv::data;

class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void closedDataSetIsEmptyAndRefusesEdits();
    void emptyTable();
    void navigationAcrossPages();
    void memoryStaysBounded();
    void fieldsTypedAndCaseInsensitive();
    void appendPostCancel();
    void editPostAndCancel();
    void leavingARowPostsOrDrops();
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
    QVERIFY(!ds.canModify());
    QVERIFY_THROWS_EXCEPTION(DbError, ds.append());
    QVERIFY_THROWS_EXCEPTION(DbError, ds.next());
    QVERIFY_THROWS_EXCEPTION(DbError, ds.deleteRecord());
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
    ds.edit(); // nothing to edit
    QCOMPARE(ds.state(), DataSetState::Browse);
    ds.deleteRecord(); // nothing to delete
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

void TestDataSet::appendPostCancel()
{
    TestDb t;
    addCalls(*t, 3, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    ds.moveTo(1);
    QSignalSpy states(&ds, &DataSet::stateChanged);
    QSignalSpy posts(&ds, &DataSet::afterPost);

    ds.append();
    QCOMPARE(ds.state(), DataSetState::Insert);
    QCOMPARE(ds.recNo(), 0);
    QVERIFY(!ds.value("CID").isValid());
    ds.cancel();
    QCOMPARE(ds.state(), DataSetState::Browse);
    QCOMPARE(ds.recNo(), 2); // back where it was
    QCOMPARE(ds.recordCount(), 3);

    ds.append();
    ds.setValue("CID", t->NewID("C"));
    ds.setValue("chost", "a009");
    ds.setValue("CDATE", QDateTime(QDate(2024, 6, 10), QTime(10, 0)));
    QVERIFY(ds.isModified());
    ds.post();
    QCOMPARE(ds.state(), DataSetState::Browse);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.recNo(), 4); // the new row is current
    QCOMPARE(ds.value("CHOST").toString(), QString("a009"));
    QVERIFY(ds.value("CIP").isNull());
    QCOMPARE(t->scalar("select CDATE from Call where CHOST='a009'").toDateTime(),
             QDateTime(QDate(2024, 6, 10), QTime(10, 0)));
    QCOMPARE(states.size(), 4); // Insert, Browse, Insert, Browse
    QCOMPARE(states.at(2).at(0).value<DataSetState>(), DataSetState::Insert);

    QVERIFY_THROWS_EXCEPTION(DbError, ds.setValue("CID", "x")); // not editing
    ds.append();
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setValue("NOPE", "x"));
    // Values that do not fit the declared type are refused, not stored.
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setValue("CDATE", "not a date"));
    QVERIFY(!ds.isModified());
    ds.setValue("CDATE", "2024-06-11 07:00:00");
    QCOMPARE(ds.value("CDATE").toDateTime(), QDateTime(QDate(2024, 6, 11), QTime(7, 0)));
    ds.cancel();
}

void TestDataSet::editPostAndCancel()
{
    TestDb t;
    addCalls(*t, 5, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    ds.moveTo(2);
    ds.edit();
    QCOMPARE(ds.state(), DataSetState::Edit);
    ds.setValue("CTYPE", "呼叫服务员");
    QCOMPARE(ds.value("CTYPE").toString(), QString("呼叫服务员"));
    QCOMPARE(ds.valueAt(2, "CTYPE").toString(), QString("呼叫服务员")); // views see the pending text
    ds.cancel();
    QCOMPARE(ds.value("CTYPE").toString(), QString("呼叫网管"));
    QCOMPARE(t->scalar("select count(*) from Call where CTYPE='呼叫服务员'").toInt(), 0);

    ds.edit();
    ds.setValue("CTYPE", "呼叫服务员");
    ds.post();
    QCOMPARE(ds.recNo(), 3);
    QCOMPARE(t->scalar("select CID from Call where CTYPE='呼叫服务员'").toString(), QString("C0000000003"));
    // Only the changed field is written.
    t->exec("update Call set CHOST='changed elsewhere' where CID='C0000000003'");
    ds.edit();
    ds.setValue("CTYPE", "x");
    ds.post();
    QCOMPARE(t->scalar("select CHOST from Call where CID='C0000000003'").toString(), QString("changed elsewhere"));
    // A row deleted under an edit is an error, not a silent success.
    ds.edit();
    ds.setValue("CTYPE", "y");
    t->exec("delete from Call where CID='C0000000003'");
    QVERIFY_THROWS_EXCEPTION(DbError, ds.post());
}

void TestDataSet::leavingARowPostsOrDrops()
{
    TestDb t;
    addCalls(*t, 3, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    ds.edit();
    ds.setValue("CTYPE", "kept");
    ds.next(); // posts
    QCOMPARE(ds.state(), DataSetState::Browse);
    QCOMPARE(t->scalar("select CTYPE from Call where CID='C0000000001'").toString(), QString("kept"));
    ds.append();
    ds.last(); // nothing typed: dropped
    QCOMPARE(ds.recordCount(), 3);
    ds.append();
    ds.setValue("CID", "new");
    ds.append(); // the changed row is stored first
    QCOMPARE(ds.state(), DataSetState::Insert);
    ds.cancel();
    QCOMPARE(ds.recordCount(), 4);
}

void TestDataSet::deleteKeepsPosition()
{
    TestDb t;
    addCalls(*t, 3, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    QSignalSpy deleted(&ds, &DataSet::afterDelete);
    ds.moveTo(1);
    ds.deleteRecord();
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(ds.recordCount(), 2);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000003")); // the next one moved up
    ds.deleteRecord();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000001")); // last gone: previous
    ds.deleteRecord();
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
    DataSet ds(*t);
    ds.setTable("Call");
    ds.setFilter("CTYPE = ?", {QString("呼叫网管")});
    ds.setFiltered(true);
    ds.open();
    ds.moveTo(2);
    ds.edit();
    ds.setValue("CTYPE", "other");
    ds.post();
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.recNo(), 3); // same place, next row
    QCOMPARE(ds.value("CID").toString(), QString("C0000000004"));
    ds.append();
    ds.setValue("CTYPE", "not shown");
    ds.post();
    QCOMPARE(ds.recordCount(), 4);
    QCOMPARE(ds.value("CID").toString(), QString("C0000000004"));
}

void TestDataSet::orderAndLocate()
{
    TestDb t;
    addCalls(*t, DataSet::kPageSize + 50, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.setOrder("CDATE desc");
    ds.open();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000250"));
    ds.last();
    QCOMPARE(ds.value("CID").toString(), QString("C0000000001"));
    QVERIFY(ds.locate("cid", "C0000000010"));
    QCOMPARE(ds.recNo(), 241);
    QVERIFY(!ds.locate("CID", "nope"));
    QCOMPARE(ds.recNo(), 241);
    // A posted row is found again in the new order.
    ds.edit();
    ds.setValue("CDATE", QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    ds.post();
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
    QVERIFY(!q.canModify());
    QVERIFY_THROWS_EXCEPTION(DbError, q.append());
    QVERIFY_THROWS_EXCEPTION(DbError, q.edit());
    QVERIFY_THROWS_EXCEPTION(DbError, q.deleteRecord());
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
    DataSet q(*t);
    q.setQuery("select * from call where chost = ? order by cdate desc", {QString("a1")}, "Call");
    q.open();
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(q.value("CID").toString(), QString("C0000000009"));
    q.edit();
    q.setValue("CTYPE", "changed");
    q.post();
    QCOMPARE(t->scalar("select CTYPE from Call where CID='C0000000009'").toString(), QString("changed"));
    QCOMPARE(q.value("CID").toString(), QString("C0000000009"));
    q.last();
    q.deleteRecord();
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
    ds.edit();
    ds.setValue("SGID", "G2");
    QCOMPARE(ds.value("SGNAME").toString(), QString("泡面"));
    QCOMPARE(ds.value("SSUM").value<Money>().toString(), QString("9"));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setValue("SGNAME", "x"));
    ds.post();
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

    ds.moveTo(1);
    ds.deleteRecord();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(current.last().at(0).toInt(), 1);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    ds.edit();
    ds.setValue("CID", "X");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));
    ds.post();
    QCOMPARE(m.data(m.index(1, 0)).toString(), QString("X"));

    ds.close();
    QCOMPARE(m.rowCount(), 0);
}

void TestDataSet::modelPendingRow()
{
    TestDb t;
    addCalls(*t, 2, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    DataSet ds(*t);
    ds.setTable("Call");
    ds.open();
    DataSetModel m(ds);
    m.addColumn("CID", "编号");
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    ds.append();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(inserted.size(), 1);
    ds.setValue("CID", "pending");
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("pending"));
    ds.cancel();
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(removed.size(), 1);
    ds.append();
    ds.setValue("CID", "stored");
    ds.post();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.data(m.index(2, 0)).toString(), QString("stored"));
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
