#pragma once
// A customer machine speaking raw bytes to the desk over TCP: it connects,
// reads the greeting, sends lines, requests and datagrams (Chinese as GBK
// bytes, the way the real client puts it on the wire) and collects every
// line it gets, cut at CR LF. The lines can be looked at as a whole or read
// in order, replies and datagrams each as they come.

#include "tests/support/waiting.h"

#include "common/protocol/protocol.h"

#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

class QProcess;

namespace bv::test {

// A reply line read back: its status and its records.
struct Reply {
    QByteArray status;
    bv::common::proto::Records records;
};

class RawClient {
public:
    // Every wait of this client gives up after `waitMs` unless told
    // otherwise; suites that talk to a real program on a busy machine pass
    // more.
    explicit RawClient(int waitMs = kWaitMs);
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    QTcpSocket sock;
    QList<QByteArray> lines;   // every line received, the greeting first

    // ---- connecting
    // Connects to 127.0.0.1 from the given local address (any 127.x.y.z
    // works on Linux) and waits for the greeting; false unless it came.
    bool open(quint16 port, const QHostAddress &local = QHostAddress());
    // The same while a program is still starting: tries again as long as
    // the connection is refused and `program` runs, for at most `ms`.
    bool openOnceListening(quint16 port, const QProcess &program, int ms);
    QByteArray banner() const { return lines.value(0); }
    // Waits for the peer to close the connection.
    bool waitClosed(int ms = -1);

    // ---- sending
    void sendRaw(const QByteArray &bytes);
    void sendLine(const QByteArray &line);   // adds CR LF
    void datagram(const QByteArray &type, const QByteArray &payload);
    void logon(const QByteArray &name);      // "BellLogon" with "@name#"
    void sql(const QByteArray &statement, const QByteArray &function = "ADOSQL");

    // ---- what came, as a whole
    bool waitLines(int n, int ms = -1);       // until at least n lines (greeting included)
    QList<bv::common::proto::Datagram> datagrams();       // every datagram after the greeting, decoded
    bool waitDatagrams(int n, int ms = -1);

    // Asks for a reply and waits for it: the server handles a connection's
    // lines in order and answers in order, so whatever it sent this
    // connection before it took the request has arrived by then, the way to
    // know that nothing more is coming. The request is a query of a number
    // no other round trip of this client asked for, and only a 200 reply
    // with exactly that number counts. Replies before it are read past
    // (the reading in order below goes on after it).
    bool roundTrip(int ms = -1);

    // ---- reading in order
    // The next reply; datagrams met on the way are kept for nextDatagram().
    // False when none came or it is not a well-formed reply.
    bool nextReply(Reply *reply);
    // A query and its reply.
    bool query(const QByteArray &statement, Reply *reply);
    // The next datagram: one met before, or the next line, which must be one.
    bool nextDatagram(bv::common::proto::Datagram *datagram);

private:
    int waitLimit(int ms) const { return ms < 0 ? m_waitMs : ms; }
    bool waitGreeting();
    void pump();   // takes in what has arrived
    // The next line not read yet; a null array when none came in time or
    // the connection closed.
    QByteArray nextLine();

    int m_waitMs;
    bv::common::proto::LineFramer m_framer{bv::common::proto::kClientMaxLine};
    qsizetype m_read = 0;                     // lines taken by nextLine()
    QList<bv::common::proto::Datagram> m_metDatagrams;    // passed by nextReply(), not read yet
    int m_roundTrips = 0;
};

} // namespace bv::test
