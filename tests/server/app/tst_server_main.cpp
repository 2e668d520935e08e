// The real desk main window over a temporary home: start-up rules, the
// frame, closing and exiting, the listener commands. The settings actions,
// broadcasts, log-ons and pop-ups are in tst_server_desk.

#include "mainwindowfixture.h"

#include "common/platform/home.h"
#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "common/tipwindow/tipwindow.h"
#include "common/ui/messages.h"
#include "server/audio/audiooutput.h"
#include "server/data/database.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/settingspage.h"
#include "server/net/servercore.h"
#include "tests/support/children.h"

#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using bv::server::app::MainWindow;
using bv::server::desk::Switch;

using namespace bv::server::app::test;

// Runs the real main window, and in two tests the whole ServerProgram, and checks what a start, a
// click or a close leaves in the widgets, the settings table, SetUp.ini and the recorded message
// boxes. A test first puts its settings in place with store(), because the start reads them, then
// starts the window and acts on it. Answers to questions go into boxes.answers before the action
// that asks, since the question comes up inside trigger(). Tests that have no use for the listener
// store "启动自动监听" as 0, so that no port is opened and none can clash.
class TestServerMain : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() round each test function and, for the data-driven ones,
    // round each row. So every row begins with its own home and nothing stored by the row before.
    void init() { setUpHome(); }
    void cleanup() { tearDown(); }

    // ---- start-up

    void freshStartStoresDefaults()
    {
        // Asked before the start, because afterwards the window itself may hold port 9000 and the
        // probe would find it taken. The answer decides which of the two outcomes at the end is
        // expected.
        const bool free9000 = portFree(9000);
        // The result is kept rather than verified at once, since a failed start is a correct
        // outcome on a machine where 9000 is taken.
        const bool ok = startWindow();

        // Settings steps come before the listener, so they hold either way.
        QCOMPARE(stored("启动自动监听"), QStringLiteral("1"));
        QCOMPARE(stored("是否启用语音呼叫"), QStringLiteral("1"));
        QCOMPARE(stored("发音方式"), QStringLiteral("默认方式"));
        // These defaults live in the program and not in the table: the history box shows 5 and the
        // music volume is 25 below, although neither is stored. A null and an empty QString
        // compare equal, so the check holds for a missing value as well as for an empty one.
        for (const char *off : {"启动缩小至托盘", "是否启用商品销售", "是否启用定时播音", "允许客户端查询全部数据",
                                "保留历史记录天数", "音乐音量"})
            QCOMPARE(stored(QString::fromUtf8(off)), QString()); // nothing stored for these
        auto *page = w->settingsPage();
        QCOMPARE(page->findChild<QLineEdit *>("edtHistory")->text(), QStringLiteral("5"));
        QVERIFY(page->isChecked(Switch::AutoStart));
        QVERIFY(page->isChecked(Switch::AllowVoice));
        QVERIFY(!page->isChecked(Switch::Tray));
        QVERIFY(!page->isChecked(Switch::AllowSale));
        QVERIFY(!page->isChecked(Switch::AllowTiming));
        QVERIFY(!page->isChecked(Switch::ClientsReadAll));
        QCOMPARE(page->pronunciation(), bv::server::desk::Pronunciation::Default);
        QCOMPARE(w->musicVolume(), 25);
        QVERIFY(sound()->canPlay());

        // SetUp.ini is created with the default port.
        QSettings ini(QDir(home()).filePath("SetUp.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("System/Port").toString(), QStringLiteral("9000"));
        QCOMPARE(page->findChild<QLineEdit *>("edtPort")->text(), QStringLiteral("9000"));

        QCOMPARE(w->startMode(), MainWindow::StartMode::Shown);
        QCOMPARE(w->currentPage(), MainWindow::PageMain);
        // A fresh start has no SetUp.ini that could name another port, so the test depends on
        // whether 9000 is free on this machine and has to accept both outcomes.
        if (free9000) {
            QVERIFY(ok);
            QVERIFY(core()->isListening());
            QCOMPARE(w->statusPanel(1), QStringLiteral("服务已启动，端口：9000"));
            QCOMPARE(w->statusPanel(2), QStringLiteral("在线人数：0"));
            QVERIFY(!page->findChild<QAction *>("actStart")->isEnabled());
            QVERIFY(page->findChild<QAction *>("actStop")->isEnabled());
            QVERIFY(boxes.shown.isEmpty());
        } else {
            // Someone else holds 9000: the automatic start fails and ends the program.
            QVERIFY(!ok);
            QCOMPARE(boxes.shown.last().text, QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
        }
    }

    // Each row gives a stored text, the tick it leads to and the text left in the table. A text of
    // blanks only takes the default, exactly "0" is off, and other text is on and stored again as
    // "1". So "yes" becomes "1", and " 0" is on as well, because the comparison with "0" does not
    // trim the leading blank.
    void storedSwitchValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("blank before 0 counts as on") << "启动缩小至托盘" << " 0" << true << "1";
        QTest::newRow("0 stays off, unchanged") << "是否启用语音呼叫" << "0" << false << "0";
        QTest::newRow("blanks take the default") << "是否启用语音呼叫" << "  " << true << "1";
        QTest::newRow("any text counts as on") << "是否启用定时播音" << "yes" << true << "1";
        QTest::newRow("ordering on") << "是否启用商品销售" << "1" << true << "1";
        QTest::newRow("every table for the clients") << "允许客户端查询全部数据" << "1" << true << "1";
    }
    void storedSwitchValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, checked);
        QFETCH(QString, afterwards);
        // Keeps the listener out of the test, whichever key the row sets. The last check shows
        // that this 0 is left as it was, too.
        store({{"启动自动监听", "0"}, {key, value}});
        QVERIFY(startWindow());
        // The row names the switch by its stored key, while the settings page is asked by id; the
        // table of switches translates one into the other.
        Switch sw{};
        for (const auto &s : bv::server::desk::switches())
            if (s.key == key)
                sw = s.id;
        QCOMPARE(w->settingsPage()->isChecked(sw), checked);
        QCOMPARE(stored(key), afterwards);
        QCOMPARE(stored("启动自动监听"), QStringLiteral("0"));
    }

    // Not listening is no failure here: the start succeeds, the main page is shown and the status
    // line says that the service is stopped.
    void noAutomaticStart()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        QVERIFY(!core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已停止"));
        QCOMPARE(w->currentPage(), MainWindow::PageMain);
    }

    void storedTextsAndMode()
    {
        // The values differ from those a fresh start shows, such as 9 days against 5 and volume 60
        // against 25, so a start that ignored the table could not pass. The mode has a blank on
        // each side: it must still be recognised as Number.
        store({{"启动自动监听", "0"}, {"网吧名称", "星空网吧"}, {"最新公告", "欢迎光临"},
               {"保留历史记录天数", "9"}, {"发音方式", " 仅数字方式 "}, {"音乐音量", "60"}});
        QVERIFY(startWindow());
        auto *page = w->settingsPage();
        QCOMPARE(page->findChild<QLineEdit *>("edtNetBar")->text(), QStringLiteral("星空网吧"));
        QCOMPARE(page->findChild<QLineEdit *>("edtNotify")->text(), QStringLiteral("欢迎光临"));
        QCOMPARE(page->findChild<QLineEdit *>("edtHistory")->text(), QStringLiteral("9"));
        QCOMPARE(page->pronunciation(), bv::server::desk::Pronunciation::Number);
        QCOMPARE(stored("发音方式"), QStringLiteral("仅数字方式")); // stored again, trimmed
        QCOMPARE(w->musicVolume(), 60);
    }

    // A text that names no mode is treated differently from a blank switch value: no default takes
    // its place. The page reports None, and "方言" stays in the table.
    void unknownModeSelectsNone()
    {
        store({{"启动自动监听", "0"}, {"发音方式", "方言"}});
        QVERIFY(startWindow());
        QCOMPARE(w->settingsPage()->pronunciation(), bv::server::desk::Pronunciation::None);
        QCOMPARE(stored("发音方式"), QStringLiteral("方言")); // nothing stored
    }

    // The mode travels as an int, which a test column takes without a metatype declaration for the
    // enum. In the last row the tray start is stored but there is no tray: a hidden window could
    // not be brought back from an icon, so it starts minimised instead.
    void startModes_data()
    {
        QTest::addColumn<QString>("trayValue");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<int>("mode");
        QTest::newRow("shown") << "0" << true << int(MainWindow::StartMode::Shown);
        QTest::newRow("tray") << "1" << true << int(MainWindow::StartMode::HiddenInTray);
        QTest::newRow("no tray on this desktop") << "1" << false << int(MainWindow::StartMode::Minimised);
    }
    void startModes()
    {
        QFETCH(QString, trayValue);
        QFETCH(bool, trayAvailable);
        QFETCH(int, mode);
        store({{"启动自动监听", "0"}, {"启动缩小至托盘", trayValue}});
        // Built by hand instead of through startWindow(), because setTrayAvailable() has to come
        // between the construction and setUpWindow(): the start mode is read right after the
        // set-up and depends on it.
        w = std::make_unique<SpyMain>();
        w->setTrayAvailable(trayAvailable);
        QVERIFY(setUpWindow());
        QCOMPARE(int(w->startMode()), mode);
        // startMode() only tells the choice; showAsStarted() carries it out. The two are checked
        // apart, so a right choice that is wrongly shown is noticed.
        w->showAsStarted();
        switch (MainWindow::StartMode(mode)) {
        case MainWindow::StartMode::Shown: QVERIFY(w->isVisible()); break;
        case MainWindow::StartMode::HiddenInTray: QVERIFY(!w->isVisible()); break;
        case MainWindow::StartMode::Minimised: QVERIFY(w->isMinimized()); break;
        }
        // A double click on the tray icon shows the window on the main page.
        emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        // Holds for all three rows: the double click must bring back a hidden window, restore a
        // minimised one and leave a shown one visible.
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());
        QCOMPARE(w->currentPage(), MainWindow::PageMain);
    }

    void databaseFailureEndsStartUp()
    {
        // A file where the data folder should be: the database cannot open.
        QVERIFY(writeFile(QDir(home()).filePath("Data"), "not a folder"));
        // Start-up ends at the step that fails. One box only means that no later step ran into the
        // missing database, and the absent SetUp.ini shows that the port file comes after the
        // database.
        QVERIFY(!startWindow());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("连接数据库失败，请重试！"));
        QVERIFY(!QFile::exists(QDir(home()).filePath("SetUp.ini"))); // stopped right there
    }

    void automaticStartFailureEndsStartUp()
    {
        // The system picks a free port, the holder keeps it and SetUp.ini is pointed at it, so the
        // clash is certain whatever else runs on the machine. The holder has to live until
        // startWindow() has returned, or the port would be free again.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        QVERIFY(dir->writeServerIni(holder.serverPort()));
        QVERIFY(!startWindow());
        QCOMPARE(boxes.shown.last().text, QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
    }

    // The instance name is made from the title and the home argument, so `first` must be given the
    // same arguments as the program below to take the same name. It stays alive to the end of the
    // test, which keeps the name taken. The refusal comes before a main window is made or
    // SetUp.ini is written.
    void secondInstanceRefused()
    {
        // Held by a desk of the same home.
        bv::common::platform::SingleInstance first(
            bv::common::platform::instanceName(bv::server::app::kServerTitle, {"--home", home()}));
        QVERIFY(first.isFirst());
        bv::server::app::ServerProgram second({"--home", home()});
        QVERIFY(!second.start());
        QVERIFY(second.exitCode() != 0);
        QVERIFY(second.mainWindow() == nullptr);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("程序已经运行，请不要重复运行"));
        QVERIFY(!QFile::exists(QDir(home()).filePath("SetUp.ini")));
        // Even that first box answers in Chinese, as every later question does.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("否(&N)"));
    }

    // Goes through ServerProgram instead of the fixture's window, so the services and the window
    // are reached through the program. This covers what start() adds: the home taken from the
    // arguments, the exit code and the database file under Data.
    void programStarts()
    {
        anyPort();
        bv::server::app::ServerProgram program({"--home", home()});
        QVERIFY(program.start());
        QCOMPARE(program.exitCode(), 0);
        MainWindow *main = program.mainWindow();
        QVERIFY(main);
        QCOMPARE(program.home(), QDir::cleanPath(home()));
        QVERIFY(program.services()->core().isListening());
        QVERIFY(QFile::exists(QDir(home()).filePath("Data/BellVoice.db")));
        QVERIFY(boxes.shown.isEmpty());

        // The about box opens modally from the toolbar and from the tray menu.
        for (QAction *open : {main->findChild<QAction *>("actAbout"), main->trayMenu()->actions().at(1)}) {
            QString shown;
            // trigger() does not return while the modal box is open, so nothing after it could
            // close the box. The zero timer is queued beforehand and fires inside the box's own
            // event loop, where it notes the title and accepts the dialog. When no dialog is
            // active, `shown` stays empty and the comparison fails.
            QTimer::singleShot(0, [&shown] {
                if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    shown = d->windowTitle();
                    d->accept();
                }
            });
            open->trigger();
            QCOMPARE(shown, QStringLiteral("关于本程序"));
        }
    }

    // ---- frame

    void frame()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->show();
        QCOMPARE(w->windowTitle(), QStringLiteral("BellVoice—服务端"));
        QCOMPARE(w->size(), QSize(792, 472));

        auto *bar = w->findChild<QToolBar *>("tlbMain");
        QVERIFY(bar);
        QStringList captions;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                continue;
            // Separators are skipped above because they have neither a caption nor a QToolButton;
            // what is collected is the row of real buttons from left to right.
            captions << a->text();
            auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            QVERIFY(b);
            QCOMPARE(b->size(), QSize(70, 55));
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(!a->icon().isNull());
        }
        QCOMPARE(captions, (QStringList{"主界面", "呼叫管理", "销售管理", "定时播音", "音乐播放", "系统设置", "关于", "退出"}));

        // Six pages without tabs; exactly one page toggle down.
        auto *pages = w->findChild<QStackedWidget *>("pgcMain");
        QVERIFY(pages);
        QCOMPARE(pages->count(), 6);
        // The order of this list is the order of the pages: toggle i must lead to page i. The page
        // number, the object name and the pressed button are all compared by the same index, so a
        // new page has to be put at the same place in both lists.
        const QList<QAction *> toggles = {action("actMain"), action("actCall"), action("actSale"), action("actTiming"), action("actMusic"), action("actSetting")};
        for (int i = 0; i < toggles.size(); ++i) {
            toggles[i]->trigger();
            QCOMPARE(int(w->currentPage()), i);
            QCOMPARE(pages->currentWidget()->objectName(),
                     (QStringList{"tstMain", "tstCall", "tstSale", "tstTiming", "tstMusic", "tstSetting"})[i]);
            // A bool adds 0 or 1, so `down` counts the pressed toggles. A count of 1 together with
            // the check below it proves that the pressed one is the one just triggered and that
            // the one before it was released.
            int down = 0;
            for (QAction *t : toggles)
                down += t->isChecked();
            QCOMPARE(down, 1);
            QVERIFY(toggles[i]->isChecked());
        }

        // Status bar: listener state and count.
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已停止"));
        QCOMPARE(w->statusPanel(2), QStringLiteral("在线人数：0"));

        // Panel 0 shows the hint of what is under the mouse.
        auto *btnCall = bar->widgetForAction(action("actCall"));
        // Enter and Leave are sent straight to the widgets, so the test does not depend on where
        // the real pointer stands. Leaving the button must empty the panel again, or the hint
        // would outlive its cause.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(btnCall, &enter);
        QCOMPARE(w->statusPanel(0), QStringLiteral("客户端呼叫记录管理"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(btnCall, &leave);
        QCOMPARE(w->statusPanel(0), QString());
        QApplication::sendEvent(bar->widgetForAction(action("actTiming")), &enter);
        QCOMPARE(w->statusPanel(0), QStringLiteral("定时播音管理"));
        QApplication::sendEvent(bar->widgetForAction(action("actTiming")), &leave);
        // The same panel serves controls outside the toolbar. The tool tip is compared with the
        // same text, so the two cannot drift apart unnoticed.
        auto *sale = bv::test::child<QCheckBox>(w->settingsPage(), "cbxAllowSale");
        QApplication::sendEvent(sale, &enter);
        QCOMPARE(w->statusPanel(0), QStringLiteral("启用商品销售，允许客户端进行商品购买"));
        QCOMPARE(sale->toolTip(), QStringLiteral("启用商品销售，允许客户端进行商品购买"));

        // The tray menu: three entries in order.
        QStringList entries;
        for (QAction *a : w->trayMenu()->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{"显示主窗口", "关于本程序", "退出本程序"}));
        QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("BellVoice—服务端"));
    }

    void settingsPageControls()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        auto *page = w->settingsPage();
        // The boxes cut nothing typed or set: what does not fit is refused on save.
        page->findChild<QLineEdit *>("edtPort")->clear();
        // Six digits are one more than the largest port, 65535, has. They are typed as keys, so
        // that a length limit on the box would show as "12345".
        QTest::keyClicks(page->findChild<QLineEdit *>("edtPort"), "123456");
        QCOMPARE(page->findChild<QLineEdit *>("edtPort")->text(), QStringLiteral("123456"));
        QTest::keyClicks(page->findChild<QLineEdit *>("edtNetBar"), QString(25, u'a'));
        QCOMPARE(page->findChild<QLineEdit *>("edtNetBar")->text(), QString(25, u'a'));
        page->findChild<QLineEdit *>("edtNotify")->setText(QString(40000, u'a'));
        QCOMPARE(page->findChild<QLineEdit *>("edtNotify")->text().size(), 40000);
        QStringList captions;
        // Walks the ids from 0 to kSwitchCount - 1 and finds each box by the name in the switch
        // table. The order checked is therefore the order of the enum, not the place of the boxes
        // on the page; a new switch needs its caption at the matching position here.
        for (int i = 0; i < bv::server::desk::kSwitchCount; ++i)
            captions << bv::test::child<QCheckBox>(page, qPrintable(bv::server::desk::switchInfo(Switch(i)).boxName))->text();
        QCOMPARE(captions, (QStringList{"启动自动监听", "启动缩小至托盘", "是否启用商品销售", "是否启用语音呼叫", "是否启用定时播音",
                                        "允许客户端查询全部数据", "允许客户端自动查找服务器"}));
        QStringList modes;
        for (int i = 0; i < 3; ++i) {
            const auto mode = static_cast<bv::server::desk::Pronunciation>(i);
            modes << bv::test::child<QRadioButton>(page, qPrintable(bv::server::desk::pronunciationInfo(mode).buttonName))->text();
        }
        QCOMPARE(modes, (QStringList{"默认方式（每个字符单独发音）", "仅数字方式（仅中文数字发音）", "完整方式（带区号的中文数字发音）"}));
    }

    // The cafe's case: a six-digit port in SetUp.ini is not cut to five
    // digits but reported, and the default port is shown.
    void badPortInSetUpIni()
    {
        store({{"启动自动监听", "0"}});
        // Has to be written before the start, which reads the port from it. With the automatic
        // start off, the bad value alone is tested and no listener gets in the way.
        QVERIFY(writeFile(QDir(home()).filePath("SetUp.ini"), bv::test::serverIni("123456")));
        QVERIFY(startWindow());
        // 123456 is above 65535, so it cannot be a port. The start goes on with 9000 in the box
        // and names the bad text in the status line, without a message box.
        QCOMPARE(w->settingsPage()->findChild<QLineEdit *>("edtPort")->text(), QStringLiteral("9000"));
        QVERIFY2(w->problemText().contains(QStringLiteral("123456")), qPrintable(w->problemText()));
        QVERIFY(boxes.shown.isEmpty());
        // Mended by saving a port: the problem leaves the status line.
        w->settingsPage()->findChild<QAction *>("actPort")->trigger();
        // The box already showed 9000, so saving it unchanged is enough to replace the bad value;
        // the single box is the note that it was saved.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().kind, QStringLiteral("info"));
        QVERIFY2(!w->problemText().contains(QStringLiteral("123456")), qPrintable(w->problemText()));
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("port") << "edtPort";
    }
    void keyFilter()
    {
        QFETCH(QString, edit);
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        auto *e = w->findChild<QLineEdit *>(edit);
        QVERIFY(e);
        e->clear();
        // Of these keys only 9, 0 and 1 are digits, which leaves "901". The editing keys must
        // still get through: Backspace leaves "90", Left moves the cursor between the two digits,
        // and Delete takes away the 0, leaving "9".
        QTest::keyClicks(e, "9a0-b 1.");
        QCOMPARE(e->text(), QStringLiteral("901"));
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("90"));
        QTest::keyClick(e, Qt::Key_Left);
        QTest::keyClick(e, Qt::Key_Delete);
        QCOMPARE(e->text(), QStringLiteral("9"));
        // Pasted letters do not get in either.
        e->clear();
        // insert() changes the text without key events, as a paste does, so a filter on keys alone
        // would let the letters in. Only the absence of the letter is checked; whether the digits
        // stay is left open.
        e->insert(QStringLiteral("12ab"));
        QVERIFY(!e->text().contains('a'));
    }

    // ---- closing and exiting

    void closeBoxKeepsRunning()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        QSignalSpy exitSpy(w.get(), &MainWindow::exitRequested);
        w->show();
        // close() returns false because the window refuses the close event and hides itself. That
        // is no exit: no flag is set, no request is sent and nobody is asked.
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible()); // in the tray
        QVERIFY(!w->exitFlag());
        QCOMPARE(exitSpy.count(), 0);
        QVERIFY(boxes.shown.isEmpty());

        // Back from the tray menu.
        w->trayMenu()->actions().at(0)->trigger();
        QVERIFY(w->isVisible());

        // Minimising hides to the tray as well.
        w->showMinimized();
        // Polled, because the hiding may follow the change of window state only after further
        // events have been handled.
        QTRY_VERIFY(!w->isVisible());
        action("actShowMain")->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());

        // Without a tray the window is minimised instead of lost.
        w->setTrayAvailable(false);
        QVERIFY(!w->close());
        QVERIFY(w->isMinimized());
        QCOMPARE(exitSpy.count(), 0);
    }

    void trayClicks()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->hide();
        // A double click shows the window; the menu of its first click never
        // opens. The icon's menu timer (a coarse one of the double-click
        // interval) was started before this precise one of twice as long,
        // so it would have fired by the time this one does.
        QSignalSpy menuShown(w->trayMenu(), &QMenu::aboutToShow);
        // A double click on the icon is played as Trigger followed by DoubleClick, so the first
        // click cannot open the menu at once: it has to wait and see whether a second one follows.
        emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->isVisible());
        QTimer later;
        later.setSingleShot(true);
        later.setTimerType(Qt::PreciseTimer);
        QSignalSpy passed(&later, &QTimer::timeout);
        // A coarse timer may be up to about 5 percent late. With an interval of 400 ms the menu
        // would be due by about 420 ms, while this timer fires at 800 ms, which leaves a wide
        // margin.
        later.start(2 * QApplication::doubleClickInterval());
        // The minute is only an upper limit for a very slow machine; wait() returns as soon as the
        // timer fires.
        QVERIFY(passed.wait(60000));
        QCOMPARE(menuShown.count(), 0);
        QVERIFY(!w->trayMenu()->isVisible());

        // A single left click opens the menu, like the right click.
        w->hide();
        emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        // The menu opens only when the double-click interval has passed without a second click,
        // hence the polling.
        QTRY_VERIFY(w->trayMenu()->isVisible());
        QVERIFY(!w->isVisible());
        w->trayMenu()->hide();
    }

    void exitAnsweredNo()
    {
        store({{"启动自动监听", "0"}, {"音乐音量", "30"}});
        QVERIFY(startWindow());
        w->show();
        QSignalSpy exitSpy(w.get(), &MainWindow::exitRequested);
        auto *slider = w->findChild<QAbstractSlider *>("tbrMVolum");
        QVERIFY(slider);
        // Moved away from the stored 30, so that the last check can tell whether the volume was
        // written. It must not be when the exit is refused.
        slider->setValue(70);
        boxes.answers = {bv::common::ui::Answer::No};
        action("actExit")->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("question"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("是否确认退出语音呼叫服务端？"));
        QCOMPARE(exitSpy.count(), 0);
        QVERIFY(!w->exitFlag());
        QVERIFY(w->isVisible());
        QCOMPARE(stored("音乐音量"), QStringLiteral("30"));
    }

    void exitAnsweredYes()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->show();
        QSignalSpy exitSpy(w.get(), &MainWindow::exitRequested);
        auto *slider = w->findChild<QAbstractSlider *>("tbrMVolum");
        QVERIFY(slider);
        // No music volume is stored beforehand, so the 64 found at the end can only have been
        // written by the confirmed exit.
        slider->setValue(64);
        boxes.answers = {bv::common::ui::Answer::Yes};
        // From the tray menu, while the window sits in the tray.
        w->hide();
        // Entry 2 is "退出本程序", the last of the three entries checked in frame(). It asks the same
        // question as the toolbar button, and the queued Yes answers it.
        w->trayMenu()->actions().at(2)->trigger();
        QVERIFY(w->exitFlag());
        QCOMPARE(exitSpy.count(), 1);
        QCOMPARE(stored("音乐音量"), QStringLiteral("64"));
        QVERIFY(!w->isVisible());
    }

    // Rows with no usable number fall back to 100, full volume. For 150 a fallback and a cut to
    // the upper limit would give the same 100, so the row does not tell them apart.
    void announcementVolumeOnTheDesk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("volume");
        QTest::newRow("never set") << "" << 100;
        QTest::newRow("set") << "30" << 30;
        QTest::newRow("not a number") << "abc" << 100;
        QTest::newRow("out of range") << "150" << 100;
    }
    void announcementVolumeOnTheDesk()
    {
        // The stored volume is what clips play at and where the slider
        // stands; a change is stored at once, not at exit.
        QFETCH(QString, text);
        QFETCH(int, volume);
        store({{"启动自动监听", "0"}, {"播报音量", text}});
        QVERIFY(startWindow());
        auto *slider = w->findChild<QAbstractSlider *>("tbrAVolum");
        QVERIFY(slider);
        QCOMPARE(slider->value(), volume);
        // The audio output is one object for the whole process and outlives the window. The row
        // before left it at 55, so this holds only when the start sets the volume anew each time.
        QCOMPARE(bv::server::audio::AudioOutput::instance().voiceVolume(), volume);
        QCOMPARE(stored("播报音量"), text); // a bad value stays for the desk to mend
        QVERIFY(w->findChild<QAction *>("actStopAnnouncement"));
        slider->setValue(55);
        QCOMPARE(bv::server::audio::AudioOutput::instance().voiceVolume(), 55);
        QCOMPARE(stored("播报音量"), QStringLiteral("55"));
        // The two volumes are independent: moving the announcement slider to 55 leaves the music
        // at its default of 25.
        QCOMPARE(w->musicVolume(), 25);
    }

    void sessionEndDoesNotAsk()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->show();
        w->findChild<QAbstractSlider *>("tbrMVolum")->setValue(80);
        // Has to come before the close event. Without it the window would refuse the event and
        // hide, as in closeBoxKeepsRunning(), and so hold up the end of the session.
        w->sessionEnding();
        // Made and sent by hand, because close() would not give access to the event and its
        // accepted state.
        QCloseEvent ev;
        QApplication::sendEvent(w.get(), &ev);
        QVERIFY(ev.isAccepted());
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(stored("音乐音量"), QString()); // not stored
    }

    // ---- listener commands

    void portSave()
    {
        startListening();
        const QString ini = QDir(home()).filePath("SetUp.ini");
        // The bytes before the refused save; finding the same bytes afterwards shows that an empty
        // port box writes nothing at all.
        const QByteArray before = readFile(ini);
        auto *page = w->settingsPage();

        page->findChild<QLineEdit *>("edtPort")->clear();
        page->findChild<QAction *>("actPort")->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口不能为空！"));
        QCOMPARE(readFile(ini), before);

        boxes.shown.clear();
        // Kept to show that saving 9123 changes only SetUp.ini: the listener stays on its old
        // port, so connected clients are not cut off.
        const quint16 running = port();
        page->findChild<QLineEdit *>("edtPort")->setText(QStringLiteral("9123"));
        page->findChild<QAction *>("actPort")->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口修改成功,重新启动后生效！"));
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("System/Port").toString(), QStringLiteral("9123"));
        QCOMPARE(port(), running); // the listener is not restarted
    }

    void stopAndStart()
    {
        startListening();
        auto *page = w->settingsPage();
        // Stopping asks first, and No must leave the listener running. The question is asked twice
        // in this test, so an answer is queued before each trigger().
        boxes.answers = {bv::common::ui::Answer::No};
        page->findChild<QAction *>("actStop")->trigger();
        QCOMPARE(boxes.shown.last().text, QStringLiteral("是否确认停止服务器监听，停止后，客户将无法进行呼叫等操作！"));
        QVERIFY(core()->isListening());

        boxes.answers = {bv::common::ui::Answer::Yes};
        page->findChild<QAction *>("actStop")->trigger();
        QVERIFY(!core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已停止"));
        QVERIFY(page->findChild<QAction *>("actStart")->isEnabled());
        QVERIFY(!page->findChild<QAction *>("actStop")->isEnabled());
        QVERIFY(page->findChild<QPushButton *>("btnStart")->isEnabled());

        // Port 0 lets the system choose a free port, so the start cannot clash. The start takes
        // what stands in the box without a save before it, and the status line must name the port
        // really opened, not the 0 typed.
        page->findChild<QLineEdit *>("edtPort")->setText(QStringLiteral("0"));
        page->findChild<QAction *>("actStart")->trigger();
        QVERIFY(core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已启动，端口：") + QString::number(port()));
        QVERIFY(!page->findChild<QPushButton *>("btnStart")->isEnabled());
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its generated meta-object code is included
// below, where the class is complete. Without that include the test would not link.
QTEST_MAIN(TestServerMain)
#include "tst_server_main.moc"
