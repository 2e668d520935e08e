// The tray icon's clicks on an offscreen display: a double click shows the
// window and opens no menu; a single left click opens the menu once the
// double-click interval has passed.

#include "common/tray/trayicon.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using bv::ui::TTrayIcon;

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
    TTrayIcon icon(QIcon(), &menu, nullptr);
    QCOMPARE(icon.contextMenu(), &menu);
}

void TestTrayIcon::doubleClickOpensNoMenu()
{
    QMenu menu;
    menu.addAction(QStringLiteral("显示主窗口"));
    TTrayIcon icon(QIcon(), &menu, nullptr);
    QSignalSpy shown(&icon, &TTrayIcon::doubleClicked);
    // The desktop reports the first click of a double click on its own.
    emit icon.activated(QSystemTrayIcon::Trigger);
    emit icon.activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(shown.size(), 1);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QVERIFY(!menu.isVisible());
}

void TestTrayIcon::leftClickOpensMenuAfterInterval()
{
    QMenu menu;
    menu.addAction(QStringLiteral("显示主窗口"));
    TTrayIcon icon(QIcon(), &menu, nullptr);
    QSignalSpy shown(&icon, &TTrayIcon::doubleClicked);
    emit icon.activated(QSystemTrayIcon::Trigger);
    QVERIFY(!menu.isVisible());
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(shown.size(), 0);
    menu.hide();
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
