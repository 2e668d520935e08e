#pragma once
// The desk view that DeskFeed drives, shown in the main window: the core's
// events as pop-ups, the service and on-line texts on the status bar, the
// records waiting for the database, the start and stop commands' enabling,
// and the settings as the settings page holds them now.

#include "server/desk/core/deskview.h"

namespace bv::server::app {

class MainWindow;

class WindowDeskView : public bv::server::desk::DeskView {
public:
    explicit WindowDeskView(MainWindow &window) : m_window(window) {}

    // The pop-up carries its kind and record, which a click on it goes by.
    void showTip(bv::server::desk::TipKind kind, const QString &id, const QString &title, const QString &text) override;
    void recordNumbered(const QString &provisionalId, const QString &id) override;
    void setWaitingRecords(int count) override;
    bv::server::desk::DeskSettings deskSettings() const override;
    void setServiceStatus(const QString &text) override;
    void setOnlineCount(const QString &text) override;
    void setListenCommands(bool startEnabled, bool stopEnabled) override;
    void setCustomerAddress(const QString &text) override;

private:
    MainWindow &m_window;
};

} // namespace bv::server::app
