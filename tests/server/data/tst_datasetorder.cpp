// One total order for the data sets: the trailing ORDER BY of a statement,
// and rows that share a second paged, located and refreshed in one order.

#include "server/data/dataset.h"
#include "server/data/sqlorderby.h"
#include "tests/server/data/testdb.h"

#include <QTest>

#include <algorithm>
#include <tuple>

using namespace bv::server::data;

class TestDataSetOrder : public QObject {
    Q_OBJECT
private slots:
    void orderByClause_data();
    void orderByClause();
    void sameSecondRowsReadOnceInOneOrder_data();
    void sameSecondRowsReadOnceInOneOrder();
};

// The statement's own trailing ORDER BY, and only that one.
void TestDataSetOrder::orderByClause_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("terms"); // empty: none found
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("limit");
    QTest::addColumn<bool>("positional");
    QTest::newRow("list of the day")
        << "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc" << "cdate desc" << true
        << false << false;
    QTest::newRow("none") << "select * from call" << "" << false << false << false;
    QTest::newRow("inside a literal") << "select * from call where CTYPE = 'order by x'" << "" << false << false
                                      << false;
    QTest::newRow("inside a quoted name") << "select [order by] from call" << "" << false << false << false;
    QTest::newRow("inside a comment") << "select * from call -- order by x\n" << "" << false << false << false;
    QTest::newRow("inside a sub-select") << "select * from (select * from call order by cdate) order by CHOST"
                                         << "CHOST" << false << false << false;
    QTest::newRow("sub-select only") << "select * from (select * from call order by cdate desc)" << "" << false
                                     << false << false;
    QTest::newRow("last term ascending") << "select * from call ORDER BY cdate DESC NULLS LAST, cid"
                                         << "cdate DESC NULLS LAST, cid" << false << false << false;
    QTest::newRow("quoted column, semicolon") << "select * from call order by \"CDATE\" Desc;" << "\"CDATE\" Desc"
                                              << true << false << false;
    QTest::newRow("limit") << "select * from call order by cdate desc limit 5" << "cdate desc" << true << true
                           << false;
    QTest::newRow("column number") << "select * from call order by 5 desc" << "5 desc" << true << false << true;
    QTest::newRow("parameter") << "select * from call order by ?" << "?" << false << false << true;
    QTest::newRow("expression") << "select * from call order by length(CHOST) desc, CID asc"
                                << "length(CHOST) desc, CID asc" << false << false << false;
}

void TestDataSetOrder::orderByClause()
{
    QFETCH(QString, sql);
    QFETCH(QString, terms);
    QFETCH(bool, descending);
    QFETCH(bool, limit);
    QFETCH(bool, positional);
    const auto ob = SqlOrderBy::find(sql);
    if (terms.isEmpty()) {
        QVERIFY(!ob);
        return;
    }
    QVERIFY(ob);
    QCOMPARE(ob->terms, terms);
    QCOMPARE(sql.mid(ob->start, 5).toLower(), QString("order"));
    QCOMPARE(SqlOrderBy::lastTermDescending(ob->terms), descending);
    QCOMPARE(ob->hasLimit, limit);
    QCOMPARE(ob->positional, positional);
}

// A busy evening: more than three pages of calls share one second, with a
// few in the seconds around it. However the rows are read (forward, from
// the end, page by page in any order), every record comes exactly once and
// the order is the same: the list's own order, and among rows that tie on
// it, record order in the same direction (newest first in a newest-first
// list). Positions (locate, refresh) agree with what the pages show.
void TestDataSetOrder::sameSecondRowsReadOnceInOneOrder_data()
{
    QTest::addColumn<QString>("query");  // empty: the Call table
    QTest::addColumn<QString>("order");  // setOrder()
    QTest::addColumn<QString>("filter"); // a history-style narrowing, on when not empty
    QTest::addColumn<QString>("expected"); // "date", "date desc", "host, date desc", "stored"
    const QString range = "(CDATE >= '2024-06-10 00:00:00') and (CDATE < '2024-06-11 00:00:00')";
    QTest::newRow("table in stored order") << QString() << QString() << QString() << "stored";
    QTest::newRow("history narrowing in stored order") << QString() << QString() << range << "stored";
    QTest::newRow("table, newest first") << QString() << "CDATE desc" << QString() << "date desc";
    QTest::newRow("table, oldest first, narrowed") << QString() << "cdate" << range << "date";
    QTest::newRow("table, host then newest") << QString() << "CHOST, CDATE DESC" << QString() << "host, date desc";
    QTest::newRow("list of the day, newest first")
        << "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc" << QString() << QString()
        << "date desc";
    QTest::newRow("list of the day, narrowed")
        << "select * from call where (datediff('d',cdate,now())=0)  order by cdate desc" << QString()
        << "CHOST <> 'a3'" << "date desc";
    QTest::newRow("query ordered by host then newest")
        << "select * from call order by chost, cdate desc" << QString() << QString() << "host, date desc";
    QTest::newRow("query ordered by a column it does not show")
        << "select CID, CHOST from call order by cdate desc" << QString() << QString() << "date desc";
}

void TestDataSetOrder::sameSecondRowsReadOnceInOneOrder()
{
    QFETCH(QString, query);
    QFETCH(QString, order);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    TestDb t;
    struct Call {
        QString cid, host, date;
    };
    QList<Call> calls;
    const int n = DataSet::kPageSize * 3 + 50;
    t->begin();
    for (int i = 0; i < n + 30; ++i) {
        // Ten calls a second before and after, the rest in one second.
        const QTime time = i < 10 ? QTime(8, 59, 59) : i >= n + 20 ? QTime(9, 0, 1) : QTime(9, 0, 0);
        Call c{t->newId("C"), QString("a%1").arg(i * 7 % 10), t.daysAgo(0, time)};
        t->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, '192.168.0.1', '呼叫网管', ?)",
                {c.cid, c.host, c.date});
        calls.append(c);
    }
    t->commit();
    // The rows wanted and their order, worked out here.
    QList<Call> want;
    for (const Call &c : std::as_const(calls))
        if (!filter.contains("a3") || c.host != "a3")
            want.append(c);
    std::stable_sort(want.begin(), want.end(), [&](const Call &a, const Call &b) {
        if (expected == "date")
            return std::tie(a.date, a.cid) < std::tie(b.date, b.cid);
        if (expected == "date desc")
            return std::tie(a.date, a.cid) > std::tie(b.date, b.cid);
        if (expected == "host, date desc")
            return a.host != b.host ? a.host < b.host : std::tie(a.date, a.cid) > std::tie(b.date, b.cid);
        return a.cid < b.cid; // stored: record order
    });
    QStringList wantIds;
    for (const Call &c : std::as_const(want))
        wantIds << c.cid;

    auto make = [&](DataSet &ds) {
        if (query.isEmpty())
            ds.setTable("Call");
        else
            ds.setQuery(query, {}, "Call");
        if (!order.isEmpty())
            ds.setOrder(order);
        if (!filter.isEmpty()) {
            ds.setFilter(filter);
            ds.setFiltered(true);
        }
        ds.open();
    };
    const int count = int(wantIds.size());
    {
        DataSet ds(*t);
        make(ds);
        QCOMPARE(ds.recordCount(), count);
        QStringList forward;
        for (int r = 0; r < count; ++r)
            forward << ds.valueAt(r, "CID").toString();
        QCOMPARE(forward, wantIds);
        // Positions agree with the pages.
        for (int r : {0, 9, DataSet::kPageSize - 1, DataSet::kPageSize, 2 * DataSet::kPageSize + 7, count - 1}) {
            QVERIFY(ds.locate("CID", wantIds.at(r)));
            QCOMPARE(ds.row(), r);
            ds.refresh();
            QCOMPARE(ds.row(), r);
            QCOMPARE(ds.value("CID").toString(), wantIds.at(r));
        }
    }
    {
        DataSet ds(*t);
        make(ds);
        QStringList backward;
        for (ds.last(); !ds.bof(); ds.prior())
            backward.prepend(ds.value("CID").toString());
        QCOMPARE(backward, wantIds);
    }
    {
        DataSet ds(*t);
        make(ds);
        QStringList byPage(count);
        const int pages = (count + DataSet::kPageSize - 1) / DataSet::kPageSize;
        for (int p : {2, 0, pages - 1, 1}) {
            for (int r = p * DataSet::kPageSize; r < qMin(count, (p + 1) * DataSet::kPageSize); ++r)
                byPage[r] = ds.valueAt(r, "CID").toString();
        }
        QCOMPARE(byPage, wantIds);
    }
}

QTEST_GUILESS_MAIN(TestDataSetOrder)
#include "tst_datasetorder.moc"
