// Opening the desk's database file: a new file gets the whole schema, an
// earlier one the versions after its own, a newer or broken one is refused.

#include "server/data/database.h"
#include "tests/support/files.h"
#include "tests/support/temphome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace bv::server::data;
using bv::test::TempHome;
using bv::test::writeFile;

class TestDatabaseFile : public QObject {
    Q_OBJECT
private slots:
    void createsFolderFileAndTables();
    void existingFileOpenedAsItIs();
    void existingFileWithoutVersionGetsMissingTablesOnly();
    void firstVersionFileUpgraded();
    void secondVersionFileUpgraded();
    void everyEarlierVersionUpgraded_data();
    void everyEarlierVersionUpgraded();
    void everyEarlierVersionCountsItsCallsTaken_data();
    void everyEarlierVersionCountsItsCallsTaken();
    void unopenableFolderThrows();
    void garbageFileThrows();
    void newerSchemaRefused();
};

void TestDatabaseFile::createsFolderFileAndTables()
{
    QTemporaryDir home;
    auto db = Database::openHome(home.path());
    QVERIFY(QFile::exists(home.filePath("Data/BellVoice.db")));
    const QStringList tables = {"OnLine", "Call", "Sale", "Goods", "RejectCall",
                                "Timing", "Music", "SysSet", "CodeNum", "Handover", "HandoverGoods"};
    for (const QString &t : tables)
        QCOMPARE(db->scalar("select count(*) from sqlite_master where type='table' and name=?", {t}).toInt(), 1);
    QCOMPARE(db->scalar("PRAGMA user_version").toInt(), Database::kSchemaVersion);
    QCOMPARE(db->scalar("PRAGMA journal_mode").toString(), QString("wal"));
    // FULL = 2
    QCOMPARE(db->scalar("PRAGMA synchronous").toInt(), 2);
    // The history filters need these to stay fast; a history sorted by
    // machine reads the second.
    QVERIFY(db->scalar("select count(*) from sqlite_master where type='index' and tbl_name='Call' and sql like '%(CDATE)'").toInt() == 1);
    QVERIFY(db->scalar("select count(*) from sqlite_master where type='index' and tbl_name='Call' and sql like '%(CHOST, CDATE)'").toInt() == 1);
    // The planner's statistics are taken at the start (none for empty
    // tables, but their table is there).
    QVERIFY(db->scalar("select count(*) from sqlite_master where name='sqlite_stat1'").toInt() == 1);
    QVERIFY(db->scalar("select count(*) from sqlite_master where type='index' and tbl_name='Sale' and sql like '%SDATE%'").toInt() == 1);
    // Field names as the desk uses them.
    QCOMPARE(db->select("select OLHOST, OLIP, OLPORT, OLDATE from OnLine").size(), 0);
    QCOMPARE(db->select("select CID, CHOST, CIP, CTYPE, CDATE from Call").size(), 0);
    QCOMPARE(db->select("select CTAKEN, CBY, CTAKENDATE, CREPLY from Call").size(), 0);
    QCOMPARE(db->select("select SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark from Sale").size(), 0);
    QCOMPARE(db->select("select GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO from Goods").size(), 0);
    QCOMPARE(db->select("select RCIP, RCHOST, RCDATE from RejectCall").size(), 0);
    QCOMPARE(db->select("select TID, TNAME, THOUR, TMINUTE, TSOUND from Timing").size(), 0);
    QCOMPARE(db->select("select MID, MTITLE, MARTIST, MALBUM, MFILE from Music").size(), 0);
    QCOMPARE(db->select("select SSNAME, SSCONTENT from SysSet").size(), 0);
    QCOMPARE(db->select("select CNTYPE, CNVALUE from CodeNum").size(), 0);
    QCOMPARE(db->select("select SREFUSED, SHANDOVER, SBY, SPRICE from Sale").size(), 0);
    QCOMPARE(db->select("select GSOLDOUT, GSTOCK, GLOWSTOCK from Goods").size(), 0);
    QCOMPARE(db->select("select HID, HDATE, HSTART, HORDERS, HCOUNT, HSUM from Handover").size(), 0);
    QCOMPARE(db->select("select HID, HGID, HGNAME, HGUNIT, HGPRICE, HCOUNT, HSUM from HandoverGoods").size(), 0);
}

void TestDatabaseFile::existingFileOpenedAsItIs()
{
    QTemporaryDir home;
    {
        auto db = Database::openHome(home.path());
        db->exec("insert into Goods (GID, GNAME) values ('G0000000001', '可乐')");
        db->exec("drop index GoodsId"); // a change the opener must not undo
    }
    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("select GNAME from Goods").toString(), QString("可乐"));
    QCOMPARE(db->scalar("select count(*) from sqlite_master where name='GoodsId'").toInt(), 0);
}

void TestDatabaseFile::existingFileWithoutVersionGetsMissingTablesOnly()
{
    TempHome home;
    QVERIFY(home.makeData());
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, "create table Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME, EXTRA TEXT);"
                               "insert into Call values ('C1','a','1.2.3.4','x','2024-01-01 00:00:00','kept');",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(raw);

    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("select EXTRA from Call").toString(), QString("kept"));
    // The nine tables and the three of the shift handovers (SQLite's own
    // statistics table aside).
    QCOMPARE(db->scalar("select count(*) from sqlite_master where type='table' and name not like 'sqlite%'").toInt(), 12);
}

// A file of the first version (as earlier desks made it) gains what later
// versions add; its rows keep their values.
void TestDatabaseFile::firstVersionFileUpgraded()
{
    TempHome home;
    QVERIFY(home.makeData());
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, "CREATE TABLE Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
                               " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT);"
                               "CREATE TABLE Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME);"
                               "insert into Sale values ('S0000000001','G1',2,'10.0.0.1','pc1','2024-01-01 09:00:00',1,'少冰');"
                               "insert into Sale values ('S0000000002','G1',1,'10.0.0.2','pc2','2024-01-01 09:05:00',0,'');"
                               "PRAGMA user_version=1;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(raw);

    {
        auto db = Database::openHome(home.path());
        QCOMPARE(db->scalar("PRAGMA user_version").toInt(), Database::kSchemaVersion);
        QCOMPARE(db->scalar("select count(*) from sqlite_master where name='CallHostDate'").toInt(), 1);
        QCOMPARE(db->select("select SID, SCOUNT, SCONFIRM, SRemark, SREFUSED from Sale order by SID"),
                 (QList<QVariantList>{{"S0000000001", 2, true, "少冰", false}, {"S0000000002", 1, false, "", false}}));
        db->exec("update Sale set SREFUSED=1 where SID='S0000000002'");
    }
    // Opened again, the upgraded file is used as it is.
    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("select SREFUSED from Sale where SID='S0000000002'").toBool(), true);
}

// A file of the second version (orders refused) gains the shift
// handovers: the stamp column, empty for every order it holds, and the two
// tables; its rows keep their values.
void TestDatabaseFile::secondVersionFileUpgraded()
{
    TempHome home;
    QVERIFY(home.makeData());
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, "CREATE TABLE Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
                               " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT,"
                               " SREFUSED BOOLEAN NOT NULL DEFAULT 0);"
                               "CREATE TABLE CodeNum (CNTYPE TEXT, CNVALUE INTEGER NOT NULL DEFAULT 0);"
                               "insert into Sale values ('S0000000001','G1',2,'10.0.0.1','pc1','2024-01-01 09:00:00',1,'少冰',0);"
                               "insert into Sale values ('S0000000002','G1',1,'10.0.0.2','pc2','2024-01-01 09:05:00',0,'',1);"
                               "insert into CodeNum values ('S', 2);"
                               "PRAGMA user_version=2;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(raw);

    {
        auto db = Database::openHome(home.path());
        QCOMPARE(db->scalar("PRAGMA user_version").toInt(), Database::kSchemaVersion);
        // Who settled them is not known: SBY stays empty.
        QCOMPARE(db->select("select SID, SCOUNT, SCONFIRM, SRemark, SREFUSED, SHANDOVER, SBY from Sale order by SID"),
                 (QList<QVariantList>{{"S0000000001", 2, true, "少冰", false, QVariant(), QVariant()},
                                      {"S0000000002", 1, false, "", true, QVariant(), QVariant()}}));
        QCOMPARE(db->select("select HID, HDATE, HSTART, HORDERS, HCOUNT, HSUM from Handover").size(), 0);
        QCOMPARE(db->select("select HID, HGID, HGNAME, HGUNIT, HGPRICE, HCOUNT, HSUM from HandoverGoods").size(), 0);
        QCOMPARE(db->fieldType("Handover", "HSUM"), bv::server::data::FieldType::Currency);
        QCOMPARE(db->fieldType("HandoverGoods", "HGPRICE"), bv::server::data::FieldType::Currency);
        QCOMPARE(db->fieldType("Handover", "HDATE"), bv::server::data::FieldType::DateTime);
        QCOMPARE(db->newId("S"), QString("S0000000003"));
        QCOMPARE(db->newId("H"), QString("H0000000001"));
        db->exec("update Sale set SHANDOVER='H0000000001' where SID='S0000000001'");
    }
    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("select SHANDOVER from Sale where SID='S0000000001'").toString(), QString("H0000000001"));
}

// A file of each earlier version, with the Sale and Goods tables as that
// version made them and a row in each, opens at the present version: every
// row keeps its values, orders have no kept price, goods are not sold out
// and keep no stock.
void TestDatabaseFile::everyEarlierVersionUpgraded_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("saleColumns"); // beyond the first version's
    QTest::addColumn<QString>("saleValues");
    const QString v2 = ", SREFUSED BOOLEAN NOT NULL DEFAULT 0";
    const QString v3 = v2 + ", SHANDOVER TEXT";
    const QString v4 = v3 + ", SBY TEXT";
    QTest::newRow("1") << 1 << QString() << QString();
    QTest::newRow("2") << 2 << v2 << ",1";
    QTest::newRow("3") << 3 << v3 << ",0,'H0000000001'";
    QTest::newRow("4") << 4 << v4 << ",0,'H0000000001','服务台'";
}

void TestDatabaseFile::everyEarlierVersionUpgraded()
{
    QFETCH(int, version);
    QFETCH(QString, saleColumns);
    QFETCH(QString, saleValues);
    TempHome home;
    QVERIFY(home.makeData());
    const QString script =
        "CREATE TABLE Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
        " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT" + saleColumns + ");"
        "CREATE TABLE Goods (GID TEXT, GTYPE TEXT, GNAME TEXT, GPRICE CURRENCY,"
        " GUNIT TEXT, GHIDE BOOLEAN NOT NULL DEFAULT 0, GPHOTO BLOB);"
        + (version >= 3 ? QString("CREATE TABLE Handover (HID TEXT, HDATE DATETIME, HSTART DATETIME, HORDERS INTEGER,"
                                  " HCOUNT INTEGER, HSUM CURRENCY);"
                                  "CREATE TABLE HandoverGoods (HID TEXT, HGID TEXT, HGNAME TEXT, HGUNIT TEXT,"
                                  " HGPRICE CURRENCY, HCOUNT INTEGER, HSUM CURRENCY);")
                        : QString())
        + "insert into Sale values ('S0000000001','G0000000001',2,'10.0.0.1','pc1','2024-01-01 09:00:00',1,'少冰'"
        + saleValues + ");"
        "insert into Goods values ('G0000000001','饮料','可乐',25000,'瓶',1,x'424d');"
        "PRAGMA user_version=" + QString::number(version) + ";";
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, script.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    auto db = Database::openHome(home.path());
    QCOMPARE(db->scalar("PRAGMA user_version").toInt(), Database::kSchemaVersion);
    QCOMPARE(db->select("select SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark from Sale"),
             (QList<QVariantList>{{"S0000000001", "G0000000001", 2, "10.0.0.1", "pc1",
                                   QDateTime(QDate(2024, 1, 1), QTime(9, 0)), true, "少冰"}}));
    if (version >= 2)
        QCOMPARE(db->scalar("select SREFUSED from Sale").toBool(), saleValues.startsWith(",1"));
    if (version >= 3)
        QCOMPARE(db->scalar("select SHANDOVER from Sale").toString(), QString("H0000000001"));
    if (version >= 4)
        QCOMPARE(db->scalar("select SBY from Sale").toString(), QString("服务台"));
    QCOMPARE(db->select("select GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE, GPHOTO from Goods"),
             (QList<QVariantList>{{"G0000000001", "饮料", "可乐", QVariant::fromValue(Money{25000}), "瓶", true,
                                   QByteArray("BM")}}));
    // What the fifth version adds: nothing known for what was stored before.
    QCOMPARE(db->select("select SPRICE from Sale"), (QList<QVariantList>{{QVariant()}}));
    QCOMPARE(db->select("select GSOLDOUT, GSTOCK, GLOWSTOCK from Goods"),
             (QList<QVariantList>{{false, QVariant(), QVariant()}}));
    QCOMPARE(db->fieldType("Sale", "SPRICE"), FieldType::Currency);
    QCOMPARE(db->fieldType("Goods", "GSOLDOUT"), FieldType::Boolean);
    QCOMPARE(db->fieldType("Goods", "GSTOCK"), FieldType::Integer);
    QCOMPARE(db->fieldType("Goods", "GLOWSTOCK"), FieldType::Integer);
    // A new goods is not sold out.
    db->exec("insert into Goods (GID) values ('G0000000002')");
    QCOMPARE(db->scalar("select GSOLDOUT from Goods where GID='G0000000002'").toBool(), false);
}

// A file of every earlier version, with calls: after the upgrade every
// call it held counts as taken (by nobody known), its values kept; a call
// stored afterwards is open until someone takes it.
void TestDatabaseFile::everyEarlierVersionCountsItsCallsTaken_data()
{
    QTest::addColumn<int>("version");
    for (int v = 0; v < Database::kSchemaVersion; ++v)
        QTest::addRow("version %d", v) << v;
}

void TestDatabaseFile::everyEarlierVersionCountsItsCallsTaken()
{
    QFETCH(int, version);
    TempHome home;
    QVERIFY(home.makeData());
    // The Sale table as that version left it; the Call table never changed
    // before the calls could be taken.
    QString sale = "CREATE TABLE Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
                   " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT";
    if (version >= 2)
        sale += ", SREFUSED BOOLEAN NOT NULL DEFAULT 0";
    if (version >= 3)
        sale += ", SHANDOVER TEXT";
    if (version >= 4)
        sale += ", SBY TEXT";
    if (version >= 5)
        sale += ", SPRICE CURRENCY";
    sale += ");";
    if (version >= 5)
        sale += "CREATE TABLE Goods (GID TEXT, GTYPE TEXT, GNAME TEXT, GPRICE CURRENCY, GUNIT TEXT,"
                " GHIDE BOOLEAN NOT NULL DEFAULT 0, GPHOTO BLOB, GSOLDOUT BOOLEAN NOT NULL DEFAULT 0,"
                " GSTOCK INTEGER, GLOWSTOCK INTEGER);"
                "CREATE TABLE HandoverStaff (HID TEXT, HBY TEXT, HORDERS INTEGER, HCOUNT INTEGER, HSUM CURRENCY);";
    QString sql = sale
                  + "CREATE TABLE Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME);"
                    "insert into Call values ('C0000000001','pc1','10.0.0.1','呼叫网管','2024-01-01 09:00:00');"
                    "insert into Call values ('C0000000002','pc2','10.0.0.2','来杯水','2024-01-01 09:05:00');";
    if (version >= 3)
        sql += "CREATE TABLE Handover (HID TEXT, HDATE DATETIME, HSTART DATETIME, HORDERS INTEGER,"
               " HCOUNT INTEGER, HSUM CURRENCY);"
               "CREATE TABLE HandoverGoods (HID TEXT, HGID TEXT, HGNAME TEXT, HGUNIT TEXT,"
               " HGPRICE CURRENCY, HCOUNT INTEGER, HSUM CURRENCY);";
    if (version > 0)
        sql += QStringLiteral("PRAGMA user_version=%1;").arg(version);
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dataFile()).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    {
        auto db = Database::openHome(home.path());
        QCOMPARE(db->scalar("PRAGMA user_version").toInt(), Database::kSchemaVersion);
        QCOMPARE(db->select("select CID, CHOST, CIP, CTYPE, CTAKEN, CBY, CTAKENDATE, CREPLY from Call order by CID"),
                 (QList<QVariantList>{{"C0000000001", "pc1", "10.0.0.1", "呼叫网管", true, QVariant(), QVariant(), QVariant()},
                                      {"C0000000002", "pc2", "10.0.0.2", "来杯水", true, QVariant(), QVariant(), QVariant()}}));
        QCOMPARE(db->fieldType("Call", "CTAKEN"), FieldType::Boolean);
        QCOMPARE(db->fieldType("Call", "CTAKENDATE"), FieldType::DateTime);
        QCOMPARE(db->scalar("select count(*) from sqlite_master where name='CallOpen'").toInt(), 1);
        db->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values ('C0000000003','pc3','10.0.0.3','呼叫服务员',"
                 "'2024-01-02 09:00:00')");
    }
    // Opened again, as it is: the old calls stay taken, the new one open.
    auto db = Database::openHome(home.path());
    QCOMPARE(db->select("select CID, CTAKEN from Call order by CID"),
             (QList<QVariantList>{{"C0000000001", true}, {"C0000000002", true}, {"C0000000003", false}}));
}

void TestDatabaseFile::unopenableFolderThrows()
{
    QTemporaryDir home;
    QFile blocker(home.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "Data" cannot be made below a plain file.
    QVERIFY_THROWS_EXCEPTION(DbError, Database::openHome(home.filePath("blocker")));
}

void TestDatabaseFile::garbageFileThrows()
{
    TempHome home;
    QVERIFY(writeFile(home.dataFile(), QByteArray(4096, 'x')));
    QVERIFY_THROWS_EXCEPTION(DbError, Database::openHome(home.path()));
}

void TestDatabaseFile::newerSchemaRefused()
{
    QTemporaryDir home;
    {
        auto db = Database::openHome(home.path());
        db->exec("PRAGMA user_version=99");
    }
    QVERIFY_THROWS_EXCEPTION(DbError, Database::openHome(home.path()));
}

QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "tst_database_file.moc"
