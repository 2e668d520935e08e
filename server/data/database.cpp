/*
 * Wraps one SQLite connection for the table classes. open() gets the handle, teaches it now() and
 * datediff(), and only then lets the stored file be upgraded. Statements then pass through
 * prepare() into exec(), select() or scalar(), which bind the parameters, step the statement and
 * turn an SQLite error into a DbError. The SQL now() and the C++ now() read the same replaceable
 * clock, so date conditions in statements agree with the times the program works with.
 */
#include "server/data/database.h"

#include "server/data/calltable.h"
#include "server/data/jetfunctions.h"
#include "server/data/onlinetable.h"
#include "server/data/recordnumbers.h"
#include "server/data/rejectcalltable.h"
#include "server/data/saletable.h"
#include "server/data/settings.h"
#include "server/data/sqldetail.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace bv::server::data {

// ---------------------------------------------------------------- SQL functions

struct DatabaseFunctions {
    static void now(sqlite3_context *ctx, int, sqlite3_value **)
    {
        auto *self = static_cast<Database *>(sqlite3_user_data(ctx));
        const QByteArray text = self->nowText();
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local array is
        // gone once this returns.
        sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    // A null or unreadable date gives NULL, which is never equal to a number: a condition such as
    // datediff('d', cdate, NOW()) = 30 therefore passes over that row, and a delete leaves it
    // alone. An unknown interval is an error and fails the whole statement.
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
        // The cache is per thread and holds the last text with its outcome, so a text that does
        // not parse is remembered as well. The length starts at -1, which no value has, so the
        // first call always parses.
        thread_local char text[40];
        thread_local int len = -1;
        thread_local bool ok = false;
        thread_local jet::CivilTime parsed;
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        // Asked for after the text, since fetching the text may convert the value and change its
        // length.
        const int n = sqlite3_value_bytes(v);
        // Text of 40 bytes or more does not fit the buffer and is parsed each time, leaving the
        // cache as it was.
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
    // 5000 ms and 5999 ms both give second 5 and share one text; 6000 ms formats a new one.
    if (sec != m_nowSecond) {
        m_nowSecond = sec;
        m_nowText = dateTimeToStorage(QDateTime::fromSecsSinceEpoch(sec)).toLatin1();
    }
    return m_nowText;
}

// ---------------------------------------------------------------- Database

namespace {

using detail::Stmt;

// Accepts what may follow a single statement: "delete from t; " leaves only a blank, while a
// second statement or even a trailing comment is refused.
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

Database::Database(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

// The message is that of the connection's latest failure, so this must come before any other
// SQLite call on it.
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
    sqlite3 *handle = DatabaseFile::open(filePath);
    // The object owns the handle from here on, so an exception in the steps below still closes it.
    std::unique_ptr<Database> db(new Database(handle, QFileInfo(filePath).absoluteFilePath()));
    db->registerFunctions();
    DatabaseFile::upgrade(*db);
    DatabaseFile::analyze(db->m_db);
    return db;
}

// now() is given this object as its context, so the object must keep its address while the
// connection can run statements.
void Database::registerFunctions()
{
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

sqlite3_stmt *Database::prepare(const QString &sql) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        fail();
    // SQLite reports success without a statement for text that is empty or only a comment.
    if (!stmt)
        throw DbError("empty statement");
    // The tail points into utf8, so it is checked while that array is alive.
    if (!onlyBlanks(tail)) {
        sqlite3_finalize(stmt);
        throw DbError("only one statement may be run at a time");
    }
    return stmt;
}

// Rows are stepped over and dropped. The count returned belongs to the latest insert, update or
// delete, so it means nothing after another kind of statement; CallTable::take() relies on 0 when
// no row matched.
int Database::exec(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    SqlValues::bindAll(st, params, m_db);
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
    SqlValues::bindAll(st, params, m_db);
    QList<QVariantList> rows;
    const int cols = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c)
            row.append(SqlValues::columnValue(st, c));
        rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail();
    return rows;
}

// Only the first row is stepped to; with no row the result is an invalid QVariant, whose toInt()
// is 0.
QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    SqlValues::bindAll(st, params, m_db);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return sqlite3_column_count(st) > 0 ? SqlValues::columnValue(st, 0) : QVariant();
    if (rc != SQLITE_DONE)
        fail();
    return {};
}

// IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway through
// the changes. Transactions do not nest: a second begin() throws.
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

// Throws when no transaction is open, which is also the case after SQLite has rolled back on its
// own because of an error.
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
    // Matches that one day only: with 30, a call from 31 days back stays.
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
    return SqlValues::typeFromDecl(decl);
}

void Database::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    // Drops the cached second, so the system clock's text is formatted afresh when it is next
    // used.
    m_nowSecond = -1;
}

// Without a set clock this keeps the milliseconds, which nowText() cuts off.
QDateTime Database::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

} // namespace bv::server::data
