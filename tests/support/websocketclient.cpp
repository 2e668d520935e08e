/*
 * Speaks the client side of the WebSocket protocol over one QTcpSocket, driven by the socket's
 * signals. open() builds the upgrade request, which goes out once the socket connects; arriving
 * bytes gather in m_in and are read first as the answer to the handshake, then as frames, and
 * whole text messages leave through textMessageReceived(). A close exchange, a bad frame and a
 * lost connection all end in the socket's unconnected state, where finish() emits disconnected().
 * m_stopped ends the reading as soon as this side gives the connection up.
 */
#include "tests/support/websocketclient.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtEndian>

#include <utility>

namespace bv::test {

namespace {

// Opcodes, the low four bits of a frame's first byte. Those with bit 0x8 set are control frames,
// which readFrames() holds to stricter rules.
constexpr quint8 kContinuation = 0x0;
constexpr quint8 kText = 0x1;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

// Bounds that only keep a broken server from making the suite hoard memory.
constexpr qsizetype kMaxHead = 64 * 1024;
// Applied twice: to the length one frame announces and to the sum of a message's fragments.
constexpr quint64 kMaxMessage = 64 * 1024 * 1024;

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The Sec-WebSocket-Accept a server owes the key.
QByteArray acceptFor(const QByteArray &key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1).toBase64();
}

// The header may hold a list: "keep-alive, Upgrade" has the token "upgrade", as items are trimmed
// and compared without regard to case.
bool hasToken(const QByteArray &list, const char *token)
{
    for (const QByteArray &t : list.split(','))
        if (t.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Filled from the last byte backwards: 1000 in 2 bytes gives 0x03 0xE8. Higher bytes that do not
// fit are dropped.
QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

} // namespace

WebSocketClient::WebSocketClient(QByteArray origin, QObject *parent)
    : QObject(parent), m_origin(std::move(origin))
{
    // Goes straight to the server, whatever proxy the application or the system is set to use.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_socket.write(m_request); });
    connect(&m_socket, &QTcpSocket::readyRead, this, &WebSocketClient::readIncoming);
    // Unconnected both after a connection and after a failed attempt, where
    // QTcpSocket emits no disconnected().
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState)
            finish();
    });
}

WebSocketClient::~WebSocketClient()
{
    // The socket, a member, ends its connection as it goes: not to us.
    m_socket.disconnect(this);
}

void WebSocketClient::open(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Must come before the resets: aborting a live connection runs finish() at once, so its
    // disconnected() belongs to the old open(). After them, it would use up m_finished for the new
    // attempt.
    m_socket.abort();
    m_in.clear();
    m_message.clear();
    m_inMessage = m_handshakeDone = m_connected = m_closeSent = m_stopped = m_finished = false;
    m_closeCode = kAbnormal;
    m_status = 0;
    m_key = randomBytes(16).toBase64();

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets; the header needs them to set the port apart, so
    // ::1 becomes [::1]:80.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    m_request = "GET " + target + " HTTP/1.1\r\n"
                "Host: " + host + ':' + QByteArray::number(port) + "\r\n"
                "Upgrade: websocket\r\n"
                "Connection: Upgrade\r\n"
                "Sec-WebSocket-Key: " + m_key + "\r\n"
                "Sec-WebSocket-Version: 13\r\n";
    if (!m_origin.isEmpty())
        m_request += "Origin: " + m_origin + "\r\n";
    for (const auto &[name, value] : headers)
        m_request += name + ": " + value + "\r\n";
    m_request += "\r\n";
    m_socket.connectToHost(url.host(), quint16(port));
}

void WebSocketClient::sendTextMessage(const QString &message)
{
    if (!m_connected || m_closeSent) {
        qWarning("WebSocketClient: text message not sent, the connection is not open");
        return;
    }
    writeFrame(kText, message.toUtf8());
}

void WebSocketClient::close(quint16 code)
{
    // No frame may be sent before the handshake is through. The abort runs finish(), so
    // disconnected() can come before close() returns.
    if (!m_handshakeDone) {
        m_stopped = true;
        m_socket.abort();
    } else if (!m_closeSent && !m_stopped) {
        // m_stopped stays false, so messages already on their way are still delivered until the
        // server's close frame reaches handleClose().
        m_closeSent = true;
        writeFrame(kClose, bigEndian(code, 2));
    }
}

void WebSocketClient::readIncoming()
{
    if (m_stopped)
        return;
    m_in += m_socket.readAll();
    // The answer's head and the first frames can arrive in one read, so whatever readHandshake()
    // leaves in m_in is handled right away.
    if (m_handshakeDone || readHandshake())
        readFrames();
}

bool WebSocketClient::readHandshake()
{
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    // An incomplete head waits for the next read, until more than kMaxHead bytes have gathered.
    if (end < 0 || end > kMaxHead) {
        if (m_in.size() > kMaxHead)
            fail();
        return false;
    }
    // Splitting at LF leaves a CR on the lines; simplified() and trimmed() take it off.
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.first().simplified().split(' ');
    // Stored before the checks, so that a refusal such as 403 can still be read from
    // handshakeStatus().
    if (statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/"))
        m_status = statusLine.at(1).toInt();
    QByteArray upgrade, connection, accept;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
    }
    if (m_status != 101 || upgrade.compare("websocket", Qt::CaseInsensitive) != 0
        || !hasToken(connection, "upgrade") || accept != acceptFor(m_key)) {
        fail();
        return false;
    }
    // Set before the signal, so a slot on connected() can send at once.
    m_handshakeDone = m_connected = true;
    emit connected();
    return true;
}

void WebSocketClient::readFrames()
{
    // Nothing leaves m_in until a frame is whole; a return on short input starts over at the same
    // header next time. m_stopped is checked on each turn because a handled frame may have ended
    // the connection.
    while (!m_stopped && m_in.size() >= 2) {
        const auto b0 = quint8(m_in.at(0));
        const auto b1 = quint8(m_in.at(1));
        const bool fin = b0 & 0x80;
        const quint8 opcode = b0 & 0x0F;
        // No extension is asked for, so no reserved bit may be set; a server
        // never masks.
        if ((b0 & 0x70) || (b1 & 0x80))
            return fail();
        qsizetype head = 2;
        quint64 length = b1 & 0x7F;
        // 126 and 127 announce a length in the next 2 or 8 bytes: 126, 0x01, 0x2C gives 1 * 256 +
        // 44 = 300, with the payload starting at byte 4.
        if (length >= 126) {
            head = length == 126 ? 4 : 10;
            if (m_in.size() < head)
                return;
            length = 0;
            for (qsizetype i = 2; i < head; ++i)
                length = length << 8 | quint8(m_in.at(i));
        }
        const bool control = opcode & 0x8;
        // Checked before waiting for the payload, so an oversized length fails at once and the
        // casts below cannot overflow. Control frames must be unfragmented and at most 125 bytes
        // long.
        if (length > kMaxMessage || (control && (!fin || length > 125)))
            return fail();
        if (quint64(m_in.size() - head) < length)
            return;
        const QByteArray payload = m_in.mid(head, qsizetype(length));
        m_in.remove(0, head + qsizetype(length));
        handleFrame(opcode, fin, payload);
    }
}

void WebSocketClient::handleFrame(quint8 opcode, bool fin, const QByteArray &payload)
{
    // Control frames return from the switch, so one arriving between two fragments leaves
    // m_message untouched.
    switch (opcode) {
    case kPing:
        if (!m_closeSent)
            writeFrame(kPong, payload);
        return;
    case kPong:
        return;
    case kClose:
        return handleClose(payload);
    case kText:
        if (m_inMessage)
            return fail();
        m_inMessage = true;
        m_message = payload;
        break;
    case kContinuation:
        if (!m_inMessage)
            return fail();
        m_message += payload;
        break;
    default:
        // Binary messages included: the suites expect text only, and a
        // message dropped unseen would hide a fault.
        return fail();
    }
    if (quint64(m_message.size()) > kMaxMessage)
        return fail();
    if (!fin)
        return;
    m_inMessage = false;
    // Decoded only when whole, as a character may be split between fragments. Stateless makes a
    // sequence cut off at the end an error, and the other flag keeps a leading BOM as text.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(std::exchange(m_message, {}));
    if (utf8.hasError())
        return fail();
    emit textMessageReceived(text);
}

void WebSocketClient::handleClose(const QByteArray &payload)
{
    // A close code takes two bytes, so a single one is malformed.
    if (payload.size() == 1)
        return fail();
    m_closeCode = payload.isEmpty() ? kNoStatus : qFromBigEndian<quint16>(payload.constData());
    if (!m_closeSent)
        writeFrame(kClose, payload.left(2));   // the code echoed, nothing when none came
    m_closeSent = m_stopped = true;
    m_socket.disconnectFromHost();             // after the echo has gone out
}

void WebSocketClient::writeFrame(quint8 opcode, const QByteArray &payload)
{
    // finish() may still read a ping or close frame after the socket has gone; the reply is then
    // dropped.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    const auto n = quint64(payload.size());
    // For a 300-byte text: 0x81, 0xFE, 0x01, 0x2C, four mask bytes, then the masked payload, 308
    // bytes in all.
    QByteArray frame(1, char(0x80 | opcode));   // one frame each: FIN set
    if (n < 126)
        frame += char(0x80 | n);
    else if (n <= 0xFFFF)
        frame += char(0x80 | 126) + bigEndian(n, 2);
    else
        frame += char(0x80 | 127) + bigEndian(n, 8);
    const QByteArray mask = randomBytes(4);   // a client masks every frame
    frame += mask;
    const qsizetype start = frame.size();
    frame += payload;
    // The mask repeats every four bytes: payload byte 4 uses mask byte 0 again.
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame[start + i] = char(frame.at(start + i) ^ mask.at(i % 4));
    m_socket.write(frame);
}

void WebSocketClient::fail()
{
    // Set before abort(), which leads straight into finish(): that must not read on.
    m_stopped = true;
    m_socket.abort();
}

void WebSocketClient::finish()
{
    if (m_finished)
        return;
    // Set before reading, since a bad last frame calls fail() from within.
    m_finished = true;
    // What came along with the end of the connection (the server's close
    // frame, say) is still to be read.
    if (!m_stopped && m_socket.bytesAvailable() > 0)
        readIncoming();
    // Cleared after the last read, which may itself complete the handshake and set it.
    m_connected = false;
    emit disconnected();
}

} // namespace bv::test
