// The tray icon's clicks on an offscreen display: a double click shows the
// window and opens no menu; a single left click opens the menu once the
// double-click interval has passed.

#include "common/tray/trayicon.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using bv::common::TrayIcon;

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void rightClickMenuIsTheContextMenu();
    void doubleClickOpensNoMenu();
    void leftClickOpensMenuAfterInterval();
};

void TestTrayIcon::rightClickMenuIsTheContextMenu()
{
    QMenu menu;
    TrayIcon icon(QIcon(), &menu, nullptr);
    QCOMPARE(icon.contextMenu(), &menu);
}

void TestTrayIcon::doubleClickOpensNoMenu()
{
    QMenu menu;
    menu.addAction(QStringLiteral("显示主窗口"));
    TrayIcon icon(QIcon(), &menu, nullptr);
    QSignalSpy shown(&icon, &TrayIcon::doubleClicked);
    // The desktop reports the first click of a double click on its own.
    emit icon.activated(QSystemTrayIcon::Trigger);
    emit icon.activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(shown.size(), 1);
    // Past the moment the first click's menu would open: a timer started
    // after the click and running twice as long runs out after the icon's
    // own, and timers that are due are served in the order they fall due,
    // however late this process gets to them.
    QTimer past;
    past.setSingleShot(true);
    past.setTimerType(Qt::PreciseTimer);
    QSignalSpy passed(&past, &QTimer::timeout);
    past.start(2 * QApplication::doubleClickInterval());
    QVERIFY(passed.wait(60000));
    QVERIFY(!menu.isVisible());
}

void TestTrayIcon::leftClickOpensMenuAfterInterval()
{
    QMenu menu;
    menu.addAction(QStringLiteral("显示主窗口"));
    TrayIcon icon(QIcon(), &menu, nullptr);
    QSignalSpy shown(&icon, &TrayIcon::doubleClicked);
    emit icon.activated(QSystemTrayIcon::Trigger);
    QVERIFY(!menu.isVisible());
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(shown.size(), 0);
    menu.hide();
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
