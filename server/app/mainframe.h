#pragma once
// The main window's frame: the eight toolbar commands (the six page commands
// an exclusive group) and the two others, the toolbar, the six pages in a
// stack without tabs, the main page's broadcast row and on-line grid, the
// status bar and the tray icon with its menu. It builds them into the window,
// whose children they become; the window wires the commands to its work.

#include <QString>

#include <array>

class QAction;
class QActionGroup;
class QHBoxLayout;
class QLineEdit;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace bv::common { class TrayIcon; }
namespace bv::server::desk { class RecordGrid; class SettingsPage; }

namespace bv::server::app {

class DeskStatusBar;

// The window's caption, also the tray icon's tool tip.
inline const QString kMainWindowCaption = QStringLiteral("BellVoice—服务端");

class MainFrame {
public:
    enum Page { PageMain, PageCall, PageSale, PageTiming, PageMusic, PageSetting, PageCount };

    explicit MainFrame(QMainWindow &window);

    QAction *pageAction(Page p) const { return m_pageActions[p]; }
    QAction *aboutAction() const { return m_about; }
    QAction *exitAction() const { return m_exit; }
    QAction *showMainAction() const { return m_showMain; }
    QAction *sendGBAction() const { return m_sendGB; }

    QStackedWidget *stack() const { return m_pgcMain; }
    QWidget *page(Page p) const { return m_pages[p]; }
    QVBoxLayout *pageArea(Page p) const { return m_pageLayouts[p]; }
    QHBoxLayout *mainTopArea() const { return m_mainTop; }
    QLineEdit *broadcastEdit() const { return m_edtGB; }
    bv::server::desk::RecordGrid *onlineGrid() const { return m_dbgOnLine; }
    bv::server::desk::SettingsPage *settingsPage() const { return m_settings; }
    DeskStatusBar *statusBar() const { return m_statusBar; }
    bv::common::TrayIcon *tray() const { return m_tray; }
    QMenu *trayMenu() const { return m_trayMenu; }

private:
    void buildActions(QMainWindow &window);
    void buildToolBar(QMainWindow &window);
    void buildPages(QMainWindow &window);
    void buildMainPage();
    void buildStatusBar(QMainWindow &window);
    void buildTray(QMainWindow &window);

    QActionGroup *m_pageGroup = nullptr;
    std::array<QAction *, PageCount> m_pageActions{};
    QAction *m_about = nullptr;
    QAction *m_exit = nullptr;
    QAction *m_showMain = nullptr;
    QAction *m_sendGB = nullptr;
    QStackedWidget *m_pgcMain = nullptr;
    std::array<QWidget *, PageCount> m_pages{};
    std::array<QVBoxLayout *, PageCount> m_pageLayouts{};
    QHBoxLayout *m_mainTop = nullptr;
    QLineEdit *m_edtGB = nullptr;
    bv::server::desk::RecordGrid *m_dbgOnLine = nullptr;
    bv::server::desk::SettingsPage *m_settings = nullptr;
    DeskStatusBar *m_statusBar = nullptr;
    bv::common::TrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
};

} // namespace bv::server::app
