/*
 * Moves a cursor over rows that are read on demand and turns each change of source, filter, order
 * or position into signals. A table or query is set first, then open() plans the statement,
 * describes the fields and counts the rows. reload() is the shared step behind opening,
 * re-reading, filtering and sorting: it counts again and sets the row and both end flags, after
 * which the caller announces the result, contentsReset before afterScroll. Values go from the page
 * store through fieldValue(), while locate and the totals run as SQL of their own over the same
 * filter.
 */
#include "server/data/dataset.h"

#include "server/data/sqldetail.h"
#include "server/data/storedtable.h"

#include "common/log/problemlog.h"

#include <algorithm>
#include <cmath>

namespace bv::server::data {

// ---------------------------------------------------------------- RecordView

QVariant RecordView::value(const QString &field) const
{
    const int i = m_ds.fieldIndex(field);
    if (i < 0)
        return {};
    // A calculated field named here runs its function on the same row, so one function may read
    // another's field but must not lead back to its own, which would recurse without end.
    return m_ds.fieldValue(m_values, i);
}

// ---------------------------------------------------------------- DataSet

void reportReadFailure(const DataSet &ds, const DbError &e)
{
    const QString what = ds.tableName().isEmpty() ? QStringLiteral("查询") : ds.tableName();
    bv::common::log::report(QStringLiteral("读取列表数据失败（%1）：%2").arg(what, e.message()));
}

DataSet::DataSet(Database &db, QObject *parent) : QObject(parent), m_db(db) {}

DataSet::~DataSet() = default;

void DataSet::setTable(const QString &table)
{
    if (isOpen())
        close();
    m_sql.setTable(table);
}

void DataSet::setQuery(const QString &sql, const QVariantList &params, const QString &rowTable)
{
    if (isOpen())
        close();
    m_sql.setQuery(sql, params, rowTable);
}

void DataSet::addLookupField(const QString &name, const QString &keyField,
                             const QString &lookupTable, const QString &lookupKey,
                             const QString &resultField, const QString &ownField)
{
    m_fields.addLookup(name, keyField, lookupTable, lookupKey, resultField, ownField);
}

void DataSet::addCalcField(const QString &name, FieldType type, CalcFunction fn,
                           const QString &sqlExpr)
{
    m_fields.addCalc(name, type, std::move(fn), sqlExpr);
}

// Applies a change of filter or order to an open data set; a statement the
// database refuses leaves the data set as it was.
template <typename Apply, typename Undo>
static void changeView(DataSet &ds, Apply apply, Undo undo, const std::function<void()> &reload)
{
    // The setting is changed before the open check, so a closed data set just keeps it for the
    // next open(). The reload passed in also emits the signals, so after an undo the views are
    // told to read the restored rows.
    apply();
    if (!ds.isOpen())
        return;
    try {
        reload();
    } catch (...) {
        undo();
        reload();
        throw;
    }
}

void DataSet::setFilter(const QString &where, const QVariantList &params)
{
    // Copied before the change, because the undo step needs the old text together with the
    // parameters that belong to its "?" marks.
    const QString oldWhere = m_sql.filter();
    const QVariantList oldParams = m_sql.filterParams();
    changeView(
        *this, [&] { m_sql.setFilter(where, params); },
        [&] { m_sql.setFilter(oldWhere, oldParams); },
        [&] {
            // While filtering is off the new condition is only stored. The rows shown don't depend
            // on it, so nothing is read and the current row stays.
            if (!m_sql.filtered())
                return;
            reload(-1, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::setFiltered(bool on)
{
    // Besides saving a re-read, this makes the undo below right: past this point the old setting
    // is sure to be the opposite of on.
    if (on == m_sql.filtered())
        return;
    changeView(
        *this, [&] { m_sql.setFiltered(on); }, [&] { m_sql.setFiltered(!on); },
        [&] {
            reload(-1, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::setOrder(const QString &orderBy, bool keepCurrent)
{
    const QString old = m_sql.order();
    // Must be read before the order changes, since the row index means a record only in the order
    // it was counted in. With -1 reload() goes to the first row.
    const qint64 keep = isOpen() && keepCurrent ? currentRowid() : -1;
    changeView(
        *this, [&] { m_sql.setOrder(orderBy); }, [&] { m_sql.setOrder(old); },
        [&] {
            reload(keep, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::checkOpen() const
{
    if (!isOpen())
        throw DbError("the data set is closed");
}

void DataSet::open()
{
    if (isOpen())
        close();
    if (!m_sql.hasSource())
        throw DbError("no table or query to open");
    m_sql.plan(m_db);
    m_fields.describe(m_db, m_sql.describeSql(), m_sql.hasRowid());
    // Assigned directly, not through setState(), so that no listener hears of the opening until
    // the rows have been counted. If that fails the state goes back without a signal.
    m_state = DataSetState::Browse;
    try {
        reload(-1, 0);
    } catch (...) {
        m_state = DataSetState::Inactive;
        throw;
    }
    // reload() clears this flag when there are rows, but a freshly opened set stands at its
    // beginning.
    m_bof = true;
    m_eof = recordCount() == 0;
    emit stateChanged(m_state);
    emit contentsReset();
    emit afterOpen();
    scrolled();
}

void DataSet::close()
{
    if (!isOpen())
        return;
    // Pages, row and flags are reset before the state changes, so a slot on stateChanged already
    // finds no current row.
    m_pages.clear();
    m_row = -1;
    m_bof = m_eof = true;
    setState(DataSetState::Inactive);
    emit contentsReset();
    emit afterClose();
}

void DataSet::requery()
{
    checkOpen();
    reload(-1, 0);
    m_bof = true;
    m_eof = recordCount() == 0;
    emit contentsReset();
    scrolled();
}

void DataSet::refresh()
{
    checkOpen();
    // Both arguments are taken before reload() counts again, so the rowid is that of the record
    // shown until now. If record 5 of 8 (row 4) has been deleted, row 4 then holds the record that
    // followed it; if it was the last of 5, the row is clamped to 3.
    reload(currentRowid(), m_row);
    emit contentsReset();
    scrolled();
}

// Counts the rows again and places the current row on keepRowid when it is
// still in the set, else on fallbackRow (clamped).
void DataSet::reload(qint64 keepRowid, int fallbackRow)
{
    m_pages.recount();
    const int count = m_pages.count();
    int r = -1;
    if (keepRowid >= 0)
        r = m_pages.positionOf(keepRowid);
    if (r < 0)
        r = std::clamp(fallbackRow, 0, count - 1);
    m_row = count == 0 ? -1 : r;
    // With rows present both flags go off, even on row 0; open() and requery() set the beginning
    // flag afterwards.
    m_bof = m_eof = count == 0;
}

void DataSet::follow(StoredTable &table)
{
    // The error is caught here because this runs inside the table class's signal, and afterPost
    // goes out even when the set is closed or the re-read failed. Each call adds a connection, so
    // following the same table twice would re-read twice per write.
    connect(&table, &StoredTable::changed, this, [this] {
        if (isOpen()) {
            try {
                refresh();
            } catch (const DbError &e) {
                reportReadFailure(*this, e);
            }
        }
        emit afterPost();
    });
}

void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void DataSet::scrolled()
{
    emit afterScroll();
}

// ---------------------------------------------------------------- navigation

void DataSet::first()
{
    checkOpen();
    const int count = recordCount();
    m_row = count ? 0 : -1;
    m_bof = true;
    m_eof = count == 0;
    scrolled();
}

void DataSet::last()
{
    checkOpen();
    const int count = recordCount();
    m_row = count - 1;
    m_eof = true;
    m_bof = count == 0;
    scrolled();
}

void DataSet::next()
{
    checkOpen();
    if (m_row + 1 < recordCount()) {
        ++m_row;
        m_bof = m_eof = false;
        scrolled();
    } else {
        // The row stays on the last record and no afterScroll is sent. With 3 rows, a loop until
        // eof() visits rows 0, 1 and 2, and the next() on row 2 ends it.
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkOpen();
    if (m_row > 0) {
        --m_row;
        m_bof = m_eof = false;
        scrolled();
    } else {
        m_bof = true;
    }
}

bool DataSet::moveTo(int row)
{
    checkOpen();
    if (row < 0 || row >= recordCount())
        return false;
    // Moving to the row that is already current succeeds and clears the end flags, but sends no
    // afterScroll, unlike first() and last().
    const bool moved = row != m_row;
    m_row = row;
    m_bof = m_eof = false;
    if (moved)
        scrolled();
    return true;
}

int DataSet::recNo() const
{
    if (!isOpen() || m_row < 0)
        return 0;
    return m_row + 1;
}

bool DataSet::moveToRecord(qint64 rowid)
{
    checkOpen();
    const int row = m_pages.positionOf(rowid);
    return row >= 0 && moveTo(row);
}

bool DataSet::locate(const QString &field, const QVariant &value)
{
    checkOpen();
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw DbError("unknown field " + field.toStdString());
    const DataSetField &f = m_fields.at(fi);
    // Such a field exists only in C++, so the database has nothing to compare the value with.
    if (f.kind == DataSetField::Calc && f.sqlExpr.isEmpty())
        throw DbError("cannot locate on a calculated field without SQL");
    const SqlStatement place = m_sql.locate(f.name, value);
    const QVariant rn = m_db.scalar(place.sql, place.params);
    if (!rn.isValid())
        return false;
    // The statement numbers rows from 1 in the current filter and order, so 4 becomes row 3.
    m_row = int(rn.toLongLong()) - 1;
    m_bof = m_eof = false;
    scrolled();
    return true;
}

// ---------------------------------------------------------------- fields

QStringList DataSet::fieldNames() const
{
    return m_fields.names();
}

int DataSet::fieldIndex(const QString &name) const
{
    return m_fields.indexOf(name);
}

FieldType DataSet::fieldType(const QString &name) const
{
    const int i = fieldIndex(name);
    // An unknown name reads as text rather than failing; use hasField() where the difference
    // matters.
    return i < 0 ? FieldType::Text : m_fields.at(i).type;
}

bool DataSet::isStoredField(const QString &name) const
{
    const int i = fieldIndex(name);
    return i >= 0 && m_fields.at(i).kind == DataSetField::Stored;
}

QVariant DataSet::fieldValue(const QVector<QVariant> &values, int field) const
{
    // Takes the -1 that fieldIndex() gives for an unknown name, so the lookups by name need no
    // check of their own.
    if (field < 0 || field >= m_fields.size())
        return {};
    const DataSetField &f = m_fields.at(field);
    if (f.kind == DataSetField::Calc) {
        // Computed in C++ even when an SQL twin exists: the C++ function is
        // what a draft row is shown with too.
        return f.calc ? f.calc(RecordView(*this, values)) : QVariant();
    }
    return f.column < values.size() ? values[f.column] : QVariant();
}

const DataSetPages::Row *DataSet::rowPtr(int row) const
{
    if (!isOpen())
        return nullptr;
    // The row belongs to the page store, which keeps a limited number of pages, so use the pointer
    // at once and don't hold it across further reads.
    return m_pages.row(row);
}

QVariant DataSet::value(int field) const
{
    const DataSetPages::Row *r = rowPtr(m_row);
    return r ? fieldValue(r->values, field) : QVariant();
}

QVariant DataSet::value(const QString &name) const
{
    return value(fieldIndex(name));
}

QVariant DataSet::valueAt(int row, int field) const
{
    const DataSetPages::Row *r = rowPtr(row);
    return r ? fieldValue(r->values, field) : QVariant();
}

QVariant DataSet::valueAt(int row, const QString &name) const
{
    return valueAt(row, fieldIndex(name));
}

qint64 DataSet::rowidAt(int row) const
{
    const DataSetPages::Row *r = rowPtr(row);
    return r ? r->rowid : -1;
}

// ---------------------------------------------------------------- aggregates

QString DataSet::filteredSql(QVariantList *params) const
{
    if (params)
        *params = m_sql.params();
    return m_sql.filteredSql();
}

// The SQL of a field a sum or a count may use: stored, lookup or
// calculated with SQL.
QString DataSet::aggregateTerm(const QString &field) const
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw DbError("unknown field " + field.toStdString());
    const DataSetField &f = m_fields.at(fi);
    if (f.kind == DataSetField::Calc && f.sqlExpr.isEmpty())
        throw DbError("cannot sum a calculated field without SQL");
    // The field's own name is used, not the caller's spelling.
    return detail::quoted(f.name);
}

QVariant DataSet::aggregate(const QString &term, const QString &unless) const
{
    // Rows where the flag is true add 0, and a null flag falls to ELSE and counts. Amounts 5, 7
    // and 3 with the 7 flagged give 8; with the term "1", as count() passes it, the same rows give
    // 2.
    const QString value = unless.isEmpty()
                              ? term
                              : QStringLiteral("CASE WHEN %1 THEN 0 ELSE %2 END").arg(aggregateTerm(unless), term);
    const SqlStatement total = m_sql.sum(value);
    return m_db.scalar(total.sql, total.params);
}

QVariant DataSet::sum(const QString &field, const QString &unless) const
{
    const int fi = fieldIndex(field);
    if (!isOpen()) // a closed grid shows 0 footers
        return fi >= 0 && m_fields.at(fi).type == FieldType::Currency ? QVariant::fromValue(Money{})
                                                                      : QVariant::fromValue<qint64>(0);
    // aggregateTerm() throws for an unknown field, so the index is known to be valid in the lines
    // after it.
    const QVariant exact = aggregate(aggregateTerm(field), unless);
    // Money is whole ten-thousandths, but an SQL expression may yield a real number; 12345.6 units
    // are rounded to 12346, that is 1.2346.
    if (m_fields.at(fi).type == FieldType::Currency)
        return QVariant::fromValue(Money{exact.metaType().id() == QMetaType::Double
                                             ? qint64(std::llround(exact.toDouble()))
                                             : exact.toLongLong()});
    return exact;
}

qint64 DataSet::count(const QString &unless) const
{
    if (!isOpen())
        return 0;
    // Without a flag to leave rows out, the count from the last reload is enough and no statement
    // runs.
    if (unless.isEmpty())
        return recordCount();
    return aggregate(QStringLiteral("1"), unless).toLongLong();
}

} // namespace bv::server::data
