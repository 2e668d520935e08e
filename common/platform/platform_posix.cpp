// The platform layer on Linux and other POSIX systems: a lock file for the
// single instance, the monotonic clock, /proc for memory, os-release and
// uname for the system text.
#include "common/platform/platform.h"
#include "common/platform/platform_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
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
    // The per-user runtime folder when there is one; the shared temp folder
    // otherwise, with the user id in the name so users do not meet.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return QDir(runtime).filePath(lockFileName(name));
    QString file = lockFileName(name);
    file.insert(file.size() - int(sizeof(".lock") - 1), QStringLiteral("-%1").arg(::getuid()));
    return QDir(QDir::tempPath()).filePath(file);
}

SingleInstance::SingleInstance(const QString &name)
{
    // Only a guard that is held elsewhere refuses; a guard that cannot be
    // set up at all (no writable folder, no locks on this file system) lets
    // the program run rather than keep it from starting.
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
}

SingleInstance::~SingleInstance()
{
    // The file stays: removing it could let a newcomer lock a fresh file
    // while another process still waits on the old one.
    if (m_fd >= 0)
        ::close(m_fd);
}

// ---- computer name, tick count ----------------------------------------

QString nativeComputerName()
{
    return QSysInfo::machineHostName();
}

quint32 realTickCount()
{
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    // Counts while suspended too, like the Windows tick count.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
#endif
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

// ---- memory ------------------------------------------------------------

void trimWorkingSet()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

qint64 residentBytes()
{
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
}

MemoryStatus memoryStatus()
{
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
}

// ---- system text -------------------------------------------------------

QString systemText()
{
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
}

} // namespace bv::common::platform
