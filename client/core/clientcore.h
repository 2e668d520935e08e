#pragma once
// The customer machine's side of BellVoice without its windows: the settings
// file, logging on to the server and reconnecting on demand, the state the
// server's datagrams set (cafe name, notice, ordering switch, call block),
// the three calls with their checks, the order checks and the order itself.
// The windows show what this object says and route the customer's clicks to
// it; message boxes go through bv::common::ui::messages().

#include "client/core/goodscatalog.h"
#include "client/core/messagelog.h"
#include "client/core/clienttext.h"
#include "client/core/deskfinder.h"
#include "client/core/reconnectschedule.h"
#include "client/core/serverconnection.h"
#include "client/core/setupini.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace bv::client {

// The text-call dialog as the call sees it.
class CallTextDialog {
public:
    virtual ~CallTextDialog() = default;
    virtual bool execModal() = 0;        // true when closed with "确定"
    virtual QString text() const = 0;    // the edit text, untrimmed
};

enum class LogonResult { Connected, Failed, WriteError };

// What the order window holds when "购买" is clicked.
struct SaleInput {
    QString gid;
    QString name;
    QString price;    // price display text
    QString count;    // count box, as typed
    QString remark;   // remark box, as typed
};

class ClientCore : public QObject {
    Q_OBJECT
public:
    static constexpr int kGreetingWaitMs = 10000;
    static constexpr quint32 kCallIntervalMs = 30000;

    // homeDir holds Setup.ini.
    explicit ClientCore(const QString &homeDir, QObject *parent = nullptr);
    ~ClientCore() override;

    // State fields.
    QString netBarLine() const { return m_netBarLine; }
    QString notifyLine() const { return m_notifyLine; }
    QString allowSale() const { return m_allowSale; }
    quint32 lastCallTick() const { return m_lastCallTick; }
    QDateTime rejectUntil() const { return m_rejectUntil; }
    bool canExit() const { return m_canExit; }
    void setCanExit(bool v) { m_canExit = v; }

    // The caption of the main window and the program's title: "BellVoice"
    // until the cafe name arrives, then NetBarLine. The tray hint likewise,
    // with the finding note (below) on a line of its own, and
    // kDeskLostText on one more while the desk is lost.
    QString title() const;
    QString trayHint() const;
    // What asking the LAN for the desk gave this run: the desk found, or
    // the desks that answered when more than one did; empty otherwise.
    QString findingNote() const { return m_findingNote; }
    // NetBarLine + four blanks + NotifyLine; while the desk is lost,
    // kDeskLostText instead, so that the window says so.
    QString tickerText() const;

    // What the customer is told after a call went out, briefly.
    static inline const QString kCallSentText = QStringLiteral("呼叫已发送，请稍候");
    // While the connection is down and the machine is coming back by itself:
    // a call cannot reach the desk, so the customer knows to walk there.
    static inline const QString kDeskLostText =
        QStringLiteral("与服务台的连接已断开，正在自动重连……如需服务请到服务台");
    // True from the moment a connection of a machine that was on line ends
    // until a logon succeeds again.
    bool deskLost() const { return m_deskLost; }

    // Start-up of the main window. False when the program must end (the
    // server could not be reached; the message has been shown).
    bool start();

    // Reads Setup.ini, connects, waits up to the greeting wait for the
    // opening request's cycle and announces the machine with "BellLogon".
    // WriteError: Setup.ini could not be written; *error holds the text.
    // No Setup.ini where a read-only installation looks for one: said once
    // in a box, then the defaults are tried.
    // No Setup.ini anywhere: the LAN is asked first (DeskFinder). The one
    // desk that answers is used for this run and nothing is written; two or
    // more are named in a box (once a run) and none is taken; with none,
    // or none taken, the file's rules above hold. A found desk that cannot
    // be reached is asked for again at the next attempt.
    LogonResult logOn(QString *error = nullptr);
    // Reconnect on demand: true when the connection is up (again); shows
    // "连接服务器失败，请重试！" or the write error otherwise.
    bool ensureConnected();
    // Coming back by itself: once logged on, a lost connection (the desk
    // restarted, a cable was pulled) is taken up again without the
    // customer, on the schedule of ReconnectSchedule and without any box;
    // each try logs on as usual. The on-demand reconnection above stays.
    // Off until switched on (the program does).
    void setAutoReconnect(bool on);
    ReconnectSchedule &reconnectSchedule() { return m_schedule; }
    bool reconnectPending() const { return m_retry.isActive(); }
    bool isConnected() const { return m_conn.isConnected(); }

    QString computerName() const;

    // The three calls.
    void callAdministrator();
    void callWaiter();
    void sendTextCall(CallTextDialog &dialog);

    // The checks before the order window opens; true when it may open.
    bool mayOrder();
    // "购买": total, question, "BellSale". True when the order was sent.
    bool placeOrder(const SaleInput &input);

    // One datagram from the server. False when its data is not acceptable
    // (a block time that does not parse); nothing has changed then.
    bool datagramAvailable(const QByteArray &type, const QByteArray &data);

    ServerConnection &connection() { return m_conn; }
    GoodsCatalog &catalog() { return m_catalog; }
    // Every pop-up the desk's datagrams open, kept for the day.
    MessageLog &messageLog() { return m_messages; }
    SetupIni &setupIni() { return m_ini; }
    DeskFinder &deskFinder() { return m_finder; }

    // For tests and tools: the greeting wait, the clock and the machine name.
    void setGreetingWaitMs(int ms) { m_greetingWaitMs = ms; }
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setComputerName(const QString &name) { m_computerName = name; }

signals:
    void netBarChanged(const QString &line);
    void tipRequested(const QString &title, const QString &text);
    // A block arrived: the order window closes if it is showing.
    void saleWindowCloseRequested();
    // A try of its own logged the machine on again.
    void reconnected();
    // A call went out to the desk (kCallSentText is what to say).
    void callSent();
    // deskLost() changed; the tray hint and the ticker follow it.
    void deskLostChanged(bool lost);
    // findingNote() changed: the tray hint follows.
    void findingNoteChanged();

private:
    // LogonSvr, then the write error or `failedText` shown when it fails.
    LogonResult logonShowingFailure(const QString &failedText);
    // One logon (the body of logOn).
    LogonResult logonOnce(QString *error);
    // Asks the LAN; sets m_found when exactly one desk answered. Returns
    // the box's text naming the desks when several did, else "".
    QString findDesk();
    void setFindingNote(const QString &note);
    // The connection ended or a logon failed: the next try of its own is
    // set, if coming back by itself is on and the machine was on line.
    void scheduleReconnect();
    void reconnectByItself();
    bool callChecks();
    void sendCall(const QByteArray &payload);
    QDateTime now() const;
    void setDeskLost(bool lost);

    SetupIni m_ini;
    DeskFinder m_finder;
    std::optional<FoundDesk> m_found;
    QString m_findingNote;
    bool m_manyDesksShown = false;
    ServerConnection m_conn;
    GoodsCatalog m_catalog;
    MessageLog m_messages;

    QString m_netBarLine;
    QString m_notifyLine;
    QString m_allowSale;
    quint32 m_lastCallTick = 0;
    QDateTime m_rejectUntil;
    bool m_canExit = false;

    int m_greetingWaitMs = kGreetingWaitMs;
    std::function<QDateTime()> m_now;
    QString m_computerName;
    bool m_inLogon = false;
    bool m_missingSetupShown = false;
    bool m_autoReconnect = false;
    bool m_everLoggedOn = false;
    bool m_deskLost = false;
    ReconnectSchedule m_schedule;
    QTimer m_retry;
};

} // namespace bv::client
