#pragma once
// The Goods table: the catalogue the clients order from, numbered "G…".

#include "server/data/storedtable.h"

namespace bv::server::data {

class GoodsTable : public StoredTable {
    Q_OBJECT
public:
    explicit GoodsTable(Database &db, QObject *parent = nullptr);

    // A new goods with the given fields (GID, GTYPE, GNAME, GPRICE, GUNIT,
    // GHIDE, GPHOTO; values typed as read back: Money, bool, QByteArray);
    // fields not given are empty, GHIDE false. Returns its rowid.
    qint64 add(const QVariantMap &fields);
    // Stores the changed fields of a goods, and only those. Throws DbError
    // when the goods has been deleted meanwhile.
    void change(qint64 rowid, const QVariantMap &changes);
};

} // namespace bv::server::data
