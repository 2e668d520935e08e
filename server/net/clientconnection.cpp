#include "server/net/clientconnection.h"

#include "common/platform/keepalive.h"
#include "common/platform/socketsend.h"

#include <QTcpSocket>
#include <atomic>


namespace bv::server::net {

namespace {
std::atomic<quint64> g_nextSerial{1};
// Bytes Qt may hold unread for one socket. Once it is full Qt stops reading
// and TCP flow control holds the sender back.
constexpr qint64 kReadBuffer = 256 * 1024;
// Replies from this size on are handed to the system directly (see send).
constexpr qint64 kDirectSend = 64 * 1024;
// Idle connections are never timed out, but a machine that lost power or
// crashed leaves a connection that looks open for ever: it would keep its
// on-line row and be the first match for datagrams to its address. Keep-alive
// probes find such connections within a few minutes; a live client answers
// them without noticing.
void enableKeepAlive(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    bv::common::platform::KeepAlive timings;
    timings.idleSeconds = 60;
    timings.intervalSeconds = 10;
    timings.probes = 6;
    bv::common::platform::setTcpKeepAlive(socket->socketDescriptor(), timings);
}

} // namespace

ClientConnection::ClientConnection(QTcpSocket *socket, QString peerAddress, QObject *parent)
    : QObject(parent), m_socket(socket), m_framer(common::proto::kServerMaxLine),
      m_address(std::move(peerAddress)), m_port(QString::number(socket->peerPort())),
      m_serial(g_nextSerial++)
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBuffer);
    enableKeepAlive(socket);
    // Every write is a whole line or the end of one: a reply's closing CR LF
    // held back by Nagle until the client acknowledges the picture before it
    // would wait out the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &ClientConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &ClientConnection::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
}

ClientConnection::~ClientConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool ClientConnection::isOpen() const
{
    return !m_closed && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ClientConnection::send(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // A large reply (a picture) goes to the system straight from the reply
    // once what Qt holds has gone ahead of it: Qt's own write buffer would
    // copy it once more into fresh memory at every fetch. The order on the
    // wire stays that of the calls.
    qint64 done = 0;
    if (bytes.size() >= kDirectSend) {
        if (m_socket->bytesToWrite() > 0)
            m_socket->flush();
        if (m_socket->bytesToWrite() == 0)
            done = common::platform::sendNoWait(m_socket->socketDescriptor(), bytes.constData(), bytes.size());
        if (done == bytes.size())
            return true;
    }
    const qint64 rest = bytes.size() - done;
    return m_socket->write(bytes.constData() + done, rest) == rest;
}

qint64 ClientConnection::pendingOutput() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void ClientConnection::abort()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_framer.clear();
    emit closed(this);
}

void ClientConnection::onReadyRead()
{
    if (m_closed || !m_socket)
        return;
    // While output is backed up the bytes stay in the socket; reading resumes
    // from onBytesWritten.
    if (pendingOutput() >= kOutputHighWater)
        return;
    if (!m_framer.feed(m_socket->readAll())) {
        abort(); // over-long line: this connection only
        return;
    }
    takeLines();
}

void ClientConnection::onBytesWritten()
{
    if (m_closed || m_inHandler || pendingOutput() >= kOutputHighWater)
        return;
    takeLines();
    if (!m_closed && m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void ClientConnection::takeLines()
{
    if (m_inHandler)
        return; // a nested event loop: the outer call goes on taking lines
    while (!m_closed && m_framer.hasLine() && pendingOutput() < kOutputHighWater) {
        if (!handleNextLine())
            return;
    }
}

bool ClientConnection::handleNextLine()
{
    QPointer<ClientConnection> self(this);
    const QByteArray line = m_framer.takeLine();
    m_inHandler = true;
    if (m_handler)
        m_handler(*this, line);
    if (!self)
        return false;
    m_inHandler = false;
    return true;
}

void ClientConnection::onDisconnected()
{
    if (m_closed)
        return;
    // Lines that arrived complete before the peer went away are still
    // handled (a client may send a call and exit at once); their replies
    // find the connection closed and are dropped.
    if (m_socket && m_socket->bytesAvailable() > 0 && !m_framer.overflowed())
        m_framer.feed(m_socket->readAll());
    if (!m_inHandler && !m_framer.overflowed()) {
        while (m_framer.hasLine()) {
            if (!handleNextLine() || m_closed)
                return;
        }
    }
    finish();
}

void ClientConnection::finish()
{
    if (m_closed)
        return;
    m_closed = true;
    m_framer.clear();
    if (m_socket)
        m_socket->disconnect(this);
    emit closed(this);
}

} // namespace bv::server::net
