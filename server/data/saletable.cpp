#include "server/data/saletable.h"

namespace bv::server::data {

SaleTable::SaleTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Sale"),
                  {QStringLiteral("SID"), QStringLiteral("SGID"), QStringLiteral("SCOUNT"), QStringLiteral("SIP"),
                   QStringLiteral("SHOST"), QStringLiteral("SDATE"), QStringLiteral("SCONFIRM"),
                   QStringLiteral("SRemark")},
                  parent)
{
}

qint64 SaleTable::record(const QString &sid, const QString &gid, int quantity, const QString &ip,
                         const QString &host, const QDateTime &when, const QString &remark)
{
    database().exec(QStringLiteral("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark)"
                                   " values (?, ?, ?, ?, ?, ?, 0, ?)"),
                    {sid, gid, quantity, ip, host, when, remark});
    const qint64 rowid = insertedRowid();
    written();
    return rowid;
}

bool SaleTable::holds(const QString &sid, const QString &gid, int quantity, const QString &ip,
                      const QString &host, const QDateTime &when, const QString &remark) const
{
    return database().scalar(QStringLiteral("select count(*) from Sale where SID=? and SGID=? and SCOUNT=?"
                                            " and SIP=? and SHOST=? and SDATE=? and SRemark=?"),
                             {sid, gid, quantity, ip, host, when, remark}).toInt() > 0;
}

std::optional<SaleTable::Order> SaleTable::find(const QString &sid) const
{
    const auto rows = database().select(
        QStringLiteral("select s.rowid, s.SCOUNT, s.SIP,"
                       " (select GNAME from Goods where GID = s.SGID order by rowid limit 1),"
                       " (select GUNIT from Goods where GID = s.SGID order by rowid limit 1)"
                       " from Sale s where s.SID = ? order by s.rowid limit 1"),
        {sid});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariantList &r = rows.first();
    return Order{r.at(0).toLongLong(), r.at(1), r.at(2).toString(), r.at(3).toString(), r.at(4).toString()};
}

void SaleTable::confirm(qint64 rowid)
{
    database().exec(QStringLiteral("update Sale set SCONFIRM = ? where rowid = ?"), {true, rowid});
    written();
}

void SaleTable::removeUnconfirmedDaysOld(int days)
{
    // The number of days goes into the statement as a whole number.
    database().exec(QStringLiteral("Delete from sale where (datediff('d', sdate, NOW()) =") + QString::number(days)
                    + QStringLiteral(") and (not sconfirm)"));
    written();
}

} // namespace bv::server::data
