// The parts of the platform layer that are the same everywhere: the tick
// count's stand-in for tests, the memory and system texts' parsing. What
// asks the system itself is in platform_posix.cpp and platform_win.cpp,
// one of which is built.
#include "common/platform/platform.h"
#include "common/platform/platform_p.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace bv::common::platform {

// ---- computer name -----------------------------------------------------

QString computerName()
{
    // Adds 32 to the ASCII capitals and leaves letters such as Ä as they are, so the result does
    // not depend on the locale.
    QString s = nativeComputerName();
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// ---- tick count --------------------------------------------------------

namespace {

std::mutex &tickMutex()
{
    // Built on first use, so the clock also works when called from another file's static
    // initialiser.
    static std::mutex m;
    return m;
}

// Hands out a reference to the shared source, so callers hold tickMutex() for as long as they use
// it.
TickSource &tickSource()
{
    static TickSource s;
    return s;
}

} // namespace

quint32 tickCount()
{
    // The source is copied under the lock and called after its release. A test clock may therefore
    // call setTickSource() itself; under the lock that would deadlock, as std::mutex is not
    // recursive.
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

MemoryStatus parseMemInfo(const QByteArray &text)
{
    quint64 total = 0, avail = 0, free = 0, buffers = 0, cached = 0, swapTotal = 0, swapFree = 0;
    bool haveAvail = false;
    for (const QByteArray &raw : text.split('\n')) {
        const qsizetype colon = raw.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = raw.left(colon);
        // simplified() folds the padding: "MemTotal:   2048 kB" gives "2048" and "kB", and so
        // 2097152 bytes. Without a unit value(1) is empty and the number is taken as it is.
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
    // Keeps total - avail below from wrapping in unsigned arithmetic; without a MemTotal line both
    // end up 0.
    avail = qMin(avail, total);
    MemoryStatus s;
    s.totalPhys = total;
    s.availPhys = avail;
    s.totalPageFile = total + swapTotal;
    s.availPageFile = avail + qMin(swapFree, swapTotal);
    // Rounded down: 8000 in total with 3000 available is 5000 * 100 / 8000 = 62 percent. A total
    // of 0 must not reach the division.
    s.memoryLoad = total ? quint32((total - avail) * 100 / total) : 0;
    return s;
}

// ---- system text -------------------------------------------------------

QString osVersionText(const OSVersionRecord &v)
{
    QString text = QStringLiteral("Windows");
    // Second character of the service-pack text, where the 4.x branches look for a release letter:
    // " B" on 4.0 gives " 95 OSR2". A shorter text gives a null QChar, which matches no letter.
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
            text += QStringLiteral(" Millennium Edition");
        }
        break;
    case kPlatformNT:
        // A version not listed here adds no name, and the text goes straight on to the build. 10.0
        // is split by build: 22631 gives " 11", 19045 gives " 10".
        if (v.major == 3 || v.major == 4)
            text += QStringLiteral(" NT %1.%2").arg(v.major).arg(v.minor);
        else if (v.major == 5 && v.minor == 0)
            text += QStringLiteral(" 2000");
        else if (v.major == 5 && v.minor == 1)
            text += QStringLiteral(" XP");
        else if (v.major == 5 && v.minor == 2)
            text += QStringLiteral(" 2003 Server");
        else if (v.major == 6 && v.minor == 0)
            text += QStringLiteral(" Vista");
        // The programs declare Windows 7 to 11 in their manifests, so the
        // version record tells these apart (without it, every later
        // Windows reports itself as 6.2).
        else if (v.major == 6 && v.minor == 1)
            text += QStringLiteral(" 7");
        else if (v.major == 6 && v.minor == 2)
            text += QStringLiteral(" 8");
        else if (v.major == 6 && v.minor == 3)
            text += QStringLiteral(" 8.1");
        else if (v.major == 10 && v.minor == 0)
            text += (v.build & 0xFFFFu) >= 22000 ? QStringLiteral(" 11") : QStringLiteral(" 10");
        break;
    default:
        break;
    }
    // Windows 95 and 98 put version numbers in the high word of the build, so the low 16 bits are
    // printed: 0x040A08AE shows as 2222.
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
        // The size test keeps a lone quote from counting as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style backslash escapes inside the quotes.
        QByteArray out;
        // A backslash is dropped and the byte after it kept, so \" gives a plain quote. A
        // backslash in last position has nothing to escape and stays.
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value.at(i) == '\\' && i + 1 < value.size())
                ++i;
            out.append(value.at(i));
        }
        return QString::fromUtf8(out);
    }
    return QString();
}

} // namespace bv::common::platform
