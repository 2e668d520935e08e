#pragma once
// Waiting in tests: for an event or for a reply the test asks for, never
// for a stretch of time standing for "nothing more arrives". The limits
// here only turn a broken case into a failure instead of a hang; they are
// no measure of speed.

#include "common/protocol/protocol.h"

#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

namespace bv::test {

// How long a wait for something already on its way may take before the case
// fails.
inline constexpr int kWaitMs = 5000;

// Knowing that nothing more is on its way between a client connection and
// its server: one more request, and its answer. The connection carries lines
// in order both ways and the server answers in the order of the requests, so
// once the answer is in, every line written before the request has reached
// the server and every line the server wrote before answering has been
// handled. The request is the opening request (the current function code,
// an empty block): it changes nothing either side keeps. `Connection` is the
// client's connection: sendOpeningRequest() returns the request's id, which
// replyReceived(quint64) reports once answered.
//
// False when no answer came (the connection is down, or the server holds its
// answers back).
template <typename Connection>
bool roundTrip(Connection &conn, int ms = kWaitMs)
{
    quint64 id = 0;
    bool answered = false;
    const auto c = QObject::connect(&conn, &Connection::replyReceived,
                                    [&](quint64 got) { answered = answered || got == id; });
    id = conn.sendOpeningRequest();
    const bool ok = QTest::qWaitFor([&] { return answered; }, ms);
    QObject::disconnect(c);
    return ok;
}

// The line roundTrip() sends, as a server receives it (without CR LF).
template <typename Connection>
QByteArray roundTripLine(const Connection &conn)
{
    QByteArray line = bv::common::proto::encodeRequest(conn.functionCode(), {});
    line.chop(2);
    return line;
}

// The first argument of every signal a spy caught, as text, in order.
inline QStringList firstArguments(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace bv::test
