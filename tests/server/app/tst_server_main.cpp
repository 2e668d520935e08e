// The real desk main window over a temporary home: start-up rules, the
// frame, closing and exiting, the listener commands, the settings actions
// and broadcasts as raw clients receive them, and pop-up clicks.

#include "server/app/serverprogram.h"
#include "server/app/uMain.h"

#include "common/platform/platform.h"
#include "common/protocol/protocol.h"
#include "common/tipwindow/tipwindow.h"
#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/desk/recordgrid.h"
#include "server/desk/settingspage.h"
#include "server/net/servercore.h"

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

using bv::app::TfrmMain;
using bv::desk::Switch;

namespace {

// A raw client: reads the banner and collects the datagram lines it gets.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(3000); }
    // Everything that has arrived, cut into lines.
    void pump()
    {
        framer.feed(socket.readAll());
        while (framer.hasLine())
            lines.append(framer.takeLine());
    }
    QList<bv::proto::Datagram> datagrams()
    {
        pump();
        QList<bv::proto::Datagram> out;
        for (const QByteArray &l : lines)
            if (auto d = bv::proto::parseDatagram(l))
                out.append(*d);
        return out;
    }
    void send(const QByteArray &type, const QByteArray &payload)
    {
        socket.write(bv::proto::encodeDatagram(type, payload));
        socket.flush();
    }
    QTcpSocket socket;
    bv::proto::LineFramer framer{bv::proto::kClientMaxLine};
    QList<QByteArray> lines;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

} // namespace

class TestServerMain : public QObject {
    Q_OBJECT
private:
    bv::ui::ScriptedMessages boxes;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TfrmMain> w;

    QString home() const { return dir->path(); }

    // SysSet values before the window starts.
    void store(const QList<std::pair<QString, QString>> &values)
    {
        auto db = bv::data::Database::openHome(home());
        for (const auto &[k, v] : values)
            db->SaveSysSet(k, v);
    }
    // A home whose listener takes any free port.
    // (A port free at this moment: SetUp.ini takes only ports 1 to 65535.)
    void anyPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        writeFile(QDir(home()).filePath("SetUp.ini"), "[System]\nPort=" + QByteArray::number(probe.serverPort()) + "\n");
    }

    bool startWindow()
    {
        w = std::make_unique<TfrmMain>(home());
        w->setTrayAvailable(true);
        return w->setUp();
    }
    // Started, shown and listening on a free port.
    void startListening()
    {
        anyPort();
        QVERIFY(startWindow());
        w->showAsStarted();
        QVERIFY(w->core()->isListening());
    }
    quint16 port() const { return w->core()->serverPort(); }

    QString stored(const QString &key) const { return w->database()->LoadSysSet(key); }

    // Connects n raw clients and waits until the core counts them.
    void connectClients(int n, std::vector<std::unique_ptr<RawClient>> &clients)
    {
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<RawClient>(port()));
            clients.back()->connected();
        }
        QTRY_COMPARE(w->core()->connectionCount(), n);
        for (auto &c : clients)
            QTRY_VERIFY((c->pump(), c->lines.contains(bv::proto::kBanner)));
    }

private slots:
    void init()
    {
        boxes = {};
        bv::ui::setMessages(&boxes);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup()
    {
        w.reset();
        dir.reset();
        bv::ui::setMessages(nullptr);
    }

    // ---- start-up

    void freshStartStoresDefaults()
    {
        const bool free9000 = portFree(9000);
        const bool ok = startWindow();

        // Settings steps come before the listener, so they hold either way.
        QCOMPARE(stored("启动自动监听"), QStringLiteral("1"));
        QCOMPARE(stored("是否启用语音呼叫"), QStringLiteral("1"));
        QCOMPARE(stored("发音方式"), QStringLiteral("默认方式"));
        for (const char *off : {"启动缩小至托盘", "是否启用商品销售", "是否启用定时播音", "保留历史记录天数", "音乐音量"})
            QCOMPARE(stored(QString::fromUtf8(off)), QString()); // nothing stored for these
        auto *page = w->settingsPage();
        QCOMPARE(page->edtHistory->text(), QStringLiteral("5"));
        QVERIFY(page->isChecked(Switch::AutoStart));
        QVERIFY(page->isChecked(Switch::AllowVoice));
        QVERIFY(!page->isChecked(Switch::Tray));
        QVERIFY(!page->isChecked(Switch::AllowSale));
        QVERIFY(!page->isChecked(Switch::AllowTiming));
        QCOMPARE(page->pronunciation(), bv::desk::Pronunciation::Default);
        QCOMPARE(w->musicVolume(), 25);
        QVERIFY(w->CanPlay());

        // SetUp.ini is created with the default port.
        QSettings ini(QDir(home()).filePath("SetUp.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("System/Port").toString(), QStringLiteral("9000"));
        QCOMPARE(page->edtPort->text(), QStringLiteral("9000"));

        QCOMPARE(w->startMode(), TfrmMain::StartMode::Shown);
        QCOMPARE(w->currentPage(), TfrmMain::tstMain);
        if (free9000) {
            QVERIFY(ok);
            QVERIFY(w->core()->isListening());
            QCOMPARE(w->statusPanel(1), QStringLiteral("服务已启动，端口：9000"));
            QCOMPARE(w->statusPanel(2), QStringLiteral("在线人数：0"));
            QVERIFY(!page->actStart->isEnabled());
            QVERIFY(page->actStop->isEnabled());
            QVERIFY(boxes.shown.isEmpty());
        } else {
            // Someone else holds 9000: the automatic start fails and ends the program.
            QVERIFY(!ok);
            QCOMPARE(boxes.shown.last().text, QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
        }
    }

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
    }
    void storedSwitchValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, checked);
        QFETCH(QString, afterwards);
        store({{"启动自动监听", "0"}, {key, value}});
        QVERIFY(startWindow());
        Switch sw{};
        for (const auto &s : bv::desk::switches())
            if (s.caption == key)
                sw = s.id;
        QCOMPARE(w->settingsPage()->isChecked(sw), checked);
        QCOMPARE(stored(key), afterwards);
        QCOMPARE(stored("启动自动监听"), QStringLiteral("0"));
    }

    void noAutomaticStart()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        QVERIFY(!w->core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已停止"));
        QCOMPARE(w->currentPage(), TfrmMain::tstMain);
    }

    void storedTextsAndMode()
    {
        store({{"启动自动监听", "0"}, {"网吧名称", "星空网吧"}, {"最新公告", "欢迎光临"},
               {"保留历史记录天数", "9"}, {"发音方式", " 仅数字方式 "}, {"音乐音量", "60"}});
        QVERIFY(startWindow());
        auto *page = w->settingsPage();
        QCOMPARE(page->edtNetBar->text(), QStringLiteral("星空网吧"));
        QCOMPARE(page->edtNotify->text(), QStringLiteral("欢迎光临"));
        QCOMPARE(page->edtHistory->text(), QStringLiteral("9"));
        QCOMPARE(page->pronunciation(), bv::desk::Pronunciation::Number);
        QCOMPARE(stored("发音方式"), QStringLiteral("仅数字方式")); // stored again, trimmed
        QCOMPARE(w->musicVolume(), 60);
    }

    void unknownModeSelectsNone()
    {
        store({{"启动自动监听", "0"}, {"发音方式", "方言"}});
        QVERIFY(startWindow());
        QCOMPARE(w->settingsPage()->pronunciation(), bv::desk::Pronunciation::None);
        QCOMPARE(stored("发音方式"), QStringLiteral("方言")); // nothing stored
    }

    void startModes_data()
    {
        QTest::addColumn<QString>("trayValue");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<int>("mode");
        QTest::newRow("shown") << "0" << true << int(TfrmMain::StartMode::Shown);
        QTest::newRow("tray") << "1" << true << int(TfrmMain::StartMode::HiddenInTray);
        QTest::newRow("no tray on this desktop") << "1" << false << int(TfrmMain::StartMode::Minimised);
    }
    void startModes()
    {
        QFETCH(QString, trayValue);
        QFETCH(bool, trayAvailable);
        QFETCH(int, mode);
        store({{"启动自动监听", "0"}, {"启动缩小至托盘", trayValue}});
        w = std::make_unique<TfrmMain>(home());
        w->setTrayAvailable(trayAvailable);
        QVERIFY(w->setUp());
        QCOMPARE(int(w->startMode()), mode);
        w->showAsStarted();
        switch (TfrmMain::StartMode(mode)) {
        case TfrmMain::StartMode::Shown: QVERIFY(w->isVisible()); break;
        case TfrmMain::StartMode::HiddenInTray: QVERIFY(!w->isVisible()); break;
        case TfrmMain::StartMode::Minimised: QVERIFY(w->isMinimized()); break;
        }
        // A double click on the tray icon shows the window on the main page.
        emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());
        QCOMPARE(w->currentPage(), TfrmMain::tstMain);
    }

    void databaseFailureEndsStartUp()
    {
        // A file where the data folder should be: the database cannot open.
        writeFile(QDir(home()).filePath("Data"), "not a folder");
        QVERIFY(!startWindow());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("连接数据库失败，请重试！"));
        QVERIFY(!QFile::exists(QDir(home()).filePath("SetUp.ini"))); // stopped right there
    }

    void automaticStartFailureEndsStartUp()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        writeFile(QDir(home()).filePath("SetUp.ini"),
                  QByteArray("[System]\nPort=") + QByteArray::number(holder.serverPort()) + "\n");
        QVERIFY(!startWindow());
        QCOMPARE(boxes.shown.last().text, QStringLiteral("服务启动失败，请更改服务器端口重试！！"));
    }

    void secondInstanceRefused()
    {
        bv::platform::SingleInstance first(bv::app::kServerTitle);
        QVERIFY(first.isFirst());
        bv::app::ServerProgram second({"--home", home()});
        QVERIFY(!second.start());
        QVERIFY(second.exitCode() != 0);
        QVERIFY(second.mainWindow() == nullptr);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("程序已经运行，请不要重复运行"));
        QVERIFY(!QFile::exists(QDir(home()).filePath("SetUp.ini")));
    }

    void programStarts()
    {
        anyPort();
        bv::app::ServerProgram program({"--home", home()});
        QVERIFY(program.start());
        QCOMPARE(program.exitCode(), 0);
        TfrmMain *main = program.mainWindow();
        QVERIFY(main);
        QCOMPARE(main->home(), QDir::cleanPath(home()));
        QVERIFY(main->core()->isListening());
        QVERIFY(QFile::exists(QDir(home()).filePath("Data/BellVoice.db")));
        QVERIFY(boxes.shown.isEmpty());

        // The about box opens modally from the toolbar and from the tray menu.
        for (QAction *open : {main->actAbout, main->trayMenu()->actions().at(1)}) {
            QString shown;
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
        QCOMPARE(w->windowTitle(), QStringLiteral("rudazova—服务端"));
        QCOMPARE(w->size(), QSize(792, 472));

        auto *bar = w->findChild<QToolBar *>("tlbMain");
        QVERIFY(bar);
        QStringList captions;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                continue;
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
        const QList<QAction *> toggles = {w->actMain, w->actCall, w->actSale, w->actTiming, w->actMusic, w->actSetting};
        for (int i = 0; i < toggles.size(); ++i) {
            toggles[i]->trigger();
            QCOMPARE(int(w->currentPage()), i);
            QCOMPARE(pages->currentWidget()->objectName(),
                     (QStringList{"tstMain", "tstCall", "tstSale", "tstTiming", "tstMusic", "tstSetting"})[i]);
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
        auto *btnCall = bar->widgetForAction(w->actCall);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(btnCall, &enter);
        QCOMPARE(w->statusPanel(0), QStringLiteral("客户端呼叫记录管理"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(btnCall, &leave);
        QCOMPARE(w->statusPanel(0), QString());
        auto *sale = w->settingsPage()->checkBoxes[int(Switch::AllowSale)];
        QApplication::sendEvent(sale, &enter);
        QCOMPARE(w->statusPanel(0), QStringLiteral("启用商品销售，允许客户端进行商品购买"));
        QCOMPARE(sale->toolTip(), QStringLiteral("启用商品销售，允许客户端进行商品购买"));

        // The tray menu: three entries in order.
        QStringList entries;
        for (QAction *a : w->trayMenu()->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{"显示主窗口", "关于本程序", "退出本程序"}));
        QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("rudazova—服务端"));
    }

    void settingsPageControls()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        auto *page = w->settingsPage();
        // The boxes cut nothing typed or set: what does not fit is refused on save.
        page->edtPort->clear();
        QTest::keyClicks(page->edtPort, "123456");
        QCOMPARE(page->edtPort->text(), QStringLiteral("123456"));
        QTest::keyClicks(page->edtNetBar, QString(25, u'a'));
        QCOMPARE(page->edtNetBar->text(), QString(25, u'a'));
        page->edtNotify->setText(QString(40000, u'a'));
        QCOMPARE(page->edtNotify->text().size(), 40000);
        QStringList captions;
        for (auto *c : page->checkBoxes)
            captions << c->text();
        QCOMPARE(captions, (QStringList{"启动自动监听", "启动缩小至托盘", "是否启用商品销售", "是否启用语音呼叫", "是否启用定时播音"}));
        QStringList modes;
        for (auto *r : page->radioButtons)
            modes << r->text();
        QCOMPARE(modes, (QStringList{"默认方式（每个字符单独发音）", "仅数字方式（仅中文数字发音）", "完整方式（带区号的中文数字发音）"}));
    }

    // The cafe's case: a six-digit port in SetUp.ini is not cut to five
    // digits but reported, and the default port is shown.
    void badPortInSetUpIni()
    {
        store({{"启动自动监听", "0"}});
        writeFile(QDir(home()).filePath("SetUp.ini"), "[System]\nPort=123456\n");
        QVERIFY(startWindow());
        QCOMPARE(w->settingsPage()->edtPort->text(), QStringLiteral("9000"));
        QVERIFY2(w->problemText().contains(QStringLiteral("123456")), qPrintable(w->problemText()));
        QVERIFY(boxes.shown.isEmpty());
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("port") << "edtPort";
        QTest::newRow("history days") << "edtHistory";
    }
    void keyFilter()
    {
        QFETCH(QString, edit);
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        auto *e = w->findChild<QLineEdit *>(edit);
        QVERIFY(e);
        e->clear();
        QTest::keyClicks(e, "9a0-b 1.");
        QCOMPARE(e->text(), QStringLiteral("901"));
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("90"));
        QTest::keyClick(e, Qt::Key_Left);
        QTest::keyClick(e, Qt::Key_Delete);
        QCOMPARE(e->text(), QStringLiteral("9"));
        // Pasted letters do not get in either.
        e->clear();
        e->insert(QStringLiteral("12ab"));
        QVERIFY(!e->text().contains('a'));
    }

    // ---- closing and exiting

    void closeBoxKeepsRunning()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        QSignalSpy exitSpy(w.get(), &TfrmMain::exitRequested);
        w->show();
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
        QTRY_VERIFY(!w->isVisible());
        w->actShowMain->trigger();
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
        // A double click shows the window; the menu of its first click never opens.
        emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        emit w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->isVisible());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(!w->trayMenu()->isVisible());

        // A single left click opens the menu, like the right click.
        w->hide();
        emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(w->trayMenu()->isVisible());
        QVERIFY(!w->isVisible());
        w->trayMenu()->hide();
    }

    void exitAnsweredNo()
    {
        store({{"启动自动监听", "0"}, {"音乐音量", "30"}});
        QVERIFY(startWindow());
        w->show();
        QSignalSpy exitSpy(w.get(), &TfrmMain::exitRequested);
        auto *slider = w->findChild<QAbstractSlider *>("tbrMVolum");
        QVERIFY(slider);
        slider->setValue(70);
        boxes.answers = {bv::ui::Answer::No};
        w->actExit->trigger();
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
        QSignalSpy exitSpy(w.get(), &TfrmMain::exitRequested);
        auto *slider = w->findChild<QAbstractSlider *>("tbrMVolum");
        QVERIFY(slider);
        slider->setValue(64);
        boxes.answers = {bv::ui::Answer::Yes};
        // From the tray menu, while the window sits in the tray.
        w->hide();
        w->trayMenu()->actions().at(2)->trigger();
        QVERIFY(w->exitFlag());
        QCOMPARE(exitSpy.count(), 1);
        QCOMPARE(stored("音乐音量"), QStringLiteral("64"));
        QVERIFY(!w->isVisible());
    }

    void sessionEndDoesNotAsk()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->show();
        w->findChild<QAbstractSlider *>("tbrMVolum")->setValue(80);
        w->sessionEnding();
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
        const QByteArray before = readFile(ini);
        auto *page = w->settingsPage();

        page->edtPort->clear();
        page->actPort->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("监听端口不能为空！"));
        QCOMPARE(readFile(ini), before);

        boxes.shown.clear();
        const quint16 running = port();
        page->edtPort->setText(QStringLiteral("9123"));
        page->actPort->trigger();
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
        boxes.answers = {bv::ui::Answer::No};
        page->actStop->trigger();
        QCOMPARE(boxes.shown.last().text, QStringLiteral("是否确认停止服务器监听，停止后，客户将无法进行呼叫等操作！"));
        QVERIFY(w->core()->isListening());

        boxes.answers = {bv::ui::Answer::Yes};
        page->actStop->trigger();
        QVERIFY(!w->core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已停止"));
        QVERIFY(page->actStart->isEnabled());
        QVERIFY(!page->actStop->isEnabled());
        QVERIFY(page->findChild<QPushButton *>("btnStart")->isEnabled());

        page->edtPort->setText(QStringLiteral("0"));
        page->actStart->trigger();
        QVERIFY(w->core()->isListening());
        QCOMPARE(w->statusPanel(1), QStringLiteral("服务已启动，端口：") + QString::number(port()));
        QVERIFY(!page->findChild<QPushButton *>("btnStart")->isEnabled());
    }

    // ---- settings actions reach every connected client once

    void settingsPushes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("datagram");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("confirmation");
        QTest::newRow("cafe name") << "actNetBar" << "网吧名称" << "星空网吧" << "SendNetBar" << "星空网吧"
                                   << "网吧名称修改成功！";
        QTest::newRow("notice") << "actNotify" << "最新公告" << "今晚 8 点停电检修" << "SendNotify"
                                << "今晚 8 点停电检修" << "最新公告修改成功！";
        QTest::newRow("history days") << "actHistory" << "保留历史记录天数" << "7" << "" << ""
                                      << "保留历史记录天数修改成功！";
        QTest::newRow("ordering on") << "actAllowSale" << "是否启用商品销售" << "1" << "SendAllowSale" << "1" << "";
        QTest::newRow("voice off") << "actAllowVoice" << "是否启用语音呼叫" << "0" << "" << "" << "";
        QTest::newRow("timed on") << "actAllowTiming" << "是否启用定时播音" << "1" << "" << "" << "";
        QTest::newRow("tray on") << "actTray" << "启动缩小至托盘" << "1" << "" << "" << "";
        QTest::newRow("auto start off") << "actAutoStart" << "启动自动监听" << "0" << "" << "" << "";
        QTest::newRow("full mode") << "actFull" << "发音方式" << "完整方式" << "" << "" << "";
    }
    void settingsPushes()
    {
        QFETCH(QString, action);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, datagram);
        QFETCH(QString, payload);
        QFETCH(QString, confirmation);

        startListening();
        std::vector<std::unique_ptr<RawClient>> clients;
        connectClients(3, clients);
        if (QTest::currentTestFailed())
            return;
        auto *page = w->settingsPage();
        if (action == "actNetBar")
            page->edtNetBar->setText(value);
        else if (action == "actNotify")
            page->edtNotify->setText(value);
        else if (action == "actHistory")
            page->edtHistory->setText(value);

        auto *act = page->findChild<QAction *>(action);
        QVERIFY(act);
        if (act->isCheckable()) {
            // A click on the box or button, as the operator does it.
            QAbstractButton *box = nullptr;
            for (auto *b : page->findChildren<QAbstractButton *>())
                if (b->text() == act->text())
                    box = b;
            QVERIFY(box);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        } else {
            act->trigger();
        }
        QCOMPARE(stored(key), value);
        if (key == "是否启用定时播音")
            QVERIFY(w->timingTimerActive());

        if (confirmation.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("info"));
            QCOMPARE(boxes.shown[0].text, confirmation);
        }

        // Exactly one datagram per client (or none), and nothing else.
        if (!datagram.isEmpty())
            for (auto &c : clients)
                QTRY_COMPARE(c->datagrams().size(), 1);
        QTest::qWait(50); // a second datagram would arrive within this
        for (auto &c : clients) {
            const auto got = c->datagrams();
            if (datagram.isEmpty()) {
                QVERIFY(got.isEmpty());
            } else {
                QCOMPARE(got.size(), 1);
                QCOMPARE(QString::fromLatin1(got[0].type), datagram);
                QCOMPARE(bv::proto::fromGbk(got[0].payload), payload);
            }
        }
    }

    void allowSaleOffPushesZero()
    {
        store({{"是否启用商品销售", "1"}});
        startListening();
        std::vector<std::unique_ptr<RawClient>> clients;
        connectClients(2, clients);
        if (QTest::currentTestFailed())
            return;
        auto *box = w->settingsPage()->checkBoxes[int(Switch::AllowSale)];
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(stored("是否启用商品销售"), QStringLiteral("0"));
        for (auto &c : clients) {
            QTRY_COMPARE(c->datagrams().size(), 1);
            QCOMPARE(c->datagrams()[0].type, QByteArray("SendAllowSale"));
            QCOMPARE(c->datagrams()[0].payload, QByteArray("0"));
        }
    }

    void broadcast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "    " << false;
        QTest::newRow("text") << "请各位顾客注意" << true;
        QTest::newRow("blanks kept") << "  下机请结账  " << true;
    }
    void broadcast()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        startListening();
        std::vector<std::unique_ptr<RawClient>> clients;
        connectClients(2, clients);
        if (QTest::currentTestFailed())
            return;
        w->edtGB()->setText(text);
        w->findChild<QPushButton *>("btnSendGB")->click();
        if (sent) {
            QVERIFY(boxes.shown.isEmpty());
            for (auto &c : clients) {
                QTRY_COMPARE(c->datagrams().size(), 1);
                QCOMPARE(c->datagrams()[0].type, QByteArray("SendGB"));
                QCOMPARE(bv::proto::fromGbk(c->datagrams()[0].payload), text);
            }
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
            QCOMPARE(boxes.shown[0].text, QStringLiteral("发送消息的内容不能为空！"));
            QTest::qWait(50);
            for (auto &c : clients)
                QVERIFY(c->datagrams().isEmpty());
        }
        QCOMPARE(w->edtGB()->text(), text); // the box keeps its text
    }

    // ---- a machine logs on

    void logonShowsInGridAndPopup()
    {
        store({{"网吧名称", "星空网吧"}});
        startListening();
        w->tipWindow()->setWorkAreaProvider([] { return QRect(0, 0, 1024, 768); });
        RawClient c(port());
        QVERIFY(c.connected());
        QTRY_COMPARE(w->statusPanel(2), QStringLiteral("在线人数：1"));
        c.send("BellLogon", bv::proto::logonPayload("a023"));

        auto *grid = w->onlineGrid();
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, grid->modelColumn(1)).data().toString(), QStringLiteral("a023"));
        QCOMPARE(grid->model()->index(0, grid->modelColumn(2)).data().toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(grid->footerText(4), QStringLiteral("1"));
        QCOMPARE(grid->columnTitle(0), QStringLiteral("序号"));
        QCOMPARE(grid->columnTitle(1), QStringLiteral("机号"));
        QCOMPARE(grid->columnTitle(4), QStringLiteral("登录时间"));

        const auto tips = w->tipWindow()->openTips();
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips[0]->title(), QStringLiteral("上线通知"));
        QCOMPARE(tips[0]->tipLeft(), 1024 - 200 - 5);
        QCOMPARE(tips[0]->FinalTop(), 768 - 100 - 5);

        // The welcome datagrams carry the box contents.
        QTRY_VERIFY(c.datagrams().size() >= 3);
        QCOMPARE(c.datagrams()[0].type, QByteArray("SendNetBar"));
        QCOMPARE(bv::proto::fromGbk(c.datagrams()[0].payload), QStringLiteral("星空网吧"));
    }

    // ---- pop-up clicks

    void popupClickChoosesPage_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("page");
        QTest::newRow("text call") << "文字呼叫" << int(TfrmMain::tstCall);
        QTest::newRow("waiter") << "呼叫服务员" << int(TfrmMain::tstCall);
        QTest::newRow("administrator") << "呼叫网管" << int(TfrmMain::tstCall);
        QTest::newRow("order") << "购买通知" << int(TfrmMain::tstSale);
        QTest::newRow("on line") << "上线通知" << int(TfrmMain::tstMain);
        QTest::newRow("off line") << "下线通知" << int(TfrmMain::tstMain);
        QTest::newRow("other title") << "广播" << int(TfrmMain::tstSetting);
    }
    void popupClickChoosesPage()
    {
        QFETCH(QString, title);
        QFETCH(int, page);
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->actSetting->trigger();
        w->hide(); // in the tray
        w->ShowTip(title, QStringLiteral("机号:a001\rIP地址:10.0.0.1\r上线了"));
        auto *tip = w->tipWindow()->openTips().last();
        QVERIFY(tip->isVisible()); // shown while the window sits in the tray
        tip->labContentClick();
        QCOMPARE(w->tipWindow()->ClickedTitle(), title);
        QCOMPARE(int(w->currentPage()), page);
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(TestServerMain)
#include "tst_server_main.moc"
