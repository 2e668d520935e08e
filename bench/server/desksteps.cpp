/*
 * Building blocks for benchmark scenarios against a running desk, and SQLite baselines to compare
 * them with. The waiting steps poll until a deadline and check desk.running() between polls, so a
 * desk that dies ends the wait with its diagnostics in *error. openProbe() must succeed before
 * waitOnLine() uses the probe, while waitOnLineInFile() reads the database file itself. The two
 * commit baselines time just the insert loop, with all set-up done before the clock starts.
 * Several steps add their own message only when *error is empty, so callers should pass in an
 * empty string.
 */
#include "desksteps.h"

#include "deskprocess.h"
#include "lineclient.h"
#include "machineroom.h"

#include "common/protocol/protocol.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace bench {

namespace fs = std::filesystem;
namespace proto = bv::common::proto;

// Keeps the fraction of a millisecond, which matters when the time is divided among many commits.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// On failure *error starts with the statement itself, so a caller running several in a row can see
// which one failed.
bool sqliteExec(sqlite3 *db, const char *sql, std::string *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    *error = std::string(sql) + ": " + (msg ? msg : "?");
    // The message was allocated by SQLite and has to go back through its own free function; null
    // is accepted.
    sqlite3_free(msg);
    return false;
}

// Sleeps, looking every 200 ms whether the desk still runs.
bool sleepWatching(DeskProcess &desk, int seconds, std::string *error)
{
    // The last sleep is not shortened, so the call can last up to about 200 ms longer than asked.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (!desk.running()) {
            *error = "the desk ended\n" + desk.diagnostics();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Reading the banner here matters for what follows: left unread, it would be taken for the reply
// to the first request on this connection.
bool openProbe(DeskProcess &desk, LineClient &probe, std::string *error)
{
    std::string_view banner;
    if (!probe.connectTo(desk.port(), "127.0.0.1", kLineMs, error) || !probe.readLine(&banner, kLineMs)) {
        // connectTo() describes its own failure, readLine() does not; an empty text therefore
        // means the banner was missing.
        if (error->empty())
            *error = "no banner on the probe connection";
        return false;
    }
    return true;
}

// Asks the desk, through its own query service, how many machines its
// on-line list holds, until the answer is `count`. The reply is compared
// whole with the bytes that answer would be: status 200, the block header,
// one record of one field, the end mark.
bool waitOnLine(DeskProcess &desk, LineClient &probe, int count, int timeoutMs, std::string *error)
{
    const QByteArray ask = proto::encodeRequest("ADOSQL", {{"select count(*) from OnLine"}});
    // The reply as readLine() hands it over, without its line end. For count = 12 the digits "12"
    // stand between the block header and the end mark, so 1 or 120 rows cannot match by accident.
    const std::string want = "200 \x7f\x12\x14" + std::to_string(count) + "\x12\x14\x14";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string last;
    while (Clock::now() < deadline) {
        std::string_view reply;
        // Each request has its own limit of kLineMs, so one sent just before the deadline can
        // carry the wait beyond timeoutMs.
        if (!probe.request(std::string_view(ask.constData(), size_t(ask.size())), &reply, kLineMs)) {
            *error = "no answer to the on-line count\n" + desk.diagnostics();
            return false;
        }
        if (reply == want)
            return true;
        // reply points into the probe's buffer, which the next request changes, so the text is
        // copied for the error message.
        last.assign(reply);
        if (!desk.running()) {
            *error = "the desk ended\n" + desk.diagnostics();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Makes the separators printable for the report. The cast matters where char is signed: a byte
    // of 0x80 or more, as in UTF-8 text, would otherwise be negative and count as a control
    // character.
    for (char &c : last)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '.';
    *error = "the on-line list did not reach " + std::to_string(count) + " rows; last answer: " + last;
    return false;
}

// Keeps one read-only connection and one prepared statement for the whole wait and runs the
// statement again every 100 ms.
bool waitOnLineInFile(DeskProcess &desk, int count, int timeoutMs, std::string *error)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    const std::string path = desk.home() + "/Data/BellVoice.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, "select count(*) from OnLine", -1, &st, nullptr) != SQLITE_OK) {
        *error = "cannot read " + path + ": " + sqlite3_errmsg(db);
        // A failed open usually still leaves a handle to be closed, and the message above had to
        // be taken from it first.
        sqlite3_close(db);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    long last = -1;
    bool ok = false;
    while (Clock::now() < deadline) {
        // A step that gives no row, for instance on a busy database, counts as -1 and is tried
        // again until the deadline.
        last = sqlite3_step(st) == SQLITE_ROW ? long(sqlite3_column_int64(st, 0)) : -1;
        // Ends the read transaction. Without the reset the connection would hold its old snapshot
        // and not see rows committed later.
        sqlite3_reset(st);
        if (last == count) {
            ok = true;
            break;
        }
        if (!desk.running()) {
            *error = "the desk ended\n" + desk.diagnostics();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Keeps the message about an ended desk if the loop has already set one.
    if (!ok && error->empty())
        *error = "the on-line list did not reach " + std::to_string(count) + " rows; last count: " + std::to_string(last);
    return ok;
}

// One wave of machines logging on; ms until every one holds its welcome.
double logOnWave(DeskProcess &desk, MachineRoom &room, const std::vector<std::string> &sources,
                 const std::string &prefix, int timeoutMs, std::string *error)
{
    // Taken before the connections are opened, so the result includes connecting as well as
    // waiting for the welcomes.
    const auto t0 = Clock::now();
    if (!room.open(sources, prefix, error))
        return -1;
    // The callback lets the wait notice a desk that has ended. The error then gathers how many got
    // through, the first failure and, if the desk is gone, its output.
    if (!room.waitWelcomed(timeoutMs, [&] { return desk.running(); })) {
        *error = std::to_string(room.welcomed()) + " of " + std::to_string(room.size())
            + " machines hold their welcome";
        if (room.failed() > 0)
            *error += "; " + std::to_string(room.failed()) + " failed, first: " + room.firstFailure();
        if (!desk.running())
            *error += "; the desk ended\n" + desk.diagnostics();
        return -1;
    }
    return msSince(t0);
}

// The same n and block give the same list in the same order; n of 0 gives an empty one.
std::vector<std::string> manyAddresses(int n, int block)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back(loopbackAddress(i, block));
    return v;
}

// n single-row transactions at the desk's pragmas; elapsed ms, or -1.
double bareCommits(const std::string &path, int n, std::string *error)
{
    // The -wal and -shm files must go with the database: SQLite could otherwise take up leftovers
    // of an earlier run next to the new file.
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    double ms = -1;
    // The chain stops at the first failure. sqliteExec() fills *error itself; a failed open or
    // prepare does not, and the last branch covers those.
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqliteExec(db, "PRAGMA journal_mode=WAL", error)
        && sqliteExec(db, "PRAGMA synchronous=FULL", error)
        && sqliteExec(db, "CREATE TABLE OnLine (OLHOST TEXT, OLIP TEXT, OLPORT TEXT, OLDATE DATETIME);"
                          "CREATE INDEX OnLineIp ON OnLine (OLIP)", error)
        && sqlite3_prepare_v2(db, "insert into OnLine (OLHOST, OLIP, OLPORT, OLDATE) values (?1, ?1, '1', '2024-01-01 00:00:00')",
                              -1, &st, nullptr) == SQLITE_OK) {
        const auto t0 = Clock::now();
        bool ok = true;
        // There is no BEGIN, so each insert is a transaction of its own, and with synchronous=FULL
        // each commit waits for the log to be synced. That cost is what is measured.
        for (int i = 0; i < n && ok; ++i) {
            const std::string v = "pc" + std::to_string(i);
            // ?1 appears twice in the statement, so one bind fills both host and address.
            // SQLITE_TRANSIENT makes SQLite copy the text, since v ends with this turn of the loop
            // while the binding remains.
            sqlite3_bind_text(st, 1, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            // The statement must be reset before its parameter can be bound again.
            sqlite3_reset(st);
        }
        if (ok)
            ms = msSince(t0);
        else
            *error = std::string("bare commit: ") + sqlite3_errmsg(db);
    } else if (error->empty()) {
        *error = std::string("bare database: ") + (db ? sqlite3_errmsg(db) : "cannot open");
    }
    // Finalized before the close, which would refuse while a statement is open. Both calls accept
    // null, so every failure path can end here.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

double bareCallCommits(const std::string &deskDatabase, const std::string &path, int n, std::string *error)
{
    std::error_code ec;
    // copy_file() refuses an existing target, so the old copy is removed first. Errors here are
    // not examined: a missing file is normal, and a target that could not be removed makes the
    // copy fail.
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix, ec);
    fs::copy_file(deskDatabase, path, ec);
    if (ec) {
        *error = "cannot copy " + deskDatabase + ": " + ec.message();
        return -1;
    }
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    double ms = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqliteExec(db, "PRAGMA journal_mode=WAL", error)
        && sqliteExec(db, "PRAGMA synchronous=FULL", error)
        && sqlite3_prepare_v2(db, "insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?1, 'pc1', '127.0.0.1', "
                                  "'文字呼叫', '2024-01-01 00:00:00')",
                              -1, &st, nullptr) == SQLITE_OK) {
        const auto t0 = Clock::now();
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            char v[24];
            // Gives each row a different id of fixed length: i = 7 becomes "B0000000007", 11
            // characters and a zero, well within the 24 bytes.
            std::snprintf(v, sizeof v, "B%010d", i);
            sqlite3_bind_text(st, 1, v, -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        if (ok)
            ms = msSince(t0);
        else
            *error = std::string("bare commit: ") + sqlite3_errmsg(db);
    } else if (error->empty()) {
        *error = std::string("bare database: ") + (db ? sqlite3_errmsg(db) : "cannot open");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

} // namespace bench
