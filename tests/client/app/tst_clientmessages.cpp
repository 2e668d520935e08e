// The client's "消息记录" on a scripted server: the desk's broadcasts,
// receipts and block notices of the day, whole, newest first, opened from
// the tray menu after their pop-ups have gone; a new day starts empty.
#include "client/app/clientprogram.h"
#include "client/app/mainwindow.h"
#include "client/app/messagewindow.h"
#include "common/platform/platform.h"
#include "common/ui/messages.h"
#include "tests/support/children.h"
#include "tests/support/fakeserver.h"
#include "tests/support/gbk.h"
#include "tests/support/temphome.h"

#include <QListWidget>
#include <QMenu>
#include <QTest>

using namespace bv::client;
using bv::test::child;
using bv::test::FakeServer;
using bv::test::gbk;
using bv::test::TempHome;

// Runs a real ClientProgram against a FakeServer and follows datagrams into the message log and
// its window. Each test calls start after init has built the server and the home folder, sends a
// datagram, waits until the log has grown, and then reads the log or the list widget. The tests
// share m_now, which the program reads as its clock, so moving it changes the stamp of later
// messages and the day that counts as today.
class TestClientMessages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void trayMenuListsTheDaysMessagesWhole();
    void aNewDayStartsEmpty();

private:
    void start();

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<ClientProgram> m_prog;
    bv::common::ui::ScriptedMessages m_msgs;
    // init leaves this alone: the first test ends at 21:31:05 and the second starts from there,
    // then sets its next day outright.
    QDateTime m_now{QDate(2024, 3, 5), QTime(21, 30)};
};

void TestClientMessages::init()
{
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_server = std::make_unique<FakeServer>();
    // start waits for this permission, so without it every test would time out there.
    m_server->onLogon = [this](int i) { m_server->sendDatagram("SendAllowSale", "1", i); };
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->writeClientIni(m_server->port()));
}

void TestClientMessages::cleanup()
{
    m_prog.reset();
    m_server.reset();
    bv::common::ui::setMessages(nullptr);
}

void TestClientMessages::start()
{
    m_prog = std::make_unique<ClientProgram>(m_home->path(), [this](ClientCore &core) {
        core.setComputerName(QStringLiteral("pc-12"));
        // The lambda reads m_now at each call, so a test can move the time while the program runs.
        core.setClock([this] { return m_now; });
    });
    QVERIFY(m_prog->frmMain()->startedOk());
    QTRY_COMPARE(m_prog->core().allowSale(), QStringLiteral("1"));
}

void TestClientMessages::trayMenuListsTheDaysMessagesWhole()
{
    start();
    MainWindow *w = m_prog->frmMain();
    QString longText;
    // Twelve numbered sentences, 219 characters in all; a shortened or cut text would fail the
    // comparison with the list row below.
    for (int i = 1; i <= 12; ++i)
        longText += QStringLiteral("第%1句：今晚十点起二楼包间暂停开放。").arg(i);
    m_server->sendDatagram("SendGB", bv::common::proto::toGbk(longText));
    // The first message must be logged before the clock moves, or it could carry the later time.
    QTRY_COMPARE(m_prog->core().messageLog().today().size(), 1);
    // 21:30:00 plus 65 seconds gives the 21:31:05 expected on the receipt's row.
    m_now = m_now.addSecs(65);
    m_server->sendDatagram("SendSaleConfirm", gbk("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶"));
    QTRY_COMPARE(m_prog->core().messageLog().today().size(), 2);

    QAction *open = nullptr;
    for (QAction *a : w->trayMenu()->actions())
        if (a->text() == QStringLiteral("消息记录"))
            open = a;
    QVERIFY(open);
    open->trigger();
    MessageWindow *list = w->frmMessages();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->windowTitle(), QStringLiteral("消息记录"));
    auto *lstMessages = child<QListWidget>(list, "lstMessages");
    QCOMPARE(lstMessages->count(), 2);
    // The receipt came last and stands first; its \r line ends have become \n for the list.
    QCOMPARE(lstMessages->item(0)->text(),
             QStringLiteral("21:31:05 购买回执\n谢谢你购买以下商品：\n商品名称：可乐\n数量：2瓶"));
    QCOMPARE(lstMessages->item(1)->text(), QStringLiteral("21:30:00 广播消息\n") + longText);

    // A message arriving while it is open joins the list at the top.
    m_server->sendDatagram("SendGB", gbk("请勿吸烟"));
    QTRY_COMPARE(lstMessages->count(), 3);
    QVERIFY(lstMessages->item(0)->text().endsWith(QStringLiteral("请勿吸烟")));
}

void TestClientMessages::aNewDayStartsEmpty()
{
    start();
    m_server->sendDatagram("SendGB", gbk("昨晚的消息"));
    QTRY_COMPARE(m_prog->core().messageLog().today().size(), 1);
    m_now = QDateTime(QDate(2024, 3, 6), QTime(8, 0));
    // No datagram is needed for the change of day: moving the clock alone empties today's list.
    QCOMPARE(m_prog->core().messageLog().today().size(), 0);
    m_prog->frmMain()->actMessagesExecute();
    // An empty day still has a row 0, which holds this notice instead of a message.
    QCOMPARE(child<QListWidget>(m_prog->frmMain()->frmMessages(), "lstMessages")->item(0)->text(), QStringLiteral("今天还没有收到消息。"));
    m_server->sendDatagram("SendGB", gbk("早上好"));
    QTRY_COMPARE(m_prog->core().messageLog().today().size(), 1);
    QCOMPARE(m_prog->core().messageLog().today().first().text, QStringLiteral("早上好"));
}

QTEST_MAIN(TestClientMessages)
#include "tst_clientmessages.moc"
