/*
 * Reads and writes the rows of Sale, from an order's arrival through its settling to its handover.
 * record() inserts an open order, confirm() or refuse() settles it once, unhandedOrders() lists
 * the confirmed ones, and stampHandover() takes them off that list. The settling and stamping
 * updates carry their conditions in the where clause and judge success by the number of rows
 * changed, calling written() only when there was one.
 */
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
                         const QString &host, const QDateTime &when, const QString &remark,
                         const QVariant &price)
{
    // SREFUSED is not named here and takes the column's default. confirm() and refuse() test "not
    // SREFUSED", which a null would fail, so that default must not be null.
    database().exec(QStringLiteral("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark, SPRICE)"
                                   " values (?, ?, ?, ?, ?, ?, 0, ?, ?)"),
                    {sid, gid, quantity, ip, host, when, remark, price});
    // Read before written(), so that nothing this call sets off can come between the insert and
    // its rowid.
    const qint64 rowid = insertedRowid();
    written();
    return rowid;
}

bool SaleTable::holds(const QString &sid, const QString &gid, int quantity, const QString &ip,
                      const QString &host, const QDateTime &when, const QString &remark) const
{
    // A row with a null in one of these columns is not counted, since = against null is not true
    // in SQL. The price and the order's state are not compared, so a settled order still matches.
    return database().scalar(QStringLiteral("select count(*) from Sale where SID=? and SGID=? and SCOUNT=?"
                                            " and SIP=? and SHOST=? and SDATE=? and SRemark=?"),
                             {sid, gid, quantity, ip, host, when, remark}).toInt() > 0;
}

std::optional<SaleTable::Order> SaleTable::find(const QString &sid) const
{
    // The goods come from subqueries limited to one row, so several Goods rows with the same
    // number cannot multiply the order, and a missing one gives nulls that toString() turns into
    // empty texts.
    const auto rows = database().select(
        QStringLiteral("select s.rowid, s.SCOUNT, s.SIP, s.SHOST, s.SCONFIRM, s.SREFUSED, s.SGID,"
                       " (select GNAME from Goods where GID = s.SGID order by rowid limit 1),"
                       " (select GUNIT from Goods where GID = s.SGID order by rowid limit 1)"
                       " from Sale s where s.SID = ? order by s.rowid limit 1"),
        {sid});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariantList &r = rows.first();
    Order o;
    o.rowid = r.at(0).toLongLong();
    o.count = r.at(1);
    o.ip = r.at(2).toString();
    o.host = r.at(3).toString();
    // Confirmed is tested first and would win if both flags were set; the conditions in confirm()
    // and refuse() keep either of them from adding the second flag.
    o.state = r.at(4).toBool() ? State::Confirmed : r.at(5).toBool() ? State::Refused : State::Open;
    o.gid = r.at(6).toString();
    o.goodsName = r.at(7).toString();
    o.goodsUnit = r.at(8).toString();
    return o;
}

bool SaleTable::confirm(qint64 rowid, const QString &by)
{
    // One statement checks and marks, so an order settled meanwhile (at
    // another place, by a second click) is not settled twice.
    const int n = database().exec(
        QStringLiteral("update Sale set SCONFIRM = ?, SBY = ? where rowid = ? and not SCONFIRM and not SREFUSED"),
        {true, by, rowid});
    if (n > 0)
        written();
    return n > 0;
}

bool SaleTable::refuse(qint64 rowid, const QString &by)
{
    const int n = database().exec(
        QStringLiteral("update Sale set SREFUSED = ?, SBY = ? where rowid = ? and not SCONFIRM and not SREFUSED"),
        {true, by, rowid});
    if (n > 0)
        written();
    return n > 0;
}

QList<SaleTable::ShiftOrder> SaleTable::unhandedOrders() const
{
    const auto rows = database().select(
        // Joined to its first Goods row, so the goods' columns keep their
        // declared types (the price reads as money however it is stored).
        QStringLiteral("select s.rowid, s.SGID, s.SCOUNT, s.SDATE, g.GNAME, g.GUNIT, g.GPRICE, s.SPRICE, s.SBY"
                       " from Sale s"
                       " left join Goods g on g.rowid ="
                       " (select rowid from Goods where GID = s.SGID order by rowid limit 1)"
                       " where s.SCONFIRM and s.SHANDOVER is null order by s.rowid"));
    QList<ShiftOrder> orders;
    orders.reserve(rows.size());
    for (const QVariantList &r : rows) {
        ShiftOrder o;
        o.rowid = r.at(0).toLongLong();
        o.gid = r.at(1).toString();
        // A null count reads as 0 here, while find() hands the null on.
        o.count = r.at(2).toLongLong();
        o.date = r.at(3).toDateTime();
        o.goodsName = r.at(4).toString();
        o.goodsUnit = r.at(5).toString();
        // The price kept with the order; an order stored before prices were
        // kept reads the goods' present one.
        const QVariant price = r.at(7).isNull() ? r.at(6) : r.at(7);
        // A price that did not read as money leaves goodsPrice null, so users of the list meet
        // either Money or null.
        if (price.metaType() == QMetaType::fromType<Money>())
            o.goodsPrice = price;
        o.by = r.at(8).toString();
        orders.append(o);
    }
    return orders;
}

int SaleTable::stampHandover(const QList<qint64> &rowids, const QString &hid)
{
    int stamped = 0;
    // A rowid given twice counts once, because after the first update SHANDOVER is no longer null.
    // With three rowids of which one was taken before, the result is 2, which the caller can
    // compare with the length of its list.
    for (const qint64 rowid : rowids)
        stamped += database().exec(
            QStringLiteral("update Sale set SHANDOVER = ? where rowid = ? and SCONFIRM and SHANDOVER is null"),
            {hid, rowid});
    if (stamped > 0)
        written();
    return stamped;
}

// Clears exactly one day: with days = 30, orders 29 or 31 days old stay. A day that was passed
// over is therefore not caught up by a later call with the same number.
void SaleTable::removeUnconfirmedDaysOld(int days)
{
    // The number of days goes into the statement as a whole number; the
    // day's range reads that day from the SDATE index (see CallTable).
    database().exec(QStringLiteral("Delete from sale where %1 and (datediff('d', sdate, NOW()) =%2) and (not sconfirm)")
                        .arg(dayRange(QStringLiteral("sdate"), days), QString::number(days)));
    // Called whether or not a row was deleted, as the count is not looked at here.
    written();
}

} // namespace bv::server::data
