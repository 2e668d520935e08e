/*
 * Keeps the catalogue rows and their stock counts. Plain field edits go through the base class's
 * insertRow and updateRow, while stock and sold-out changes are single SQL updates by GID that
 * call written() once a row has matched. take and refill then read the goods back through stockOf,
 * so the caller gets the stored figures.
 */
#include "server/data/goodstable.h"

namespace bv::server::data {

GoodsTable::GoodsTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Goods"),
                  {QStringLiteral("GID"), QStringLiteral("GTYPE"), QStringLiteral("GNAME"), QStringLiteral("GPRICE"),
                   QStringLiteral("GUNIT"), QStringLiteral("GHIDE"), QStringLiteral("GPHOTO"),
                   QStringLiteral("GSOLDOUT"), QStringLiteral("GSTOCK"), QStringLiteral("GLOWSTOCK")},
                  parent)
{
}

qint64 GoodsTable::add(const QVariantMap &fields)
{
    return insertRow(fields);
}

void GoodsTable::change(qint64 rowid, const QVariantMap &changes)
{
    updateRow(rowid, changes);
}

std::optional<GoodsTable::Stock> GoodsTable::stockOf(const QString &gid) const
{
    // GID is not taken to be unique: the lowest rowid answers here, while the updates below change
    // every row with the number.
    const auto rows = database().select(QStringLiteral("select GNAME, GUNIT, GSTOCK, GLOWSTOCK, GSOLDOUT from Goods"
                                                       " where GID = ? order by rowid limit 1"),
                                        {gid});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariantList &r = rows.first();
    Stock s;
    s.name = r.at(0).toString();
    s.unit = r.at(1).toString();
    // Null must survive the conversion, since Stock::counted() tells "not counted" from a stock of
    // 0 by it.
    s.stock = r.at(2).isNull() ? QVariant() : QVariant::fromValue(r.at(2).toLongLong());
    s.lowLevel = r.at(3).isNull() ? QVariant() : QVariant::fromValue(r.at(3).toLongLong());
    s.soldOut = r.at(4).toBool();
    return s;
}

std::optional<GoodsTable::Stock> GoodsTable::take(const QString &gid, qint64 quantity)
{
    // Both expressions see GSTOCK as it was before the update. With 3 in stock, taking 5 stores 0
    // and sets GSOLDOUT (3 - 5 <= 0); taking 2 stores 1 and keeps the flag as it was.
    const int n = database().exec(
        QStringLiteral("update Goods set GSTOCK = max(GSTOCK - ?, 0),"
                       " GSOLDOUT = (CASE WHEN GSTOCK - ? <= 0 THEN 1 ELSE GSOLDOUT END)"
                       " where GID = ? and GSTOCK is not null"),
        {quantity, quantity, gid});
    if (n == 0)
        return std::nullopt;
    written();
    return stockOf(gid);
}

std::optional<GoodsTable::Stock> GoodsTable::refill(const QString &gid, qint64 quantity)
{
    // An uncounted goods refilled with 5 becomes 0 + 5 = 5 and goes on sale. A total still at 0 or
    // below leaves the flag alone.
    const int n = database().exec(
        QStringLiteral("update Goods set GSTOCK = COALESCE(GSTOCK, 0) + ?,"
                       " GSOLDOUT = (CASE WHEN COALESCE(GSTOCK, 0) + ? > 0 THEN 0 ELSE GSOLDOUT END)"
                       " where GID = ?"),
        {quantity, quantity, gid});
    if (n == 0)
        return std::nullopt;
    written();
    return stockOf(gid);
}

bool GoodsTable::setSoldOut(const QString &gid, bool soldOut)
{
    // GSTOCK is not touched, so a goods can be marked sold out with stock left.
    const int n = database().exec(QStringLiteral("update Goods set GSOLDOUT = ? where GID = ?"), {soldOut, gid});
    if (n > 0)
        written();
    return n > 0;
}

} // namespace bv::server::data
