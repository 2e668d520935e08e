#include "server/data/datasetsql.h"

#include "server/data/sqldetail.h"
#include "server/data/sqlorderby.h"

#include <QRegularExpression>

namespace bv::server::data {

using detail::quoted;
using detail::Stmt;

namespace {

// The rowid of a table's rows, as the view's first column.
constexpr char kRowidColumn[] = "bv_rowid_";

// Record order after the given terms, in the direction of the last one.
QString tieBreak(const QString &order)
{
    return QStringLiteral(", %1%2").arg(QLatin1String(kRowidColumn),
                                        SqlOrderBy::lastTermDescending(order) ? QStringLiteral(" DESC") : QString());
}

} // namespace

void DataSetSql::setTable(const QString &table)
{
    m_table = table;
    m_query.clear();
    m_params.clear();
    m_isQuery = false;
}

void DataSetSql::setQuery(const QString &sql, const QVariantList &params, const QString &rowTable)
{
    m_query = sql;
    m_queryBody = sql;
    m_queryOrder.clear();
    m_queryOrdered = false;
    m_params = params;
    m_table = rowTable;
    m_isQuery = true;
}

void DataSetSql::setFilter(const QString &where, const QVariantList &params)
{
    m_filter = where;
    m_filterParams = params;
}

// The statement the rows come from, with the table's rowid as first column
// whenever the rows are a table's.
QString DataSetSql::innerSql() const
{
    if (!m_isQuery)
        return QStringLiteral("SELECT rowid AS %1, * FROM %2").arg(QLatin1String(kRowidColumn), quoted(m_table));
    if (m_table.isEmpty())
        return m_query;
    static const QRegularExpression lead(QStringLiteral("^\\s*select\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString s = m_queryBody;
    const auto m = lead.match(s);
    if (!m.hasMatch())
        throw DbError("a query over one table must start with SELECT");
    s.replace(0, m.capturedLength(), QStringLiteral("SELECT rowid AS %1, ").arg(QLatin1String(kRowidColumn)));
    return s;
}

// Stored columns, then the lookups as correlated sub-selects, then the
// calculated fields that have an SQL form (which may use the lookups).
QString DataSetSql::viewSql() const
{
    QString lookups = QStringLiteral("s.*");
    QString calcs = QStringLiteral("v.*");
    for (const DataSetField &f : m_fields) {
        if (f.kind == DataSetField::Lookup) {
            const QString lookup = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = s.%4 ORDER BY rowid LIMIT 1)")
                                       .arg(quoted(f.lookupResult), quoted(f.lookupTable),
                                            quoted(f.lookupTableKey), quoted(f.lookupKey));
            lookups += f.lookupOwn.isEmpty()
                           ? QStringLiteral(", %1 AS %2").arg(lookup, quoted(f.name))
                           : QStringLiteral(", COALESCE(s.%1, %2) AS %3").arg(quoted(f.lookupOwn), lookup, quoted(f.name));
        }
        else if (f.kind == DataSetField::Calc && !f.sqlExpr.isEmpty())
            calcs += QStringLiteral(", (%1) AS %2").arg(f.sqlExpr, quoted(f.name));
    }
    return QStringLiteral("SELECT %1 FROM (SELECT %2 FROM (%3) AS s) AS v").arg(calcs, lookups, innerSql());
}

QString DataSetSql::whereSql() const
{
    if (filtering())
        return QStringLiteral(" WHERE (%1)").arg(m_filter);
    return {};
}

// The filter followed by one more condition.
QString DataSetSql::whereAnd() const
{
    const QString where = whereSql();
    return where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND");
}

QString DataSetSql::orderBySql() const
{
    const QString order = effectiveOrder();
    return order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order;
}

QVariantList DataSetSql::params() const
{
    QVariantList p = m_params;
    if (filtering())
        p += m_filterParams;
    return p;
}

bool DataSetSql::rowidOrdered() const
{
    return m_order.trimmed().isEmpty() && !m_isQuery;
}

// The order of pages, positions and locate: always total where the rows
// have a rowid. Only a query of values keeps an order of its own alone.
QString DataSetSql::effectiveOrder() const
{
    if (!m_order.trimmed().isEmpty())
        return m_table.isEmpty() ? m_order : m_order + tieBreak(m_order);
    if (!m_isQuery)
        return QLatin1String(kRowidColumn);
    if (m_table.isEmpty())
        return {}; // a query of values: its own order
    if (!m_queryOrder.isEmpty())
        return m_queryOrder + tieBreak(m_queryOrder);
    if (!m_queryOrdered)
        return QLatin1String(kRowidColumn);
    return {}; // completed with the rowid inside the query
}

// A query over one table: its own ORDER BY is moved out of the query onto the page
// statements, with the rowid after its terms, so that SQLite can still
// read the rows in index order and pages, positions and locate share one
// total order. Terms that do not resolve outside (a column the query does
// not select) stay inside, completed with the rowid.
void DataSetSql::plan(const Database &db)
{
    m_queryBody = m_query;
    m_queryOrder.clear();
    m_queryOrdered = false;
    if (!m_isQuery || m_table.isEmpty())
        return;
    const auto ob = SqlOrderBy::find(m_query);
    if (!ob)
        return;
    m_queryOrdered = true;
    if (!ob->hasLimit && !ob->positional) {
        m_queryBody = m_query.left(ob->start);
        m_queryOrder = ob->terms;
        try {
            Stmt st{db.prepare(QStringLiteral("SELECT * FROM (%1) ORDER BY %2 LIMIT 0").arg(viewSql(), effectiveOrder()))};
            return;
        } catch (const DbError &) {
            m_queryOrder.clear();
        }
    }
    QString head = m_query.left(ob->termsEnd);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    m_queryBody = head + QStringLiteral(", rowid")
                  + (SqlOrderBy::lastTermDescending(ob->terms) ? QStringLiteral(" DESC ") : QStringLiteral(" "))
                  + m_query.mid(ob->termsEnd);
}

// ---------------------------------------------------------------- statements

QString DataSetSql::describeSql() const
{
    return QStringLiteral("SELECT * FROM (%1) LIMIT 0").arg(viewSql());
}

QString DataSetSql::filteredSql() const
{
    return QStringLiteral("SELECT * FROM (%1)%2").arg(viewSql(), whereSql());
}

SqlStatement DataSetSql::count() const
{
    return {QStringLiteral("SELECT COUNT(*) FROM (%1)%2").arg(viewSql(), whereSql()), params()};
}

SqlStatement DataSetSql::countAndSpan() const
{
    return {QStringLiteral("SELECT COUNT(*), MIN(%1), MAX(%1) FROM (%2)%3")
                .arg(QLatin1String(kRowidColumn), viewSql(), whereSql()),
            params()};
}

SqlStatement DataSetSql::rowidEnd(bool highest) const
{
    return {QStringLiteral("SELECT %1(%2) FROM (%3)")
                .arg(highest ? QStringLiteral("MAX") : QStringLiteral("MIN"), QLatin1String(kRowidColumn), viewSql()),
            {}};
}

SqlStatement DataSetSql::firstRows(int limit) const
{
    QVariantList p = params();
    p << limit;
    return {QStringLiteral("SELECT * FROM (%1)%2%3 LIMIT ?").arg(viewSql(), whereSql(), orderBySql()), p};
}

SqlStatement DataSetSql::rowsAt(int offset, int limit) const
{
    QVariantList p = params();
    p << limit << offset;
    return {QStringLiteral("SELECT * FROM (%1)%2%3 LIMIT ? OFFSET ?").arg(viewSql(), whereSql(), orderBySql()), p};
}

SqlStatement DataSetSql::rowsAfter(qint64 after, qint64 upTo, int limit) const
{
    QVariantList p = params();
    p << after << upTo << limit;
    return {QStringLiteral("SELECT * FROM (%1)%2 %3 > ? AND %3 <= ? ORDER BY %3 LIMIT ?")
                .arg(viewSql(), whereAnd(), QLatin1String(kRowidColumn)),
            p};
}

SqlStatement DataSetSql::rowsBefore(qint64 before, qint64 downTo, int limit) const
{
    QVariantList p = params();
    p << before << downTo << limit;
    return {QStringLiteral("SELECT * FROM (%1)%2 %3 < ? AND %3 >= ? ORDER BY %3 DESC LIMIT ?")
                .arg(viewSql(), whereAnd(), QLatin1String(kRowidColumn)),
            p};
}

SqlStatement DataSetSql::rowsInSpan(qint64 from, qint64 to, int limit, int offset) const
{
    QVariantList p = params();
    p << from << to << limit << offset;
    return {QStringLiteral("SELECT * FROM (%1)%2 %3 >= ? AND %3 <= ? ORDER BY %3 LIMIT ? OFFSET ?")
                .arg(viewSql(), whereAnd(), QLatin1String(kRowidColumn)),
            p};
}

SqlStatement DataSetSql::holds(qint64 rowid) const
{
    QVariantList p = params();
    p << rowid;
    return {QStringLiteral("SELECT 1 FROM (%1)%2 %3 = ?").arg(viewSql(), whereAnd(), QLatin1String(kRowidColumn)), p};
}

SqlStatement DataSetSql::countBefore(qint64 rowid) const
{
    QVariantList p = params();
    p << rowid;
    return {QStringLiteral("SELECT COUNT(*) FROM (%1)%2 %3 < ?").arg(viewSql(), whereAnd(), QLatin1String(kRowidColumn)),
            p};
}

SqlStatement DataSetSql::rowNumberOf(qint64 rowid) const
{
    const QString order = effectiveOrder();
    QVariantList p = params();
    p << rowid;
    return {QStringLiteral("SELECT rn FROM (SELECT %1 AS r_, row_number() OVER (%2) AS rn FROM (%3)%4) WHERE r_ = ?")
                .arg(QLatin1String(kRowidColumn), order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + order,
                     viewSql(), whereSql()),
            p};
}

SqlStatement DataSetSql::locate(const QString &field, const QVariant &value) const
{
    const QString order = effectiveOrder();
    QVariantList p = params();
    p << value;
    return {QStringLiteral("SELECT rn FROM (SELECT %1 AS f_, row_number() OVER (%2) AS rn FROM (%3)%4) "
                           "WHERE f_ = ? ORDER BY rn LIMIT 1")
                .arg(quoted(field), order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + order, viewSql(),
                     whereSql()),
            p};
}

SqlStatement DataSetSql::sum(const QString &valueExpr) const
{
    return {QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM (%2)%3").arg(valueExpr, viewSql(), whereSql()), params()};
}

} // namespace bv::server::data
