#pragma once
// A fresh database in a temporary home with a fixed clock.

#include "server/data/database.h"

#include <QTemporaryDir>
#include <QTest>

struct TestDb {
    QTemporaryDir home;
    std::unique_ptr<bv::data::Database> db;
    QDateTime clock{QDate(2024, 6, 10), QTime(9, 30, 0)};

    TestDb()
    {
        db = bv::data::Database::openHome(home.path());
        db->setClock([this] { return clock; });
    }
    bv::data::Database &operator*() { return *db; }
    bv::data::Database *operator->() { return db.get(); }

    // "yyyy-MM-dd HH:mm:ss" of a moment days before the clock's day.
    QString daysAgo(int days, const QTime &time) const
    {
        return bv::data::dateTimeToStorage(QDateTime(clock.date().addDays(-days), time));
    }
};
