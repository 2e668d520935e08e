#pragma once
// The Call table: one row per call from a machine, numbered "C…".

#include "server/data/storedtable.h"

#include <QDateTime>

namespace bv::server::data {

class CallTable : public StoredTable {
    Q_OBJECT
public:
    explicit CallTable(Database &db, QObject *parent = nullptr);

    // Stores a call under its record number. Returns its rowid.
    qint64 record(const QString &cid, const QString &host, const QString &ip, const QString &type,
                  const QDateTime &when);
    // True when a call with exactly these values is stored: a call the
    // listener wrote just before the program ended is not stored twice.
    bool holds(const QString &cid, const QString &host, const QString &ip, const QString &type,
               const QDateTime &when) const;
    // The clean-up at the listener's start: the calls of the day `days`
    // days before today (of that one day, as the desk has always done).
    void removeDaysOld(int days);
};

} // namespace bv::server::data
