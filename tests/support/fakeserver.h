#pragma once
// A scripted stand-in for BellVoiceServer on 127.0.0.1: greets each new
// connection, records every line a client sends and answers requests the
// way the tests script it (or holds the answers back until released).

#include "tests/support/waiting.h"

#include "common/protocol/protocol.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace bv::test {

class FakeServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray status;
        bv::common::proto::Records rows;
    };
    struct Conn {
        QPointer<QTcpSocket> socket;
        bv::common::proto::LineFramer framer{bv::common::proto::kClientMaxLine};
        QList<QByteArray> lines;   // every line received, in order
        bool closed = false;
    };

    // port 0: any free port; a port: a desk that comes back on the port
    // it had.
    explicit FakeServer(quint16 port = 0);
    ~FakeServer() override;
    quint16 port() const { return m_server.serverPort(); }

    bool greet = true;        // send the greeting line on accept
    bool holdReplies = false; // keep answers until releaseReplies()
    // Answer of an "ADOSQL" request, by statement; default: 200, no rows.
    std::function<Answer(const QString &statement)> sql;
    // Called after a "BellLogon" datagram arrived on connection i.
    std::function<void(int)> onLogon;

    int connectionCount() const { return int(m_conns.size()); }
    Conn &conn(int i);                      // i < 0 counts from the end
    QList<QByteArray> lines(int i = -1) { return conn(i).lines; }
    QList<QByteArray> datagramLines(int i = -1);
    QList<QString> statements(int i = -1);  // ADOSQL statements, in order

    void sendDatagram(const QByteArray &type, const QByteArray &payload, int i = -1);
    void sendRaw(const QByteArray &bytes, int i = -1);
    void closeConnection(int i = -1);
    // Ends the connection with a reset, as a peer that crashed or lost its
    // network state would.
    void resetConnection(int i = -1);
    int releaseReplies();                   // sends every held answer, in order

    bool waitForConnections(int n, int ms = kWaitMs);
    bool waitForLines(int n, int i = -1, int ms = kWaitMs);
    bool waitForClosed(int i = -1, int ms = kWaitMs);

private:
    void onNewConnection();
    void onData(Conn *c);
    QByteArray answerFor(const QByteArray &line);

    QTcpServer m_server;
    QList<std::shared_ptr<Conn>> m_conns;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};
// A line as encoded for the wire, without its CR LF: as lines() records it.
inline QByteArray chopCrLf(QByteArray line)
{
    line.chop(2);
    return line;
}

} // namespace bv::test

Q_DECLARE_METATYPE(bv::test::FakeServer::Answer)
