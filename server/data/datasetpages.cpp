#include "server/data/datasetpages.h"

#include "server/data/datasetfields.h"
#include "server/data/datasetsql.h"
#include "server/data/sqldetail.h"

#include <algorithm>

namespace bv::server::data {

using detail::Stmt;

DataSetPages::DataSetPages(Database &db, const DataSetSql &sql, const DataSetFields &fields)
    : m_db(db), m_sql(sql), m_fields(fields)
{
}

void DataSetPages::dropPages()
{
    m_pages.clear();
    m_lru.clear();
    m_failedPages.clear();
}

void DataSetPages::clear()
{
    dropPages();
    m_count = 0;
}

void DataSetPages::recount()
{
    dropPages();
    if (m_sql.rowidOrdered()) {
        // The rowid span of the set comes with the count from the same index
        // pass; pages then start their scans inside it rather than at the
        // table's first row (a date range deep in a big Call table).
        if (!m_sql.filtering()) {
            // Unfiltered: a plain count, and the ends straight from the b-tree.
            const SqlStatement count = m_sql.count();
            m_count = int(m_db.scalar(count.sql, count.params).toLongLong());
            const SqlStatement lowest = m_sql.rowidEnd(false);
            m_minRowid = m_db.scalar(lowest.sql, lowest.params).toLongLong();
            if (m_count) {
                const SqlStatement highest = m_sql.rowidEnd(true);
                m_maxRowid = m_db.scalar(highest.sql, highest.params).toLongLong();
            } else {
                m_maxRowid = -1;
            }
        } else {
            const SqlStatement span = m_sql.countAndSpan();
            const auto r = m_db.select(span.sql, span.params);
            m_count = int(r.first().at(0).toLongLong());
            m_minRowid = m_count ? r.first().at(1).toLongLong() : 0;
            m_maxRowid = m_count ? r.first().at(2).toLongLong() : -1;
        }
    } else {
        // Lists such as today's orders are short: one pass reads them and
        // tells their length, where a count would be a second pass.
        Page first = run(m_sql.firstRows(kPageSize));
        if (first.size() < kPageSize) {
            m_count = int(first.size());
            m_lru.push_back(0);
            m_pages.emplace(0, std::move(first));
        } else {
            const SqlStatement count = m_sql.count();
            m_count = int(m_db.scalar(count.sql, count.params).toLongLong());
        }
    }
}

int DataSetPages::positionOf(qint64 rowid) const
{
    if (!m_sql.hasRowid() || rowid < 0)
        return -1;
    if (m_sql.rowidOrdered()) {
        const SqlStatement holds = m_sql.holds(rowid);
        if (!m_db.scalar(holds.sql, holds.params).isValid())
            return -1;
        const SqlStatement before = m_sql.countBefore(rowid);
        return int(m_db.scalar(before.sql, before.params).toLongLong());
    }
    const SqlStatement place = m_sql.rowNumberOf(rowid);
    const QVariant rn = m_db.scalar(place.sql, place.params);
    return rn.isValid() ? int(rn.toLongLong()) - 1 : -1;
}

DataSetPages::Page DataSetPages::run(const SqlStatement &statement) const
{
    Stmt st{m_db.prepare(statement.sql)};
    SqlValues::bindAll(st, statement.params, m_db.handle());
    Page page;
    page.reserve(kPageSize);
    const bool hasRowid = m_sql.hasRowid();
    const int first = hasRowid ? 1 : 0;
    const int columns = m_fields.columnCount();
    // A lookup with a value of the row's own first is an expression, which
    // declares no type: its values are typed as the lookup's field.
    QVector<const DataSetField *> typedAs(columns, nullptr);
    for (const DataSetField &f : m_fields)
        if (f.kind == DataSetField::Lookup && !f.lookupOwn.isEmpty() && f.column >= 0 && f.column < columns)
            typedAs[f.column] = &f;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        if (hasRowid)
            r.rowid = sqlite3_column_int64(st, 0);
        r.values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            r.values.append(typedAs[c] ? SqlValues::columnValue(st, first + c, typedAs[c]->type)
                                       : SqlValues::columnValue(st, first + c));
        page.append(std::move(r));
    }
    if (rc != SQLITE_DONE)
        throw DbError(sqlite3_errmsg(m_db.handle()));
    return page;
}

DataSetPages::Page DataSetPages::fetch(int index) const
{
    const int offset = index * kPageSize;
    const int want = std::min(kPageSize, m_count - offset);
    if (want <= 0)
        return {};
    if (!m_sql.rowidOrdered())
        return run(m_sql.rowsAt(offset, want));
    // Keyed by rowid from a neighbouring page, so scrolling through a big
    // table never makes SQLite skip over the rows before the page; every
    // scan is held inside the set's rowid span. Each scan gets exactly
    // one lower and one upper rowid bound: SQLite starts a range scan at
    // one lower bound only, and with both the span's start and the key
    // given it may take the span's start and step through every row
    // before the key, which made reading a long list quadratic.
    const auto prev = m_pages.find(index - 1);
    if (prev != m_pages.end() && !prev->second.isEmpty())
        return run(m_sql.rowsAfter(prev->second.last().rowid, m_maxRowid, want));
    const auto next = m_pages.find(index + 1);
    const bool lastPage = offset + want >= m_count;
    if ((next != m_pages.end() && !next->second.isEmpty()) || lastPage) {
        Page pg = run(m_sql.rowsBefore(lastPage ? m_maxRowid + 1 : next->second.first().rowid, m_minRowid, want));
        std::reverse(pg.begin(), pg.end());
        return pg;
    }
    return run(m_sql.rowsInSpan(m_minRowid, m_maxRowid, want, offset));
}

const DataSetPages::Page &DataSetPages::page(int index) const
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
        pg = fetch(index);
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

const DataSetPages::Row *DataSetPages::row(int position) const
{
    if (position < 0 || position >= m_count)
        return nullptr;
    const Page &pg = page(position / kPageSize);
    const int i = position % kPageSize;
    return i < pg.size() ? &pg[i] : nullptr;
}

} // namespace bv::server::data
