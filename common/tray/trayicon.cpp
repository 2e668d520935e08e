/*
 * Sorts the icon's activations into a delayed left-button menu or doubleClicked(), with a
 * single-shot timer deciding between them.
 */
#include "common/tray/trayicon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace bv::common {

TrayIcon::TrayIcon(const QIcon &icon, QMenu *menu, QObject *parent) : QSystemTrayIcon(icon, parent)
{
    setContextMenu(menu);
    m_leftClick.setSingleShot(true);
    m_leftClick.setInterval(QApplication::doubleClickInterval());
    // The menu pointer is kept for later clicks, so menu must be non-null and live as long as this
    // icon.
    connect(&m_leftClick, &QTimer::timeout, this, [menu] { menu->popup(QCursor::pos()); });
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason r) {
        if (r == DoubleClick) {
            m_leftClick.stop();
            emit doubleClicked();
        } else if (r == Trigger) {
            m_leftClick.start();
        }
    });
}

} // namespace bv::common
