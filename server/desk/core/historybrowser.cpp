#include "server/desk/core/historybrowser.h"

#include "common/ui/messages.h"
#include "server/data/calltable.h"
#include "server/data/dataset.h"
#include "server/data/saletable.h"
#include "server/desk/core/deskcore.h"
#include "server/export/gridexport.h"

#include <QDateTime>

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::DataSet;

RecordFilter dateRangeFilter(const QString &field, const QDate &begin, const QDate &end)
{
    // The end is the start of the day after: a half-open range holds every
    // moment of the end day, whatever the precision of the stored time.
    return {QStringLiteral("(%1 >= ?) and (%1 < ?)").arg(field),
            {QDateTime(begin, QTime(0, 0)), QDateTime(end.addDays(1), QTime(0, 0))}};
}

namespace {

void appendFilter(RecordFilter &f, const RecordFilter &more)
{
    if (more.where.isEmpty())
        return;
    f.where += QStringLiteral(" and ") + more.where;
    f.params += more.params;
}

} // namespace

RecordFilter containsFilter(const QString &field, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // LIKE ignores the case of ASCII letters; the escape character makes
    // the desk's own "%" and "_" (and "\") plain characters.
    QString pattern;
    pattern.reserve(t.size() + 8);
    for (const QChar c : t) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    return {QStringLiteral("(%1 LIKE ? ESCAPE '\\')").arg(field),
            {QLatin1Char('%') + pattern + QLatin1Char('%')}};
}

RecordFilter callHistoryFilter(const QDate &begin, const QDate &end, const QString &host)
{
    RecordFilter f = dateRangeFilter(QStringLiteral("CDATE"), begin, end);
    appendFilter(f, containsFilter(QStringLiteral("CHOST"), host));
    return f;
}

RecordFilter saleHistoryFilter(const QDate &begin, const QDate &end, const QString &gid,
                               bool includeUnconfirmed, const QString &host, const QString &goodsText)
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
    appendFilter(f, containsFilter(QStringLiteral("SHOST"), host));
    // The looked-up goods name: an order whose goods is gone has none and
    // never matches a name.
    appendFilter(f, containsFilter(QStringLiteral("SGNAME"), goodsText));
    return f;
}

HistoryBrowser::HistoryBrowser(DataSet &records, bv::server::data::StoredTable &table, QList<GridColumn> cols,
                                 QString sheetName, QString dateField, DailyTotals::Kind dailyKind)
    : m_records(records), m_table(table), m_columns(std::move(cols)), m_sheetName(std::move(sheetName)),
      m_dateField(std::move(dateField)), m_daily(dailyKind)
{
}

void HistoryBrowser::actAll()
{
    // The range goes first: the data set's re-read tells its followers,
    // and the per-day totals read it then.
    const auto old = m_range;
    m_range.reset();
    try {
        m_records.setFiltered(false);
    } catch (...) {
        m_range = old;
        throw;
    }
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

QString HistoryBrowser::actExcel(const QString &path)
{
    refreshDaily();
    return exportGridsToFile(path, {{m_columns, dataSetRows(m_records), m_sheetName},
                                    {m_daily.columns(), m_daily.rows(), QStringLiteral("每日合计")}});
}

void HistoryBrowser::refreshDaily()
{
    m_daily.reload(m_records, m_records.filtered() ? m_range : std::nullopt);
}

void HistoryBrowser::sortByColumn(int gridColumn)
{
    if (gridColumn >= 0 && gridColumn == m_sortColumn)
        setSort(gridColumn, !m_sortDescending);
    else
        setSort(gridColumn, false);
}

void HistoryBrowser::setSort(int gridColumn, bool descending)
{
    // The field comes from the grid's own column list and must be one the
    // data set knows: no text from outside ever becomes part of the order.
    const QString field = gridColumn >= 0 && gridColumn < m_columns.size() ? m_columns.at(gridColumn).field
                                                                          : QString();
    if (field.isEmpty() || (m_records.isOpen() && !m_records.hasField(field))) {
        m_records.setOrder({}, false);
        m_sortColumn = -1;
        m_sortDescending = false;
        return;
    }
    // Ties go by the date, newest last when ascending, and then by record
    // order (the data set adds that): a machine's calls in time order.
    // An index on (field, date) can then give the rows in this order.
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    QString order = QStringLiteral("\"%1\"%2").arg(field, dir);
    if (field.compare(m_dateField, Qt::CaseInsensitive) != 0)
        order += QStringLiteral(", \"%1\"%2").arg(m_dateField, dir);
    // The list starts again at its first row, as after a search.
    m_records.setOrder(order, false);
    m_sortColumn = gridColumn;
    m_sortDescending = descending;
}

void HistoryBrowser::applyFilter(const RecordFilter &f, const QDate &begin, const QDate &end)
{
    // One re-read: the new filter replaces the old one in a single step.
    // The range is set first, as in actAll().
    const auto old = m_range;
    m_range = std::make_pair(begin, end);
    try {
        m_records.setFilter(f.where, f.params);
        m_records.setFiltered(true);
    } catch (...) {
        m_range = old;
        throw;
    }
}

CallHistoryBrowser::CallHistoryBrowser(DataSet &calls, bv::server::data::CallTable &table)
    : HistoryBrowser(calls, table, columns::callHistory(), QStringLiteral("呼叫记录"), QStringLiteral("CDATE"),
                     DailyTotals::Kind::Calls)
{
}

void CallHistoryBrowser::actSearch(const QDate &begin, const QDate &end, const QString &host)
{
    applyFilter(callHistoryFilter(begin, end, host), begin, end);
}

SaleHistoryBrowser::SaleHistoryBrowser(DataSet &sales, bv::server::data::SaleTable &table)
    : HistoryBrowser(sales, table, columns::saleHistory(), QStringLiteral("销售记录"), QStringLiteral("SDATE"),
                     DailyTotals::Kind::Sales)
{
}

void SaleHistoryBrowser::setGoods(const QString &name, const QString &gid)
{
    m_goodsName = name;
    m_goodsId = gid;
}

void SaleHistoryBrowser::actSearch(const QDate &begin, const QDate &end, bool includeUnconfirmed,
                                   const QString &host, const QString &goodsText)
{
    applyFilter(saleHistoryFilter(begin, end, m_goodsName.isEmpty() ? QString() : m_goodsId,
                                  includeUnconfirmed, host, goodsText),
                begin, end);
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

bool SaleHistoryBrowser::isRefused(const DataSet &sales, int row)
{
    return sales.valueAt(row, QStringLiteral("SREFUSED")).toBool();
}

} // namespace bv::server::desk
