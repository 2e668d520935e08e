// The real programs, as a cafe runs them: BellVoiceServer and
// BellVoiceClient started from the build's bin folder, each over a temporary
// home, spoken to with raw GBK bytes over 127.0.0.1, and the server's
// database read straight from its file.
//
// Every case points XDG_RUNTIME_DIR at a folder of its own, so the
// one-instance guards never meet a server or client a developer runs on the
// same machine (nor those of another case).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kStartMs = 60000;   // program start-up on a busy 2-core machine
constexpr int kLineMs = 20000;    // one answer from a running server

// GBK bytes of the Chinese texts the cases send or expect on the wire.
const QByteArray kGbkRemark = QByteArray::fromHex("c9d9b1f9");       // 少冰
const QByteArray kGbkCola = QByteArray::fromHex("bfc9c0d6");         // 可乐
const QByteArray kGbkDrinks = QByteArray::fromHex("d2fbc1cf");       // 饮料
const QByteArray kGbkBottle = QByteArray::fromHex("c6bf");           // 瓶
const QByteArray kGbkWelcome = QByteArray::fromHex("bbb6d3ad");      // 欢迎

const QByteArray kOpening = QByteArray(" \x7f\x12\x14\x14\x14", 6);

QString binDir()
{
    return qEnvironmentVariable("BV_BIN_DIR");
}

quint16 freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString lowerAscii(QString s)
{
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// ---- record blocks and datagrams, written out by hand -----------------

QByteArray escapeField(const QByteArray &v)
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

QByteArray adoSql(const QByteArray &statement)
{
    return "ADOSQL \x7f\x12\x14" + escapeField(statement) + "\x12\x14\x14";
}

QByteArray datagram(const QByteArray &type, const QByteArray &payload)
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
bool parseReply(const QByteArray &line, Reply *out)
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

bool parseDatagram(const QByteArray &line, Datagram *out)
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
Rows dbRows(const QString &file, const QString &sql, QString *error = nullptr)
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
bool dbExec(const QString &file, const QString &sql)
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

} // namespace

class tst_System : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshHomeServesLogonCallsOrdersAndQueries();
    void secondServerRefused_data();
    void secondServerRefused();
    void realClientListedWhileConnected();
    void killedServerKeepsItsRecords();
    void serverStartFailures_data();
    void serverStartFailures();
    void clientWithoutServerEnds();
    void clientWithUnwritableSetupKeepsRunning();

private:
    QString path(const QString &rel) const { return m_root->filePath(rel); }
    // A server home whose SetUp.ini names a free port.
    quint16 prepareServerHome(const QString &home);
    std::unique_ptr<Program> startServer(const QString &home, const QString &echoName);
    std::unique_ptr<Program> startClient(const QString &home, const QString &echoName);
    static QString dbFile(const QString &home) { return home + QStringLiteral("/Data/BellVoice.db"); }

    std::unique_ptr<QTemporaryDir> m_root;      // homes and box echoes
    std::unique_ptr<QTemporaryDir> m_runtime;   // one-instance locks
};

void tst_System::initTestCase()
{
    QVERIFY2(!binDir().isEmpty(), "BV_BIN_DIR is not set");
    for (const char *name : {"BellVoiceServer", "BellVoiceClient"}) {
        const QFileInfo fi(QDir(binDir()).filePath(QLatin1String(name)));
        QVERIFY2(fi.isExecutable(), qPrintable(fi.filePath() + QStringLiteral(" is missing")));
    }
}

void tst_System::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(m_runtime->isValid());
}

void tst_System::cleanup()
{
    m_runtime.reset();
    m_root.reset();
}

quint16 tst_System::prepareServerHome(const QString &home)
{
    const quint16 port = freePort();
    if (port == 0 || !writeFile(home + QStringLiteral("/SetUp.ini"),
                                "[System]\r\nPort=" + QByteArray::number(port) + "\r\n"))
        return 0;
    return port;
}

std::unique_ptr<Program> tst_System::startServer(const QString &home, const QString &echoName)
{
    return std::make_unique<Program>(QStringLiteral("BellVoiceServer"), home, m_runtime->path(), path(echoName));
}

std::unique_ptr<Program> tst_System::startClient(const QString &home, const QString &echoName)
{
    return std::make_unique<Program>(QStringLiteral("BellVoiceClient"), home, m_runtime->path(), path(echoName));
}

// A first start on an empty home: the files appear, a machine logs on,
// calls, orders and reads the catalogue, and everything lands in the file.
void tst_System::freshHomeServesLogonCallsOrdersAndQueries()
{
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));

    RawClient pc;
    QVERIFY2(pc.connectTo(port, &server->proc), server->diagnostics().constData());
    QCOMPARE(pc.banner, QByteArray("Welcome to MidWare server"));

    QVERIFY(QFileInfo::exists(dbFile(home)));
    const QByteArray ini = readFile(home + QStringLiteral("/SetUp.ini"));
    QVERIFY2(ini.contains("[System]"), ini.constData());
    QVERIFY2(ini.contains("Port=" + QByteArray::number(port)), ini.constData());

    QList<Datagram> greeting;
    QVERIFY(pc.logOn("a023", &greeting));
    QCOMPARE(greeting.at(0).type, QByteArray("SendNetBar"));
    QCOMPARE(greeting.at(1).type, QByteArray("SendNotify"));
    QCOMPARE(greeting.at(2).type, QByteArray("SendAllowSale"));
    QCOMPARE(greeting.at(2).payload, QByteArray("0"));   // ordering is off on a fresh desk

    pc.send(datagram("BellCall", "@CWG#"));
    pc.send(datagram("BellCall", "@CTXT#" + kGbkWelcome + " a#b@c"));
    pc.send(datagram("BellSale", "@G0000000007#2$" + kGbkRemark));
    QVERIFY(pc.barrier());

    const QString db = dbFile(home);
    QString error;
    const Rows online = dbRows(db, QStringLiteral("select OLHOST, OLIP from OnLine"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(online, Rows({{QStringLiteral("a023"), QStringLiteral("127.0.0.1")}}));

    const Rows calls = dbRows(db, QStringLiteral("select CID, CHOST, CIP, CTYPE, CDATE from Call order by CID"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(calls.size(), 2);
    const QRegularExpression cid(QStringLiteral("^C\\d{10}$"));
    QVERIFY2(cid.match(calls[0][0]).hasMatch(), qPrintable(calls[0][0]));
    QVERIFY(calls[0][0] < calls[1][0]);
    QCOMPARE(calls[0].mid(1, 3), QStringList({QStringLiteral("a023"), QStringLiteral("127.0.0.1"), QStringLiteral("呼叫网管")}));
    QCOMPARE(calls[1][3], QStringLiteral("欢迎 a#b@c"));
    QVERIFY2(QDateTime::fromString(calls[0][4], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()
                 || QDate::fromString(calls[0][4], QStringLiteral("yyyy-MM-dd")).isValid(),
             qPrintable(calls[0][4]));

    const Rows sales = dbRows(db, QStringLiteral("select SID, SGID, SCOUNT, SIP, SHOST, SCONFIRM, SRemark from Sale"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sales.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^S\\d{10}$")).match(sales[0][0]).hasMatch(), qPrintable(sales[0][0]));
    QCOMPARE(sales[0].mid(1), QStringList({QStringLiteral("G0000000007"), QStringLiteral("2"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("a023"), QStringLiteral("0"), QStringLiteral("少冰")}));

    // The catalogue query of the order window; no goods yet.
    Reply r;
    QVERIFY(pc.request(adoSql("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\""
                              + kGbkDrinks + "\""), &r));
    QCOMPARE(r.status, QByteArray("200"));
    QVERIFY(r.records.isEmpty());

    // The service reads the same data: the calls just recorded.
    QVERIFY(pc.request(adoSql("  select CTYPE from Call order by CID"), &r));
    QCOMPARE(r.status, QByteArray("200"));
    QCOMPARE(r.records.size(), 2);
    QCOMPARE(r.records[0].value(0), QByteArray::fromHex("baf4bdd0cdf8b9dc"));   // 呼叫网管 in GBK

    // A statement that would change the file is refused and changes nothing.
    const QByteArray del = "DELETE FROM Call";
    QVERIFY(pc.request(adoSql(del), &r));
    QCOMPARE(r.status, QByteArray("400"));
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records[0].value(0), QByteArray("CommandText does not return a result set"));
    QCOMPARE(r.records[0].value(1), del);
    QCOMPARE(dbRows(db, QStringLiteral("select count(*) from Call")), Rows({{QStringLiteral("2")}}));

    // The server is still well and showed no box along the way.
    QCOMPARE(server->proc.state(), QProcess::Running);
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

void tst_System::secondServerRefused_data()
{
    QTest::addColumn<bool>("sameHome");
    QTest::newRow("same home") << true;
    QTest::newRow("other home") << false;
}

// One desk per machine: a second start is refused whatever its home, and
// the first goes on serving.
void tst_System::secondServerRefused()
{
    QFETCH(bool, sameHome);
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto first = startServer(home, QStringLiteral("first.boxes"));
    RawClient pc;
    QVERIFY2(pc.connectTo(port, &first->proc), first->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(pc.logOn("a001", &greeting));

    QString secondHome = home;
    if (!sameHome) {
        secondHome = path(QStringLiteral("desk2"));
        QVERIFY(prepareServerHome(secondHome) != 0);
    }
    const QByteArray dbBefore = readFile(dbFile(home));
    auto second = startServer(secondHome, QStringLiteral("second.boxes"));
    QVERIFY2(second->waitEnded(), "the second server did not end");
    QCOMPARE(second->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(second->proc.exitCode() != 0);
    QCOMPARE(second->echoed(), QStringList({QStringLiteral("错误: 程序已经运行，请不要重复运行")}));
    // Refused before it touched any home.
    if (!sameHome)
        QVERIFY(!QFileInfo::exists(dbFile(secondHome)));
    QCOMPARE(readFile(dbFile(home)), dbBefore);

    // The first one keeps its machine and takes new ones.
    QCOMPARE(first->proc.state(), QProcess::Running);
    pc.send(datagram("BellCall", "@CFWY#"));
    QVERIFY(pc.barrier());
    QCOMPARE(dbRows(dbFile(home), QStringLiteral("select CHOST, CTYPE from Call")),
             Rows({{QStringLiteral("a001"), QStringLiteral("呼叫服务员")}}));
    RawClient another;
    QVERIFY(another.connectTo(port, nullptr, kLineMs));
    QCOMPARE(another.banner, QByteArray("Welcome to MidWare server"));
    QVERIFY(another.barrier());
    QVERIFY2(first->echoed().isEmpty(), first->diagnostics().constData());
}

// The real client logs on under its machine name and leaves the list when
// its process dies.
void tst_System::realClientListedWhileConnected()
{
    const QString home = path(QStringLiteral("desk"));
    const quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("desk.boxes"));
    {
        RawClient probe;   // waits for the listener; never logs on
        QVERIFY2(probe.connectTo(port, &server->proc), server->diagnostics().constData());
    }

    const QString pcHome = path(QStringLiteral("pc01"));
    QVERIFY(writeFile(pcHome + QStringLiteral("/Setup.ini"),
                      "[Server]\r\nIP=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\n"));
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));

    const QString db = dbFile(home);
    const QString machine = lowerAscii(QSysInfo::machineHostName());
    const QString listed = QStringLiteral("select OLHOST, OLIP from OnLine");
    QTRY_VERIFY2_WITH_TIMEOUT(dbRows(db, listed) == Rows({{machine, QStringLiteral("127.0.0.1")}}),
                              client->diagnostics().constData(), kStartMs);
    QCOMPARE(client->proc.state(), QProcess::Running);
    QVERIFY2(client->echoed().isEmpty(), client->diagnostics().constData());

    // The row names the client's own connection.
    const Rows port_ = dbRows(db, QStringLiteral("select OLPORT from OnLine"));
    QCOMPARE(port_.size(), 1);
    QVERIFY(port_[0][0].toUInt() > 0);

    // One client per machine, whatever its home; the first stays on line.
    const QString pc2Home = path(QStringLiteral("pc02"));
    QVERIFY(writeFile(pc2Home + QStringLiteral("/Setup.ini"),
                      "[Server]\r\nIP=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\n"));
    auto second = startClient(pc2Home, QStringLiteral("pc02.boxes"));
    QVERIFY2(second->waitEnded(), "the second client did not end");
    QVERIFY(second->proc.exitCode() != 0);
    QCOMPARE(second->echoed(), QStringList({QStringLiteral("错误: 程序已经运行，请不要重复运行")}));
    QCOMPARE(dbRows(db, QStringLiteral("select OLPORT from OnLine")), port_);

    client->proc.kill();
    QVERIFY(client->proc.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(dbRows(db, QStringLiteral("select count(*) from OnLine")) == Rows({{QStringLiteral("0")}}),
                             kLineMs);
    QCOMPARE(server->proc.state(), QProcess::Running);
}

// A power cut at the desk, as far as a process can have one: SIGKILL after
// the calls were answered, then a new start on the same files.
void tst_System::killedServerKeepsItsRecords()
{
    const QString home = path(QStringLiteral("desk"));
    quint16 port = prepareServerHome(home);
    QVERIFY(port != 0);
    const QString db = dbFile(home);

    Rows before;
    {
        auto server = startServer(home, QStringLiteral("run1.boxes"));
        RawClient pc;
        QVERIFY2(pc.connectTo(port, &server->proc), server->diagnostics().constData());
        QList<Datagram> greeting;
        QVERIFY(pc.logOn("b07", &greeting));
        for (const char *kind : {"@CWG#", "@CFWY#", "@CWG#"})
            pc.send(datagram("BellCall", kind));
        pc.send(datagram("BellSale", "@G0000000001#1$"));
        QVERIFY(pc.barrier());
        before = dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID"));
        QCOMPARE(before.size(), 3);

        server->proc.kill();   // SIGKILL: no clean-up of any kind
        QVERIFY(server->proc.waitForFinished(10000));
        QCOMPARE(server->proc.exitStatus(), QProcess::CrashExit);
    }

    // The file as the killed process left it, WAL and all.
    QString error;
    QCOMPARE(dbRows(db, QStringLiteral("PRAGMA integrity_check"), &error), Rows({{QStringLiteral("ok")}}));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID")), before);

    // The desk adds an article while it is down (its goods window would).
    QVERIFY(dbExec(db, QStringLiteral("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values "
                                      "('G0000000001', '饮料', '可乐', 25000, '瓶', 0)")));

    // The port may have been taken meanwhile; a fresh one is written.
    port = prepareServerHome(home);
    QVERIFY(port != 0);
    auto server = startServer(home, QStringLiteral("run2.boxes"));
    RawClient pc;
    QVERIFY2(pc.connectTo(port, &server->proc), server->diagnostics().constData());
    QList<Datagram> greeting;
    QVERIFY(pc.logOn("b07", &greeting));

    QCOMPARE(dbRows(db, QStringLiteral("select CID, CHOST, CTYPE, CDATE from Call order by CID")), before);
    QCOMPARE(dbRows(db, QStringLiteral("select count(*) from Sale")), Rows({{QStringLiteral("1")}}));
    QCOMPARE(dbRows(db, QStringLiteral("PRAGMA integrity_check")), Rows({{QStringLiteral("ok")}}));

    // Numbers go on from where they stopped; none is handed out twice.
    pc.send(datagram("BellCall", "@CWG#"));
    pc.send(datagram("BellSale", "@G0000000001#3$"));
    QVERIFY(pc.barrier());
    const Rows after = dbRows(db, QStringLiteral("select CID from Call order by CID"));
    QCOMPARE(after.size(), 4);
    const qlonglong lastBefore = before.last().first().mid(1).toLongLong();
    QCOMPARE(after.last().first(), QStringLiteral("C%1").arg(lastBefore + 1, 10, 10, QLatin1Char('0')));
    const Rows saleIds = dbRows(db, QStringLiteral("select SID from Sale order by SID"));
    QCOMPARE(saleIds.size(), 2);
    QVERIFY(saleIds[0][0] != saleIds[1][0]);

    // The catalogue now holds the article, in GBK, with the exact price.
    Reply r;
    QVERIFY(pc.request(adoSql("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\""
                              + kGbkDrinks + "\""), &r));
    QCOMPARE(r.status, QByteArray("200"));
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records[0], QList<QByteArray>({"G0000000001", kGbkDrinks, kGbkCola, "2.5", kGbkBottle}));
    QVERIFY2(server->echoed().isEmpty(), server->diagnostics().constData());
}

void tst_System::serverStartFailures_data()
{
    QTest::addColumn<QByteArray>("port");        // empty: a port some other program holds
    QTest::addColumn<QByteArray>("database");    // bytes of Data/BellVoice.db; empty: none
    QTest::addColumn<QString>("box");
    const QString listenFailed = QStringLiteral("错误: 服务启动失败，请更改服务器端口重试！！");
    QTest::newRow("port in use") << QByteArray() << QByteArray() << listenFailed;
    // A SetUp.ini port that is not a port is reported and the default taken,
    // so it does not end the program (tst_settings_core).
    QTest::newRow("database not a database")
        << QByteArray("0") << QByteArray(4096, 'x') << QStringLiteral("错误: 连接数据库失败，请重试！");
}

// A desk that cannot serve says why and ends, instead of sitting there
// deaf to every machine.
void tst_System::serverStartFailures()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, database);
    QFETCH(QString, box);
    const QString home = path(QStringLiteral("desk"));
    QTcpServer other;
    if (port.isEmpty()) {
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        port = QByteArray::number(other.serverPort());
    }
    QVERIFY(writeFile(home + QStringLiteral("/SetUp.ini"), "[System]\r\nPort=" + port + "\r\n"));
    if (!database.isEmpty())
        QVERIFY(writeFile(dbFile(home), database));

    auto server = startServer(home, QStringLiteral("desk.boxes"));
    QVERIFY2(server->waitEnded(), "the server did not end");
    QCOMPARE(server->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(server->proc.exitCode() != 0);
    QCOMPARE(server->echoed(), QStringList({box}));
    if (!database.isEmpty())
        QCOMPARE(readFile(dbFile(home)), database);   // left as it was
}

// No desk to talk to: the client says so in its box and ends, without
// sitting out the whole wait when the connection is refused.
void tst_System::clientWithoutServerEnds()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString pcHome = path(QStringLiteral("pc01"));
    QVERIFY(writeFile(pcHome + QStringLiteral("/Setup.ini"),
                      "[Server]\r\nIP=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\n"));
    QElapsedTimer t;
    t.start();
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));
    QVERIFY2(client->waitEnded(), "the client did not end");
    const qint64 took = t.elapsed();
    QCOMPARE(client->proc.exitStatus(), QProcess::NormalExit);
    QVERIFY(client->proc.exitCode() != 0);
    QCOMPARE(client->echoed(), QStringList({QStringLiteral("错误: 连接服务器失败，请重新启动程序！")}));
    QVERIFY2(took < 9000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    // The settings were written back before the attempt.
    const QByteArray ini = readFile(pcHome + QStringLiteral("/Setup.ini"));
    QVERIFY2(ini.contains("IP=127.0.0.1") && ini.contains("Port=" + QByteArray::number(port)), ini.constData());
}

// A Setup.ini that cannot be written: the client says so and stays up
// without a connection (its next call or order tries again).
void tst_System::clientWithUnwritableSetupKeepsRunning()
{
    const QString pcHome = path(QStringLiteral("pc01"));
    const QString ini = pcHome + QStringLiteral("/Setup.ini");
    QVERIFY(QDir().mkpath(ini));   // a folder where the file should be
    auto client = startClient(pcHome, QStringLiteral("pc01.boxes"));
    QTRY_VERIFY2_WITH_TIMEOUT(!client->echoed().isEmpty() || client->proc.state() == QProcess::NotRunning,
                              client->diagnostics().constData(), kStartMs);
    QCOMPARE(client->echoed(), QStringList({QStringLiteral("错误: Unable to write to ") + ini}));
    QVERIFY2(!client->proc.waitForFinished(300), client->diagnostics().constData());
    QCOMPARE(client->proc.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_System)
#include "tst_system.moc"
