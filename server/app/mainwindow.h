#pragma once
// The desk's main window: toolbar of page commands, six pages without tabs,
// three-panel status bar, tray icon, the pop-up component, and the set-up
// that brings the server up (database, settings, port, music volume, play
// lock, automatic start). It owns the database, the data sets, the network
// core and the sound pieces, and shows the core's events as the desk view.

#include "server/app/deskpopups.h"
#include "server/desk/core/settingsactions.h"
#include "server/desk/core/deskview.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
#include <QDialog>
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;

namespace bv::common { class TipWindow; }
namespace bv::server::data { class Database; class Tables; class DataSetModel; }
namespace bv::server::net { class ServerCore; }
namespace bv::server::desk { class DeskFeed; class DeskRecords; class SettingsPage; class RecordGrid; }
namespace bv::server::desk { class DeskCallPanel; class TimingPage; class MusicPage; }

namespace bv::server::app {

class SplashScreen;
class DeskServices;
class DeskSound;
class DeskStatusBar;

// The window's caption, also the tray icon's tool tip.
inline const QString kMainWindowCaption = QStringLiteral("BellVoice—服务端");

class MainWindow : public QMainWindow, public bv::server::desk::DeskView {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 792;
    static constexpr int kClientHeight = 472;

    enum Page { PageMain, PageCall, PageSale, PageTiming, PageMusic, PageSetting, PageCount };
    // How the window appears once set-up is done.
    enum class StartMode { Shown, HiddenInTray, Minimised };

    // home: the folder of SetUp.ini and Data/.
    explicit MainWindow(const QString &home, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The set-up, in order, over the program's services, which must outlive
    // the window; splash may be null. False when start-up must end the
    // program (automatic start failed); the message has been shown.
    bool setUp(DeskServices &services, SplashScreen *splash = nullptr);
    StartMode startMode() const;
    // Shows, hides or minimises the window as the settings say.
    void showAsStarted();

    // The about box, created once by the program entry.
    void setAboutBox(QDialog *about) { m_about = about; }

    // ---- desk view for the network core
    // The pop-up carries its kind and record, which a click on it goes by.
    void showTip(bv::server::desk::TipKind kind, const QString &id, const QString &title, const QString &text) override;
    void recordNumbered(const QString &provisionalId, const QString &id) override;
    void setWaitingRecords(int count) override;
    bv::server::desk::DeskSettings deskSettings() const override;
    void setServiceStatus(const QString &text) override;
    void setOnlineCount(const QString &text) override;
    void setListenCommands(bool startEnabled, bool stopEnabled) override;
    void setCustomerAddress(const QString &text) override;

    // ---- commands
    QAction *actMain = nullptr;
    QAction *actCall = nullptr;
    QAction *actSale = nullptr;
    QAction *actTiming = nullptr;
    QAction *actMusic = nullptr;
    QAction *actSetting = nullptr;
    QAction *actAbout = nullptr;
    QAction *actExit = nullptr;
    QAction *actShowMain = nullptr;
    QAction *actSendGB = nullptr;

    void actAboutExecute();
    void actExitExecute();
    void actShowMainExecute();
    void actStartExecute();
    void actStopExecute();
    void actSendGBExecute();
    // A click on a pop-up: the page of its kind (a call, an order: with its
    // record selected), then the window.
    void openClickedTip();
    // Windows asking to end the session: agree at once, no question, no
    // volume stored.
    void sessionEnding();

    // ---- state and parts, for the program entry and tests
    bool exitFlag() const { return m_exit; }
    bool canPlay() const;
    Page currentPage() const;
    QString statusPanel(int index) const;
    // The latest problem shown in red on the status bar ("" when none yet).
    QString problemText() const;
    void showProblem(const QString &text);
    QString home() const { return m_home; }
    QString iniPath() const;
    // Whether the desktop shows tray icons now (tests may decide instead).
    bool trayAvailable() const;
    void setTrayAvailable(bool available);
    int musicVolume() const;               // the volume slider's position
    bool timingTimerActive() const;        // the timed-announcement minute timer

    bv::server::data::Database *database() const;
    bv::server::data::Tables *tables() const;
    bv::server::net::ServerCore *core() const;
    bv::server::desk::DeskFeed *feed() const { return m_feed.get(); }
    DeskSound *sound() const;
    bv::server::desk::DeskCallPanel *deskPanel() const { return m_deskPanel; }
    bv::server::desk::TimingPage *timingPage() const { return m_timingPage; }
    bv::server::desk::MusicPage *musicPage() const { return m_musicPage; }
    DeskStatusBar *deskStatusBar() const { return m_statusBar; }
    bv::server::desk::SettingsPage *settingsPage() const { return m_settings; }
    bv::common::TipWindow *tipWindow() const { return m_popups->tipWindow(); }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *trayMenu() const { return m_trayMenu; }
    bv::server::desk::RecordGrid *onlineGrid() const { return m_dbgOnLine; }
    QLineEdit *edtGB() const { return m_edtGB; }
    QWidget *page(Page p) const { return m_pages[p]; }

    // Embedding points of the pages whose contents other parts of the desk
    // build: each is the layout of its area.
    QHBoxLayout *mainTopArea() const { return m_mainTop; }
    QVBoxLayout *pageArea(Page p) const { return m_pageLayouts[p]; }

signals:
    // The exit command (after Yes) or the end of the session: the program
    // ends its event loop.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;

protected:
    // Selects the record a clicked pop-up announced: its CID for a call, its
    // SID for an order; empty while the record waits for the database.
    virtual void selectAnnouncedRecord(bv::server::desk::TipKind kind, const QString &id);

private:

    void buildActions();
    void buildToolBar();
    void buildPages();
    void buildMainPage();
    void buildStatusBar();
    void buildTray();
    void showPage(Page p);
    void splashStatus(const QString &text);
    void loadSettings();
    void loadPort();
    void setUpMusic();
    void createDataParts();
    void buildSoundPages();

    QString m_home;
    bool m_exit = false;
    std::optional<bool> m_trayOverride;
    SplashScreen *m_splash = nullptr;

    // what the program runs, and the desk's own parts over it
    DeskServices *m_services = nullptr;
    std::unique_ptr<bv::server::desk::SysSetStore> m_store;
    std::unique_ptr<bv::server::desk::PortFile> m_portFile;
    std::unique_ptr<bv::server::desk::SettingsActions> m_settingsActions;
    std::unique_ptr<bv::server::desk::DeskFeed> m_feed;
    bv::server::desk::StartupSettings m_loaded;

    // frame
    QActionGroup *m_pageGroup = nullptr;
    std::array<QAction *, PageCount> m_pageActions{};
    QStackedWidget *m_pgcMain = nullptr;
    std::array<QWidget *, PageCount> m_pages{};
    std::array<QVBoxLayout *, PageCount> m_pageLayouts{};
    QHBoxLayout *m_mainTop = nullptr;
    QLineEdit *m_edtGB = nullptr;
    bv::server::desk::RecordGrid *m_dbgOnLine = nullptr;
    bv::server::desk::DeskCallPanel *m_deskPanel = nullptr;
    bv::server::desk::TimingPage *m_timingPage = nullptr;
    bv::server::desk::MusicPage *m_musicPage = nullptr;
    bv::server::data::DataSetModel *m_onlineModel = nullptr;
    bv::server::desk::SettingsPage *m_settings = nullptr;
    bv::server::desk::DeskRecords *m_records = nullptr;
    DeskStatusBar *m_statusBar = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    std::unique_ptr<DeskPopups> m_popups;
    QPointer<QDialog> m_about;
};

} // namespace bv::server::app
