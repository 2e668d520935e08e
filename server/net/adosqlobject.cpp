/*
 * Answers a client's SELECT with its rows encoded for the wire, over a read-only SQLite connection
 * opened on first use. execute takes the statement out of the request, checks the machine's time
 * reserve, calls run and charges the time used. run screens the text, looks for a kept reply, and
 * only then prepares and steps the statement. During the prepare, authorize refuses forbidden
 * reads and sets flags that failureText turns into a message; progress stops a statement past its
 * deadline. startClock resets flags and deadline, so it must come before a client's statement is
 * prepared.
 */
#include "server/net/adosqlobject.h"

#include "common/protocol/protocol.h"
#include "server/data/database.h"
#include "server/data/jetfunctions.h"
#include "server/data/settings.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace bv::server::net {

namespace {

const QByteArray kNoStatement = QByteArrayLiteral("No SQL statement");
const QByteArray kNoResultSet = QByteArrayLiteral("CommandText does not return a result set");

// Monotonic, so a change of the machine's clock neither shortens nor extends a query's budget.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isBlank(QChar c)
{
    return c.isSpace();
}

// A $ counts as part of a word, so into$x is one word and not INTO.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Skips a quoted run starting at s[i] (the opening quote); returns the index
// after the closing quote. A doubled closing quote stays inside the run.
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close)
{
    ++i;
    while (i < s.size()) {
        if (s.at(i) == close) {
            // Only quotes double: 'it''s' is one run, while the first ] closes a bracketed name.
            if (close != QLatin1Char(']') && i + 1 < s.size() && s.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

// ---- functions the desk's Jet statements use, on this connection too ----

void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    const auto *db = static_cast<const data::Database *>(sqlite3_user_data(ctx));
    const QByteArray text = data::dateTimeToStorage(db->now()).toLatin1();
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

bool toCivil(sqlite3_value *v, data::jet::CivilTime &out)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return false;
    // The text is fetched before its length: sqlite3_value_bytes then counts the UTF-8 form that p
    // points to.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p && data::jet::parseCivil(p, sqlite3_value_bytes(v), out);
}

void fnDateDiff(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *code = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (!code) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto unit = data::jet::parseInterval(code);
    if (!unit) {
        sqlite3_result_error(ctx, "datediff: unknown interval", -1);
        return;
    }
    data::jet::CivilTime a, b;
    if (!toCivil(argv[1], a) || !toCivil(argv[2], b)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, data::jet::dateDiff(*unit, a, b));
}

// Only reading is allowed: no writes, no PRAGMA, no ATTACH, no DDL, no
// transactions; money only in yuan, through its view; and unless the desk
// allows more, only the goods catalogue. SQLITE_READ names the table that
// is really read (a view's or a CTE's own name comes as the last argument,
// never as the table), so no name a statement gives can widen the reach.
int authorize(void *self, int action, const char *a, const char *b, const char *database, const char *view)
{
    auto *sql = static_cast<ReadOnlySql *>(self);
    switch (action) {
    case SQLITE_READ: {
        // Both are asked, so that both flags tell what was refused.
        const bool outside = sql->refuseOutsideReach(a);
        const bool rawMoney = sql->refuseRawMoney(a, b, database, view);
        return outside || rawMoney ? SQLITE_DENY : SQLITE_OK;
    }
    case SQLITE_FUNCTION:
        sql->noteFunction(b);
        return SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        // Only the service's own look at the data version, never a client's.
        return sql->preparingVersion() && a && qstricmp(a, "data_version") == 0 && !b ? SQLITE_OK
                                                                                    : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

int progress(void *self)
{
    // A result other than 0 makes SQLite abandon the running step, which then returns an error to
    // run.
    return static_cast<ReadOnlySql *>(self)->overBudget() ? 1 : 0;
}

// Ends the statement on each way out of run. The refusal text is built before the destructor runs,
// so SQLite's message is still there to read.
struct Finalizer {
    sqlite3_stmt *s = nullptr;
    ~Finalizer() { sqlite3_finalize(s); }
};

// One column of the current row as the wire wants it.
QByteArray fieldBytes(sqlite3_stmt *st, int col)
{
    const int storage = sqlite3_column_type(st, col);
    if (storage == SQLITE_NULL)
        return {};
    if (storage == SQLITE_BLOB) {
        // No copy: the writer escapes it into the reply before the next step.
        return QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(st, col)),
                                       sqlite3_column_bytes(st, col));
    }
    const QVariant v = data::SqlValues::columnValue(st, col);
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return common::proto::encodeSqlDateTime(v.toDateTime());
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
    case QMetaType::LongLong:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
        // Fifteen digits hide binary rounding: 0.1 + 0.2 goes out as 0.3, not 0.30000000000000004.
        return QByteArray::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        // Money's type id is given out at run time, so it cannot be a case label.
        if (v.metaType() == QMetaType::fromType<data::Money>())
            return v.value<data::Money>().toString().toLatin1();
        return common::proto::toGbk(v.toString());
    }
}

QByteArray sizeText(qsizetype bytes)
{
    // 8388608 becomes "8 MiB", while 1500000 stays "1500000 bytes", so the limit is not rounded.
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return QByteArray::number(bytes >> 20) + " MiB";
    return QByteArray::number(bytes) + " bytes";
}

RequestReply refusal(const QByteArray &message, const QByteArray &statement)
{
    return {400, common::proto::encodeBlock({common::proto::Record{message, statement}})};
}

} // namespace

// ---------------------------------------------------------------- check

bool isSingleRowQuery(const QString &sql)
{
    // A check of the text alone, before SQLite sees it: the first word must be SELECT, no INTO may
    // stand outside quotes and comments, and nothing but blanks may follow a semicolon. It does
    // not count rows. A statement beginning with WITH or with a comment is turned away too.
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n && isBlank(sql.at(i)))
        ++i;
    qsizetype start = i;
    while (i < n && isWordChar(sql.at(i)))
        ++i;
    if (QStringView(sql).mid(start, i - start).compare(QLatin1String("select"), Qt::CaseInsensitive) != 0)
        return false;

    // Quoted runs and comments are jumped over whole, so NAME='into' or a semicolon in a string
    // does not matter. An unclosed one runs to the end of the text.
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            i = skipQuoted(sql, i, c);
        } else if (c == QLatin1Char('[')) {
            i = skipQuoted(sql, i, QLatin1Char(']'));
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char(';')) {
            for (++i; i < n; ++i)
                if (!isBlank(sql.at(i)))
                    return false;
        } else if (isWordChar(c)) {
            start = i;
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            if (QStringView(sql).mid(start, i - start).compare(QLatin1String("into"), Qt::CaseInsensitive) == 0)
                return false;
        } else {
            ++i;
        }
    }
    return true;
}

// ---------------------------------------------------------------- connection

ReadOnlySql::ReadOnlySql(data::Database &db, SqlServiceLimits limits)
    : m_db(db), m_limits(limits), m_reachLog([&db] { return db.now(); })
{
}

ReadOnlySql::~ReadOnlySql()
{
    closeConnection();
}

void ReadOnlySql::closeConnection()
{
    sqlite3_finalize(m_version);
    m_version = nullptr;
    if (m_conn)
        sqlite3_close_v2(m_conn);
    m_conn = nullptr;
}

void ReadOnlySql::noteFunction(const char *name)
{
    // The mark is only cleared here; one such function anywhere in the statement keeps the whole
    // reply out of the cache, until startClock sets the mark again.
    if (!isStableFunction(name))
        m_stable = false;
}

// SQLite's data_version changes when another connection commits to the file, which is what makes
// kept replies outdated. The statement is prepared once and reused. -1 means unknown, and run then
// neither looks for a kept reply nor keeps one.
std::int64_t ReadOnlySql::dataVersion()
{
    sqlite3 *c = handle();
    if (!m_version) {
        m_preparingVersion = true;
        const int rc = sqlite3_prepare_v3(c, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &m_version, nullptr);
        m_preparingVersion = false;
        if (rc != SQLITE_OK) {
            sqlite3_finalize(m_version);
            m_version = nullptr;
            return -1;
        }
    }
    // A change of the schema prepares it again, under the authorizer.
    m_preparingVersion = true;
    const int rc = sqlite3_step(m_version);
    m_preparingVersion = false;
    const std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(m_version, 0) : -1;
    // The value is read before the reset; the reset ends the read, so no lock stays behind between
    // requests.
    sqlite3_reset(m_version);
    return v;
}

// Opens the connection at the first call and again after closeConnection; open may throw DbError,
// which leaves m_conn null for a new try.
sqlite3 *ReadOnlySql::handle()
{
    if (!m_conn)
        open();
    // The cap may have changed since the connection was opened.
    sqlite3_limit(m_conn, SQLITE_LIMIT_LENGTH,
                  int(std::clamp<qsizetype>(m_limits.replyCap, 1024, 1000000000)));
    return m_conn;
}

void ReadOnlySql::open()
{
    sqlite3 *c = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_db.filePath()).constData(), &c,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand out a connection even when opening fails: the message is copied from it
    // first, then it is closed.
    if (rc != SQLITE_OK) {
        const std::string msg = c ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
        sqlite3_close_v2(c);
        throw data::DbError(msg);
    }
    sqlite3_extended_result_codes(c, 1);
    sqlite3_busy_timeout(c, 500);
    // Clients write string literals in double quotes (GTYPE="饮料").
    sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(c, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(c, SQLITE_LIMIT_SQL_LENGTH, int(common::proto::kServerMaxLine));
    // now is left without the deterministic flag because its value changes; datediff depends on
    // its arguments alone.
    sqlite3_create_function_v2(c, "now", 0, SQLITE_UTF8, &m_db, &fnNow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(c, "datediff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &fnDateDiff, nullptr, nullptr, nullptr);
    try {
        m_yuan.install(c); // creates temporary views: before query_only
    } catch (...) {
        sqlite3_close_v2(c);
        throw;
    }
    sqlite3_exec(c, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    // Last, so that nothing above is refused.
    sqlite3_set_authorizer(c, &authorize, this);
    // The deadline is looked at about every 4000 virtual machine steps, so that even a statement
    // that returns no row for long can be stopped.
    sqlite3_progress_handler(c, 4000, &progress, this);
    m_conn = c;
}

bool ReadOnlySql::refuseRawMoney(const char *table, const char *column, const char *database,
                                  const char *view)
{
    if (!m_yuan.isRawMoneyRead(table, column, database, view))
        return false;
    m_rawMoney = true;
    return true;
}

bool ReadOnlySql::clientsReadAll()
{
    try {
        return data::Settings(m_db).isOn(data::kKeyClientsReadAll, data::kDefaultClientsReadAll);
    } catch (const data::DbError &) {
        return false; // the narrow reach serves every customer's need
    }
}

bool ReadOnlySql::refuseOutsideReach(const char *table)
{
    if (m_readAll || (table && qstricmp(table, kCatalogueTable) == 0))
        return false;
    m_outside = true;
    return true;
}

void ReadOnlySql::startClock(qint64 budgetMs)
{
    // Also clears what the authorizer noted for the last statement; otherwise an old refusal would
    // word the next failure.
    m_timedOut = false;
    m_rawMoney = false;
    m_outside = false;
    m_stable = true;
    m_deadline = steadyMs() + budgetMs;
}

qint64 ReadOnlySql::clockMs()
{
    return steadyMs();
}

// ---------------------------------------------------------------- reserve

QueryTimeReserve::Account &QueryTimeReserve::account(const QString &address, qint64 nowMs)
{
    auto it = m_accounts.find(address);
    if (it == m_accounts.end()) {
        // Forget machines whose reserve is full again; the table stays small.
        if (m_accounts.size() >= 4096) {
            for (auto a = m_accounts.begin(); a != m_accounts.end();) {
                // What the account would hold now. A new account starts full, so dropping a full
                // one loses nothing, while a machine not yet refilled stays remembered.
                const double full = a->left + (nowMs - a->at) * m_limits->refillPerSecondMs / 1000.0;
                a = full >= m_limits->reserveMs ? m_accounts.erase(a) : std::next(a);
            }
        }
        it = m_accounts.insert(address, Account{double(m_limits->reserveMs), nowMs});
    }
    Account &a = it.value();
    // The refill is worked out on demand, without a timer: at 100 ms per second, 5000 ms since the
    // last visit add 500 ms, up to the full reserve.
    a.left = std::min<double>(m_limits->reserveMs,
                              a.left + (nowMs - a.at) * m_limits->refillPerSecondMs / 1000.0);
    a.at = nowMs;
    return a;
}

qint64 QueryTimeReserve::available(const QString &address, qint64 nowMs)
{
    return std::max<qint64>(0, qint64(account(address, nowMs).left));
}

void QueryTimeReserve::charge(const QString &address, qint64 ms, qint64 nowMs)
{
    // The balance may fall below zero: 200 ms left and a query of 300 give -100, which must be
    // refilled before available returns more than 0 again.
    account(address, nowMs).left -= double(ms);
}

bool ReadOnlySql::overBudget() const
{
    // Once over, it stays over until startClock, so run still sees the timeout after the loop has
    // ended.
    if (m_timedOut)
        return true;
    if (steadyMs() >= m_deadline)
        m_timedOut = true;
    return m_timedOut;
}

// ---------------------------------------------------------------- handler

RequestReply AdoSqlObject::execute(const QByteArray &requestBlock, const RequestContext &context)
{
    QByteArray statement;
    // Only the first field of the first record is used; a block that does not decode counts as
    // having no statement.
    if (const auto records = common::proto::decodeBlock(requestBlock); records && !records->isEmpty()
        && !records->first().isEmpty())
        statement = records->first().first();
    if (statement.isEmpty())
        return {400, common::proto::encodeBlock({common::proto::Record{kNoStatement}})};

    QueryTimeReserve &reserve = m_conn.reserve();
    const qint64 start = ReadOnlySql::clockMs();
    const qint64 left = reserve.available(context.peerAddress, start);
    if (left <= 0)
        return refusal(QByteArrayLiteral("This machine's recent queries took too long; try again in a few seconds"),
                       statement);
    // The tighter bound wins: 800 ms left under a limit of 5000 give the query 800.
    RequestReply reply = run(statement, std::min<qint64>(left, m_conn.limits().timeBudgetMs), context.peerAddress);
    const qint64 end = ReadOnlySql::clockMs();
    reserve.charge(context.peerAddress, end - start, end);
    return reply;
}

QByteArray AdoSqlObject::failureText(sqlite3 *conn, const QString &peerAddress)
{
    const QByteArray msg = sqlite3_errmsg(conn);
    if (m_conn.outsideRefused()) {
        m_conn.reachLog().refused(peerAddress);
        return QByteArrayLiteral("Refused: customer machines may read only the goods catalogue (") + msg + ')';
    }
    if (m_conn.rawMoneyRefused())
        return QByteArrayLiteral("Refused: money is served in yuan; name the table without \"main.\" (") + msg
               + ')';
    if (sqlite3_errcode(conn) == SQLITE_AUTH)
        return QByteArrayLiteral("Refused: the query service may only read (") + msg + ')';
    return msg;
}

RequestReply AdoSqlObject::run(const QByteArray &statementBytes, qint64 budgetMs, const QString &peerAddress)
{
    const QString sql = common::proto::fromGbk(statementBytes);
    if (!isSingleRowQuery(sql))
        return refusal(kNoResultSet, statementBytes);

    sqlite3 *conn = nullptr;
    try {
        conn = m_conn.handle();
    } catch (const data::DbError &e) {
        return refusal(QByteArray(e.what()), statementBytes);
    }

    // Must outlive the tail check below, because tail points into these bytes.
    const QByteArray utf8 = sql.toUtf8();
    Finalizer st;
    const char *tail = nullptr;
    m_conn.startClock(budgetMs);
    m_conn.setReadAll(m_conn.clientsReadAll()); // read at every statement: a change needs no restart

    // The same statement, with the same reach and cap, over the same data.
    const qsizetype cap = m_conn.limits().replyCap;
    // The reach is part of the key because a kept reply skips the authorizer: without it, a reply
    // made under the wide reach could be served after the desk narrowed it.
    const QByteArray key = utf8 + '\0' + (m_conn.readsAll() ? '1' : '0') + QByteArray::number(cap);
    // Taken before the query runs. If a write lands in between, newer rows are filed under the
    // older version and later lookups miss them, which costs only a repeat.
    const std::int64_t version = m_conn.dataVersion();
    if (version >= 0) {
        const QByteArray kept = m_conn.cache().find(key, version);
        if (!kept.isNull())
            return {200, kept};
    }
    if (sqlite3_prepare_v3(conn, utf8.constData(), int(utf8.size()), 0, &st.s, &tail) != SQLITE_OK)
        return refusal(failureText(conn, peerAddress), statementBytes);
    // Belt and braces behind the text check: exactly one statement that
    // reads and returns columns.
    bool restBlank = true;
    for (const char *p = tail; p && *p; ++p)
        if (!(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';'))
            restBlank = false;
    // st.s is null when the text holds nothing to run, so it is tested before the calls that use
    // it.
    if (!st.s || !restBlank || !sqlite3_stmt_readonly(st.s) || sqlite3_column_count(st.s) == 0)
        return refusal(kNoResultSet, statementBytes);

    const int cols = sqlite3_column_count(st.s);
    common::proto::BlockWriter writer;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        bool tooBig = false;
        for (int c = 0; c < cols && !tooBig; ++c) {
            writer.addField(fieldBytes(st.s, c));
            // Checked after each field, so the reply passes the cap by one field at most before it
            // is dropped.
            tooBig = writer.size() > cap;
        }
        writer.endRecord();
        if (tooBig) {
            writer.reset();
            return refusal(QByteArrayLiteral("The result is larger than the limit of ")
                               + sizeText(cap) + "; ask for fewer rows or columns",
                           statementBytes);
        }
        // Also covers time spent encoding between SQLite's own checks. Leaving here keeps rc at
        // SQLITE_ROW, which is why the error test below lets that value pass.
        if (m_conn.overBudget())
            break;
    }
    // Tested before rc: a statement stopped by the progress handler ends with an error code that
    // failureText would report as a plain SQLite message.
    if (m_conn.timedOut()) {
        writer.reset();
        return refusal(QByteArrayLiteral("The query ran longer than the limit of ")
                           + QByteArray::number(budgetMs) + " ms and was stopped",
                       statementBytes);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        writer.reset();
        return refusal(failureText(conn, peerAddress), statementBytes);
    }
    const QByteArray reply = writer.finish();
    // Only a complete reply gets this far; it is kept when the version is known and no function in
    // the statement cleared the stable mark.
    if (version >= 0 && m_conn.stableStatement())
        m_conn.cache().keep(key, version, reply);
    return {200, reply};
}

} // namespace bv::server::net
