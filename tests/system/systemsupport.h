#pragma once
// What the system tests share: the real programs from the build's bin
// folder over temporary homes, raw GBK lines over 127.0.0.1 written out by
// hand, and the server's database read straight from its file.
//
// Every case points XDG_RUNTIME_DIR at a folder of its own, so the
// one-instance guards never meet a server or client a developer runs on the
// same machine (nor those of another case).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace systest {

inline constexpr int kStartMs = 60000;   // program start-up on a busy 2-core machine
inline constexpr int kLineMs = 20000;    // one answer from a running server

// GBK bytes of the Chinese texts the cases send or expect on the wire.
inline const QByteArray kGbkRemark = QByteArray::fromHex("c9d9b1f9");       // 少冰
inline const QByteArray kGbkCola = QByteArray::fromHex("bfc9c0d6");         // 可乐
inline const QByteArray kGbkDrinks = QByteArray::fromHex("d2fbc1cf");       // 饮料
inline const QByteArray kGbkBottle = QByteArray::fromHex("c6bf");           // 瓶
inline const QByteArray kGbkWelcome = QByteArray::fromHex("bbb6d3ad");      // 欢迎

inline const QByteArray kOpening = QByteArray(" \x7f\x12\x14\x14\x14", 6);

inline QString binDir()
{
    return qEnvironmentVariable("BV_BIN_DIR");
}

inline quint16 freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString lowerAscii(QString s)
{
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// ---- record blocks and datagrams, written out by hand -----------------

inline QByteArray escapeField(const QByteArray &v)
{
    QByteArray out;
    for (char c : v) {
        switch (c) {
        case '\x7f': out += "\x7f\x7f"; break;
        case '\x12': out += "\x7f" "F"; break;
        case '\x14': out += "\x7f" "R"; break;
        case '\r': out += "\x7f" "C"; break;
        case '\n': out += "\x7f" "L"; break;
        case '\0': out += "\x7f" "N"; break;
        default: out += c;
        }
    }
    return out;
}

inline QByteArray adoSql(const QByteArray &statement)
{
    return "ADOSQL \x7f\x12\x14" + escapeField(statement) + "\x12\x14\x14";
}

inline QByteArray datagram(const QByteArray &type, const QByteArray &payload)
{
    return '^' + type + " \x7f" + payload;
}

struct Reply {
    QByteArray status;
    QList<QList<QByteArray>> records;
};

// Status, spaces, block: escape, field and record separators, records (each
// field followed by the field separator, then the record separator), one
// more record separator.
inline bool parseReply(const QByteArray &line, Reply *out)
{
    const qsizetype sp = line.indexOf(' ');
    if (sp < 0)
        return false;
    out->status = line.left(sp);
    qsizetype i = sp;
    while (i < line.size() && line.at(i) == ' ')
        ++i;
    if (line.size() - i < 4)
        return false;
    const char esc = line.at(i), fs = line.at(i + 1), rs = line.at(i + 2);
    i += 3;
    QList<QByteArray> record;
    QByteArray field;
    while (i < line.size()) {
        const char c = line.at(i++);
        if (c == esc && i < line.size()) {
            const char x = line.at(i++);
            field += x == 'F' ? fs : x == 'R' ? rs : x == 'C' ? '\r' : x == 'L' ? '\n' : x == 'N' ? '\0' : x;
        } else if (c == fs) {
            record.append(field);
            field.clear();
        } else if (c == rs) {
            // Fields end with their own separator; a record without any
            // field (the closing mark among them) is no record.
            if (!field.isEmpty())
                record.append(field);
            field.clear();
            if (!record.isEmpty())
                out->records.append(record);
            record.clear();
            if (i == line.size())
                return true;
        } else {
            field += c;
        }
    }
    return false;   // no closing record separator
}

struct Datagram {
    QByteArray type;
    QByteArray payload;   // decoded
};

inline bool parseDatagram(const QByteArray &line, Datagram *out)
{
    const qsizetype sp = line.indexOf(' ');
    if (!line.startsWith('^') || line.size() <= 2 || sp < 2 || sp + 1 >= line.size())
        return false;
    out->type = line.mid(1, sp - 1);
    const char esc = line.at(sp + 1);
    out->payload.clear();
    for (qsizetype i = sp + 2; i < line.size(); ++i) {
        char c = line.at(i);
        if (c == esc && i + 1 < line.size()) {
            const char x = line.at(++i);
            c = x == 'C' ? '\r' : x == 'L' ? '\n' : x == 'N' ? '\0' : x;
        }
        out->payload += c;
    }
    return true;
}

// ---- a raw TCP customer machine --------------------------------------

class RawClient {
public:
    // Connects, retrying while the server starts; true once the banner came.
    bool connectTo(quint16 port, const QProcess *server, int timeoutMs = kStartMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (server && server->state() == QProcess::NotRunning)
                return false;
            m_sock.abort();
            m_buf.clear();
            m_sock.connectToHost(QHostAddress::LocalHost, port);
            if (m_sock.waitForConnected(1000)) {
                banner = nextLine(kLineMs);
                return !banner.isNull();
            }
            QTest::qWait(50);
        }
        return false;
    }

    void send(const QByteArray &line)
    {
        m_sock.write(line + "\r\n");
        m_sock.flush();
    }

    // The next line without CR LF; a null array on time-out or close.
    QByteArray nextLine(int timeoutMs = kLineMs)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const qsizetype lf = m_buf.indexOf('\n');
            if (lf >= 0) {
                QByteArray line = m_buf.left(lf);
                m_buf.remove(0, lf + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.isNull())
                    line = QByteArray("");
                return line;
            }
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0 || m_sock.state() != QAbstractSocket::ConnectedState)
                return QByteArray();
            m_sock.waitForReadyRead(int(left));
            m_buf += m_sock.readAll();
        }
    }

    // The next reply; datagrams met on the way are kept for nextDatagram().
    bool nextReply(Reply *reply)
    {
        for (;;) {
            const QByteArray line = nextLine();
            if (line.isNull())
                return false;
            Datagram d;
            if (parseDatagram(line, &d)) {
                m_datagrams.append(d);
                continue;
            }
            *reply = Reply();
            return parseReply(line, reply);
        }
    }

    bool request(const QByteArray &line, Reply *reply)
    {
        send(line);
        return nextReply(reply);
    }

    bool nextDatagram(Datagram *d)
    {
        if (!m_datagrams.isEmpty()) {
            *d = m_datagrams.takeFirst();
            return true;
        }
        const QByteArray line = nextLine();
        return !line.isNull() && parseDatagram(line, d);
    }

    // The opening request a client sends first, then the logon; true when
    // the opening got its 401 and the three greeting datagrams came in order.
    bool logOn(const QByteArray &name, QList<Datagram> *greeting)
    {
        Reply r;
        if (!request(kOpening, &r) || r.status != "401")
            return false;
        send(datagram("BellLogon", '@' + name + '#'));
        for (int i = 0; i < 3; ++i) {
            Datagram d;
            if (!nextDatagram(&d))
                return false;
            greeting->append(d);
        }
        return true;
    }

    // A request answered after every earlier line of this connection was
    // handled: the server takes one line at a time and commits before it
    // reads the next.
    bool barrier()
    {
        Reply r;
        return request(adoSql("select 1"), &r) && r.status == "200";
    }

    QByteArray banner;

private:
    QTcpSocket m_sock;
    QByteArray m_buf;
    QList<Datagram> m_datagrams;
};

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
    Program(const QString &binary, const QString &home, const QString &runtimeDir, const QString &echoFile)
        : m_echoFile(echoFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("BV_MESSAGEBOX_ECHO"), echoFile);
        env.remove(QStringLiteral("BV_MESSAGEBOX_ANSWER"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setProgram(QDir(binDir()).filePath(binary));
        proc.setArguments({QStringLiteral("--home"), home});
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
        return QString::fromUtf8(readFile(m_echoFile)).split(u'\n', Qt::SkipEmptyParts);
    }

    // For failure messages: what the program printed and showed.
    QByteArray diagnostics()
    {
        return "output: " + proc.readAll() + "\nboxes: " + readFile(m_echoFile);
    }

    QProcess proc;

private:
    QString m_echoFile;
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
            const QFileInfo fi(QDir(binDir()).filePath(QLatin1String(name)));
            QVERIFY2(fi.isExecutable(), qPrintable(fi.filePath() + QStringLiteral(" is missing")));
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

    // A server home whose SetUp.ini names a free port.
    quint16 prepareServerHome(const QString &home)
    {
        const quint16 port = freePort();
        if (port == 0 || !writeFile(home + QStringLiteral("/SetUp.ini"),
                                    "[System]\r\nPort=" + QByteArray::number(port) + "\r\n"))
            return 0;
        return port;
    }
    std::unique_ptr<Program> startServer(const QString &home, const QString &echoName)
    {
        return std::make_unique<Program>(QStringLiteral("BellVoiceServer"), home, m_runtime->path(), path(echoName));
    }
    std::unique_ptr<Program> startClient(const QString &home, const QString &echoName)
    {
        return std::make_unique<Program>(QStringLiteral("BellVoiceClient"), home, m_runtime->path(), path(echoName));
    }

    std::unique_ptr<QTemporaryDir> m_root;      // homes and box echoes
    std::unique_ptr<QTemporaryDir> m_runtime;   // one-instance locks
};

} // namespace systest
