#pragma once
// The desk's main window: the frame (toolbar of page commands, six pages
// without tabs, three-panel status bar, tray icon), the pop-up component,
// and the window's own commands and events. It shows and edits; it owns
// only its widgets. What runs (database, data sets, network core, sound)
// belongs to the program, and DeskSetUp places the pages made over it here
// and carries the commands that reach it (start, stop, broadcast, exit).

#include "server/app/deskpopups.h"
#include "server/app/mainframe.h"
#include "server/desk/core/deskview.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;
class QVBoxLayout;

namespace bv::common { class TipWindow; }
namespace bv::server::data { class DataSet; class DataSetModel; }
namespace bv::server::desk { class DeskRecords; class SettingsPage; class RecordGrid; }
namespace bv::server::desk { class DeskCallPanel; class TimingPage; class MusicPage; }

namespace bv::server::app {

class DeskStatusBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 792;
    static constexpr int kClientHeight = 472;

    using Page = MainFrame::Page;
    using enum MainFrame::Page;
    // How the window appears once set-up is done.
    enum class StartMode { Shown, HiddenInTray, Minimised };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    StartMode startMode() const;
    // Shows, hides or minimises the window as the settings say.
    void showAsStarted();

    // The about box, created once by the program entry.
    void setAboutBox(QDialog *about) { m_about = about; }

    // ---- pages made over the program's services, placed by the set-up
    // Today's calls and orders in their pages, the blocked-machine list on
    // the settings page; a clicked pop-up selects its record there.
    void placeRecordPages(bv::server::desk::DeskRecords *records);
    void placeSoundPages(bv::server::desk::DeskCallPanel *deskPanel, bv::server::desk::TimingPage *timing,
                         bv::server::desk::MusicPage *music);
    // The on-line list on the main page, over the data set of machines on line.
    void showOnlineList(bv::server::data::DataSet &onLine);

    // ---- commands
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
    // Shows a page as its toolbar command does.
    void showPage(Page p);

    // ---- state and parts, for the set-up, the desk view and tests
    bool exitFlag() const { return m_exit; }
    Page currentPage() const;
    QString statusPanel(int index) const;
    // The latest problem shown in red on the status bar ("" when none yet).
    QString problemText() const;
    void showProblem(const QString &text);
    // Whether the desktop shows tray icons now (tests may decide instead).
    bool trayAvailable() const;
    void setTrayAvailable(bool available);
    int musicVolume() const;               // the volume slider's position

    DeskPopups &popups() { return *m_popups; }
    bv::server::desk::DeskCallPanel *deskPanel() const { return m_deskPanel; }
    bv::server::desk::TimingPage *timingPage() const { return m_timingPage; }
    bv::server::desk::MusicPage *musicPage() const { return m_musicPage; }
    DeskStatusBar *deskStatusBar() const { return m_frame.statusBar(); }
    bv::server::desk::SettingsPage *settingsPage() const { return m_frame.settingsPage(); }
    bv::common::TipWindow *tipWindow() const { return m_popups->tipWindow(); }
    QSystemTrayIcon *trayIcon() const;
    QMenu *trayMenu() const { return m_frame.trayMenu(); }
    bv::server::desk::RecordGrid *onlineGrid() const { return m_frame.onlineGrid(); }
    QWidget *page(Page p) const { return m_frame.page(p); }

signals:
    // The window's commands whose work is the program's: the set-up carries
    // them to the network core, the settings' rules and the sound.
    void startRequested();
    // After the operator agreed to stop listening.
    void stopRequested();
    // The text of the broadcast row, to every machine on line.
    void broadcastRequested(const QString &text);
    // The exit command after Yes, before the window closes: announcements
    // end and the music volume is stored.
    void exitConfirmed();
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
    bool m_exit = false;
    std::optional<bool> m_trayOverride;

    // The pop-ups' tip window is the window's first child, as it always was.
    std::unique_ptr<DeskPopups> m_popups;
    MainFrame m_frame;
    // Placed by the set-up; children of the pages.
    bv::server::desk::DeskRecords *m_records = nullptr;
    bv::server::desk::DeskCallPanel *m_deskPanel = nullptr;
    bv::server::desk::TimingPage *m_timingPage = nullptr;
    bv::server::desk::MusicPage *m_musicPage = nullptr;
    bv::server::data::DataSetModel *m_onlineModel = nullptr;
    QPointer<QDialog> m_about;
};

} // namespace bv::server::app
