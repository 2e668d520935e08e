#include "server/net/servercore.h"

#include "common/log/problemlog.h"
#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/net/clientconnection.h"
#include "server/net/dbfailure.h"
#include "server/net/trimthrottle.h"
#include "server/net/waitingrecords.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace bv::net {

namespace {

const QString kCR = QStringLiteral("\r");

// A room of machines that boots at once (after a power cut, say) must not
// overflow the accept queue: handshakes beyond it wait for SYN retries and
// a client without a greeting within its 10 seconds gives up.
constexpr int kListenBacklog = SOMAXCONN;

// Re-reading today's lists scans the day's rows, so a burst of calls is
// folded into one re-read. The wait grows with the cost of the last re-read
// so that the lists never take more than about a fifth of the time.
constexpr int kViewDelayMs = 50;
constexpr int kViewDelayMaxMs = 2000;

QByteArray datagramType(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    return line.mid(1, space < 0 ? -1 : space - 1);
}


} // namespace

TServerCore::TServerCore(data::Database &db, data::Tables *tables, DeskView &desk,
                         Announcer *announcer, QObject *parent)
    : QObject(parent), m_db(db), m_tables(tables), m_desk(desk), m_announcer(announcer),
      m_server(new QTcpServer(this)), m_sql(db),
      m_trim(new TTrimThrottle([] { platform::trimWorkingSet(); }, this)),
      m_viewTimer(new QTimer(this)),
      m_waiting(new WaitingRecords(db, WaitingRecords::journalPathFor(db.filePath()), this))
{
    connect(m_waiting, &WaitingRecords::stored, this, &TServerCore::recordStored);
    connect(m_waiting, &WaitingRecords::countChanged, this, [this](int n) { m_desk.setWaitingRecords(n); });
    m_desk.setWaitingRecords(m_waiting->count());
    // The database took a write of the desk's: it may take the waiting ones.
    if (m_tables)
        for (data::DataSet *ds : {&m_tables->tOnLine, &m_tables->tCall, &m_tables->tRejectCall, &m_tables->tGoods,
                                  &m_tables->tSale, &m_tables->tTiming, &m_tables->tMusic, &m_tables->qCallToday,
                                  &m_tables->qSaleNo, &m_tables->qSaleYes}) {
            connect(ds, &data::DataSet::afterPost, this, &TServerCore::retryWaitingSoon);
            connect(ds, &data::DataSet::afterDelete, this, &TServerCore::retryWaitingSoon);
        }
    m_viewTimer->setSingleShot(true);
    m_viewTimer->setInterval(kViewDelayMs);
    connect(m_viewTimer, &QTimer::timeout, this, &TServerCore::flushViews);
    m_server->setListenBacklogSize(kListenBacklog);
    m_server->setMaxPendingConnections(1 << 16);
    connect(m_server, &QTcpServer::newConnection, this, &TServerCore::onNewConnection);
    // Out of file handles: stop accepting for a moment instead of spinning
    // on the listening socket; the kernel holds the handshakes meanwhile.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_server->pauseAccepting();
        QTimer::singleShot(200, this, [this] { m_server->resumeAccepting(); });
    });
    m_broker.addServerObject(TServerObjectAdoSQL::kFunctionCode,
                             [this] { return std::make_unique<TServerObjectAdoSQL>(m_sql); });
}

TServerCore::~TServerCore()
{
    m_server->close();
    // The program is ending: no closing steps.
    const auto conns = m_connections;
    m_connections.clear();
    for (TClientConnection *c : conns) {
        c->disconnect(this);
        delete c;
    }
}

QString TServerCore::onlineCountText(int n)
{
    return QStringLiteral("在线人数：") + QString::number(n);
}

QString TServerCore::waitingCountText(int n)
{
    return QStringLiteral("待保存记录：") + QString::number(n);
}

int TServerCore::waitingCount() const
{
    return m_waiting->count();
}

void TServerCore::retryWaitingSoon()
{
    // Not inside the desk's own post: its transaction may still be open.
    if (m_waiting->count() > 0)
        QTimer::singleShot(0, m_waiting, &WaitingRecords::retry);
}

bool TServerCore::isListening() const
{
    return m_server->isListening();
}

quint16 TServerCore::serverPort() const
{
    return m_server->serverPort();
}

void TServerCore::setTrimFunction(std::function<void()> trim)
{
    m_trim->setTrim(std::move(trim));
}

bool TServerCore::trimPending() const
{
    return m_trim->isPending();
}

// ---------------------------------------------------------------- start / stop

bool TServerCore::StartSrv()
{
    try {
        const DeskSettings s = m_desk.deskSettings();
        bool ok = false;
        const int days = s.historyDays.trimmed().toInt(&ok);
        if (!ok)
            throw NetError("the number of history days is not a whole number");
        m_db.CleanUp(days);
        m_dirtyCalls = m_dirtySales = false;
        m_dirtyOnLine = true; // the on-line list was emptied
        if (m_tables)
            m_tables->openAll();
        flushViews();
        m_waiting->retry();

        const ushort port = s.port.trimmed().toUShort(&ok);
        if (!ok)
            throw NetError("the port is not a number from 0 to 65535");
        if (m_server->isListening())
            m_server->close();
        if (!m_server->listen(m_listenAddress, port))
            throw NetError(m_server->errorString().toStdString());

        m_desk.setListenCommands(false, true);
        m_desk.setServiceStatus(QStringLiteral("服务已启动，端口：") + QString::number(m_server->serverPort()));
        m_desk.setOnlineCount(onlineCountText(0));
        return true;
    } catch (const std::exception &) {
        listenFailed();
        return false;
    }
}

void TServerCore::listenFailed()
{
    m_desk.setServiceStatus(QStringLiteral("服务已停止"));
    m_desk.setListenCommands(true, false);
    ui::messages().error(QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
}

bool TServerCore::StopSrv()
{
    try {
        m_server->close();
        // Closing the connections too keeps the stop question's promise that
        // customers can no longer call; each runs the usual closing steps.
        const auto conns = m_connections;
        for (TClientConnection *c : conns)
            c->abort();
        m_desk.setListenCommands(true, false);
        m_desk.setServiceStatus(QStringLiteral("服务已停止"));
        return true;
    } catch (const std::exception &) {
        m_desk.setListenCommands(false, true);
        ui::messages().error(QStringLiteral("服务停止失败，请重试！"));
        return false;
    }
}

// ---------------------------------------------------------------- connections

void TServerCore::onNewConnection()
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
        auto *conn = new TClientConnection(sock, address, this);
        conn->setLineHandler([this](TClientConnection &c, const QByteArray &line) {
            AppSClientCommand(c, line);
        });
        connect(conn, &TClientConnection::closed, this, &TServerCore::onConnectionClosed);
        m_connections.append(conn);
        conn->send(QByteArray(proto::kBanner) + "\r\n");
        AppSClientConnected(*conn);
        emit connectionCountChanged(connectionCount());
    }
}

void TServerCore::onConnectionClosed(TClientConnection *conn)
{
    if (!m_connections.contains(conn))
        return;
    try {
        const ShortLockWait wait(m_db.handle());
        AppSClientClosed(*conn);
    } catch (const std::exception &e) {
        log::report(QStringLiteral("处理 IP地址 %1 的下线时出错（%2）")
                        .arg(conn->peerAddress(), dbFailureText(m_db.handle(), e)));
    }
    m_connections.removeOne(conn);
    conn->deleteLater();
    emit connectionCountChanged(connectionCount());
}

void TServerCore::AppSClientConnected(TClientConnection &)
{
    m_desk.setOnlineCount(onlineCountText(connectionCount()));
}

void TServerCore::AppSClientClosed(TClientConnection &conn)
{
    // The closing connection is still counted here.
    m_desk.setOnlineCount(onlineCountText(connectionCount() - 1));
    const QString address = conn.peerAddress();
    const QVariant row = m_db.scalar(
        QStringLiteral("select rowid from OnLine where OLIP=? and OLPORT=? order by rowid limit 1"),
        {address, conn.peerPort()});
    if (!row.isValid())
        return;
    const QString host = hostOf(address);
    m_desk.ShowTip(TipKind::OffLine, QString(), QStringLiteral("下线通知"),
                   QStringLiteral("机号:") + host + kCR + QStringLiteral("IP地址:") + address + kCR
                       + QStringLiteral("下线了"));
    try {
        const data::RelaxedSync relaxed(m_db.handle());
        m_db.exec(QStringLiteral("delete from OnLine where rowid=?"), {row});
    } catch (const std::exception &e) {
        // The row stays until the machine logs on again or the listener
        // starts again.
        log::report(QStringLiteral("%1的下线未能记入在线列表（%2）")
                        .arg(machineText(host, address), dbFailureText(m_db.handle(), e)));
        return;
    }
    refreshOnLine();
    retryWaitingSoon();
}

// ---------------------------------------------------------------- lines

void TServerCore::AppSClientCommand(TClientConnection &conn, const QByteArray &line)
{
    try {
        const ShortLockWait wait(m_db.handle());
        if (proto::isDatagramLine(line)) {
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
        log::report(QStringLiteral("处理 IP地址 %1 发来的消息时出错（%2）")
                        .arg(conn.peerAddress(), dbFailureText(m_db.handle(), e)));
    }
    m_trim->request();
}

void TServerCore::handleRequest(TClientConnection &conn, const QByteArray &line)
{
    const TReply reply = m_broker.dispatch(line, {conn.peerAddress()});
    if (!conn.isOpen())
        return; // the client went away meanwhile
    // Three writes, so that a large reply is not copied once more.
    conn.send(QByteArray::number(reply.status) + ' ');
    conn.send(reply.block);
    conn.send(QByteArrayLiteral("\r\n"));
}

void TServerCore::sendTo(TClientConnection &conn, const QByteArray &type, const QString &text)
{
    conn.send(proto::encodeDatagram(type, proto::toGbk(text)));
}

void TServerCore::handleLogon(TClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString name = proto::fromGbk(proto::cutClientFields(line).name);
    const QDateTime now = m_db.now();

    // A database that refuses the row does not keep the machine from being
    // greeted; the desk is told.
    bool saved = true;
    try {
        const data::RelaxedSync relaxed(m_db.handle());
        const QVariant row = m_db.scalar(
            QStringLiteral("select rowid from OnLine where OLIP=? order by rowid limit 1"), {address});
        if (row.isValid())
            m_db.exec(QStringLiteral("update OnLine set OLHOST=?, OLPORT=?, OLDATE=? where rowid=?"),
                      {name, conn.peerPort(), now, row});
        else
            m_db.exec(QStringLiteral("insert into OnLine (OLHOST, OLIP, OLPORT, OLDATE) values (?, ?, ?, ?)"),
                      {name, address, conn.peerPort(), now});
        refreshOnLine();
    } catch (const std::exception &e) {
        saved = false;
        log::report(QStringLiteral("%1的上线未能记入在线列表（%2）")
                        .arg(machineText(name, address), dbFailureText(m_db.handle(), e)));
    }

    m_desk.ShowTip(TipKind::OnLine, QString(), QStringLiteral("上线通知"),
                   QStringLiteral("机号:") + name + kCR + QStringLiteral("IP地址:") + address + kCR
                       + QStringLiteral("上线了"));

    // The greeting goes to the connection that logged on, not to the first
    // one of its address: after a crash or a power cut the machine's old
    // connection may still look open here, and the new one would never get
    // its cafe name, notice, ordering switch or block.
    const DeskSettings s = m_desk.deskSettings();
    sendTo(conn, "SendNetBar", s.cafeName);
    sendTo(conn, "SendNotify", s.notice);
    sendTo(conn, "SendAllowSale", s.allowSale ? QStringLiteral("1") : QStringLiteral("0"));

    const QVariant until = m_db.scalar(
        QStringLiteral("select RCDATE from RejectCall where RCIP=? order by rowid limit 1"), {address});
    if (until.metaType().id() == QMetaType::QDateTime && now < until.toDateTime())
        sendTo(conn, "SendRejectCall", proto::dateTimeToText(until.toDateTime()));
    if (saved)
        m_waiting->retry();
}

void TServerCore::handleCall(TClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString host = hostOf(address);
    const proto::ClientFields f = proto::cutClientFields(line);
    const QByteArray kind = f.name;

    ClientRecord record;
    record.kind = ClientRecord::Kind::Call;
    record.host = host;
    record.address = address;
    record.date = m_db.now();
    QString title;
    if (kind == "CWG") {
        record.ctype = title = QStringLiteral("呼叫网管");
    } else if (kind == "CFWY") {
        record.ctype = title = QStringLiteral("呼叫服务员");
    } else if (kind == "CTXT") {
        record.ctype = proto::fromGbk(f.afterHash);
        title = QStringLiteral("文字呼叫");
    }

    // The call is spoken and shown whatever the database does with it; a
    // record it refuses waits and is stored later.
    if ((kind == "CWG" || kind == "CFWY") && m_announcer && m_desk.deskSettings().voiceCalls)
        m_announcer->announce(host, QString::fromLatin1(kind), QString());
    const QString id = m_waiting->post(record);
    if (title.isEmpty())
        return; // an unknown kind is recorded, nothing more
    showRecordTip(TipKind::Call, id, title,
                  QStringLiteral("机号:") + host + kCR + QStringLiteral("IP地址:") + address + kCR + record.ctype);
}

void TServerCore::handleSale(TClientConnection &conn, const QByteArray &line)
{
    const QString address = conn.peerAddress();
    const QString host = hostOf(address);
    const proto::ClientFields f = proto::cutClientFields(line);
    // Digits only, as the client sends them, and small enough for SCOUNT.
    const auto quantity = proto::parseDigits(f.quantity, 32767);
    if (!quantity) {
        log::report(QStringLiteral("%1的订单未记录：数量“%2”不是 0 到 32767 之间的整数")
                        .arg(machineText(host, address), proto::fromGbk(f.quantity.left(40))));
        return;
    }

    ClientRecord record;
    record.kind = ClientRecord::Kind::Sale;
    record.gid = proto::fromGbk(f.name);
    record.quantity = int(*quantity);
    record.remark = proto::fromGbk(f.remark);
    record.host = host;
    record.address = address;
    record.date = m_db.now();
    const QString id = m_waiting->post(record);

    QString gname, gunit;
    try {
        const auto goods = m_db.select(
            QStringLiteral("select GNAME, GUNIT from Goods where GID=? order by rowid limit 1"), {record.gid});
        if (!goods.isEmpty()) {
            gname = goods.first().at(0).toString();
            gunit = goods.first().at(1).toString();
        }
    } catch (const std::exception &e) {
        log::report(QStringLiteral("查找商品 %1 失败（%2）").arg(record.gid.left(40), dbFailureText(m_db.handle(), e)));
    }
    showRecordTip(TipKind::Order, id, QStringLiteral("购买通知"),
                  QStringLiteral("机号:") + host + QStringLiteral("购买以下商品:") + kCR
                      + QStringLiteral("商品名称:") + gname + kCR + QStringLiteral("数量:")
                      + QString::number(*quantity) + gunit + kCR + QStringLiteral("备注:") + record.remark);
}

QString TServerCore::hostOf(const QString &address)
{
    try {
        return IP2Host(address);
    } catch (const std::exception &e) {
        log::report(QStringLiteral("查找 IP地址 %1 的机号失败（%2）").arg(address, dbFailureText(m_db.handle(), e)));
        return {};
    }
}

void TServerCore::showRecordTip(TipKind kind, const QString &id, const QString &title, const QString &text)
{
    if (isProvisionalId(id))
        m_shownWaiting.insert(id);
    m_desk.ShowTip(kind, id, title, text);
}

void TServerCore::recordStored(const ClientRecord &record, const QString &id)
{
    if (record.kind == ClientRecord::Kind::Call) {
        refreshCalls();
        emit callRecorded(id);
    } else {
        refreshSales();
        emit saleRecorded(id);
    }
    if (m_shownWaiting.remove(record.provisionalId))
        m_desk.recordNumbered(record.provisionalId, id);
}

// ---------------------------------------------------------------- services

void TServerCore::SendMsg(const QString &type, const QString &text, const QString &address)
{
    proto::DatagramError err = proto::DatagramError::None;
    const QByteArray line = proto::encodeDatagram(type.toLatin1(), proto::toGbk(text), &err);
    if (err != proto::DatagramError::None || type.toLatin1() != type.toUtf8())
        throw NetError(proto::datagramErrorText(
                           err == proto::DatagramError::None ? proto::DatagramError::InvalidTypeChar : err)
                           .toStdString());
    for (TClientConnection *c : m_connections) {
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

QString TServerCore::IP2Host(const QString &address)
{
    const QVariant v = m_db.scalar(
        QStringLiteral("select OLHOST from OnLine where OLIP=? order by rowid limit 1"), {address});
    return v.isValid() ? v.toString() : QString();
}

// ---------------------------------------------------------------- data sets

namespace {
// Rows written by a client are shown without moving the desk's current row
// (the operator may be about to confirm the order under the cursor). A data
// set the operator is editing is left alone; it re-reads at its own post.
void refreshView(data::DataSet &ds)
{
    if (ds.isOpen() && ds.state() == data::DataSetState::Browse)
        ds.refresh();
}

} // namespace

void TServerCore::refreshOnLine()
{
    m_dirtyOnLine = true;
    scheduleViews();
}

void TServerCore::refreshCalls()
{
    m_dirtyCalls = true;
    scheduleViews();
}

void TServerCore::refreshSales()
{
    m_dirtySales = true;
    scheduleViews();
}

void TServerCore::scheduleViews()
{
    if (!m_viewTimer->isActive())
        m_viewTimer->start();
}

void TServerCore::flushViews()
{
    m_viewTimer->stop();
    QElapsedTimer cost;
    cost.start();
    const bool online = m_dirtyOnLine;
    const bool calls = m_dirtyCalls;
    const bool sales = m_dirtySales;
    m_dirtyOnLine = m_dirtyCalls = m_dirtySales = false;
    try {
        if (m_tables) {
            if (online)
                refreshView(m_tables->tOnLine);
            if (calls) {
                refreshView(m_tables->tCall);
                refreshView(m_tables->qCallToday);
            }
            if (sales) {
                refreshView(m_tables->tSale);
                refreshView(m_tables->qSaleNo);
                refreshView(m_tables->qSaleYes);
            }
        }
    } catch (const std::exception &e) {
        log::report(QStringLiteral("刷新列表失败（%1）").arg(dbFailureText(m_db.handle(), e)));
    }
    m_viewTimer->setInterval(int(std::clamp<qint64>(cost.elapsed() * 4, kViewDelayMs, kViewDelayMaxMs)));
    if (online)
        emit onlineListChanged();
}

} // namespace bv::net
