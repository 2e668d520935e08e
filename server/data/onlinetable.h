#pragma once
// The OnLine table: the machines logged on now, one row per address. It is
// emptied at every start of the listener and rebuilt as machines log on, so
// its writes run under RelaxedSync: a room booting at once is not held up
// by a disk flush per machine.

#include "server/data/storedtable.h"

#include <QDateTime>

namespace bv::server::data {

class OnLineTable : public StoredTable {
    Q_OBJECT
public:
    explicit OnLineTable(Database &db, QObject *parent = nullptr);

    // A machine logged on from ip:port under the name `host` at `when`: the
    // first row of the address is brought up to date, or a row is added.
    void logOn(const QString &host, const QString &ip, const QString &port, const QDateTime &when);
    // The row of the connection ip:port, or -1 (a machine that never
    // logged on over it, or one that logged on again from another port).
    qint64 rowOf(const QString &ip, const QString &port) const;
    // The machine of that row went off line.
    void logOff(qint64 rowid);
    // The name the address logged on with, "" when it is not on line.
    QString hostOf(const QString &ip) const;
    // The clean-up at the listener's start: nobody is on line yet.
    void clear();
};

} // namespace bv::server::data
