#pragma once
// A WebSocket client for the suites, written over a plain TCP socket. The
// suites run on every platform the desk is built for, and Qt WebSockets is
// not built on all of them (the Windows build has none), so the suites speak
// the protocol themselves: the opening handshake, masked text frames out;
// text messages (fragmented or not), ping, pong and close frames in. Only
// what the suites need: no TLS, no extensions, no binary messages.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

namespace bv::test {

class WebSocketClient : public QObject {
    Q_OBJECT
public:
    // Close codes that never travel in a close frame.
    static constexpr quint16 kNoStatus = 1005;   // the server's close frame had no code
    static constexpr quint16 kAbnormal = 1006;   // the connection ended without one

    // `origin` is sent as the Origin header; empty sends none.
    explicit WebSocketClient(QByteArray origin = {}, QObject *parent = nullptr);
    ~WebSocketClient() override;

    // Connects to ws://host:port/path?query and asks for the upgrade, with
    // the extra request headers given (a Cookie, say). connected() follows
    // a good answer; any other answer drops the connection: disconnected(),
    // with handshakeStatus() telling what came.
    void open(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void sendTextMessage(const QString &message);
    // Sends a close frame; the connection ends once the server answers it
    // (or drops the connection). Before the handshake is through, the
    // connection is simply dropped.
    void close(quint16 code = 1000);

    // The code of the server's close frame, kNoStatus when it had none,
    // kAbnormal when the connection ended without one.
    quint16 closeCode() const { return m_closeCode; }
    // Between connected() and disconnected().
    bool isConnected() const { return m_connected; }
    // The HTTP status of the answer to the upgrade request; 0 while none.
    int handshakeStatus() const { return m_status; }

signals:
    void connected();
    void textMessageReceived(const QString &message);
    // Once per open(): when the connection ends, whoever ends it, or when
    // it could not be made.
    void disconnected();

private:
    void readIncoming();
    bool readHandshake();   // false while the answer's head is incomplete, or refused
    void readFrames();
    void handleFrame(quint8 opcode, bool fin, const QByteArray &payload);
    void handleClose(const QByteArray &payload);
    void writeFrame(quint8 opcode, const QByteArray &payload);
    void fail();            // a bad answer or frame: drops the connection
    void finish();

    QByteArray m_origin;
    QTcpSocket m_socket{this};
    QByteArray m_request;   // the upgrade request, sent once connected
    QByteArray m_key;       // its Sec-WebSocket-Key
    QByteArray m_in;        // received, not handled yet
    QByteArray m_message;   // the fragments of the text message under way
    bool m_inMessage = false;
    bool m_handshakeDone = false;
    bool m_connected = false;
    bool m_closeSent = false;
    bool m_stopped = false;    // this side ended the connection: the rest is not read
    bool m_finished = true;    // disconnected() emitted (or nothing opened)
    quint16 m_closeCode = kAbnormal;
    int m_status = 0;
};

} // namespace bv::test
