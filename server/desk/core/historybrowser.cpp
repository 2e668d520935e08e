#include "server/desk/core/historybrowser.h"

#include "common/ui/messages.h"
#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/saletable.h"
#include "server/desk/core/deskcore.h"
#include "server/export/gridexport.h"

#include <QDateTime>

namespace bv::server::desk {

using bv::server::data::DataSet;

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

HistoryBrowser::HistoryBrowser(DataSet &records, bv::server::data::StoredTable &table, QList<GridColumn> cols,
                                 QString sheetName)
    : m_records(records), m_table(table), m_columns(std::move(cols)), m_sheetName(std::move(sheetName))
{
}

void HistoryBrowser::actAll()
{
    m_records.setFiltered(false);
}

bool HistoryBrowser::canDelete() const { return hasRows(m_records); }

bool HistoryBrowser::actDelete()
{
    if (!canDelete())
        return false;
    if (!bv::common::ui::messages().question(QStringLiteral("是否确认删除所选记录？")))
        return false;
    m_table.remove(m_records.currentRowid());
    return true;
}

QString HistoryBrowser::actExcel(const QString &path) const
{
    return exportGridToFile(path, m_columns, dataSetRows(m_records), m_sheetName);
}

void HistoryBrowser::applyFilter(const RecordFilter &f)
{
    // One re-read: the new filter replaces the old one in a single step.
    m_records.setFilter(f.where, f.params);
    m_records.setFiltered(true);
}

CallHistoryBrowser::CallHistoryBrowser(DataSet &calls, bv::server::data::CallTable &table)
    : HistoryBrowser(calls, table, columns::callHistory(), QStringLiteral("呼叫记录"))
{
}

void CallHistoryBrowser::actSearch(const QDate &begin, const QDate &end)
{
    applyFilter(callHistoryFilter(begin, end));
}

SaleHistoryBrowser::SaleHistoryBrowser(DataSet &sales, bv::server::data::SaleTable &table)
    : HistoryBrowser(sales, table, columns::saleHistory(), QStringLiteral("销售记录"))
{
}

void SaleHistoryBrowser::setGoods(const QString &name, const QString &gid)
{
    m_goodsName = name;
    m_goodsId = gid;
}

void SaleHistoryBrowser::actSearch(const QDate &begin, const QDate &end, bool includeUnconfirmed)
{
    applyFilter(saleHistoryFilter(begin, end, m_goodsName.isEmpty() ? QString() : m_goodsId,
                                  includeUnconfirmed));
}

void SaleHistoryBrowser::actAll()
{
    HistoryBrowser::actAll();
    m_goodsName.clear();
    m_goodsId.clear();
}

bool SaleHistoryBrowser::isUnconfirmed(const DataSet &sales, int row)
{
    const QVariant v = sales.valueAt(row, QStringLiteral("SCONFIRM"));
    return v.isValid() && !v.toBool();
}

} // namespace bv::server::desk
