/*
 * Connects the network core to the desk's view, lists and voice. The constructor wires the core's
 * signals: status and machine signals go straight to the view, calls and orders become pop-ups,
 * and recorded rows mark a list as out of date. Marks are gathered by scheduleViews() and worked
 * off by flushViews() when the one-shot timer fires. In the other direction a data set's afterPost
 * asks the core to retry its waiting records. Provisional ids shown in pop-ups are remembered in
 * m_shownWaiting until the core reports the final number.
 */
#include "server/desk/core/deskfeed.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/tables.h"
#include "server/data/dbfailure.h"
#include "server/net/deskbeacon.h"
#include "server/net/servercore.h"
#include "server/voice/announcer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace bv::server::desk {

namespace {

const QString kCR = QStringLiteral("\r");

// Re-reading today's lists scans the day's rows, so a burst of calls is
// folded into one re-read. The wait grows with the cost of the last re-read
// so that the lists never take more than about a fifth of the time.
constexpr int kViewDelayMs = 50;
constexpr int kViewDelayMaxMs = 2000;

// Both lines end in a CR, so callers append the next line directly.
QString machineLines(const QString &host, const QString &address)
{
    return QStringLiteral("机号:") + host + kCR + QStringLiteral("IP地址:") + address + kCR;
}

// Rows written by a client are shown without moving the desk's current row
// (the operator may be about to confirm the order under the cursor); a row
// the operator is typing lives in its draft and is not touched.
void refreshView(data::DataSet &ds)
{
    if (ds.isOpen())
        ds.refresh();
}

} // namespace

DeskFeed::DeskFeed(net::ServerCore &core, DeskView &view, data::Tables *tables, voice::Announcer *announcer,
                   QObject *parent)
    : QObject(parent), m_core(&core), m_view(view), m_tables(tables), m_announcer(announcer),
      m_viewTimer(new QTimer(this))
{
    m_viewTimer->setSingleShot(true);
    m_viewTimer->setInterval(kViewDelayMs);
    connect(m_viewTimer, &QTimer::timeout, this, &DeskFeed::flushViews);

    // Reads the settings page at each request of the core, so unsaved changes count too. The
    // lambda holds this, which is why the destructor takes it back.
    core.setSettingsSource([this] {
        const DeskSettings d = m_view.deskSettings();
        return net::ServiceSettings{d.cafeName, d.notice, d.historyDays, d.port, d.allowSale};
    });
    core.setStartPreparation([this] { startPreparation(); });

    using Core = net::ServerCore;
    connect(&core, &Core::listeningChanged, this, &DeskFeed::listeningChanged);
    connect(&core, &Core::startFailed, this, [this] {
        m_view.setServiceStatus(QStringLiteral("服务已停止"));
        m_view.setListenCommands(true, false);
        common::ui::messages().error(QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
    });
    connect(&core, &Core::stopFailed, this, [this] {
        // After a failed stop the service counts as running: stop stays enabled and start does
        // not, the reverse of a failed start.
        m_view.setListenCommands(false, true);
        common::ui::messages().error(QStringLiteral("服务停止失败，请重试！"));
    });
    connect(&core, &Core::onlineCountChanged, this,
            [this](int n) { m_view.setOnlineCount(onlineCountText(n)); });
    connect(&core, &Core::waitingCountChanged, this, [this](int n) { m_view.setWaitingRecords(n); });
    // Records may be waiting before the feed exists, and the signal reports changes; the first
    // count is fetched here.
    m_view.setWaitingRecords(core.waitingCount());

    connect(&core, &Core::machineOnLine, this, [this](const QString &host, const QString &address) {
        m_view.showTip(TipKind::OnLine, QString(), QStringLiteral("上线通知"),
                       machineLines(host, address) + QStringLiteral("上线了"));
    });
    connect(&core, &Core::machineOffLine, this, [this](const QString &host, const QString &address) {
        m_view.showTip(TipKind::OffLine, QString(), QStringLiteral("下线通知"),
                       machineLines(host, address) + QStringLiteral("下线了"));
    });
    // Speaks staff calls; the pop-up comes from callReceived. A text call is not spoken on
    // arrival.
    connect(&core, &Core::callArrived, this, [this](const QString &host, const QString &kind) {
        if ((kind == QLatin1String("CWG") || kind == QLatin1String("CFWY")) && m_announcer
            && m_view.deskSettings().voiceCalls)
            m_announcer->announce(host, kind, QString());
    });
    connect(&core, &Core::callReceived, this, &DeskFeed::callReceived);
    connect(&core, &Core::orderReceived, this, &DeskFeed::orderReceived);
    connect(&core, &Core::recordNumbered, this, [this](const QString &provisionalId, const QString &id) {
        // remove() is true just for an id that went out in a pop-up, so the view hears of a
        // record's number once, and not for records it was not shown.
        if (m_shownWaiting.remove(provisionalId))
            m_view.recordNumbered(provisionalId, id);
    });

    connect(&core, &Core::onlineListChanged, this, [this] {
        m_dirtyOnLine = true;
        scheduleViews();
    });
    connect(&core, &Core::callRecorded, this, [this] {
        m_dirtyCalls = true;
        scheduleViews();
    });
    connect(&core, &Core::saleRecorded, this, [this] {
        m_dirtySales = true;
        scheduleViews();
    });

    // The database took a write of the desk's (every write re-reads a list,
    // which then signals afterPost): it may take the waiting ones.
    if (m_tables)
        for (data::DataSet *ds : {&m_tables->tOnLine, &m_tables->tCall, &m_tables->tRejectCall, &m_tables->tGoods,
                                  &m_tables->tSale, &m_tables->tTiming, &m_tables->tMusic, &m_tables->qCallToday,
                                  &m_tables->qSaleNo, &m_tables->qSaleYes})
            connect(ds, &data::DataSet::afterPost, &core, &Core::retryWaitingSoon);
}

DeskFeed::~DeskFeed()
{
    // The core may have gone first, which leaves the QPointer null. Otherwise both callbacks hold
    // this and must be emptied before the feed is gone.
    if (m_core) {
        m_core->setSettingsSource({});
        m_core->setStartPreparation({});
    }
}

QString DeskFeed::onlineCountText(int n)
{
    return QStringLiteral("在线人数：") + QString::number(n);
}

QString DeskFeed::waitingCountText(int n)
{
    return QStringLiteral("待保存记录：") + QString::number(n);
}

void DeskFeed::startPreparation()
{
    // The clean-up emptied the on-line list; today's lists are read afresh.
    m_dirtyCalls = m_dirtySales = false;
    m_dirtyOnLine = true;
    if (m_tables)
        m_tables->openAll();
    // Comes after openAll() because refreshView() skips a data set that is closed.
    flushViews();
}

void DeskFeed::listeningChanged(bool listening, quint16 port)
{
    m_view.setListenCommands(!listening, listening);
    m_view.setServiceStatus(listening ? QStringLiteral("服务已启动，端口：") + QString::number(port)
                                      : QStringLiteral("服务已停止"));
    m_view.setCustomerAddress(listening ? customerAddressText(net::lanAddresses(), port) : QString());
}

QString DeskFeed::customerAddressText(const QStringList &addresses, quint16 port)
{
    if (addresses.isEmpty())
        return QStringLiteral("客户端连接地址：本机没有局域网地址，端口：%1").arg(port);
    QStringList withPort;
    for (const QString &a : addresses)
        withPort << a + u':' + QString::number(port);
    return QStringLiteral("客户端连接地址：") + withPort.join(QStringLiteral("、"));
}

void DeskFeed::showRecordTip(TipKind kind, const QString &id, const QString &title, const QString &text)
{
    // Noted before the pop-up goes out; the recordNumbered handler looks the id up here to pass
    // the final number on.
    if (net::isProvisionalId(id))
        m_shownWaiting.insert(id);
    m_view.showTip(kind, id, title, text);
}

// CWG, CFWY and CTXT pick the title; the body is the two machine lines followed by the call text
// in ctype.
void DeskFeed::callReceived(const QString &id, const net::ClientRecord &record, const QString &kind)
{
    QString title;
    if (kind == QLatin1String("CWG"))
        title = QStringLiteral("呼叫网管");
    else if (kind == QLatin1String("CFWY"))
        title = QStringLiteral("呼叫服务员");
    else if (kind == QLatin1String("CTXT"))
        title = QStringLiteral("文字呼叫");
    else
        return; // an unknown kind is recorded, nothing more
    showRecordTip(TipKind::Call, id, title, machineLines(record.host, record.address) + record.ctype);
}

void DeskFeed::remindCall(const data::CallTable::Call &call)
{
    const QString code = call.type == QStringLiteral("呼叫网管") ? QStringLiteral("CWG") : QStringLiteral("CFWY");
    if (m_announcer && m_view.deskSettings().voiceCalls)
        m_announcer->announce(call.host, code, QString());
    m_view.showTip(TipKind::Call, call.cid, QStringLiteral("未处理呼叫"),
                   machineLines(call.host, call.ip) + call.type + kCR + QStringLiteral("呼叫时间:")
                       + call.date.toString(QStringLiteral("HH:mm:ss")));
}

void DeskFeed::remindCalls(const QList<data::CallTable::Call> &calls)
{
    if (calls.isEmpty())
        return;
    // One voice for each kind, naming a few machines; one pop-up, leading
    // to the oldest call, that says how many wait.
    constexpr int kNamed = 5;
    if (m_announcer && m_view.deskSettings().voiceCalls) {
        QStringList admin, waiter;
        for (const auto &call : calls) {
            // A machine with both kinds of call is named in both lists. With waiter calls from
            // seven machines, the first five are spoken.
            QStringList &hosts = call.type == QStringLiteral("呼叫网管") ? admin : waiter;
            if (hosts.size() < kNamed && !hosts.contains(call.host))
                hosts.append(call.host);
        }
        if (!admin.isEmpty())
            m_announcer->announce(admin.join(u'|'), QStringLiteral("CWG"), QString());
        if (!waiter.isEmpty())
            m_announcer->announce(waiter.join(u'|'), QStringLiteral("CFWY"), QString());
    }
    QString text = QStringLiteral("共 %1 个呼叫未处理").arg(calls.size());
    constexpr int kListed = 3;
    // Five calls give the count, three lines and the dots; three calls give the lines without
    // dots.
    for (qsizetype i = 0; i < calls.size() && i < kListed; ++i)
        text += kCR + QStringLiteral("机号:") + calls.at(i).host + u' ' + calls.at(i).type + u' '
                + calls.at(i).date.toString(QStringLiteral("HH:mm:ss"));
    if (calls.size() > kListed)
        text += kCR + QStringLiteral("……");
    // Leads to the first call, so the list must come with the oldest in front; an empty list has
    // returned above, which first() needs.
    m_view.showTip(TipKind::Call, calls.first().cid, QStringLiteral("未处理呼叫"), text);
}

void DeskFeed::orderReceived(const QString &id, const net::ClientRecord &record, const QString &goodsName,
                             const QString &goodsUnit)
{
    // Goes through showRecordTip(), since an order may still carry a provisional id that is
    // replaced later.
    showRecordTip(TipKind::Order, id, QStringLiteral("购买通知"),
                  QStringLiteral("机号:") + record.host + QStringLiteral("购买以下商品:") + kCR
                      + QStringLiteral("商品名称:") + goodsName + kCR + QStringLiteral("数量:")
                      + QString::number(record.quantity) + goodsUnit + kCR + QStringLiteral("备注:")
                      + record.remark);
}

void DeskFeed::scheduleViews()
{
    // A running timer is left alone: restarting it would let a steady stream of calls put the
    // re-read off again and again.
    if (!m_viewTimer->isActive())
        m_viewTimer->start();
}

void DeskFeed::flushViews()
{
    // A direct call may come while the timer still runs; the marks are worked off here, so its
    // shot is no longer needed.
    m_viewTimer->stop();
    QElapsedTimer cost;
    cost.start();
    const bool online = m_dirtyOnLine;
    const bool calls = m_dirtyCalls;
    const bool sales = m_dirtySales;
    // Cleared before the re-reads, so a mark set while they run is kept for the next round instead
    // of being wiped.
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
        // m_tables is not null here: the code that can throw sits inside its check.
        common::log::report(QStringLiteral("刷新列表失败（%1）")
                        .arg(data::dbFailureText(m_tables->database().handle(), e)));
    }
    // Waiting four times the cost makes the re-read one part in five: 100 ms gives 400 ms. A cost
    // of 10 ms would give 40 and is raised to 50, one of 700 ms would give 2800 and is held at
    // 2000.
    m_viewTimer->setInterval(int(std::clamp<qint64>(cost.elapsed() * 4, kViewDelayMs, kViewDelayMaxMs)));
}

} // namespace bv::server::desk
