#pragma once
// The statements of a data set: where its rows come from (a table, or a
// query with its parameters), its filter and its order, made into the
// SELECTs that describe the fields, count the rows, read a page, find a
// record's place, locate a value and sum a field. It builds them; it runs
// none but the one trial of plan(). The data set's page cache and the data
// set itself run them (see DataSetPages, DataSet).
//
// Every statement runs over one view of the rows: the source, the lookup
// fields as correlated sub-selects and the calculated fields that have an
// SQL form as columns, the rowid first where the rows are a table's. Every
// order is total there: after the order's terms comes the rowid, in the
// direction of the last term.

#include "server/data/database.h"
#include "server/data/datasetfields.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace bv::server::data {

// A statement with its "?" parameters, in order.
struct SqlStatement {
    QString sql;
    QVariantList params;
};

class DataSetSql {
public:
    // The lookup and calculated fields of the view are read from `fields`.
    explicit DataSetSql(const DataSetFields &fields) : m_fields(fields) {}

    // ---- where the rows come from (see DataSet::setTable, setQuery)
    void setTable(const QString &table);
    void setQuery(const QString &sql, const QVariantList &params, const QString &rowTable);
    QString table() const { return m_table; }
    QString query() const { return m_query; }
    bool hasSource() const { return m_isQuery || !m_table.isEmpty(); }
    // The rows are a table's: each carries its rowid, as the first column.
    bool hasRowid() const { return !m_table.isEmpty(); }

    // ---- filter and order (see DataSet::setFilter, setFiltered, setOrder)
    void setFilter(const QString &where, const QVariantList &params);
    QString filter() const { return m_filter; }
    QVariantList filterParams() const { return m_filterParams; }
    void setFiltered(bool on) { m_filtered = on; }
    bool filtered() const { return m_filtered; }
    // The filter applies: switched on and not blank.
    bool filtering() const { return m_filtered && !m_filter.trimmed().isEmpty(); }
    void setOrder(const QString &orderBy) { m_order = orderBy; }
    QString order() const { return m_order; }

    // Before the rows are read: a query over one table has its own ORDER
    // BY taken out and applied to the page statements, with the rowid
    // after its terms; terms that do not resolve outside the query (tried
    // on db) stay inside, completed with the rowid.
    void plan(const Database &db);
    // The rows' order is their rowid (a table in stored order): pages are
    // read by key, inside the set's rowid span.
    bool rowidOrdered() const;

    // ---- statements
    // The view selecting no row, for its columns.
    QString describeSql() const;
    // The rows passing the filter, and the parameters of that statement.
    QString filteredSql() const;
    QVariantList params() const;
    SqlStatement count() const;
    // COUNT(*), MIN(rowid), MAX(rowid) of the rows passing the filter.
    SqlStatement countAndSpan() const;
    // The lowest (or highest) rowid of the unfiltered rows.
    SqlStatement rowidEnd(bool highest) const;
    // The first `limit` rows in the order.
    SqlStatement firstRows(int limit) const;
    // `limit` rows from `offset` in the order.
    SqlStatement rowsAt(int offset, int limit) const;
    // In rowid order: the rows after `after` up to `upTo`, the rows before
    // `before` down to `downTo` (highest first), the rows of the span from
    // `from` to `to` skipping `offset`. One lower and one upper rowid bound
    // each: SQLite starts a range scan at one lower bound only.
    SqlStatement rowsAfter(qint64 after, qint64 upTo, int limit) const;
    SqlStatement rowsBefore(qint64 before, qint64 downTo, int limit) const;
    SqlStatement rowsInSpan(qint64 from, qint64 to, int limit, int offset) const;
    // In rowid order: 1 when the set holds the row; the rows before it.
    SqlStatement holds(qint64 rowid) const;
    SqlStatement countBefore(qint64 rowid) const;
    // In any other order: the 1-based place of the row.
    SqlStatement rowNumberOf(qint64 rowid) const;
    // The 1-based place of the first row whose field (stored, lookup or
    // SQL-backed calculated) equals value.
    SqlStatement locate(const QString &field, const QVariant &value) const;
    // SUM of an SQL expression over the view's columns, 0 when no row.
    SqlStatement sum(const QString &valueExpr) const;

private:
    QString innerSql() const;
    QString viewSql() const;
    QString whereSql() const;
    QString whereAnd() const;
    QString orderBySql() const;
    QString effectiveOrder() const;

    const DataSetFields &m_fields;
    QString m_table; // table the rows come from ("" = a query of values)
    QString m_query; // query text ("" = whole table)
    QVariantList m_params;
    bool m_isQuery = false;
    // A query over one table as it runs inside the view: its own ORDER BY is
    // taken out and applied to the pages (m_queryOrder), or, when its terms
    // mean nothing outside, completed with the rowid where it stands.
    QString m_queryBody;
    QString m_queryOrder;
    bool m_queryOrdered = false;
    QString m_filter;
    QVariantList m_filterParams;
    bool m_filtered = false;
    QString m_order;
};

} // namespace bv::server::data
