#pragma once
// The Sale table: one row per order from a machine, numbered "S…", open
// until the desk confirms it (SCONFIRM) or refuses it (SREFUSED; a refused
// order stays unconfirmed, so the clean-up treats it as an open one).

#include "server/data/storedtable.h"

#include <QDateTime>

#include <optional>

namespace bv::server::data {

class SaleTable : public StoredTable {
    Q_OBJECT
public:
    explicit SaleTable(Database &db, QObject *parent = nullptr);

    // Stores an unconfirmed order under its record number, with the unit
    // price it arrived at (Money; null when not known: the lists then read
    // the goods' present price). Returns its rowid.
    qint64 record(const QString &sid, const QString &gid, int quantity, const QString &ip, const QString &host,
                  const QDateTime &when, const QString &remark, const QVariant &price = {});
    // True when an order with exactly these values is stored (see
    // CallTable::holds).
    bool holds(const QString &sid, const QString &gid, int quantity, const QString &ip, const QString &host,
               const QDateTime &when, const QString &remark) const;

    // What a receipt needs of an order: its goods looked up as the order
    // lists do (the first Goods row with the order's goods number; a
    // deleted goods gives an empty name and unit).
    enum class State { Open, Confirmed, Refused };
    struct Order {
        qint64 rowid = -1;
        QVariant count; // null when the order has none
        QString ip;
        QString host;
        State state = State::Open;
        QString goodsName;
        QString goodsUnit;
        QString gid;
    };
    // The first order with this number in the whole table, whatever a view
    // hides; nullopt when there is none.
    std::optional<Order> find(const QString &sid) const;

    // Marks an open order confirmed, or refused; false, changing nothing,
    // when it was confirmed or refused already.
    // by: who did it ("服务台", or the staff member on a phone).
    bool confirm(qint64 rowid, const QString &by = {});
    bool refuse(qint64 rowid, const QString &by = {});
    // A confirmed order no handover has taken yet, its goods looked up as
    // find() does (a deleted goods: empty name and unit, null price).
    struct ShiftOrder {
        qint64 rowid = -1;
        QString gid;
        qint64 count = 0;
        QDateTime date;
        QString goodsName;
        QString goodsUnit;
        QVariant goodsPrice; // Money, or null: the price the order kept, else the goods' present one
        QString by;          // who confirmed it; empty when not known
    };
    // Every confirmed order not yet taken by a handover (SHANDOVER null),
    // in record order. Refused and open orders never count.
    QList<ShiftOrder> unhandedOrders() const;
    // Stamps the orders with these rowids with the handover's number, each
    // only while it is confirmed and untaken. Returns how many were stamped;
    // the caller's transaction decides whether that stands.
    int stampHandover(const QList<qint64> &rowids, const QString &hid);

    // The clean-up at the listener's start: the unconfirmed orders of the
    // day `days` days before today.
    void removeUnconfirmedDaysOld(int days);
};

} // namespace bv::server::data
