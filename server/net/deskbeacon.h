#pragma once
// The desk's answer to customer machines that look for it: a UDP socket on
// the port the network core listens on, which answers the finding question
// (common/protocol/deskfinding.h) with the desk's name and that port, sent to
// the asker alone. It answers nothing else, and each sender address gets at
// most kBurst answers at once and one more every kRefillMs after that, so a
// flood of questions, forged or not, costs the desk and the LAN next to
// nothing. Whether it answers at all is asked at every question (the desk's
// setting, as it stands).
//
// The program owns it beside the network core and opens it while the core
// listens. Headless; the clock is a seam for tests.

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QUdpSocket;

namespace bv::server::net {

class ServerCore;

class DeskBeacon : public QObject {
    Q_OBJECT
public:
    static constexpr int kBurst = 3;
    static constexpr qint64 kRefillMs = 1000;
    // Senders remembered at once; past this, a new sender gets no answer
    // until old ones are forgotten (a sender is forgotten once its allowance
    // is whole again).
    static constexpr int kMaxSenders = 4096;

    explicit DeskBeacon(QObject *parent = nullptr);
    ~DeskBeacon() override;

    // Asked at every question; answers when it says so. Default: always.
    void setAnswering(std::function<bool()> answering) { m_answering = std::move(answering); }
    // The name in the answer; the computer's name by default.
    void setName(const QString &name) { m_name = name; }
    QString name() const { return m_name; }
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Binds the UDP port on every IPv4 address. False, with the reason in
    // the problem log, when the port cannot be had; the desk works on
    // without being found.
    bool start(quint16 port);
    void stop();
    // Opens on the core's port whenever it starts listening and closes when
    // it stops.
    void follow(ServerCore &core);
    bool isActive() const;
    quint16 port() const { return m_port; }

    // Whether an answer may go to the sender now; takes it from the
    // sender's allowance when it may.
    bool takeAllowance(const QHostAddress &sender);

signals:
    // A question was read from `from`, and answered or not (the setting is
    // off, or the sender's allowance is spent).
    void questionRead(const QHostAddress &from, bool answered);

private:
    struct Allowance {
        double left = kBurst;
        qint64 atMs = 0;
    };
    void readQuestions();
    qint64 nowMs() const;
    void forgetWhole(qint64 now);

    QUdpSocket *m_socket = nullptr;
    quint16 m_port = 0;
    QString m_name;
    std::function<bool()> m_answering;
    Clock m_clock;
    QElapsedTimer m_steady;
    QHash<quint32, Allowance> m_senders;
};

// The machine's IPv4 addresses on its LANs (interfaces up, loopback left
// out), in the system's order: where customer machines reach the desk.
QStringList lanAddresses();

} // namespace bv::server::net
