/*
 * Lets queries on one connection read money in yuan, although the tables store whole
 * ten-thousandths. install() lays a temp view of the same name over each table with a money column
 * or the sold-out flag, and SQLite resolves an unqualified name to the temp view before the table
 * in main. It also replaces sum, total and avg with versions that add in integer ten-thousandths,
 * so that the divided amounts do not pile up rounding errors. The names gathered on the way are
 * what isRawMoneyRead() looks up, so install() has to come first.
 */
#include "server/net/yuanviews.h"

#include "server/data/database.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace bv::server::net {

namespace {

// Doubles inner quotes as SQL identifiers require: a"b becomes "a""b".
QByteArray quotedName(const QByteArray &name)
{
    QByteArray n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

// Finalizes on every way out, also when fail() throws in the middle of a read.
struct Stmt {
    sqlite3_stmt *s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

[[noreturn]] void fail(sqlite3 *conn)
{
    throw data::DbError(sqlite3_errmsg(conn));
}

// Reads the whole result before returning, so the statement is finished by the time install()
// creates views from it. A NULL column becomes an empty byte array.
QList<QByteArrayList> rows(sqlite3 *conn, const QByteArray &sql)
{
    Stmt st;
    if (sqlite3_prepare_v2(conn, sql.constData(), int(sql.size()), &st.s, nullptr) != SQLITE_OK)
        fail(conn);
    QList<QByteArrayList> out;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        QByteArrayList row;
        for (int c = 0; c < sqlite3_column_count(st.s); ++c)
            row << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.s, c)));
        out << row;
    }
    if (rc != SQLITE_DONE)
        fail(conn);
    return out;
}

// ---- exact sums ----------------------------------------------------------

// Lives in SQLite's aggregate context, which starts zeroed: every field's
// zero is its starting value.
struct ExactSum {
    qint64 count;      // inputs that are not NULL
    qint64 whole;      // their sum while all are integers
    qint64 units;      // their sum in ten-thousandths while all are such
    double sum, comp;  // compensated sum (Neumaier), always kept
    bool fractional;   // some input was not an integer
    bool overflow;     // `whole` overflowed
    bool inexact;      // some input was not a whole number of ten-thousandths, or `units` overflowed

    // Keeps in comp what rounding drops from sum: adding 1 to 1e16 leaves t at 1e16, and (sum - t)
    // + x puts the lost 1 into comp.
    void addFloat(double x)
    {
        const double t = sum + x;
        if (std::fabs(sum) >= std::fabs(x))
            comp += (sum - t) + x;
        else
            comp += (x - t) + sum;
        sum = t;
    }

    void addUnits(double u)
    {
        // A yuan amount read from a money column is the double nearest to a
        // whole number of ten-thousandths; times 10000 it lies within a few
        // units in the last place of that number.
        const double r = std::nearbyint(u);
        const double slack = std::max(1e-9, std::fabs(u) * 8 * DBL_EPSILON);
        qint64 n = 0;
        // 12.35 yuan arrives as about 123500 and is taken; 0.00005 yuan arrives as 0.5, is 0.5
        // away from the nearest whole number and marks the sum inexact. From then on yuan() uses
        // the compensated sum.
        if (!std::isfinite(u) || std::fabs(r) > 9.0e15 || std::fabs(u - r) > slack
            || __builtin_add_overflow(units, qint64(r), &n)) {
            inexact = true;
            return;
        }
        units = n;
    }

    // sign is 1 for a row entering the window and -1 for one leaving it. All three sums are kept
    // side by side because a later row can decide which of them is used.
    void add(sqlite3_value *v, int sign)
    {
        const int type = sqlite3_value_numeric_type(v);
        if (type == SQLITE_NULL)
            return;
        count += sign;
        if (type == SQLITE_INTEGER) {
            const qint64 i = sqlite3_value_int64(v);
            qint64 w = 0, u = 0;
            if (sign < 0 ? __builtin_sub_overflow(whole, i, &w) : __builtin_add_overflow(whole, i, &w))
                overflow = true;
            else
                whole = w;
            // An integer 3 adds 30000 units, so integers and yuan amounts can be mixed in one
            // exact sum.
            if (!inexact && !__builtin_mul_overflow(i, qint64(10000) * sign, &u)
                && !__builtin_add_overflow(units, u, &u))
                units = u;
            else
                inexact = true;
            addFloat(double(i) * sign);
            return;
        }
        // Text that is no number counts as 0.0, as in SQLite's own sum().
        fractional = true;
        const double d = sqlite3_value_double(v) * sign;
        addFloat(d);
        if (!inexact)
            addUnits(d * 10000.0);
    }

    double yuan() const { return inexact ? sum + comp : double(units) / 10000.0; }
};

// With create, SQLite allocates the zeroed state on the first call and returns the same block
// afterwards. Without it the result is null when no row was stepped, which the value functions
// treat as an empty group.
ExactSum *state(sqlite3_context *ctx, bool create)
{
    return static_cast<ExactSum *>(sqlite3_aggregate_context(ctx, create ? int(sizeof(ExactSum)) : 0));
}

void step(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (ExactSum *s = state(ctx, true))
        s->add(argv[0], 1);
    else
        sqlite3_result_error_nomem(ctx);
}

void inverse(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (ExactSum *s = state(ctx, true))
        s->add(argv[0], -1);
}

// Follows SQLite's own sum(): NULL for no inputs, an integer while all inputs are integers, an
// error when that integer overflows, otherwise a real.
void sumValue(sqlite3_context *ctx)
{
    const ExactSum *s = state(ctx, false);
    if (!s || s->count == 0)
        sqlite3_result_null(ctx);
    else if (!s->fractional && s->overflow)
        sqlite3_result_error(ctx, "integer overflow", -1);
    else if (!s->fractional)
        sqlite3_result_int64(ctx, s->whole);
    else
        sqlite3_result_double(ctx, s->yuan());
}

// Unlike sumValue(), gives 0.0 for no inputs and falls back to yuan() on integer overflow instead
// of failing.
void totalValue(sqlite3_context *ctx)
{
    const ExactSum *s = state(ctx, false);
    if (!s || s->count == 0)
        sqlite3_result_double(ctx, 0.0);
    else if (!s->fractional && !s->overflow)
        sqlite3_result_double(ctx, double(s->whole));
    else
        sqlite3_result_double(ctx, s->yuan());
}

void avgValue(sqlite3_context *ctx)
{
    const ExactSum *s = state(ctx, false);
    // One division means one rounding: 0.1 and 0.2 give 3000 / 20000 = 0.15, where adding the
    // doubles first gives 0.15000000000000002.
    if (!s || s->count == 0)
        sqlite3_result_null(ctx);
    else if (!s->inexact)
        sqlite3_result_double(ctx, double(s->units) / (10000.0 * double(s->count)));
    else
        sqlite3_result_double(ctx, (s->sum + s->comp) / double(s->count));
}

} // namespace

// Throws DbError when a statement fails. CREATE TEMP VIEW refuses a name already in use, so the
// connection must not hold these views yet.
void YuanViews::install(sqlite3 *conn)
{
    m_money.clear();
    m_whole.clear();
    // The escaped underscore stands for itself; unescaped it would match any character and skip
    // ordinary tables as well.
    const auto tables = rows(conn, "SELECT name FROM main.sqlite_master WHERE type = 'table'"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    for (const QByteArrayList &t : tables) {
        const QByteArray table = t.value(0);
        QByteArrayList columns;
        bool money = false;
        bool soldOut = false;
        for (const QByteArrayList &c : rows(conn, "PRAGMA main.table_info(" + quotedName(table) + ")")) {
            const QByteArray name = c.value(1);
            if (table.compare("Goods", Qt::CaseInsensitive) == 0 && name.compare("GSOLDOUT", Qt::CaseInsensitive) == 0)
                soldOut = true;
            if (data::SqlValues::typeFromDecl(c.value(2).constData()) == data::FieldType::Currency) {
                money = true;
                // Upper case on both sides of the lookup, because SQLite names ignore case.
                m_money.insert((table + '.' + name).toUpper());
                // The .0 forces real division: 123500 becomes 12.35, where an integer divisor
                // would give 12.
                columns << "(" + quotedName(name) + " / 10000.0) AS " + quotedName(name);
            } else {
                columns << quotedName(name);
            }
        }
        if (!money && !soldOut)
            continue;
        // A sold-out goods is not in the customers' catalogue: the view
        // leaves it out, and the table itself is read only through the view.
        if (soldOut)
            m_whole.insert(table.toUpper());
        const QByteArray sql = "CREATE TEMP VIEW " + quotedName(table) + " AS SELECT " + columns.join(", ")
                               + " FROM main." + quotedName(table) + (soldOut ? " WHERE NOT \"GSOLDOUT\"" : "");
        if (sqlite3_exec(conn, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(conn);
    }

    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Fn {
        const char *name;
        void (*value)(sqlite3_context *);
    };
    for (const Fn &f : {Fn{"sum", &sumValue}, Fn{"total", &totalValue}, Fn{"avg", &avgValue}}) {
        // The same function serves as final and as value callback, so it may run many times per
        // window and must leave the state unchanged.
        if (sqlite3_create_window_function(conn, f.name, 1, flags, nullptr, &step, f.value, f.value, &inverse,
                                           nullptr)
            != SQLITE_OK)
            fail(conn);
    }
}

bool YuanViews::isRawMoneyRead(const char *table, const char *column, const char *database,
                               const char *view) const
{
    // A read made through a view is let pass, since the views themselves must read the stored
    // columns.
    if (view || !table || !column || !database || std::strcmp(database, "main") != 0)
        return false;
    // For a table in m_whole each column counts, money or not, because a direct read would also
    // show the sold-out rows.
    return m_whole.contains(QByteArray(table).toUpper())
           || m_money.contains((QByteArray(table) + '.' + column).toUpper());
}

} // namespace bv::server::net
