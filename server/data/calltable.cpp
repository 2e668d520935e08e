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
    // The number of days goes into the statement as a whole number. The
    // day's range in front lets SQLite read that day from the CDATE index
    // instead of computing datediff for every call a long history keeps;
    // datediff still decides (any text it reads as that day starts with the
    // day's "yyyy-MM-dd", so the range never leaves one out).
    database().exec(QStringLiteral("Delete from call where %1 and datediff('d', cdate, NOW()) =%2")
                        .arg(dayRange(QStringLiteral("cdate"), days), QString::number(days)));
    written();
}

} // namespace bv::server::data
