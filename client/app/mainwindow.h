#pragma once
// The client's main window: the cafe's name and notice running through the
// ticker, the four call and order buttons, the tray icon. Closing only
// hides it to the tray; the tray menu's "退出本程序" ends the program.

#include "client/core/clientcore.h"
#include "client/core/tickermodel.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <QWidget>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace bv::common {
class TipWindow;
class AboutDialog;
}

namespace bv::client {

class CallTextWindow;
class MessageWindow;
class SaleWindow;
class TickerPanel;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 422;
    static constexpr int kClientHeight = 83;
    static constexpr int kTickerMs = 50;

    // Builds the window, starts the ticker and starts the core (the logon).
    explicit MainWindow(ClientCore &core, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The other windows, created after this one.
    void setWindows(CallTextWindow *callTxt, SaleWindow *sale, bv::common::AboutDialog *about);
    // "消息记录", made at its first opening.
    MessageWindow *frmMessages() const;

    // False when FormCreate asked the program to end.
    bool startedOk() const { return m_startedOk; }
    ClientCore &core() { return m_core; }

    // The pop-ups of the desk's messages and of the calls sent.
    bv::common::TipWindow *tipWindow() const { return m_tpwTip; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *trayMenu() const { return m_trayMenu; }

    // Handlers.
    void timNotifyTimer();
    void actCallWGExecute();
    void actCallFWYExecute();
    void actCallTXTExecute();
    void actSaleExecute();
    void actShowMainExecute();
    void actMessagesExecute();
    void actAboutExecute();
    void actExitExecute();
    // The user logs off or the machine shuts down (Windows asks every
    // window first): the window no longer refuses to close, so the program
    // ends with the session instead of holding it up.
    void sessionEnding();

    int tickerLeft() const { return m_ticker.left(); }

    // Whether the desktop has a tray now (asked at each close or minimise,
    // since a panel may start after the program). Tests may fix the answer.
    bool hasTray() const;
    void setTrayAvailable(std::optional<bool> available) { m_trayOverride = available; }

    // What ends the program once the window has closed for good (default:
    // leave the event loop; tests record it instead).
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void buildTray();
    void applyTitle();

    ClientCore &m_core;
    TickerModel m_ticker;
    TickerPanel *m_panNotify = nullptr;   // the ticker panel with its running text
    QTimer *m_timNotify = nullptr;
    QAction *m_actShowMain = nullptr;
    QAction *m_actMessages = nullptr;   // "消息记录"
    QAction *m_actAbout = nullptr;
    QAction *m_actExit = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    bv::common::TipWindow *m_tpwTip = nullptr;
    QPointer<CallTextWindow> m_callTxt;
    QPointer<SaleWindow> m_sale;
    QPointer<bv::common::AboutDialog> m_about;
    QPointer<MessageWindow> m_messages;
    bool m_startedOk = true;
    std::function<void()> m_quit;
    std::optional<bool> m_trayOverride;
};

} // namespace bv::client
