// The client's windows on a scripted server: main window, ticker, title and
// close rules; the text-call dialog's keys and refusals; the order window's
// list, detail panel, photos, count filter and order.
#include "client/app/clientprogram.h"
#include "client/app/calltextwindow.h"
#include "client/app/mainwindow.h"
#include "client/app/salewindow.h"
#include "common/ui/chineseqttexts.h"
#include "client/app/tickerpanel.h"
#include "common/platform/platform.h"
#include "common/tipwindow/tipwindow.h"
#include "common/ui/messages.h"
#include "tests/support/children.h"
#include "tests/support/fakeserver.h"
#include "tests/support/gbk.h"
#include "tests/support/temphome.h"
#include "tests/support/waiting.h"

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

using namespace bv::client;
using bv::test::child;
using bv::test::chopCrLf;
using bv::test::FakeServer;
using bv::test::gbk;
using bv::test::roundTrip;
using bv::test::TempHome;
namespace proto = bv::common::proto;

namespace {

// Tests the client's windows by driving a real ClientProgram against a FakeServer and reading the
// widgets back by objectName. init scripts the server's greeting and its SQL answers, start brings
// the program up and waits for the permission to order, and openSale shows the order window
// without blocking. Answers come from m_answers when a statement arrives, so those needed at
// start-up must be set before start, while later ones can be changed in mid-test. Message boxes
// are answered from m_msgs and recorded there. The two picture helpers make the photo bytes that
// the server hands out.
QByteArray bitmap(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}

// Puts eight bytes before the bitmap: two 16-bit values and the 32-bit length, all little-endian
// whatever the machine. A 10-byte bitmap gets 01 00 00 01 0a 00 00 00 in front and becomes 18
// bytes long. saleWindowPhotos serves one photo in this form and one bare, so that both are
// covered.
QByteArray withHeader(const QByteArray &bmp)
{
    QByteArray h(8, 0);
    qToLittleEndian<quint16>(1, h.data());
    qToLittleEndian<quint16>(0x0100, h.data() + 2);
    qToLittleEndian<quint32>(bmp.size(), h.data() + 4);
    return h + bmp;
}

// The order window's widgets, reached by their objectNames.
struct SaleView {
    // Looks the widgets up once and keeps plain pointers to them; the window owns them, so a view
    // must not be used after its window is gone.
    explicit SaleView(const SaleWindow *s)
        : rbnYL(child<QRadioButton>(s, "rbnYL")),
          dbgGoods(child<QTableView>(s, "dbgGoods")),
          labFooterText(child<QLabel>(s, "labFooterText")),
          labFooterCount(child<QLabel>(s, "labFooterCount")),
          labNoGoods(child<QLabel>(s, "labNoGoods")),
          panDetail(child<QFrame>(s, "panDetail")),
          labNoPhoto(child<QLabel>(s, "labNoPhoto")),
          imgPhoto(child<QLabel>(s, "imgPhoto")),
          labName(child<QLabel>(s, "labName")),
          labPrice(child<QLabel>(s, "labPrice")),
          edtCount(child<QLineEdit>(s, "edtCount")),
          edtRemark(child<QLineEdit>(s, "edtRemark")),
          btnSale(child<QPushButton>(s, "btnSale"))
    {
        // 饮料 副食 香烟 点卡 快餐 其它, left to right.
        for (const char *name : {"rbnYL", "rbnFS", "rbnXY", "rbnDK", "rbnKC", "rbnQT"})
            categoryButtons.append(child<QRadioButton>(s, name));
    }

    // Tests pick categories by position: 0 is 饮料, 2 is 香烟, 4 is 快餐. Reordering the names in the
    // constructor would make them click the wrong button.
    QList<QRadioButton *> categoryButtons;
    QRadioButton *rbnYL;
    QTableView *dbgGoods;
    QLabel *labFooterText;
    QLabel *labFooterCount;
    QLabel *labNoGoods;
    QFrame *panDetail;
    QLabel *labNoPhoto;
    QLabel *imgPhoto;
    QLabel *labName;
    QLabel *labPrice;
    QLineEdit *edtCount;
    QLineEdit *edtRemark;
    QPushButton *btnSale;
};

} // namespace

class TestClientWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowLayout();
    void titleAndTicker();
    void tickerRunsAtTwentyPixelsASecond();
    void closeKeepsRunning();
    void exitEnds();
    void sessionEndLetsItClose();
    void broadcastShowsTip();
    void textDialogKeys();
    void textDialogRefusesBlank();
    void textCallFromButton();
    void saleWindowList();
    void saleWindowEmptyCategory();
    void saleWindowPhotos();
    void saleWindowCountFilter();
    void saleWindowRefusesBadCount();
    void saleWindowReopenKeepsRows();
    void saleWindowOrder();
    void blockClosesSaleWindow();
    void qtOwnTextsInChinese();

private:
    void start();
    // Gives null when the core does not allow ordering, so a test has to check the pointer before
    // building a SaleView on it.
    SaleWindow *openSale();   // shown without a modal loop

    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<ClientProgram> m_prog;
    bv::common::ui::ScriptedMessages m_msgs;
    // Keyed by the exact text of the SQL statement, which is why the tests build their keys with
    // GoodsCatalog's own query functions.
    QMap<QString, FakeServer::Answer> m_answers;
    // The tick the platform layer reports. No test here moves it, so to the program that time
    // stands still.
    quint32 m_tick = 100000;
};

void TestClientWindows::initTestCase()
{
    // Font and Chinese texts belong to the whole application, so they are set once, before any
    // window is built. qtOwnTextsInChinese depends on the second call.
    applyClientFont();
    bv::common::ui::applyChineseQtTexts();
}

void TestClientWindows::init()
{
    // The same object serves all tests, so boxes recorded and answers left over from the last one
    // must go.
    m_msgs = {};
    bv::common::ui::setMessages(&m_msgs);
    m_tick = 100000;
    bv::common::platform::setTickSource([this] { return m_tick; });
    m_server = std::make_unique<FakeServer>();
    // The permission goes out last on purpose: start waits for it alone, and closeKeepsRunning
    // then reads the cafe's name from the tray hint without a wait of its own.
    m_server->onLogon = [this](int i) {
        m_server->sendDatagram("SendNetBar", gbk("星光网吧"), i);
        m_server->sendDatagram("SendNotify", gbk("今晚通宵八折"), i);
        m_server->sendDatagram("SendAllowSale", "1", i);
    };
    m_answers.clear();
    // Each row gives id, category, name, price and unit. The last two end up in the detail panel
    // as "2.5元/瓶".
    m_answers[GoodsCatalog::goodsQuery(QStringLiteral("饮料"))] = {"200", {
        {"G0000000001", gbk("饮料"), gbk("可乐"), "2.5", gbk("瓶")},
        {"G0000000002", gbk("饮料"), gbk("红茶"), "3", gbk("瓶")},
    }};
    // A statement without a scripted answer succeeds with no rows, so unscripted categories come
    // up empty and unscripted photos are missing, without any error.
    m_server->sql = [this](const QString &st) {
        return m_answers.value(st, FakeServer::Answer{"200", {}});
    };
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->writeClientIni(m_server->port()));
}

void TestClientWindows::cleanup()
{
    // The program goes first, while the server, the tick source and the message script it uses are
    // still in place. The last two calls then remove the hooks that point into this object.
    m_prog.reset();
    m_server.reset();
    bv::common::platform::setTickSource({});
    bv::common::ui::setMessages(nullptr);
}

void TestClientWindows::start()
{
    // The computer name is fixed here so that the test does not depend on the machine it runs on.
    m_prog = std::make_unique<ClientProgram>(m_home->path(), [](ClientCore &core) {
        core.setComputerName(QStringLiteral("pc-12"));
    });
    QVERIFY(m_prog->frmMain()->startedOk());
    m_prog->frmMain()->show();
    // The permission comes only in reply to the logon, so once it is here a test can go on at once
    // as a client the desk knows.
    QTRY_COMPARE(m_prog->core().allowSale(), QStringLiteral("1"));
}

SaleWindow *TestClientWindows::openSale()
{
    SaleWindow *s = m_prog->frmSale();
    if (!m_prog->core().mayOrder())
        return nullptr;
    // show returns at once, whereas the main window's button blocks until the window closes; that
    // way is tested in blockClosesSaleWindow.
    s->show();
    return s;
}

void TestClientWindows::mainWindowLayout()
{
    start();
    MainWindow *w = m_prog->frmMain();
    QCOMPARE(w->size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    QCOMPARE(child<TickerPanel>(w, "panNotify")->size(), QSize(327, 21));
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Listed in the order they must stand on screen; the loop checks each button against the one
    // before it.
    const QList<QPair<QToolButton *, QStringList>> buttons = {
        {child<QToolButton>(w, "btnCallWG"), {"呼叫网管", "语音呼叫网管"}},
        {child<QToolButton>(w, "btnCallFWY"), {"呼叫服务员", "语音呼叫服务员"}},
        {child<QToolButton>(w, "btnCallTXT"), {"文字呼叫", "向服务台发送文字呼叫"}},
        {child<QToolButton>(w, "btnSale"), {"商品购买", "商品选购"}},
    };
    // Starts at -1 so that the first button may begin at 0. Afterwards it holds the last pixel
    // column of the previous button: one 100 wide at x = 5 ends at 104, so the next must begin at
    // 105 or later, which rules out overlap as well as a wrong order.
    int left = -1;
    for (const auto &[b, texts] : buttons) {
        QCOMPARE(b->size(), QSize(100, 40));
        QCOMPARE(b->text(), texts.at(0));
        QCOMPARE(b->toolTip(), texts.at(1));
        QVERIFY(!b->icon().isNull());
        QVERIFY(b->geometry().left() > left);   // left to right
        QVERIFY(w->rect().contains(b->geometry()));
        left = b->geometry().right();
    }
    // The count is checked first because the lines below read the actions by position.
    QCOMPARE(w->trayMenu()->actions().size(), 4);
    QCOMPARE(w->trayMenu()->actions().at(0)->text(), QStringLiteral("显示主窗口"));
    QCOMPARE(w->trayMenu()->actions().at(1)->text(), QStringLiteral("消息记录"));
    QCOMPARE(w->trayMenu()->actions().at(2)->text(), QStringLiteral("关于本程序"));
    QCOMPARE(w->trayMenu()->actions().at(3)->text(), QStringLiteral("退出本程序"));
    auto *timNotify = child<QTimer>(w, "timNotify");
    QCOMPARE(timNotify->interval(), 50);
    QVERIFY(timNotify->isActive());
}

void TestClientWindows::titleAndTicker()
{
    // Without the greeting the test can see the window before any name or notice has come. It
    // cannot use start, which would wait in vain for the permission.
    m_server->onLogon = nullptr;
    m_prog = std::make_unique<ClientProgram>(m_home->path(), [](ClientCore &core) {
        core.setComputerName(QStringLiteral("pc-12"));
    });
    MainWindow *w = m_prog->frmMain();
    auto *panNotify = child<TickerPanel>(w, "panNotify");
    QCOMPARE(w->windowTitle(), QStringLiteral("BellVoice"));
    QCOMPARE(m_prog->core().trayHint(), QStringLiteral("BellVoice"));
    // Called by hand rather than waiting for the timer. The ticker joins name and notice with four
    // spaces, so while both are empty only the spaces remain.
    w->timNotifyTimer();
    QCOMPARE(panNotify->text(), QStringLiteral("    "));   // the design text is gone
    // Waits until the client's opening lines are in, so that the datagrams below have a logged-on
    // client to go to.
    QVERIFY(m_server->waitForLines(2));
    m_server->sendDatagram("SendNetBar", gbk("星光网吧"));
    m_server->sendDatagram("SendNotify", gbk("今晚通宵八折"));
    QTRY_COMPARE(w->windowTitle(), QStringLiteral("欢迎光临星光网吧"));
    QTRY_COMPARE(m_prog->core().notifyLine(), QStringLiteral("最新公告：今晚通宵八折"));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("欢迎光临星光网吧"));
    // No event loop runs from here to the last comparison, so the timer cannot slip in a step: the
    // single call below accounts for the whole move of one pixel.
    const int before = w->tickerLeft();
    w->timNotifyTimer();
    QCOMPARE(panNotify->text(), QStringLiteral("欢迎光临星光网吧    最新公告：今晚通宵八折"));
    // A text change keeps the label where it is.
    QCOMPARE(w->tickerLeft(), before - 1);
    QCOMPARE(panNotify->textLeft(), before - 1);
}

void TestClientWindows::tickerRunsAtTwentyPixelsASecond()
{
    start();
    MainWindow *w = m_prog->frmMain();
    auto *panNotify = child<TickerPanel>(w, "panNotify");
    auto *timNotify = child<QTimer>(w, "timNotify");
    // Twenty pixels a second: one pixel at each tick of a 50 ms timer.
    // Counted by the ticks the timer gave, not by the clock: a loaded
    // machine drops ticks, and then the text moves that much less.
    QCOMPARE(timNotify->interval(), 50);
    QVERIFY(timNotify->isActive());
    // One step by hand puts the current text into the panel before its position is taken as the
    // starting point.
    w->timNotifyTimer();
    const int from = panNotify->textLeft();
    // Spy and ticker hang on the same signal, so after 11 timeouts the text must be exactly 11
    // pixels further left. The wait ends at ten or more, hence the comparison with the real count.
    QSignalSpy ticks(timNotify, &QTimer::timeout);
    QTRY_VERIFY(ticks.size() >= 10);
    QCOMPARE(from - panNotify->textLeft(), int(ticks.size()));
    // Wholly out on the left: it comes back beyond the right edge.
    const int width = panNotify->textWidth();
    // The loop runs on while the position equals -width and stops one pixel beyond it. A text 300
    // wide leaves the loop at -301, and the next step sets it to the panel's full width, just
    // outside the right edge.
    while (w->tickerLeft() >= -width)
        w->timNotifyTimer();
    w->timNotifyTimer();
    QCOMPARE(panNotify->textLeft(), panNotify->width());
}

void TestClientWindows::closeKeepsRunning()
{
    start();
    MainWindow *w = m_prog->frmMain();
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("欢迎光临星光网吧"));
    // Without a tray, closing minimises: the window must stay reachable.
    w->setTrayAvailable(false);
    // close returns false because the window refused the close event; a minimised window still
    // counts as visible to Qt, so both checks that follow are needed.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QVERIFY(w->isMinimized());
    w->actShowMainExecute();
    QVERIFY(!w->isMinimized());
    // With a tray, closing hides it there.
    w->setTrayAvailable(true);
    QVERIFY(!w->close());     // refused
    QVERIFY(!m_prog->core().canExit());
    QVERIFY(!w->isVisible());
    // Datagrams still arrive and pop-ups still show.
    m_server->sendDatagram("SendGB", gbk("还在运行"));
    // Proves that the hidden program still takes datagrams and is not merely alive as a process.
    QTRY_COMPARE(w->tipWindow()->openCount(), 1);
    w->actShowMainExecute();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    // Minimising sends it to the tray as well.
    w->showMinimized();
    // The hiding may follow only after showMinimized has returned, so this one is waited for,
    // unlike the hiding on close.
    QTRY_VERIFY(!w->isVisible());
    w->actShowMainExecute();
    QVERIFY(w->isVisible());
}

void TestClientWindows::exitEnds()
{
    start();
    MainWindow *w = m_prog->frmMain();
    int quits = 0;
    // The handler stands in for ending the application, so the test can count the requests and
    // carry on.
    w->setQuitHandler([&] { ++quits; });
    child<QAction>(w, "actExit")->trigger();
    QVERIFY(m_prog->core().canExit());
    QVERIFY(!w->isVisible());
    // Exactly one: hiding the window on the way out must not ask to quit a second time.
    QCOMPARE(quits, 1);
}

// A log-off or shutdown: the close that follows is no longer turned into
// hiding, so the program does not hold the session up.
void TestClientWindows::sessionEndLetsItClose()
{
    start();
    MainWindow *w = m_prog->frmMain();
    w->setTrayAvailable(true);
    int quits = 0;
    w->setQuitHandler([&] { ++quits; });
    // First the ordinary case for contrast: with a tray the close is refused and nobody asks to
    // quit.
    QVERIFY(!w->close());
    QCOMPARE(quits, 0);
    w->actShowMainExecute();
    // From here the same close call is accepted and leads to one quit, which shows that the
    // difference comes from sessionEnding alone.
    w->sessionEnding();
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QCOMPARE(quits, 1);
}

void TestClientWindows::broadcastShowsTip()
{
    start();
    MainWindow *w = m_prog->frmMain();
    m_server->sendDatagram("SendSaleConfirm", gbk("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶"));
    QTRY_COMPARE(w->tipWindow()->openCount(), 1);
    const auto tips = w->tipWindow()->openTips();
    QCOMPARE(tips.first()->title(), QStringLiteral("购买回执"));
    // The pop-up keeps the server's \r line ends as they came, while the message list in
    // tst_clientmessages.cpp shows \n.
    QCOMPARE(tips.first()->text(), QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶"));
}

void TestClientWindows::textDialogKeys()
{
    CallTextWindow dlg;
    auto *edtTXT = child<QLineEdit>(&dlg, "edtTXT");
    auto *btnOK = child<QPushButton>(&dlg, "btnOK");
    auto *btnCancel = child<QPushButton>(&dlg, "btnCancel");
    QCOMPARE(dlg.size(), QSize(338, 94));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("文字呼叫"));
    QCOMPARE(edtTXT->width(), 321);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The keys below are meant for the edit box as the customer finds it, so the dialog itself
    // must have given it the focus.
    QTRY_VERIFY(edtTXT->hasFocus());
    QTest::keyClicks(edtTXT, QStringLiteral("abc"));
    // Neither Return, Enter nor Escape may close the dialog, whether the edit box or the dialog
    // gets the key; only the two buttons do.
    QTest::keyClick(edtTXT, Qt::Key_Return);
    QTest::keyClick(edtTXT, Qt::Key_Enter);
    QTest::keyClick(edtTXT, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    // QDialog::Rejected is 0 too, so this line alone would not notice a cancelled dialog; the
    // visibility check above it does.
    QCOMPARE(dlg.result(), 0);
    QVERIFY(m_msgs.shown.isEmpty());
    btnCancel->click();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // The text stays for the next opening.
    dlg.show();
    QCOMPARE(edtTXT->text(), QStringLiteral("abc"));
    btnOK->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TestClientWindows::textDialogRefusesBlank()
{
    CallTextWindow dlg;
    auto *edtTXT = child<QLineEdit>(&dlg, "edtTXT");
    auto *btnOK = child<QPushButton>(&dlg, "btnOK");
    dlg.show();
    // A space, a tab and a space: not empty, yet nothing the desk could read, so it is refused
    // like an empty text.
    edtTXT->setText(QStringLiteral(" \t "));
    btnOK->click();
    QVERIFY(dlg.isVisible());
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("呼叫原因不允许为空，请重新输入！"));
    edtTXT->setText(QStringLiteral("  网速 慢 "));
    btnOK->click();
    QVERIFY(!dlg.isVisible());
    // Blanks count only in the check for an empty text. What the customer typed is handed on
    // whole, with both leading blanks and the trailing one.
    QCOMPARE(dlg.text(), QStringLiteral("  网速 慢 "));
}

void TestClientWindows::textCallFromButton()
{
    start();
    MainWindow *w = m_prog->frmMain();
    CallTextWindow *dlg = m_prog->frmCallTXT();
    // Must be queued before the click: the click opens the dialog modally and does not return
    // until it is closed, so only an event run inside the dialog's own loop can fill it in and
    // press OK.
    QTimer::singleShot(0, dlg, [dlg] {
        QTRY_VERIFY(dlg->isVisible());
        child<QLineEdit>(dlg, "edtTXT")->setText(QStringLiteral(" 耳机坏了"));
        child<QPushButton>(dlg, "btnOK")->click();
    });
    child<QToolButton>(w, "btnCallTXT")->click();
    // Two lines have come from connecting and logging on; the call is the third.
    QVERIFY(m_server->waitForLines(3));
    QCOMPARE(m_server->lines().last(),
             chopCrLf(proto::encodeDatagram("BellCall", "@CTXT#" + gbk(" 耳机坏了"))));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestClientWindows::saleWindowList()
{
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    QCOMPARE(s->size(), QSize(434, 324));
    QCOMPARE(s->windowTitle(), QStringLiteral("购买商品"));
    QStringList captions;
    for (auto *b : v.categoryButtons)
        captions << b->text();
    QCOMPARE(captions, QStringList({"饮料", "副食", "香烟", "点卡", "快餐", "其它"}));
    QVERIFY(v.rbnYL->isChecked());
    // The goods come from the server after the window is shown, so the footer and detail checks
    // have to wait for the rows.
    QTRY_COMPARE(s->model()->rowCount(), 2);
    QCOMPARE(v.labFooterText->text(), QStringLiteral("共计"));
    QCOMPARE(v.labFooterCount->text(), QStringLiteral("2"));
    QCOMPARE(s->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("商品名称"));
    QCOMPARE(v.dbgGoods->columnWidth(0), 150);
    QCOMPARE(v.dbgGoods->columnWidth(1), 40);
    QCOMPARE(v.dbgGoods->columnWidth(2), 40);
    QVERIFY(v.panDetail->isVisible());
    // Nobody has clicked a row yet: the window selects the first one itself once the list is
    // loaded.
    QCOMPARE(v.labName->text(), QStringLiteral("可乐"));
    QCOMPARE(v.labPrice->text(), QStringLiteral("2.5元/瓶"));

    // Moving through the list clears the remark and keeps the count.
    v.edtCount->setText(QStringLiteral("4"));
    v.edtRemark->setText(QStringLiteral("常温"));
    v.dbgGoods->setCurrentIndex(s->model()->index(1, 0));
    QCOMPARE(v.labName->text(), QStringLiteral("红茶"));
    QCOMPARE(v.labPrice->text(), QStringLiteral("3元/瓶"));
    QCOMPARE(v.edtRemark->text(), QString());
    QCOMPARE(v.edtCount->text(), QStringLiteral("4"));
    s->hide();
}

void TestClientWindows::saleWindowEmptyCategory()
{
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    // Waiting for the two drinks first makes sure that the empty category has to clear a filled
    // list, not just leave a blank one as it was.
    QTRY_COMPARE(s->model()->rowCount(), 2);
    v.categoryButtons.at(4)->click();   // 快餐: nothing in the catalogue
    QTRY_VERIFY(!v.panDetail->isVisible());
    QVERIFY(v.labNoGoods->isVisible());
    QCOMPARE(v.labNoGoods->text(), QStringLiteral("未找到商品"));
    QCOMPARE(v.labFooterCount->text(), QStringLiteral("0"));
    s->hide();
}

void TestClientWindows::saleWindowPhotos()
{
    const QByteArray big = bitmap(400, 300, Qt::red);
    const QByteArray small = bitmap(50, 40, Qt::blue);
    // Set before start, because the first row is selected as soon as the goods arrive and its
    // photo is asked for right then.
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000001"))] = {"200", {{withHeader(big)}}};
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000002"))] = {"200", {{small}}};
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    QTRY_VERIFY(!s->picture().isNull());
    QCOMPARE(s->picture().size(), QSize(400, 300));
    // Scaled down proportionally into the 123 x 127 box.
    QCOMPARE(v.imgPhoto->pixmap().size(), QSize(123, 92));
    QVERIFY(!v.labNoPhoto->isHidden());   // behind the picture
    QVERIFY(v.imgPhoto->isVisible());

    v.dbgGoods->setCurrentIndex(s->model()->index(1, 0));
    QTRY_COMPARE(s->picture().size(), QSize(50, 40));
    QCOMPARE(v.imgPhoto->pixmap().size(), QSize(50, 40));   // never scaled up

    // Data that is no bitmap: the error box, and the picture stays.
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000001"))] = {"200", {{"\xff\xd8\xff\xe0JFIF"}}};
    v.dbgGoods->setCurrentIndex(s->model()->index(0, 0));
    // The error box is the thing to wait for, since the picture is not supposed to change and
    // would give no sign that the reply has come.
    QTRY_COMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().text, QStringLiteral("商品图片不是有效的位图，无法显示！"));
    QCOMPARE(s->picture().size(), QSize(50, 40));

    // No photo: "无图片".
    m_answers[GoodsCatalog::photoQuery(QStringLiteral("G0000000002"))] = {"200", {{""}}};
    v.dbgGoods->setCurrentIndex(s->model()->index(1, 0));
    QTRY_VERIFY(s->picture().isNull());
    QVERIFY(!v.imgPhoto->isVisible());
    QVERIFY(v.labNoPhoto->isVisible());
    s->hide();
}

void TestClientWindows::saleWindowCountFilter()
{
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    v.edtCount->clear();
    // Each key is judged on its own, so the letter, the sign, the blank and the point are dropped
    // and 1, 2 and 3 remain.
    QTest::keyClicks(v.edtCount, QStringLiteral("1a-2 .3"));
    QCOMPARE(v.edtCount->text(), QStringLiteral("123"));
    QTest::keyClick(v.edtCount, Qt::Key_Backspace);
    QCOMPARE(v.edtCount->text(), QStringLiteral("12"));
    // Return and Escape must not order or close anything by accident while the customer is typing
    // a count.
    QTest::keyClick(v.edtCount, Qt::Key_Return);
    QVERIFY(s->isVisible());
    QTest::keyClick(v.edtCount, Qt::Key_Escape);
    QVERIFY(s->isVisible());
    // Pasted text is held to the same rule: digits only, at most five.
    v.edtCount->insert(QStringLiteral("x"));
    QCOMPARE(v.edtCount->text(), QStringLiteral("12"));
    // An insertion is taken or refused as a whole: the 5 is not picked out of it, or the box would
    // read 125.
    v.edtCount->insert(QStringLiteral(" 5"));
    QCOMPARE(v.edtCount->text(), QStringLiteral("12"));
    // 12 and 345 make exactly five digits, the most allowed; the 6 typed next would be the sixth
    // and is ignored.
    v.edtCount->insert(QStringLiteral("345"));
    QCOMPARE(v.edtCount->text(), QStringLiteral("12345"));
    QTest::keyClicks(v.edtCount, QStringLiteral("6"));
    QCOMPARE(v.edtCount->text(), QStringLiteral("12345"));
    s->hide();
}

void TestClientWindows::saleWindowRefusesBadCount()
{
    // Whatever reaches the box, a count the desk cannot store is refused
    // with its reason before the customer is asked to confirm.
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    // An order needs a selected product, so the list must be loaded before the button is pressed.
    QTRY_COMPARE(s->model()->rowCount(), 2);
    // The blank in " 5" could not be typed, but setText goes past the filter. 40000 has five
    // digits and passes the filter, yet lies above the range. The empty box is the third way to
    // have no usable count.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral(" 5"), QStringLiteral("购买数量只能填写数字！")},
        {QStringLiteral("40000"), QStringLiteral("购买数量必须在1到32767之间！")},
        {QString(), QStringLiteral("请填写购买数量！")},
    };
    for (const auto &c : cases) {
        m_msgs.shown.clear();
        // A Yes lies ready in each round, so if a bad count did get as far as the confirmation,
        // the order would really go out and the checks below would catch it.
        m_msgs.answers = {bv::common::ui::Answer::Yes};
        v.edtCount->setText(c.first);
        v.btnSale->click();
        QCOMPARE(m_msgs.shown.size(), 1);
        QCOMPARE(m_msgs.shown.first().kind, QStringLiteral("error"));
        QCOMPARE(m_msgs.shown.first().text, c.second);
    }
    // Nothing went out: the next datagram the desk gets is a good order.
    v.edtCount->setText(QStringLiteral("2"));
    m_msgs.answers = {bv::common::ui::Answer::Yes};
    v.btnSale->click();
    // The first datagram dates from the logon, so a total of two leaves room for this order only
    // and none for the three refused ones.
    QTRY_COMPARE(m_server->datagramLines().size(), 2);
    QCOMPARE(m_server->datagramLines().last(),
             chopCrLf(proto::encodeDatagram("BellSale", "@G0000000001#2$")));
    s->hide();
}

void TestClientWindows::saleWindowReopenKeepsRows()
{
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    QTRY_COMPARE(s->model()->rowCount(), 2);
    // Both must be counted before the window is hidden, or the photo request could come late and
    // look like a new query after reopening.
    QTRY_COMPARE(m_server->statements().size(), 2);   // goods and first photo
    s->hide();
    s = openSale();
    // Showing the window asks at once if it asks at all; a later request
    // answered means any such query has reached the server.
    QVERIFY(roundTrip(m_prog->core().connection()));
    QCOMPARE(m_server->statements().size(), 2);   // no new query
    QCOMPARE(s->model()->rowCount(), 2);
    // Another category and back reloads.
    v.categoryButtons.at(2)->click();
    v.rbnYL->click();
    QTRY_COMPARE(m_server->statements().size(), 5);   // 香烟 (no rows), 饮料, photo
    QTRY_COMPARE(s->model()->rowCount(), 2);
    s->hide();
}

void TestClientWindows::saleWindowOrder()
{
    start();
    SaleWindow *s = openSale();
    QVERIFY(s);
    SaleView v(s);
    QTRY_COMPARE(s->model()->rowCount(), 2);
    v.edtCount->setText(QStringLiteral("3"));
    v.edtRemark->setText(QStringLiteral("加冰"));
    // The confirmation is asked inside the click, so its answer has to be there beforehand.
    m_msgs.answers = {bv::common::ui::Answer::Yes};
    v.btnSale->click();
    QCOMPARE(m_msgs.shown.size(), 1);
    QCOMPARE(m_msgs.shown.first().kind, QStringLiteral("question"));
    // The total is worked out from the price and the count: 2.5 x 3 = 7.5.
    QCOMPARE(m_msgs.shown.first().text,
             QStringLiteral("您是否确认需要购买下列商品：\r商品名称：可乐\r数量：3\r共计：7.5"));
    QTRY_COMPARE(m_server->datagramLines().size(), 2);
    // The product id follows @, the count #, and the remark $ in GBK; in saleWindowRefusesBadCount
    // nothing follows the $ because the remark is empty.
    QCOMPARE(m_server->datagramLines().last(),
             chopCrLf(proto::encodeDatagram("BellSale", "@G0000000001#3$" + gbk("加冰"))));
    QVERIFY(s->isVisible());   // the window stays open
    s->hide();
}

void TestClientWindows::blockClosesSaleWindow()
{
    start();
    SaleWindow *s = m_prog->frmSale();
    bool wasOpen = false;
    // As in textCallFromButton, the block has to be sent from within the modal loop that the click
    // below starts.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(s->isVisible());
        wasOpen = true;
        // A date far ahead keeps the block in force whatever day the test runs, as start sets no
        // clock of its own here.
        m_server->sendDatagram("SendRejectCall", "2099-01-01 08:00:00");
    });
    child<QToolButton>(m_prog->frmMain(), "btnSale")->click();   // modal until the block closes it
    // Had the window never opened, the next line would pass for nothing; this one proves it was
    // there to be closed.
    QVERIFY(wasOpen);
    QVERIFY(!s->isVisible());
    QCOMPARE(m_prog->frmMain()->tipWindow()->openCount(), 1);
}

void TestClientWindows::qtOwnTextsInChinese()
{
    // The buttons of the order confirmation and the edit boxes' menu are
    // Qt's; the customer reads them in Chinese too.
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    QLineEdit edit(QStringLiteral("x"));
    // Qt leaves the deletion of this menu to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Qt may append the shortcut after a tab, so only the part before it is compared: "撤销(&U)" and
    // a tab with Ctrl+Z becomes "撤销(&U)". Separators have no text and are left out.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts.append(a->text().section(u'\t', 0, 0));
    QCOMPARE(texts, (QStringList{QStringLiteral("撤销(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                                 QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                 QStringLiteral("全选")}));
}

// Creates the QApplication that widgets need before the test object runs.
QTEST_MAIN(TestClientWindows)
#include "tst_clientwindows.moc"
