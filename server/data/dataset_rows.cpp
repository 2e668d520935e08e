// DataSet: counting the rows, reading them page by page and finding the
// position of a record.

#include "server/data/dataset.h"
#include "server/data/dataset_p.h"

#include <algorithm>

namespace bv::server::data {

using detail::kRowidColumn;
using detail::quoted;
using detail::Stmt;

void DataSet::dropCache()
{
    m_pages.clear();
    m_lru.clear();
    m_failedPages.clear();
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
    // A lookup with a value of the row's own first is an expression, which
    // declares no type: its values are typed as the lookup's field.
    QVector<const Field *> typedAs(m_columnCount, nullptr);
    for (const Field &f : m_fields)
        if (f.kind == Field::Lookup && !f.lookupOwn.isEmpty() && f.column >= 0 && f.column < m_columnCount)
            typedAs[f.column] = &f;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        if (hasRowid)
            r.rowid = sqlite3_column_int64(st, 0);
        r.values.reserve(m_columnCount);
        for (int c = 0; c < m_columnCount; ++c)
            r.values.append(typedAs[c] ? Database::columnValue(st, first + c, typedAs[c]->type)
                                       : Database::columnValue(st, first + c));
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
    // A page that could not be read is not tried again at every cell a
    // view repaints: the same error until the rows are read again.
    if (const auto failed = m_failedPages.find(index); failed != m_failedPages.end())
        throw DbError(failed->second);
    Page pg;
    try {
        pg = fetchPage(index);
    } catch (const DbError &e) {
        m_failedPages.emplace(index, e.what());
        throw;
    }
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

} // namespace bv::server::data
