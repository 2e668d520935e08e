#pragma once
// The rows of an open data set: how many pass the filter, and the rows
// themselves, read a page at a time by the statements of DataSetSql and
// kept in a bounded cache (the least recently used page goes first). Pages
// are read by rowid where the order is the stored one, keyed on a
// neighbouring page's rowids or the set's rowid span, else by offset. A
// page that fails to read is not tried again until the rows are counted
// again. Main thread only.

#include "server/data/database.h"

#include <QVariant>
#include <QVector>

#include <list>
#include <string>
#include <unordered_map>

namespace bv::server::data {

class DataSetFields;
class DataSetSql;
struct SqlStatement;

class DataSetPages {
public:
    struct Row {
        qint64 rowid = -1;
        QVector<QVariant> values; // stored + lookup columns
    };
    using Page = QVector<Row>;

    // Rows a page holds; pages kept at most (the memory bound).
    static constexpr int kPageSize = 200;
    static constexpr int kMaxPages = 16;

    DataSetPages(Database &db, const DataSetSql &sql, const DataSetFields &fields);

    // Drops every page and counts the rows passing the filter (with the
    // rowid span of the set where the order is the stored one; a short
    // list is read whole instead). Throws DbError.
    void recount();
    // Drops every page and the count (a closed data set).
    void clear();
    int count() const { return m_count; }
    // The row at a 0-based position in the order and filter (nullptr past
    // the end), its page read when not kept. Throws DbError: the same error
    // again, without reading, until recount().
    const Row *row(int position) const;
    // The 0-based position of a record in the order and filter, or -1.
    int positionOf(qint64 rowid) const;
    int keptPages() const { return int(m_pages.size()); }

private:
    void dropPages();
    const Page &page(int index) const;
    Page fetch(int index) const;
    Page run(const SqlStatement &statement) const;

    Database &m_db;
    const DataSetSql &m_sql;
    const DataSetFields &m_fields;
    int m_count = 0;
    qint64 m_minRowid = 0, m_maxRowid = -1; // rowid span of the set (rowid order)

    // pages kept, least recently used at the front
    mutable std::unordered_map<int, Page> m_pages;
    mutable std::list<int> m_lru;
    // pages that failed since the rows were last counted, with the error
    mutable std::unordered_map<int, std::string> m_failedPages;
};

} // namespace bv::server::data
