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
    int machines = 1000;             // memory cycles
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
    double gone1KiB = -1;       // after the first cycle, all gone
    double gone2KiB = -1;
    double gone3KiB = -1;       // after two further cycles
    double peakKiB = -1;        // VmHWM at the end
    double logonManyMs = -1;    // first wave: until every machine holds its welcome
    double closeManyMs = -1;    // first wave: until the on-line list is empty
};

struct CpuRun {
    double nonePercent = -1;
    double idlePercent = -1;
};

struct PhotoRun {
    double sqlMs = -1;
    double bareMs = -1;
    double replyBytes = -1;
};

struct StormRun {
    double stormMs = -1;
    double commitsMs = -1;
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

    Options m_opt;
    std::string m_template;
};

} // namespace bench
