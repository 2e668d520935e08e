/*
 * Runs a server program as a child process for a benchmark and reads its resource use from /proc.
 * start() makes up to three attempts through startOnce(), which ends any earlier child, picks a
 * port, writes the ini file, forks, and lets waitBanner() poll until a connection yields a first
 * line. m_child is the forked process and m_serverPid the measured one; they differ under a
 * wrapper, where findServerPid() searches the process tree. running() tests the child and also
 * reaps it, clearing m_child, which the start and stop logic relies on.
 */
#include "deskprocess.h"

#include "lineclient.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Repeats the pid of the started child for killRunningDesk(), which has no object to ask. There is
// one slot for the whole benchmark, so a second desk started meanwhile replaces the first here.
// Atomic because a signal handler may read it at any moment.
std::atomic<pid_t> g_runningChild{-1};

// Parses the number after the line that begins with key: strtol skips the padding and stops at the
// unit, so "VmRSS:   2048 kB" gives 2048. For a process that is gone the file does not open, no
// line is read and the result is -1.
long statusKiB(pid_t pid, const char *key)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t keyLen = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, keyLen, key) == 0)
            return std::strtol(line.c_str() + keyLen, nullptr, 10);
    return -1;
}

// File name of the program a process runs, from its /proc link. Empty when the link cannot be
// read, as for kernel threads or other users' processes, so such a pid matches no program name.
std::string exeName(pid_t pid)
{
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink() writes no terminating zero; the size passed above leaves one byte for it.
    buf[n] = 0;
    return std::filesystem::path(buf).filename().string();
}

pid_t parentOf(pid_t pid)
{
    const std::string stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last ')'. After "7 (a) b) S 42" the rest reads state S, parent 42.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(paren + 1));
    std::string state;
    long ppid = -1;
    in >> state >> ppid;
    return pid_t(ppid);
}

// A program named without a folder, looked up in PATH (execve does not).
std::string resolveProgram(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current directory, so "::" or a leading ':' becomes
        // "./name".
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Found nowhere: the bare name goes on to execve(), whose failure the child then writes to the
    // log.
    return name;
}

} // namespace

// Binding to port 0 lets the kernel choose, and getsockname() tells what it chose. Any failure
// gives 0, which startOnce() reports as no free port.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool writeTextFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f);
}

// Reads to the end of the stream instead of asking for the size first, since files in /proc report
// a size of 0. A missing file gives an empty string, the same as an empty one.
std::string readTextFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string fileTail(const std::string &path, int lines)
{
    const std::string all = readTextFile(path);
    size_t pos = all.size();
    // Steps back over lines + 1 newlines, because the first one found normally closes the last
    // line. For "a\nb\nc\n" and lines = 1 it finds the newlines at 5 and 3 and returns "\nc\n",
    // with the newline before the tail included.
    for (int i = 0; i <= lines && pos > 0; ++i) {
        const size_t nl = all.rfind('\n', pos - 1);
        if (nl == std::string::npos) {
            pos = 0;
            break;
        }
        pos = nl;
    }
    return all.substr(pos);
}

void killRunningDesk()
{
    const pid_t pid = g_runningChild.load();
    // With no child the slot holds -1, and negating that would aim the signal at process 1.
    if (pid > 0)
        ::kill(-pid, SIGKILL); // its own process group: the wrapper and the program
}

// May block for up to two minutes when a wrapper is set, since stop() waits for it to finish its
// work.
DeskProcess::~DeskProcess()
{
    stop();
}

// Takes effect at the next start. stop() reads m_wrap too, to choose between SIGTERM and SIGKILL,
// so change it while no desk runs.
void DeskProcess::setProgram(std::string serverBinary, std::vector<std::string> wrap)
{
    m_binary = std::move(serverBinary);
    m_wrap = std::move(wrap);
}

bool DeskProcess::start(const std::string &home, int timeoutMs, std::string *error)
{
    m_home = home;
    std::filesystem::create_directories(home + "/runtime");
    // Another program on this machine may take the port between our probe
    // and the server's listen: then the server ends with its start failure
    // message and we try again with another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(timeoutMs, error))
            return true;
        // m_child tells the two kinds of failure apart. It is -1 when the program ended or was not
        // forked at all, and these cases use up the remaining attempts.
        if (m_child > 0)
            return false; // running but not answering: no point in retrying
    }
    return false;
}

bool DeskProcess::startOnce(int timeoutMs, std::string *error)
{
    stop();
    m_port = freePort();
    if (m_port == 0) {
        *error = "no free port";
        return false;
    }
    if (!writeTextFile(m_home + "/SetUp.ini", "[System]\r\nPort=" + std::to_string(m_port) + "\r\n")) {
        *error = "cannot write " + m_home + "/SetUp.ini";
        return false;
    }

    // Everything the child needs is made before fork(): after it only
    // async-signal-safe calls.
    std::vector<std::string> args = m_wrap;
    // The wrapper alone is looked up in PATH. The server binary is passed on as given, so without
    // a wrapper it needs a path that execve() can open.
    if (!args.empty())
        args.front() = resolveProgram(args.front());
    args.push_back(m_binary);
    args.push_back("--home");
    args.push_back(m_home);
    // argv points into the strings of args, so args must not change from here until execve(). The
    // same holds for envp and env further down.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    // Drops inherited values of the names set below: a name present twice would leave it to the
    // program's lookup which value wins. BV_MESSAGEBOX_ANSWER is dropped and not set again.
    auto replaced = [](std::string_view kv) {
        for (const char *name : {"QT_QPA_PLATFORM=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=",
                                 "BV_MESSAGEBOX_ECHO=", "BV_MESSAGEBOX_ANSWER="})
            if (kv.substr(0, std::strlen(name)) == name)
                return true;
        return false;
    };
    for (char **e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("SDL_AUDIODRIVER=dummy");
    // The one-instance guard lives here, so it never meets a desk that a
    // developer or a test runs on the same machine.
    env.push_back("XDG_RUNTIME_DIR=" + m_home + "/runtime");
    // Message boxes are written to a file instead of waiting for a click.
    env.push_back("BV_MESSAGEBOX_ECHO=" + m_home + "/boxes.txt");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string logPath = m_home + "/output.txt";
    // Appending keeps the output of a failed attempt when the next one starts in the same home.
    // O_CLOEXEC closes this descriptor at execve(), while the copies made by dup2() stay open as
    // stdout and stderr.
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        if (logFd >= 0)
            ::close(logFd);
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // The server must not outlive a benchmark that dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no death signal will come; a changed
        // parent pid reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Reached when execve() has failed. The text lands in the log, and the parent sees a
        // program that ended before listening.
        static const char msg[] = "bench_server: cannot execute the program\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
        ::_exit(127);
    }
    if (logFd >= 0)
        ::close(logFd);
    m_child = pid;
    // execve() keeps the pid, so without a wrapper the forked process is the server. Under a
    // wrapper its pid is unknown until the banner has come.
    m_serverPid = m_wrap.empty() ? pid : -1;
    g_runningChild = pid;

    if (!waitBanner(timeoutMs, error)) {
        // A child that has ended gets its output added to the error and lets start() retry. One
        // that still runs keeps m_child set and is left alive until stop(), the next start or the
        // destructor.
        if (!running()) {
            *error += "\n" + diagnostics();
            m_child = -1;
        }
        return false;
    }
    if (m_serverPid < 0) {
        m_serverPid = findServerPid();
        if (m_serverPid < 0) {
            *error = "cannot find the BellVoiceServer process under the wrapper";
            return false;
        }
    }
    return true;
}

bool DeskProcess::waitBanner(int timeoutMs, std::string *error)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Checked before each connection attempt, so a program that fails at start-up is noticed
        // within one round and not at the deadline.
        if (!running()) {
            *error = "the program ended before listening";
            return false;
        }
        LineClient c;
        std::string why;
        if (c.connectTo(m_port, {}, 2000, &why)) {
            std::string_view banner;
            // At least 1 ms is left for the banner even if connecting used up the time.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (c.readLine(&banner, int(std::max<long>(left.count(), 1))))
                return true;
            *error = "no banner";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *error = "not listening within " + std::to_string(timeoutMs / 1000) + " s";
    return false;
}

// Looks for a process that runs the same program file name and descends from m_child. The ancestry
// check keeps a server started by someone else from being measured.
pid_t DeskProcess::findServerPid() const
{
    const std::string want = std::filesystem::path(m_binary).filename().string();
    DIR *d = ::opendir("/proc");
    if (!d)
        return -1;
    pid_t found = -1;
    while (dirent *e = ::readdir(d)) {
        // Entries of /proc that are not processes have names that atol() turns into 0, and are
        // skipped.
        const pid_t pid = pid_t(std::atol(e->d_name));
        if (pid <= 0 || exeName(pid) != want)
            continue;
        // Starts at the process itself, so a wrapper that replaces itself with the program is
        // found too. The climb ends at process 1, or at -1 when a parent has vanished.
        for (pid_t p = pid; p > 1; p = parentOf(p)) {
            if (p == m_child) {
                found = pid;
                break;
            }
        }
        if (found > 0)
            break;
    }
    ::closedir(d);
    return found;
}

bool DeskProcess::running()
{
    if (m_child <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_child, &status, WNOHANG);
    // waitpid() hands out the end of a child once and frees its pid. Both copies are cleared at
    // once, so that no later signal reaches an unrelated process given the same number.
    if (r == m_child) {
        m_child = -1;
        g_runningChild = -1;
        return false;
    }
    return true;
}

// Returns when the child has ended or the grace time is over; the caller tells which by m_child.
void DeskProcess::reap(int graceMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    while (running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void DeskProcess::stop()
{
    if (m_child <= 0)
        return;
    if (!m_wrap.empty() && m_serverPid > 0) {
        // A profiler around the program writes its results when the program
        // ends; give it the time to do so.
        ::kill(m_serverPid, SIGTERM);
        reap(120000);
    }
    // Still set when there is no wrapper or the grace time ran out. The child is signalled by pid
    // as well as by group, because the group exists only once the child has run setpgid().
    if (m_child > 0) {
        ::kill(-m_child, SIGKILL);
        ::kill(m_child, SIGKILL);
        // Blocks until the killed child is collected, so it leaves no zombie and its port is
        // released before the next start.
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    m_child = -1;
    m_serverPid = -1;
    g_runningChild = -1;
}

long DeskProcess::residentKiB() const
{
    return m_serverPid > 0 ? statusKiB(m_serverPid, "VmRSS:") : -1;
}

long DeskProcess::peakResidentKiB() const
{
    return m_serverPid > 0 ? statusKiB(m_serverPid, "VmHWM:") : -1;
}

long DeskProcess::openFiles() const
{
    if (m_serverPid <= 0)
        return -1;
    DIR *d = ::opendir(("/proc/" + std::to_string(m_serverPid) + "/fd").c_str());
    if (!d)
        return -1;
    long n = 0;
    // Skips "." and "..". The descriptor opendir() uses belongs to the benchmark, so it is not
    // counted.
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

// The same parser serves here, but this line of the status file has no unit: the result is a plain
// count.
long DeskProcess::threads() const
{
    return m_serverPid > 0 ? statusKiB(m_serverPid, "Threads:") : -1;
}

double DeskProcess::cpuSeconds() const
{
    if (m_serverPid <= 0)
        return -1;
    const std::string stat = readTextFile("/proc/" + std::to_string(m_serverPid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -1;
    // After the command name: state (field 3) ... utime (14), stime (15).
    std::istringstream in(stat.substr(paren + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The first word after the ')' is field 3, so i carries the field's own number. With 100 ticks
    // a second, utime 250 and stime 50 give 3.0 s.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double DeskProcess::mainThreadQueuedMs() const
{
    if (m_serverPid <= 0)
        return -1;
    const std::string pid = std::to_string(m_serverPid);
    // Time on a core, time waiting on a run queue (both ns), time slices.
    std::istringstream in(readTextFile("/proc/" + pid + "/task/" + pid + "/schedstat"));
    unsigned long long running = 0, waiting = 0;
    if (!(in >> running >> waiting))
        return -1;
    return double(waiting) / 1e6;
}

// Works from files in the home folder, so it can still be called after the program has ended.
std::string DeskProcess::diagnostics() const
{
    return "program output (tail):\n" + fileTail(m_home + "/output.txt", 15) + "\nmessage boxes:\n"
        + readTextFile(m_home + "/boxes.txt");
}

} // namespace bench
