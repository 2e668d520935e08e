/*
 * Listens on a UDP port and answers finding questions. start() binds the socket, whose readyRead
 * signal drives readQuestions(); a valid question must pass the answering switch and then its
 * sender's allowance in m_senders before a reply goes out. follow() ties start() and stop() to the
 * core's listening state. lanAddresses() stands apart and shares no state with the class.
 */
#include "server/net/deskbeacon.h"

#include "common/log/problemlog.h"
#include "common/platform/platform.h"
#include "common/protocol/deskfinding.h"
#include "server/net/servercore.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>

namespace bv::server::net {

namespace proto = bv::common::proto;

DeskBeacon::DeskBeacon(QObject *parent)
    : QObject(parent), m_name(bv::common::platform::computerName())
{
    m_steady.start();
}

DeskBeacon::~DeskBeacon() = default;

qint64 DeskBeacon::nowMs() const
{
    return m_clock ? m_clock() : m_steady.elapsed();
}

bool DeskBeacon::start(quint16 port)
{
    // A repeated start, on the same port or another, begins with no socket and no remembered
    // senders. If the bind then fails, the beacon stays closed and port() gives 0.
    stop();
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, port)) {
        bv::common::log::report(QStringLiteral("客户端无法自动查找本服务器：UDP 端口 %1 不可用（%2）")
                                    .arg(port)
                                    .arg(socket->errorString()));
        delete socket;
        return false;
    }
    m_socket = socket;
    m_port = port;
    connect(m_socket, &QUdpSocket::readyRead, this, &DeskBeacon::readQuestions);
    return true;
}

void DeskBeacon::stop()
{
    delete m_socket;
    m_socket = nullptr;
    m_port = 0;
    m_senders.clear();
}

void DeskBeacon::follow(ServerCore &core)
{
    connect(&core, &ServerCore::listeningChanged, this, [this](bool listening, quint16 port) {
        if (listening)
            start(port);
        else
            stop();
    });
}

bool DeskBeacon::isActive() const
{
    return m_socket != nullptr;
}

void DeskBeacon::forgetWhole(qint64 now)
{
    for (auto it = m_senders.begin(); it != m_senders.end();) {
        // After kBurst * kRefillMs = 3000 ms even an empty allowance is whole again, and a new
        // entry starts whole too, so erasing it changes no later answer.
        if (now - it->atMs >= kBurst * kRefillMs)
            it = m_senders.erase(it);
        else
            ++it;
    }
}

bool DeskBeacon::takeAllowance(const QHostAddress &sender)
{
    bool isV4 = false;
    const quint32 key = sender.toIPv4Address(&isV4);
    // An answer goes to one machine: never to a forged sender that is every
    // machine, or none.
    if (!isV4 || key == 0 || key == 0xFFFFFFFFu || sender.isMulticast())
        return false;
    const qint64 now = nowMs();
    auto it = m_senders.find(key);
    if (it == m_senders.end()) {
        // The sweep runs only when the table is full, so ordinary questions don't pay for a walk
        // over it.
        if (m_senders.size() >= kMaxSenders)
            forgetWhole(now);
        if (m_senders.size() >= kMaxSenders)
            return false;
        it = m_senders.insert(key, Allowance{double(kBurst), now});
    }
    // A clock that went back gives nothing back.
    const qint64 passed = std::max<qint64>(0, now - it->atMs);
    // Three questions at 0 ms leave 0. One at 500 ms finds 0.5 and is refused; one at 1000 ms
    // finds 0.5 + 0.5 = 1.0 and is answered. The fraction is stored even on a refusal, because
    // atMs moves on too.
    it->left = std::min<double>(kBurst, it->left + double(passed) / double(kRefillMs));
    it->atMs = now;
    if (it->left < 1.0)
        return false;
    it->left -= 1.0;
    return true;
}

void DeskBeacon::readQuestions()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        // One byte more than the expected size, so an overlong datagram isn't cut down to exactly
        // that size.
        const QNetworkDatagram d = m_socket->receiveDatagram(proto::kFindingDatagramSize + 1);
        if (!d.isValid() || !proto::isFindingQuestion(d.data()) || d.senderPort() <= 0)
            continue;
        const QHostAddress from = d.senderAddress();
        // The switch is asked first: while answering is off, no allowance is spent.
        const bool answer = (!m_answering || m_answering()) && takeAllowance(from);
        if (answer)
            m_socket->writeDatagram(proto::findingAnswer(m_port, m_name), from, quint16(d.senderPort()));
        emit questionRead(from, answer);
    }
}

QStringList lanAddresses()
{
    QStringList out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !out.contains(a.toString()))
                out << a.toString();
        }
    }
    return out;
}

} // namespace bv::server::net
