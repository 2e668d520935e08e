#pragma once
// What the system tests share: the real programs from the build's bin
// folder over temporary homes, raw clients over 127.0.0.1 (tests/support)
// sending GBK bytes written out in hex, and the server's database read
// straight from its file.
//
// Every case points XDG_RUNTIME_DIR at a folder of its own, so the
// one-instance guards never meet a server or client a developer runs on the
// same machine (nor those of another case).
//
// tools/windows/test.sh runs the suites again with programs of the Windows
// build under Wine in place of some of ours: BV_WINDOWS_PROGRAMS names them
// (comma-separated, e.g. "BellVoiceServer"), BV_WINDOWS_BIN_DIR is the
// folder of their .exe files and BV_WINE the loader (wine64). A Windows
// program sees the Linux files through Wine's drive Z:.

#include "tests/support/files.h"
#include "tests/support/nolan.h"
#include "tests/support/rawclient.h"
#include "tests/support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace systest {

using bv::common::proto::Datagram;
using bv::test::freePort;
using bv::test::RawClient;
using bv::test::readFile;
using bv::test::Reply;
using bv::test::serverIni;
using bv::test::writeClientIni;
using bv::test::writeFile;

inline constexpr int kStartMs = 60000;   // program start-up on a busy 2-core machine
inline constexpr int kLineMs = 20000;    // one answer from a running server: a RawClient's waits

// GBK bytes of the Chinese texts the cases send or expect on the wire.
inline const QByteArray kGbkRemark = QByteArray::fromHex("c9d9b1f9");       // 少冰
inline const QByteArray kGbkCola = QByteArray::fromHex("bfc9c0d6");         // 可乐
inline const QByteArray kGbkDrinks = QByteArray::fromHex("d2fbc1cf");       // 饮料
inline const QByteArray kGbkBottle = QByteArray::fromHex("c6bf");           // 瓶
inline const QByteArray kGbkWelcome = QByteArray::fromHex("bbb6d3ad");      // 欢迎

inline QString binDir()
{
    return qEnvironmentVariable("BV_BIN_DIR");
}

inline bool runsOnWindows(const QString &program)
{
    return qEnvironmentVariable("BV_WINDOWS_PROGRAMS").split(u',', Qt::SkipEmptyParts).contains(program);
}

inline QString windowsBinDir()
{
    return qEnvironmentVariable("BV_WINDOWS_BIN_DIR");
}

// A program of the Windows build, by name ("BellVoiceServer").
inline QString windowsProgram(const QString &name)
{
    return QDir(windowsBinDir()).filePath(name + QStringLiteral(".exe"));
}

// An absolute Linux path as a Windows program under Wine names it.
inline QString windowsPath(const QString &path)
{
    return path.isEmpty() ? path : QStringLiteral("Z:") + QString(path).replace(u'/', u'\\');
}

// A path as the program shows it in a message: Windows's form for a
// Windows program.
inline QString shownPath(const QString &program, const QString &path)
{
    return runsOnWindows(program) ? windowsPath(path) : path;
}

inline QString lowerAscii(QString s)
{
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// The opening request a client sends first (an empty function code and an
// empty block), then the logon; true when the opening got its 401 and the
// three greeting datagrams came in order.
inline bool logOn(RawClient &pc, const QByteArray &name, QList<Datagram> *greeting)
{
    pc.sendRaw(bv::common::proto::encodeRequest("", {}));
    Reply r;
    if (!pc.nextReply(&r) || r.status != "401")
        return false;
    pc.logon(name);
    for (int i = 0; i < 3; ++i) {
        Datagram d;
        if (!pc.nextDatagram(&d))
            return false;
        greeting->append(d);
    }
    return true;
}

// ---- the server's database, read beside the running server ----------

using Rows = QList<QStringList>;

// Read-only; the server keeps the file in WAL mode, so this never waits
// for it nor blocks it.
inline Rows dbRows(const QString &file, const QString &sql, QString *error = nullptr)
{
    Rows rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                row.append(text ? QString::fromUtf8(text) : QString());
            }
            rows.append(row);
        }
        if (rc != SQLITE_DONE && error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Written only while no server runs on the file (the desk's goods window
// is the normal way in).
inline bool dbExec(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("%s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// ---- one program run --------------------------------------------------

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
            bool noLan = false)
        : m_echoFile(echoFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), echoFile);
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
            args.prepend(named ? windowsProgram(binary) : binary);
            proc.setProgram(qEnvironmentVariable("BV_WINE", QStringLiteral("wine64")));
        } else {
            QString program = named ? QDir(binDir()).filePath(binary) : binary;
            if (noLan)
                bv::test::withoutLan(program, args);
            proc.setProgram(program);
        }
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setArguments(args);
        proc.start();
    }
    ~Program() { stop(); }

    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(10000);
        }
    }

    // Waits for the process to end by itself.
    bool waitEnded(int timeoutMs = kStartMs)
    {
        return proc.state() == QProcess::NotRunning || proc.waitForFinished(timeoutMs);
    }

    QStringList echoed() const
    {
        return bv::test::readLines(m_echoFile);
    }

    // Everything the program printed so far.
    QByteArray output()
    {
        m_output += proc.readAll();
        return m_output;
    }

    // For failure messages: what the program printed and showed.
    QByteArray diagnostics()
    {
        return "output: " + output() + "\nboxes: " + readFile(m_echoFile);
    }

    QProcess proc;

private:
    QString m_echoFile;
    QByteArray m_output;
};

// Homes, box echoes and lock folders of one case, and the programs run in
// them. init() and cleanup() of a case call setUpCase() and tearDownCase().
class SystemCase {
protected:
    QString path(const QString &rel) const { return m_root->filePath(rel); }
    static QString dbFile(const QString &home) { return home + QStringLiteral("/Data/BellVoice.db"); }

    static void checkPrograms()
    {
        QVERIFY2(!binDir().isEmpty(), "BV_BIN_DIR is not set");
        for (const char *name : {"BellVoiceServer", "BellVoiceClient"}) {
            const QString program = QLatin1String(name);
            const QFileInfo fi(runsOnWindows(program) ? windowsProgram(program) : QDir(binDir()).filePath(program));
            QVERIFY2(fi.isExecutable() || (runsOnWindows(program) && fi.isFile()),
                     qPrintable(fi.filePath() + QStringLiteral(" is missing")));
        }
    }
    void setUpCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QVERIFY(m_runtime->isValid());
    }
    void tearDownCase()
    {
        m_runtime.reset();
        m_root.reset();
    }

    // A server home whose SetUp.ini names a free port; 0 when that failed.
    static quint16 prepareServerHome(const QString &home) { return bv::test::writeServerIniOnFreePort(home); }
    std::unique_ptr<Program> startServer(const QString &home, const QString &echoName)
    {
        return std::make_unique<Program>(QStringLiteral("BellVoiceServer"), home, m_runtime->path(), path(echoName));
    }
    // Waits until the server takes connections, with a probe that never
    // logs on; false when it ended or never listened.
    static bool waitListening(quint16 port, Program &server)
    {
        RawClient probe(kLineMs);
        return probe.openOnceListening(port, server.proc, kStartMs);
    }
    std::unique_ptr<Program> startClient(const QString &home, const QString &echoName)
    {
        return std::make_unique<Program>(QStringLiteral("BellVoiceClient"), home, m_runtime->path(), path(echoName));
    }

    std::unique_ptr<QTemporaryDir> m_root;      // homes and box echoes
    std::unique_ptr<QTemporaryDir> m_runtime;   // one-instance locks
};

} // namespace systest
