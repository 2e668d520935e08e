// A database that fails under a data set and its table model: what is read
// again, what is shown, what is reported.

#include "common/log/problemlog.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "tests/server/data/testdb.h"

#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

using namespace bv::server::data;

class TestDataSetFaults : public QObject {
    Q_OBJECT
private slots:
    void failedReadTriedOncePerReread();
    void modelSurvivesFailingDatabase();
};

// A page that cannot be read is tried once; the data set answers from what
// it holds until it reads its rows again, so a grid repainting over a broken
// file does not go back to the database for every cell.
void TestDataSetFaults::failedReadTriedOncePerReread()
{
    TestDb t;
    addCalls(*t, DataSet::kPageSize * 2 + 10, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    // A column whose every read is counted and fails while `broken` is set:
    // a file that went bad under the desk.
    struct Probe {
        int reads = 0;
        bool broken = false;
    } probe;
    sqlite3_create_function_v2(t->handle(), "probe", 1, SQLITE_UTF8, &probe,
                               [](sqlite3_context *ctx, int, sqlite3_value **argv) {
                                   auto *p = static_cast<Probe *>(sqlite3_user_data(ctx));
                                   ++p->reads;
                                   if (p->broken)
                                       sqlite3_result_error(ctx, "disk I/O error", -1);
                                   else
                                       sqlite3_result_value(ctx, argv[0]);
                               },
                               nullptr, nullptr, nullptr);
    DataSet ds(*t);
    ds.setTable("Call");
    ds.addCalcField("HOST2", FieldType::Text, [](const RecordView &r) { return r.value("CHOST"); }, "probe(CHOST)");
    ds.open();
    QCOMPARE(ds.valueAt(0, "CID").toString(), QString("C0000000001"));
    probe.broken = true;
    probe.reads = 0;
    QVERIFY_THROWS_EXCEPTION(DbError, ds.valueAt(DataSet::kPageSize + 1, "CID"));
    const int tried = probe.reads;
    QVERIFY(tried >= 1);
    QVERIFY_THROWS_EXCEPTION(DbError, ds.valueAt(DataSet::kPageSize + 2, "CID"));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.valueAt(DataSet::kPageSize, "CHOST"));
    QCOMPARE(probe.reads, tried);
    // The rows read before are still there.
    QCOMPARE(ds.valueAt(1, "CID").toString(), QString("C0000000002"));
    // Reading the rows again tries again.
    probe.broken = false;
    ds.refresh();
    QCOMPARE(ds.valueAt(DataSet::kPageSize + 1, "CID").toString(), QString("C0000000202"));
}

// The grid's model over a file that fails under it: cells that cannot be
// read are empty, sums unknown, the count stays; nothing is thrown at the
// view, and the fault is reported once until the rows are read again.
void TestDataSetFaults::modelSurvivesFailingDatabase()
{
    TestDb t;
    t->exec("insert into Goods (GID, GPRICE) values ('G1', 25000)");
    t->begin();
    for (int i = 0; i < DataSet::kPageSize + 5; ++i)
        t->exec("insert into Sale (SID, SGID, SCOUNT) values (?, 'G1', 1)", {QString("S%1").arg(i)});
    t->commit();
    DataSet ds(*t);
    ds.setTable("Sale");
    ds.addLookupField("SGPRICE", "SGID", "Goods", "GID", "GPRICE");
    ds.open();
    DataSetModel m(ds);
    m.addColumn("SID", "编号");
    m.addColumn("SGPRICE", "价格");
    QCOMPARE(m.data(m.index(0, 1)).toString(), QString("2.5"));
    QCOMPARE(m.footerSumText("SGPRICE"), QString("512.5"));

    auto &log = bv::common::log::ProblemLog::instance();
    QSignalSpy reported(&log, &bv::common::log::ProblemLog::reported);
    t->exec("drop table Goods");
    QVariant cell;
    cell = m.data(m.index(DataSet::kPageSize + 1, 0));
    QVERIFY(!cell.isValid() || cell.toString().isEmpty());
    QCOMPARE(m.footerSumText("SGPRICE"), QString());
    QVERIFY(!m.footerSum("SCOUNT").isValid());
    QCOMPARE(m.footerCount(), DataSet::kPageSize + 5);
    QCOMPARE(m.data(m.index(0, 0)).toString(), QString("S0")); // read before
    QCOMPARE(reported.size(), 1);
    QVERIFY2(log.lastReport().contains("no such table: Goods"), qPrintable(log.lastReport()));
    m.data(m.index(DataSet::kPageSize + 2, 1));
    m.footerSumText("SGPRICE");
    QCOMPARE(reported.size(), 1);
}

QTEST_GUILESS_MAIN(TestDataSetFaults)
#include "tst_datasetfaults.moc"
