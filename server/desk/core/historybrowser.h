#pragma once
// The call and sale history browsers: narrowing the whole Call or Sale data
// set by a date range, a machine name (and for sales by goods, goods name
// and confirmation), sorting it by a column, the per-day totals of what is
// listed, deleting single records and exporting what is listed.
//
// Narrowing is a filter on the data set with bound parameters; sorting is
// the data set's order, done by SQL over the whole filtered set. Both stay
// in force until the desk changes them, also while the window is closed.
// The windows keep their choices (dates, texts, goods, check box) in these
// objects.

#include "server/desk/core/dailytotals.h"
#include "server/export/gridcolumns.h"

#include <QDate>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

namespace bv::server::data { class CallTable; class DataSet; class SaleTable; class StoredTable; }

namespace bv::server::desk {

using exporting::GridColumn;

struct RecordFilter {
    QString where;
    QVariantList params;
};

// From the first second of `begin` to the last second of `end`, both days
// included; a begin after the end gives an empty list.
RecordFilter dateRangeFilter(const QString &field, const QDate &begin, const QDate &end);
// Rows whose field contains the text, ASCII letters in any case; "%" and
// "_" are plain characters. Blank text (spaces only) narrows nothing.
RecordFilter containsFilter(const QString &field, const QString &text);
// Calls of the date range, of machines whose name contains host.
RecordFilter callHistoryFilter(const QDate &begin, const QDate &end, const QString &host = {});
// Sales of the date range; of one goods when gid is not empty; confirmed
// ones only unless includeUnconfirmed; of machines whose name contains
// host; of goods whose name contains goodsText.
RecordFilter saleHistoryFilter(const QDate &begin, const QDate &end, const QString &gid,
                               bool includeUnconfirmed, const QString &host = {},
                               const QString &goodsText = {});

// What both browsers share: the data set, sorting, the per-day totals,
// delete and export.
class HistoryBrowser {
public:
    // table: the desk's writer of the records' table. dateField: the
    // records' date-time field (ties of a sort go by it, then record order).
    HistoryBrowser(bv::server::data::DataSet &records, bv::server::data::StoredTable &table, QList<GridColumn> cols,
                    QString sheetName, QString dateField, DailyTotals::Kind dailyKind);
    virtual ~HistoryBrowser() = default;

    bv::server::data::DataSet &dataSet() const { return m_records; }
    const QList<GridColumn> &gridColumns() const { return m_columns; }

    // "全部": every record of the table.
    virtual void actAll();
    bool canDelete() const;
    // Asks "是否确认删除所选记录？"; true when the record was deleted.
    // Throws DbError.
    bool actDelete();
    // Writes the listed records to the file (.xls, or .xlsx by its name),
    // and the per-day totals, read afresh, as a second sheet "每日合计".
    // Returns an error text, empty on success. Throws DbError.
    QString actExcel(const QString &path);

    // A click on a grid column's title: sorts by its field, ascending; the
    // column sorted now is reversed instead. The number column goes back
    // to the stored order. Throws DbError (the order stays as it was).
    void sortByColumn(int gridColumn);
    // Sorts by a grid column in the given direction; -1 (or the number
    // column): the stored order. Only the grid's own fields reach the SQL.
    void setSort(int gridColumn, bool descending);
    int sortColumn() const { return m_sortColumn; } // -1: stored order
    bool sortDescending() const { return m_sortDescending; }

    // The per-day totals of what is listed; read again by refreshDaily().
    DailyTotals &dailyTotals() { return m_daily; }
    // Throws DbError.
    void refreshDaily();
    // The searched days, none after "全部" (or before the first search).
    std::optional<std::pair<QDate, QDate>> searchedRange() const { return m_range; }

protected:
    void applyFilter(const RecordFilter &f, const QDate &begin, const QDate &end);

private:
    bv::server::data::DataSet &m_records;
    bv::server::data::StoredTable &m_table;
    QList<GridColumn> m_columns;
    QString m_sheetName;
    QString m_dateField;
    DailyTotals m_daily;
    std::optional<std::pair<QDate, QDate>> m_range;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};

class CallHistoryBrowser : public HistoryBrowser {
public:
    CallHistoryBrowser(bv::server::data::DataSet &calls, bv::server::data::CallTable &table);
    // "查询": the calls of the date range, of machines whose name contains
    // host (any case; all machines when blank).
    void actSearch(const QDate &begin, const QDate &end, const QString &host = {});
};

class SaleHistoryBrowser : public HistoryBrowser {
public:
    SaleHistoryBrowser(bv::server::data::DataSet &sales, bv::server::data::SaleTable &table);

    // The goods chosen for narrowing (its name for the goods box, its GID
    // for the filter).
    void setGoods(const QString &name, const QString &gid);
    QString goodsName() const { return m_goodsName; }
    QString goodsId() const { return m_goodsId; }

    // "查询": the sales of the date range, of the chosen goods if any,
    // unconfirmed ones only when asked for, of machines whose name contains
    // host and of goods whose name contains goodsText (blank: all).
    void actSearch(const QDate &begin, const QDate &end, bool includeUnconfirmed, const QString &host = {},
                   const QString &goodsText = {});
    // "全部": every record, confirmed or not; the chosen goods is forgotten.
    void actAll() override;

    // Unconfirmed orders are painted red in the list, refused ones (also
    // unconfirmed) grey.
    static bool isUnconfirmed(const bv::server::data::DataSet &sales, int row);
    static bool isRefused(const bv::server::data::DataSet &sales, int row);

private:
    QString m_goodsName;
    QString m_goodsId;
};

} // namespace bv::server::desk
