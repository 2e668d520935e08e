#include "server/data/dataset.h"
#include "server/data/dataset_p.h"
#include "server/data/sqlorderby.h"
#include "server/data/storedtable.h"

#include "common/log/problemlog.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace bv::server::data {

using detail::kRowidColumn;
using detail::quoted;
using detail::Stmt;

// ---------------------------------------------------------------- RecordView

QVariant RecordView::value(const QString &field) const
{
    const int i = m_ds.fieldIndex(field);
    if (i < 0)
        return {};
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
    m_table = table;
    m_sql.clear();
    m_params.clear();
    m_isQuery = false;
}

void DataSet::setQuery(const QString &sql, const QVariantList &params, const QString &rowTable)
{
    if (isOpen())
        close();
    m_sql = sql;
    m_queryBody = sql;
    m_queryOrder.clear();
    m_queryOrdered = false;
    m_params = params;
    m_table = rowTable;
    m_isQuery = true;
}

void DataSet::addLookupField(const QString &name, const QString &keyField,
                             const QString &lookupTable, const QString &lookupKey,
                             const QString &resultField, const QString &ownField)
{
    Field f;
    f.name = name;
    f.kind = Field::Lookup;
    f.lookupOwn = ownField;
    f.lookupKey = keyField;
    f.lookupTable = lookupTable;
    f.lookupTableKey = lookupKey;
    f.lookupResult = resultField;
    m_fields.append(f);
}

void DataSet::addCalcField(const QString &name, FieldType type, CalcFunction fn,
                           const QString &sqlExpr)
{
    Field f;
    f.name = name;
    f.kind = Field::Calc;
    f.type = type;
    f.calc = std::move(fn);
    f.sqlExpr = sqlExpr;
    m_fields.append(f);
}

// The statement the rows come from, with the table's rowid as first column
// whenever the rows are a table's.
QString DataSet::innerSql() const
{
    if (!m_isQuery)
        return QStringLiteral("SELECT rowid AS %1, * FROM %2").arg(QLatin1String(kRowidColumn), quoted(m_table));
    if (m_table.isEmpty())
        return m_sql;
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
QString DataSet::viewSql() const
{
    QString lookups = QStringLiteral("s.*");
    QString calcs = QStringLiteral("v.*");
    for (const Field &f : m_fields) {
        if (f.kind == Field::Lookup) {
            const QString lookup = QStringLiteral("(SELECT %1 FROM %2 WHERE %3 = s.%4 ORDER BY rowid LIMIT 1)")
                                       .arg(quoted(f.lookupResult), quoted(f.lookupTable),
                                            quoted(f.lookupTableKey), quoted(f.lookupKey));
            lookups += f.lookupOwn.isEmpty()
                           ? QStringLiteral(", %1 AS %2").arg(lookup, quoted(f.name))
                           : QStringLiteral(", COALESCE(s.%1, %2) AS %3").arg(quoted(f.lookupOwn), lookup, quoted(f.name));
        }
        else if (f.kind == Field::Calc && !f.sqlExpr.isEmpty())
            calcs += QStringLiteral(", (%1) AS %2").arg(f.sqlExpr, quoted(f.name));
    }
    return QStringLiteral("SELECT %1 FROM (SELECT %2 FROM (%3) AS s) AS v").arg(calcs, lookups, innerSql());
}

QString DataSet::whereSql() const
{
    if (m_filtered && !m_filter.trimmed().isEmpty())
        return QStringLiteral(" WHERE (%1)").arg(m_filter);
    return {};
}

// Applies a change of filter or order to an open data set; a statement the
// database refuses leaves the data set as it was.
template <typename Apply, typename Undo>
static void changeView(DataSet &ds, Apply apply, Undo undo, const std::function<void()> &reload)
{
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
    const QString oldWhere = m_filter;
    const QVariantList oldParams = m_filterParams;
    changeView(
        *this, [&] { m_filter = where; m_filterParams = params; },
        [&] { m_filter = oldWhere; m_filterParams = oldParams; },
        [&] {
            if (!m_filtered)
                return;
            reload(-1, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    changeView(
        *this, [&] { m_filtered = on; }, [&] { m_filtered = !on; },
        [&] {
            reload(-1, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::setOrder(const QString &orderBy, bool keepCurrent)
{
    const QString old = m_order;
    const qint64 keep = isOpen() && keepCurrent ? currentRowid() : -1;
    changeView(
        *this, [&] { m_order = orderBy; }, [&] { m_order = old; },
        [&] {
            reload(keep, 0);
            emit contentsReset();
            scrolled();
        });
}

bool DataSet::rowidOrdered() const
{
    return m_order.trimmed().isEmpty() && !m_isQuery;
}

namespace {

// Record order after the given terms, in the direction of the last one.
QString tieBreak(const QString &order)
{
    return QStringLiteral(", %1%2").arg(QLatin1String(kRowidColumn),
                                        SqlOrderBy::lastTermDescending(order) ? QStringLiteral(" DESC") : QString());
}

} // namespace

// The order of pages, positions and locate: always total where the rows
// have a rowid. Only a query of values keeps an order of its own alone.
QString DataSet::effectiveOrder() const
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
void DataSet::planQueryOrder()
{
    m_queryBody = m_sql;
    m_queryOrder.clear();
    m_queryOrdered = false;
    if (!m_isQuery || m_table.isEmpty())
        return;
    const auto ob = SqlOrderBy::find(m_sql);
    if (!ob)
        return;
    m_queryOrdered = true;
    if (!ob->hasLimit && !ob->positional) {
        m_queryBody = m_sql.left(ob->start);
        m_queryOrder = ob->terms;
        try {
            Stmt st{m_db.prepare(QStringLiteral("SELECT * FROM (%1) ORDER BY %2 LIMIT 0").arg(viewSql(), effectiveOrder()))};
            return;
        } catch (const DbError &) {
            m_queryOrder.clear();
        }
    }
    QString head = m_sql.left(ob->termsEnd);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    m_queryBody = head + QStringLiteral(", rowid")
                  + (SqlOrderBy::lastTermDescending(ob->terms) ? QStringLiteral(" DESC ") : QStringLiteral(" "))
                  + m_sql.mid(ob->termsEnd);
}

QVariantList DataSet::baseParams() const
{
    QVariantList p = m_params;
    if (m_filtered && !m_filter.trimmed().isEmpty())
        p += m_filterParams;
    return p;
}

void DataSet::checkOpen() const
{
    if (!isOpen())
        throw DbError("the data set is closed");
}

// Reads the field list from the prepared statement: the stored columns,
// the lookups, the SQL-backed calculated fields (as viewSql() puts them),
// then the C++-only calculated fields.
void DataSet::describe()
{
    QVector<Field> sqlExtra, sqlCalc, cppCalc;
    for (const Field &f : std::as_const(m_fields)) {
        if (f.kind == Field::Lookup)
            sqlExtra.append(f);
        else if (f.kind == Field::Calc && !f.sqlExpr.isEmpty())
            sqlCalc.append(f);
        else if (f.kind == Field::Calc)
            cppCalc.append(f);
    }
    sqlExtra += sqlCalc;

    Stmt st{m_db.prepare(QStringLiteral("SELECT * FROM (%1) LIMIT 0").arg(viewSql()))};
    const int first = m_table.isEmpty() ? 0 : 1;
    const int n = sqlite3_column_count(st);
    const int stored = n - first - int(sqlExtra.size());
    QVector<Field> fields;
    for (int c = 0; c < stored; ++c) {
        Field f;
        f.name = QString::fromUtf8(sqlite3_column_name(st, first + c));
        f.type = Database::typeFromDecl(sqlite3_column_decltype(st, first + c));
        f.column = c;
        fields.append(f);
    }
    int col = stored;
    for (Field f : std::as_const(sqlExtra)) {
        if (f.kind == Field::Lookup)
            f.type = m_db.fieldType(f.lookupTable, f.lookupResult);
        f.column = col++;
        fields.append(f);
    }
    for (const Field &f : std::as_const(cppCalc))
        fields.append(f);
    m_storedCount = stored;
    m_columnCount = col;
    m_fields = fields;
    m_index.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        if (!m_index.contains(m_fields[i].name.toUpper()))
            m_index.insert(m_fields[i].name.toUpper(), i);
}

void DataSet::open()
{
    if (isOpen())
        close();
    if (m_table.isEmpty() && !m_isQuery)
        throw DbError("no table or query to open");
    planQueryOrder();
    describe();
    m_state = DataSetState::Browse;
    try {
        reload(-1, 0);
    } catch (...) {
        m_state = DataSetState::Inactive;
        throw;
    }
    m_bof = true;
    m_eof = m_count == 0;
    emit stateChanged(m_state);
    emit contentsReset();
    emit afterOpen();
    scrolled();
}

void DataSet::close()
{
    if (!isOpen())
        return;
    dropCache();
    m_count = 0;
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
    m_eof = m_count == 0;
    emit contentsReset();
    scrolled();
}

void DataSet::refresh()
{
    checkOpen();
    reload(currentRowid(), m_row);
    emit contentsReset();
    scrolled();
}

void DataSet::follow(StoredTable &table)
{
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

void DataSet::first()
{
    checkOpen();
    m_row = m_count ? 0 : -1;
    m_bof = true;
    m_eof = m_count == 0;
    scrolled();
}

void DataSet::last()
{
    checkOpen();
    m_row = m_count - 1;
    m_eof = true;
    m_bof = m_count == 0;
    scrolled();
}

void DataSet::next()
{
    checkOpen();
    if (m_row + 1 < m_count) {
        ++m_row;
        m_bof = m_eof = false;
        scrolled();
    } else {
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
    if (row < 0 || row >= m_count)
        return false;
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
    const int row = positionOfRowid(rowid);
    return row >= 0 && moveTo(row);
}

bool DataSet::locate(const QString &field, const QVariant &value)
{
    checkOpen();
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw DbError("unknown field " + field.toStdString());
    const Field &f = m_fields[fi];
    if (f.kind == Field::Calc && f.sqlExpr.isEmpty())
        throw DbError("cannot locate on a calculated field without SQL");
    const QString order = effectiveOrder();
    QVariantList p = baseParams();
    p << value;
    const QVariant rn = m_db.scalar(
        QStringLiteral("SELECT rn FROM (SELECT %1 AS f_, row_number() OVER (%2) AS rn FROM (%3)%4) "
                       "WHERE f_ = ? ORDER BY rn LIMIT 1")
            .arg(quoted(f.name), order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + order,
                 viewSql(), whereSql()),
        p);
    if (!rn.isValid())
        return false;
    m_row = int(rn.toLongLong()) - 1;
    m_bof = m_eof = false;
    scrolled();
    return true;
}

// ---------------------------------------------------------------- fields

QStringList DataSet::fieldNames() const
{
    QStringList names;
    for (const Field &f : m_fields)
        names << f.name;
    return names;
}

int DataSet::fieldIndex(const QString &name) const
{
    return m_index.value(name.toUpper(), -1);
}

FieldType DataSet::fieldType(const QString &name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? FieldType::Text : m_fields[i].type;
}

bool DataSet::isStoredField(const QString &name) const
{
    const int i = fieldIndex(name);
    return i >= 0 && m_fields[i].kind == Field::Stored;
}

QVariant DataSet::fieldValue(const QVector<QVariant> &values, int field) const
{
    if (field < 0 || field >= m_fields.size())
        return {};
    const Field &f = m_fields[field];
    if (f.kind == Field::Calc) {
        // Computed in C++ even when an SQL twin exists: the C++ function is
        // what a draft row is shown with too.
        return f.calc ? f.calc(RecordView(*this, values)) : QVariant();
    }
    return f.column < values.size() ? values[f.column] : QVariant();
}

QVariant DataSet::value(int field) const
{
    const Row *r = rowPtr(m_row);
    return r ? fieldValue(r->values, field) : QVariant();
}

QVariant DataSet::value(const QString &name) const
{
    return value(fieldIndex(name));
}

QVariant DataSet::valueAt(int row, int field) const
{
    const Row *r = rowPtr(row);
    return r ? fieldValue(r->values, field) : QVariant();
}

QVariant DataSet::valueAt(int row, const QString &name) const
{
    return valueAt(row, fieldIndex(name));
}

qint64 DataSet::rowidAt(int row) const
{
    const Row *r = rowPtr(row);
    return r ? r->rowid : -1;
}

QString DataSet::filteredSql(QVariantList *params) const
{
    if (params)
        *params = baseParams();
    return QStringLiteral("SELECT * FROM (%1)%2").arg(viewSql(), whereSql());
}

// The SQL of a field a sum or a count may use: stored, lookup or
// calculated with SQL.
QString DataSet::aggregateTerm(const QString &field) const
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw DbError("unknown field " + field.toStdString());
    const Field &f = m_fields[fi];
    if (f.kind == Field::Calc && f.sqlExpr.isEmpty())
        throw DbError("cannot sum a calculated field without SQL");
    return quoted(f.name);
}

QVariant DataSet::aggregate(const QString &term, const QString &unless) const
{
    const QString value = unless.isEmpty()
                              ? term
                              : QStringLiteral("CASE WHEN %1 THEN 0 ELSE %2 END").arg(aggregateTerm(unless), term);
    return m_db.scalar(
        QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM (%2)%3").arg(value, viewSql(), whereSql()), baseParams());
}

QVariant DataSet::sum(const QString &field, const QString &unless) const
{
    const int fi = fieldIndex(field);
    if (!isOpen()) // a closed grid shows 0 footers
        return fi >= 0 && m_fields[fi].type == FieldType::Currency ? QVariant::fromValue(Money{})
                                                                   : QVariant::fromValue<qint64>(0);
    const QVariant exact = aggregate(aggregateTerm(field), unless);
    if (m_fields[fi].type == FieldType::Currency)
        return QVariant::fromValue(Money{exact.metaType().id() == QMetaType::Double
                                             ? qint64(std::llround(exact.toDouble()))
                                             : exact.toLongLong()});
    return exact;
}

qint64 DataSet::count(const QString &unless) const
{
    if (!isOpen())
        return 0;
    if (unless.isEmpty())
        return m_count;
    return aggregate(QStringLiteral("1"), unless).toLongLong();
}

} // namespace bv::server::data
