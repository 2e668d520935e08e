#pragma once
// The client's one TCP connection to BellVoiceServer. Cuts the stream into
// lines, takes the first line of every new connection as the server's
// greeting, passes datagrams to a handler and matches replies to the
// requests that asked for them: the server answers in the order of the
// requests, so the oldest request still waiting owns the next reply.
// Requests made before the greeting wait and go out after it, in order.

#include "common/platform/keepalive.h"
#include "common/protocol/protocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

namespace bv::client {

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // Returns false when the datagram could not be handled; the connection
    // is then aborted without a message.
    using DatagramHandler = std::function<bool(const bv::common::proto::Datagram &)>;

    explicit ServerConnection(QObject *parent = nullptr);
    ~ServerConnection() override;

    void setDatagramHandler(DatagramHandler handler) { m_onDatagram = std::move(handler); }

    // Keep-alive timings of every connection made from now on (tests use
    // short ones). A desk that vanished without closing the connection ends
    // it after at most their deadline, like a desk that closed it.
    void setKeepAlive(const bv::common::platform::KeepAlive &timings) { m_keepAlive = timings; }
    bv::common::platform::KeepAlive keepAlive() const { return m_keepAlive; }

    // Drops any connection or attempt and starts a new one. The outcome comes
    // as connectedToServer(), greetingReceived() or connectionEnded().
    void connectToServer(const QString &host, quint16 port);
    // Drops the connection or attempt at once; waiting requests are dropped.
    void abort();

    bool isConnected() const;   // the TCP connection is established

    // The function code of the most recent request ("" before the first).
    // The opening request of a new connection carries it.
    QByteArray functionCode() const { return m_functionCode; }

    // Queues a request line ("function block"); it is written once the
    // greeting has arrived. Returns the request's id (never 0). The request
    // is dropped, without a reply, if the connection ends first.
    quint64 sendRequest(const QByteArray &function, const bv::common::proto::Records &records);
    // The opening request: the current function code with an empty block.
    quint64 sendOpeningRequest();

    // Writes a datagram line now. False with *error when there is no
    // connection or the type is refused.
    bool sendDatagram(const QByteArray &type, const QByteArray &payload, QString *error = nullptr);

signals:
    void connectedToServer();
    void greetingReceived();
    void replyReceived(quint64 id, const QByteArray &status, const QByteArray &block);
    // The connection or the attempt ended: refused, unresolved, closed by
    // the server, broken, or aborted after a bad line.
    void connectionEnded();

private:
    void onReadyRead();
    void onDisconnected();
    void onError();
    void processLines();
    void flushQueued();
    void resetState();
    void watchForVanishedDesk();
    void endConnection();

    struct Queued {
        quint64 id;
        QByteArray line;
    };

    QTcpSocket *m_socket;
    bv::common::proto::LineFramer m_framer;
    DatagramHandler m_onDatagram;
    bv::common::platform::KeepAlive m_keepAlive;
    QByteArray m_functionCode;
    QList<Queued> m_queued;
    QList<quint64> m_awaiting;
    quint64 m_nextId = 1;
    quint64 m_generation = 0;   // bumped by every reset, so a stale read stops
    bool m_greetingSeen = false;
    bool m_inRead = false;
    bool m_readAgain = false;
    bool m_ended = true;
};

} // namespace bv::client
