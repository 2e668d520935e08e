#include "server/data/databasefile.h"

#include "server/data/database.h"
#include "server/data/sqldetail.h"

#include "common/log/problemlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace bv::server::data {

namespace {

// Every local date-time Qt builds or converts goes through the C library's
// tzset(). While TZ is unset, glibc's tzset() checks /etc/localtime again
// (a stat of the file) on each call; that check was most of the cost of
// reading a list with dates, about 5 microseconds a value. With TZ naming
// the same file glibc reads it once and then only compares the variable,
// so the zone is the same as before and conversions give the same results.
// What changes: a new system time zone set while the desk runs is taken up
// at its next start. Done once, when the first database opens, on the GUI
// thread before the desk starts any other thread (setenv is not safe
// against a concurrent getenv). A TZ the user set is left alone.
void pinLocalTimeZone()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("TZ") != nullptr)
            return;
        if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
            return;
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    });
#endif
}

// ---------------------------------------------------------------- schema

// Declared types are what the data-set layer and the SQL service use to
// type values; keep these words when editing the schema.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS OnLine (OLHOST TEXT, OLIP TEXT, OLPORT TEXT, OLDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
    " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT)",
    "CREATE TABLE IF NOT EXISTS Goods (GID TEXT, GTYPE TEXT, GNAME TEXT, GPRICE CURRENCY,"
    " GUNIT TEXT, GHIDE BOOLEAN NOT NULL DEFAULT 0, GPHOTO BLOB)",
    "CREATE TABLE IF NOT EXISTS RejectCall (RCIP TEXT, RCHOST TEXT, RCDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Timing (TID TEXT, TNAME TEXT, THOUR TEXT, TMINUTE TEXT, TSOUND TEXT)",
    "CREATE TABLE IF NOT EXISTS Music (MID TEXT, MTITLE TEXT, MARTIST TEXT, MALBUM TEXT, MFILE TEXT)",
    "CREATE TABLE IF NOT EXISTS SysSet (SSNAME TEXT, SSCONTENT TEXT)",
    "CREATE TABLE IF NOT EXISTS CodeNum (CNTYPE TEXT, CNVALUE INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS CallDate ON Call (CDATE)",
    // A call history sorted by machine reads this index in order (the day
    // range checked in the index itself) rather than sorting the range.
    "CREATE INDEX IF NOT EXISTS CallHostDate ON Call (CHOST, CDATE)",
    "CREATE INDEX IF NOT EXISTS SaleDate ON Sale (SDATE)",
    "CREATE INDEX IF NOT EXISTS GoodsId ON Goods (GID)",
    "CREATE INDEX IF NOT EXISTS SaleId ON Sale (SID)",
    "CREATE INDEX IF NOT EXISTS OnLineIp ON OnLine (OLIP)",
    "CREATE INDEX IF NOT EXISTS RejectCallIp ON RejectCall (RCIP)",
    "CREATE UNIQUE INDEX IF NOT EXISTS SysSetName ON SysSet (SSNAME)",
    "CREATE UNIQUE INDEX IF NOT EXISTS CodeNumType ON CodeNum (CNTYPE)",
};

// What each later version adds, in order: a file of version v runs the
// steps after v, a new file all of them after the schema above. Steps only
// add (columns with defaults, tables), so what a file holds keeps its
// meaning and an earlier desk's records read as they always did.
const std::initializer_list<const char *> kUpgrades[] = {
    // 2: an order the desk refused leaves today's open list; it stays
    // unconfirmed, so the clean-up and every reader of SCONFIRM treat it
    // as before. The histories sorted by machine read the calls through
    // CallHostDate, which earlier files lack.
    {"ALTER TABLE Sale ADD COLUMN SREFUSED BOOLEAN NOT NULL DEFAULT 0",
     "CREATE INDEX IF NOT EXISTS CallHostDate ON Call (CHOST, CDATE)"},
    // 3: shift handovers. Each one stamps the orders it took with its number
    // (SHANDOVER, null until a handover takes the order), so an order placed
    // before a handover and confirmed after it falls into the next one; the
    // handover and its lines are a snapshot of names and prices. The partial
    // index holds just the orders the next handover will take.
    {"ALTER TABLE Sale ADD COLUMN SHANDOVER TEXT",
     "CREATE TABLE IF NOT EXISTS Handover (HID TEXT, HDATE DATETIME, HSTART DATETIME, HORDERS INTEGER,"
     " HCOUNT INTEGER, HSUM CURRENCY)",
     "CREATE TABLE IF NOT EXISTS HandoverGoods (HID TEXT, HGID TEXT, HGNAME TEXT, HGUNIT TEXT,"
     " HGPRICE CURRENCY, HCOUNT INTEGER, HSUM CURRENCY)",
     "CREATE INDEX IF NOT EXISTS HandoverId ON Handover (HID)",
     "CREATE INDEX IF NOT EXISTS HandoverGoodsId ON HandoverGoods (HID)",
     "CREATE INDEX IF NOT EXISTS SaleUnhanded ON Sale (SHANDOVER) WHERE SCONFIRM AND SHANDOVER IS NULL"},
    // 4: who settled an order: "服务台", or the staff member signed in on
    // the phone page. Orders settled before stay null (not known).
    {"ALTER TABLE Sale ADD COLUMN SBY TEXT"},
    // 5: an order keeps the unit price it arrived at (SPRICE, money; null
    // in orders stored before, which go on reading the goods' price). A
    // goods may be sold out (GSOLDOUT: gone from the customers' catalogue,
    // orders for it refused) and may keep a stock (GSTOCK, null = not
    // counted) with a level at or under which the desk is warned
    // (GLOWSTOCK, null = never). A handover keeps, beside its goods lines,
    // the confirmed orders per person who confirmed them (HandoverStaff).
    {"ALTER TABLE Sale ADD COLUMN SPRICE CURRENCY",
     "ALTER TABLE Goods ADD COLUMN GSOLDOUT BOOLEAN NOT NULL DEFAULT 0",
     "ALTER TABLE Goods ADD COLUMN GSTOCK INTEGER",
     "ALTER TABLE Goods ADD COLUMN GLOWSTOCK INTEGER",
     "CREATE TABLE IF NOT EXISTS HandoverStaff (HID TEXT, HBY TEXT, HORDERS INTEGER, HCOUNT INTEGER, HSUM CURRENCY)",
     "CREATE INDEX IF NOT EXISTS HandoverStaffId ON HandoverStaff (HID)"},
    // 6: a call stays open until someone takes it (CTAKEN); who took it
    // ("服务台" or the staff member on a phone), when, and the reply the
    // machine was sent. Calls stored before were never open in this sense:
    // they all count as taken, by nobody known. The partial index holds
    // just the open calls the reminder and the desk's count look at.
    {"ALTER TABLE Call ADD COLUMN CTAKEN BOOLEAN NOT NULL DEFAULT 0",
     "ALTER TABLE Call ADD COLUMN CBY TEXT",
     "ALTER TABLE Call ADD COLUMN CTAKENDATE DATETIME",
     "ALTER TABLE Call ADD COLUMN CREPLY TEXT",
     "UPDATE Call SET CTAKEN = 1",
     "CREATE INDEX IF NOT EXISTS CallOpen ON Call (CDATE) WHERE NOT CTAKEN"},
};
static_assert(std::size(kUpgrades) + 1 == DatabaseFile::kSchemaVersion);

using detail::Stmt;

// A handle closed unless it is handed out.
struct HandleCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using OwnedHandle = std::unique_ptr<sqlite3, HandleCloser>;

[[noreturn]] void failOn(sqlite3 *db)
{
    throw DbError(sqlite3_errmsg(db));
}

} // namespace

// ---------------------------------------------------------------- DatabaseFile

sqlite3 *DatabaseFile::open(const QString &filePath)
{
    const QFileInfo fi(filePath);
    if (!QDir().mkpath(fi.absolutePath()))
        throw DbError("cannot create the folder " + fi.absolutePath().toStdString());
    pinLocalTimeZone();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(fi.absoluteFilePath()).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        throw DbError(msg);
    }
    OwnedHandle db(raw);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The desk's statements write string literals in double quotes
    // (GTYPE="饮料"); keep that legacy reading on whatever the build default.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    // WAL with FULL sync: each commit is on the platter before it returns,
    // so a record number handed out survives a power cut, not only a crash.
    {
        Stmt st;
        if (sqlite3_prepare_v2(raw, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr) != SQLITE_OK)
            failOn(raw);
        if (sqlite3_step(st) != SQLITE_ROW)
            failOn(raw);
        const auto *mode = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        if (!mode || qstricmp(mode, "wal") != 0)
            throw DbError("cannot switch the database to WAL mode");
    }
    if (sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        failOn(raw);
    return db.release();
}

void DatabaseFile::upgrade(Database &db)
{
    const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kSchemaVersion)
        throw DbError("the database file was made by a newer version of the program");
    if (version == kSchemaVersion)
        return; // an existing file is used as it is
    sqlite3 *h = db.handle();
    db.begin();
    try {
        const auto run = [h](const char *sql) {
            if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                failOn(h);
        };
        // The first version's tables and indexes, where the file lacks them
        // (a file of any earlier version: the steps below alter tables that
        // a file which lost one would otherwise not have).
        for (const char *sql : kSchema)
            run(sql);
        for (int v = std::max(version, 1); v < kSchemaVersion; ++v)
            for (const char *sql : kUpgrades[v - 1])
                run(sql);
        db.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
        db.commit();
    } catch (...) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void DatabaseFile::analyze(sqlite3 *db)
{
    // About a thousand rows per index: milliseconds at any size. With them
    // SQLite walks CallHostDate machine by machine for a history sorted by
    // machine within a day range (a skip-scan) instead of sorting the
    // whole range.
    if (sqlite3_exec(db, "PRAGMA analysis_limit=1000", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) != SQLITE_OK)
        bv::common::log::report(QStringLiteral("更新数据库统计信息失败：%1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace bv::server::data
