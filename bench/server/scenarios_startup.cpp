// Start-up on a long history: the prepared home plus a year of calls and
// orders (the history setting keeps them all), written once with sqlite3
// while no desk runs; each start gets a fresh copy of it. The baseline is
// the same program on the prepared home without the history, with the same
// setting.

#include "scenarios.h"

#include "deskprocess.h"
#include "desksteps.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr int kHistoryDays = 365;

// Formats a time as local date and time, always 19 characters, so the text sorts in time order
// within one clock offset. localtime_r writes to the caller's tm and shares no static buffer.
std::string localText(std::time_t t)
{
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The history setting at its largest, so that no clean-up removes a row.
bool keepEverything(const std::string &dbPath, std::string *error)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqliteExec(db, "insert or replace into SysSet (SSNAME, SSCONTENT) values ('保留历史记录天数', '36500')", error);
    // A failed open leaves error unset, so a message is put in here; one that is already there is
    // kept.
    if (!ok && error->empty())
        *error = "cannot open " + dbPath;
    sqlite3_close(db);
    return ok;
}

// The middle value, or the mean of the two middle ones: 3, 1, 2 gives 2 and 4, 1, 2, 3 gives 2.5.
// An empty list gives -1.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

// Builds two homes under the scratch folder, one with the history and one without, both with the
// same history setting. A filled m_historyTemplate marks the work as done, so later runs return at
// once.
bool Scenarios::prepareHistory(std::string *error)
{
    if (!m_historyTemplate.empty())
        return true;
    const std::string base = m_opt.scratch + "/template-base";
    const std::string hist = m_opt.scratch + "/template-history";
    std::error_code ec;
    for (const std::string &dir : {base, hist}) {
        // Leftovers of an earlier attempt go first. The folder itself must exist before the copy,
        // which creates Data but not the folders above it.
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        fs::copy(m_template + "/Data", dir + "/Data", fs::copy_options::recursive, ec);
        if (ec || !keepEverything(dir + "/Data/BellVoice.db", error)) {
            if (error->empty())
                *error = "cannot copy the prepared home: " + ec.message();
            return false;
        }
    }
    std::printf("preparing a year of history: %d calls, %d orders\n", m_opt.historyCalls, m_opt.historyOrders);
    std::fflush(stdout);
    const auto t0 = Clock::now();
    const std::string dbPath = hist + "/Data/BellVoice.db";
    sqlite3 *db = nullptr;
    sqlite3_stmt *call = nullptr, *sale = nullptr;
    // Each step runs only if the one before it worked, so a failure anywhere also skips the loop
    // below. BEGIN puts all rows into one transaction, which spares a commit for each row.
    bool ok = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqliteExec(db, "BEGIN", error)
        && sqlite3_prepare_v2(db, "insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?1, ?2, ?3, ?4, ?5)", -1,
                              &call, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark) "
                                  "values (?1, 'G0000000001', ?2, ?3, ?4, ?5, ?6, '')",
                              -1, &sale, nullptr) == SQLITE_OK;
    // Rows in time order, as a desk writes them, from a year ago to now:
    // calls and orders interleaved, 120 machines.
    const std::time_t now = std::time(nullptr);
    const std::time_t from = now - std::time_t(kHistoryDays) * 86400;
    const long calls = m_opt.historyCalls, orders = m_opt.historyOrders;
    long c = 0, s = 0;
    static const char *const kinds[] = {"呼叫网管", "呼叫服务员", "请送一杯热水"};
    while (ok && (c < calls || s < orders)) {
        // Takes a call whenever the calls are not ahead of the orders in proportion;
        // cross-multiplying avoids fractions. With 20 calls and 10 orders the rows run call,
        // order, call, call, order, call, call, order. Once one kind is used up, the other fills
        // the rest.
        const bool isCall = s >= orders || (c < calls && c * orders <= s * calls);
        const long k = isCall ? c++ : s++;
        const long n = isCall ? calls : orders;
        // Row k of n lies k/n of the way through the year: row 500 of 1000 falls in the middle.
        // Calls and orders are each spread over the whole span.
        const std::time_t at = from + std::time_t(double(now - from) * double(k) / double(n));
        const std::string date = localText(at);
        // Numbers 0 to 119 give hosts a000 to a119 and last address parts 10 to 129.
        const int machine = int(k % 120);
        char host[16], ip[32], id[32];
        std::snprintf(host, sizeof host, "a%03d", machine);
        std::snprintf(ip, sizeof ip, "192.168.1.%d", machine + 10);
        // Numbering starts at 1, so the first call is C0000000001 and the last one carries the
        // number of calls, the value written to CodeNum further down.
        std::snprintf(id, sizeof id, "%c%010ld", isCall ? 'C' : 'S', k + 1);
        sqlite3_stmt *st = isCall ? call : sale;
        // SQLITE_TRANSIENT makes SQLite take its own copy of buffers that end with this pass. The
        // kinds are static literals, so SQLITE_STATIC is enough for them.
        sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
        if (isCall) {
            sqlite3_bind_text(st, 2, host, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, ip, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, kinds[k % 3], -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 5, date.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int(st, 2, int(k % 3) + 1);
            // Address before host here, the other way round from Call: the positions follow the
            // column lists of the two inserts.
            sqlite3_bind_text(st, 3, ip, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, host, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 5, date.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 6, k % 10 != 0); // one order in ten left open
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
        // A statement that has been stepped must be reset before its parameters can be bound
        // again.
        sqlite3_reset(st);
    }
    // The message is fetched while the connection is still open; it belongs to db.
    if (!ok && error->empty())
        *error = std::string("writing the history: ") + (db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_finalize(call);
    sqlite3_finalize(sale);
    // The record numbers go on after the history's.
    ok = ok && sqliteExec(db, "COMMIT", error)
        && sqliteExec(db, ("insert or replace into CodeNum (CNTYPE, CNVALUE) values ('C', " + std::to_string(calls)
                           + "), ('S', " + std::to_string(orders) + ")").c_str(), error)
        && sqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)", error);
    // After a failure no COMMIT has run, and closing rolls the open transaction back. After
    // success the checkpoint has moved the log into the database file, so the size printed below
    // covers the history.
    sqlite3_close(db);
    if (!ok)
        return false;
    // Set only after everything worked: a failed attempt leaves it empty, and the next call builds
    // both homes again.
    m_historyTemplate = hist;
    std::printf("history written in %.1f s (%.0f MB)\n", msSince(t0) / 1000,
                double(fs::file_size(dbPath, ec)) / 1e6);
    std::fflush(stdout);
    return true;
}

bool Scenarios::startup(int run, StartRun *out, std::string *error)
{
    if (!prepareHistory(error))
        return false;
    std::vector<double> history, empty;
    for (int k = 0; k < m_opt.startsPerRun; ++k) {
        // The two kinds of start alternate, so a slow drift of the machine's speed touches both
        // medians alike.
        for (const bool withHistory : {false, true}) {
            const std::string from = withHistory ? m_historyTemplate : m_opt.scratch + "/template-base";
            const std::string home = m_opt.scratch + "/startup-" + std::to_string(run);
            std::error_code ec;
            // Both kinds use the same home path. It is wiped each time, so no start finds what the
            // previous desk wrote.
            fs::remove_all(home, ec);
            fs::create_directories(home, ec);
            fs::copy(from + "/Data", home + "/Data", fs::copy_options::recursive, ec);
            if (ec) {
                *error = "cannot copy " + from + ": " + ec.message();
                return false;
            }
            // Measured before the desk starts, so it is the size of the prepared history alone.
            if (withHistory)
                out->fileMB = double(fs::file_size(home + "/Data/BellVoice.db", ec)) / 1e6;
            // Lives for one pass only: it is destroyed before the next pass removes the home it
            // ran on.
            DeskProcess desk;
            desk.setProgram(m_opt.server, m_opt.wrap);
            // The clock starts after the copy, so the figure covers just desk.start.
            const auto t0 = Clock::now();
            if (!desk.start(home, m_opt.startTimeoutMs, error))
                return false;
            (withHistory ? history : empty).push_back(msSince(t0));
        }
    }
    out->historyMs = medianOf(history);
    out->emptyMs = medianOf(empty);
    std::printf("  [run %d] start-up: %.0f ms with a year of history (%.0f MB), %.0f ms without (medians of %d "
                "starts)\n",
                run, out->historyMs, out->fileMB, out->emptyMs, m_opt.startsPerRun);
    std::fflush(stdout);
    return true;
}

} // namespace bench
