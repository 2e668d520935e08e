#pragma once
// The real BellVoiceServer as a benchmark drives it: a home folder copied
// from a prepared template with a fresh port in SetUp.ini, the program
// started offscreen with silent audio and its one-instance guard in a
// runtime folder of its own, its resident memory and CPU time read from
// /proc, and the process killed at the end.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A listening port that was free a moment ago (bound to 0, then released).
uint16_t freePort();

bool writeTextFile(const std::string &path, const std::string &text);
std::string readTextFile(const std::string &path);
// The last `lines` lines of a file, for failure reports.
std::string fileTail(const std::string &path, int lines);

class DeskProcess {
public:
    DeskProcess() = default;
    ~DeskProcess();
    DeskProcess(const DeskProcess &) = delete;
    DeskProcess &operator=(const DeskProcess &) = delete;

    // serverBinary: the BellVoiceServer program; wrap: words put in front of
    // it (a heap profiler, say), empty for none.
    void setProgram(std::string serverBinary, std::vector<std::string> wrap = {});

    // Writes SetUp.ini with a free port into home and starts the program
    // there; returns once it has sent the banner on a fresh connection (it
    // then listens, its set-up done). Retries with another port when the
    // chosen one was taken meanwhile. *error tells what went wrong.
    bool start(const std::string &home, int timeoutMs, std::string *error);
    // Ends the program: SIGKILL, or SIGTERM first when wrapped (a profiler
    // writes its results as the program ends).
    void stop();
    bool running();

    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_serverPid; }
    const std::string &home() const { return m_home; }

    // From /proc/<pid>/status, in KiB; -1 when unreadable.
    long residentKiB() const;
    long peakResidentKiB() const;
    // Its open file descriptors and its threads now; -1 when unreadable.
    long openFiles() const;
    long threads() const;
    // utime + stime of all its threads so far, in seconds; -1 when unreadable.
    double cpuSeconds() const;
    // How long its main thread (the desk's, where customers' lines are
    // served) has waited for a core while ready to run, in ms; -1 when
    // unreadable.
    double mainThreadQueuedMs() const;

    // The program's output and message boxes, for failure reports.
    std::string diagnostics() const;

private:
    bool startOnce(int timeoutMs, std::string *error);
    bool waitBanner(int timeoutMs, std::string *error);
    pid_t findServerPid() const;
    void reap(int graceMs);

    std::string m_binary;
    std::vector<std::string> m_wrap;
    std::string m_home;
    uint16_t m_port = 0;
    pid_t m_child = -1;      // the process we spawned (the wrapper when wrapped)
    pid_t m_serverPid = -1;  // BellVoiceServer itself
};

// Kills the desk that is running, if any; for the benchmark's own SIGINT.
void killRunningDesk();

} // namespace bench
