#pragma once
// The client's main window: the cafe's name and notice running through the
// ticker, the four call and order buttons, the tray icon. Closing only
// hides it to the tray; the tray menu's "退出本程序" ends the program.

#include "client/core/clientcore.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace bv {
class TTipWindow;
class TfrmAbout;
}

namespace bv::client {

class TfrmCallTXT;
class TfrmSale;
class TTickerPanel;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 422;
    static constexpr int kClientHeight = 83;
    static constexpr int kTickerMs = 50;

    // Builds the window, starts the ticker and runs FormCreate (logon).
    explicit TfrmMain(TClientCore &core, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The other windows, created after this one.
    void setWindows(TfrmCallTXT *callTxt, TfrmSale *sale, bv::TfrmAbout *about);

    // False when FormCreate asked the program to end.
    bool startedOk() const { return m_startedOk; }
    TClientCore &core() { return m_core; }

    QLabel *labCaption = nullptr;    // "    滚动消息："
    TTickerPanel *panNotify = nullptr;   // the ticker panel with its running text
    QTimer *timNotify = nullptr;
    QToolButton *btnCallWG = nullptr;
    QToolButton *btnCallFWY = nullptr;
    QToolButton *btnCallTXT = nullptr;
    QToolButton *btnSale = nullptr;
    QAction *actCallWG = nullptr;
    QAction *actCallFWY = nullptr;
    QAction *actCallTXT = nullptr;
    QAction *actSale = nullptr;
    QAction *actShowMain = nullptr;
    QAction *actAbout = nullptr;
    QAction *actExit = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    bv::TTipWindow *tpwTip = nullptr;

    // Handlers.
    void timNotifyTimer();
    void actCallWGExecute();
    void actCallFWYExecute();
    void actCallTXTExecute();
    void actSaleExecute();
    void actShowMainExecute();
    void actAboutExecute();
    void actExitExecute();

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

    TClientCore &m_core;
    TickerModel m_ticker;
    QPointer<TfrmCallTXT> m_callTxt;
    QPointer<TfrmSale> m_sale;
    QPointer<bv::TfrmAbout> m_about;
    bool m_startedOk = true;
    std::function<void()> m_quit;
    std::optional<bool> m_trayOverride;
};

} // namespace bv::client
