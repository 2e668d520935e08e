// What the customer sees of the desk: after a call that went out, a short
// pop-up "呼叫已发送，请稍候"; while the desk cannot be reached (the machine
// coming back by itself), the tray icon, its hint, the caption and the
// ticker say so, until the machine is on line again. The real windows on a
// scripted server.
#include "client/app/clientprogram.h"
#include "client/app/mainwindow.h"
#include "client/app/tickerpanel.h"
#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"
#include "common/ui/messages.h"
#include "tests/support/children.h"
#include "tests/support/fakeserver.h"
#include "tests/support/gbk.h"
#include "tests/support/temphome.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

using namespace bv::client;
using bv::test::child;
using bv::test::FakeServer;
using bv::test::gbk;
using bv::test::TempHome;

class TestClientCallStatus : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void callSaidBriefly();
    void lostDeskShown();

private:
    void start();
    bv::common::ui::ScriptedMessages m_msgs;
    quint32 m_tick = 100000;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<ClientProgram> m_prog;
};

void TestClientCallStatus::init()
{
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    bv::common::platform::setTickSource([this] { return m_tick; });
    m_server = std::make_unique<FakeServer>();
    m_server->onLogon = [this](int i) { m_server->sendDatagram("SendNetBar", gbk("星光网吧"), i); };
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->writeClientIni(m_server->port()));
}

void TestClientCallStatus::cleanup()
{
    m_prog.reset();
    m_server.reset();
    bv::common::platform::setTickSource({});
    bv::common::ui::setMessages(nullptr);
}

void TestClientCallStatus::start()
{
    m_prog = std::make_unique<ClientProgram>(m_home->path(), [](ClientCore &core) {
        core.setComputerName(QStringLiteral("pc-12"));
    });
    QVERIFY(m_prog->frmMain()->startedOk());
    m_prog->frmMain()->show();
    QTRY_COMPARE(m_prog->frmMain()->windowTitle(), QStringLiteral("欢迎光临星光网吧"));
}

void TestClientCallStatus::callSaidBriefly()
{
    start();
    MainWindow *w = m_prog->frmMain();
    child<QToolButton>(w, "btnCallFWY")->click();
    QTRY_COMPARE(w->tipWindow()->openCount(), 1);
    const auto tips = w->tipWindow()->openTips();
    QCOMPARE(tips.first()->text(), QStringLiteral("呼叫已发送，请稍候"));
    // Not one of the desk's messages of the day.
    QVERIFY(m_prog->core().messageLog().today().isEmpty());
    // A call refused (too soon) says nothing of the kind.
    child<QToolButton>(w, "btnCallWG")->click();
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(w->tipWindow()->openCount(), 1);
}

void TestClientCallStatus::lostDeskShown()
{
    start();
    MainWindow *w = m_prog->frmMain();
    ClientCore &core = m_prog->core();
    core.reconnectSchedule() = ReconnectSchedule(100, 400);
    core.setAutoReconnect(true);
    const QIcon onLine = w->trayIcon()->icon();
    const quint16 port = m_server->port();
    m_server.reset();
    QTRY_VERIFY(core.deskLost());
    QCOMPARE(w->windowTitle(), QStringLiteral("欢迎光临星光网吧（未连接服务台）"));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("欢迎光临星光网吧\n") + ClientCore::kDeskLostText);
    QVERIFY(w->trayIcon()->icon().pixmap(32).toImage() != onLine.pixmap(32).toImage());
    w->timNotifyTimer();
    QCOMPARE(child<TickerPanel>(w, "panNotify")->text(), ClientCore::kDeskLostText);
    QVERIFY(m_msgs.shown.isEmpty());

    m_server = std::make_unique<FakeServer>(port);
    m_server->onLogon = [this](int i) { m_server->sendDatagram("SendNetBar", gbk("星光网吧"), i); };
    QTRY_VERIFY(!core.deskLost());
    QCOMPARE(w->windowTitle(), QStringLiteral("欢迎光临星光网吧"));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("欢迎光临星光网吧"));
    QCOMPARE(w->trayIcon()->icon().pixmap(32).toImage(), onLine.pixmap(32).toImage());
    w->timNotifyTimer();
    QVERIFY(child<TickerPanel>(w, "panNotify")->text().startsWith(QStringLiteral("欢迎光临星光网吧")));
}

QTEST_MAIN(TestClientCallStatus)
#include "tst_clientcallstatus.moc"
