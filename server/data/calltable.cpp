#include "server/data/calltable.h"

#include <algorithm>

namespace bv::server::data {

CallTable::CallTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Call"),
                  {QStringLiteral("CID"), QStringLiteral("CHOST"), QStringLiteral("CIP"), QStringLiteral("CTYPE"),
                   QStringLiteral("CDATE"), QStringLiteral("CTAKEN"), QStringLiteral("CBY"),
                   QStringLiteral("CTAKENDATE"), QStringLiteral("CREPLY")},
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

QList<CallTable::Call> CallTable::calls(const QString &where, const QVariantList &params) const
{
    const auto rows = database().select(
        QStringLiteral("select rowid, CID, CHOST, CIP, CTYPE, CDATE, CTAKEN, CBY, CTAKENDATE, CREPLY from Call where ")
            + where,
        params);
    QList<Call> out;
    out.reserve(rows.size());
    for (const QVariantList &r : rows) {
        Call c;
        c.rowid = r.at(0).toLongLong();
        c.cid = r.at(1).toString();
        c.host = r.at(2).toString();
        c.ip = r.at(3).toString();
        c.type = r.at(4).toString();
        c.date = r.at(5).toDateTime();
        c.taken = r.at(6).toBool();
        c.by = r.at(7).toString();
        c.takenDate = r.at(8).toDateTime();
        c.reply = r.at(9).toString();
        out.append(c);
    }
    return out;
}

std::optional<CallTable::Call> CallTable::find(const QString &cid) const
{
    const auto found = calls(QStringLiteral("CID = ? order by rowid limit 1"), {cid});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// "Today" as today's list reads it; the partial index CallOpen holds only
// the open calls, so this stays cheap however many calls the day had.
QString CallTable::openTodayCondition()
{
    // The day's range reads today's open calls from the partial index
    // CallOpen instead of computing datediff for every open call of a long
    // history (a year of them made each look take most of a second);
    // datediff still decides.
    return QStringLiteral("not CTAKEN and ") + dayRange(QStringLiteral("CDATE"), 0)
           + QStringLiteral(" and datediff('d', CDATE, now()) = 0");
}

QList<CallTable::Open> CallTable::openTodayTimes() const
{
    QList<Open> out;
    const auto rows = database().select(
        QStringLiteral("select rowid, CID, CDATE from Call where ") + openTodayCondition()
        + QStringLiteral(" order by CDATE, CID"));
    out.reserve(rows.size());
    for (const auto &r : rows)
        out.append({r.at(0).toLongLong(), r.at(1).toString(), r.at(2).toDateTime()});
    return out;
}

QList<CallTable::Call> CallTable::inRows(const QList<qint64> &rowids) const
{
    // In slices: a statement takes a bounded number of parameters.
    constexpr qsizetype kSlice = 500;
    QList<Call> out;
    for (qsizetype at = 0; at < rowids.size(); at += kSlice) {
        QStringList marks;
        QVariantList params;
        for (qsizetype i = at; i < rowids.size() && i < at + kSlice; ++i) {
            marks << QStringLiteral("?");
            params << rowids.at(i);
        }
        out += calls(QStringLiteral("rowid in (") + marks.join(u',') + QStringLiteral(")"), params);
    }
    std::stable_sort(out.begin(), out.end(), [](const Call &a, const Call &b) {
        return a.date != b.date ? a.date < b.date : a.cid < b.cid;
    });
    return out;
}

int CallTable::openTodayCount() const
{
    return database()
        .scalar(QStringLiteral("select count(*) from Call where ") + openTodayCondition())
        .toInt();
}

bool CallTable::take(qint64 rowid, const QString &by, const QDateTime &when, const QString &reply)
{
    const int n = database().exec(
        QStringLiteral("update Call set CTAKEN = ?, CBY = ?, CTAKENDATE = ?, CREPLY = ? where rowid = ? and not CTAKEN"),
        {true, by, when, reply.isEmpty() ? QVariant() : QVariant(reply), rowid});
    if (n > 0)
        written();
    return n > 0;
}

bool CallTable::setReply(qint64 rowid, const QString &by, const QString &reply)
{
    const int n = database().exec(
        QStringLiteral("update Call set CREPLY = ? where rowid = ? and CTAKEN and CBY = ?"), {reply, rowid, by});
    if (n > 0)
        written();
    return n > 0;
}

} // namespace bv::server::data
