#pragma once
// The Handover table and its lines (HandoverGoods): one row per shift
// handover, numbered "H…", with the period it closed, its order count and
// totals, and per goods a snapshot of name, unit and price as they were at
// the handover, so a handover shown again later reads the same whatever
// the catalogue or the order history became since.

#include "server/data/storedtable.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace bv::server::data {

// One goods line of a shift report.
struct HandoverLine {
    QString gid;
    QString name;       // empty for a goods deleted from the catalogue
    QString unit;
    QVariant price;     // Money, or null for a deleted goods
    qint64 quantity = 0;
    Money amount;       // quantity x price; 0 without a price
};

// The confirmed orders of a shift per person who confirmed them.
struct HandoverStaffLine {
    QString by;         // "服务台", a staff member's name; empty when not known
    qint64 orders = 0;
    qint64 quantity = 0;
    Money amount;
};

// A shift report: the one on screen (no number yet) or a stored handover.
struct Handover {
    QString hid;          // empty until stored
    QDateTime date;       // when it was handed over (or drawn, while not stored)
    QDateTime start;      // the period's start; invalid: no order and no handover yet
    qint64 orders = 0;
    qint64 quantity = 0;
    Money amount;
    QList<HandoverLine> lines;
    QList<HandoverStaffLine> staff; // sorted by name, the unknown last
    bool isStored() const { return !hid.isEmpty(); }
};

class HandoverTable : public StoredTable {
    Q_OBJECT
public:
    explicit HandoverTable(Database &db, QObject *parent = nullptr);

    // Stores the handover and its lines under h.hid, in the caller's
    // transaction when one is open. Throws DbError.
    void add(const Handover &h);
    // The stored handover with this number, lines in their stored order;
    // nullopt when there is none.
    std::optional<Handover> find(const QString &hid) const;
    // When the latest handover took place; invalid before the first one.
    QDateTime lastDate() const;
    // The caller rolled back a transaction in which add() ran: the views
    // over the table read it again.
    void rolledBack() { written(); }
};

} // namespace bv::server::data
