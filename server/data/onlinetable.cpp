/*
 * Tracks the machines logged on. logOn looks an address up before writing, which is what keeps it
 * to one row. Taking a connection off line needs two steps: rowOf finds its row by address and
 * port, and logOff deletes that row.
 */
#include "server/data/onlinetable.h"

#include "server/data/relaxedsync.h"

namespace bv::server::data {

OnLineTable::OnLineTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("OnLine"),
                  {QStringLiteral("OLHOST"), QStringLiteral("OLIP"), QStringLiteral("OLPORT"), QStringLiteral("OLDATE")},
                  parent)
{
}

void OnLineTable::logOn(const QString &host, const QString &ip, const QString &port, const QDateTime &when)
{
    Database &db = database();
    // Lives until the method returns, so it covers the write below.
    const RelaxedSync relaxed(db.handle());
    const QVariant row =
        db.scalar(QStringLiteral("select rowid from OnLine where OLIP=? order by rowid limit 1"), {ip});
    // A new logon overwrites OLPORT, so rowOf with the old port then gives -1 and a late close of
    // the old connection does not find the new row.
    if (row.isValid())
        db.exec(QStringLiteral("update OnLine set OLHOST=?, OLPORT=?, OLDATE=? where rowid=?"),
                {host, port, when, row});
    else
        db.exec(QStringLiteral("insert into OnLine (OLHOST, OLIP, OLPORT, OLDATE) values (?, ?, ?, ?)"),
                {host, ip, port, when});
    written();
}

qint64 OnLineTable::rowOf(const QString &ip, const QString &port) const
{
    const QVariant row = database().scalar(
        QStringLiteral("select rowid from OnLine where OLIP=? and OLPORT=? order by rowid limit 1"), {ip, port});
    return row.isValid() ? row.toLongLong() : -1;
}

void OnLineTable::logOff(qint64 rowid)
{
    Database &db = database();
    const RelaxedSync relaxed(db.handle());
    db.exec(QStringLiteral("delete from OnLine where rowid=?"), {rowid});
    written();
}

QString OnLineTable::hostOf(const QString &ip) const
{
    const QVariant v = database().scalar(
        QStringLiteral("select OLHOST from OnLine where OLIP=? order by rowid limit 1"), {ip});
    return v.isValid() ? v.toString() : QString();
}

void OnLineTable::clear()
{
    // SQLite ignores case in table names, so this empties OnLine.
    database().exec(QStringLiteral("delete from online"));
    written();
}

} // namespace bv::server::data
