#pragma once
// What platform.cpp takes from the system's own file (platform_posix.cpp or
// platform_win.cpp).

#include <QString>
#include <QtGlobal>

namespace bv::common::platform {

// The machine's name as the system gives it (computerName() lowers it).
QString nativeComputerName();
// Milliseconds since the system started, wrapping like a 32-bit count.
quint32 realTickCount();

} // namespace bv::common::platform
