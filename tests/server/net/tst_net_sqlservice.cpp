// The SQL query service: the statement check, the values as they go on the
// wire, refusal of anything that writes, the time budget and the size cap.

#include "netfixture.h"

#include "server/data/settings.h"
#include "server/net/adosqlobject.h"

#include <sqlite3.h>

using namespace bv::common;
using namespace bv::server::net;
using namespace bv::server::net::test;

// QTest passes data columns around as metatypes, so the record lists need this declaration before
// values_data and moneyOverTheWire_data can use them as a column type.
Q_DECLARE_METATYPE(bv::common::proto::Records)

namespace {

// The result is 266 bytes long: the 256 values in order, then ten more. The picture tests compare
// against it byte for byte, so a lost NUL or a changed line end anywhere on the way shows up as a
// mismatch.
QByteArray photoBytes()
{
    // Every byte value, the ones the block escapes included, then some more.
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    // The length is given because the literal holds a NUL: without it the append would stop after
    // the line feed and drop the last four bytes. The ten bytes are two 7F, 12, 14, CR, LF, NUL
    // and "end".
    b.append("\x7F\x7F\x12\x14\r\n\0end", 10);
    return b;
}

// Gives the day half of a date as it is expected on the wire. 30 December 1899 itself yields
// 693594; 15 March 2024 lies 45366 days later and so yields 738960.
qint64 dayNumber(QDate d)
{
    return d.toJulianDay() - QDate(1899, 12, 30).toJulianDay() + 693594;
}

// The desk's switch "允许客户端查询全部数据" on while it lives.
class AllTablesAllowed {
public:
    // Turns the switch on in the database handed in. Only a reference is kept, so that database
    // must outlive this object: declare the guard after the fixture that owns it.
    explicit AllTablesAllowed(bv::server::data::Database &db) : m_db(db)
    {
        bv::server::data::Settings(m_db).save(bv::server::data::kKeyClientsReadAll, QStringLiteral("1"));
    }
    // Runs on every way out of the test function, also when a failed QCOMPARE returns early. It
    // writes "0" outright instead of putting back an earlier value, so the switch is off
    // afterwards whatever it was before.
    ~AllTablesAllowed()
    {
        bv::server::data::Settings(m_db).save(bv::server::data::kKeyClientsReadAll, QStringLiteral("0"));
    }

private:
    bv::server::data::Database &m_db;
};

} // namespace

// Most tests share one database, filled once in initTestCase, and one read-only connection made
// from it. Expected counts rest on those three Goods rows, so a test that adds a row or changes
// the limits has to undo it. The tests that go through a real client build a CoreFixture of their
// own and leave the shared data alone.
class TestSqlService : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Members are destroyed in reverse order: first the read-only connection, then the database it
    // was made from, and last the temporary directory holding the file. Keep the declarations in
    // this order.
    std::unique_ptr<bv::server::data::Database> db;
    std::unique_ptr<ReadOnlySql> ro;
    // A fixed time keeps the expected dates exact, and it is also what now() returns inside a
    // statement: the datediff row in values_data depends on it.
    const QDateTime clock{QDate(2024, 3, 15), QTime(14, 30, 5)};

    // Packs the statement as a block of one record with one field, the form the object takes its
    // request in, and passes the sender's address as the extra argument. The address matters to
    // queryTimeReserve, which tells machines apart by it.
    RequestReply run(const QByteArray &statement, const QString &from = QStringLiteral("10.0.0.1"))
    {
        // A new object serves each call, while the connection behind it stays. Whatever has to
        // last from one statement to the next, such as the limits and the query time a machine has
        // used, therefore cannot live in this object.
        AdoSqlObject obj(*ro);
        return obj.execute(bv::common::proto::encodeBlock({{statement}}), {from});
    }
    // Twenty aliases of Goods without a join condition: with three rows in the table that makes 3
    // to the power of 20, about 3.5 billion rows to count. No time limit used here lets it finish,
    // and its reply would be tiny, so only the time budget can stop it.
    static QByteArray crossJoin()
    {
        return "select count(*) from (select 1 from Goods a, Goods b, Goods c, Goods d,"
               " Goods e, Goods f, Goods g, Goods h, Goods i, Goods j, Goods k, Goods l,"
               " Goods m, Goods n, Goods o, Goods p, Goods q, Goods r, Goods s, Goods t)";
    }
    // A block that cannot be decoded comes back as an empty list, the same as a reply without
    // rows. Where that difference matters, the caller has to check the size or the raw block as
    // well.
    bv::common::proto::Records records(const RequestReply &r) { return bv::common::proto::decodeBlock(r.block).value_or(bv::common::proto::Records{}); }

private slots:
    void initTestCase()
    {
        db = bv::server::data::Database::openHome(dir.path());
        // The lambda reads the member through this, which is sound because the test object
        // outlives the database it owns.
        db->setClock([this] { return clock; });
        const QString ins = "insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values (?, ?, ?, ?, ?, ?, ?)";
        // Money counts ten-thousandths, so 25000 is a price of 2.5. This is the only row with a
        // real picture.
        db->exec(ins, {"G0000000001", QStringLiteral("饮料"), QStringLiteral("可乐"),
                       QVariant::fromValue(bv::server::data::Money{25000}), QStringLiteral("瓶"), false, photoBytes()});
        // The hidden row: a catalogue query with GHIDE=FALSE must leave it out. Its picture is
        // NULL, while the next row has an empty one.
        db->exec(ins, {"G0000000002", QStringLiteral("饮料"), QStringLiteral("雪碧"),
                       QVariant::fromValue(bv::server::data::Money{30000}), QStringLiteral("瓶"), true, QVariant()});
        // 450001 stands for 45.0001, a price that uses all four decimals, so any rounding on the
        // way out would show.
        db->exec(ins, {"G0000000003", QStringLiteral("香烟"), QStringLiteral("中华"),
                       QVariant::fromValue(bv::server::data::Money{450001}), QStringLiteral("包"), false, QByteArray("")});
        // The remark is NULL on purpose: values_data expects it as an empty field.
        db->exec("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark)"
                 " values ('S0000000001', 'G0000000001', 2, '127.0.0.1', 'pc01', ?, 1, NULL)",
                 {clock});
        // A date at exactly midnight, the case where the time half of the wire value is 0.
        db->exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('1.1.1.1', 'x', ?)",
                 {QDateTime(QDate(2024, 3, 16), QTime(0, 0))});
        ro = std::make_unique<ReadOnlySql>(*db);
    }

    // Pairs of a statement and the verdict of the text check alone. True means only that the text
    // passes as one select; it may still fail in the database, as the unclosed literal does.
    void statementCheck_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "SELECT GID FROM Goods" << true;
        QTest::newRow("leading blanks, lower case") << " \t\r\n select gid from goods" << true;
        QTest::newRow("mixed case") << "SeLeCt 1" << true;
        QTest::newRow("trailing semicolon and blanks") << "select 1;  \r\n" << true;
        // Semicolons and the word into count only outside quotes. The next rows cover all three
        // ways of quoting a name or literal, and into as part of a longer word.
        QTest::newRow("semicolon inside a literal") << "select ';delete' from goods" << true;
        QTest::newRow("into inside literals and names") << "select 'into', \"into\", [into] from goods" << true;
        QTest::newRow("into as part of a word") << "select intox, xinto from goods" << true;
        QTest::newRow("catalogue query") << QStringLiteral("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"饮料\"") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("delete") << "delete from goods" << false;
        QTest::newRow("update") << "UPDATE goods set gname='x'" << false;
        QTest::newRow("insert") << "insert into goods (gid) values ('x')" << false;
        QTest::newRow("pragma") << "pragma writable_schema=1" << false;
        // This statement would only read, but the check goes by the first word and accepts nothing
        // except select.
        QTest::newRow("with") << "with x as (select 1) select * from x" << false;
        // The keyword has to end where the word ends; a plain prefix comparison would let this one
        // through.
        QTest::newRow("selectx") << "selectx 1" << false;
        QTest::newRow("select into") << "select * into backup from goods" << false;
        QTest::newRow("INTO upper") << "select gid INTO x from goods" << false;
        QTest::newRow("second statement") << "select 1; delete from goods" << false;
        QTest::newRow("second statement after blanks") << "select 1 ;\n drop table goods" << false;
        // A semicolon within a comment does not start a second statement, just as into within a
        // block comment in the next row does not make a select into.
        QTest::newRow("comment hides nothing") << "select 1 -- ; delete\n" << true;
        QTest::newRow("block comment") << "select /* into */ 1" << true;
        QTest::newRow("unclosed literal") << "select 'abc; delete from goods" << true; // the database rejects it
    }
    void statementCheck()
    {
        QFETCH(QString, sql);
        QFETCH(bool, ok);
        QCOMPARE(isSingleRowQuery(sql), ok);
    }

    // Each row gives a statement and the exact fields expected back. All values travel as bytes:
    // text in GBK, prices in yuan, and NULL as an empty field.
    void values_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<bv::common::proto::Records>("expected");
        // Clients write string literals in double quotes and compare with FALSE; both must work.
        // Only one of the two drinks comes back, since the other is hidden.
        QTest::newRow("catalogue of a category")
            << gbk("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"饮料\"")
            << bv::common::proto::Records{{"G0000000001", gbk("饮料"), gbk("可乐"), "2.5", gbk("瓶")}};
        QTest::newRow("lower case, leading blanks")
            << QByteArray("   select gname, gprice from goods where gid='G0000000003'")
            << bv::common::proto::Records{{gbk("中华"), "45.0001"}};
        QTest::newRow("yes/no") << QByteArray("select GHIDE from Goods order by GID")
                                << bv::common::proto::Records{{"False"}, {"True"}, {"False"}};
        // A date goes out as milliseconds since midnight, a semicolon, then the day number.
        // 14:30:05 is 52205 seconds, so the field reads 52205000;738960.
        QTest::newRow("date and time")
            << QByteArray("select SDATE, SCONFIRM, SCOUNT, SRemark from Sale")
            << bv::common::proto::Records{{QByteArray::number((14 * 3600 + 30 * 60 + 5) * 1000) + ";"
                                   + QByteArray::number(dayNumber(QDate(2024, 3, 15))),
                               "True", "2", ""}};
        QTest::newRow("midnight")
            << QByteArray("select RCDATE from RejectCall")
            << bv::common::proto::Records{{"0;" + QByteArray::number(dayNumber(QDate(2024, 3, 16)))}};
        // Numbers come without trailing zeros: 2.5*2 is "5", not "5.0".
        QTest::newRow("expressions") << QByteArray("select 1+1, 2.5*2, 0.1, 'abc', null")
                                     << bv::common::proto::Records{{"2", "5", "0.1", "abc", ""}};
        QTest::newRow("no rows") << QByteArray("select * from Goods where GID='none'") << bv::common::proto::Records{};
        // A missing picture is still a row, with one empty field. That differs from the row above,
        // where nothing matches and the reply has no records at all.
        QTest::newRow("picture missing") << QByteArray("SELECT GPHOTO FROM Goods where GID=\"G0000000002\"")
                                         << bv::common::proto::Records{{""}};
        QTest::newRow("picture") << QByteArray("SELECT GPHOTO FROM Goods where GID=\"G0000000001\"")
                                 << bv::common::proto::Records{{photoBytes()}};
        // Calendar days are counted, not spans of 24 hours: from 23:59 on the 14th to the fixed
        // clock's 14:30:05 on the 15th is under 15 hours, yet the answer is 1.
        QTest::newRow("Jet functions") << QByteArray("select datediff('d', '2024-03-14 23:59:00', now())")
                                       << bv::common::proto::Records{{"1"}};
        QTest::newRow("trailing semicolon") << QByteArray("select count(*) from Goods;  ")
                                            << bv::common::proto::Records{{"3"}};
    }
    void values()
    {
        QFETCH(QByteArray, sql);
        QFETCH(bv::common::proto::Records, expected);
        // Dates and times live outside the catalogue: the desk allows every
        // table here (what a machine may reach is tst_net_sqlreach's).
        const AllTablesAllowed allowed(*db);
        const RequestReply r = run(sql);
        QCOMPARE(r.status, 200);
        // With no rows expected, this comparison would also pass for a block that cannot be
        // decoded, so the raw bytes are then compared with an empty block too.
        QCOMPARE(records(r), expected);
        if (expected.isEmpty())
            QCOMPARE(r.block, bv::common::proto::encodeBlock({}));
    }

    // The rows fall into two groups. Those with a fixed message are turned down by the text check;
    // the rest are well-formed enough to pass it as a single select and are refused further on, so
    // only some non-empty message is required.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("message"); // empty: the database's own message
        const QByteArray noSet = "CommandText does not return a result set";
        QTest::newRow("delete") << QByteArray("delete from Goods") << noSet;
        QTest::newRow("update") << QByteArray("update Goods set GNAME='x'") << noSet;
        QTest::newRow("drop") << QByteArray("drop table Goods") << noSet;
        QTest::newRow("select into") << QByteArray("select * into Copy from Goods") << noSet;
        QTest::newRow("hidden second statement") << QByteArray("select 1; delete from Goods") << noSet;
        QTest::newRow("blanks") << QByteArray("  ") << noSet;
        QTest::newRow("unknown table") << QByteArray("select * from Nosuch") << QByteArray();
        QTest::newRow("syntax") << QByteArray("select from where") << QByteArray();
        QTest::newRow("extension") << QByteArray("select load_extension('/tmp/x.so')") << QByteArray();
        QTest::newRow("pragma function") << QByteArray("select * from pragma_writable_schema") << QByteArray();
    }
    void refusals()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, message);
        const RequestReply r = run(sql);
        QCOMPARE(r.status, 400);
        const auto rec = records(r);
        // The size checks come before first() and at(), because records() yields an empty list for
        // a bad block and indexing that would abort the whole run.
        QCOMPARE(rec.size(), 1);
        QCOMPARE(rec.first().size(), 2);
        if (!message.isEmpty())
            QCOMPARE(rec.first().at(0), message);
        else
            QVERIFY(!rec.first().at(0).isEmpty());
        // A refusal carries two fields, the message and then the statement exactly as it was sent.
        QCOMPARE(rec.first().at(1), sql);
        // Read through the main database, not through the reply: the three rows must still be
        // there after each attempt.
        QCOMPARE(db->scalar("select count(*) from Goods").toInt(), 3);
    }

    // Four ways to send no statement: no record, a record with an empty field, bytes that are not
    // a block, and nothing at all. All must end in the same reply.
    void emptyStatement_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("empty block") << bv::common::proto::encodeBlock({});
        QTest::newRow("empty field") << bv::common::proto::encodeBlock({{""}});
        QTest::newRow("short garbage") << QByteArray("x");
        QTest::newRow("nothing") << QByteArray();
    }
    void emptyStatement()
    {
        QFETCH(QByteArray, block);
        AdoSqlObject obj(*ro);
        // Calls the object directly, since run() would wrap the bytes in a valid block and the
        // malformed cases would never reach the decoder.
        const RequestReply r = obj.execute(block);
        QCOMPARE(r.status, 400);
        // One field only: with no statement received, there is none to send back as the second
        // field.
        QCOMPARE(records(r), (bv::common::proto::Records{{"No SQL statement"}}));
    }

    // Beneath the text check the connection itself refuses every write.
    void connectionCannotWrite_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("delete") << QByteArray("delete from Goods");
        QTest::newRow("insert") << QByteArray("insert into Goods (GID) values ('x')");
        QTest::newRow("update") << QByteArray("update Goods set GNAME='x'");
        QTest::newRow("drop") << QByteArray("drop table Goods");
        QTest::newRow("create") << QByteArray("create table T (x)");
        // Tries to lift a read-only setting from inside the connection. The attach in the next row
        // tries to gain a second database that could be written to.
        QTest::newRow("pragma") << QByteArray("pragma query_only=0");
        QTest::newRow("attach") << QByteArray("attach database ':memory:' as m");
        QTest::newRow("transaction") << QByteArray("begin immediate");
        QTest::newRow("vacuum") << QByteArray("vacuum");
    }
    void connectionCannotWrite()
    {
        QFETCH(QByteArray, sql);
        char *err = nullptr;
        // Goes straight to the SQLite handle, past the text check that would have stopped these
        // statements first.
        const int rc = sqlite3_exec(ro->handle(), sql.constData(), nullptr, nullptr, &err);
        // Freed before the checks, as a failed check returns from the function at once.
        // sqlite3_free accepts null, so this also holds when no message was set.
        sqlite3_free(err);
        QVERIFY(rc != SQLITE_OK);
        QCOMPARE(db->scalar("select count(*) from Goods").toInt(), 3);
        // The row count would not notice the update statement, so the name is compared as well.
        QCOMPARE(db->scalar("select GNAME from Goods where GID='G0000000001'").toString(), QStringLiteral("可乐"));
    }

    void seesLatestCommittedRows()
    {
        QCOMPARE(records(run("select count(*) from Goods")), (bv::common::proto::Records{{"3"}}));
        // Written through the main database after the read-only connection has already read the
        // table: its next query must see the new row and not an older snapshot.
        db->exec("insert into Goods (GID, GNAME) values ('G0000000004', 'x')");
        QCOMPARE(records(run("select count(*) from Goods")), (bv::common::proto::Records{{"4"}}));
        // Takes the shared table back to three rows, the number the other tests count on.
        db->exec("delete from Goods where GID='G0000000004'");
    }

    void timeBudget()
    {
        // The statement would run for ages; the reply names the budget it
        // was stopped at.
        ro->setLimits({150, 48 << 20});
        const QByteArray sql = crossJoin();
        const RequestReply r = run(sql);
        // The normal limits return before the first check, so a failure below cannot leave the
        // short budget in force for later tests.
        ro->setLimits({});
        QCOMPARE(r.status, 400);
        const auto rec = records(r);
        QVERIFY2(rec.first().at(0).contains("longer than the limit of"), rec.first().at(0).constData());
        QCOMPARE(rec.first().at(1), sql);
        // The connection is usable afterwards.
        QCOMPARE(run("select 1").status, 200);
    }

    // A machine that keeps sending heavy statements runs out of query time;
    // other machines do not.
    void queryTimeReserve()
    {
        // The values are 100 ms for one statement, the size cap in bytes (48 MiB), 250 ms of
        // reserve for each machine, and no refill. The three heavy statements use 100, 100 and the
        // remaining 50 ms, so the fourth finds nothing left.
        ro->setLimits({100, 48 << 20, 250, 0});
        const QString heavy = QStringLiteral("10.0.0.66");
        QCOMPARE(run(crossJoin(), heavy).status, 400);  // 100 ms
        QCOMPARE(run(crossJoin(), heavy).status, 400);  // 100 ms
        QCOMPARE(run(crossJoin(), heavy).status, 400);  // what is left
        // Refused before it runs: the reply is the reserve's, not the budget's.
        const RequestReply refused = run("select 1", heavy);
        QCOMPARE(refused.status, 400);
        QVERIFY(records(refused).first().at(0).contains("took too long"));
        QCOMPARE(records(refused).first().at(1), QByteArray("select 1"));
        // The same statement from another address is answered at once: the used-up reserve belongs
        // to one machine.
        QCOMPARE(records(run("select 1", QStringLiteral("10.0.0.67"))), (bv::common::proto::Records{{"1"}}));
        // The reserve refills with time: the machine is served again once
        // some has passed (refused meanwhile, which costs it nothing).
        ro->setLimits({100, 48 << 20, 250, 100000});
        // Sends the statement again and again until it is answered. That works only because
        // refused calls are not charged; otherwise the polling itself would keep the reserve
        // empty.
        QTRY_COMPARE(run("select 1", heavy).status, 200);
        ro->setLimits({});
    }

    void sizeCap()
    {
        ro->setLimits({2000, 600});
        // Each picture is 266 bytes and fits under the cap of 600, but three in one row make 798.
        // It is the total of the reply that trips the limit here.
        const RequestReply r = run("select GPHOTO, GPHOTO, GPHOTO from Goods");
        QCOMPARE(r.status, 400);
        QVERIFY(records(r).first().at(0).contains("larger than"));
        // A single value beyond the cap is stopped by the database itself.
        const RequestReply z = run("select zeroblob(5000)");
        QCOMPARE(z.status, 400);
        ro->setLimits({});
        // The same value passes under the normal limits, which proves that the cap and not
        // zeroblob caused the refusal above.
        QCOMPARE(run("select zeroblob(5000)").status, 200);
    }

    // Money is stored in ten-thousandths of a yuan; whatever a client
    // computes from a money column comes back in yuan, like the column
    // itself, and sums of amounts are exact.
    void moneyOverTheWire_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("status");
        QTest::addColumn<bv::common::proto::Records>("expected"); // 400: not compared
        // Shorthand for a row that must succeed. The statement is turned into GBK as a client
        // would send it, because several contain Chinese literals.
        auto ok = [](const char *name, const char *sql, bv::common::proto::Records rec) {
            QTest::newRow(name) << gbk(sql) << 200 << rec;
        };
        ok("column", "select GPRICE from Goods where GID='G1'", {{"2.5"}});
        // 25000 and 30000 add up to 55000 stored units, which must arrive as 5.5.
        ok("sum", "select sum(GPRICE) from Goods where GTYPE='饮料'", {{"5.5"}});
        ok("sum, lower case", "select SUM(gprice) from goods where gtype='饮料'", {{"5.5"}});
        // The category left out holds a thousand articles at 0.1, which would otherwise be the
        // minimum.
        ok("min max", "select min(GPRICE), max(GPRICE) from Goods where GTYPE<>'点卡'", {{"2.5", "45.0001"}});
        ok("avg", "select avg(GPRICE) from Goods where GTYPE='饮料'", {{"2.75"}});
        ok("times two", "select GPRICE*2 from Goods where GID='G1'", {{"5"}});
        // Adding to the stored number would raise it by one ten-thousandth and give 45.0002; the
        // literal 1 has to mean one yuan.
        ok("plus one yuan", "select GPRICE+1 from Goods where GID='G3'", {{"46.0001"}});
        ok("minus, negated", "select GPRICE-0.5, -GPRICE from Goods where GID='G1'", {{"2", "-2.5"}});
        // Only the price of 3 exceeds 2.7. Compared as stored, 25000 and 30000 would both be
        // larger and the count would be 2.
        ok("compared in yuan", "select count(*) from Goods where GPRICE > 2.7 and GTYPE='饮料'", {{"1"}});
        // Two at 2.5 and three at 45.0001 make 5 + 135.0003.
        ok("amounts of orders", "select sum(SCOUNT*GPRICE) from Sale join Goods on SGID=GID", {{"140.0003"}});
        ok("by category",
           "select GTYPE, sum(GPRICE), count(*) from Goods where GTYPE<>'点卡' group by GTYPE order by GTYPE",
           {{gbk("饮料"), "5.5", "2"}, {gbk("香烟"), "45.0001", "1"}});
        ok("through a sub-select", "select max(p) from (select GPRICE as p from Goods)", {{"45.0001"}});
        ok("running sum", "select sum(GPRICE) over (order by GID) from Goods where GTYPE='饮料'", {{"2.5"}, {"5.5"}});
        // Adding 0.1 a thousand times in binary floating point drifts slightly off 100, so this
        // result needs the sum to be formed from whole units.
        ok("a thousand dimes, exact", "select sum(GPRICE), total(GPRICE), avg(GPRICE) from Goods where GTYPE='点卡'",
           {{"100", "100", "0.1"}});
        // Counts are no amounts: 2 + 3 must stay 5 and not be scaled like a price.
        ok("whole numbers stay whole", "select sum(SCOUNT), total(SCOUNT) from Sale", {{"5", "5"}});
        // In SQLite sum over no rows is NULL, hence the empty field, while total gives 0.
        ok("sum of nothing", "select sum(GPRICE), total(GPRICE) from Goods where GID='none'", {{"", "0"}});
        ok("catalogue", "SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"饮料\"",
           {{"G1", gbk("饮料"), gbk("可乐"), "2.5", gbk("瓶")}});
        // The stored units never leave the server as if they were yuan.
        QTest::newRow("stored units asked for directly") << QByteArray("select GPRICE from main.Goods") << 400
                                                         << bv::common::proto::Records{};
    }
    void moneyOverTheWire()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, status);
        QFETCH(bv::common::proto::Records, expected);
        // A new server and database for every data row, so the inserts below never meet their own
        // earlier copies.
        CoreFixture g(false);
        QVERIFY(g.start());
        const QString ins = "insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values (?, ?, ?, ?, ?, ?)";
        g.db->exec(ins, {"G1", QStringLiteral("饮料"), QStringLiteral("可乐"), QVariant::fromValue(bv::server::data::Money{25000}),
                         QStringLiteral("瓶"), false});
        g.db->exec(ins, {"G2", QStringLiteral("饮料"), QStringLiteral("雪碧"), QVariant::fromValue(bv::server::data::Money{30000}),
                         QStringLiteral("瓶"), true});
        g.db->exec(ins, {"G3", QStringLiteral("香烟"), QStringLiteral("中华"), QVariant::fromValue(bv::server::data::Money{450001}),
                         QStringLiteral("包"), false});
        // One transaction around the thousand inserts; otherwise each would be committed by
        // itself, for every data row of the test.
        g.db->begin();
        for (int i = 0; i < 1000; ++i)
            g.db->exec(ins, {QString("K%1").arg(i), QStringLiteral("点卡"), QStringLiteral("一角"),
                             QVariant::fromValue(bv::server::data::Money{1000}), QStringLiteral("张"), false});
        g.db->commit();
        g.db->exec("insert into Sale (SID, SGID, SCOUNT) values ('S1', 'G1', 2), ('S2', 'G3', 3)");
        const AllTablesAllowed allowed(*g.db); // the orders' amounts read Sale
        auto c = g.client();
        QVERIFY(c);
        c->sql(sql);
        // The reply to the statement is the second line the client receives, so two lines have to
        // be there before index 1 is read.
        QVERIFY(c->waitLines(2));
        const bv::common::proto::Reply reply = bv::common::proto::parseReply(c->lines.at(1));
        QCOMPARE(reply.status, QByteArray::number(status));
        const auto rec = bv::common::proto::decodeBlock(reply.block);
        QVERIFY(rec);
        if (status == 200) {
            QCOMPARE(*rec, expected);
        } else {
            QCOMPARE(rec->size(), 1);
            QVERIFY(!rec->first().at(0).isEmpty());
            QCOMPARE(rec->first().at(1), sql);
        }
    }

    void throughTheWire()
    {
        CoreFixture g(false);
        QVERIFY(g.start());
        g.db->exec("insert into Goods (GID, GTYPE, GNAME, GPHOTO) values ('G1', ?, 'n', ?)",
                   {QStringLiteral("饮料"), photoBytes()});
        auto c = g.client();
        QVERIFY(c);
        c->sql(gbk("select GPHOTO from Goods where GTYPE=\"饮料\""), "adosql");
        c->sql("delete from Goods");
        QVERIFY(c->waitLines(3));
        const bv::common::proto::Reply ok = bv::common::proto::parseReply(c->lines.at(1));
        QCOMPARE(ok.status, QByteArray("200"));
        // The picture contains CR, LF and NUL, so this also proves that such bytes neither split a
        // reply line nor cut it short.
        QCOMPARE(*bv::common::proto::decodeBlock(ok.block), (bv::common::proto::Records{{photoBytes()}}));
        QCOMPARE(bv::common::proto::parseReply(c->lines.at(2)).status, QByteArray("400"));
        QCOMPARE(g.rows("Goods"), 1);
    }
};

// Runs on a QCoreApplication, without a GUI. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlService)
#include "tst_net_sqlservice.moc"
