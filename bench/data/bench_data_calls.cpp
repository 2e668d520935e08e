// Recording calls: a record number and one Call row per call, as the line
// handler does it, against a bare SQLite insert-and-commit loop with the
// same pragmas on the same disk.

#include "server/data/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace bv::server::data;

static constexpr int kCalls = 2000;

static double bareLoop(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toLocal8Bit().constData(), &db);
    // With synchronous=FULL in WAL mode each commit syncs the log, so the loop below pays for the
    // disk on every call.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    // Prepared once before the timer starts; only CID changes per row, the other values are
    // literals.
    sqlite3_prepare_v2(db, "INSERT INTO Call VALUES (?, 'a001', '192.168.0.1', '呼叫网管', '2024-06-10 09:00:00')",
                       -1, &st, nullptr);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kCalls; ++i) {
        // Each row gets a transaction of its own; one BEGIN around the whole loop would sync only
        // once and make the baseline far too cheap.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(st, 1, i);
        sqlite3_step(st);
        // A stepped statement must be reset before the next bind, which would otherwise fail with
        // SQLITE_MISUSE.
        sqlite3_reset(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Nanoseconds to mean microseconds per call: 4 s for 2000 calls gives 2000.
    const double us = t.nsecsElapsed() / 1000.0 / kCalls;
    // Finalized first, since sqlite3_close refuses a connection that still has statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return us;
}

static double execPath(const QString &home)
{
    auto db = Database::openHome(home);
    QElapsedTimer t;
    t.start();
    // newId runs inside the timed loop, so the record number is part of the cost; opening the
    // database is not.
    for (int i = 0; i < kCalls; ++i)
        db->exec("insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?, ?, ?, ?, ?)",
                 {db->newId("C"), "a001", "192.168.0.1", "呼叫网管", QDateTime::currentDateTime()});
    return t.nsecsElapsed() / 1000.0 / kCalls;
}

// Through the desk's writer of the Call table, which has today's list run
// again after every call.
static double tablePath(const QString &home)
{
    auto db = Database::openHome(home);
    // Declared after db, so it is destroyed before the database it was built on.
    Tables tables(*db);
    tables.openAll();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kCalls; ++i)
        tables.calls.record(db->newId("C"), "a001", "192.168.0.1", "呼叫网管", QDateTime::currentDateTime());
    return t.nsecsElapsed() / 1000.0 / kCalls;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const double bare = bareLoop(dir.filePath("bare.db"));
    const double viaExec = execPath(dir.filePath("exec"));
    const double viaTable = tablePath(dir.filePath("table"));
    std::printf("bare_insert_commit_us_per_call: %.1f (ratio 1.00)\n", bare);
    // A ratio above 1 means slower than the bare loop: 300 against 200 prints 1.50.
    std::printf("record_call_exec_us_per_call: %.1f (ratio %.2f)\n", viaExec, viaExec / bare);
    std::printf("record_call_table_us_per_call: %.1f (ratio %.2f)\n", viaTable, viaTable / bare);
    return 0;
}
