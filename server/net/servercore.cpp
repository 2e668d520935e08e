#include "server/net/servercore.h"

#include "common/log/problemlog.h"
#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "server/data/database.h"
#include "server/net/clientconnection.h"
#include "server/data/dbfailure.h"
#include "server/net/shortlockwait.h"
#include "server/net/trimthrottle.h"
#include "server/net/waitingrecords.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace bv::server::net {

using data::dbFailureText;

namespace {

// A room of machines that boots at once (after a power cut, say) must not
// overflow the accept queue: handshakes beyond it wait for SYN retries and
// a client without a greeting within its 10 seconds gives up.
constexpr int kListenBacklog = SOMAXCONN;

QByteArray datagramType(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    return line.mid(1, space < 0 ? -1 : space - 1);
}


} // namespace

ServerCore::ServerCore(data::Database &db, QObject *parent)
    : QObject(parent), m_db(db), m_onLine(db),
      m_server(new QTcpServer(this)), m_sql(db),
      m_trim(new TrimThrottle([] { common::platform::trimWorkingSet(); }, this)),
      m_waiting(new WaitingRecords(db, WaitingRecords::journalPathFor(db.filePath()), this))
{
    connect(m_waiting, &WaitingRecords::stored, this, &ServerCore::recordStored);
    connect(m_waiting, &WaitingRecords::received, this, [this](const ClientRecord &record, const QString &id) {
        if (record.kind == ClientRecord::Kind::Call)
            emit callReceived(id, record, record.kindCode);
        else
            emit orderReceived(id, record, record.goodsName, record.goodsUnit);
    });
    connect(m_waiting, &WaitingRecords::countChanged, this, &ServerCore::waitingCountChanged);
    m_server->setListenBacklogSize(kListenBacklog);
    m_server->setMaxPendingConnections(1 << 16);
    connect(m_server, &QTcpServer::newConnection, this, &ServerCore::onNewConnection);
    // Out of file handles: stop accepting for a moment instead of spinning
    // on the listening socket; the kernel holds the handshakes meanwhile.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_server->pauseAccepting();
        QTimer::singleShot(200, this, [this] { m_server->resumeAccepting(); });
    });
    m_broker.addServerObject(AdoSqlObject::kFunctionCode,
                             [this] { return std::make_unique<AdoSqlObject>(m_sql); });
}

ServerCore::~ServerCore()
{
    m_server->close();
    // The program is ending: no closing steps.
    const auto conns = m_connections;
    m_connections.clear();
    for (ClientConnection *c : conns) {
        c->disconnect(this);
        delete c;
    }
}

int ServerCore::waitingCount() const
{
    return m_waiting->count();
}

void ServerCore::retryWaitingSoon()
{
    // Not inside the desk's own post: its transaction may still be open.
    if (m_waiting->count() > 0)
        QTimer::singleShot(0, m_waiting, &WaitingRecords::retry);
}

bool ServerCore::isListening() const
{
    return m_server->isListening();
}

quint16 ServerCore::serverPort() const
{
    return m_server->serverPort();
}

void ServerCore::setTrimFunction(std::function<void()> trim)
{
    m_trim->setTrim(std::move(trim));
}

bool ServerCore::trimPending() const
{
    return m_trim->isPending();
}

// ---------------------------------------------------------------- start / stop

ServiceSettings ServerCore::settings() const
{
    return m_settings ? m_settings() : ServiceSettings{};
}

bool ServerCore::startServer()
{
    try {
        if (!m_settings)
            throw NetError("no settings to start with");
        const ServiceSettings s = settings();
        bool ok = false;
        const int days = s.historyDays.trimmed().toInt(&ok);
        if (!ok)
            throw NetError("the number of history days is not a whole number");
        m_db.cleanUp(days);
        emit onlineListChanged(); // the clean-up emptied it
        if (m_prepare)
            m_prepare();
        m_waiting->retry();

        const ushort port = s.port.trimmed().toUShort(&ok);
        if (!ok)
            throw NetError("the port is not a number from 0 to 65535");
        if (m_server->isListening())
            m_server->close();
        if (!m_server->listen(m_listenAddress, port))
            throw NetError(m_server->errorString().toStdString());

        emit listeningChanged(true, m_server->serverPort());
        emit onlineCountChanged(0);
        return true;
    } catch (const std::exception &) {
        emit startFailed();
        return false;
    }
}


bool ServerCore::stopServer()
{
    try {
        m_server->close();
        // Closing the connections too keeps the stop question's promise that
        // customers can no longer call; each runs the usual closing steps.
        const auto conns = m_connections;
        for (ClientConnection *c : conns)
            c->abort();
        emit listeningChanged(false, 0);
        return true;
    } catch (const std::exception &) {
        emit stopFailed();
        return false;
    }
}

// ---------------------------------------------------------------- connections

void ServerCore::onNewConnection()
{
    while (QTcpSocket *sock = m_server->nextPendingConnection()) {
        if (sock->state() != QAbstractSocket::ConnectedState) {
            sock->deleteLater(); // gone before we got to it
            continue;
        }
        const QHostAddress peer = sock->peerAddress();
        QString address;
        if (m_mapper) {
            address = m_mapper(peer, sock->peerPort());
        } else {
            bool v4 = false;
            const quint32 ip = peer.toIPv4Address(&v4);
            address = v4 ? QHostAddress(ip).toString() : peer.toString();
        }
        auto *conn = new ClientConnection(sock, address, this);
        conn->setLineHandler([this](ClientConnection &c, const QByteArray &line) {
            clientCommand(c, line);
        });
        connect(conn, &ClientConnection::closed, this, &ServerCore::onConnectionClosed);
        m_connections.append(conn);
        conn->send(QByteArray(common::proto::kBanner) + "\r\n");
        clientConnected(*conn);
        emit connectionCountChanged(connectionCount());
    }
}

void ServerCore::onConnectionClosed(ClientConnection *conn)
{
    if (!m_connections.contains(conn))
        return;
    try {
        const ShortLockWait wait(m_db.handle());
        clientClosed(*conn);
    } catch (const std::exception &e) {
        common::log::report(QStringLiteral("处理 IP地址 %1 的下线时出错（%2）")
                        .arg(conn->peerAddress(), dbFailureText(m_db.handle(), e)));
    }
    m_connections.removeOne(conn);
    conn->deleteLater();
    emit connectionCountChanged(connectionCount());
    // Nobody left to ask for the pictures again: their replies go too.
    if (m_connections.isEmpty())
        m_sql.cache().clear();
    // What a wave of machines leaving frees (their sockets, buffers, the
    // pop-ups' fading windows) goes back to the system too, not only what
    // client lines free: a room may leave without another line coming.
    m_trim->request();
}

void ServerCore::clientConnected(ClientConnection &)
{
    emit onlineCountChanged(connectionCount());
}

void ServerCore::clientClosed(ClientConnection &conn)
{
    // The closing connection is still counted here.
    emit onlineCountChanged(connectionCount() - 1);
    const QString address = conn.peerAddress();
    const qint64 row = m_onLine.rowOf(address, conn.peerPort());
    if (row < 0)
        return;
    const QString host = hostOf(address);
    emit machineOffLine(host, address);
    try {
        m_onLine.logOff(row);
    } catch (const std::exception &e) {
        // The row stays until the machine logs on again or the listener
        // starts again.
        common::log::report(QStringLiteral("%1的下线未能记入在线列表（%2）")
                        .arg(machineText(host, address), dbFailureText(m_db.handle(), e)));
        return;
    }
    emit onlineListChanged();
    retryWaitingSoon();
}

// ---------------------------------------------------------------- lines

void ServerCore::clientCommand(ClientConnection &conn, const QByteArray &line)
{
    try {
        const ShortLockWait wait(m_db.handle());
        if (common::proto::isDatagramLine(line)) {
            const QByteArray type = datagramType(line);
            if (type == "BellLogon")
                handleLogon(conn, line);
            else if (type == "BellCall")
                handleCall(conn, line);
            else if (type == "BellSale")
                handleSale(conn, line);
        } else {
            handleRequest(conn, line);
        }
    } catch (const std::exception &e) {
        // What was done before the error stays done; the connection stays up.
        common::log::report(QStringLiteral("处理 IP地址 %1 发来的消息时出错（%2）")
                        .arg(conn.peerAddress(), dbFailureText(m_db.handle(), e)));
    }
    m_trim->request();
}

void ServerCore::handleRequest(ClientConnection &conn, const QByteArray &line)
{
    // A reply follows the storing of every call and order that came before
    // it: a client that calls and then reads sees its call (or the desk has
    // been told why it waits).
    if (m_waiting->unsent() > 0)
        m_waiting->retry();
    const RequestReply reply = m_broker.dispatch(line, {conn.peerAddress()});
    if (!conn.isOpen())
        return; // the client went away meanwhile
    // Three writes, so that a large reply is not copied once more.
    conn.send(QByteArray::number(reply.status) + ' ');
    conn.send(reply.block);
    conn.send(QByteArrayLiteral("\r\n"));
}

void ServerCore::sendTo(ClientConnection &conn, const QByteArray &type, const QString &text)
{
    conn.send(common::proto::encodeDatagram(type, common::proto::toGbk(text)));
}

void ServerCore::handleLogon(ClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString name = common::proto::fromGbk(common::proto::cutClientFields(line).name);
    const QDateTime now = m_db.now();

    // A database that refuses the row does not keep the machine from being
    // greeted; the desk is told.
    bool saved = true;
    try {
        m_onLine.logOn(name, address, conn.peerPort(), now);
        emit onlineListChanged();
    } catch (const std::exception &e) {
        saved = false;
        common::log::report(QStringLiteral("%1的上线未能记入在线列表（%2）")
                        .arg(machineText(name, address), dbFailureText(m_db.handle(), e)));
    }

    emit machineOnLine(name, address);

    // The greeting goes to the connection that logged on, not to the first
    // one of its address: after a crash or a power cut the machine's old
    // connection may still look open here, and the new one would never get
    // its cafe name, notice, ordering switch or block.
    const ServiceSettings s = settings();
    sendTo(conn, "SendNetBar", s.cafeName);
    sendTo(conn, "SendNotify", s.notice);
    sendTo(conn, "SendAllowSale", s.allowSale ? QStringLiteral("1") : QStringLiteral("0"));

    const QVariant until = m_db.scalar(
        QStringLiteral("select RCDATE from RejectCall where RCIP=? order by rowid limit 1"), {address});
    if (until.metaType().id() == QMetaType::QDateTime && now < until.toDateTime())
        sendTo(conn, "SendRejectCall", common::proto::dateTimeToText(until.toDateTime()));
    if (saved)
        m_waiting->retry();
}

void ServerCore::handleCall(ClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString host = hostOf(address);
    const common::proto::ClientFields f = common::proto::cutClientFields(line);
    const QByteArray kind = f.name;

    ClientRecord record;
    record.kind = ClientRecord::Kind::Call;
    record.host = host;
    record.address = address;
    record.date = m_db.now();
    if (kind == "CWG")
        record.ctype = QStringLiteral("呼叫网管");
    else if (kind == "CFWY")
        record.ctype = QStringLiteral("呼叫服务员");
    else if (kind == "CTXT")
        record.ctype = common::proto::fromGbk(f.afterHash);

    // The call is spoken and shown whatever the database does with it; a
    // record it refuses waits and is stored later.
    record.kindCode = QString::fromLatin1(kind);
    emit callArrived(host, record.kindCode);
    m_waiting->post(record);
}

void ServerCore::handleSale(ClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString host = hostOf(address);
    const common::proto::ClientFields f = common::proto::cutClientFields(line);
    // Digits only, as the client sends them, and small enough for SCOUNT.
    const auto quantity = common::proto::parseDigits(f.quantity, 32767);
    if (!quantity) {
        common::log::report(QStringLiteral("%1的订单未记录：数量“%2”不是 0 到 32767 之间的整数")
                        .arg(machineText(host, address), common::proto::fromGbk(f.quantity.left(40))));
        return;
    }

    ClientRecord record;
    record.kind = ClientRecord::Kind::Sale;
    record.gid = common::proto::fromGbk(f.name);
    record.quantity = int(*quantity);
    record.remark = common::proto::fromGbk(f.remark);
    record.host = host;
    record.address = address;
    record.date = m_db.now();

    // The order keeps the price it arrived at, so a later change of the
    // catalogue does not reprice it. A goods that cannot be read leaves the
    // price unknown: the lists then read the goods' present one.
    bool soldOut = false;
    try {
        const auto goods = m_db.select(
            QStringLiteral("select GNAME, GUNIT, GPRICE, GSOLDOUT from Goods where GID=? order by rowid limit 1"),
            {record.gid});
        if (!goods.isEmpty()) {
            record.goodsName = goods.first().at(0).toString();
            record.goodsUnit = goods.first().at(1).toString();
            if (goods.first().at(2).metaType() == QMetaType::fromType<data::Money>())
                record.price = goods.first().at(2);
            soldOut = goods.first().at(3).toBool();
        }
    } catch (const std::exception &e) {
        common::log::report(QStringLiteral("查找商品 %1 失败（%2）").arg(record.gid.left(40), dbFailureText(m_db.handle(), e)));
    }
    // A window opened before the goods was sold out can still order it: the
    // order is not taken, and the machine hears why at once, as a desk text
    // every client shows.
    if (soldOut) {
        sendTo(conn, "SendGB", soldOutText());
        common::log::report(QStringLiteral("%1的订单未受理：商品“%2”已售罄（数量 %3）")
                                .arg(machineText(host, address), record.goodsName.left(40))
                                .arg(record.quantity));
        return;
    }
    m_waiting->post(record);
}

QString ServerCore::soldOutText()
{
    return QStringLiteral("商品已售罄");
}

QString ServerCore::hostOf(const QString &address)
{
    try {
        return hostOfAddress(address);
    } catch (const std::exception &e) {
        common::log::report(QStringLiteral("查找 IP地址 %1 的机号失败（%2）").arg(address, dbFailureText(m_db.handle(), e)));
        return {};
    }
}

void ServerCore::recordStored(const ClientRecord &record, const QString &id)
{
    if (record.kind == ClientRecord::Kind::Call)
        emit callRecorded(id);
    else
        emit saleRecorded(id);
    if (!record.provisionalId.isEmpty())
        emit recordNumbered(record.provisionalId, id);
}

// ---------------------------------------------------------------- services

void ServerCore::sendMessage(const QString &type, const QString &text, const QString &address)
{
    common::proto::DatagramError err = common::proto::DatagramError::None;
    const QByteArray line = common::proto::encodeDatagram(type.toLatin1(), common::proto::toGbk(text), &err);
    if (err != common::proto::DatagramError::None || type.toLatin1() != type.toUtf8())
        throw NetError(common::proto::datagramErrorText(
                           err == common::proto::DatagramError::None ? common::proto::DatagramError::InvalidTypeChar : err)
                           .toStdString());
    for (ClientConnection *c : m_connections) {
        if (c->isClosed())
            continue;
        if (address.isEmpty()) {
            c->send(line);
        } else if (c->peerAddress() == address) {
            c->send(line);
            return;
        }
    }
}

QString ServerCore::hostOfAddress(const QString &address)
{
    return m_onLine.hostOf(address);
}

} // namespace bv::server::net
