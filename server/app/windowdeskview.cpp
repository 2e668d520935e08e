/*
 * Passes each call straight on to the main window's pop-ups, status bar or settings page, looked
 * up anew every time; the only state is a reference to the window, which must outlive this object.
 */
#include "server/app/windowdeskview.h"

#include "server/app/deskpopups.h"
#include "server/app/deskstatusbar.h"
#include "server/app/mainwindow.h"
#include "server/desk/settingspage.h"


namespace bv::server::app {

void WindowDeskView::showTip(bv::server::desk::TipKind kind, const QString &id, const QString &title,
                             const QString &text)
{
    m_window.popups().show(kind, id, title, text);
}

void WindowDeskView::recordNumbered(const QString &provisionalId, const QString &id)
{
    // A click on a pop-up goes by the record id given to showTip, so a provisional id has to be
    // exchanged for the new one here.
    m_window.popups().renumber(provisionalId, id);
}

void WindowDeskView::setWaitingRecords(int count)
{
    m_window.deskStatusBar()->setWaitingRecords(count);
}

bv::server::desk::DeskSettings WindowDeskView::deskSettings() const
{
    // Asked of the page on each call, with no copy kept here.
    return m_window.settingsPage()->deskSettings();
}

void WindowDeskView::setServiceStatus(const QString &text)
{
    // Panel 1 takes the service text and panel 2 the on-line count; the indexes must stay
    // distinct.
    m_window.deskStatusBar()->setPanel(1, text);
}

void WindowDeskView::setOnlineCount(const QString &text)
{
    m_window.deskStatusBar()->setPanel(2, text);
}

void WindowDeskView::setCustomerAddress(const QString &text)
{
    m_window.deskStatusBar()->setCustomerAddress(text);
}

void WindowDeskView::setListenCommands(bool startEnabled, bool stopEnabled)
{
    m_window.settingsPage()->setListenCommands(startEnabled, stopEnabled);
}

} // namespace bv::server::app
