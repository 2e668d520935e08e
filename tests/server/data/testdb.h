#pragma once
// A fresh database in a temporary home with a fixed clock.

#include "server/data/database.h"

#include <QTemporaryDir>
#include <QTest>

struct TestDb {
    QTemporaryDir home;
    std::unique_ptr<bv::server::data::Database> db;
    QDateTime clock{QDate(2024, 6, 10), QTime(9, 30, 0)};

    TestDb()
    {
        db = bv::server::data::Database::openHome(home.path());
        db->setClock([this] { return clock; });
    }
    bv::server::data::Database &operator*() { return *db; }
    bv::server::data::Database *operator->() { return db.get(); }

    // "yyyy-MM-dd HH:mm:ss" of a moment days before the clock's day.
    QString daysAgo(int days, const QTime &time) const
    {
        return bv::server::data::dateTimeToStorage(QDateTime(clock.date().addDays(-days), time));
    }
};

// n calls "C0000000001"… from `start`, stepSecs apart, machines a0…a6, in
// one transaction.
inline void addCalls(bv::server::data::Database &db, int n, const QDateTime &start, int stepSecs = 60)
{
    db.begin();
    for (int i = 0; i < n; ++i)
        db.exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, '192.168.0.1', '呼叫网管', ?)",
                {QString("C%1").arg(i + 1, 10, 10, QChar('0')), QString("a%1").arg(i % 7),
                 start.addSecs(qint64(i) * stepSecs)});
    db.commit();
}
