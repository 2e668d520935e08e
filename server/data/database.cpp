#include "server/data/database.h"

#include "server/data/calltable.h"
#include "server/data/dataset_p.h"
#include "server/data/jetfunctions.h"
#include "server/data/onlinetable.h"
#include "server/data/recordnumbers.h"
#include "server/data/rejectcalltable.h"
#include "server/data/saletable.h"
#include "server/data/settings.h"

#include "common/log/problemlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>

namespace bv::server::data {

// ---------------------------------------------------------------- time zone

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

} // namespace

// ---------------------------------------------------------------- SQL functions

struct DatabaseFunctions {
    static void now(sqlite3_context *ctx, int, sqlite3_value **)
    {
        auto *self = static_cast<Database *>(sqlite3_user_data(ctx));
        const QByteArray text = self->nowText();
        sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    static void datediff(sqlite3_context *ctx, int, sqlite3_value **argv)
    {
        const auto *interval = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        if (!interval) {
            sqlite3_result_null(ctx);
            return;
        }
        const auto unit = jet::parseInterval(interval);
        if (!unit) {
            sqlite3_result_error(ctx, "datediff: unknown interval", -1);
            return;
        }
        jet::CivilTime a, b;
        if (!valueToCivil(argv[1], a) || !cachedCivil(argv[2], b)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int64(ctx, jet::dateDiff(*unit, a, b));
    }

    // The last argument is now() in every statement of the desk: the same
    // text row after row, parsed once.
    static bool cachedCivil(sqlite3_value *v, jet::CivilTime &out)
    {
        thread_local char text[40];
        thread_local int len = -1;
        thread_local bool ok = false;
        thread_local jet::CivilTime parsed;
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        if (!p || n >= int(sizeof text))
            return p && jet::parseCivil(p, n, out);
        if (n != len || std::memcmp(p, text, size_t(n)) != 0) {
            std::memcpy(text, p, size_t(n));
            len = n;
            ok = jet::parseCivil(p, n, parsed);
        }
        out = parsed;
        return ok;
    }

    static bool valueToCivil(sqlite3_value *v, jet::CivilTime &out)
    {
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return p && jet::parseCivil(p, sqlite3_value_bytes(v), out);
    }
};

QByteArray Database::nowText() const
{
    if (m_clock)
        return dateTimeToStorage(m_clock()).toLatin1();
    // now() may be evaluated once per row; format the local time only when
    // the second changes.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 sec = ms / 1000;
    if (sec != m_nowSecond) {
        m_nowSecond = sec;
        m_nowText = dateTimeToStorage(QDateTime::fromSecsSinceEpoch(sec)).toLatin1();
    }
    return m_nowText;
}

// ---------------------------------------------------------------- Database

namespace {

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
static_assert(std::size(kUpgrades) + 1 == Database::kSchemaVersion);

using detail::Stmt;

bool onlyBlanks(const char *p)
{
    for (; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';'))
            return false;
    }
    return true;
}

} // namespace

namespace {
// Nested scopes keep the outer one's setting.
thread_local int relaxedDepth = 0;
} // namespace

RelaxedSync::RelaxedSync(sqlite3 *db) : m_db(db)
{
    if (relaxedDepth++ == 0)
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

RelaxedSync::~RelaxedSync()
{
    if (--relaxedDepth == 0)
        sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

Database::Database(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Database::fail() const
{
    throw DbError(sqlite3_errmsg(m_db));
}

std::unique_ptr<Database> Database::openHome(const QString &homeDir)
{
    return open(QDir(homeDir).filePath(QStringLiteral("Data/BellVoice.db")));
}

std::unique_ptr<Database> Database::open(const QString &filePath)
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
    std::unique_ptr<Database> db(new Database(raw, fi.absoluteFilePath()));
    db->configure();
    db->createSchema();
    // Sampled planner statistics, taken again at every start (about a
    // thousand rows per index: milliseconds at any size). With them SQLite
    // walks CallHostDate machine by machine for a history sorted by
    // machine within a day range (a skip-scan) instead of sorting the
    // whole range. The desk works without them: a failure is only told.
    if (sqlite3_exec(db->m_db, "PRAGMA analysis_limit=1000", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db->m_db, "ANALYZE", nullptr, nullptr, nullptr) != SQLITE_OK)
        bv::common::log::report(QStringLiteral("更新数据库统计信息失败：%1").arg(QString::fromUtf8(sqlite3_errmsg(db->m_db))));
    return db;
}

void Database::configure()
{
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The desk's statements write string literals in double quotes
    // (GTYPE="饮料"); keep that legacy reading on whatever the build default.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    // WAL with FULL sync: each commit is on the platter before it returns,
    // so a record number handed out survives a power cut, not only a crash.
    {
        Stmt st;
        if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr) != SQLITE_OK)
            fail();
        if (sqlite3_step(st) != SQLITE_ROW)
            fail();
        const auto *mode = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        if (!mode || qstricmp(mode, "wal") != 0)
            throw DbError("cannot switch the database to WAL mode");
    }
    if (sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();

    // now() is one moment for a whole statement, as in Jet: flagged
    // deterministic, SQLite evaluates it once per run instead of per row.
    if (sqlite3_create_function_v2(m_db, "now", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this,
                                   &DatabaseFunctions::now,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    if (sqlite3_create_function_v2(m_db, "datediff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, &DatabaseFunctions::datediff, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        fail();
}

void Database::createSchema()
{
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kSchemaVersion)
        throw DbError("the database file was made by a newer version of the program");
    if (version == kSchemaVersion)
        return; // an existing file is used as it is
    begin();
    try {
        const auto run = [this](const char *sql) {
            if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                fail();
        };
        // The first version's tables and indexes, where the file lacks them
        // (a file of any earlier version: the steps below alter tables that
        // a file which lost one would otherwise not have).
        for (const char *sql : kSchema)
            run(sql);
        for (int v = std::max(version, 1); v < kSchemaVersion; ++v)
            for (const char *sql : kUpgrades[v - 1])
                run(sql);
        exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
        commit();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

sqlite3_stmt *Database::prepare(const QString &sql) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        fail();
    if (!stmt)
        throw DbError("empty statement");
    if (!onlyBlanks(tail)) {
        sqlite3_finalize(stmt);
        throw DbError("only one statement may be run at a time");
    }
    return stmt;
}

int Database::exec(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail();
    return sqlite3_changes(m_db);
}

QList<QVariantList> Database::select(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    QList<QVariantList> rows;
    const int cols = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c)
            row.append(columnValue(st, c));
        rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail();
    return rows;
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return sqlite3_column_count(st) > 0 ? columnValue(st, 0) : QVariant();
    if (rc != SQLITE_DONE)
        fail();
    return {};
}

void Database::begin()
{
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void Database::commit()
{
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void Database::rollback()
{
    if (sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

// The settings, record numbers and clean-up live with their tables; these
// stay here because so much of the program calls them.
QString Database::loadSysSet(const QString &key)
{
    return Settings(*this).load(key);
}

void Database::saveSysSet(const QString &key, const QString &value)
{
    Settings(*this).save(key, value);
}

QString Database::newId(const QString &prefix)
{
    return RecordNumbers(*this).next(prefix);
}

void Database::cleanUp(int days)
{
    // In this order, each statement committed on its own.
    OnLineTable(*this).clear();
    RejectCallTable(*this).removeEnded();
    CallTable(*this).removeDaysOld(days);
    SaleTable(*this).removeUnconfirmedDaysOld(days);
}

FieldType Database::fieldType(const QString &table, const QString &column) const
{
    const char *decl = nullptr;
    const QByteArray t = table.toUtf8(), c = column.toUtf8();
    if (sqlite3_table_column_metadata(m_db, "main", t.constData(), c.constData(), &decl, nullptr,
                                      nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    return typeFromDecl(decl);
}

void Database::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    m_nowSecond = -1;
}

QDateTime Database::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

} // namespace bv::server::data
