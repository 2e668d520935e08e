#pragma once
// The Timing table: the timed announcements, numbered "T…", each with a
// name, an hour and a minute ("08", "05") and a sound file.

#include "server/data/storedtable.h"

namespace bv::server::data {

class TimingTable : public StoredTable {
    Q_OBJECT
public:
    explicit TimingTable(Database &db, QObject *parent = nullptr);

    // A new entry with the given fields (TID, TNAME, THOUR, TMINUTE,
    // TSOUND). Returns its rowid.
    qint64 add(const QVariantMap &fields);
    // Stores the changed fields of an entry, and only those. Throws DbError
    // when the entry has been deleted meanwhile.
    void change(qint64 rowid, const QVariantMap &changes);
    // Entries at this hour and minute (the texts compared as they are).
    int countAt(const QString &hour, const QString &minute) const;
};

} // namespace bv::server::data
