#pragma once
// The measurements of bench_server, each on a fresh copy of a prepared desk
// home with the real BellVoiceServer started on it. Every wait has a
// time-out; a scenario that fails says why and the desk is killed.

#include <functional>
#include <string>
#include <vector>

namespace bench {

class DeskProcess;

struct Options {
    std::string server;              // BellVoiceServer
    std::vector<std::string> wrap;   // e.g. {"heaptrack", "-o", "/tmp/x"}
    std::string scratch;             // homes and SQLite files, on the build's disk
    int runs = 3;
    int machines = 1000;             // memory rounds
    int memoryRounds = 5;            // the same room logging on and leaving
    int callMachines = 100;          // the call storm: machines ...
    int callsEach = 50;              // ... each sending this many calls
    int smallCallMachines = 50;      // the same storm at a fifth of the calls
    int smallCallsEach = 20;
    int historyCalls = 1000000;      // start-up on a year of history
    int historyOrders = 200000;
    int startsPerRun = 3;            // starts of each file per run (median)
    int dayMachines = 300;           // the compressed day
    int dayRounds = 10;
    int dayCalls = 5000;
    int dayOrders = 2000;
    int storm = 500;                 // machines logging on at once
    int idleMachines = 50;           // CPU with idle machines on line
    int settleSeconds = 30;          // after all are gone, before reading memory
    int onlineSettleSeconds = 10;    // after all are on line, before reading memory
    int cpuSeconds = 20;             // CPU measuring window
    int photoFetches = 20;           // timed fetches per run, after one warm-up
    int floodSeconds = 20;           // each phase of the phone page's log-in flood, and the quiet run
    int floodConnections = 8;        // log-ins under way at once
    int customerPaceMs = 20;         // one goods query this often during a phase
    int startTimeoutMs = 90000;      // program start on a busy machine
    int phaseTimeoutMs = 300000;     // one log-on wave or one wait for the on-line count
};

// One run's figures; -1 where the run did not get that far.
struct MemoryRun {
    double idleKiB = -1;
    double manyOnKiB = -1;      // machines from as many addresses, on line
    double oneOnKiB = -1;       // the same number from one address, on line
    std::vector<double> goneKiB; // after each round, all gone and settled
    double peakKiB = -1;        // VmHWM at the end
    double logonManyMs = -1;    // first wave: until every machine holds its welcome
    double closeManyMs = -1;    // first wave: until the on-line list is empty
};

struct CpuRun {
    double nonePercent = -1;
    double idlePercent = -1;
};

struct PhotoRun {
    double sqlMs = -1;          // the benchmark's own client
    double bareMs = -1;
    double plainMs = -1;        // a plain blocking client
    double barePlainMs = -1;
    double changedMs = -1;      // the benchmark's client, the file changed before each fetch
    double replyBytes = -1;
};

struct StormRun {
    double stormMs = -1;
    double commitsMs = -1;
};

struct CallRun {
    int calls = 0;
    double callsPerSecond = -1;  // every call seen stored
    double barePerSecond = -1;   // bare INSERT + COMMIT into the desk's Call table
    double p50Ms = -1, p99Ms = -1, maxMs = -1; // a call sent to its row visible to another connection
    double deskCpuPercent = -1;  // the desk's CPU over the storm, % of one core
};

struct StartRun {
    double historyMs = -1;      // start to listening, with the year of history
    double emptyMs = -1;        // the same program on the same file without it
    double fileMB = -1;
};

struct DayRun {
    double startKiB = -1, endKiB = -1;
    double startFds = -1, endFds = -1;
    double startThreads = -1, endThreads = -1;
    double startQueryMs = -1, endQueryMs = -1; // the goods query's round trip, median
    double dayMs = -1;
    int confirmed = 0, refused = 0;
};

// A customer's goods query during a phase: waits in ms.
struct Spread {
    double p50 = -1;
    double p95 = -1;
    double max = -1;
    int count = 0;
};

struct PhoneRun {
    Spread quiet;          // no log-ins
    Spread wrongPins;      // wrong PINs from rotating addresses
    Spread rightPin;       // the right PIN: every log-in derives the key
    long checked = -1;     // wrong PINs checked (401) during the flood of wrong ones
    long refused = -1;     // log-ins refused at once (429) meanwhile
    double wrongSeconds = -1;
    long signedIn = -1;    // right PINs accepted (303)
    double rightSeconds = -1;
    double quietCpu = -1, wrongCpu = -1, rightCpu = -1; // the desk's CPU, % of one core
    double wrongFloodCpu = -1, rightFloodCpu = -1;      // the flood's own thread, % of one core
    // The desk's main thread, ready but waiting for a core, ms in all.
    double quietQueuedMs = -1, wrongQueuedMs = -1, rightQueuedMs = -1;
};

class Scenarios {
public:
    explicit Scenarios(Options options) : m_opt(std::move(options)) {}

    // The first start of the program on an empty home makes the database
    // and SetUp.ini; then the cafe's settings and one goods row with a
    // 1 MiB picture are written into it with sqlite3 while it is down.
    bool prepareTemplate(std::string *error);

    bool memory(int run, MemoryRun *out, std::string *error);
    bool cpu(int run, CpuRun *out, std::string *error);
    bool photo(int run, PhotoRun *out, std::string *error);
    bool storm(int run, StormRun *out, std::string *error);
    // `machines` log on, then each sends `each` text calls, the next as soon
    // as the previous one is stored (read from the desk's file by a
    // connection of the benchmark's own); against as many bare commits.
    bool calls(int run, int machines, int each, CallRun *out, std::string *error);
    // Start to listening on a file holding a year of calls and orders
    // (the history setting keeps them all), against the same file without.
    bool startup(int run, StartRun *out, std::string *error);
    // A day in a few minutes: machines logging on and off in rounds, calls
    // and orders, half the orders confirmed and some refused on the phone
    // page; the desk at the end against the desk after its start.
    bool day(int run, DayRun *out, std::string *error);
    // The desk with its phone page on and a staff PIN set: a customer's
    // goods query, quiet, then while 8 connections log in with the right
    // PIN, then with wrong PINs from rotating addresses (the desk-wide limit
    // of wrong PINs, once reached, still holds a minute later: the right
    // PIN goes first).
    bool phone(int run, PhoneRun *out, std::string *error);

private:
    std::string freshHome(const std::string &name, int run, std::string *error);
    // The program (wrapped if asked) started on a fresh copy of the
    // prepared home, which `prepare` may change first.
    using Prepare = std::function<bool(const std::string &home, std::string *error)>;
    bool startDesk(const std::string &name, int run, DeskProcess &desk, std::string *error,
                   const Prepare &prepare = {});

    // The prepared home with a year of history added (made once).
    bool prepareHistory(std::string *error);

    Options m_opt;
    std::string m_template;
    std::string m_historyTemplate;
};

} // namespace bench
