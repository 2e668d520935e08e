/*
 * Starts a program in a prepared environment and gathers what it prints and shows. The constructor
 * sets up the environment, then the arguments, then chooses between a native start and one through
 * Wine, and returns without waiting for the program to come up. Printed text is drained from the
 * process into m_output, while message boxes are read afresh from the echo file.
 */
#include "tests/support/program.h"

#include "tests/support/nolan.h"

#include "tests/support/files.h"

#include <QDir>

namespace bv::test {

QString binDir()
{
    return qEnvironmentVariable("BV_BIN_DIR");
}

bool runsOnWindows(const QString &program)
{
    return qEnvironmentVariable("BV_WINDOWS_PROGRAMS").split(u',', Qt::SkipEmptyParts).contains(program);
}

QString windowsBinDir()
{
    return qEnvironmentVariable("BV_WINDOWS_BIN_DIR");
}

QString windowsPath(const QString &path)
{
    // "/tmp/a" becomes "Z:\tmp\a". An empty path stays empty, so that an unset folder does not
    // turn into a bare drive name.
    return path.isEmpty() ? path : QStringLiteral("Z:") + QString(path).replace(u'/', u'\\');
}

QString programFile(const QString &name)
{
    return runsOnWindows(name) ? QDir(windowsBinDir()).filePath(name + QStringLiteral(".exe"))
                               : QDir(binDir()).filePath(name);
}

Program::Program(const QString &binary, const QString &home, const QString &runtimeDir, const QString &echoFile,
                 const std::function<void(QProcessEnvironment &)> &adjust, const QStringList &more, bool noLan)
    : m_echoFile(echoFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), echoFile);
    // An answer inherited from the environment of the test run must not reach the program; adjust,
    // called next, can still set one.
    env.remove(QStringLiteral("BV_MESSAGEBOX_ANSWER"));
    if (adjust)
        adjust(env);
    const bool named = !binary.contains(u'/');
    const bool windows = named ? runsOnWindows(binary) : binary.endsWith(QLatin1String(".exe"));
    QStringList args;
    if (!home.isEmpty())
        args = {QStringLiteral("--home"), windows ? windowsPath(home) : home};
    args += more;
    if (windows) {
        // Wine hands the programs only the variables it does not keep
        // for itself; those of Qt go with a WINE prefix.
        env.insert(QStringLiteral("WINEQT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("WINEQT_QPA_FONTDIR"), windowsPath(QStringLiteral("/usr/share/fonts/truetype/wqy")));
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // Qt's warnings to standard error, for diagnostics(), where a
        // program without a console would send them to a debugger.
        env.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // The DLLs and Qt's plugins sit beside the programs; a program
        // from elsewhere (the tests' folder) finds them there too.
        env.insert(QStringLiteral("WINEPATH"), windowsPath(windowsBinDir()));
        env.insert(QStringLiteral("WINEQT_PLUGIN_PATH"), windowsPath(windowsBinDir()));
        env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), windowsPath(echoFile));
        // The process started here is Wine's loader, so the program becomes its first argument,
        // ahead of --home and the others.
        args.prepend(named ? programFile(binary) : binary);
        proc.setProgram(qEnvironmentVariable("BV_WINE", QStringLiteral("wine64")));
    } else {
        QString program = named ? programFile(binary) : binary;
        // This may rewrite both the program and the arguments, so it comes after the list is
        // complete and before either is handed to the process.
        if (noLan)
            withoutLan(program, args);
        proc.setProgram(program);
    }
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setArguments(args);
    proc.start();
}

void Program::stop()
{
    // Nothing happens once the process has ended, so the destructor may follow an explicit stop().
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(10000);
    }
}

bool Program::waitEnded(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, hence the look at the
    // state first.
    return proc.state() == QProcess::NotRunning || proc.waitForFinished(timeoutMs);
}

QStringList Program::echoed() const
{
    return readLines(m_echoFile);
}

QByteArray Program::output()
{
    // Reading empties the process's buffer, so the text is accumulated and each call returns all
    // of it again.
    m_output += proc.readAll();
    return m_output;
}

QByteArray Program::diagnostics()
{
    return "output: " + output() + "\nboxes: " + readFile(m_echoFile);
}

} // namespace bv::test
