/*
 * Broadcasts the finding question over UDP and gathers the answers into one list, holding the
 * caller in a local event loop until the wait is over. A lambda sends each round, the readyRead
 * handler parses answers and drops repeats, and two timers pace the rounds and end the loop. These
 * handlers share the locals of find() by reference, so they must not outlive the call; the local
 * socket, timers and loop see to that.
 */
#include "client/core/deskfinder.h"

#include "common/protocol/deskfinding.h"

#include <QEventLoop>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace bv::client {

namespace proto = bv::common::proto;

DeskFinder::DeskFinder(QObject *parent) : QObject(parent) {}

QList<QHostAddress> DeskFinder::broadcastTargets()
{
    QList<QHostAddress> out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || !(flags & QNetworkInterface::CanBroadcast) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            const QHostAddress b = e.broadcast();
            // Only IPv4 entries count. Two addresses in the same subnet share one broadcast
            // address, which contains() keeps from being asked twice a round.
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !b.isNull() && !out.contains(b))
                out << b;
        }
    }
    if (out.isEmpty())
        out << QHostAddress(QHostAddress::Broadcast);
    return out;
}

QList<FoundDesk> DeskFinder::find()
{
    QList<FoundDesk> found;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return found;
    const QList<QHostAddress> targets = broadcastTargets();
    const QByteArray question = proto::findingQuestion();
    int asked = 0;
    auto ask = [&] {
        for (const QHostAddress &t : targets)
            socket.writeDatagram(question, t, m_port);
        ++asked;
    };

    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
        while (socket.hasPendingDatagrams()) {
            // One byte beyond the format's size, so that an oversized datagram arrives longer than
            // a valid one instead of cut to exactly that length.
            const QNetworkDatagram d = socket.receiveDatagram(proto::kFindingDatagramSize + 1);
            const auto answer = proto::readFindingAnswer(d.data());
            if (!answer)
                continue;
            // A desk is its address and port; the same desk answers each
            // round and on each LAN the question reached it by.
            const QHostAddress from(d.senderAddress().toIPv4Address());
            const bool known = std::any_of(found.cbegin(), found.cend(), [&](const FoundDesk &f) {
                return f.address == from && f.port == answer->port;
            });
            if (!known)
                found.append(FoundDesk{answer->name, from, answer->port});
        }
    });

    QEventLoop loop;
    QTimer rounds;
    rounds.setInterval(kRoundGapMs);
    QObject::connect(&rounds, &QTimer::timeout, &loop, [&] {
        // The first round is sent directly below, so this timer asks at 300 and 600 ms and stops
        // itself at 900.
        if (asked < kRounds)
            ask();
        else
            rounds.stop();
    });
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    ask();
    rounds.start();
    end.start(m_waitMs);
    loop.exec();
    return found;
}

} // namespace bv::client
