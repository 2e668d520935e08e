#pragma once
// The server's side of the conversation with the client machines: the
// listener, the open connections in the order they were accepted, the
// on-line list, the handling of log-ons, calls and orders, the request
// broker with the SQL query service, and the two services the desk uses to
// reach clients (SendMsg, IP2Host). Headless: the desk is reached only
// through DeskView and Announcer.

#include "server/net/clientrecord.h"
#include "server/net/deskview.h"
#include "server/net/requestbroker.h"
#include "server/net/sobjadosql.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QTcpServer;
class QTimer;

namespace bv::data { class Database; class Tables; }

namespace bv::net {

class TClientConnection;
class TTrimThrottle;
class WaitingRecords;

// A datagram the sending operation refuses (bad type).
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

class TServerCore : public QObject {
    Q_OBJECT
public:
    // tables may be null (no data sets to refresh); announcer may be null
    // (calls are then never announced). Calls and orders that waited for the
    // database when the program last ended are taken from the journal beside
    // the database file and posted again.
    TServerCore(data::Database &db, data::Tables *tables, DeskView &desk,
                Announcer *announcer, QObject *parent = nullptr);
    ~TServerCore() override;

    // Clean-up, reopening of the tables, posting of the waiting records,
    // listening on all IPv4 addresses at the port of the port box. Shows its
    // own message on failure.
    bool StartSrv();
    // Stops listening and closes every open connection, running the usual
    // closing steps for each. Shows its own message on failure.
    bool StopSrv();

    // Sends a datagram to the first open connection accepted from the
    // address, or to every open connection when the address is empty.
    // Throws NetError for a type the protocol refuses.
    void SendMsg(const QString &type, const QString &text, const QString &address = {});
    // The machine name in the on-line list for the address, or "".
    QString IP2Host(const QString &address);

    // The three listener events.
    void AppSClientConnected(TClientConnection &conn);
    void AppSClientCommand(TClientConnection &conn, const QByteArray &line);
    void AppSClientClosed(TClientConnection &conn);

    bool isListening() const;
    quint16 serverPort() const;          // the port actually bound
    int connectionCount() const { return int(m_connections.size()); }
    const QList<TClientConnection *> &connections() const { return m_connections; }

    TRequestBroker &broker() { return m_broker; }
    void setSqlLimits(SqlServiceLimits limits) { m_sql.setLimits(limits); }

    // Test seams: the peer address a connection is known by (default: the
    // socket's dotted IPv4 text), the working-set trim, the address the
    // listener binds (default: every IPv4 address).
    using PeerAddressMapper = std::function<QString(const QHostAddress &, quint16)>;
    void setPeerAddressMapper(PeerAddressMapper mapper) { m_mapper = std::move(mapper); }
    void setTrimFunction(std::function<void()> trim);
    bool trimPending() const;
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }

    static QString onlineCountText(int n);
    // "待保存记录：n"
    static QString waitingCountText(int n);

    // Calls and orders the database has not taken yet (see WaitingRecords).
    int waitingCount() const;
    WaitingRecords &waitingRecords() { return *m_waiting; }

    // Client rows reach the desk's lists within a short, load-dependent
    // delay; this brings every pending list up to date now.
    void flushViews();

signals:
    void connectionCountChanged(int count);
    void onlineListChanged();
    // A call or an order is in the database (at once, or after waiting).
    void callRecorded(const QString &cid);
    void saleRecorded(const QString &sid);

private:
    void onNewConnection();
    void onConnectionClosed(TClientConnection *conn);
    void handleLogon(TClientConnection &conn, const QByteArray &line);
    void handleCall(TClientConnection &conn, const QByteArray &line);
    void handleSale(TClientConnection &conn, const QByteArray &line);
    void handleRequest(TClientConnection &conn, const QByteArray &line);
    void sendTo(TClientConnection &conn, const QByteArray &type, const QString &text);
    // IP2Host that reports a failing lookup and answers "".
    QString hostOf(const QString &address);
    void showRecordTip(TipKind kind, const QString &id, const QString &title, const QString &text);
    void recordStored(const ClientRecord &record, const QString &id);
    void retryWaitingSoon();
    void refreshOnLine();
    void refreshCalls();
    void refreshSales();
    void scheduleViews();
    void listenFailed();

    data::Database &m_db;
    data::Tables *m_tables;
    DeskView &m_desk;
    Announcer *m_announcer;
    QTcpServer *m_server;
    QList<TClientConnection *> m_connections;
    TRequestBroker m_broker;
    TReadOnlySql m_sql;
    TTrimThrottle *m_trim;
    PeerAddressMapper m_mapper;
    QTimer *m_viewTimer;
    WaitingRecords *m_waiting;
    QSet<QString> m_shownWaiting;   // provisional ids out in pop-ups
    bool m_dirtyOnLine = false, m_dirtyCalls = false, m_dirtySales = false;
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
};

} // namespace bv::net
