/*
 * Builds SQL conditions with bound values for call and sale records, sets them as the data set's
 * filter, and deletes or exports records from that data set. A search turns its dates into a
 * RecordFilter, which applyFilter() installs and switches on, while actAll() switches filtering
 * off. Deletion goes through the table object. A goods chosen with setGoods() has no effect until
 * the next actSearch().
 */
#include "server/desk/core/history.h"

#include "common/ui/messages.h"
#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/saletable.h"
#include "server/desk/core/deskcore.h"
#include "server/export/gridexport.h"

#include <QDateTime>

namespace bv::desk {

using bv::data::DataSet;

// The field name is pasted into the SQL, so it must be a column name fixed in code. For 1 to 3 May
// the bounds are 1 May 00:00 and 4 May 00:00; a begin after the end matches nothing.
RecordFilter dateRangeFilter(const QString &field, const QDate &begin, const QDate &end)
{
    // The end is the start of the day after: a half-open range holds every
    // moment of the end day, whatever the precision of the stored time.
    return {QStringLiteral("(%1 >= ?) and (%1 < ?)").arg(field),
            {QDateTime(begin, QTime(0, 0)), QDateTime(end.addDays(1), QTime(0, 0))}};
}

RecordFilter callHistoryFilter(const QDate &begin, const QDate &end)
{
    return dateRangeFilter(QStringLiteral("CDATE"), begin, end);
}

RecordFilter saleHistoryFilter(const QDate &begin, const QDate &end, const QString &gid,
                               bool includeUnconfirmed)
{
    RecordFilter f = dateRangeFilter(QStringLiteral("SDATE"), begin, end);
    // Each added clause appends its value at once, because the "?" marks are bound by position.
    if (!gid.isEmpty()) {
        f.where += QStringLiteral(" and (SGID = ?)");
        f.params << gid;
    }
    if (!includeUnconfirmed) {
        f.where += QStringLiteral(" and (SCONFIRM = ?)");
        f.params << true;
    }
    return f;
}

THistoryBrowser::THistoryBrowser(DataSet &records, bv::data::StoredTable &table, QList<GridColumn> cols,
                                 QString sheetName)
    : m_records(records), m_table(table), m_columns(std::move(cols)), m_sheetName(std::move(sheetName))
{
}

void THistoryBrowser::actAll()
{
    m_records.setFiltered(false);
}

bool THistoryBrowser::canDelete() const { return hasRows(m_records); }

bool THistoryBrowser::actDelete()
{
    if (!canDelete())
        return false;
    if (!bv::ui::messages().question(QStringLiteral("是否确认删除所选记录？")))
        return false;
    // The rowid is read after the answer, so the row current at that moment is removed.
    m_table.remove(m_records.currentRowid());
    return true;
}

QString THistoryBrowser::actExcel(const QString &path) const
{
    return exportGridToFile(path, m_columns, dataSetRows(m_records), m_sheetName);
}

void THistoryBrowser::applyFilter(const RecordFilter &f)
{
    // One re-read: the new filter replaces the old one in a single step.
    m_records.setFilter(f.where, f.params);
    m_records.setFiltered(true);
}

TCallHistoryBrowser::TCallHistoryBrowser(DataSet &calls, bv::data::CallTable &table)
    : THistoryBrowser(calls, table, columns::callHistory(), QStringLiteral("呼叫记录"))
{
}

void TCallHistoryBrowser::actSearch(const QDate &begin, const QDate &end)
{
    applyFilter(callHistoryFilter(begin, end));
}

TSaleHistoryBrowser::TSaleHistoryBrowser(DataSet &sales, bv::data::SaleTable &table)
    : THistoryBrowser(sales, table, columns::saleHistory(), QStringLiteral("销售记录"))
{
}

void TSaleHistoryBrowser::setGoods(const QString &name, const QString &gid)
{
    m_goodsName = name;
    m_goodsId = gid;
}

void TSaleHistoryBrowser::actSearch(const QDate &begin, const QDate &end, bool includeUnconfirmed)
{
    // An empty name drops the goods condition even when an id is still set.
    applyFilter(saleHistoryFilter(begin, end, m_goodsName.isEmpty() ? QString() : m_goodsId,
                                  includeUnconfirmed));
}

void TSaleHistoryBrowser::actAll()
{
    // If this throws, the chosen goods is kept.
    THistoryBrowser::actAll();
    m_goodsName.clear();
    m_goodsId.clear();
}

bool TSaleHistoryBrowser::isUnconfirmed(const DataSet &sales, int row)
{
    const QVariant v = sales.valueAt(row, QStringLiteral("SCONFIRM"));
    // An invalid value gives false, so a missing SCONFIRM does not count as unconfirmed.
    return v.isValid() && !v.toBool();
}

} // namespace bv::desk
