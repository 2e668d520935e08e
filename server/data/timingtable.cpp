/*
 * Writes go through the inherited insertRow and updateRow, which convert each value to its
 * column's type and emit changed() afterwards; countAt only reads.
 */
#include "server/data/timingtable.h"

namespace bv::server::data {

// A field name outside this list, compared without regard to case, makes add and change throw
// DbError.
TimingTable::TimingTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Timing"),
                  {QStringLiteral("TID"), QStringLiteral("TNAME"), QStringLiteral("THOUR"), QStringLiteral("TMINUTE"),
                   QStringLiteral("TSOUND")},
                  parent)
{
}

qint64 TimingTable::add(const QVariantMap &fields)
{
    return insertRow(fields);
}

void TimingTable::change(qint64 rowid, const QVariantMap &changes)
{
    updateRow(rowid, changes);
}

int TimingTable::countAt(const QString &hour, const QString &minute) const
{
    return database().scalar(QStringLiteral("select count(*) from Timing where THOUR=? and TMINUTE=?"),
                             {hour, minute}).toInt();
}

} // namespace bv::server::data
