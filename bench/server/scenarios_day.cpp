// A cafe's day in a few minutes: the same room of machines logs on and off
// in rounds; in each round the machines send text calls and orders, and a
// waiter settles orders on the phone page (half confirmed, one in ten
// refused), with the desk's lists and pop-ups up. The desk after its start
// (settled) is the baseline of the desk at the end (settled the same way).

#include "scenarios.h"

#include "deskprocess.h"
#include "desksteps.h"
#include "lineclient.h"
#include "machineroom.h"
#include "phonepage.h"
#include "roundtrips.h"

#include "common/protocol/protocol.h"

#include <sqlite3.h>

#include <cstdio>
#include <thread>

namespace bench {

namespace proto = bv::common::proto;

namespace {

// Both switching the phone page on and signing in use this one value; the two have to agree.
const char *const kDayPin = "62804175";

// Returns the first column of the first row, or -1 when the statement cannot be prepared or
// stepped. The waiting loop in day reads -1 as "not stored yet" and goes on until its deadline.
long countRows(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = long(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return n;
}

// Orders neither confirmed nor refused, oldest first. The list spans the whole table, so it also
// holds what earlier rounds left open.
std::vector<std::string> openOrders(sqlite3 *db)
{
    std::vector<std::string> sids;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "select SID from Sale where not SCONFIRM and not SREFUSED order by rowid", -1, &st,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            sids.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return sids;
}

} // namespace

bool Scenarios::day(int run, DayRun *out, std::string *error)
{
    // The port is chosen before the desk starts because the home has to name it by then. 0 means
    // that none was found.
    const uint16_t phonePort = freePort();
    DeskProcess desk;
    LineClient probe;
    const Prepare prepare = [&](const std::string &home, std::string *why) {
        return PhonePage::switchOn(home, phonePort, "员工", kDayPin, why);
    };
    if (phonePort == 0 || !startDesk("day", run, desk, error, prepare) || !openProbe(desk, probe, error)
        || !PhonePage::waitServing(desk, phonePort, m_opt.startTimeoutMs, error))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((desk.home() + "/Data/BellVoice.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        *error = "cannot read the desk's file";
        // sqlite3_open_v2 normally hands out a handle even when it fails, and that handle has to
        // be closed too.
        sqlite3_close(db);
        return false;
    }
    // Closes the connection on every return below. It is declared after desk, so it runs before
    // desk is destroyed.
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};

    // A customer's goods query, as the client asks it (GBK): its round trip
    // at the start and at the end.
    const QByteArray ask = proto::encodeRequest(
        "ADOSQL", {{proto::toGbk(QStringLiteral("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where "
                                                "GHIDE=FALSE AND GTYPE=\"饮料\""))}});
    // A view into ask, not a copy: ask has to live until the last use of settled at the end of the
    // day.
    const std::string_view request(ask.constData(), size_t(ask.size()));
    std::string_view first;
    if (!probe.request(request, &first, kLineMs)) {
        *error = "no answer to the goods query";
        return false;
    }
    // The first answer is copied, so the samples at the start and at the end are compared with the
    // same text, whatever becomes of the view.
    const std::string expected(first);
    // Takes one set of figures: wait, sample the goods query, then read memory, files and threads.
    // Start and end go through the same steps, so the two sets can be compared. The fresh
    // RoundTrips keeps their samples apart.
    auto settled = [&](double *kib, double *fds, double *threads, double *queryMs) {
        if (!sleepWatching(desk, m_opt.settleSeconds, error))
            return false;
        RoundTrips trips;
        if (!trips.sample(probe, request, expected, 3000, m_opt.customerPaceMs, error))
            return false;
        *queryMs = trips.percentile(50);
        *kib = double(desk.residentKiB());
        *fds = double(desk.openFiles());
        *threads = double(desk.threads());
        return true;
    };
    if (!settled(&out->startKiB, &out->startFds, &out->startThreads, &out->startQueryMs))
        return false;
    std::printf("  [run %d] day: after the start %.1f MB, %.0f files, %.0f threads, goods query %.2f ms\n", run,
                out->startKiB * 1024 / 1e6, out->startFds, out->startThreads, out->startQueryMs);
    std::fflush(stdout);

    // One sign-in serves the whole day; each settlement below passes the same cookie.
    const std::string cookie = PhonePage::signIn(phonePort, kDayPin, error);
    if (cookie.empty())
        return false;
    const int machines = m_opt.dayMachines;
    // Chosen once, outside the loop, so the same addresses come back in each round.
    const std::vector<std::string> sources = manyAddresses(machines, 16);
    // Integer division: the remainder is dropped, so 100 calls in 30 rounds become 3 a round and
    // 90 in all. The totals printed at the end are those really sent.
    const int callsPerRound = m_opt.dayCalls / m_opt.dayRounds;
    const int ordersPerRound = m_opt.dayOrders / m_opt.dayRounds;
    long calls = 0, orders = 0;
    const auto t0 = Clock::now();
    for (int r = 0; r < m_opt.dayRounds; ++r) {
        MachineRoom room(desk.port());
        if (logOnWave(desk, room, sources, "pc", m_opt.phaseTimeoutMs, error) < 0
            || !waitOnLine(desk, probe, machines, m_opt.phaseTimeoutMs, error))
            return false;
        for (int c = 0; c < callsPerRound; ++c) {
            char text[32];
            std::snprintf(text, sizeof text, "r%dc%d", r, c);
            const QByteArray line = proto::encodeDatagram("BellCall", proto::callPayload("CTXT", QByteArray(text)));
            // Calls go round the room in turn: with 20 machines call 20 is machine 0's again.
            room.send(c % machines, std::string(line.constData(), size_t(line.size())));
        }
        for (int o = 0; o < ordersPerRound; ++o) {
            // The quantity runs 1, 2, 3 and starts over.
            const QByteArray line = proto::encodeDatagram(
                "BellSale", proto::salePayload("G0000000001", QByteArray::number(o % 3 + 1), proto::toGbk(QStringLiteral("少冰"))));
            // Steps of seven spread the orders differently from the calls: with 20 machines they
            // come from 0, 7, 14, 1, 8 and so on.
            room.send((o * 7) % machines, std::string(line.constData(), size_t(line.size())));
        }
        // The totals run over all rounds because the queries below count the whole tables, in
        // which the rows of earlier rounds remain.
        calls += callsPerRound;
        orders += ordersPerRound;
        // Each round gets the full time limit anew.
        const auto until = Clock::now() + std::chrono::milliseconds(m_opt.phaseTimeoutMs);
        while (countRows(db, "select count(*) from Call") < calls || countRows(db, "select count(*) from Sale") < orders) {
            // The room has to be served while waiting, since the lines handed to it above may
            // still be on their way.
            room.serve(20);
            if (Clock::now() > until || !desk.running()) {
                *error = "round " + std::to_string(r + 1) + ": the calls and orders were not all stored\n"
                    + desk.diagnostics();
                return false;
            }
        }
        // Half of the round's orders confirmed, one in ten refused, the rest
        // left open, while the machines are still on line to hear it.
        const std::vector<std::string> open = openOrders(db);
        int k = 0;
        for (const std::string &sid : open) {
            // With 10 orders a round, k 0 to 4 are confirmed, k 5 is refused and k 6 ends the
            // loop. The 4 left open head the next round's list, as it is sorted oldest first.
            const bool confirm = k < ordersPerRound / 2;
            if (k++ >= ordersPerRound / 2 + ordersPerRound / 10)
                break;
            const int status = PhonePage::settle(phonePort, cookie, sid, confirm);
            // Anything but HTTP 200 ends the run, so the counts below hold only settlements the
            // page accepted.
            if (status != 200) {
                *error = "settling " + sid + " on the phone page: " + std::to_string(status);
                return false;
            }
            ++(confirm ? out->confirmed : out->refused);
            room.serve(0);
        }
        room.serve(0);
        room.closeAll();
        // The next round starts only once the desk shows nobody on line; otherwise its wait for
        // the full room could be met by machines of this round.
        if (!waitOnLine(desk, probe, 0, m_opt.phaseTimeoutMs, error))
            return false;
    }
    // Read before the closing settle, so that pause and its samples are not part of the day's
    // length.
    out->dayMs = msSince(t0);
    if (!settled(&out->endKiB, &out->endFds, &out->endThreads, &out->endQueryMs))
        return false;
    std::printf("  [run %d] day: %d rounds of %d machines, %ld calls, %ld orders (%d confirmed, %d refused) in "
                "%.0f s; at the end %.1f MB, %.0f files, %.0f threads, goods query %.2f ms\n",
                run, m_opt.dayRounds, machines, calls, orders, out->confirmed, out->refused, out->dayMs / 1000,
                out->endKiB * 1024 / 1e6, out->endFds, out->endThreads, out->endQueryMs);
    std::fflush(stdout);
    return true;
}

} // namespace bench
