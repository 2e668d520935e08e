#pragma once
// The call and sale history browsers: narrowing the whole Call or Sale data
// set by a date range (and for sales by goods and confirmation), deleting
// single records and exporting what is listed.
//
// Narrowing is a filter on the data set with bound parameters; it stays in
// force until the desk changes it, also while the window is closed. The
// windows keep their choices (dates, goods, check box) in these objects.

#include "server/export/gridcolumns.h"

#include <QDate>
#include <QString>
#include <QVariantList>

namespace bv::server::data { class CallTable; class DataSet; class SaleTable; class StoredTable; }

namespace bv::server::desk {

struct RecordFilter {
    QString where;
    QVariantList params;
};

// From the first second of `begin` to the last second of `end`, both days
// included; a begin after the end gives an empty list.
RecordFilter dateRangeFilter(const QString &field, const QDate &begin, const QDate &end);
RecordFilter callHistoryFilter(const QDate &begin, const QDate &end);
// Sales of the date range; of one goods when gid is not empty; confirmed
// ones only unless includeUnconfirmed.
RecordFilter saleHistoryFilter(const QDate &begin, const QDate &end, const QString &gid,
                               bool includeUnconfirmed);

// What both browsers share: the data set, delete and export.
class HistoryBrowser {
public:
    // table: the desk's writer of the records' table.
    HistoryBrowser(bv::server::data::DataSet &records, bv::server::data::StoredTable &table, QList<GridColumn> cols,
                    QString sheetName);
    virtual ~HistoryBrowser() = default;

    bv::server::data::DataSet &dataSet() const { return m_records; }
    const QList<GridColumn> &gridColumns() const { return m_columns; }

    // "全部": every record of the table.
    virtual void actAll();
    bool canDelete() const;
    // Asks "是否确认删除所选记录？"; true when the record was deleted.
    // Throws DbError.
    bool actDelete();
    // Writes the listed records to the file (.xls, or .xlsx by its name).
    // Returns an error text, empty on success.
    QString actExcel(const QString &path) const;

protected:
    void applyFilter(const RecordFilter &f);

private:
    bv::server::data::DataSet &m_records;
    bv::server::data::StoredTable &m_table;
    QList<GridColumn> m_columns;
    QString m_sheetName;
};

class CallHistoryBrowser : public HistoryBrowser {
public:
    CallHistoryBrowser(bv::server::data::DataSet &calls, bv::server::data::CallTable &table);
    // "查询": the calls of the date range.
    void actSearch(const QDate &begin, const QDate &end);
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
    // unconfirmed ones only when asked for.
    void actSearch(const QDate &begin, const QDate &end, bool includeUnconfirmed);
    // "全部": every record, confirmed or not; the chosen goods is forgotten.
    void actAll() override;

    // Unconfirmed orders are painted red in the list.
    static bool isUnconfirmed(const bv::server::data::DataSet &sales, int row);

private:
    QString m_goodsName;
    QString m_goodsId;
};

} // namespace bv::server::desk
