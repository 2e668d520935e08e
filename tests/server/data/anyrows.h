#pragma once
// A writer of any column of a table, and a data set over calls that
// follows it, for the data set suites.

#include "server/data/dataset.h"
#include "server/data/storedtable.h"
#include "tests/server/data/testdb.h"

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

// n calls (addCalls, a minute apart from 2024-06-01 00:00) and a data set
// over the Call table that follows their writer. Not opened yet: a case sets
// its order or filter first. Taken apart as `auto &[t, calls, ds] = f;`.
struct CallsDataSet {
    TestDb t;
    AnyRows calls;
    bv::server::data::DataSet ds;

    explicit CallsDataSet(int n) : calls(callRows(*t)), ds(*t)
    {
        addCalls(*t, n, QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
        ds.setTable("Call");
        ds.follow(calls);
    }
};
