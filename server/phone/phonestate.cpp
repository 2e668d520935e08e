#include "server/phone/phonestate.h"

#include "server/data/database.h"
#include "server/data/tables.h"

#include <QDateTime>

namespace bv::server::phone {

using bv::server::data::Database;
using bv::server::data::Money;

namespace {

QString timeText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return bv::server::data::dateTimeToStorage(v.toDateTime());
    return v.toString();
}

// The condition of one of today's lists, so that the page lists exactly
// the desk's rows; the reading below puts them in the lists' total order
// (the record number breaks ties).
QString conditionOf(const char *sql)
{
    const QString s = QString::fromLatin1(sql);
    const qsizetype from = s.indexOf(QLatin1String(" where "), 0, Qt::CaseInsensitive);
    const qsizetype to = s.lastIndexOf(QLatin1String(" order by "), -1, Qt::CaseInsensitive);
    Q_ASSERT(from >= 0 && to > from);
    return s.mid(from + 7, to - from - 7);
}

// Money as stored (ten-thousandths) in an expression column.
Money moneyOf(const QVariant &v)
{
    if (v.canConvert<Money>() && v.userType() == qMetaTypeId<Money>())
        return v.value<Money>();
    return Money{v.toLongLong()};
}

} // namespace

QJsonArray PhoneState::calls(const QString &where, const QVariantList &params, int limit) const
{
    const auto rows = m_db.select(QStringLiteral("select CID, CHOST, CTYPE, CDATE, CTAKEN, CBY, CREPLY, CTAKENDATE from Call where ") + where
                                      + QStringLiteral(" order by CDATE desc, CID desc limit %1").arg(limit),
                                  params);
    QJsonArray out;
    for (const QVariantList &r : rows) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), r.at(0).toString());
        o.insert(QStringLiteral("machine"), r.at(1).toString());
        o.insert(QStringLiteral("kind"), r.at(2).toString());
        o.insert(QStringLiteral("time"), timeText(r.at(3)));
        o.insert(QStringLiteral("open"), !r.at(4).toBool());
        o.insert(QStringLiteral("by"), r.at(5).toString());
        o.insert(QStringLiteral("reply"), r.at(6).toString());
        o.insert(QStringLiteral("takenTime"), timeText(r.at(7)));
        out.append(o);
    }
    return out;
}

QJsonArray PhoneState::orders(const QString &where, const QVariantList &params, int limit) const
{
    // The goods as the desk's lists look them up: the first Goods row with
    // the order's goods number; a deleted goods has no name, unit or price.
    const auto rows = m_db.select(
        QStringLiteral("select s.SID, s.SHOST, s.SCOUNT, s.SRemark, s.SDATE,"
                       " (select GNAME from Goods where GID = s.SGID order by rowid limit 1),"
                       " (select GUNIT from Goods where GID = s.SGID order by rowid limit 1),"
                       " (select GPRICE from Goods where GID = s.SGID order by rowid limit 1), s.SPRICE"
                       " from Sale s where ")
            + where + QStringLiteral(" order by s.SDATE desc, s.SID desc limit %1").arg(limit),
        params);
    QJsonArray out;
    for (const QVariantList &r : rows) {
        const qint64 count = r.at(2).toLongLong();
        // The price the order arrived at; an order stored before prices were
        // kept reads the goods' present one.
        const Money price = moneyOf(r.at(8).isNull() ? r.at(7) : r.at(8));
        QJsonObject o;
        o.insert(QStringLiteral("id"), r.at(0).toString());
        o.insert(QStringLiteral("machine"), r.at(1).toString());
        o.insert(QStringLiteral("count"), count);
        o.insert(QStringLiteral("remark"), r.at(3).toString());
        o.insert(QStringLiteral("time"), timeText(r.at(4)));
        o.insert(QStringLiteral("goods"), r.at(5).toString());
        o.insert(QStringLiteral("unit"), r.at(6).toString());
        o.insert(QStringLiteral("price"), price.toString());
        o.insert(QStringLiteral("amount"), (price * count).toString());
        out.append(o);
    }
    return out;
}

QJsonArray PhoneState::todaysCalls() const
{
    return calls(conditionOf(bv::server::data::Tables::kCallTodaySql), {}, kMaxRows);
}

QJsonArray PhoneState::openOrders() const
{
    return orders(conditionOf(bv::server::data::Tables::kSaleNoSql), {}, kMaxRows);
}

std::optional<QJsonObject> PhoneState::call(const QString &cid) const
{
    const QJsonArray a = calls(QStringLiteral("CID = ?"), {cid}, 1);
    if (a.isEmpty())
        return std::nullopt;
    return a.first().toObject();
}

std::optional<QJsonObject> PhoneState::order(const QString &sid) const
{
    const QJsonArray a = orders(QStringLiteral("s.SID = ?"), {sid}, 1);
    if (a.isEmpty())
        return std::nullopt;
    return a.first().toObject();
}

} // namespace bv::server::phone
