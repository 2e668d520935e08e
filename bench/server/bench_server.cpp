// The real desk program under the load of a cafe: build/bin/BellVoiceServer
// started offscreen on a prepared home (cafe name, notice, ordering on, one
// article with a 1 MiB picture), driven by light raw-socket machines (plain
// POSIX sockets and epoll in this process, reading replies as bytes and only
// cutting them at line ends). Each figure stands beside a baseline measured
// in the same run; the table gives medians over the runs.
//
//   bench_server [--runs N] [--only memory,cpu,photo,storm,phone,calls,startup,day] [--machines N]
//                [--rounds N] [--fetches N] [--settle S] [--flood-seconds S] [--server PATH]
//                [--wrap "CMD ARGS"] [--keep]
//
// Rows:
//   memory  five rounds of the same 1,000 machines from the same 1,000
//           loopback addresses logging on and leaving; resident memory
//           (VmRSS) 30 s after the on-line list is empty, each round,
//           against the idle program before the first round (one machine
//           came and went, then 30 s); and the fifth round against the first.
//   photo   a 1 MiB picture through "ADOSQL", time per fetch, against the
//           same reply bytes written by a bare loopback server thread; read
//           by the benchmark's own client and by a plain blocking one.
//   calls   100 machines each sending 50 text calls, the next once the
//           previous is stored: calls stored a second against as many bare
//           INSERT + COMMIT (WAL, synchronous FULL) into the desk's Call
//           table; p50 and p99 of a call sent to its row visible; the same
//           with 50 x 20 calls.
//   startup start to listening on a file with 1,000,000 calls and 200,000
//           orders over a year (the history setting keeps them all),
//           against the same program on the same file without them.
//   day     300 machines logging on and off ten times, 5,000 calls, 2,000
//           orders (half confirmed, one in ten refused on the phone page):
//           the desk at the end against the desk after its start (memory,
//           file descriptors, threads, a customer's query).
//   storm   500 machines logging on at once, until each holds its welcome
//           datagrams, against 500 bare SQLite commits (WAL, FULL) on the
//           same disk.
//   cpu     50 idle machines on line, the program's CPU time as % of one
//           core; also with none.
//   phone   the staff's phone page on, its log-ins flooded from 8
//           connections: a customer's goods query through "ADOSQL" (p50,
//           p95, max), against the same query with no log-ins; with the
//           right PIN (a key derivation each), then with wrong PINs from
//           rotating loopback addresses (checked ten a minute, the rest
//           refused at once).
//
// --wrap runs the program under a profiler (e.g. --wrap "heaptrack -o
// /tmp/desk"); memory and time figures then include the profiler.

#include "deskprocess.h"
#include "scenarios.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

void onSignal(int sig)
{
    killRunningDesk();
    ::_exit(128 + sig);
}

std::string ownDir()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the runs that got a figure (-1 marks a run that did not);
// -1 when none did.
double measuredMedian(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    return v.empty() ? -1 : median(v);
}

std::string fmt(const char *f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

double mb(double kib)
{
    return kib * 1024.0 / 1e6;
}

struct Row {
    std::string measure;
    std::vector<double> figure, baseline; // per run
    std::string unit;                      // "MB", "ms", "%"
    std::string baselineName;
    // Below: figure and baseline under the limit; Under: the figure under
    // the limit, its ratio to the baseline shown; Shown: no goal.
    // AtLeast: the ratio at least the limit; PlusCount: the figure at most
    // the limit above the baseline.
    enum class Goal { PlusMB, Ratio, Below, Under, Shown, AtLeast, PlusCount } goal;
    double limit;
    std::string goalText;
    std::string failure;
};

void printTable(const std::vector<Row> &rows, int runs)
{
    std::printf("\n| measure | figure | baseline | ratio | goal | met |\n|---|---|---|---|---|---|\n");
    for (const Row &r : rows) {
        const double f = measuredMedian(r.figure), b = measuredMedian(r.baseline);
        const int got = int(std::count_if(r.figure.begin(), r.figure.end(), [](double x) { return x >= 0; }));
        if (f < 0 || b < 0) {
            std::printf("| %s | FAILED | | | %s | no |\n", r.measure.c_str(), r.goalText.c_str());
            continue;
        }
        // The ratio column: the median of the runs' own ratios (or
        // differences), since figure and baseline are paired by run.
        std::vector<double> ratios, deltas;
        for (size_t i = 0; i < r.figure.size() && i < r.baseline.size(); ++i)
            if (r.figure[i] >= 0 && r.baseline[i] > 0) {
                ratios.push_back(r.figure[i] / r.baseline[i]);
                deltas.push_back(r.figure[i] - r.baseline[i]);
            }
        const double ratio = median(ratios);
        const double delta = median(deltas);
        const char *numberFmt = r.unit == "ms" || r.unit == "/s" ? "%.1f" : r.unit.empty() ? "%.0f" : "%.2f";
        std::string figure = fmt(numberFmt, f) + " " + r.unit;
        if (got < runs)
            figure += " (" + std::to_string(got) + " of " + std::to_string(runs) + " runs)";
        const std::string baseline = r.baselineName + " " + fmt(numberFmt, b) + " " + r.unit;
        std::string ratioText;
        bool met = false;
        switch (r.goal) {
        case Row::Goal::PlusMB:
            ratioText = fmt("%+.1f MB", delta) + fmt(" (x%.2f)", ratio);
            met = delta <= r.limit;
            break;
        case Row::Goal::Ratio:
            ratioText = fmt("%.2f", ratio);
            met = ratio <= r.limit;
            break;
        case Row::Goal::AtLeast:
            ratioText = fmt("%.2f", ratio);
            met = ratio >= r.limit;
            break;
        case Row::Goal::PlusCount:
            ratioText = fmt("%+.0f", delta);
            met = delta <= r.limit;
            break;
        case Row::Goal::Below:
            ratioText = "-";
            met = f < r.limit && b < r.limit;
            break;
        case Row::Goal::Under:
        case Row::Goal::Shown:
            ratioText = fmt("%.2f", ratio);
            met = f < r.limit;
            break;
        }
        const char *metText = r.goal == Row::Goal::Shown ? "-" : met ? "yes" : "no";
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.measure.c_str(), figure.c_str(), baseline.c_str(),
                    ratioText.c_str(), r.goalText.c_str(), metText);
    }
    for (const Row &r : rows)
        if (!r.failure.empty())
            std::printf("\n%s: %s\n", r.measure.c_str(), r.failure.c_str());
}

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_server [--runs N] [--only memory,cpu,photo,storm,phone,calls,startup,day] [--machines N]\n"
                 "                    [--rounds N] [--fetches N] [--settle SECONDS] [--flood-seconds SECONDS] [--server PATH]\n"
                 "                    [--wrap \"CMD ARGS\"] [--keep]\n");
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    opt.server = ownDir() + "/../bin/BellVoiceServer";
    opt.scratch = ownDir() + "/scratch-server"; // the build's disk, like the desk's own files
    std::set<std::string> only;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs") opt.runs = std::max(1, std::stoi(value()));
        else if (a == "--machines") opt.machines = std::max(1, std::stoi(value()));
        else if (a == "--rounds") opt.memoryRounds = std::max(1, std::stoi(value()));
        else if (a == "--fetches") opt.photoFetches = std::max(1, std::stoi(value()));
        else if (a == "--settle") opt.settleSeconds = std::max(0, std::stoi(value()));
        else if (a == "--flood-seconds") opt.floodSeconds = std::max(1, std::stoi(value()));
        else if (a == "--server") opt.server = value();
        else if (a == "--keep") keep = true;
        else if (a == "--wrap") {
            std::istringstream words(value());
            for (std::string w; words >> w;)
                opt.wrap.push_back(w);
        } else if (a == "--only") {
            std::istringstream names(value());
            for (std::string n; std::getline(names, n, ',');)
                only.insert(n);
        } else {
            usage();
            return 2;
        }
    }
    opt.server = fs::weakly_canonical(opt.server).string();
    if (::access(opt.server.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing; build it: cmake --build build --target BellVoiceServer\n",
                     opt.server.c_str());
        return 2;
    }
    auto wanted = [&](const char *name) { return only.empty() || only.count(name) > 0; };

    // A thousand machines here and a thousand connections in the desk,
    // which inherits the limit.
    rlimit nofile{};
    ::getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &nofile);
    ::getrlimit(RLIMIT_NOFILE, &nofile);
    if (nofile.rlim_cur < rlim_t(opt.machines + 512))
        std::fprintf(stderr, "warning: only %llu file handles allowed\n", (unsigned long long)nofile.rlim_cur);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    fs::create_directories(opt.scratch, ec);
    std::printf("bench_server: %s, %d run(s), scratch %s\n", opt.server.c_str(), opt.runs, opt.scratch.c_str());
    if (!opt.wrap.empty())
        std::printf("note: the program runs under a wrapper; its figures include the wrapper's cost\n");
    std::fflush(stdout);

    Scenarios sc(opt);
    std::string error;
    if (!sc.prepareTemplate(&error)) {
        std::printf("FAILED to prepare the desk's home: %s\n", error.c_str());
        return 1;
    }

    const std::string n = std::to_string(opt.machines);
    const std::string nIdle = std::to_string(opt.idleMachines);
    const std::string nStorm = std::to_string(opt.storm);
    Row manyOn{n + " machines from " + n + " addresses logged on (round 1): resident memory", {}, {}, "MB", "idle",
               Row::Goal::PlusMB, 30, "at most +30 MB", {}};
    std::vector<Row> gone;
    for (int k = 1; k <= opt.memoryRounds; ++k)
        gone.push_back({"round " + std::to_string(k) + ": all gone, 30 s later: resident memory", {}, {}, "MB", "idle",
                        Row::Goal::PlusMB, 5, "within +5 MB", {}});
    Row drift{"round " + std::to_string(opt.memoryRounds) + " against round 1, all gone: resident memory", {}, {},
              "MB", "round 1", Row::Goal::PlusMB, 1, "at most +1 MB", {}};
    Row photo{"1 MiB picture through ADOSQL, the benchmark's client: time per fetch", {}, {}, "ms",
              "bare loopback server", Row::Goal::Ratio, 3, "at most 3 times", {}};
    Row photoPlain{"1 MiB picture through ADOSQL, a plain blocking client: time per fetch", {}, {}, "ms",
                   "bare loopback server", Row::Goal::Ratio, 3, "at most 3 times", {}};
    // Nothing kept: what the first fetch of a picture costs.
    Row photoChanged{"1 MiB picture through ADOSQL, the file changed before each fetch: time per fetch", {}, {}, "ms",
                     "bare loopback server", Row::Goal::Shown, 0, "-", {}};
    const std::string bigCalls = std::to_string(opt.callMachines * opt.callsEach);
    const std::string smallCalls = std::to_string(opt.smallCallMachines * opt.smallCallsEach);
    Row callsBig{std::to_string(opt.callMachines) + " machines x " + std::to_string(opt.callsEach)
                     + " calls: calls stored a second", {}, {}, "/s", bigCalls + " bare commits", Row::Goal::AtLeast,
                 0.5, "at least 0.5 times", {}};
    Row callsSmall{std::to_string(opt.smallCallMachines) + " machines x " + std::to_string(opt.smallCallsEach)
                       + " calls: calls stored a second", {}, {}, "/s", smallCalls + " bare commits", Row::Goal::AtLeast,
                   0.5, "at least 0.5 times", {}};
    Row callP50{bigCalls + " calls: a call sent to its row visible, p50", {}, {}, "ms", smallCalls + " calls' p50",
                Row::Goal::Shown, 0, "-", {}};
    Row callP99{bigCalls + " calls: a call sent to its row visible, p99", {}, {}, "ms", smallCalls + " calls' p99",
                Row::Goal::Under, 50, "under 50 ms", {}};
    Row startup{"start to listening, a year of history (" + std::to_string(opt.historyCalls) + " calls, "
                    + std::to_string(opt.historyOrders) + " orders)", {}, {}, "ms", "the same file without them",
                Row::Goal::Ratio, 1.5, "at most 1.5 times", {}};
    Row dayMemory{"a compressed day, at its end: resident memory", {}, {}, "MB", "after the start", Row::Goal::PlusMB,
                  10, "within +10 MB", {}};
    Row dayFiles{"a compressed day, at its end: open file descriptors", {}, {}, "", "after the start",
                 Row::Goal::PlusCount, 0, "back to the start's", {}};
    Row dayThreads{"a compressed day, at its end: threads", {}, {}, "", "after the start", Row::Goal::PlusCount, 0,
                   "back to the start's", {}};
    Row dayQuery{"a compressed day, at its end: a customer's goods query, round trip p50", {}, {}, "ms",
                 "after the start", Row::Goal::Ratio, 1.5, "at most 1.5 times", {}};
    Row storm{nStorm + " machines logging on at once, until all hold their welcome", {}, {}, "ms",
              nStorm + " bare commits", Row::Goal::Ratio, 2, "at most 2 times", {}};
    Row cpu{nIdle + " idle machines on line: CPU of one core", {}, {}, "%", "none on line", Row::Goal::Below, 1,
            "under 1% (both)", {}};
    std::vector<double> peaks, logonMs, closeMs;
    // The phone page's flood: per phase, the goods query's p50, p95 and max.
    const std::string conns = std::to_string(opt.floodConnections);
    auto phoneRows = [&](const std::string &how) {
        const std::string what = "phone page, " + conns + " connections logging in " + how + ": goods query ";
        return std::vector<Row>{
            {what + "p50", {}, {}, "ms", "quiet", Row::Goal::Shown, 0, "-", {}},
            {what + "p95", {}, {}, "ms", "quiet", Row::Goal::Under, 50, "under 50 ms", {}},
            {what + "max", {}, {}, "ms", "quiet", Row::Goal::Under, 250, "under 250 ms", {}},
        };
    };
    std::vector<Row> rightRows = phoneRows("with the right PIN");
    std::vector<Row> wrongRows = phoneRows("with wrong PINs from rotating addresses");
    std::vector<double> checked, refused, wrongSeconds, signedIn;

    int failed = 0;
    auto note = [&](Row &row, int run, const std::string &why) {
        ++failed;
        std::printf("  [run %d] %s: FAILED: %s\n", run, row.measure.c_str(), why.c_str());
        std::fflush(stdout);
        if (row.failure.empty())
            row.failure = "run " + std::to_string(run) + ": " + why;
    };
    for (int run = 1; run <= opt.runs; ++run) {
        std::printf("run %d of %d\n", run, opt.runs);
        std::fflush(stdout);
        if (wanted("memory")) {
            MemoryRun m;
            error.clear();
            if (!sc.memory(run, &m, &error))
                note(manyOn, run, error);
            manyOn.figure.push_back(mb(m.manyOnKiB));
            manyOn.baseline.push_back(mb(m.idleKiB));
            for (size_t k = 0; k < gone.size(); ++k) {
                const double kib = k < m.goneKiB.size() ? m.goneKiB[k] : -1;
                gone[k].figure.push_back(kib < 0 ? -1 : mb(kib));
                gone[k].baseline.push_back(mb(m.idleKiB));
            }
            const bool both = m.goneKiB.size() == gone.size() && m.goneKiB.front() >= 0 && m.goneKiB.back() >= 0;
            drift.figure.push_back(both ? mb(m.goneKiB.back()) : -1);
            drift.baseline.push_back(both ? mb(m.goneKiB.front()) : -1);
            peaks.push_back(mb(m.peakKiB));
            logonMs.push_back(m.logonManyMs);
            closeMs.push_back(m.closeManyMs);
        }
        if (wanted("photo")) {
            PhotoRun p;
            error.clear();
            if (!sc.photo(run, &p, &error))
                note(photo, run, error);
            photo.figure.push_back(p.sqlMs);
            photo.baseline.push_back(p.bareMs);
            photoPlain.figure.push_back(p.plainMs);
            photoPlain.baseline.push_back(p.barePlainMs);
            photoChanged.figure.push_back(p.changedMs);
            photoChanged.baseline.push_back(p.bareMs);
        }
        if (wanted("calls")) {
            CallRun big, small;
            error.clear();
            if (!sc.calls(run, opt.smallCallMachines, opt.smallCallsEach, &small, &error))
                note(callsSmall, run, error);
            error.clear();
            if (!sc.calls(run, opt.callMachines, opt.callsEach, &big, &error))
                note(callsBig, run, error);
            callsBig.figure.push_back(big.callsPerSecond);
            callsBig.baseline.push_back(big.barePerSecond);
            callsSmall.figure.push_back(small.callsPerSecond);
            callsSmall.baseline.push_back(small.barePerSecond);
            callP50.figure.push_back(big.p50Ms);
            callP50.baseline.push_back(small.p50Ms);
            callP99.figure.push_back(big.p99Ms);
            callP99.baseline.push_back(small.p99Ms);
        }
        if (wanted("startup")) {
            StartRun st;
            error.clear();
            if (!sc.startup(run, &st, &error))
                note(startup, run, error);
            startup.figure.push_back(st.historyMs);
            startup.baseline.push_back(st.emptyMs);
        }
        if (wanted("day")) {
            DayRun d;
            error.clear();
            if (!sc.day(run, &d, &error))
                note(dayMemory, run, error);
            const bool got = d.endKiB >= 0;
            dayMemory.figure.push_back(got ? mb(d.endKiB) : -1);
            dayMemory.baseline.push_back(d.startKiB < 0 ? -1 : mb(d.startKiB));
            dayFiles.figure.push_back(got ? d.endFds : -1);
            dayFiles.baseline.push_back(d.startFds);
            dayThreads.figure.push_back(got ? d.endThreads : -1);
            dayThreads.baseline.push_back(d.startThreads);
            dayQuery.figure.push_back(got ? d.endQueryMs : -1);
            dayQuery.baseline.push_back(d.startQueryMs);
        }
        if (wanted("storm")) {
            StormRun s;
            error.clear();
            if (!sc.storm(run, &s, &error))
                note(storm, run, error);
            storm.figure.push_back(s.stormMs);
            storm.baseline.push_back(s.commitsMs);
        }
        if (wanted("cpu")) {
            CpuRun c;
            error.clear();
            if (!sc.cpu(run, &c, &error))
                note(cpu, run, error);
            cpu.figure.push_back(c.idlePercent);
            cpu.baseline.push_back(c.nonePercent);
        }
        if (wanted("phone")) {
            PhoneRun p;
            error.clear();
            if (!sc.phone(run, &p, &error))
                note(rightRows.front(), run, error);
            for (auto [rows, spread] : {std::pair{&rightRows, &p.rightPin}, std::pair{&wrongRows, &p.wrongPins}}) {
                (*rows)[0].figure.push_back(spread->p50);
                (*rows)[1].figure.push_back(spread->p95);
                (*rows)[2].figure.push_back(spread->max);
                (*rows)[0].baseline.push_back(p.quiet.p50);
                (*rows)[1].baseline.push_back(p.quiet.p95);
                (*rows)[2].baseline.push_back(p.quiet.max);
            }
            checked.push_back(double(p.checked));
            refused.push_back(double(p.refused));
            wrongSeconds.push_back(p.wrongSeconds);
            signedIn.push_back(double(p.signedIn));
        }
    }

    std::vector<Row> rows;
    if (wanted("memory")) {
        rows.push_back(manyOn);
        rows.insert(rows.end(), gone.begin(), gone.end());
        rows.push_back(drift);
    }
    if (wanted("photo"))
        rows.insert(rows.end(), {photo, photoPlain, photoChanged});
    if (wanted("calls"))
        rows.insert(rows.end(), {callsBig, callsSmall, callP50, callP99});
    if (wanted("startup"))
        rows.push_back(startup);
    if (wanted("day"))
        rows.insert(rows.end(), {dayMemory, dayFiles, dayThreads, dayQuery});
    if (wanted("storm"))
        rows.push_back(storm);
    if (wanted("cpu"))
        rows.push_back(cpu);
    if (wanted("phone")) {
        rows.insert(rows.end(), rightRows.begin(), rightRows.end());
        rows.insert(rows.end(), wrongRows.begin(), wrongRows.end());
    }
    std::printf("\nMedians of %d run(s) of the real BellVoiceServer (%s)\n", opt.runs, opt.server.c_str());
    printTable(rows, opt.runs);
    if (wanted("memory") && measuredMedian(peaks) >= 0)
        std::printf("\nmemory: peak resident (VmHWM) %.1f MB; first wave of %s logged on in %.0f ms, gone from the "
                    "on-line list in %.0f ms (medians)\n",
                    measuredMedian(peaks), n.c_str(), measuredMedian(logonMs), measuredMedian(closeMs));
    if (wanted("phone") && measuredMedian(checked) >= 0)
        std::printf("\nphone: wrong PINs checked (401) %.0f in %.1f s of flood, the rest refused at once (429) %.0f "
                    "(the desk checks at most 10 wrong PINs a minute); right PINs signed in %.0f (medians)\n",
                    measuredMedian(checked), measuredMedian(wrongSeconds), measuredMedian(refused),
                    measuredMedian(signedIn));

    if (!keep)
        fs::remove_all(opt.scratch, ec);
    return failed ? 1 : 0;
}
