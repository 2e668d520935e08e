/*
 * Keeps the customer machine logged on to the server and carries its calls and orders there.
 * Datagrams from the connection end in datagramAvailable, which sets the cafe line, notice,
 * ordering switch and block time; the call and order methods read that state before they send.
 * Logons go through logOn, whether from start, ensureConnected or the retry timer, and logonOnce
 * waits there in a nested event loop. Clicks, timers and datagrams are therefore served in the
 * middle of a logon, and m_inLogon keeps a second one from starting inside the first.
 */
#include "client/core/clientcore.h"

#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "common/ui/messages.h"

#include <QDir>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTimer>

namespace bv::client {

namespace proto = bv::common::proto;
using bv::common::ui::messages;

namespace {
// Two texts for the same failure: after a failed on-demand logon the customer can simply try
// again, while a failed start ends the program.
const QString kReconnectFailed = QStringLiteral("连接服务器失败，请重试！");
const QString kStartFailed = QStringLiteral("连接服务器失败，请重新启动程序！");
// The 30 seconds are written into the text and go with kCallIntervalMs (30000); change both
// together.
const QString kTooSoon = QStringLiteral("呼叫间隔不足30秒，请稍候再试！");
const QString kSaleOff = QStringLiteral("服务台没有启用商品购买功能，请与服务台联系或稍候再试！");
const QString kTipBlock = QStringLiteral("呼叫屏蔽");
} // namespace

// The catalog is handed a reference to m_conn, so m_conn has to stay declared before m_catalog in
// the class: members are built in that order and destroyed in reverse.
ClientCore::ClientCore(const QString &homeDir, QObject *parent)
    : QObject(parent),
      m_ini(QDir(homeDir).filePath(QString::fromLatin1(SetupIni::kFileName))),
      m_conn(this),
      m_catalog(m_conn, [this] { return ensureConnected(); }, this),
      m_messages([this] { return now(); }, this),
      m_rejectUntil(QDateTime::currentDateTime())
{
    // Connected here, ahead of whatever a window connects later, so a tip is in the log before
    // other slots see it.
    connect(this, &ClientCore::tipRequested, &m_messages, &MessageLog::append);
    m_conn.setDatagramHandler([this](const proto::Datagram &d) {
        return datagramAvailable(d.type, d.payload);
    });
    // A connection that ends during a logon is that logon's business.
    connect(&m_conn, &ServerConnection::connectionEnded, this, [this] {
        // Only a machine that was on line has lost the desk; one that never
        // reached it was told so by its logon.
        if (m_everLoggedOn && !m_conn.isConnected())
            setDeskLost(true);
        // A logon in progress is skipped here because logOn sets the next try itself once it has
        // failed.
        if (!m_inLogon)
            scheduleReconnect();
    });
    // Each try sets the following one, so the delay can differ from try to try.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ClientCore::reconnectByItself);
}

void ClientCore::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    if (!on)
        m_retry.stop();
}

// Both a lost connection and a failed logon come here, so one failure may ask twice. The isActive
// check lets the first request stand, and nextDelayMs is asked for a delay only when the timer
// really starts.
void ClientCore::scheduleReconnect()
{
    if (m_autoReconnect && m_everLoggedOn && !m_conn.isConnected() && !m_retry.isActive())
        m_retry.start(m_schedule.nextDelayMs());
}

void ClientCore::reconnectByItself()
{
    if (m_conn.isConnected()) {
        m_schedule.reset();
        return;
    }
    // The timer can fire inside the event loop of logonOnce. Being single-shot it is idle by then,
    // so it has to be set again or the tries would stop should that logon fail without another
    // request.
    if (m_inLogon) {   // the customer's own reconnection is under way
        scheduleReconnect();
        return;
    }
    // Quietly: a failure only sets the next try (logOn does).
    if (logOn() == LogonResult::Connected)
        emit reconnected();
}

ClientCore::~ClientCore() = default;

QDateTime ClientCore::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

QString ClientCore::title() const
{
    return m_netBarLine.isEmpty() ? QStringLiteral("BellVoice") : m_netBarLine;
}

QString ClientCore::trayHint() const
{
    QString hint = m_netBarLine.isEmpty() ? QStringLiteral("BellVoice") : m_netBarLine;
    if (!m_findingNote.isEmpty())
        hint += u'\n' + m_findingNote;
    if (m_deskLost)
        hint += u'\n' + kDeskLostText;
    return hint;
}

void ClientCore::setDeskLost(bool lost)
{
    // Every successful logon reports the desk as not lost; the signal goes out only when that is a
    // change.
    if (lost == m_deskLost)
        return;
    m_deskLost = lost;
    emit deskLostChanged(lost);
}

void ClientCore::setFindingNote(const QString &note)
{
    if (note == m_findingNote)
        return;
    m_findingNote = note;
    emit findingNoteChanged();
}

// An empty result means either no desk or exactly one; the caller tells them apart by m_found.
// Several desks leave m_found unset, so the LAN is asked again at the next logon without a
// settings file.
QString ClientCore::findDesk()
{
    const QList<FoundDesk> desks = m_finder.find();
    if (desks.isEmpty())
        return {};
    auto named = [](const FoundDesk &d) {
        return QStringLiteral("%1（%2:%3）").arg(d.name, d.addressText()).arg(d.port);
    };
    if (desks.size() == 1) {
        m_found = desks.first();
        setFindingNote(QStringLiteral("已自动找到服务器：") + named(desks.first()));
        return {};
    }
    QStringList names;
    for (const FoundDesk &d : desks)
        names << named(d);
    setFindingNote(QStringLiteral("找到多台服务器，未自动连接：") + names.join(QStringLiteral("、")));
    return QStringLiteral("局域网中有 %1 台服务器应答，无法确定应连接哪一台，没有连接其中任何一台：\n%2\n"
                          "请在 Setup.ini 中写明服务器地址。")
        .arg(desks.size())
        .arg(names.join(u'\n'));
}

QString ClientCore::tickerText() const
{
    if (m_deskLost)
        return kDeskLostText;
    return m_netBarLine + QStringLiteral("    ") + m_notifyLine;
}

QString ClientCore::computerName() const
{
    return m_computerName.isEmpty() ? bv::common::platform::computerName() : m_computerName;
}

bool ClientCore::start()
{
    // Setting the block end to the present blocks nobody, since the checks refuse only while now()
    // is earlier than it. The constructor used the system clock; this goes through now() and so
    // follows a clock set in between.
    m_lastCallTick = 0;
    m_rejectUntil = now();
    // After a write error the program goes on without a connection; the
    // next action that needs the server tries again.
    return logonShowingFailure(kStartFailed) != LogonResult::Failed;
}

LogonResult ClientCore::logonShowingFailure(const QString &failedText)
{
    QString error;
    const LogonResult result = logOn(&error);
    if (result == LogonResult::WriteError)
        messages().error(error);
    else if (result == LogonResult::Failed)
        messages().error(failedText);
    return result;
}

LogonResult ClientCore::logOn(QString *error)
{
    // A click during the wait below must not start a second logon inside
    // the first one.
    if (m_inLogon)
        return LogonResult::Failed;
    LogonResult result;
    {
        // The flag falls back at the end of this block, so the slots triggered by setDeskLost
        // below already run outside the logon.
        QScopedValueRollback<bool> busy(m_inLogon, true);
        result = logonOnce(error);
    }
    if (result == LogonResult::Connected) {
        m_everLoggedOn = true;
        m_schedule.reset();
        m_retry.stop();
        setDeskLost(false);
    } else {
        scheduleReconnect();
    }
    return result;
}

// Settles the address, opens the connection if needed, waits for the opening request to be
// answered and then sends "BellLogon". Each exit leaves either a connection with the logon sent or
// a failure result for logOn to act on.
LogonResult ClientCore::logonOnce(QString *error)
{

    ServerSetting server;
    // No file anywhere: the LAN is asked, unless a desk found earlier in
    // this run is still the one to use. A file put in place later wins.
    const bool noFile = !m_ini.anyFile();
    QString manyDesks;
    if (noFile && !m_found)
        manyDesks = findDesk();
    // m_found alone is not enough: once a settings file exists, its address is used even if a desk
    // was found earlier.
    const bool useFound = noFile && m_found;
    if (useFound) {
        server.ip = m_found->addressText();
        server.port = QString::number(m_found->port);
    } else {
        QString writeError;
        if (!m_ini.readAndWriteBack(&server, &writeError)) {
            if (error)
                *error = writeError;
            return LogonResult::WriteError;
        }
    }
    // Each said once a run, in one box; the attempt goes on with the
    // defaults.
    QStringList notices;
    if (!manyDesks.isEmpty() && !m_manyDesksShown) {
        m_manyDesksShown = true;
        notices << manyDesks;
    }
    if (!server.missing.isEmpty() && !m_missingSetupShown) {
        m_missingSetupShown = true;
        notices << server.missing;
    }
    if (!notices.isEmpty())
        messages().error(notices.join(QStringLiteral("\n\n")));
    bool portOk = false;
    // The conversion fails for text and for numbers above 65535, such as "70000"; "0" converts and
    // is refused separately below.
    const quint16 port = server.port.trimmed().toUShort(&portOk);

    QEventLoop loop;
    // Needed beside loop.quit(), which has no effect before exec(). If the connection ends while
    // it is still being opened, this flag skips the wait.
    bool done = false;
    quint64 openingId = 0;
    auto finish = [&] {
        done = true;
        loop.quit();
    };
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, finish);
    const auto c1 = connect(&m_conn, &ServerConnection::connectionEnded, &loop, finish);
    // Replies to other requests on the same connection must not end the wait. The id is captured
    // by reference because it is known only after the request is sent, further down.
    const auto c2 = connect(&m_conn, &ServerConnection::replyReceived, &loop,
                            [&](quint64 id) {
                                if (id == openingId)
                                    finish();
                            });
    if (!portOk || port == 0) {
        // Also drops a connection that is still up, so the isConnected test below reports failure.
        m_conn.abort();
        done = true;
    } else {
        if (!m_conn.isConnected())
            m_conn.connectToServer(server.ip.trimmed(), port);
        openingId = m_conn.sendOpeningRequest();
    }
    if (!done) {
        // Waits without burning a core; timers, socket events and input are
        // served meanwhile.
        timer.start(m_greetingWaitMs);
        loop.exec();
    }
    // finish refers to local variables of this call, so the connection must stop calling it before
    // they go.
    disconnect(c1);
    disconnect(c2);

    // What ended the wait does not matter, only whether the connection stands. A server that is
    // connected but has not answered within the greeting wait is still sent the logon.
    bool ok = m_conn.isConnected();
    if (ok)
        ok = m_conn.sendDatagram("BellLogon", proto::logonPayload(proto::toGbk(computerName())));
    if (!ok) {
        m_conn.abort();   // no half-open attempt that would connect without a logon
        if (useFound)
            m_found.reset();   // asked for again next time: the desk may have moved
    }
    return ok ? LogonResult::Connected : LogonResult::Failed;
}

bool ClientCore::ensureConnected()
{
    return m_conn.isConnected() || logonShowingFailure(kReconnectFailed) == LogonResult::Connected;
}

// The block is tested before the interval, so a blocked customer is told of the block even right
// after a call. With the last call at tick 10000, tick 39999 gives 29999 and is refused, while
// 40000 gives exactly 30000 and passes. Across the wrap, 4294967000 to 704 counts as 1000.
bool ClientCore::callChecks()
{
    if (now() < m_rejectUntil) {
        messages().error(blockedMessage(m_rejectUntil));
        return false;
    }
    // Unsigned difference: the tick counter's wrap-around does not matter.
    if (bv::common::platform::tickDiff(bv::common::platform::tickCount(), m_lastCallTick) < kCallIntervalMs) {
        messages().error(kTooSoon);
        return false;
    }
    return true;
}

void ClientCore::sendCall(const QByteArray &payload)
{
    QString error;
    if (!m_conn.sendDatagram("BellCall", payload, &error)) {
        messages().error(error);
        return;
    }
    // Only a call that went out restarts the interval.
    m_lastCallTick = bv::common::platform::tickCount();
    emit callSent();
}

// The checks come first so that a refused call does not cause a logon and its wait.
void ClientCore::callAdministrator()
{
    if (callChecks() && ensureConnected())
        sendCall(proto::callPayload("CWG"));
}

void ClientCore::callWaiter()
{
    if (callChecks() && ensureConnected())
        sendCall(proto::callPayload("CFWY"));
}

// The connection is sought last, so a cancelled dialog causes no logon.
void ClientCore::sendTextCall(CallTextDialog &dialog)
{
    // The checks run before the dialog and are not repeated after it.
    if (!callChecks() || !dialog.execModal() || !ensureConnected())
        return;
    sendCall(proto::callPayload("CTXT", proto::toGbk(dialog.text())));
}

bool ClientCore::mayOrder()
{
    if (now() < m_rejectUntil) {
        messages().error(blockedMessage(m_rejectUntil));
        return false;
    }
    // The switch is empty until the server sends it, so ordering stays refused until exactly "1"
    // has arrived.
    if (m_allowSale != QLatin1String("1")) {
        messages().error(kSaleOff);
        return false;
    }
    return ensureConnected();
}

// Price and count are validated before the question, so the customer confirms a real total. That
// total is for display; the datagram carries the goods id, count and remark. Nothing here
// reconnects: mayOrder did that before the window opened.
bool ClientCore::placeOrder(const SaleInput &in)
{
    QString error;
    const auto total = saleTotal(in.price, in.count, &error);
    if (!total) {
        messages().error(error);
        return false;
    }
    if (!messages().question(saleQuestion(in.name, in.count, *total)))
        return false;
    if (!m_conn.sendDatagram("BellSale",
                             proto::salePayload(proto::toGbk(in.gid), proto::toGbk(in.count),
                                                proto::toGbk(in.remark)),
                             &error)) {
        messages().error(error);
        return false;
    }
    return true;
}

// The data counts up to its first zero byte and is read as GBK. A type not listed here changes
// nothing and still returns true.
bool ClientCore::datagramAvailable(const QByteArray &type, const QByteArray &data)
{
    QByteArray bytes = data;
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = proto::fromGbk(bytes);

    if (type == "SendGB") {
        emit tipRequested(QStringLiteral("广播消息"), text);
    } else if (type == "SendSaleConfirm") {
        emit tipRequested(QStringLiteral("购买回执"), text);
    } else if (type == "SendNetBar") {
        m_netBarLine = QStringLiteral("欢迎光临") + text;
        emit netBarChanged(m_netBarLine);
    } else if (type == "SendNotify") {
        // No signal announces a new notice; tickerText includes it the next time it is read.
        m_notifyLine = trimBlanks(text).isEmpty() ? QStringLiteral("最新公告：暂无！")
                                                  : QStringLiteral("最新公告：") + text;
    } else if (type == "SendAllowSale") {
        m_allowSale = text;
    } else if (type == "SendRejectCall") {
        // Parsed before anything is stored, so a bad time leaves the earlier block as it was.
        const QDateTime until = proto::textToDateTime(text);
        if (!until.isValid())
            return false;
        m_rejectUntil = until;
        emit tipRequested(kTipBlock, QStringLiteral("您已经被屏蔽呼叫") + u'\r' + text
                                         + QStringLiteral("前无法进行呼叫！"));
        emit saleWindowCloseRequested();
    } else if (type == "SendUnRejectCall") {
        const QDateTime until = proto::textToDateTime(text);
        if (!until.isValid())
            return false;
        // Lifting a block also works by a time: the one sent becomes the new end, and calls pass
        // once now() has reached it.
        m_rejectUntil = until;
        emit tipRequested(kTipBlock,
                          QStringLiteral("你的呼叫屏蔽已经被取消,你现在可以进行语音呼叫了！"));
    }
    return true;
}

} // namespace bv::client
