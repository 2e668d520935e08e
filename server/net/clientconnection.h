#pragma once
// One accepted client connection: its socket, its line framer and the peer
// address and port noted when it was accepted. Lines are handed out one at a
// time to the line handler, which answers each before the next is taken.

#include "common/protocol/protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;

namespace bv::server::net {

class ClientConnection : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(ClientConnection &, const QByteArray &)>;

    // Takes ownership of the socket. The address is what the listener says
    // the peer is (tests may substitute one).
    ClientConnection(QTcpSocket *socket, QString peerAddress, QObject *parent = nullptr);
    ~ClientConnection() override;

    const QString &peerAddress() const { return m_address; }
    const QString &peerPort() const { return m_port; }
    quint64 serial() const { return m_serial; }   // order of acceptance

    void setLineHandler(LineHandler h) { m_handler = std::move(h); }

    // True while the socket can still take bytes.
    bool isOpen() const;
    // Queues bytes for the peer; dropped silently when the peer has gone.
    bool send(const QByteArray &bytes);
    qint64 pendingOutput() const;

    // Closes the socket at once (unsent output is dropped). Emits closed()
    // once, whoever ends the connection first.
    void abort();
    bool isClosed() const { return m_closed; }

    // Lines are not taken while this much output waits to be sent, so a
    // client that sends requests without reading the replies cannot make
    // the server buffer without bound.
    static constexpr qint64 kOutputHighWater = 8 << 20;

signals:
    // The connection ended (peer closed, reset, over-long line, abort).
    void closed(bv::server::net::ClientConnection *self);

private:
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void takeLines();
    // Hands the next complete line to the handler; false when the handler
    // destroyed this connection.
    bool handleNextLine();
    void finish();

    QPointer<QTcpSocket> m_socket;
    common::proto::LineFramer m_framer;
    QString m_address;
    QString m_port;
    quint64 m_serial;
    LineHandler m_handler;
    bool m_closed = false;
    bool m_inHandler = false;
};

} // namespace bv::server::net
