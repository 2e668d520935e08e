#pragma once
// A navigable, read-only view of one table or one query on the server's
// database, in the manner of a desk data set: a current row, a filter and
// an order, lookup and calculated fields, and signals the windows follow.
// Rows are written only through the table classes (see storedtable.h); a
// data set reads its rows again when the table class it follows has
// written (follow()), and a row being typed lives in a RowDraft.
//
// Rows are never all loaded: the count comes from SELECT COUNT(*), rows are
// read in pages (by rowid where the order allows it, else by offset) and
// only a bounded window of pages is kept. Main thread only.
//
// A data set is three parts and the cursor over them: its fields
// (DataSetFields), its statements (DataSetSql: source, filter, order) and
// the rows read and kept (DataSetPages). It owns the current row, the
// state and the signals.
//
// Every order is total, so that pages read at different times fit together
// (no row twice, none left out) and positions agree with the pages: rows
// that tie on the order's terms follow record (rowid) order, in the
// direction of the order's last term, so a newest-first list shows the
// later of two calls of the same second first. A page that fails to read
// is not tried again until the rows are read again (requery, refresh,
// filter, order, a write it follows).
//
// Values are typed by the declared column type: DATETIME -> QDateTime,
// CURRENCY -> Money, BOOLEAN -> bool, BLOB -> QByteArray, INTEGER -> qint64,
// TEXT -> QString; NULL is an invalid QVariant.

#include "server/data/database.h"
#include "server/data/datasetfields.h"
#include "server/data/datasetpages.h"
#include "server/data/datasetsql.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace bv::server::data {

// Closed, or open for reading. (Rows being added or changed are drafts,
// RowDraft, not a state of the data set.)
enum class DataSetState { Inactive, Browse };

class DataSet;
class RowDraft;
class StoredTable;

// One row as the calculated-field functions see it.
class RecordView {
public:
    RecordView(const DataSet &ds, const QVector<QVariant> &values) : m_ds(ds), m_values(values) {}
    // Stored or lookup field by name (case-insensitive); invalid if unknown.
    QVariant value(const QString &field) const;

private:
    const DataSet &m_ds;
    const QVector<QVariant> &m_values;
};

class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(Database &db, QObject *parent = nullptr);
    ~DataSet() override;

    Database &database() const { return m_db; }

    // ---- what to show (set while closed; takes effect at open)
    // The whole table, in stored (rowid) order.
    void setTable(const QString &table);
    // A query with "?" parameters. With rowTable, the query must be a plain
    // SELECT over that one table: its rows then carry their rowid, so the
    // current record is kept across re-reads, its order is made total and a
    // table class can write the row shown. Without it the rows are only
    // values.
    void setQuery(const QString &sql, const QVariantList &params = {},
                  const QString &rowTable = {});
    QString tableName() const { return m_sql.table(); }
    QString querySql() const { return m_sql.query(); }

    // A field read from another table: name = lookupTable.resultField of the
    // row whose lookupKey equals this row's keyField (first such row; null
    // when there is none). Part of the SQL, so filters and sums may use it.
    // With ownField, the row's own value of that stored field comes first
    // and the lookup only stands in where it is null (an order's price kept
    // when it arrived, the goods' price for orders stored before).
    void addLookupField(const QString &name, const QString &keyField, const QString &lookupTable,
                        const QString &lookupKey, const QString &resultField, const QString &ownField = {});
    // A field computed in C++ from the stored and lookup fields of the row.
    // sqlExpr, when given, is the same value as an SQL expression over the
    // field names; it lets filters and sum() use the field.
    void addCalcField(const QString &name, FieldType type, CalcFunction fn,
                      const QString &sqlExpr = {});

    // ---- life
    void open();    // throws DbError; emits afterOpen
    void close();   // emits stateChanged, afterClose
    bool isOpen() const { return m_state != DataSetState::Inactive; }
    // Runs the statement again and moves to the first row (emits afterScroll).
    void requery();
    // Re-reads the rows and keeps the current record where it still is in
    // the set (by rowid), else the same position.
    void refresh();
    // Re-reads (refresh) whenever the table class has written, and then
    // emits afterPost. A failed re-read goes to the problem log: the write
    // itself took effect and its caller goes on.
    void follow(StoredTable &table);

    // ---- filter and order
    // A WHERE fragment over the field names with "?" parameters, e.g.
    // "cdate>=? and cdate<?". Applies while filtered() is on.
    void setFilter(const QString &where, const QVariantList &params = {});
    QString filter() const { return m_sql.filter(); }
    QVariantList filterParams() const { return m_sql.filterParams(); }
    void setFiltered(bool on);
    bool filtered() const { return m_sql.filtered(); }
    // An ORDER BY fragment over the field names ("SDATE desc"); empty = the
    // table's stored order or the query's own order (record order for a
    // query over one table without one). The current record stays current
    // unless keepCurrent is false: then the first row is (finding the
    // record's new place costs a pass over the whole filtered set).
    void setOrder(const QString &orderBy, bool keepCurrent = true);
    QString order() const { return m_sql.order(); }

    // ---- navigation
    void first();
    void next();
    void prior();
    void last();
    bool moveTo(int row); // 0-based; false if out of range
    int row() const { return m_row; }           // 0-based, -1 when empty
    int recNo() const;                          // 1-based, 0 when empty
    int recordCount() const { return m_pages.count(); } // rows passing the filter
    bool isEmpty() const { return m_pages.count() == 0; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    // Moves to the first row whose field equals value; false (no move) if none.
    bool locate(const QString &field, const QVariant &value);
    // Moves to the record with this rowid (a row a table class has just
    // added, say); false (no move) when the set does not hold it.
    bool moveToRecord(qint64 rowid);

    // ---- fields
    QStringList fieldNames() const; // stored, then lookup, then calculated
    int fieldIndex(const QString &name) const; // case-insensitive, -1 if unknown
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    FieldType fieldType(const QString &name) const;
    bool isStoredField(const QString &name) const;
    // Current row.
    QVariant value(const QString &name) const;
    QVariant value(int field) const;
    // Any row in the current order and filter, without moving to it.
    QVariant valueAt(int row, int field) const;
    QVariant valueAt(int row, const QString &name) const;
    qint64 rowidAt(int row) const; // -1 if none
    qint64 currentRowid() const { return rowidAt(m_row); }

    // ---- aggregates over the rows passing the filter, in SQL
    // The rows passing the filter as one statement whose columns are the
    // field names (stored, lookup and SQL-backed calculated fields), for
    // a caller's own totals on top of it (GROUP BY ...). params receives
    // its parameters. Works on a closed data set as well.
    QString filteredSql(QVariantList *params) const;
    // SUM of a stored, lookup or SQL-backed calculated field, typed like the
    // field (0 when there are no rows). unless: a boolean field; rows where
    // it is true are left out (a refused order is no money).
    QVariant sum(const QString &field, const QString &unless = {}) const;
    // The rows passing the filter whose boolean field `unless` is not true
    // (all of them when it is empty).
    qint64 count(const QString &unless = {}) const;

    DataSetState state() const { return m_state; }

    // Rows kept in memory at most (for the memory bound); page size.
    static constexpr int kPageSize = DataSetPages::kPageSize;
    static constexpr int kMaxPages = DataSetPages::kMaxPages;
    int cachedPageCount() const { return m_pages.keptPages(); }

signals:
    void afterOpen();
    void afterClose();
    // The rows were read again after a write through the table class the
    // data set follows (Tables emits it for today's lists' tables too).
    void afterPost();
    void afterScroll();
    void stateChanged(bv::server::data::DataSetState state);
    // The set of rows changed as a whole (open, close, requery, refresh,
    // filter, order, a followed write): views re-read everything.
    void contentsReset();

private:
    friend class RecordView;
    friend class RowDraft;

    void checkOpen() const;
    void setState(DataSetState s);
    QString aggregateTerm(const QString &field) const;
    QVariant aggregate(const QString &term, const QString &unless) const;
    void reload(qint64 keepRowid, int fallbackRow);
    const DataSetPages::Row *rowPtr(int row) const;
    void scrolled();
    QVariant fieldValue(const QVector<QVariant> &values, int field) const;

    Database &m_db;
    DataSetFields m_fields;
    DataSetSql m_sql{m_fields};
    DataSetPages m_pages{m_db, m_sql, m_fields};

    DataSetState m_state = DataSetState::Inactive;
    int m_row = -1;
    bool m_bof = true, m_eof = true;
};

// A list that could not be read: "读取列表数据失败（Sale）：…" to the
// problem log. For reads nobody waits on (a view painting, a re-read after
// a write that stands).
void reportReadFailure(const DataSet &ds, const DbError &e);

} // namespace bv::server::data

Q_DECLARE_METATYPE(bv::server::data::DataSetState)
