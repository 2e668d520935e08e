// The suites' WebSocket client against a server scripted here over TCP on
// 127.0.0.1: the upgrade request it sends and the answers it refuses; frames
// of every length form, several in one read or split over reads, fragments;
// ping, close either way; and frames no server may send.
#include "tests/support/waiting.h"
#include "tests/support/websocketclient.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

using bv::test::kWaitMs;
using bv::test::WebSocketClient;

namespace {

using Pieces = QList<QByteArray>;

// Big-endian, the byte order of a frame's length and of a close code: 4001 becomes 0F A1.
QByteArray be16(quint16 v)
{
    QByteArray out(2, '\0');
    qToBigEndian(v, out.data());
    return out;
}

// A frame as a server writes it: FIN and opcode in `first`, the length in
// its shortest form; masked (with a key of noughts) only when asked, which
// no server may do.
QByteArray frame(quint8 first, const QByteArray &payload, bool masked = false)
{
    QByteArray out(1, char(first));
    const char maskBit = masked ? char(0x80) : char(0);
    const auto n = quint64(payload.size());
    // 5 bytes give the single length byte 05, 300 bytes give 7E 01 2C, and 70000 bytes give 7F 00
    // 00 00 00 00 01 11 70.
    if (n < 126) {
        out += char(maskBit | char(n));
    } else if (n <= 0xFFFF) {
        out += char(maskBit | 126);
        out += be16(quint16(n));
    } else {
        out += char(maskBit | 127);
        QByteArray len(8, '\0');
        qToBigEndian(n, len.data());
        out += len;
    }
    // XOR with noughts changes nothing, so the payload can follow the key as it is.
    if (masked)
        out += QByteArray(4, '\0');
    return out + payload;
}
// 0x81 is FIN with opcode 1: a whole text message in one frame.
QByteArray text(const QByteArray &utf8) { return frame(0x81, utf8); }

// The key goes in as the Base64 text of the header, not decoded; the raw SHA-1 digest is what gets
// encoded.
QByteArray acceptFor(const QByteArray &key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1).toBase64();
}

// A frame the client sent, unmasked.
struct ClientFrame {
    // The whole first byte, so that a case checks FIN, reserved bits and opcode in one comparison:
    // 0x8A is an unfragmented pong.
    quint8 first = 0;
    bool masked = false;
    QByteArray payload;
};

// The server side, scripted by the case: one connection, the request's head
// kept, raw bytes written, the client's frames read back.
struct WsServer {
    QTcpServer server;
    // Null until waitRequest() has accepted the connection, and used unchecked by write() and
    // waitPeerClosed(). It belongs to `server`, which deletes it.
    QTcpSocket *peer = nullptr;
    // Filled by the readyRead handler and consumed from the front, first by waitRequest(), then by
    // nextFrame().
    QByteArray in;     // from the client, not read yet
    QByteArray head;   // the upgrade request, up to the blank line
    // Numbers the tags of sync().
    int pings = 0;

    // No port is named, so the system picks one and url() reads it back.
    WsServer() { server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString &pathAndQuery = {}) const
    {
        // The path goes in last: a later arg() would take a %20 inside it for a place marker.
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server.serverPort()).arg(pathAndQuery));
    }
    bool waitRequest()
    {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs))
            return false;
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { in += peer->readAll(); });
        if (!QTest::qWaitFor([&] { return in.contains("\r\n\r\n"); }, kWaitMs))
            return false;
        // Bytes behind the blank line stay in `in`, where nextFrame() expects a frame to start;
        // the four bytes of the separator go.
        const qsizetype end = in.indexOf("\r\n\r\n");
        head = in.left(end);
        in.remove(0, end + 4);
        return true;
    }
    // A request header's value; null when absent.
    QByteArray header(const QByteArray &name) const
    {
        // Splitting at LF leaves a CR at each line's end, which trimmed() takes off the value.
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // Made from the key in `head`, so it fits the client only after waitRequest() has succeeded.
    QByteArray goodAnswer() const
    {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + acceptFor(header("Sec-WebSocket-Key")) + "\r\n\r\n";
    }
    void write(const QByteArray &bytes) { peer->write(bytes); }
    // Takes one whole frame off the front of `in`. Each poll parses from the start again and
    // removes nothing until the frame is complete, so a frame may arrive in any number of reads.
    // After a false result `f` may be partly filled.
    bool nextFrame(ClientFrame *f)
    {
        const auto complete = [&] {
            if (in.size() < 2)
                return false;
            // `at` moves past the header to the payload. A masked frame of 200 bytes takes it from
            // 2 over the length to 4 and over the key to 8, so the frame ends at 208.
            qsizetype at = 2;
            quint64 n = quint8(in.at(1)) & 0x7F;
            if (n == 126) {
                at = 4;
                // The 0 only avoids reading a length that has not fully arrived; `in` is then
                // still shorter than `at`, and the check below waits on.
                n = in.size() < at ? 0 : qFromBigEndian<quint16>(in.constData() + 2);
            } else if (n == 127) {
                at = 10;
                n = in.size() < at ? 0 : qFromBigEndian<quint64>(in.constData() + 2);
            }
            f->first = quint8(in.at(0));
            f->masked = quint8(in.at(1)) & 0x80;
            const qsizetype keyAt = at;
            if (f->masked)
                at += 4;
            // The first half keeps the subtraction from going negative. Subtracting, instead of
            // adding `n` to `at`, also keeps a huge announced length from overflowing.
            if (in.size() < at || quint64(in.size() - at) < n)
                return false;
            f->payload = in.mid(at, qsizetype(n));
            // Byte i is XORed with key byte i % 4. The key is read from `in`, so the frame may be
            // removed only after this loop.
            for (qsizetype i = 0; f->masked && i < f->payload.size(); ++i)
                f->payload[i] = char(f->payload.at(i) ^ in.at(keyAt + i % 4));
            in.remove(0, at + qsizetype(n));
            return true;
        };
        return QTest::qWaitFor(complete, kWaitMs);
    }
    // Knowing that the client has handled everything written before: a
    // ping, and its pong (pongs to the case's own pings are passed over).
    bool sync()
    {
        // The running number keeps a pong to an earlier sync() from ending this one.
        const QByteArray tag = "sync " + QByteArray::number(++pings);
        write(frame(0x89, tag));
        ClientFrame f;
        // Frames read on the way are dropped, so a case that wants to check one must call
        // nextFrame() before sync(). The loop ends without the pong when nextFrame() times out.
        while (nextFrame(&f))
            if (f.first == 0x8A && f.payload == tag)
                return true;
        return false;
    }
    bool waitPeerClosed()
    {
        // This also holds after the case's own disconnectFromHost(), so it shows that the client
        // dropped the connection only where the server has not hung up.
        return QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
    }
};

// A client of the server, through the handshake.
struct Session {
    WsServer server;
    WebSocketClient client;
    // The spies are built on `client` and must stay declared after it.
    QSignalSpy connected{&client, &WebSocketClient::connected};
    QSignalSpy disconnected{&client, &WebSocketClient::disconnected};
    QSignalSpy messages{&client, &WebSocketClient::textMessageReceived};

    bool open()
    {
        client.open(server.url());
        // The server side runs in this thread too, so the request is accepted and read only while
        // this wait runs the event loop.
        if (!server.waitRequest())
            return false;
        server.write(server.goodAnswer());
        return QTest::qWaitFor([&] { return connected.count() == 1; }, kWaitMs);
    }
    bool waitDisconnected()
    {
        return QTest::qWaitFor([&] { return disconnected.count() > 0; }, kWaitMs);
    }
    // Each piece reaches the client in a read of its own.
    bool writeInPieces(const Pieces &pieces)
    {
        // Relies on the client keeping its socket among its child objects; it is needed to see
        // when a piece has been read.
        auto *socket = client.findChild<QTcpSocket *>();
        if (!socket)
            return false;
        QSignalSpy reads(socket, &QTcpSocket::readyRead);
        for (const QByteArray &piece : pieces) {
            // TCP may join two writes into one read, so the next piece is held back until a new
            // readyRead has come and the socket's buffer is empty. The count is taken before the
            // write so that this piece's signal is not missed.
            const qsizetype before = reads.count();
            server.write(piece);
            if (!QTest::qWaitFor([&] { return reads.count() > before && socket->bytesAvailable() == 0; }, kWaitMs))
                return false;
        }
        return true;
    }
};

} // namespace

// Qt Test runs a case once for each row of the table its _data function fills. No case shares a
// server or client with another; each builds what it needs.
class TestWebSocketClient : public QObject {
    Q_OBJECT
private slots:
    void acceptOfTheStandardsExample();
    void handshakeRequest_data();
    void handshakeRequest();
    void refusedHandshake_data();
    void refusedHandshake();
    void refusedConnection();
    void receivesMessages_data();
    void receivesMessages();
    void answersPingWithItsPayload_data();
    void answersPingWithItsPayload();
    void sendsMaskedText_data();
    void sendsMaskedText();
    void serverCloses_data();
    void serverCloses();
    void clientCloses();
    void closeFrameArrivingWhileAHandlerWaits();
    void protocolError_data();
    void protocolError();
};

void TestWebSocketClient::handshakeRequest_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QByteArray>("target");

    // The %20 must reach the server still encoded, not as a space.
    QTest::newRow("origin, query and cookie") << QByteArray("http://127.0.0.1:8080")
        << QStringLiteral("/ws?token=a%20b&x=1") << QByteArray("bvsession=abc") << QByteArray("/ws?token=a%20b&x=1");
    // A URL without a path must still ask for "/".
    QTest::newRow("none of them") << QByteArray() << QString() << QByteArray() << QByteArray("/");
}

void TestWebSocketClient::handshakeRequest()
{
    QFETCH(QByteArray, origin);
    QFETCH(QString, pathAndQuery);
    QFETCH(QByteArray, cookie);
    QFETCH(QByteArray, target);

    WsServer server;
    WebSocketClient client(origin);
    QSignalSpy connected(&client, &WebSocketClient::connected);
    QSignalSpy messages(&client, &WebSocketClient::textMessageReceived);
    QList<QPair<QByteArray, QByteArray>> headers;
    // A null cookie adds no header at all, which is how the second row checks that none is sent.
    if (!cookie.isNull())
        headers.append({"Cookie", cookie});
    client.open(server.url(pathAndQuery), headers);
    QVERIFY(server.waitRequest());

    QCOMPARE(server.head.left(server.head.indexOf("\r\n")), "GET " + target + " HTTP/1.1");
    // The port belongs in Host because it is not the scheme's default.
    QCOMPARE(server.header("Host"), "127.0.0.1:" + QByteArray::number(server.server.serverPort()));
    QCOMPARE(server.header("Upgrade").toLower(), QByteArray("websocket"));
    QCOMPARE(server.header("Connection").toLower(), QByteArray("upgrade"));
    QCOMPARE(server.header("Sec-WebSocket-Version"), QByteArray("13"));
    const QByteArray key = server.header("Sec-WebSocket-Key");
    // The standard wants 16 bytes in Base64. With this option a malformed key decodes to an empty
    // array, so the size check catches stray characters too.
    QCOMPARE(QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size(), 16);
    QCOMPARE(server.header("Origin"), origin);
    QCOMPARE(server.header("Cookie"), cookie);
    // The request is out but unanswered, so the client must not count itself as connected yet.
    QVERIFY(!client.isConnected());

    // The answer's head and a first frame in one write.
    server.write(server.goodAnswer() + text("first"));
    // A client that threw away what it read behind the head would lose this message and time out
    // here.
    QVERIFY(QTest::qWaitFor([&] { return messages.count() == 1; }, kWaitMs));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("first"));
    QVERIFY(client.isConnected());
    QCOMPARE(client.handshakeStatus(), 101);
}

void TestWebSocketClient::refusedHandshake_data()
{
    QTest::addColumn<QByteArray>("answer");   // %ACCEPT% stands for the right accept
    QTest::addColumn<bool>("serverHangsUp");
    QTest::addColumn<int>("status");

    const QByteArray upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // A well-formed accept made from a fixed key, so it can be refused only by comparing it with
    // the key of this request.
    QTest::newRow("wrong accept") << upgrade + "Sec-WebSocket-Accept: "
        + acceptFor("AAAAAAAAAAAAAAAAAAAAAA==") + "\r\n\r\n" << false << 101;
    // The status is the one the server sent, even where the handshake fails for another reason:
    // 101 here, with no connection made.
    QTest::newRow("no accept") << upgrade + "\r\n" << false << 101;
    QTest::newRow("no upgrade") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n") << false << 101;
    QTest::newRow("status 200") << QByteArray("HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n") << false << 200;
    QTest::newRow("forbidden") << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << false << 403;
    QTest::newRow("forbidden, and the server hangs up")
        << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << true << 403;
    // The head breaks off before its blank line, so the 101 in it does not count and the status
    // stays 0.
    QTest::newRow("hangs up mid-head") << QByteArray("HTTP/1.1 101 Switching") << true << 0;
    QTest::newRow("hangs up at once") << QByteArray() << true << 0;
}

void TestWebSocketClient::refusedHandshake()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, serverHangsUp);
    QFETCH(int, status);

    Session s;
    s.client.open(s.server.url());
    QVERIFY(s.server.waitRequest());
    // The right accept depends on the key, known only once the request is in. Rows without the
    // mark go out unchanged.
    answer.replace("%ACCEPT%", acceptFor(s.server.header("Sec-WebSocket-Key")));
    // A frame after the head, which must not be taken for a message.
    s.server.write(answer + (answer.isEmpty() ? QByteArray() : text("after")));
    // disconnectFromHost() still sends what is waiting to be written, so the answer arrives before
    // the end of the connection.
    if (serverHangsUp)
        s.server.peer->disconnectFromHost();
    else
        QVERIFY(s.server.waitPeerClosed());   // the client drops it

    QVERIFY(s.waitDisconnected());
    // The wait above is content with one or more signals; this catches a second one.
    QCOMPARE(s.disconnected.count(), 1);
    QCOMPARE(s.connected.count(), 0);
    QCOMPARE(s.messages.count(), 0);
    QVERIFY(!s.client.isConnected());
    QCOMPARE(s.client.handshakeStatus(), status);
    QCOMPARE(s.client.closeCode(), WebSocketClient::kAbnormal);
}

void TestWebSocketClient::refusedConnection()
{
    quint16 port = 0;
    {
        // Listening and closing again gives a port number that was free a moment ago. The inner
        // scope must end before the client opens, or the connection would be accepted.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        port = gone.serverPort();
    }
    WebSocketClient client;
    QSignalSpy disconnected(&client, &WebSocketClient::disconnected);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    QVERIFY(QTest::qWaitFor([&] { return disconnected.count() > 0; }, kWaitMs));
    QCOMPARE(disconnected.count(), 1);
    // No HTTP answer was ever read, hence 0.
    QCOMPARE(client.handshakeStatus(), 0);
    QCOMPARE(client.closeCode(), WebSocketClient::kAbnormal);
}

void TestWebSocketClient::receivesMessages_data()
{
    QTest::addColumn<Pieces>("pieces");   // each reaches the client in a read of its own
    QTest::addColumn<QStringList>("expected");

    const QByteArray chinese = "你好，世界";
    // 300 and 65535 bytes take the 16-bit length, 65535 being the most it can hold; 70000 needs
    // the 64-bit form.
    const QByteArray mid(300, 'm'), top(65535, 't'), big(70000, 'b');
    const QString midText = QString::fromLatin1(mid), bigText = QString::fromLatin1(big);
    QTest::newRow("short") << Pieces{text(chinese)} << QStringList{QString::fromUtf8(chinese)};
    QTest::newRow("empty") << Pieces{text("")} << QStringList{QString()};
    QTest::newRow("16-bit length") << Pieces{text(mid)} << QStringList{midText};
    QTest::newRow("16-bit length, largest") << Pieces{text(top)} << QStringList{QString::fromLatin1(top)};
    QTest::newRow("64-bit length") << Pieces{text(big)} << QStringList{bigText};
    QTest::newRow("three in one read") << Pieces{text("a") + text(mid) + text(big)}
                                       << QStringList{"a", midText, bigText};
    const QByteArray m = text(mid), b = text(big), two = text("a") + text(mid);
    // The frame starts 81 7E 01 2C. The pieces are 81, then 7E 01, then 2C with 99 payload bytes,
    // then the rest, so one cut falls in the middle of the length.
    QTest::newRow("16-bit length split over reads") << Pieces{m.left(1), m.mid(1, 2), m.mid(3, 100), m.mid(103)}
                                                    << QStringList{midText};
    // The first piece ends after 81 7F, the second after four of the eight length bytes; the third
    // brings the other four and six bytes of payload.
    QTest::newRow("64-bit length split over reads") << Pieces{b.left(2), b.mid(2, 4), b.mid(6, 10), b.mid(16)}
                                                    << QStringList{bigText};
    // The first frame is 81 01 61. The second piece is 61 81 7E 01: the end of one message and the
    // next one's header up to the middle of its length.
    QTest::newRow("one frame's end with the next one's start") << Pieces{two.left(2), two.mid(2, 4), two.mid(6)}
                                                               << QStringList{"a", midText};
    // 0x01 is text without FIN, 0x00 a continuation, and 0x80 the continuation that ends the
    // message.
    QTest::newRow("fragments") << Pieces{frame(0x01, "ab") + frame(0x00, "cd") + frame(0x80, "ef")}
                               << QStringList{"abcdef"};
    // A control frame may come between fragments and must leave the collected text alone. The
    // client's pong to it is passed over by sync().
    QTest::newRow("fragments over reads, a ping between them")
        << Pieces{frame(0x01, "ab"), frame(0x89, "p"), frame(0x00, mid), frame(0x80, "ef")}
        << QStringList{"ab" + midText + "ef"};
    // The character is E4 BD A0 in UTF-8, and the first fragment holds only E4. The fragments must
    // be joined before they are decoded or checked.
    QTest::newRow("a character split between fragments") << Pieces{frame(0x01, "\xE4"), frame(0x80, "\xBD\xA0")}
                                                         << QStringList{QStringLiteral("你")};
}

void TestWebSocketClient::receivesMessages()
{
    QFETCH(Pieces, pieces);
    QFETCH(QStringList, expected);

    Session s;
    QVERIFY(s.open());
    QVERIFY(s.writeInPieces(pieces));
    // Without this wait a surplus message could still be on its way when the list is compared.
    QVERIFY(s.server.sync());
    QCOMPARE(bv::test::firstArguments(s.messages), expected);
    QVERIFY(s.client.isConnected());
}

void TestWebSocketClient::answersPingWithItsPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("short") << QByteArray("abc");
    // 125 bytes is the most a control frame may carry.
    QTest::newRow("largest") << QByteArray(125, 'p');
}

void TestWebSocketClient::answersPingWithItsPayload()
{
    QFETCH(QByteArray, payload);
    Session s;
    QVERIFY(s.open());
    s.server.write(frame(0x89, payload));
    ClientFrame f;
    QVERIFY(s.server.nextFrame(&f));
    // 0x8A is FIN with opcode 10, a pong.
    QCOMPARE(f.first, quint8(0x8A));
    QVERIFY(f.masked);
    QCOMPARE(f.payload, payload);
}

void TestWebSocketClient::sendsMaskedText_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("short") << QStringLiteral("你好");
    QTest::newRow("16-bit length") << QString(200, u'x');
    // Three UTF-8 bytes per character make 210000 bytes. The length counts bytes, not characters.
    QTest::newRow("64-bit length") << QString(70000, u'字');
}

void TestWebSocketClient::sendsMaskedText()
{
    QFETCH(QString, message);
    Session s;
    QVERIFY(s.open());
    s.client.sendTextMessage(message);
    ClientFrame f;
    QVERIFY(s.server.nextFrame(&f));
    QCOMPARE(f.first, quint8(0x81));
    QVERIFY(f.masked);
    QCOMPARE(f.payload, message.toUtf8());
}

void TestWebSocketClient::serverCloses_data()
{
    QTest::addColumn<QByteArray>("payload");   // of the close frame; null: none sent
    QTest::addColumn<bool>("serverHangsUp");   // right after writing
    QTest::addColumn<int>("code");

    QTest::newRow("with a code and a reason") << be16(4001) + "bye" << false << 4001;
    // QByteArray("") is empty but not null, so a close frame without a body is sent; the null
    // array in the last row sends no frame.
    QTest::newRow("without a code") << QByteArray("") << false << int(WebSocketClient::kNoStatus);
    // The end of the connection follows the close frame closely, and the code must still win over
    // kAbnormal.
    QTest::newRow("with a code, and the server hangs up") << be16(4001) << true << 4001;
    QTest::newRow("no close frame, the server hangs up") << QByteArray() << true << int(WebSocketClient::kAbnormal);
}

void TestWebSocketClient::serverCloses()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, serverHangsUp);
    QFETCH(int, code);

    Session s;
    QVERIFY(s.open());
    if (!payload.isNull())
        s.server.write(frame(0x88, payload));
    // Once the server has hung up, an echo cannot be counted on, so only the other branch looks
    // for one.
    if (serverHangsUp) {
        s.server.peer->disconnectFromHost();
    } else {
        // The code echoed, then the connection dropped by the client.
        ClientFrame f;
        QVERIFY(s.server.nextFrame(&f));
        QCOMPARE(f.first, quint8(0x88));
        QVERIFY(f.masked);
        // Only the code comes back: 0F A1 followed by "bye" is answered with 0F A1, and an empty
        // body with an empty one.
        QCOMPARE(f.payload, payload.left(2));
        QVERIFY(s.server.waitPeerClosed());
    }
    QVERIFY(s.waitDisconnected());
    QCOMPARE(s.disconnected.count(), 1);
    QCOMPARE(int(s.client.closeCode()), code);
    QVERIFY(!s.client.isConnected());
}

void TestWebSocketClient::clientCloses()
{
    Session s;
    QVERIFY(s.open());
    s.client.close(4000);
    ClientFrame f;
    QVERIFY(s.server.nextFrame(&f));
    QCOMPARE(f.first, quint8(0x88));
    QVERIFY(f.masked);
    QCOMPARE(f.payload, be16(4000));

    // The server answers and leaves the TCP connection to the client, which
    // drops it without a second close frame.
    s.server.write(frame(0x88, be16(4000)));
    QVERIFY(s.server.waitPeerClosed());
    // nextFrame() has taken the client's one close frame out of `in`, so a second would be left
    // here.
    QVERIFY(s.server.in.isEmpty());
    QVERIFY(s.waitDisconnected());
    QCOMPARE(s.disconnected.count(), 1);
    QCOMPARE(s.client.closeCode(), quint16(4000));
}

// A message's handler that runs an event loop (a wait of a suite's): the
// server's close frame and the end of the connection come in meanwhile, and
// the code must still be read.
void TestWebSocketClient::closeFrameArrivingWhileAHandlerWaits()
{
    Session s;
    QVERIFY(s.open());
    bool ended = false;
    connect(&s.client, &WebSocketClient::textMessageReceived, this, [&] {
        s.server.write(frame(0x88, be16(4001)));
        s.server.peer->disconnectFromHost();
        // This runs inside the client's own signal, so the disconnect must be delivered while the
        // handler has not returned. `ended` keeps the outcome, and the outer wait succeeds only if
        // that happened.
        ended = QTest::qWaitFor([&] { return s.disconnected.count() > 0; }, kWaitMs);
    });
    s.server.write(text("wait"));
    QVERIFY(QTest::qWaitFor([&] { return ended; }, kWaitMs));
    QCOMPARE(s.disconnected.count(), 1);
    QCOMPARE(s.client.closeCode(), quint16(4001));
}

void TestWebSocketClient::protocolError_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("masked frame") << frame(0x81, "hi", true);
    // 0xC1 is a text frame with FIN and the first reserved bit, which needs an extension agreed in
    // the handshake.
    QTest::newRow("reserved bit") << frame(0xC1, "hi");
    // Opcode 3 is reserved by the standard.
    QTest::newRow("unknown opcode") << frame(0x83, "hi");
    // The standard allows binary messages, but this client is expected to treat one as an error.
    QTest::newRow("binary message") << frame(0x82, "hi");
    // 0x80 continues a message, and none has been started.
    QTest::newRow("continuation of nothing") << frame(0x80, "hi");
    // The 0x01 frame leaves a message open, which only a continuation may carry on; 0x81 starts
    // another.
    QTest::newRow("text while a message is under way") << frame(0x01, "a") + frame(0x81, "b");
    // 0x09 is a ping without FIN, and control frames may not be fragmented.
    QTest::newRow("fragmented ping") << frame(0x09, "p");
    // 126 bytes already need the 16-bit length form, which a control frame may not use.
    QTest::newRow("ping over 125 bytes") << frame(0x89, QByteArray(126, 'p'));
    // A close body is either empty or starts with a two-byte code.
    QTest::newRow("close with a one-byte body") << frame(0x88, "\x03");
    // C3 must be followed by a byte from 80 to BF, and 28 is not one.
    QTest::newRow("invalid UTF-8") << text("\xC3\x28");
    // Two of a character's three bytes, in a message that ends there. Unlike the split between
    // fragments above, nothing can complete it.
    QTest::newRow("UTF-8 cut off") << text("\xE4\xBD");
    // The size is given because the literal contains zero bytes and would otherwise end at the
    // first: 2 header bytes, 8 of length and 1 of payload make 11. The standard requires the top
    // bit of the length to be 0.
    QTest::newRow("64-bit length, top bit set") << QByteArray("\x81\x7F\x80\0\0\0\0\0\0\x01x", 11);
}

void TestWebSocketClient::protocolError()
{
    QFETCH(QByteArray, bytes);
    Session s;
    QVERIFY(s.open());
    s.server.write(bytes);
    QVERIFY(s.server.waitPeerClosed());   // dropped by the client, without a close frame
    // A close frame from the client would have been collected here.
    QVERIFY(s.server.in.isEmpty());
    QVERIFY(s.waitDisconnected());
    QCOMPARE(s.disconnected.count(), 1);
    // Text that came before the error, such as the open fragment "a", must not be delivered
    // either.
    QCOMPARE(s.messages.count(), 0);
    QCOMPARE(s.client.closeCode(), WebSocketClient::kAbnormal);
}

// The fake server's answer must be what real servers send: the example key
// of the WebSocket standard and its accept value, written out.
void TestWebSocketClient::acceptOfTheStandardsExample()
{
    // The handshakes in the other cases rest on acceptFor(), so a mistake in it would look like a
    // fault of the client there.
    QCOMPARE(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_websocketclient.moc"
