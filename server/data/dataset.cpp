#include "server/data/dataset.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>

namespace bv::data {

namespace {

const char kRowidColumn[] = "bv_rowid_";

QString quoted(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

struct Stmt {
    sqlite3_stmt *s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
    operator sqlite3_stmt *() const { return s; }
};

} // namespace

// ---------------------------------------------------------------- RecordView

QVariant RecordView::value(const QString &field) const
{
    const int i = m_ds.fieldIndex(field);
    if (i < 0)
        return {};
    return m_ds.fieldValue(m_values, i);
}

// ---------------------------------------------------------------- DataSet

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

void DataSet::setQuery(const QString &sql, const QVariantList &params, const QString &updateTable)
{
    if (isOpen())
        close();
    m_sql = sql;
    m_params = params;
    m_table = updateTable;
    m_isQuery = true;
}

void DataSet::addLookupField(const QString &name, const QString &keyField,
                             const QString &lookupTable, const QString &lookupKey,
                             const QString &resultField)
{
    Field f;
    f.name = name;
    f.kind = Field::Lookup;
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
// whenever rows can be written back.
QString DataSet::innerSql() const
{
    if (!m_isQuery)
        return QStringLiteral("SELECT rowid AS %1, * FROM %2").arg(QLatin1String(kRowidColumn), quoted(m_table));
    if (m_table.isEmpty())
        return m_sql;
    static const QRegularExpression lead(QStringLiteral("^\\s*select\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString s = m_sql;
    const auto m = lead.match(s);
    if (!m.hasMatch())
        throw DbError("an editable query must start with SELECT");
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
        if (f.kind == Field::Lookup)
            lookups += QStringLiteral(", (SELECT %1 FROM %2 WHERE %3 = s.%4 ORDER BY rowid LIMIT 1) AS %5")
                           .arg(quoted(f.lookupResult), quoted(f.lookupTable), quoted(f.lookupTableKey),
                                quoted(f.lookupKey), quoted(f.name));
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
    if (isOpen())
        checkBrowseMode();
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
    if (isOpen())
        checkBrowseMode();
    changeView(
        *this, [&] { m_filtered = on; }, [&] { m_filtered = !on; },
        [&] {
            reload(-1, 0);
            emit contentsReset();
            scrolled();
        });
}

void DataSet::setOrder(const QString &orderBy)
{
    if (isOpen())
        checkBrowseMode();
    const QString old = m_order;
    const qint64 keep = isOpen() ? currentRowid() : -1;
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

QString DataSet::effectiveOrder() const
{
    if (!m_order.trimmed().isEmpty())
        return m_table.isEmpty() ? m_order : m_order + QStringLiteral(", ") + QLatin1String(kRowidColumn);
    if (!m_isQuery)
        return QLatin1String(kRowidColumn);
    return {}; // the query's own order
}

QVariantList DataSet::baseParams() const
{
    QVariantList p = m_params;
    if (m_filtered && !m_filter.trimmed().isEmpty())
        p += m_filterParams;
    return p;
}

QString DataSet::writeTable() const
{
    return m_table;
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
    m_buffer.clear();
    m_modified.clear();
    dropCache();
    m_count = 0;
    m_row = -1;
    m_bof = m_eof = true;
    setState(DataSetState::Inactive);
    emit contentsReset();
    emit afterClose();
    emit dataChanged(QString());
}

void DataSet::requery()
{
    checkOpen();
    checkBrowseMode();
    reload(-1, 0);
    m_bof = true;
    m_eof = m_count == 0;
    emit contentsReset();
    scrolled();
}

void DataSet::refresh()
{
    checkOpen();
    if (m_state != DataSetState::Browse)
        return; // a pending row is not thrown away by someone else's change
    reload(currentRowid(), m_row);
    emit contentsReset();
    scrolled();
}

void DataSet::dropCache()
{
    m_pages.clear();
    m_lru.clear();
}

// Counts the rows and places the current row on keepRowid when it is still
// in the set, else on fallbackRow (clamped).
void DataSet::reload(qint64 keepRowid, int fallbackRow)
{
    dropCache();
    if (rowidOrdered()) {
        // The rowid span of the set comes with the count from the same index
        // pass; pages then start their scans inside it rather than at the
        // table's first row (a date range deep in a big Call table).
        const QString where = whereSql();
        if (where.isEmpty()) {
            // Unfiltered: a plain count, and the ends straight from the b-tree.
            m_count = int(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(viewSql())).toLongLong());
            m_minRowid = m_db.scalar(QStringLiteral("SELECT MIN(%1) FROM (%2)").arg(QLatin1String(kRowidColumn), viewSql())).toLongLong();
            m_maxRowid = m_count ? m_db.scalar(QStringLiteral("SELECT MAX(%1) FROM (%2)").arg(QLatin1String(kRowidColumn), viewSql())).toLongLong() : -1;
        } else {
            const auto r = m_db.select(QStringLiteral("SELECT COUNT(*), MIN(%1), MAX(%1) FROM (%2)%3")
                                           .arg(QLatin1String(kRowidColumn), viewSql(), where),
                                       baseParams());
            m_count = int(r.first().at(0).toLongLong());
            m_minRowid = m_count ? r.first().at(1).toLongLong() : 0;
            m_maxRowid = m_count ? r.first().at(2).toLongLong() : -1;
        }
    } else {
        // Lists such as today's orders are short: one pass reads them and
        // tells their length, where a count would be a second pass.
        const QString order = effectiveOrder();
        QVariantList p = baseParams();
        p << kPageSize;
        Page first = runPage(QStringLiteral("SELECT * FROM (%1)%2%3 LIMIT ?")
                                 .arg(viewSql(), whereSql(),
                                      order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order),
                             p);
        if (first.size() < kPageSize) {
            m_count = int(first.size());
            m_lru.push_back(0);
            m_pages.emplace(0, std::move(first));
        } else {
            const QVariant c = m_db.scalar(
                QStringLiteral("SELECT COUNT(*) FROM (%1)%2").arg(viewSql(), whereSql()), baseParams());
            m_count = int(c.toLongLong());
        }
    }
    int r = -1;
    if (keepRowid >= 0)
        r = positionOfRowid(keepRowid);
    if (r < 0)
        r = std::clamp(fallbackRow, 0, m_count - 1);
    m_row = m_count == 0 ? -1 : r;
    m_bof = m_eof = m_count == 0;
}

// After a post in stored order: a new row with a rowid past the set's end
// is the new last row, an edited row that still passes the filter stays
// where it is, so only the page holding it is read again. Anything else
// (another order, a row leaving the filter) needs reload(). Keeps posting
// cheap on a big table.
bool DataSet::placePosted(qint64 rowid, bool inserted, int fallbackRow)
{
    if (!rowidOrdered() || rowid < 0)
        return false;
    if (!inserted && m_row < 0)
        return false;
    if (inserted && rowid <= m_maxRowid)
        return false;
    bool member = true;
    if (!whereSql().isEmpty()) {
        QVariantList p = baseParams();
        p << rowid;
        member = m_db.scalar(QStringLiteral("SELECT 1 FROM (%1)%2 AND %3 = ?")
                                 .arg(viewSql(), whereSql(), QLatin1String(kRowidColumn)),
                             p)
                     .isValid();
    }
    auto forget = [this](int row) {
        const int index = row / kPageSize;
        m_pages.erase(index);
        m_lru.remove(index);
    };
    if (!inserted) {
        if (!member)
            return false;
        forget(m_row);
        return true;
    }
    if (member) {
        if (m_count == 0)
            m_minRowid = rowid;
        m_maxRowid = rowid;
        ++m_count;
        m_row = m_count - 1;
        forget(m_row);
    } else {
        m_row = m_count == 0 ? -1 : std::clamp(fallbackRow, 0, m_count - 1);
    }
    m_bof = m_eof = m_count == 0;
    return true;
}

// 0-based position of a row in the current order and filter, or -1.
int DataSet::positionOfRowid(qint64 rowid) const
{
    if (m_table.isEmpty() || rowid < 0)
        return -1;
    const QString view = viewSql();
    const QString where = whereSql();
    QVariantList p = baseParams();
    if (rowidOrdered()) {
        p << rowid;
        const QString cond = QStringLiteral("%1 %2 = ?").arg(where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND"), QLatin1String(kRowidColumn));
        if (!m_db.scalar(QStringLiteral("SELECT 1 FROM (%1)%2").arg(view, cond), p).isValid())
            return -1;
        p.last() = rowid;
        const QString before = QStringLiteral("%1 %2 < ?").arg(where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND"), QLatin1String(kRowidColumn));
        return int(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM (%1)%2").arg(view, before), p).toLongLong());
    }
    const QString order = effectiveOrder();
    p << rowid;
    const QVariant rn = m_db.scalar(
        QStringLiteral("SELECT rn FROM (SELECT %1 AS r_, row_number() OVER (%2) AS rn FROM (%3)%4) WHERE r_ = ?")
            .arg(QLatin1String(kRowidColumn), order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + order, view, where),
        p);
    return rn.isValid() ? int(rn.toLongLong()) - 1 : -1;
}

DataSet::Page DataSet::runPage(const QString &sql, const QVariantList &params) const
{
    Stmt st{m_db.prepare(sql)};
    Database::bindAll(st, params, m_db.handle());
    Page page;
    page.reserve(kPageSize);
    const bool hasRowid = !m_table.isEmpty();
    const int first = hasRowid ? 1 : 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        if (hasRowid)
            r.rowid = sqlite3_column_int64(st, 0);
        r.values.reserve(m_columnCount);
        for (int c = 0; c < m_columnCount; ++c)
            r.values.append(Database::columnValue(st, first + c));
        page.append(std::move(r));
    }
    if (rc != SQLITE_DONE)
        throw DbError(sqlite3_errmsg(m_db.handle()));
    return page;
}

DataSet::Page DataSet::fetchPage(int index) const
{
    const QString view = viewSql();
    const QString where = whereSql();
    const QVariantList base = baseParams();
    const int offset = index * kPageSize;
    const int want = std::min(kPageSize, m_count - offset);
    if (want <= 0)
        return {};
    if (rowidOrdered()) {
        // Keyed by rowid from a neighbouring page, so scrolling through a big
        // table never makes SQLite skip over the rows before the page; every
        // scan is held inside the set's rowid span. Each scan gets exactly
        // one lower and one upper rowid bound: SQLite starts a range scan at
        // one lower bound only, and with both the span's start and the key
        // given it may take the span's start and step through every row
        // before the key, which made reading a long list quadratic.
        const QString rowid = QLatin1String(kRowidColumn);
        const QString and_ = where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND");
        QVariantList p = base;
        const auto prev = m_pages.find(index - 1);
        if (prev != m_pages.end() && !prev->second.isEmpty()) {
            p << prev->second.last().rowid << m_maxRowid << want;
            return runPage(QStringLiteral("SELECT * FROM (%1)%2 %3 > ? AND %3 <= ? ORDER BY %3 LIMIT ?")
                               .arg(view, and_, rowid),
                           p);
        }
        const auto next = m_pages.find(index + 1);
        const bool lastPage = offset + want >= m_count;
        if ((next != m_pages.end() && !next->second.isEmpty()) || lastPage) {
            p << (lastPage ? m_maxRowid + 1 : next->second.first().rowid) << m_minRowid << want;
            Page pg = runPage(QStringLiteral("SELECT * FROM (%1)%2 %3 < ? AND %3 >= ? ORDER BY %3 DESC LIMIT ?")
                                  .arg(view, and_, rowid),
                              p);
            std::reverse(pg.begin(), pg.end());
            return pg;
        }
        p << m_minRowid << m_maxRowid << want << offset;
        return runPage(QStringLiteral("SELECT * FROM (%1)%2 %3 >= ? AND %3 <= ? ORDER BY %3 LIMIT ? OFFSET ?")
                           .arg(view, and_, rowid),
                       p);
    }
    const QString order = effectiveOrder();
    QVariantList p = base;
    p << want << offset;
    return runPage(QStringLiteral("SELECT * FROM (%1)%2%3 LIMIT ? OFFSET ?")
                       .arg(view, where, order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order),
                   p);
}

const DataSet::Page &DataSet::page(int index) const
{
    auto it = m_pages.find(index);
    if (it != m_pages.end()) {
        m_lru.remove(index);
        m_lru.push_back(index);
        return it->second;
    }
    Page pg = fetchPage(index);
    while (int(m_pages.size()) >= kMaxPages && !m_lru.empty()) {
        m_pages.erase(m_lru.front());
        m_lru.pop_front();
    }
    m_lru.push_back(index);
    return m_pages.emplace(index, std::move(pg)).first->second;
}

const DataSet::Row *DataSet::rowPtr(int row) const
{
    if (!isOpen() || row < 0 || row >= m_count)
        return nullptr;
    const Page &pg = page(row / kPageSize);
    const int i = row % kPageSize;
    return i < pg.size() ? &pg[i] : nullptr;
}

void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

// Leaving a pending row: keep it when something was changed, else drop it.
void DataSet::checkBrowseMode()
{
    if (m_state == DataSetState::Insert || m_state == DataSetState::Edit) {
        if (isModified())
            post();
        else
            cancel();
    }
}

void DataSet::scrolled()
{
    emit afterScroll();
    emit dataChanged(QString());
}

void DataSet::first()
{
    checkOpen();
    checkBrowseMode();
    m_row = m_count ? 0 : -1;
    m_bof = true;
    m_eof = m_count == 0;
    scrolled();
}

void DataSet::last()
{
    checkOpen();
    checkBrowseMode();
    m_row = m_count - 1;
    m_eof = true;
    m_bof = m_count == 0;
    scrolled();
}

void DataSet::next()
{
    checkOpen();
    checkBrowseMode();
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
    checkBrowseMode();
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
    checkBrowseMode();
    if (row >= m_count) // posting may have shrunk the set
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
    if (!isOpen() || m_state == DataSetState::Insert || m_row < 0)
        return 0;
    return m_row + 1;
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
    checkBrowseMode();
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
        // what the pending row of an edit is shown with too.
        return f.calc ? f.calc(RecordView(*this, values)) : QVariant();
    }
    return f.column < values.size() ? values[f.column] : QVariant();
}

QVariant DataSet::value(int field) const
{
    if (m_state == DataSetState::Insert || m_state == DataSetState::Edit)
        return fieldValue(m_buffer, field);
    const Row *r = rowPtr(m_row);
    return r ? fieldValue(r->values, field) : QVariant();
}

QVariant DataSet::value(const QString &name) const
{
    return value(fieldIndex(name));
}

QVariant DataSet::valueAt(int row, int field) const
{
    if (row == m_row && m_state == DataSetState::Edit)
        return fieldValue(m_buffer, field);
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

QVariant DataSet::sum(const QString &field) const
{
    const int fi = fieldIndex(field);
    if (!isOpen()) // a closed grid shows 0 footers
        return fi >= 0 && m_fields[fi].type == FieldType::Currency ? QVariant::fromValue(Money{})
                                                                   : QVariant::fromValue<qint64>(0);
    if (fi < 0)
        throw DbError("unknown field " + field.toStdString());
    const Field &f = m_fields[fi];
    if (f.kind == Field::Calc && f.sqlExpr.isEmpty())
        throw DbError("cannot sum a calculated field without SQL");
    const QVariant exact = m_db.scalar(
        QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM (%2)%3").arg(quoted(f.name), viewSql(), whereSql()),
        baseParams());
    if (f.type == FieldType::Currency)
        return QVariant::fromValue(Money{exact.metaType().id() == QMetaType::Double
                                             ? qint64(std::llround(exact.toDouble()))
                                             : exact.toLongLong()});
    return exact;
}

// ---------------------------------------------------------------- editing

bool DataSet::canModify() const
{
    return isOpen() && !m_table.isEmpty();
}

void DataSet::append()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    checkBrowseMode();
    m_rowBeforeInsert = m_row;
    m_buffer = QVector<QVariant>(m_columnCount);
    m_modified.clear();
    // Stored fields with a declared default start with it, as a new row
    // would have them (SCONFIRM, GHIDE are false).
    for (const Field &f : std::as_const(m_fields))
        if (f.kind == Field::Stored && f.type == FieldType::Boolean)
            m_buffer[f.column] = false;
    setState(DataSetState::Insert);
    emit dataChanged(QString());
}

void DataSet::edit()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    const Row *r = rowPtr(m_row);
    if (!r)
        return;
    m_buffer = r->values;
    m_modified.clear();
    setState(DataSetState::Edit);
}

QVariant DataSet::resolveLookup(const Field &f, const QVector<QVariant> &values) const
{
    const int key = fieldIndex(f.lookupKey);
    if (key < 0)
        return {};
    const QVariant k = fieldValue(values, key);
    if (k.isNull())
        return {};
    return m_db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY rowid LIMIT 1")
                           .arg(quoted(f.lookupResult), quoted(f.lookupTable), quoted(f.lookupTableKey)),
                       {k});
}

void DataSet::setValue(const QString &name, const QVariant &value)
{
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        throw DbError("the data set is not being edited");
    const int fi = fieldIndex(name);
    if (fi < 0 || m_fields[fi].kind != Field::Stored)
        throw DbError("cannot set field " + name.toStdString());
    const Field &f = m_fields[fi];
    // Keep the buffer typed as a read row would be.
    QVariant v = value;
    if (!v.isNull()) {
        switch (f.type) {
        case FieldType::DateTime:
            if (v.metaType().id() == QMetaType::QString) {
                const QDateTime dt = storageToDateTime(v.toString());
                if (!dt.isValid())
                    throw DbError("not a date and time: " + v.toString().toStdString());
                v = dt;
            } else if (v.metaType().id() == QMetaType::QDate) {
                v = v.toDate().startOfDay();
            }
            break;
        case FieldType::Currency:
            if (v.metaType() != QMetaType::fromType<Money>()) {
                if (v.metaType().id() == QMetaType::QString) {
                    const auto m = Money::parse(v.toString());
                    if (!m)
                        throw DbError("not a money amount: " + v.toString().toStdString());
                    v = QVariant::fromValue(*m);
                } else if (v.metaType().id() == QMetaType::Double) {
                    v = QVariant::fromValue(Money::fromYuan(v.toDouble()));
                } else {
                    v = QVariant::fromValue(Money{v.toLongLong() * 10000});
                }
            }
            break;
        case FieldType::Boolean:
            v = v.toBool();
            break;
        case FieldType::Integer:
            if (v.metaType().id() != QMetaType::LongLong) {
                bool ok = false;
                const qint64 n = v.toLongLong(&ok);
                if (!ok)
                    throw DbError("not a whole number: " + v.toString().toStdString());
                v = QVariant::fromValue<qint64>(n);
            }
            break;
        case FieldType::Blob:
            v = v.toByteArray();
            break;
        case FieldType::Text:
            v = v.toString();
            break;
        }
    }
    m_buffer[f.column] = v;
    m_modified.insert(fi);
    emit dataChanged(f.name);
    // Lookups keyed on this field follow at once.
    for (const Field &l : std::as_const(m_fields)) {
        if (l.kind == Field::Lookup && l.lookupKey.compare(f.name, Qt::CaseInsensitive) == 0) {
            m_buffer[l.column] = resolveLookup(l, m_buffer);
            emit dataChanged(l.name);
        }
    }
}

void DataSet::post()
{
    checkOpen();
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        return;
    QStringList cols;
    QVariantList params;
    for (int fi : std::as_const(m_modified)) {
        const Field &f = m_fields[fi];
        cols << quoted(f.name);
        params << m_buffer[f.column];
    }
    qint64 rowid = -1;
    if (m_state == DataSetState::Insert) {
        if (cols.isEmpty())
            m_db.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(writeTable())));
        else
            m_db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(writeTable()), cols.join(QStringLiteral(", ")),
                               QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                      params);
        rowid = sqlite3_last_insert_rowid(m_db.handle());
    } else {
        rowid = currentRowid();
        if (!cols.isEmpty()) {
            QStringList sets;
            for (const QString &c : std::as_const(cols))
                sets << c + QStringLiteral(" = ?");
            params << rowid;
            if (m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                              .arg(quoted(writeTable()), sets.join(QStringLiteral(", "))),
                          params)
                == 0)
                throw DbError("the row was deleted by someone else");
        }
    }
    // Stored: leave the pending state, then read the rows again with the
    // posted row current where the order and filter still show it.
    const bool inserted = m_state == DataSetState::Insert;
    const int fallback = inserted ? m_rowBeforeInsert : m_row;
    m_buffer.clear();
    m_modified.clear();
    setState(DataSetState::Browse);
    if (!placePosted(rowid, inserted, fallback))
        reload(rowid, fallback);
    emit contentsReset();
    emit afterPost();
    scrolled();
}

void DataSet::cancel()
{
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        return;
    const bool inserting = m_state == DataSetState::Insert;
    m_buffer.clear();
    m_modified.clear();
    if (inserting)
        m_row = std::min(m_rowBeforeInsert, m_count - 1);
    setState(DataSetState::Browse);
    emit dataChanged(QString());
}

void DataSet::deleteRecord()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DataSetState::Edit)
        cancel();
    const qint64 rowid = currentRowid();
    if (rowid < 0)
        return;
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(writeTable())), {rowid});
    reload(-1, m_row);
    emit contentsReset();
    emit afterDelete();
    scrolled();
}

} // namespace bv::data
