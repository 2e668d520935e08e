#pragma once
// The Goods table: the catalogue the clients order from, numbered "G…".

#include "server/data/storedtable.h"

#include <optional>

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

    // Marks every goods with this number sold out ("售罄": gone from the
    // customers' catalogue, orders for it refused), or on sale again.
    // False, changing nothing, when no goods has the number.
    bool setSoldOut(const QString &gid, bool soldOut);

    // A goods' stock, where it keeps one: the first goods with the number.
    struct Stock {
        QString name;
        QString unit;
        QVariant stock;    // qint64; null: not counted
        QVariant lowLevel; // qint64; null: no warning
        bool soldOut = false;
        bool counted() const { return !stock.isNull(); }
        // At or under the level the desk is warned at.
        bool low() const { return counted() && !lowLevel.isNull() && stock.toLongLong() <= lowLevel.toLongLong(); }
    };
    // nullopt when no goods has the number.
    std::optional<Stock> stockOf(const QString &gid) const;
    // A confirmed order takes `quantity` from a counted stock (never below
    // 0); at 0 the goods is sold out by itself. A goods that counts no
    // stock is left alone. Returns the stock afterwards (nullopt when not
    // counted or the goods is gone), in the caller's transaction if any.
    std::optional<Stock> take(const QString &gid, qint64 quantity);
    // "补货": adds to the stock (a goods that counted none starts at 0);
    // a goods with stock again is on sale again. Returns the stock after,
    // nullopt when no goods has the number.
    std::optional<Stock> refill(const QString &gid, qint64 quantity);
};

} // namespace bv::server::data
