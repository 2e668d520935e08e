// The call storm: machines on line send text calls as fast as the desk
// stores them, each machine its next call once its previous one is in the
// table. A connection of the benchmark's own reads the desk's file (WAL:
// it sees what the desk committed, nothing sooner) and times each call from
// the moment it was written to the socket until its row is visible.

#include "scenarios.h"

#include "deskprocess.h"
#include "desksteps.h"
#include "lineclient.h"
#include "machineroom.h"

#include "common/protocol/protocol.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {

namespace proto = bv::common::proto;

namespace {

// Returns the nearest-rank percentile of v, or -1 when v is empty. It takes v by value, so sorting
// leaves the caller's order alone.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // Adding 0.999999 before the cut to an integer rounds up, and the bounds keep the index inside
    // v. With 200 values p 99 gives 198 - 1 + 0.999999, cut to index 197, the 198th smallest; p
    // 100 is held at the last index, the maximum.
    const size_t rank = size_t(std::max(0.0, std::min(double(v.size() - 1), p / 100.0 * double(v.size()) - 1 + 0.999999)));
    return v[rank];
}

// The rows the desk stored after `after`, as (rowid, CTYPE).
class CallReader {
public:
    ~CallReader()
    {
        // The statement goes before the connection: sqlite3_close refuses to close while a
        // prepared statement is left. Both calls accept null, so a reader whose open failed can be
        // destroyed as well.
        sqlite3_finalize(m_next);
        sqlite3_close(m_db);
    }
    bool open(const std::string &path, std::string *error)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, "select rowid, CTYPE from Call where rowid > ?1 order by rowid", -1, &m_next,
                                  nullptr) != SQLITE_OK) {
            *error = "reading the desk's file: " + std::string(sqlite3_errmsg(m_db));
            return false;
        }
        // Start behind the rows already in the table, so that poll reports just those stored from
        // here on. An empty table gives 0 through coalesce.
        sqlite3_stmt *max = nullptr;
        sqlite3_prepare_v2(m_db, "select coalesce(max(rowid), 0) from Call", -1, &max, nullptr);
        if (max && sqlite3_step(max) == SQLITE_ROW)
            m_last = sqlite3_column_int64(max, 0);
        sqlite3_finalize(max);
        return true;
    }
    // Calls f(text) for every row stored since the last look.
    template <typename F> void poll(F f)
    {
        // Binding works only on a statement that has been reset, which the end of the previous
        // poll took care of.
        sqlite3_bind_int64(m_next, 1, m_last);
        while (sqlite3_step(m_next) == SQLITE_ROW) {
            // m_last moves on with each row, so no row is reported twice. The text pointer below
            // is valid only until the next step, so f must use it at once.
            m_last = sqlite3_column_int64(m_next, 0);
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_next, 1));
            f(text ? text : "");
        }
        // The reset also ends the read transaction. Without it the connection would keep looking
        // at its old snapshot and never see later commits.
        sqlite3_reset(m_next);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_next = nullptr;
    sqlite3_int64 m_last = 0;
};

} // namespace

bool Scenarios::calls(int run, int machines, int each, CallRun *out, std::string *error)
{
    const int total = machines * each;
    out->calls = total;
    {
        // The inner block ends the desk, the probe, the room and the reader before the bare
        // commits are timed below.
        DeskProcess desk;
        LineClient probe;
        if (!startDesk("calls" + std::to_string(total), run, desk, error) || !openProbe(desk, probe, error))
            return false;
        MachineRoom room(desk.port());
        if (logOnWave(desk, room, manyAddresses(machines, 15), "pc", m_opt.phaseTimeoutMs, error) < 0
            || !waitOnLine(desk, probe, machines, m_opt.phaseTimeoutMs, error)
            // The log-on pop-ups have faded and closed.
            || !sleepWatching(desk, m_opt.onlineSettleSeconds, error))
            return false;
        CallReader reader;
        if (!reader.open(desk.home() + "/Data/BellVoice.db", error))
            return false;

        // sent[i][j] is the send time of call j of machine i. It gets its full size up front
        // because sendCall writes straight into it by index.
        std::vector<std::vector<Clock::time_point>> sent(static_cast<size_t>(machines));
        for (auto &times : sent)
            times.resize(size_t(each));
        std::vector<double> waits;
        waits.reserve(size_t(total));
        auto sendCall = [&](int i, int j) {
            char text[32];
            // The text carries both indexes through the desk and back: machine 3's call 7 is
            // stored as "m3c7", and the poll below reads 3 and 7 out of it to find the send time.
            std::snprintf(text, sizeof text, "m%dc%d", i, j);
            const QByteArray line = proto::encodeDatagram("BellCall", proto::callPayload("CTXT", QByteArray(text)));
            // Taken after the encoding, so the cost of building the line is not part of the wait.
            sent[size_t(i)][size_t(j)] = Clock::now();
            room.send(i, std::string(line.constData(), size_t(line.size())));
        };
        const double cpu0 = desk.cpuSeconds();
        const auto t0 = Clock::now();
        // One call per machine starts the storm; every later call is sent from the poll below, so
        // a machine has at most one call under way.
        for (int i = 0; i < machines; ++i)
            sendCall(i, 0);
        auto lastSeen = t0;
        auto lastCheck = t0;
        // One deadline for the whole storm, not one per call.
        const auto deadline = t0 + std::chrono::milliseconds(m_opt.phaseTimeoutMs);
        int stranger = 0;
        while (int(waits.size()) < total) {
            const auto now = Clock::now();
            if (now > deadline) {
                *error = std::to_string(waits.size()) + " of " + std::to_string(total) + " calls stored in time";
                return false;
            }
            // Whether the desk still runs is asked about twice a second at most, to keep the check
            // out of the measured loop.
            if (now - lastCheck > std::chrono::milliseconds(500)) {
                lastCheck = now;
                if (!desk.running()) {
                    *error = "the desk ended\n" + desk.diagnostics();
                    return false;
                }
            }
            room.serve(1);
            reader.poll([&](const char *text) {
                int i = -1, j = -1;
                // The range check also protects the indexing of sent below. A row with another
                // text is counted as a stranger and does not add to waits, so it cannot end the
                // loop early.
                if (std::sscanf(text, "m%dc%d", &i, &j) != 2 || i < 0 || i >= machines || j < 0 || j >= each) {
                    ++stranger;
                    return;
                }
                const auto seen = Clock::now();
                waits.push_back(std::chrono::duration<double, std::milli>(seen - sent[size_t(i)][size_t(j)]).count());
                lastSeen = seen;
                // The row just seen releases this machine's next call; after its last one (j + 1
                // == each) the machine stays quiet.
                if (j + 1 < each)
                    sendCall(i, j + 1);
            });
        }
        if (room.failed() > 0) {
            *error = "a machine failed: " + room.firstFailure();
            return false;
        }
        // The span ends at the last row seen, not at the end of the loop. 2000 calls in 4000 ms
        // make 500 calls/s, and 1 s of CPU time over the same span makes 25 %.
        const double ms = std::chrono::duration<double, std::milli>(lastSeen - t0).count();
        out->callsPerSecond = total / ms * 1000.0;
        out->deskCpuPercent = (desk.cpuSeconds() - cpu0) / (ms / 1000.0) * 100.0;
        out->p50Ms = percentile(waits, 50);
        out->p99Ms = percentile(waits, 99);
        out->maxMs = percentile(waits, 100);
        if (stranger > 0)
            std::printf("  [run %d] calls: %d rows of the Call table were not the benchmark's\n", run, stranger);
    }
    // The desk is gone: the baseline has the disk and the cores alone.
    const double bareMs = bareCallCommits(m_template + "/Data/BellVoice.db", m_opt.scratch + "/bare-calls.db", total, error);
    // A negative time means the bare commits failed.
    if (bareMs < 0)
        return false;
    out->barePerSecond = total / bareMs * 1000.0;
    std::printf("  [run %d] calls: %d machines x %d calls: %.0f calls/s (desk CPU %.0f %%), sent to stored p50 %.1f ms, "
                "p99 %.1f ms, max %.1f ms; %d bare commits %.0f/s\n",
                run, machines, each, out->callsPerSecond, out->deskCpuPercent, out->p50Ms, out->p99Ms, out->maxMs,
                total, out->barePerSecond);
    std::fflush(stdout);
    return true;
}

} // namespace bench
