#include "common/platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysinfo.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bv::common::platform {

// ---- single instance ---------------------------------------------------

namespace {

// Readable and injective: safe ASCII stays, every other UTF-8 byte becomes
// %XX ("%" itself is not safe, so two names never share a file). Very long
// names are cut and made unique again with a hash.
QString lockFileName(const QString &name)
{
    QString out;
    const QByteArray utf8 = name.toUtf8();
    for (char ch : utf8) {
        const uchar c = uchar(ch);
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (safe)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    // Leading dots would make the file hidden or name "." / "..".
    if (out.startsWith(u'.'))
        out.prepend(u'_');
    if (out.size() > 160) {
        const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
        out = out.left(110) + u'-' + QString::fromLatin1(hash);
    }
    return out + QStringLiteral(".lock");
}

} // namespace

QString SingleInstance::lockFilePath(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return QString();
#else
    // The per-user runtime folder when there is one; the shared temp folder
    // otherwise, with the user id in the name so users do not meet.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return QDir(runtime).filePath(lockFileName(name));
    QString file = lockFileName(name);
    file.insert(file.size() - int(sizeof(".lock") - 1), QStringLiteral("-%1").arg(::getuid()));
    return QDir(QDir::tempPath()).filePath(file);
#endif
}

SingleInstance::SingleInstance(const QString &name)
{
    // Only a guard that is held elsewhere refuses; a guard that cannot be
    // set up at all (no writable folder, no locks on this file system) lets
    // the program run rather than keep it from starting.
#ifdef Q_OS_WIN
    HANDLE h = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    const DWORD err = GetLastError();
    if (!h) {
        // Held by a process of another user whose mutex we may not open.
        m_first = err != ERROR_ACCESS_DENIED;
        if (m_first)
            qWarning("single-instance guard unavailable (error %lu)", err);
        return;
    }
    if (err == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return;
    }
    m_handle = h;
    m_first = true;
#else
    const QString path = lockFilePath(name);
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        qWarning("single-instance guard unavailable: %s: %s", native.constData(),
                 std::strerror(errno));
        m_first = true;
        return;
    }
    // flock belongs to the open file description: a second open() in this
    // same process is refused too, and the kernel drops the lock with the
    // last descriptor, so a killed holder leaves nothing behind.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int e = errno;
        ::close(fd);
        m_first = e != EWOULDBLOCK;
        if (m_first)
            qWarning("single-instance guard unavailable: %s: %s", native.constData(),
                     std::strerror(e));
        return;
    }
    m_fd = fd;
    m_first = true;
#endif
}

SingleInstance::~SingleInstance()
{
#ifdef Q_OS_WIN
    if (m_handle) {
        ReleaseMutex(m_handle);
        CloseHandle(m_handle);
    }
#else
    // The file stays: removing it could let a newcomer lock a fresh file
    // while another process still waits on the old one.
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

// ---- computer name -----------------------------------------------------

namespace {
QString lowerAscii(QString s)
{
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}
} // namespace

QString computerName()
{
#ifdef Q_OS_WIN
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(buf, &len))
        return lowerAscii(QString::fromWCharArray(buf, int(len)));
#endif
    return lowerAscii(QSysInfo::machineHostName());
}

// ---- tick count --------------------------------------------------------

namespace {

quint32 realTickCount()
{
#ifdef Q_OS_WIN
    return quint32(GetTickCount());
#else
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    // Counts while suspended too, like the Windows tick count.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
#endif
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
#endif
}

std::mutex &tickMutex()
{
    static std::mutex m;
    return m;
}

TickSource &tickSource()
{
    static TickSource s;
    return s;
}

} // namespace

quint32 tickCount()
{
    TickSource source;
    {
        std::lock_guard lock(tickMutex());
        source = tickSource();
    }
    return source ? source() : realTickCount();
}

void setTickSource(TickSource source)
{
    std::lock_guard lock(tickMutex());
    tickSource() = std::move(source);
}

// ---- memory ------------------------------------------------------------

#ifdef Q_OS_WIN
namespace {
struct Psapi {
    using EmptyFn = BOOL(WINAPI *)(HANDLE);
    struct Counters {
        DWORD cb;
        DWORD PageFaultCount;
        SIZE_T PeakWorkingSetSize;
        SIZE_T WorkingSetSize;
        SIZE_T QuotaPeakPagedPoolUsage;
        SIZE_T QuotaPagedPoolUsage;
        SIZE_T QuotaPeakNonPagedPoolUsage;
        SIZE_T QuotaNonPagedPoolUsage;
        SIZE_T PagefileUsage;
        SIZE_T PeakPagefileUsage;
    };
    using InfoFn = BOOL(WINAPI *)(HANDLE, Counters *, DWORD);
    EmptyFn emptyWorkingSet = nullptr;
    InfoFn processMemoryInfo = nullptr;
};

// psapi.dll is loaded on first use; when it cannot be loaded the calls do
// nothing.
const Psapi &psapi()
{
    static const Psapi p = [] {
        Psapi r;
        if (HMODULE lib = LoadLibraryW(L"psapi.dll")) {
            r.emptyWorkingSet =
                reinterpret_cast<Psapi::EmptyFn>(GetProcAddress(lib, "EmptyWorkingSet"));
            r.processMemoryInfo =
                reinterpret_cast<Psapi::InfoFn>(GetProcAddress(lib, "GetProcessMemoryInfo"));
        }
        return r;
    }();
    return p;
}
} // namespace
#endif

void trimWorkingSet()
{
#ifdef Q_OS_WIN
    if (psapi().emptyWorkingSet)
        psapi().emptyWorkingSet(GetCurrentProcess());
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

qint64 residentBytes()
{
#ifdef Q_OS_WIN
    Psapi::Counters c{};
    c.cb = sizeof(c);
    if (psapi().processMemoryInfo && psapi().processMemoryInfo(GetCurrentProcess(), &c, sizeof(c)))
        return qint64(c.WorkingSetSize);
    return -1;
#else
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() < 2)
        return -1;
    bool ok = false;
    const qint64 pages = parts.at(1).toLongLong(&ok);
    if (!ok)
        return -1;
    return pages * qint64(sysconf(_SC_PAGESIZE));
#endif
}

MemoryStatus parseMemInfo(const QByteArray &text)
{
    quint64 total = 0, avail = 0, free = 0, buffers = 0, cached = 0, swapTotal = 0, swapFree = 0;
    bool haveAvail = false;
    for (const QByteArray &raw : text.split('\n')) {
        const qsizetype colon = raw.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = raw.left(colon);
        QList<QByteArray> rest = raw.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        quint64 value = rest.value(0).toULongLong(&ok);
        if (!ok)
            continue;
        if (rest.value(1) == "kB")
            value *= 1024;
        if (key == "MemTotal")
            total = value;
        else if (key == "MemAvailable") {
            avail = value;
            haveAvail = true;
        } else if (key == "MemFree")
            free = value;
        else if (key == "Buffers")
            buffers = value;
        else if (key == "Cached")
            cached = value;
        else if (key == "SwapTotal")
            swapTotal = value;
        else if (key == "SwapFree")
            swapFree = value;
    }
    // Kernels before 3.14 have no MemAvailable.
    if (!haveAvail)
        avail = free + buffers + cached;
    avail = qMin(avail, total);
    MemoryStatus s;
    s.totalPhys = total;
    s.availPhys = avail;
    s.totalPageFile = total + swapTotal;
    s.availPageFile = avail + qMin(swapFree, swapTotal);
    s.memoryLoad = total ? quint32((total - avail) * 100 / total) : 0;
    return s;
}

MemoryStatus memoryStatus()
{
#ifdef Q_OS_WIN
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof(m);
    MemoryStatus s;
    if (GlobalMemoryStatusEx(&m)) {
        s.memoryLoad = m.dwMemoryLoad;
        s.totalPhys = m.ullTotalPhys;
        s.availPhys = m.ullAvailPhys;
        s.totalPageFile = m.ullTotalPageFile;
        s.availPageFile = m.ullAvailPageFile;
        s.totalVirtual = m.ullTotalVirtual;
        s.availVirtual = m.ullAvailVirtual;
    }
    return s;
#else
    MemoryStatus s;
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly))
        s = parseMemInfo(f.readAll());
#ifdef Q_OS_LINUX
    if (s.totalPhys == 0) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0) {
            const quint64 unit = si.mem_unit ? si.mem_unit : 1;
            s.totalPhys = quint64(si.totalram) * unit;
            s.availPhys = quint64(si.freeram + si.bufferram) * unit;
            s.totalPageFile = s.totalPhys + quint64(si.totalswap) * unit;
            s.availPageFile = s.availPhys + quint64(si.freeswap) * unit;
            s.memoryLoad = s.totalPhys
                ? quint32((s.totalPhys - qMin(s.availPhys, s.totalPhys)) * 100 / s.totalPhys)
                : 0;
        }
    }
#endif
    // Address space: the process limit when one is set, else the usual
    // 47-bit user half of a 64-bit system (3 GiB on 32-bit).
    quint64 space = sizeof(void *) == 8 ? (quint64(1) << 47) : (quint64(3) << 30);
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        space = qMin<quint64>(space, rl.rlim_cur);
    s.totalVirtual = space;
    quint64 used = 0;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly))
        used = statm.readAll().simplified().split(' ').value(0).toULongLong()
            * quint64(sysconf(_SC_PAGESIZE));
    s.availVirtual = space > used ? space - used : 0;
    return s;
#endif
}

// ---- system text -------------------------------------------------------

QString osVersionText(const OSVersionRecord &v)
{
    QString text = QStringLiteral("Windows");
    const QChar sp2 = v.csdVersion.size() > 1 ? v.csdVersion.at(1) : QChar();
    switch (v.platformId) {
    case kPlatformWin32s:
        text += QStringLiteral(" %1.%2").arg(v.major).arg(v.minor);
        break;
    case kPlatformWindows:
        if (v.major == 4 && v.minor == 0) {
            text += QStringLiteral(" 95");
            if (sp2 == u'B' || sp2 == u'C')
                text += QStringLiteral(" OSR2");
        } else if (v.major == 4 && v.minor == 10) {
            text += QStringLiteral(" 98");
            if (sp2 == u'A')
                text += QStringLiteral(" Second Edition");
        } else if (v.major == 4 && v.minor == 90) {
            text += QStringLiteral(" Millenium Edition");
        }
        break;
    case kPlatformNT:
        if (v.major == 3 || v.major == 4)
            text += QStringLiteral(" NT %1.%2").arg(v.major).arg(v.minor);
        else if (v.major == 5 && v.minor == 0)
            text += QStringLiteral(" 2000");
        else if (v.major == 5 && v.minor == 1)
            text += QStringLiteral(" XP");
        else if (v.major == 5 && v.minor == 2)
            text += QStringLiteral(" 2003 Server");
        else if (v.major == 6)
            text += QStringLiteral(" Vista");
        break;
    default:
        break;
    }
    text += QStringLiteral("(Build %1:%2)").arg(v.build & 0xFFFFu).arg(v.csdVersion);
    return text;
}

QString prettyNameFromOsRelease(const QByteArray &text)
{
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_NAME=") - 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style backslash escapes inside the quotes.
        QByteArray out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value.at(i) == '\\' && i + 1 < value.size())
                ++i;
            out.append(value.at(i));
        }
        return QString::fromUtf8(out);
    }
    return QString();
}

QString systemText()
{
#ifdef Q_OS_WIN
    // The extended record first, the basic one when that is refused.
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996)
#endif
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof(ex);
    BOOL ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex));
    if (!ok) {
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex));
    }
#ifdef _MSC_VER
#pragma warning(pop)
#endif
    OSVersionRecord v;
    if (ok) {
        v.platformId = ex.dwPlatformId;
        v.major = ex.dwMajorVersion;
        v.minor = ex.dwMinorVersion;
        v.build = ex.dwBuildNumber;
        v.csdVersion = QString::fromWCharArray(ex.szCSDVersion);
        v.server = ex.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)
            && ex.wProductType != VER_NT_WORKSTATION;
    }
    return osVersionText(v);
#else
    QString name;
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            name = prettyNameFromOsRelease(f.readAll());
            if (!name.isEmpty())
                break;
        }
    }
    if (name.isEmpty())
        name = QSysInfo::prettyProductName();
    utsname u{};
    if (uname(&u) == 0)
        return name + QStringLiteral("(Kernel %1)").arg(QString::fromLocal8Bit(u.release));
    return name;
#endif
}

} // namespace bv::common::platform
