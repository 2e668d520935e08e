#pragma once
// The notification-area icon of both programs. The menu opens on the right
// button and on the left one too, but on the left only once the
// double-click interval has passed without a second click: an open menu
// would take that click, and the double click, which shows the window,
// would never arrive.

#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;

namespace bv::common {

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    TrayIcon(const QIcon &icon, QMenu *menu, QObject *parent);

signals:
    void doubleClicked();

private:
    QTimer m_leftClick;
};

} // namespace bv::common
