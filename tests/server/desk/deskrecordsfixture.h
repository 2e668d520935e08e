#pragma once
// The desk of the record-page suites (calls and orders of today, goods,
// histories): the desk's database with the clock at a fixed morning and the
// tables open, and the days around it.

#include "tests/server/desk/deskfixture.h"

namespace bv::server::desk::test {

// The clock at `now`, tables open.
struct Desk : DeskDb {
    Desk() : DeskDb(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 500))) {}

    void refreshAll()
    {
        for (auto *ds : {&tables->tCall, &tables->qCallToday, &tables->tSale, &tables->qSaleNo,
                         &tables->qSaleYes, &tables->tGoods, &tables->tRejectCall})
            ds->refresh();
    }
    int count(const QString &sql) { return db->scalar(sql).toInt(); }
    // Makes every later write to the table fail, as a full disk would.
    void breakWrites(const QString &table)
    {
        db->exec(QStringLiteral("create trigger no_ins_%1 before insert on %1 begin select raise(abort, 'disk I/O error'); end").arg(table));
        db->exec(QStringLiteral("create trigger no_upd_%1 before update on %1 begin select raise(abort, 'disk I/O error'); end").arg(table));
    }
};

inline QDateTime at(int day, int h, int m = 0, int s = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m, s)); }

} // namespace bv::server::desk::test
