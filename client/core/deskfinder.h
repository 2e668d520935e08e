#pragma once
// Asking the LAN for the desk, for a machine that has no Setup.ini anywhere:
// the finding question (common/protocol/deskfinding.h) is broadcast to the
// desk's default port on every LAN the machine is on, a few times over a
// short wait, and every desk that answers is kept once. The caller decides
// what the answers mean: one desk is the desk, two or more are none.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

namespace bv::client {

struct FoundDesk {
    QString name;
    QHostAddress address;   // where the answer came from
    quint16 port = 0;       // the desk's TCP port, from the answer
    QString addressText() const { return address.toString(); }
};

class DeskFinder : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 9000;
    // The question goes out at 0, kRoundGapMs and twice that; answers are
    // taken until kWaitMs.
    static constexpr int kRounds = 3;
    static constexpr int kRoundGapMs = 300;
    static constexpr int kWaitMs = 1500;

    explicit DeskFinder(QObject *parent = nullptr);

    // The UDP port asked on (the desk's default port); tests move it.
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setWaitMs(int ms) { m_waitMs = ms; }

    // Asks and waits out the wait (events, input and timers are served
    // meanwhile); the desks that answered, in the order of their first
    // answer. Empty when nothing answered or no socket could be had.
    QList<FoundDesk> find();

    // The broadcast address of every interface that is up, runs, is not
    // the loopback and can broadcast; 255.255.255.255 when there is none.
    static QList<QHostAddress> broadcastTargets();

private:
    quint16 m_port = kDefaultPort;
    int m_waitMs = kWaitMs;
};

} // namespace bv::client
