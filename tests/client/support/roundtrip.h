#pragma once
// Knowing that nothing more is on its way between a client and the fake
// server, without waiting for some arbitrary time: one more request, and
// its answer. The connection carries lines in order both ways and the fake
// server answers in the order of the requests, so once the client has this
// answer, every line the client wrote before the request has reached the
// server, and every line the server wrote before answering has been handled
// by the client.

#include "client/core/connection.h"
#include "common/protocol/protocol.h"

#include <QObject>
#include <QTest>

// The line the round trip sends, as FakeServer::lines() records it: the
// opening request (the current function code, an empty block). It changes
// nothing the client keeps and is never one of FakeServer::statements().
inline QByteArray roundTripLine(const bv::client::TClientConnection &conn)
{
    QByteArray line = bv::proto::encodeRequest(conn.functionCode(), {});
    line.chop(2);
    return line;
}

// False when no answer came (the connection is down, or the server holds
// its answers back).
inline bool roundTrip(bv::client::TClientConnection &conn, int ms = 5000)
{
    quint64 id = 0;
    bool answered = false;
    const auto c = QObject::connect(&conn, &bv::client::TClientConnection::replyReceived,
                                    [&](quint64 got) { answered = answered || got == id; });
    id = conn.sendOpeningRequest();
    const bool ok = QTest::qWaitFor([&] { return answered; }, ms);
    QObject::disconnect(c);
    return ok;
}
