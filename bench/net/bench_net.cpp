// Network benchmarks of the server core, each against a baseline measured in
// the same run on the same machine and disk. The server runs as its own
// process (bench_net_host) so that its resident size is its own.
//
//   logon storm   500 clients connect and log on at once, until each holds
//                 its three welcome datagrams  vs  500 bare SQLite commits
//   calls         100 clients send calls as fast as they are answered
//                 vs  a bare insert-and-commit loop on the Call table
//   photo         a 1 MiB picture through ADOSQL  vs  the same reply bytes
//                 from a bare loopback server
//   idle memory   server resident size with 1,000 idle logged-on clients
//                 vs  with none
//
// Output lines: "name: value (ratio x.xx)".

#include "common/protocol/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace bv::common;

namespace {

QString hostPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_net_host");
}

bool waitFor(const std::function<bool()> &cond, int ms)
{
    return QTest::qWaitFor(cond, ms);
}

struct Host {
    QProcess proc;
    quint16 port = 0;

    bool start(const QStringList &args)
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(hostPath(), args);
        if (!proc.waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!proc.waitForReadyRead(30000))
                return false;
            out += proc.readAllStandardOutput();
        }
        if (!out.startsWith("PORT "))
            return false;
        port = quint16(out.mid(5).trimmed().toUInt());
        return port != 0;
    }
    qint64 residentKiB() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(proc.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }
    ~Host()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
};

// A client that counts what arrives.
struct Client {
    QTcpSocket sock;
    bv::common::proto::LineFramer framer{bv::common::proto::kClientMaxLine};
    int lines = 0;
    int datagrams = 0;
    int replies = 0;
    QByteArray lastReply;
    std::function<void(Client &)> onReply;

    Client()
    {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] {
            framer.feed(sock.readAll());
            while (framer.hasLine()) {
                QByteArray l = framer.takeLine();
                if (lines++ == 0)
                    continue; // banner
                if (bv::common::proto::isDatagramLine(l)) {
                    ++datagrams;
                } else {
                    ++replies;
                    lastReply = std::move(l);
                    if (onReply)
                        onReply(*this);
                }
            }
        });
    }
    void connectTo(quint16 port) { sock.connectToHost(QHostAddress::LocalHost, port); }
    void send(const QByteArray &bytes) { sock.write(bytes); }
};

using Clients = std::vector<std::unique_ptr<Client>>;

Clients makeClients(int n)
{
    Clients c;
    for (int i = 0; i < n; ++i)
        c.push_back(std::make_unique<Client>());
    return c;
}

// ---- SQLite baselines, with the pragmas the server uses ------------------

struct BareDb {
    sqlite3 *db = nullptr;
    explicit BareDb(const QString &path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME);"
                     "CREATE INDEX CallDate ON Call (CDATE);"
                     "CREATE TABLE OnLine (OLHOST TEXT, OLIP TEXT, OLPORT TEXT, OLDATE DATETIME)",
                     nullptr, nullptr, nullptr);
    }
    ~BareDb() { sqlite3_close(db); }
    // n single-row transactions; returns elapsed ms.
    double commits(const char *sql, int n)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            const QByteArray id = "C" + QByteArray::number(i).rightJustified(10, '0');
            sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        const double ms = t.nsecsElapsed() / 1e6;
        sqlite3_finalize(st);
        return ms;
    }
};

int countRows(const QString &dbPath, const char *table)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, (QByteArray("select count(*) from ") + table).constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Connects n clients at once, each logging on as soon as it is connected;
// returns ms until every client holds its three welcome datagrams, or -1.
double logOnAll(Clients &clients, quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < clients.size(); ++i) {
        Client *c = clients[i].get();
        QObject::connect(&c->sock, &QTcpSocket::connected, [c, i] {
            c->send(bv::common::proto::encodeDatagram("BellLogon", bv::common::proto::logonPayload("pc" + QByteArray::number(qulonglong(i)))));
        });
        // Each machine from an address of its own, as in a real room.
        c->sock.bind(QHostAddress(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1)));
        c->connectTo(port);
    }
    const bool ok = waitFor([&] {
        for (auto &c : clients)
            if (c->datagrams < 3)
                return false;
        return true;
    }, timeoutMs);
    return ok ? t.nsecsElapsed() / 1e6 : -1;
}

void report(const char *name, const QString &value, double ratio)
{
    std::printf("%s: %s (ratio %.2f)\n", name, qPrintable(value), ratio);
    std::fflush(stdout);
}

// ---- benchmarks -----------------------------------------------------------

bool logonStorm(const QString &scratch)
{
    constexpr int kClients = 500;
    QTemporaryDir home(scratch + "/storm-XXXXXX");
    Host host;
    if (!host.start({home.path()}))
        return false;
    Clients clients = makeClients(kClients);
    const double storm = logOnAll(clients, host.port, 60000);
    if (storm < 0)
        return false;
    const int rows = countRows(home.path() + "/Data/BellVoice.db", "OnLine");

    BareDb bare(scratch + "/bare-storm.db");
    const double commits =
        bare.commits("insert into OnLine (OLHOST, OLIP, OLPORT, OLDATE) values (?1, '127.0.0.1', '1', '2024-01-01 00:00:00')",
                     kClients);
    report("logon storm, 500 clients until all hold 3 welcome datagrams",
           QStringLiteral("%1 ms, on-line rows %2; 500 bare commits %3 ms").arg(storm, 0, 'f', 1).arg(rows).arg(commits, 0, 'f', 1),
           storm / commits);
    return true;
}

bool calls(const QString &scratch)
{
    constexpr int kClients = 100;
    constexpr int kCalls = 3000;
    QTemporaryDir home(scratch + "/calls-XXXXXX");
    Host host;
    if (!host.start({home.path()}))
        return false;
    Clients clients = makeClients(kClients);
    if (logOnAll(clients, host.port, 30000) < 0)
        return false;

    // Each client sends a call followed by a tiny request; the reply tells
    // that the call before it has been handled, and the next call goes out.
    const QByteArray call = bv::common::proto::encodeDatagram("BellCall", "@CWG#");
    const QByteArray ping = bv::common::proto::encodeRequest("ADOSQL", {{"select 1"}});
    int sent = 0, answered = 0;
    auto next = [&](Client &c) {
        if (sent < kCalls) {
            ++sent;
            c.send(call + ping);
        }
    };
    for (auto &c : clients)
        c->onReply = [&](Client &cl) { ++answered; next(cl); };
    QElapsedTimer t;
    t.start();
    for (auto &c : clients)
        next(*c);
    if (!waitFor([&] { return answered >= kCalls; }, 300000))
        return false;
    const double secs = t.nsecsElapsed() / 1e9;
    const double rate = answered / secs;
    const int rows = countRows(home.path() + "/Data/BellVoice.db", "Call");

    BareDb bare(scratch + "/bare-calls.db");
    const double ms = bare.commits(
        "insert into Call (CID, CHOST, CIP, CTYPE, CDATE) values (?1, 'pc1', '127.0.0.1', 'x', '2024-01-01 00:00:00')",
        kCalls);
    const double bareRate = kCalls / (ms / 1000.0);
    report("calls, 100 clients",
           QStringLiteral("%1 calls/s (%2 rows recorded); bare insert-and-commit %3 rows/s; goal ratio >= 0.5")
               .arg(rate, 0, 'f', 0).arg(rows).arg(bareRate, 0, 'f', 0),
           rate / bareRate);
    return rows == kCalls;
}

double fetchPhotos(quint16 port, const QByteArray &request, int times, qsizetype *replyBytes)
{
    Client c;
    c.connectTo(port);
    if (!waitFor([&] { return c.lines >= 1; }, 10000))
        return -1;
    // One warm-up fetch, then the timed ones one after the other.
    c.onReply = [&](Client &cl) {
        if (cl.replies < times + 1)
            cl.send(request);
    };
    c.send(request);
    if (!waitFor([&] { return c.replies >= 1; }, 30000))
        return -1;
    QElapsedTimer t;
    t.start();
    const int start = c.replies;
    if (!waitFor([&] { return c.replies >= start + times; }, 120000))
        return -1;
    *replyBytes = c.lastReply.size();
    return t.nsecsElapsed() / 1e6 / times;
}

bool photo(const QString &scratch)
{
    constexpr qsizetype kPhoto = 1 << 20;
    constexpr int kTimes = 40;
    QTemporaryDir home(scratch + "/photo-XXXXXX");
    Host server, bare;
    if (!server.start({home.path(), QString::number(kPhoto)}) || !bare.start({"--bare", QString::number(kPhoto)}))
        return false;
    const QByteArray request =
        bv::common::proto::encodeRequest("ADOSQL", {{"SELECT GPHOTO FROM Goods where GID=\"G0000000001\""}});
    qsizetype viaSql = 0, viaBare = 0;
    const double sqlMs = fetchPhotos(server.port, request, kTimes, &viaSql);
    const double bareMs = fetchPhotos(bare.port, request, kTimes, &viaBare);
    if (sqlMs < 0 || bareMs < 0 || viaSql != viaBare)
        return false;
    report("photo query, 1 MiB picture",
           QStringLiteral("%1 ms per fetch through ADOSQL; %2 ms over a bare loopback socket (%3 reply bytes)")
               .arg(sqlMs, 0, 'f', 2).arg(bareMs, 0, 'f', 2).arg(viaSql),
           sqlMs / bareMs);
    return true;
}

bool idleMemory(const QString &scratch)
{
    constexpr int kClients = 1000;
    QTemporaryDir home(scratch + "/idle-XXXXXX");
    Host host;
    if (!host.start({home.path()}))
        return false;
    {
        // One log-on and leave, so that the code paths are loaded and the
        // trim after a burst has run, as it will have on a real desk.
        Clients one = makeClients(1);
        if (logOnAll(one, host.port, 10000) < 0)
            return false;
    }
    QTest::qWait(1500);
    const qint64 before = host.residentKiB();
    Clients clients = makeClients(kClients);
    if (logOnAll(clients, host.port, 60000) < 0)
        return false;
    QTest::qWait(1500);
    const qint64 after = host.residentKiB();
    report("resident memory, 1000 idle logged-on clients",
           QStringLiteral("%1 KiB vs %2 KiB with none (%3 KiB per connection)")
               .arg(after).arg(before).arg(double(after - before) / kClients, 0, 'f', 1),
           double(after) / double(before));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Scratch files on the same disk as the build, not in a RAM-backed /tmp.
    const QString scratch = QDir(QCoreApplication::applicationDirPath()).filePath("scratch-net");
    QDir().mkpath(scratch);
    const QStringList only = app.arguments().mid(1);
    auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    int failed = 0;
    if (wanted("storm") && !logonStorm(scratch)) { std::printf("logon storm: FAILED\n"); ++failed; }
    if (wanted("calls") && !calls(scratch)) { std::printf("calls: FAILED\n"); ++failed; }
    if (wanted("photo") && !photo(scratch)) { std::printf("photo query: FAILED\n"); ++failed; }
    if (wanted("idle") && !idleMemory(scratch)) { std::printf("idle memory: FAILED\n"); ++failed; }
    QDir(scratch).removeRecursively();
    return failed ? 1 : 0;
}
