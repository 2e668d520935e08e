#include "client/core/serverconnection.h"

#include <QTcpSocket>

namespace bv::client {

namespace proto = bv::common::proto;

ServerConnection::ServerConnection(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_framer(proto::kClientMaxLine)
{
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_ended = false;
        watchForVanishedDesk();
        emit connectedToServer();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ServerConnection::onError);
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
}

ServerConnection::~ServerConnection()
{
    // No signals into a half-destroyed owner.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ServerConnection::watchForVanishedDesk()
{
    // Nothing else would notice a desk that lost its power or its cable:
    // such a connection looks open for hours and swallows every call. With
    // probes on, the system ends it within the timings' deadline and the
    // usual end of a connection follows (reconnect on the next action).
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    QString error;
    if (!bv::common::platform::setTcpKeepAlive(m_socket->socketDescriptor(), m_keepAlive, &error))
        qWarning("keep-alive timings not set: %s", qPrintable(error));
}

void ServerConnection::resetState()
{
    ++m_generation;
    m_framer.clear();
    m_queued.clear();
    m_awaiting.clear();
    m_greetingSeen = false;
    m_readAgain = false;
}

void ServerConnection::connectToServer(const QString &host, quint16 port)
{
    // Aborting a live socket emits disconnected; keep that from counting as
    // the end of the attempt that starts now.
    m_ended = true;
    m_socket->abort();
    resetState();
    m_ended = false;
    m_socket->connectToHost(host, port);
}

void ServerConnection::abort()
{
    const bool wasLive = !m_ended;
    m_ended = true;
    m_socket->abort();
    resetState();
    if (wasLive)
        emit connectionEnded();
}

bool ServerConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

quint64 ServerConnection::sendRequest(const QByteArray &function, const proto::Records &records)
{
    m_functionCode = function;
    const quint64 id = m_nextId++;
    m_queued.append({id, proto::encodeRequest(function, records)});
    flushQueued();
    return id;
}

quint64 ServerConnection::sendOpeningRequest()
{
    return sendRequest(m_functionCode, {});
}

void ServerConnection::flushQueued()
{
    if (!m_greetingSeen || !isConnected())
        return;
    while (!m_queued.isEmpty()) {
        Queued q = m_queued.takeFirst();
        m_awaiting.append(q.id);
        m_socket->write(q.line);
    }
}

bool ServerConnection::sendDatagram(const QByteArray &type, const QByteArray &payload,
                                     QString *error)
{
    if (!isConnected()) {
        if (error)
            *error = QStringLiteral("与服务器的连接已断开，请重试！");
        return false;
    }
    proto::DatagramError derr = proto::DatagramError::None;
    const QByteArray line = proto::encodeDatagram(type, payload, &derr);
    if (derr != proto::DatagramError::None) {
        if (error)
            *error = QStringLiteral("消息类型无效，未能发送！");
        return false;
    }
    if (m_socket->write(line) != line.size()) {
        if (error)
            *error = QStringLiteral("与服务器的连接出错，未能发送，请重试！");
        return false;
    }
    return true;
}

void ServerConnection::onReadyRead()
{
    // A handler may open a modal box, whose event loop can bring this slot
    // back; the outer call then picks the new bytes up.
    if (m_inRead) {
        m_readAgain = true;
        return;
    }
    m_inRead = true;
    const quint64 gen = m_generation;
    do {
        m_readAgain = false;
        if (!m_framer.feed(m_socket->readAll())) {
            // A line beyond any sane size: drop the connection, not the program.
            m_inRead = false;
            endConnection();
            return;
        }
        processLines();
    } while (gen == m_generation && (m_readAgain || m_socket->bytesAvailable() > 0));
    m_inRead = false;
}

void ServerConnection::processLines()
{
    const quint64 gen = m_generation;
    while (gen == m_generation && m_framer.hasLine()) {
        const QByteArray line = m_framer.takeLine();
        if (!m_greetingSeen) {
            // Whatever the first line says, it is the greeting.
            m_greetingSeen = true;
            flushQueued();
            emit greetingReceived();
            continue;
        }
        if (proto::isDatagramLine(line)) {
            const auto dg = proto::parseDatagram(line);
            if (!dg)
                continue;
            if (m_onDatagram && !m_onDatagram(*dg)) {
                if (gen == m_generation)
                    endConnection();
                return;
            }
            continue;
        }
        if (m_awaiting.isEmpty())
            continue;   // nobody asked: not ours to answer
        const quint64 id = m_awaiting.takeFirst();
        const proto::Reply reply = proto::parseReply(line);
        emit replyReceived(id, reply.status, reply.block);
    }
}

void ServerConnection::endConnection()
{
    abort();
}

void ServerConnection::onDisconnected()
{
    if (m_ended)
        return;
    m_ended = true;
    resetState();
    emit connectionEnded();
}

void ServerConnection::onError()
{
    // An attempt that fails (refused, unresolved) ends here; errors of an
    // established connection are followed by the move to the unconnected
    // state, which ends it once the last bytes have been read.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

} // namespace bv::client
