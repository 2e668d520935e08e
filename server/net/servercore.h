#pragma once
// The server's side of the conversation with the client machines: the
// listener, the open connections in the order they were accepted, the
// on-line list, the handling of log-ons, calls and orders, the request
// broker with the SQL query service, and the two services the desk uses to
// reach clients (SendMsg, IP2Host). Headless and without a desk: it records,
// answers and tells what happened by its signals; whoever shows the desk
// listens, refreshes its own lists, words its own notices and asks its own
// questions.

#include "server/data/onlinetable.h"
#include "server/net/clientrecord.h"
#include "server/net/requestbroker.h"
#include "server/net/adosqlobject.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QTcpServer;
class QTimer;

namespace bv::server::data { class Database; }

namespace bv::server::net {

class ClientConnection;
class TrimThrottle;
class WaitingRecords;

// A datagram the sending operation refuses (bad type).
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// What the core greets machines with and starts with, read at the moment
// it is needed (the desk's settings as they stand, saved or not).
struct ServiceSettings {
    QString cafeName;     // "SendNetBar"
    QString notice;       // "SendNotify"
    QString historyDays;  // days of history kept (digits)
    QString port;         // the port to listen on (digits)
    bool allowSale = false;  // "SendAllowSale"
};

class ServerCore : public QObject {
    Q_OBJECT
public:
    // Calls and orders that waited for the database when the program last
    // ended are taken from the journal beside the database file and posted
    // again.
    explicit ServerCore(data::Database &db, QObject *parent = nullptr);
    ~ServerCore() override;

    // Where the settings come from; StartSrv fails without one.
    void setSettingsSource(std::function<ServiceSettings()> source) { m_settings = std::move(source); }
    // Work to do at each start after the clean-up and before the waiting
    // records are posted and the listener opens (the desk reopens its lists
    // here); an exception stops the start as a failure.
    void setStartPreparation(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    // Clean-up, the start preparation, posting of the waiting records,
    // listening on all IPv4 addresses at the settings' port. listeningChanged
    // or startFailed tells the outcome.
    bool startServer();
    // Stops listening and closes every open connection, running the usual
    // closing steps for each. listeningChanged or stopFailed tells the
    // outcome.
    bool stopServer();

    // Sends a datagram to the first open connection accepted from the
    // address, or to every open connection when the address is empty.
    // Throws NetError for a type the protocol refuses.
    void sendMessage(const QString &type, const QString &text, const QString &address = {});
    // The machine name in the on-line list for the address, or "".
    QString hostOfAddress(const QString &address);

    // The three listener events.
    void clientConnected(ClientConnection &conn);
    void clientCommand(ClientConnection &conn, const QByteArray &line);
    void clientClosed(ClientConnection &conn);

    bool isListening() const;
    quint16 serverPort() const;          // the port actually bound
    int connectionCount() const { return int(m_connections.size()); }
    const QList<ClientConnection *> &connections() const { return m_connections; }

    RequestBroker &broker() { return m_broker; }
    void setSqlLimits(SqlServiceLimits limits) { m_sql.setLimits(limits); }

    // Test seams: the peer address a connection is known by (default: the
    // socket's dotted IPv4 text), the working-set trim, the address the
    // listener binds (default: every IPv4 address).
    using PeerAddressMapper = std::function<QString(const QHostAddress &, quint16)>;
    void setPeerAddressMapper(PeerAddressMapper mapper) { m_mapper = std::move(mapper); }
    void setTrimFunction(std::function<void()> trim);
    bool trimPending() const;
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }

    // Calls and orders the database has not taken yet (see WaitingRecords).
    int waitingCount() const;
    WaitingRecords &waitingRecords() { return *m_waiting; }
    // Someone else wrote to the database (the desk): it may take the
    // waiting records now. Runs after the writer's own transaction.
    void retryWaitingSoon();

    // What a machine is told when it orders a goods that is sold out.
    static QString soldOutText();

signals:
    void connectionCountChanged(int count);
    // The machines on line as the desk counts them: at the start (0), at each
    // connection, and at each closing (the closing one no longer counted).
    void onlineCountChanged(int count);
    void listeningChanged(bool listening, quint16 port);
    void startFailed();
    void stopFailed();
    // A row of the on-line list was written or deleted.
    void onlineListChanged();
    void machineOnLine(const QString &host, const QString &address);
    void machineOffLine(const QString &host, const QString &address);
    // A staff call ("CWG", "CFWY"), a text call ("CTXT") or a call of another
    // kind came in; emitted before it is stored, so that it can be spoken at
    // once.
    void callArrived(const QString &host, const QString &kind);
    // A call or an order is in the database under id, its record number, or
    // waits there under a provisional id (see isProvisionalId). Records that
    // arrive together are stored together, once the event loop comes back;
    // these follow that store, so the desk shows a record under its number.
    void callReceived(const QString &id, const bv::server::net::ClientRecord &record, const QString &kind);
    void orderReceived(const QString &id, const bv::server::net::ClientRecord &record, const QString &goodsName,
                       const QString &goodsUnit);
    // A record that waited is stored under its number now.
    void recordNumbered(const QString &provisionalId, const QString &id);
    void waitingCountChanged(int count);
    // A call or an order is in the database (at once, or after waiting).
    void callRecorded(const QString &cid);
    void saleRecorded(const QString &sid);

private:
    void onNewConnection();
    void onConnectionClosed(ClientConnection *conn);
    void handleLogon(ClientConnection &conn, const QByteArray &line);
    void handleCall(ClientConnection &conn, const QByteArray &line);
    void handleSale(ClientConnection &conn, const QByteArray &line);
    void handleRequest(ClientConnection &conn, const QByteArray &line);
    void sendTo(ClientConnection &conn, const QByteArray &type, const QString &text);
    // IP2Host that reports a failing lookup and answers "".
    QString hostOf(const QString &address);
    void recordStored(const ClientRecord &record, const QString &id);
    ServiceSettings settings() const;

    data::Database &m_db;
    data::OnLineTable m_onLine;   // the core's own writes of the on-line list
    std::function<ServiceSettings()> m_settings;
    std::function<void()> m_prepare;
    QTcpServer *m_server;
    QList<ClientConnection *> m_connections;
    RequestBroker m_broker;
    ReadOnlySql m_sql;
    TrimThrottle *m_trim;
    PeerAddressMapper m_mapper;
    WaitingRecords *m_waiting;
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
};

} // namespace bv::server::net
