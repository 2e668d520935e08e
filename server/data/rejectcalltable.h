#pragma once
// The RejectCall table: the machines blocked from calling, one row per
// address, RCDATE the moment the block ends.

#include "server/data/storedtable.h"

#include <QDateTime>

namespace bv::server::data {

class RejectCallTable : public StoredTable {
    Q_OBJECT
public:
    explicit RejectCallTable(Database &db, QObject *parent = nullptr);

    // Blocks the address until `until`: the first row of the address gets
    // the new host and end (earlier or later than before), or a row is
    // added when there is none.
    void block(const QString &ip, const QString &host, const QDateTime &until);
    // Lifts the block listed with this rowid.
    void lift(qint64 rowid) { remove(rowid); }
    // The clean-up at the listener's start: blocks that have ended.
    void removeEnded();
};

} // namespace bv::server::data
