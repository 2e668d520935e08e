/*
 * Keeps the blocked addresses and when each block ends. block updates the address's first row if
 * there is one, so blocking again replaces the end. An ended block stays in the table until
 * removeEnded or lift deletes it.
 */
#include "server/data/rejectcalltable.h"

namespace bv::server::data {

RejectCallTable::RejectCallTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("RejectCall"),
                  {QStringLiteral("RCIP"), QStringLiteral("RCHOST"), QStringLiteral("RCDATE")}, parent)
{
}

void RejectCallTable::block(const QString &ip, const QString &host, const QDateTime &until)
{
    Database &db = database();
    const QVariant row =
        db.scalar(QStringLiteral("select rowid from RejectCall where RCIP=? order by rowid limit 1"), {ip});
    if (row.isValid())
        db.exec(QStringLiteral("update RejectCall set RCIP=?, RCHOST=?, RCDATE=? where rowid=?"),
                {ip, host, until, row});
    else
        db.exec(QStringLiteral("insert into RejectCall (RCIP, RCHOST, RCDATE) values (?, ?, ?)"), {ip, host, until});
    written();
}

void RejectCallTable::removeEnded()
{
    // A block ending at this very moment counts as ended; a row with a null RCDATE does not match
    // and stays.
    database().exec(QStringLiteral("delete from RejectCall where RCDATE<=NOW()"));
    written();
}

} // namespace bv::server::data
