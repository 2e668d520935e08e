#pragma once
// The real programs as a user starts them, for the suites that run them
// whole (tests/system, tests/browser): a program of the build's bin folder
// (BV_BIN_DIR) without a screen or a sound device, with a lock folder of
// its own and its message boxes echoed to a file.
//
// tools/windows/test.sh runs those suites again with programs of the
// Windows build under Wine in place of some of ours: BV_WINDOWS_PROGRAMS
// names them (comma-separated, e.g. "BellVoiceServer"), BV_WINDOWS_BIN_DIR
// is the folder of their .exe files and BV_WINE the loader (wine64). A
// Windows program sees the Linux files through Wine's drive Z:, so its home
// and every other path it is given are Z: paths.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace bv::test {

// A program's start-up on a busy 2-core machine (under Wine too).
inline constexpr int kProgramStartMs = 60000;

// The build's bin folder (BV_BIN_DIR).
QString binDir();

// Whether BV_WINDOWS_PROGRAMS names this program ("BellVoiceServer").
bool runsOnWindows(const QString &program);
QString windowsBinDir();
// An absolute Linux path as a Windows program under Wine names it.
QString windowsPath(const QString &path);
// The file of a program named like "BellVoiceServer": the build's, or the
// Windows build's when BV_WINDOWS_PROGRAMS names it.
QString programFile(const QString &name);

class Program {
public:
    // binary: a program of the build's bin folder (the Windows build's for
    // those BV_WINDOWS_PROGRAMS names), or a path to one placed elsewhere; a
    // path ending in .exe runs under Wine. home empty: started without
    // --home, as a user starts it. adjust: changes to the environment, e.g.
    // the user's HOME. more: arguments after the home. noLan: a Linux
    // program runs in a network of its own with nothing on it
    // (tests/support/nolan.h).
    Program(const QString &binary, const QString &home, const QString &runtimeDir, const QString &echoFile,
            const std::function<void(QProcessEnvironment &)> &adjust = {}, const QStringList &more = {},
            bool noLan = false);
    ~Program() { stop(); }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    void stop();
    // Waits for the process to end by itself.
    bool waitEnded(int timeoutMs = kProgramStartMs);
    // The lines of the message boxes it showed.
    QStringList echoed() const;
    // Everything the program printed so far.
    QByteArray output();
    // For failure messages: what the program printed and showed.
    QByteArray diagnostics();

    QProcess proc;

private:
    QString m_echoFile;
    QByteArray m_output;
};

} // namespace bv::test
