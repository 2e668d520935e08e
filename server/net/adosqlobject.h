#pragma once
// The SQL query service behind the function code "ADOSQL": any machine on
// the LAN may send a statement and gets the result rows back. Statements run
// on a connection of their own that cannot change anything: it is opened
// read-only, an authorizer refuses every action but reading, and each
// statement must be a single SELECT without INTO. A time budget and a size
// cap keep one heavy query from freezing the desk. Money is in yuan on this
// connection, columns and everything computed from them (see YuanViews).
//
// What a customer machine needs is the goods catalogue and its pictures,
// so unless the desk has switched on "允许客户端查询全部数据" a statement may
// read the table Goods and nothing else: the authorizer refuses a read of
// any other table, whatever the statement calls it (a join, a sub-select,
// a CTE or alias named Goods, the schema tables). Such a refusal goes to
// the problem log once an hour per machine. Table-valued functions
// (pragma_table_info, json_each) never run here, switch or not: their
// virtual table asks for a write to the schema, which is refused.

#include "server/net/reachrefusallog.h"
#include "server/net/replycache.h"
#include "server/net/requestbroker.h"
#include "server/net/yuanviews.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace bv::server::data { class Database; }

namespace bv::server::net {

struct SqlServiceLimits {
    int timeBudgetMs = 2000;              // per statement
    qsizetype replyCap = 48 << 20;        // escaped reply block, below the client's line cap
    // Query time each machine may spend: a reserve that refills at a rate,
    // so that a machine sending heavy statement after heavy statement
    // cannot keep the desk busy; catalogue and photo queries never get
    // near it.
    int reserveMs = 4000;
    int refillPerSecondMs = 500;
};

// The query time left to each address.
class QueryTimeReserve {
public:
    explicit QueryTimeReserve(const SqlServiceLimits *limits) : m_limits(limits) {}
    // Milliseconds the address may spend now (0: none left).
    qint64 available(const QString &address, qint64 nowMs);
    void charge(const QString &address, qint64 ms, qint64 nowMs);

private:
    struct Account {
        double left = 0;
        qint64 at = 0;
    };
    Account &account(const QString &address, qint64 nowMs);
    const SqlServiceLimits *m_limits;
    QHash<QString, Account> m_accounts;
};

// True when, leading blanks ignored, the first word is SELECT (any case),
// there is no INTO clause and nothing but blanks follows a semicolon.
// Quoted names, string literals and comments are skipped when looking.
bool isSingleRowQuery(const QString &sql);

// The read-only connection shared by every request, opened on first use.
class ReadOnlySql {
public:
    ReadOnlySql(bv::server::data::Database &db, SqlServiceLimits limits = {});
    ~ReadOnlySql();
    ReadOnlySql(const ReadOnlySql &) = delete;
    ReadOnlySql &operator=(const ReadOnlySql &) = delete;

    // Throws bv::server::data::DbError when the file cannot be opened.
    sqlite3 *handle();
    const SqlServiceLimits &limits() const { return m_limits; }
    void setLimits(SqlServiceLimits l) { m_limits = l; }
    bv::server::data::Database &database() { return m_db; }
    QueryTimeReserve &reserve() { return m_reserve; }
    static qint64 clockMs();

    // Set while a statement runs; the progress handler interrupts it once
    // the budget is spent.
    void startClock(qint64 budgetMs);
    bool overBudget() const;
    bool timedOut() const { return m_timedOut; }

    // Set by the authorizer when the statement read stored money units
    // directly (main.Goods.GPRICE); cleared by startClock().
    bool rawMoneyRefused() const { return m_rawMoney; }
    bool refuseRawMoney(const char *table, const char *column, const char *database, const char *view);

    // The desk's switch as stored now: every table (true) or the goods
    // catalogue only. A switch that cannot be read counts as off.
    bool clientsReadAll();
    // The reach of the statements prepared from now on.
    void setReadAll(bool all) { m_readAll = all; }
    bool readsAll() const { return m_readAll; }
    // For the authorizer's SQLITE_READ: the table is past the statement's
    // reach. Sets outsideRefused(), which startClock() clears.
    bool refuseOutsideReach(const char *table);
    bool outsideRefused() const { return m_outside; }
    ReachRefusalLog &reachLog() { return m_reachLog; }

    // For the authorizer's SQLITE_FUNCTION: a function whose result may
    // change with the clock or at random keeps the reply out of the cache.
    // Cleared by startClock().
    void noteFunction(const char *name);
    bool stableStatement() const { return m_stable; }
    // The file's data version as this connection sees it now: it moves with
    // every commit of any connection or program. -1 when it cannot be read.
    std::int64_t dataVersion();
    // For the authorizer: the data version pragma is being prepared.
    bool preparingVersion() const { return m_preparingVersion; }
    ReplyCache &cache() { return m_cache; }

    // The one table a customer machine reads when the switch is off.
    static constexpr const char *kCatalogueTable = "Goods";

private:
    void open();
    void closeConnection();
    bv::server::data::Database &m_db;
    SqlServiceLimits m_limits;
    sqlite3 *m_conn = nullptr;
    qint64 m_deadline = 0;
    mutable bool m_timedOut = false;
    bool m_rawMoney = false;
    bool m_readAll = false;
    bool m_outside = false;
    bool m_stable = true;
    bool m_preparingVersion = false;
    sqlite3_stmt *m_version = nullptr;
    ReplyCache m_cache;
    ReachRefusalLog m_reachLog;
    YuanViews m_yuan;
    QueryTimeReserve m_reserve{&m_limits};
};

// One instance per request.
class AdoSqlObject : public ServerObject {
public:
    static constexpr const char *kFunctionCode = "ADOSQL";
    explicit AdoSqlObject(ReadOnlySql &conn) : m_conn(conn) {}
    RequestReply execute(const QByteArray &requestBlock, const RequestContext &context = {}) override;

private:
    RequestReply run(const QByteArray &statementBytes, qint64 budgetMs, const QString &peerAddress);
    // The reply's message for a statement the database failed or refused
    // (a refusal past the catalogue also goes to the problem log).
    QByteArray failureText(sqlite3 *conn, const QString &peerAddress);
    ReadOnlySql &m_conn;
};

} // namespace bv::server::net
