#pragma once
// The measurements of bench_server, each on a fresh copy of a prepared desk
// home with the real BellVoiceServer started on it. Every wait has a
// time-out; a scenario that fails says why and the desk is killed.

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

private:
    std::string freshHome(const std::string &name, int run, std::string *error);
    // The program (wrapped if asked) started on a fresh copy of the
    // prepared home.
    bool startDesk(const std::string &name, int run, DeskProcess &desk, std::string *error);

    Options m_opt;
    std::string m_template;
};

} // namespace bench
