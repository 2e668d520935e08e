/*
 * Talks to a server over a plain socket, line by line. pump() moves arrived bytes through the
 * framer into lines, which keeps every line received, while m_read marks how far nextLine,
 * nextReply and roundTrip have consumed them. Opening a connection waits for the greeting and sets
 * the mark behind it. Datagrams met while looking for a reply are set aside in m_metDatagrams,
 * where nextDatagram finds them later.
 */
#include "rawclient.h"

#include <QProcess>

namespace bv::test {

namespace {

// A reply line: status, spaces, a well-formed record block.
bool parseReply(const QByteArray &line, Reply *out)
{
    if (bv::common::proto::isDatagramLine(line))
        return false;
    const bv::common::proto::Reply reply = bv::common::proto::parseReply(line);
    const auto records = bv::common::proto::decodeBlock(reply.block);
    if (reply.status.isEmpty() || !records)
        return false;
    *out = Reply{reply.status, *records};
    return true;
}

} // namespace

RawClient::RawClient(int waitMs) : m_waitMs(waitMs) {}

bool RawClient::open(quint16 port, const QHostAddress &local)
{
    if (!local.isNull() && !sock.bind(local))
        return false;
    sock.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection also ends the wait, so failure is reported at once instead of after the
    // full time.
    const bool settled = QTest::qWaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState
                                                   || sock.state() == QAbstractSocket::UnconnectedState; },
                                         m_waitMs);
    return settled && sock.state() == QAbstractSocket::ConnectedState && waitGreeting();
}

bool RawClient::openOnceListening(quint16 port, const QProcess &program, int ms)
{
    const bool settled = QTest::qWaitFor([&] {
        // A program that has ended will not start listening, so this stops the retries; the state
        // check below then turns it into false.
        if (program.state() == QProcess::NotRunning)
            return true;
        if (sock.state() == QAbstractSocket::UnconnectedState)
            sock.connectToHost(QHostAddress::LocalHost, port);   // refused so far: again
        return sock.state() == QAbstractSocket::ConnectedState;
    }, ms);
    return settled && sock.state() == QAbstractSocket::ConnectedState && waitGreeting();
}

bool RawClient::waitGreeting()
{
    if (!waitLines(1) || lines.first() != bv::common::proto::kBanner)
        return false;
    // The greeting counts as read, or the first nextLine() would return it in place of an answer.
    m_read = 1;
    return true;
}

bool RawClient::waitClosed(int ms)
{
    // Pumping while waiting keeps the lines sent just before the close.
    return QTest::qWaitFor([&] { pump(); return sock.state() == QAbstractSocket::UnconnectedState; },
                           waitLimit(ms));
}

void RawClient::sendRaw(const QByteArray &bytes)
{
    sock.write(bytes);
    sock.flush();
}

void RawClient::sendLine(const QByteArray &line)
{
    sendRaw(line + "\r\n");
}

void RawClient::datagram(const QByteArray &type, const QByteArray &payload)
{
    sendRaw(bv::common::proto::encodeDatagram(type, payload));
}

void RawClient::logon(const QByteArray &name)
{
    datagram("BellLogon", bv::common::proto::logonPayload(name));
}

void RawClient::sql(const QByteArray &statement, const QByteArray &function)
{
    sendRaw(bv::common::proto::encodeRequest(function, {bv::common::proto::Record{statement}}));
}

void RawClient::pump()
{
    if (sock.bytesAvailable() <= 0)
        return;
    m_framer.feed(sock.readAll());
    while (m_framer.hasLine())
        lines.append(m_framer.takeLine());
}

bool RawClient::waitLines(int n, int ms)
{
    // Lines that are already here satisfy the call without a turn of the event loop.
    pump();
    if (lines.size() >= n)
        return true;
    return QTest::qWaitFor([&] { pump(); return lines.size() >= n; }, waitLimit(ms));
}

QList<bv::common::proto::Datagram> RawClient::datagrams()
{
    pump();
    QList<bv::common::proto::Datagram> out;
    // Index 0 is the greeting. The whole history is parsed on each call and m_read stays put, so
    // datagrams already taken through nextDatagram() appear here as well.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (auto d = bv::common::proto::parseDatagram(lines.at(i)))
            out.append(*d);
    return out;
}

bool RawClient::waitDatagrams(int n, int ms)
{
    // n counts from the start of the connection, not from this call.
    return QTest::qWaitFor([&] { return datagrams().size() >= n; }, waitLimit(ms));
}

bool RawClient::roundTrip(int ms)
{
    // A fresh number each time keeps a late answer to an earlier call from being mistaken for this
    // one: the third call sends "select 3" and accepts only a 200 whose records hold just "3".
    // Other replies met on the way are consumed, while datagrams are set aside.
    const QByteArray number = QByteArray::number(++m_roundTrips);
    sql("select " + number);
    const bv::common::proto::Records answer{{number}};
    return QTest::qWaitFor([&] {
        pump();
        while (m_read < lines.size()) {
            const QByteArray &line = lines.at(m_read++);
            if (bv::common::proto::isDatagramLine(line)) {
                if (auto d = bv::common::proto::parseDatagram(line))
                    m_metDatagrams.append(*d);
                continue;
            }
            Reply reply;
            if (parseReply(line, &reply) && reply.status == "200" && reply.records == answer)
                return true;
        }
        return false;
    }, waitLimit(ms));
}

QByteArray RawClient::nextLine()
{
    const bool settled = QTest::qWaitFor([&] {
        pump();
        return m_read < lines.size() || sock.state() != QAbstractSocket::ConnectedState;
    }, m_waitMs);
    // A null result means that no line came, through timeout or a lost connection. Lines received
    // before a close are still handed out one by one.
    if (!settled || m_read >= lines.size())
        return QByteArray();
    QByteArray line = lines.at(m_read++);
    if (line.isNull())
        line = QByteArray("");   // an empty line is still a line
    return line;
}

bool RawClient::nextReply(Reply *reply)
{
    // Each datagram passed over starts a new wait in nextLine(), so the total may exceed m_waitMs.
    // One that cannot be parsed ends the search with false.
    for (;;) {
        const QByteArray line = nextLine();
        if (line.isNull())
            return false;
        if (bv::common::proto::isDatagramLine(line)) {
            const auto d = bv::common::proto::parseDatagram(line);
            if (!d)
                return false;
            m_metDatagrams.append(*d);
            continue;
        }
        return parseReply(line, reply);
    }
}

bool RawClient::query(const QByteArray &statement, Reply *reply)
{
    sql(statement);
    return nextReply(reply);
}

bool RawClient::nextDatagram(bv::common::proto::Datagram *datagram)
{
    // Those set aside arrived before any unread line, so taking them first keeps the order of
    // arrival.
    if (!m_metDatagrams.isEmpty()) {
        *datagram = m_metDatagrams.takeFirst();
        return true;
    }
    // Otherwise the very next line has to be a datagram; a reply found there is consumed and the
    // call returns false.
    const QByteArray line = nextLine();
    const auto d = bv::common::proto::parseDatagram(line);
    if (line.isNull() || !d)
        return false;
    *datagram = *d;
    return true;
}

} // namespace bv::test
