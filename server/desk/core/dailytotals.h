#pragma once
// Per-day totals of a history list ("每日合计"): for calls the count of each
// kind per day, for orders the orders, quantity and amount per day (a
// refused order counts in none of them). They
// follow the list's filter: one GROUP BY in SQL over the rows the list's
// data set passes, so they always agree with the list and its footers.
//
// Days: every day of the searched range is a row, days without records
// showing zeros; with no range (after "全部") the days from the first to
// the last one that has records. A range longer than kMaxDays is cut to the
// days between its first and last record, so a wide range costs no more
// rows than the records span. Records without a date form one row with an
// empty date, first.
//
// Also a table model for a record grid: one column per GridColumn of
// columns() (columns::callDaily() or saleDaily()), display texts like the
// list's.

#include "server/export/gridcolumns.h"
#include "server/export/gridexport.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QVariant>

#include <optional>
#include <utility>

namespace bv::server::data { class DataSet; }

namespace bv::server::desk {

using exporting::GridColumn;
using exporting::RowSource;

class DailyTotals : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { Calls, Sales };
    static constexpr int kMaxDays = 3660;

    explicit DailyTotals(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The columns of the grid and of the exported sheet.
    const QList<GridColumn> &columns() const { return m_columns; }

    // Reads the totals again from the rows the data set passes now. range:
    // the searched days, none for the whole table. Throws DbError (the
    // rows shown stay as they were then). A closed data set gives no rows.
    void reload(const bv::server::data::DataSet &records, std::optional<std::pair<QDate, QDate>> range);
    void clear();

    int dayCount() const { return int(m_rows.size()); }
    // Value of a field (a column's field) in a row: QDate for the day,
    // qint64 for counts, Money for the amount.
    QVariant value(int row, const QString &field) const;
    // The sum of a column over all rows (the footer).
    QVariant total(const QString &field) const;
    // The rows for the export.
    RowSource rows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Kind m_kind;
    QList<GridColumn> m_columns;
    QList<QVariantList> m_rows; // one value per column
};

} // namespace bv::server::desk
