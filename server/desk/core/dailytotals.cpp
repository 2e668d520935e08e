/*
 * Builds a table with one row per calendar day from the rows a data set's filter lets through.
 * reload() groups them by day in SQL, turns the result rows into typed values, fills days without
 * records with zeros and swaps the finished list into m_rows. The lookups, the footer sum, the
 * export source and the model functions then read m_rows and run no query. Values sit in column
 * order, so the SELECT list must match m_columns: the day first and, for sales, the amount last.
 */
#include "server/desk/core/dailytotals.h"

#include "server/data/database.h"
#include "server/data/dataset.h"

#include <QMap>

#include <cmath>

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::DataSet;
using bv::server::data::Money;

namespace {

// Compared for equality with the stored CTYPE text: with a character changed here, those calls
// would be counted as text calls.
const QString kDailyCallAdmin = QStringLiteral("呼叫网管");
const QString kDailyCallWaiter = QStringLiteral("呼叫服务员");

// SUM over an SQL value that may come back as an integer or, once a real
// took part, as a floating-point number.
qint64 dailyWhole(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

} // namespace

DailyTotals::DailyTotals(Kind kind, QObject *parent)
    : QAbstractTableModel(parent), m_kind(kind),
      m_columns(kind == Kind::Calls ? columns::callDaily() : columns::saleDaily())
{
}

void DailyTotals::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void DailyTotals::reload(const DataSet &records, std::optional<std::pair<QDate, QDate>> range)
{
    if (!records.isOpen()) {
        clear();
        return;
    }
    // The day is the leading "yyyy-MM-dd" of the stored date-time text.
    QVariantList params;
    const QString rows = records.filteredSql(&params);
    QString sql;
    QVariantList kindParams;
    if (m_kind == Kind::Calls) {
        // Every text that is not one of the two staff calls is a text call
        // (an empty or missing kind included), so the kinds add up to the
        // day's total.
        sql = QStringLiteral(
                  "SELECT substr(CDATE, 1, 10) AS d,"
                  " SUM(CASE WHEN CTYPE = ? THEN 1 ELSE 0 END),"
                  " SUM(CASE WHEN CTYPE = ? THEN 1 ELSE 0 END),"
                  " SUM(CASE WHEN CTYPE IS NULL OR CTYPE NOT IN (?, ?) THEN 1 ELSE 0 END),"
                  " COUNT(*) FROM (%1) GROUP BY d ORDER BY d")
                  .arg(rows);
        kindParams = {kDailyCallAdmin, kDailyCallWaiter, kDailyCallAdmin, kDailyCallWaiter};
    } else {
        // SSUM is 0 for an order whose goods is gone. A refused order was
        // never money: its day is listed, the order is not counted.
        sql = QStringLiteral("SELECT substr(SDATE, 1, 10) AS d,"
                             " SUM(CASE WHEN SREFUSED THEN 0 ELSE 1 END),"
                             " COALESCE(SUM(CASE WHEN SREFUSED THEN 0 ELSE SCOUNT END), 0),"
                             " COALESCE(SUM(CASE WHEN SREFUSED THEN 0 ELSE SSUM END), 0)"
                             " FROM (%1) GROUP BY d ORDER BY d")
                  .arg(rows);
    }
    // Placeholders are filled in the order they stand in the text: the CTYPE ones of the SELECT
    // list come before those of the inner query, so kindParams must lead.
    const auto result = records.database().select(sql, kindParams + params);

    const int values = int(m_columns.size()) - 1;
    auto toRow = [&](const QVariant &day, const QList<QVariant> &r) {
        QVariantList row{day};
        for (int i = 1; i <= values; ++i) {
            const qint64 n = dailyWhole(r.value(i));
            if (m_kind == Kind::Sales && i == values)
                row << QVariant::fromValue(Money{n});
            else
                row << QVariant::fromValue(n);
        }
        return row;
    };
    // Sorted by day, so firstKey() and lastKey() give the span of the records.
    QMap<QDate, QVariantList> byDay;
    std::optional<QVariantList> undated;
    for (const auto &r : result) {
        // A missing day, or a text that is no calendar date such as 2024-02-30, gives an invalid
        // QDate and goes to the undated row.
        const QDate day = QDate::fromString(r.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            byDay.insert(day, toRow(day, r));
        else
            undated = toRow(QVariant(), r);
    }

    QDate lo, hi;
    if (range) {
        lo = range->first;
        hi = range->second;
        // daysTo() is one less than the number of days shown: a range of 3660 days gives 3659 and
        // stays whole, one of 3661 gives 3660 and is cut to the part between the first and last
        // record.
        if (lo.isValid() && hi.isValid() && lo <= hi && lo.daysTo(hi) >= kMaxDays) {
            if (byDay.isEmpty()) {
                lo = hi = QDate();
            } else {
                lo = std::max(lo, byDay.firstKey());
                hi = std::min(hi, byDay.lastKey());
            }
        }
    } else if (!byDay.isEmpty()) {
        lo = byDay.firstKey();
        hi = byDay.lastKey();
    }

    QList<QVariantList> out;
    if (undated)
        out << *undated;
    // Built through toRow() so the zeros have the same types as real values (qint64, and Money for
    // the sales amount); slot 0 takes the date of the gap being filled.
    QVariantList zero = toRow(QVariant(), QList<QVariant>(values + 1, QVariant(0)));
    if (lo.isValid() && hi.isValid()) {
        for (QDate d = lo; d <= hi; d = d.addDays(1)) {
            const auto it = byDay.constFind(d);
            if (it != byDay.constEnd()) {
                out << *it;
            } else {
                zero[0] = d;
                out << zero;
            }
        }
    }
    // The reset wraps just the swap: a select() that throws has left before this, with the old
    // rows still in place.
    beginResetModel();
    m_rows = std::move(out);
    endResetModel();
}

QVariant DailyTotals::value(int row, const QString &field) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns.at(c).field.compare(field, Qt::CaseInsensitive) == 0)
            return m_rows.at(row).value(c);
    // An unknown field gives an invalid QVariant, as a row out of range does; total() counts it as
    // 0.
    return {};
}

QVariant DailyTotals::total(const QString &field) const
{
    qint64 whole = 0;
    Money money;
    // Only the last sales column is summed as Money; the result keeps that type even with no rows.
    bool isMoney = m_kind == Kind::Sales && field.compare(m_columns.last().field, Qt::CaseInsensitive) == 0;
    for (int r = 0; r < m_rows.size(); ++r) {
        const QVariant v = value(r, field);
        if (isMoney)
            money = money + v.value<Money>();
        else
            whole += v.toLongLong();
    }
    return isMoney ? QVariant::fromValue(money) : QVariant::fromValue(whole);
}

RowSource DailyTotals::rows() const
{
    // Captures this and reads m_rows when it is run, so the model must outlive the returned
    // source, and a reload in between changes what is exported.
    return [this](const RowVisitor &visit) {
        for (int r = 0; r < m_rows.size(); ++r)
            visit([this, r](const QString &field) { return value(r, field); });
    };
}

int DailyTotals::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DailyTotals::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DailyTotals::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const QVariant v = m_rows.at(index.row()).value(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return v.typeId() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("yyyy-MM-dd")) : displayText(v);
    case Qt::EditRole:
    case Qt::UserRole:
        return v;
    case Qt::TextAlignmentRole: {
        const Qt::Alignment a = m_columns.at(index.column()).align;
        // A column with no alignment set falls back to left, vertically centred.
        return int(a ? a : Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant DailyTotals::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace bv::server::desk
