#include "server/data/goodstable.h"

namespace bv::server::data {

GoodsTable::GoodsTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Goods"),
                  {QStringLiteral("GID"), QStringLiteral("GTYPE"), QStringLiteral("GNAME"), QStringLiteral("GPRICE"),
                   QStringLiteral("GUNIT"), QStringLiteral("GHIDE"), QStringLiteral("GPHOTO")},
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

} // namespace bv::server::data
