#pragma once
// Thin layer over the operating-system services both programs need: the
// one-instance guard, the computer name, the millisecond tick count, memory
// figures and the working-set trim, and the text that names the system.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace bv::common::platform {

// Named one-instance guard. The first holder of a name wins; later holders,
// in this process or another, are refused. A guard that cannot be set up at
// all does not refuse. The hold ends when the object is
// destroyed or the process ends in any way (crash and kill included).
class SingleInstance {
public:
    explicit SingleInstance(const QString &name);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    bool isFirst() const { return m_first; }

    // File locked for the name (empty on Windows, where a named mutex is
    // used): $XDG_RUNTIME_DIR/<name, unsafe characters as %XX>.lock, or
    // <temp>/<name>-<uid>.lock without a runtime folder.
    static QString lockFilePath(const QString &name);

private:
    bool m_first = false;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// The computer's name with ASCII letters lowered; the machine name that
// identifies a client.
QString computerName();

// Millisecond tick count; 32 bits, wraps after about 49.7 days.
quint32 tickCount();
// Milliseconds from `then` to `now`, correct across one wrap-around.
constexpr quint32 tickDiff(quint32 now, quint32 then)
{
    return quint32(now - then);
}
// Replaces the clock behind tickCount() (tests); an empty function restores
// the real clock.
using TickSource = std::function<quint32()>;
void setTickSource(TickSource source);

// Hands memory the process no longer uses back to the system.
void trimWorkingSet();
// Resident memory of this process in bytes; -1 when unknown.
qint64 residentBytes();

struct MemoryStatus {
    quint32 memoryLoad = 0; // percentage of physical memory in use
    quint64 totalPhys = 0;
    quint64 availPhys = 0;
    quint64 totalPageFile = 0; // commit limit: memory plus swap
    quint64 availPageFile = 0;
    quint64 totalVirtual = 0; // this process's address space
    quint64 availVirtual = 0;
};
MemoryStatus memoryStatus();
// The memory figures out of the text of /proc/meminfo (swap and address
// space left at zero). Exposed for tests.
MemoryStatus parseMemInfo(const QByteArray &text);

// Windows version record, as the system reports it.
constexpr quint32 kPlatformWin32s = 0;
constexpr quint32 kPlatformWindows = 1; // 95, 98, Me
constexpr quint32 kPlatformNT = 2;
struct OSVersionRecord {
    quint32 platformId = kPlatformNT;
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
    QString csdVersion; // service-pack text
    bool server = false;
};
// "Windows XP(Build 2600:Service Pack 3)" and the like.
QString osVersionText(const OSVersionRecord &v);

// One line that names the running system: the Windows text above, or on
// Linux the distribution and the kernel release.
QString systemText();
// PRETTY_NAME out of the text of an os-release file; empty when absent.
QString prettyNameFromOsRelease(const QByteArray &text);

} // namespace bv::common::platform
