#pragma once
// A writer of any column of a table, for the data set suites.

#include "server/data/storedtable.h"

// Writes any column of a table, as the table classes do inside: for rows
// the desk's own classes never write in that shape (a call's type changed,
// an order's goods), so the views' behaviour after a write is tested on the
// lists people look at.
class AnyRows : public bv::server::data::StoredTable {
public:
    AnyRows(bv::server::data::Database &db, const QString &table, const QStringList &columns)
        : StoredTable(db, table, columns, nullptr) {}
    qint64 add(const QVariantMap &values) { return insertRow(values); }
    void change(qint64 rowid, const QVariantMap &values) { updateRow(rowid, values); }
};

inline AnyRows callRows(bv::server::data::Database &db)
{
    return AnyRows(db, "Call", {"CID", "CHOST", "CIP", "CTYPE", "CDATE"});
}
