// What a customer machine may read through the SQL service: by default the
// goods catalogue and nothing else, however a statement names or reaches
// another table; the desk's switch "允许客户端查询全部数据" gives every table
// back, read at each query. Refusals reach the problem log once an hour per
// machine. Real TCP on 127.0.0.1, a real database file.

#include "netfixture.h"

#include "client/core/goodscatalog.h"
#include "common/log/problemlog.h"
#include "server/data/settings.h"
#include "tests/support/files.h"

#include <QSignalSpy>

using namespace bv::server::net::test;
namespace proto = bv::common::proto;
using bv::server::data::kKeyClientsReadAll;

namespace {

QByteArray photoBytes()
{
    // Every byte value, the ones the block escapes included.
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b + QByteArray("\r\n\x7F\x12\x14" "end", 8);
}

// The reply line a customer machine gets for a statement.
QByteArray replyLine(RawClient &c, const QByteArray &statement)
{
    const qsizetype before = c.lines.size();
    c.sql(statement);
    if (!c.waitLines(int(before) + 1))
        return {};
    return c.lines.at(before);
}

const QByteArray kRefusedPrefix = "Refused: customer machines may read only the goods catalogue (";

} // namespace

class TestSqlReach : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreFixture> f;
    std::unique_ptr<QSignalSpy> reports;

    void allowAll(const QString &value) { bv::server::data::Settings(*f->db).save(kKeyClientsReadAll, value); }

    // The problem-log lines about reads past the catalogue, in order.
    QStringList reachReports() const
    {
        QStringList out;
        for (const auto &args : *reports)
            if (args.first().toString().contains(QStringLiteral("查询了商品以外的数据")))
                out << args.first().toString();
        return out;
    }
    static QString reportFor(const QString &address)
    {
        return QStringLiteral("客户端 %1 查询了商品以外的数据，已拒绝（可在系统设置中允许）").arg(address);
    }

private slots:
    void init()
    {
        f = std::make_unique<CoreFixture>(false);
        bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(f->dir.path()));
        reports = std::make_unique<QSignalSpy>(&bv::common::log::ProblemLog::instance(),
                                               &bv::common::log::ProblemLog::reported);
        QVERIFY(f->start());
        auto &db = *f->db;
        const QString goods = "insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO) values (?, ?, ?, ?, ?, ?, ?)";
        db.exec(goods, {"G0000000001", QStringLiteral("饮料"), QStringLiteral("可乐"),
                        QVariant::fromValue(bv::server::data::Money{25000}), QStringLiteral("瓶"), false, photoBytes()});
        db.exec(goods, {"G0000000002", QStringLiteral("饮料"), QStringLiteral("雪碧"),
                        QVariant::fromValue(bv::server::data::Money{30000}), QStringLiteral("瓶"), true, QVariant()});
        db.exec(goods, {"G0000000003", QStringLiteral("饮料"), QStringLiteral("红茶"),
                        QVariant::fromValue(bv::server::data::Money{35001}), QStringLiteral("瓶"), false, QVariant()});
        db.exec(goods, {"G0000000004", QStringLiteral("香烟"), QStringLiteral("中华"),
                        QVariant::fromValue(bv::server::data::Money{450000}), QStringLiteral("包"), false, QVariant()});
        // Every other table holds something no customer machine should see;
        // each value has "secret" in it, so that a reply can be searched.
        db.exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values ('C0000000001', 'secret-call', '10.0.0.7', 'CFWY', ?)",
                {f->clock});
        db.exec("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SRemark)"
                " values ('S0000000001', 'G0000000001', 2, '10.0.0.7', 'pc07', ?, 'secret-remark')",
                {f->clock});
        db.exec("insert into OnLine (OLHOST, OLIP, OLPORT) values ('secret-online', '10.0.0.7', '4000')");
        db.exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('10.0.0.8', 'secret-block', ?)", {f->clock});
        db.exec("insert into Handover (HID, HDATE, HSUM) values ('secret-handover', ?, 50000)", {f->clock});
        db.saveSysSet(QStringLiteral("secret-key"), QStringLiteral("secret-setting"));
    }
    void cleanup()
    {
        reports.reset();
        f.reset();
        bv::common::log::ProblemLog::instance().setFile({});
    }

    // The order window's two queries, as the client builds them, get the
    // same bytes whether the desk allows everything or not.
    void clientQueriesServedAsBefore()
    {
        auto c = f->client();
        QVERIFY(c);
        const QByteArray catalogue = proto::toGbk(bv::client::GoodsCatalog::goodsQuery(QStringLiteral("饮料")));
        const QByteArray photo = proto::toGbk(bv::client::GoodsCatalog::photoQuery(QStringLiteral("G0000000001")));
        const QByteArray noPhoto = proto::toGbk(bv::client::GoodsCatalog::photoQuery(QStringLiteral("G0000000003")));

        const QByteArray expectedCatalogue =
            "200 " + proto::encodeBlock({{"G0000000001", gbk("饮料"), gbk("可乐"), "2.5", gbk("瓶")},
                                          {"G0000000003", gbk("饮料"), gbk("红茶"), "3.5001", gbk("瓶")}});
        const QByteArray expectedPhoto = "200 " + proto::encodeBlock({{photoBytes()}});
        const QByteArray expectedNoPhoto = "200 " + proto::encodeBlock({{""}});

        for (const char *value : {"", "0", "1"}) {
            if (*value)
                allowAll(QString::fromLatin1(value));
            QCOMPARE(replyLine(*c, catalogue), expectedCatalogue);
            QCOMPARE(replyLine(*c, photo), expectedPhoto);
            QCOMPARE(replyLine(*c, noPhoto), expectedNoPhoto);
        }
        QVERIFY(reachReports().isEmpty());
    }

    // Statements that read Goods and nothing else, in whatever shape, are
    // served while the switch is off, the same as with it on.
    void catalogueOnlyServed_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("firstField");
        QTest::newRow("no table at all") << QByteArray("select 1+1") << QByteArray("2");
        QTest::newRow("Jet function") << QByteArray("select datediff('d', '2024-03-14 23:59:00', now())")
                                      << QByteArray("1");
        QTest::newRow("count") << QByteArray("select count(*) from Goods") << QByteArray("4");
        QTest::newRow("lower case, quoted") << QByteArray("select count(*) from \"goods\"") << QByteArray("4");
        QTest::newRow("self join") << QByteArray("select count(*) from Goods a join Goods b on a.GID = b.GID")
                                   << QByteArray("4");
        QTest::newRow("sub-select of Goods")
            << QByteArray("select GNAME from Goods where GPRICE > (select avg(GPRICE) from Goods)") << gbk("中华");
        QTest::newRow("from a sub-select") << QByteArray("select max(p) from (select GPRICE as p from Goods)")
                                           << QByteArray("45");
        // A statement must begin with SELECT; a WITH fits in a sub-select.
        QTest::newRow("CTE over Goods")
            << QByteArray("select * from (with shown as (select GNAME, GID from Goods where GHIDE = 0)"
                          " select count(*) from shown)")
            << QByteArray("3");
        QTest::newRow("recursive CTE over values")
            << QByteArray("select * from (with recursive n(x) as (select 1 union all select x + 1 from n where x < 5)"
                          " select sum(x) from n)")
            << QByteArray("15");
        QTest::newRow("recursive CTE over Goods")
            << QByteArray("select * from (with recursive r(id, k) as (select min(GID), 1 from Goods union all"
                          " select (select min(GID) from Goods where GID > r.id), k + 1 from r where id is not null)"
                          " select max(k) from r)")
            << QByteArray("5");
        QTest::newRow("window") << QByteArray("select sum(GPRICE) over (order by GID) from Goods") << QByteArray("2.5");
    }
    void catalogueOnlyServed()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, firstField);
        auto c = f->client();
        QVERIFY(c);
        const QByteArray narrow = replyLine(*c, sql);
        allowAll(QStringLiteral("1"));
        const QByteArray wide = replyLine(*c, sql);
        QCOMPARE(narrow, wide);
        const proto::Reply r = proto::parseReply(narrow);
        QCOMPARE(r.status, QByteArray("200"));
        const auto rec = proto::decodeBlock(r.block);
        QVERIFY(rec && !rec->isEmpty());
        QCOMPARE(rec->first().value(0), firstField);
        QVERIFY(reachReports().isEmpty());
    }

    // Anything that reads another table is refused while the switch is
    // off, without a row of it, and served again once the switch is on.
    void pastTheCatalogue_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("secret"); // in a reply that leaks; "" when rows show nothing
        // false: refused by the connection whatever the switch (as before
        // it existed), so neither worded nor logged as past the catalogue
        QTest::addColumn<bool>("reach");
        QTest::newRow("Call") << QByteArray("select * from Call") << QByteArray("secret-call") << true;
        QTest::newRow("Call, no column") << QByteArray("select count(*) from Call") << QByteArray() << true;
        QTest::newRow("Call, upper case, quoted") << QByteArray("select CHOST from \"CALL\"") << QByteArray("secret-call")
                                                  << true;
        QTest::newRow("Sale") << QByteArray("select SRemark from Sale") << QByteArray("secret-remark") << true;
        QTest::newRow("SysSet") << QByteArray("select SSNAME, SSCONTENT from SysSet") << QByteArray("secret-setting")
                                << true;
        QTest::newRow("OnLine") << QByteArray("select OLHOST from OnLine") << QByteArray("secret-online") << true;
        QTest::newRow("RejectCall") << QByteArray("select RCHOST from RejectCall") << QByteArray("secret-block") << true;
        QTest::newRow("money view of another table")
            << QByteArray("select HID, HSUM from Handover") << QByteArray("secret-handover") << true;
        QTest::newRow("temporary view named") << QByteArray("select HID from temp.Handover")
                                              << QByteArray("secret-handover") << true;
        QTest::newRow("join Goods x Sale")
            << QByteArray("select GNAME, SRemark from Goods join Sale on SGID = GID") << QByteArray("secret-remark")
            << true;
        QTest::newRow("sub-select in the columns")
            << QByteArray("select GNAME, (select CHOST from Call) from Goods") << QByteArray("secret-call") << true;
        QTest::newRow("sub-select in the condition")
            << QByteArray("select GNAME from Goods where exists (select 1 from SysSet where SSCONTENT > '')")
            << QByteArray() << true;
        QTest::newRow("union") << QByteArray("select GNAME from Goods union all select CHOST from Call")
                               << QByteArray("secret-call") << true;
        QTest::newRow("CTE named Goods over Call")
            << QByteArray("select * from (with Goods as (select CHOST as GNAME from Call) select GNAME from Goods)")
            << QByteArray("secret-call") << true;
        QTest::newRow("CTE named Goods over the stored Goods and Call")
            << QByteArray("select * from (with Goods as (select GNAME from main.Goods union all select CHOST from Call)"
                          " select GNAME from Goods)")
            << QByteArray("secret-call") << true;
        QTest::newRow("alias named Goods") << QByteArray("select Goods.CHOST from Call as Goods")
                                           << QByteArray("secret-call") << true;
        QTest::newRow("recursive CTE over Call")
            << QByteArray("select * from (with recursive r(x) as (select CHOST from Call union select x from r)"
                          " select x from r)")
            << QByteArray("secret-call") << true;
        QTest::newRow("sqlite_master") << QByteArray("select name, sql from sqlite_master")
                                       << QByteArray("CREATE TABLE") << true;
        QTest::newRow("sqlite_schema") << QByteArray("select name from sqlite_schema where type = 'table'")
                                       << QByteArray("SysSet") << true;
        QTest::newRow("sqlite_temp_master") << QByteArray("select sql from sqlite_temp_master")
                                            << QByteArray("CREATE") << true;
        QTest::newRow("statistics") << QByteArray("select * from sqlite_stat1") << QByteArray() << true;
        // Table-valued functions need the connection to declare a table,
        // which it never may: refused as they always were, switch or not.
        QTest::newRow("pragma_table_info('Call')") << QByteArray("select name from pragma_table_info('Call')")
                                                   << QByteArray("CHOST") << false;
        QTest::newRow("pragma_table_list") << QByteArray("select name from pragma_table_list")
                                           << QByteArray("SysSet") << false;
        QTest::newRow("json_each over Call")
            << QByteArray("select value from json_each((select json_group_array(CHOST) from Call))")
            << QByteArray("secret-call") << false;
    }
    void pastTheCatalogue()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, secret);
        QFETCH(bool, reach);
        auto c = f->client();
        QVERIFY(c);
        const QByteArray line = replyLine(*c, sql);
        const proto::Reply r = proto::parseReply(line);
        QCOMPARE(r.status, QByteArray("400"));
        const auto rec = proto::decodeBlock(r.block);
        QVERIFY(rec);
        QCOMPARE(rec->size(), 1);
        QCOMPARE(rec->first().size(), 2);
        QCOMPARE(rec->first().at(0).startsWith(kRefusedPrefix), reach);
        QCOMPARE(rec->first().at(1), sql);
        QVERIFY(!line.contains("secret"));
        QCOMPARE(reachReports(), reach ? QStringList{reportFor(QStringLiteral("127.0.0.1"))} : QStringList{});

        // The desk allows everything: served at the next query.
        allowAll(QStringLiteral("1"));
        const QByteArray wide = replyLine(*c, sql);
        const proto::Reply w = proto::parseReply(wide);
        if (!reach) {
            QCOMPARE(wide, line); // the reply as before the switch existed
            QVERIFY(reachReports().isEmpty());
            return;
        }
        QCOMPARE(w.status, QByteArray("200"));
        if (!secret.isEmpty())
            QVERIFY2(wide.contains(secret), wide.constData());
        QCOMPARE(reachReports().size(), 1); // served statements are not reported
    }

    // The switch is read at every query: on, off and a blank value, which
    // means the default, take effect at the next query of an open connection.
    void switchReadLive()
    {
        auto c = f->client();
        QVERIFY(c);
        const QByteArray sql = "select CHOST from Call";
        auto status = [&] { return proto::parseReply(replyLine(*c, sql)).status; };
        QCOMPARE(status(), QByteArray("400"));
        allowAll(QStringLiteral("1"));
        QCOMPARE(status(), QByteArray("200"));
        allowAll(QStringLiteral("0"));
        QCOMPARE(status(), QByteArray("400"));
        allowAll(QStringLiteral("  "));
        QCOMPARE(status(), QByteArray("400"));
        // Any other text is on, as the desk's check box shows it.
        allowAll(QStringLiteral("yes"));
        QCOMPARE(status(), QByteArray("200"));
    }

    // One line per machine, however many statements it sends, and one
    // more once an hour has passed since its line.
    void problemLogOncePerMachinePerHour()
    {
        const QString first = QStringLiteral("127.0.0.1");
        const QString second = QStringLiteral("127.0.0.2");
        auto a = f->client(QHostAddress(first));
        QVERIFY(a);
        for (const QByteArray sql : {"select * from Call", "select * from Sale", "select * from SysSet",
                                     "select * from sqlite_master", "select * from Call"}) {
            QCOMPARE(proto::parseReply(replyLine(*a, sql)).status, QByteArray("400"));
        }
        QCOMPARE(reachReports(), QStringList{reportFor(first)});

        // Another machine has its own line; the first machine's new
        // connection does not.
        auto b = f->client(QHostAddress(second));
        QVERIFY(b);
        QCOMPARE(proto::parseReply(replyLine(*b, "select * from OnLine")).status, QByteArray("400"));
        QCOMPARE(proto::parseReply(replyLine(*b, "select * from Call")).status, QByteArray("400"));
        auto again = f->client(QHostAddress(first));
        QVERIFY(again);
        QCOMPARE(proto::parseReply(replyLine(*again, "select * from Call")).status, QByteArray("400"));
        QCOMPARE(reachReports(), (QStringList{reportFor(first), reportFor(second)}));

        // Statements refused for other reasons are not this line.
        QCOMPARE(proto::parseReply(replyLine(*b, "select from where")).status, QByteArray("400"));
        QCOMPARE(proto::parseReply(replyLine(*b, "delete from Goods")).status, QByteArray("400"));
        QCOMPARE(reachReports().size(), 2);

        // Just under an hour after the first line: still quiet.
        f->clock = f->clock.addSecs(3599);
        QCOMPARE(proto::parseReply(replyLine(*a, "select * from Call")).status, QByteArray("400"));
        QCOMPARE(reachReports().size(), 2);
        // The hour is over for the first machine.
        f->clock = f->clock.addSecs(1);
        QCOMPARE(proto::parseReply(replyLine(*a, "select * from Call")).status, QByteArray("400"));
        QCOMPARE(reachReports(), (QStringList{reportFor(first), reportFor(second), reportFor(first)}));
        QCOMPARE(proto::parseReply(replyLine(*a, "select * from Call")).status, QByteArray("400"));
        QCOMPARE(reachReports().size(), 3);

        // The same lines are in the desk's log file.
        QStringList logged;
        for (const QString &line : bv::test::readLines(bv::common::log::logPathForHome(f->dir.path())))
            if (line.contains(QStringLiteral("查询了商品以外的数据")))
                logged << line.mid(int(qstrlen("yyyy-MM-dd HH:mm:ss ")));
        QCOMPARE(logged, (QStringList{reportFor(first), reportFor(second), reportFor(first)}));
    }
};

QTEST_GUILESS_MAIN(TestSqlReach)
#include "tst_net_sqlreach.moc"
