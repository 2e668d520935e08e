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
// build under Wine in place of some of ours (tests/support/program.h).

#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/nolan.h"
#include "tests/support/rawclient.h"
#include "tests/support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace systest {

using bv::common::proto::Datagram;
using bv::test::binDir;
using bv::test::freePort;
using bv::test::Program;
using bv::test::RawClient;
using bv::test::readFile;
using bv::test::Reply;
using bv::test::runsOnWindows;
using bv::test::serverIni;
using bv::test::windowsBinDir;
using bv::test::windowsPath;
using bv::test::writeClientIni;
using bv::test::writeFile;

inline constexpr int kStartMs = bv::test::kProgramStartMs;
inline constexpr int kLineMs = 20000;    // one answer from a running server: a RawClient's waits

// GBK bytes of the Chinese texts the cases send or expect on the wire.
inline const QByteArray kGbkRemark = QByteArray::fromHex("c9d9b1f9");       // 少冰
inline const QByteArray kGbkCola = QByteArray::fromHex("bfc9c0d6");         // 可乐
inline const QByteArray kGbkDrinks = QByteArray::fromHex("d2fbc1cf");       // 饮料
inline const QByteArray kGbkBottle = QByteArray::fromHex("c6bf");           // 瓶
inline const QByteArray kGbkWelcome = QByteArray::fromHex("bbb6d3ad");      // 欢迎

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

// Written while no server runs on the file (the desk's goods window is the
// normal way in), or as a second program beside an idle desk: the desk's
// lock, should it hold one, is waited for.
inline bool dbExec(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 5000) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("%s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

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
            const QFileInfo fi(bv::test::programFile(program));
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
