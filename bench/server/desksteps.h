#pragma once
// Steps the scenarios of bench_server share: waiting on the running desk,
// asking it how many machines its on-line list holds, a wave of machines
// logging on, and the bare SQLite commits that stand as baselines.

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

class DeskProcess;
class LineClient;
class MachineRoom;

using Clock = std::chrono::steady_clock;

constexpr int kLineMs = 30000; // one answer from a running desk on a busy machine

double msSince(Clock::time_point t0);
bool sqliteExec(sqlite3 *db, const char *sql, std::string *error);
// Sleeps, looking every 200 ms whether the desk still runs.
bool sleepWatching(DeskProcess &desk, int seconds, std::string *error);
// A connection for the desk's query service, its banner read.
bool openProbe(DeskProcess &desk, LineClient &probe, std::string *error);
// Until the desk's on-line list holds `count` rows, asked through "ADOSQL".
bool waitOnLine(DeskProcess &desk, LineClient &probe, int count, int timeoutMs, std::string *error);
// The same, read from the desk's file by a connection of the benchmark's own
// (WAL: what the desk committed), so that the desk gets no line meanwhile:
// a line makes it give freed memory back, which would hide memory kept.
bool waitOnLineInFile(DeskProcess &desk, int count, int timeoutMs, std::string *error);
// One wave of machines logging on; ms until every one holds its welcome.
double logOnWave(DeskProcess &desk, MachineRoom &room, const std::vector<std::string> &sources,
                 const std::string &prefix, int timeoutMs, std::string *error);
// n different loopback addresses of the block 127.<block>/16.
std::vector<std::string> manyAddresses(int n, int block);
// n single-row transactions at the desk's pragmas (WAL, synchronous FULL)
// into a fresh file; elapsed ms, or -1.
double bareCommits(const std::string &path, int n, std::string *error);
// The same into the Call table of a copy of a desk's database (its indexes,
// its page size), one INSERT and one COMMIT per call; elapsed ms, or -1.
double bareCallCommits(const std::string &deskDatabase, const std::string &path, int n, std::string *error);

} // namespace bench
