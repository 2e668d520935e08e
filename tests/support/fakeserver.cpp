/*
 * Accepts local TCP connections, records what each one sends and answers from the test's script.
 * Every accepted socket gets a Conn that stays in m_conns to the end, so an index keeps naming the
 * same connection after it closes. Arriving bytes pass through that record's framer into its
 * lines, and a request goes on to answerFor, whose reply is written at once or parked in m_held.
 * Receiving happens in signal handlers, so a test sees progress only while the event loop runs, as
 * it does inside the waitFor methods.
 */
#include "fakeserver.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

#include <QTest>

namespace bv::test {

FakeServer::FakeServer(quint16 port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, port))
        qFatal("fake server cannot listen");
}

FakeServer::~FakeServer()
{
    // Aborting a connected socket emits disconnected, whose handler writes to the Conn. That must
    // happen while the records exist: members are destroyed in reverse order, m_conns before the
    // server that owns the sockets.
    for (auto &c : m_conns)
        if (c->socket)
            c->socket->abort();
}

FakeServer::Conn &FakeServer::conn(int i)
{
    // With three connections, -1 becomes 2, the newest, and -3 becomes 0. The result must name an
    // accepted connection.
    if (i < 0)
        i += int(m_conns.size());
    return *m_conns.at(i);
}

void FakeServer::onNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        auto c = std::make_shared<Conn>();
        c->socket = s;
        // The handlers may keep this plain pointer because m_conns never drops a record, and a
        // growing list moves the shared pointers, not the Conn.
        Conn *raw = c.get();
        m_conns.append(c);
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onData(raw); });
        connect(s, &QTcpSocket::disconnected, this, [raw] { raw->closed = true; });
        if (greet)
            s->write(QByteArray(bv::common::proto::kBanner) + "\r\n");
    }
}

void FakeServer::onData(Conn *c)
{
    c->framer.feed(c->socket->readAll());
    // One read may bring several lines or only part of one; the framer keeps the rest for the next
    // read.
    while (c->framer.hasLine()) {
        const QByteArray line = c->framer.takeLine();
        c->lines.append(line);
        if (bv::common::proto::isDatagramLine(line)) {
            const auto d = bv::common::proto::parseDatagram(line);
            // Datagrams get no reply. The handler knows only the record, so its index is looked up
            // for the callback.
            if (d && d->type == "BellLogon" && onLogon) {
                for (int i = 0; i < m_conns.size(); ++i)
                    if (m_conns.at(i).get() == c)
                        onLogon(i);
            }
            continue;
        }
        const QByteArray reply = answerFor(line);
        if (holdReplies)
            m_held.append({c->socket, reply});
        else
            c->socket->write(reply);
    }
}

QByteArray FakeServer::answerFor(const QByteArray &line)
{
    const bv::common::proto::Request req = bv::common::proto::parseRequest(line);
    const QByteArray fn = req.function.trimmed().toUpper();
    const auto records = bv::common::proto::decodeBlock(req.block);
    if (fn != "ADOSQL")
        return bv::common::proto::encodeReply(401, bv::common::proto::encodeBlock({{req.function, "Unknown request"}}));
    // The statement is the first field of the first record; a block that does not decode, or has
    // no such field, gets a 400.
    if (!records || records->isEmpty() || records->first().isEmpty())
        return bv::common::proto::encodeReply(400, bv::common::proto::encodeBlock({{"No SQL statement"}}));
    const QString statement = bv::common::proto::fromGbk(records->first().first());
    const Answer a = sql ? sql(statement) : Answer{"200", {}};
    return a.status + ' ' + bv::common::proto::encodeBlock(a.rows) + "\r\n";
}

QList<QByteArray> FakeServer::datagramLines(int i)
{
    QList<QByteArray> out;
    for (const QByteArray &l : conn(i).lines)
        if (bv::common::proto::isDatagramLine(l))
            out.append(l);
    return out;
}

QList<QString> FakeServer::statements(int i)
{
    QList<QString> out;
    for (const QByteArray &l : conn(i).lines) {
        if (bv::common::proto::isDatagramLine(l))
            continue;
        const bv::common::proto::Request req = bv::common::proto::parseRequest(l);
        const auto rec = bv::common::proto::decodeBlock(req.block);
        if (req.function == "ADOSQL" && rec && !rec->isEmpty() && !rec->first().isEmpty())
            out.append(bv::common::proto::fromGbk(rec->first().first()));
    }
    return out;
}

void FakeServer::sendDatagram(const QByteArray &type, const QByteArray &payload, int i)
{
    sendRaw(bv::common::proto::encodeDatagram(type, payload), i);
}

void FakeServer::sendRaw(const QByteArray &bytes, int i)
{
    conn(i).socket->write(bytes);
    conn(i).socket->flush();
}

void FakeServer::closeConnection(int i)
{
    conn(i).socket->disconnectFromHost();
}

void FakeServer::resetConnection(int i)
{
    QTcpSocket *s = conn(i).socket;
#ifdef Q_OS_UNIX
    // Linger on with a zero time: closing sends a reset, not an orderly end.
    const linger l{1, 0};
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
#endif
    s->abort();
}

int FakeServer::releaseReplies()
{
    // Emptying m_held first makes a second call return 0. The count covers answers whose socket is
    // gone: three held with one socket deleted means two writes and a result of 3.
    const auto held = std::exchange(m_held, {});
    for (const auto &h : held)
        if (h.first)
            h.first->write(h.second);
    return int(held.size());
}

bool FakeServer::waitForConnections(int n, int ms)
{
    return QTest::qWaitFor([&] { return m_conns.size() >= n; }, ms);
}

bool FakeServer::waitForLines(int n, int i, int ms)
{
    // While nothing is connected there is no record for conn() to return. A negative i is resolved
    // anew at each poll, so -1 follows the newest connection.
    return QTest::qWaitFor([&] { return !m_conns.isEmpty() && conn(i).lines.size() >= n; }, ms);
}

bool FakeServer::waitForClosed(int i, int ms)
{
    return QTest::qWaitFor([&] { return conn(i).closed; }, ms);
}

} // namespace bv::test
