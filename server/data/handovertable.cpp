/*
 * Stores a shift report over three tables and reads it back: the head in Handover, the goods lines
 * in HandoverGoods and the staff lines in HandoverStaff, tied together by HID. add opens no
 * transaction, so only one opened by the caller makes its inserts a single unit. Because add has
 * called written() before the caller commits, a caller that rolls back must call rolledBack()
 * afterwards.
 */
#include "server/data/handovertable.h"

namespace bv::server::data {

HandoverTable::HandoverTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Handover"),
                  {QStringLiteral("HID"), QStringLiteral("HDATE"), QStringLiteral("HSTART"), QStringLiteral("HORDERS"),
                   QStringLiteral("HCOUNT"), QStringLiteral("HSUM")},
                  parent)
{
}

namespace {

// Stores an invalid date-time as null. A report's start is invalid when there was no order and no
// handover before it.
QVariant dateOrNull(const QDateTime &dt)
{
    return dt.isValid() ? QVariant(dt) : QVariant();
}

} // namespace

// h.hid must be set beforehand; no number is drawn here, and none is checked for being in use.
void HandoverTable::add(const Handover &h)
{
    Database &db = database();
    db.exec(QStringLiteral("insert into Handover (HID, HDATE, HSTART, HORDERS, HCOUNT, HSUM) values (?, ?, ?, ?, ?, ?)"),
            {h.hid, dateOrNull(h.date), dateOrNull(h.start), h.orders, h.quantity, QVariant::fromValue(h.amount)});
    // The insertion order matters: no column holds a line's position, and find sorts by rowid to
    // give the lines back in the same order.
    for (const HandoverLine &l : h.lines)
        db.exec(QStringLiteral("insert into HandoverGoods (HID, HGID, HGNAME, HGUNIT, HGPRICE, HCOUNT, HSUM)"
                               " values (?, ?, ?, ?, ?, ?, ?)"),
                {h.hid, l.gid, l.name, l.unit, l.price, l.quantity, QVariant::fromValue(l.amount)});
    for (const HandoverStaffLine &s : h.staff)
        db.exec(QStringLiteral("insert into HandoverStaff (HID, HBY, HORDERS, HCOUNT, HSUM) values (?, ?, ?, ?, ?)"),
                {h.hid, s.by, s.orders, s.quantity, QVariant::fromValue(s.amount)});
    // Reached only when every insert succeeded; a DbError on the way leaves the method before the
    // views are told.
    written();
}

std::optional<Handover> HandoverTable::find(const QString &hid) const
{
    Database &db = database();
    const auto heads = db.select(QStringLiteral("select HID, HDATE, HSTART, HORDERS, HCOUNT, HSUM from Handover"
                                                " where HID = ? order by rowid limit 1"),
                                 {hid});
    if (heads.isEmpty())
        return std::nullopt;
    const QVariantList &r = heads.first();
    Handover h;
    h.hid = r.at(0).toString();
    h.date = r.at(1).toDateTime();
    h.start = r.at(2).toDateTime();
    h.orders = r.at(3).toLongLong();
    h.quantity = r.at(4).toLongLong();
    // A value that does not convert to Money, such as null, gives the default of 0 units.
    h.amount = r.at(5).value<Money>();
    for (const QVariantList &g : db.select(QStringLiteral("select HGID, HGNAME, HGUNIT, HGPRICE, HCOUNT, HSUM"
                                                           " from HandoverGoods where HID = ? order by rowid"),
                                           {hid})) {
        HandoverLine l;
        l.gid = g.at(0).toString();
        l.name = g.at(1).toString();
        l.unit = g.at(2).toString();
        // Kept as a QVariant, unlike the amount, so that the null price of a deleted goods stays
        // distinct from a price of 0.
        l.price = g.at(3);
        l.quantity = g.at(4).toLongLong();
        l.amount = g.at(5).value<Money>();
        h.lines.append(l);
    }
    // Handovers stored before people were counted have no such lines.
    for (const QVariantList &g : db.select(QStringLiteral("select HBY, HORDERS, HCOUNT, HSUM"
                                                           " from HandoverStaff where HID = ? order by rowid"),
                                           {hid})) {
        HandoverStaffLine s;
        s.by = g.at(0).toString();
        s.orders = g.at(1).toLongLong();
        s.quantity = g.at(2).toLongLong();
        s.amount = g.at(3).value<Money>();
        h.staff.append(s);
    }
    return h;
}

QDateTime HandoverTable::lastDate() const
{
    // The rowid settles ties between equal dates. SQLite sorts nulls last in descending order, so
    // a handover without a date is picked only when no other has one; the result is then an
    // invalid QDateTime.
    return database()
        .scalar(QStringLiteral("select HDATE from Handover order by HDATE desc, rowid desc limit 1"))
        .toDateTime();
}

} // namespace bv::server::data
