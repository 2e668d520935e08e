// The platform layer on Windows: a named mutex for the single instance,
// the system's tick count, psapi and the memory status for memory, the
// version record for the system text.
#include "common/platform/platform.h"
#include "common/platform/platform_p.h"

#include <QSysInfo>

// winsock2.h before windows.h: the sockets files of this library share a
// unity batch with this one.
#include <winsock2.h>
#include <windows.h>

namespace bv::common::platform {

// ---- single instance ---------------------------------------------------

QString SingleInstance::lockFilePath(const QString &name)
{
    Q_UNUSED(name);
    return QString();   // a named mutex, no file
}

SingleInstance::SingleInstance(const QString &name)
{
    // Only a guard that is held elsewhere refuses; a guard that cannot be
    // set up at all lets the program run rather than keep it from starting.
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
}

SingleInstance::~SingleInstance()
{
    if (m_handle) {
        ReleaseMutex(m_handle);
        CloseHandle(m_handle);
    }
}

// ---- computer name, tick count ----------------------------------------

QString nativeComputerName()
{
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(buf, &len))
        return QString::fromWCharArray(buf, int(len));
    return QSysInfo::machineHostName();
}

quint32 realTickCount()
{
    return quint32(GetTickCount());
}

// ---- memory ------------------------------------------------------------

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
            // Through a plain function pointer: GetProcAddress's type says
            // nothing of the function's own.
            using Plain = void (*)();
            r.emptyWorkingSet = reinterpret_cast<Psapi::EmptyFn>(
                reinterpret_cast<Plain>(GetProcAddress(lib, "EmptyWorkingSet")));
            r.processMemoryInfo = reinterpret_cast<Psapi::InfoFn>(
                reinterpret_cast<Plain>(GetProcAddress(lib, "GetProcessMemoryInfo")));
        }
        return r;
    }();
    return p;
}
} // namespace

void trimWorkingSet()
{
    if (psapi().emptyWorkingSet)
        psapi().emptyWorkingSet(GetCurrentProcess());
}

qint64 residentBytes()
{
    Psapi::Counters c{};
    c.cb = sizeof(c);
    if (psapi().processMemoryInfo && psapi().processMemoryInfo(GetCurrentProcess(), &c, sizeof(c)))
        return qint64(c.WorkingSetSize);
    return -1;
}

MemoryStatus memoryStatus()
{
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
}

// ---- system text -------------------------------------------------------

QString systemText()
{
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
}

} // namespace bv::common::platform
