#include "server/data/calltable.h"

namespace bv::server::data {

CallTable::CallTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Call"),
                  {QStringLiteral("CID"), QStringLiteral("CHOST"), QStringLiteral("CIP"), QStringLiteral("CTYPE"),
                   QStringLiteral("CDATE")},
                  parent)
{
}

qint64 CallTable::record(const QString &cid, const QString &host, const QString &ip, const QString &type,
                         const QDateTime &when)
{
    database().exec(QStringLiteral("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, ?, ?, ?)"),
                    {cid, host, ip, type, when});
    const qint64 rowid = insertedRowid();
    written();
    return rowid;
}

bool CallTable::holds(const QString &cid, const QString &host, const QString &ip, const QString &type,
                      const QDateTime &when) const
{
    return database().scalar(QStringLiteral("select count(*) from Call where CID=? and CHOST=? and CIP=?"
                                            " and CTYPE=? and CDATE=?"),
                             {cid, host, ip, type, when}).toInt() > 0;
}

void CallTable::removeDaysOld(int days)
{
    // The number of days goes into the statement as a whole number.
    database().exec(QStringLiteral("Delete from call where datediff('d', cdate, NOW()) =") + QString::number(days));
    written();
}

} // namespace bv::server::data
