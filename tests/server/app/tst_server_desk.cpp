// The desk's main window with raw clients over real TCP: the settings
// actions and broadcasts as the clients receive them, a machine logging on,
// pop-ups leading to their page and record, calls and orders that the
// database refuses for a while, settings typed in, the goods window's notice
// and the window's size.

#include "mainwindowfixture.h"

#include "common/tipwindow/tipwindow.h"
#include "server/app/deskpopups.h"
#include "server/app/deskstatusbar.h"
#include "server/app/desksound.h"
#include "server/data/dataset.h"
#include "server/data/tables.h"
#include "server/desk/core/deskfeed.h"
#include "server/desk/goodswindow.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/settingspage.h"
#include "server/voice/announcementplayer.h"
#include "server/voice/timingannouncements.h"
#include "tests/server/net/dblock.h"
#include "tests/support/children.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using bv::server::app::MainWindow;
using bv::server::desk::Switch;
using namespace bv::server::app::test;

// The table of popupClickChoosesPage has a TipKind column, and addColumn and QFETCH carry values
// through Qt's meta-type system, which has to know the type first. The macro belongs at global
// scope, ahead of its first use.
Q_DECLARE_METATYPE(bv::server::desk::TipKind)

class TestServerDesk : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    // QtTest calls init() before each test function and again before each row of a data table, so
    // a row starts with a new home, an empty message script and no window. Should a check fail in
    // here, the test body is skipped.
    void init() { setUpHome(); }
    // Runs after a failed test too, which is why the tests may return at any point. Members a test
    // did not fill are null, and resetting them does nothing.
    void cleanup() { tearDown(); }

    // ---- settings actions reach every connected client once

    void settingsPushes_data()
    {
        // "action" is an objectName on the settings page and "key" the SysSet name its value is
        // stored under. An empty "datagram" means the clients receive nothing; an empty
        // "confirmation" means no message box appears.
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
        // From this row on nothing is typed. For the switches the value is what a single click
        // must leave behind in a new home, so it also fixes the starting state: "1" expects the
        // switch to start off, "0" expects it to start on.
        QTest::newRow("ordering on") << "actAllowSale" << "是否启用商品销售" << "1" << "SendAllowSale" << "1" << "";
        QTest::newRow("voice off") << "actAllowVoice" << "是否启用语音呼叫" << "0" << "" << "" << "";
        QTest::newRow("timed on") << "actAllowTiming" << "是否启用定时播音" << "1" << "" << "" << "";
        QTest::newRow("tray on") << "actTray" << "启动缩小至托盘" << "1" << "" << "" << "";
        QTest::newRow("auto start off") << "actAutoStart" << "启动自动监听" << "0" << "" << "" << "";
        QTest::newRow("clients read all") << "actClientsReadAll" << "允许客户端查询全部数据" << "1" << "" << "" << "";
        // This setting is stored as a word, not as 0 or 1.
        QTest::newRow("full mode") << "actFull" << "发音方式" << "完整方式" << "" << "" << "";
    }
    // Runs one settings action from the operator's side to the clients: the box is filled or
    // clicked, then the stored value, the message box and the datagrams at three clients are
    // compared with the row.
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
        // A QVERIFY that fails inside a helper returns from the helper only. Without this check
        // the test would carry on with clients missing and report misleading failures further
        // down.
        if (QTest::currentTestFailed())
            return;
        auto *page = w->settingsPage();
        // The three text settings read their line edit when the action is triggered, so the new
        // text has to be in place before that.
        if (action == "actNetBar")
            page->findChild<QLineEdit *>("edtNetBar")->setText(value);
        else if (action == "actNotify")
            page->findChild<QLineEdit *>("edtNotify")->setText(value);
        else if (action == "actHistory")
            page->findChild<QLineEdit *>("edtHistory")->setText(value);

        auto *act = page->findChild<QAction *>(action);
        QVERIFY(act);
        if (act->isCheckable()) {
            // A click on the box or button, as the operator does it.
            QAbstractButton *box = nullptr;
            // The button is found by its caption, which equals the action's text. If none matches,
            // box stays null and the next check stops the test before the click uses it.
            for (auto *b : page->findChildren<QAbstractButton *>())
                if (b->text() == act->text())
                    box = b;
            QVERIFY(box);
            // The click goes 6 px from the left edge, at half height. A check box reacts only
            // within its indicator and label, and the default spot, the widget's centre, can lie
            // to the right of both when a layout stretches it.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        } else {
            act->trigger();
        }
        // Compared without waiting: the value has to be in the database by the time the click or
        // trigger returns.
        QCOMPARE(stored(key), value);
        // For the timed announcements a stored value is not enough; the running service has to
        // switch its timer on in the same step.
        if (key == "是否启用定时播音")
            QVERIFY(services->timing().timerEnabled());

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
        // Anything more would come before the answer to a request.
        for (auto &c : clients)
            QVERIFY(c->roundTrip());
        for (auto &c : clients) {
            const auto got = c->datagrams();
            if (datagram.isEmpty()) {
                QVERIFY(got.isEmpty());
            } else {
                QCOMPARE(got.size(), 1);
                QCOMPARE(QString::fromLatin1(got[0].type), datagram);
                // Text travels in GBK, so the payload is decoded before it is compared, while the
                // datagram's type is plain Latin-1.
                QCOMPARE(bv::common::proto::fromGbk(got[0].payload), payload);
            }
        }
    }

    // The opposite direction of the "ordering on" row. Switching off must send an explicit "0", so
    // that clients already connected learn of it.
    void allowSaleOffPushesZero()
    {
        // Stored before the window starts, because the check box takes its state from the database
        // at start. The click below then turns 1 into 0.
        store({{"是否启用商品销售", "1"}});
        startListening();
        std::vector<std::unique_ptr<RawClient>> clients;
        connectClients(2, clients);
        if (QTest::currentTestFailed())
            return;
        auto *box = bv::test::child<QCheckBox>(w->settingsPage(), "cbxAllowSale");
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(stored("是否启用商品销售"), QStringLiteral("0"));
        for (auto &c : clients) {
            QTRY_COMPARE(c->datagrams().size(), 1);
            QCOMPARE(c->datagrams()[0].type, QByteArray("SendAllowSale"));
            QCOMPARE(c->datagrams()[0].payload, QByteArray("0"));
        }
    }

    // The check box reaches the SQL service at once: a customer machine's
    // query of another table is served from the next query on, and refused
    // again once the box is cleared, with no restart of the listener.
    void clientsReadAllBox()
    {
        startListening();
        RawClient c;
        QVERIFY(c.open(port()));
        auto *box = bv::test::child<QCheckBox>(w->settingsPage(), "cbxClientsReadAll");
        QCOMPARE(box->text(), QStringLiteral("允许客户端查询全部数据"));
        QVERIFY(!box->isChecked());
        bv::test::Reply r;
        // SysSet stands for the tables a customer machine may not read by default. The same
        // statement is sent three times over one connection: refused with 400, served with 200,
        // refused again.
        const QByteArray sql = "select SSNAME from SysSet where SSNAME = 'AllowAll'";
        QVERIFY(c.query(sql, &r));
        QCOMPARE(r.status, QByteArray("400"));
        // Written straight into the database, so that the served query has a record to return:
        // status 200 with an empty result would not show that the table was really read.
        database()->saveSysSet(QStringLiteral("AllowAll"), QStringLiteral("x"));

        box->click();
        QCOMPARE(stored("允许客户端查询全部数据"), QStringLiteral("1"));
        QVERIFY(c.query(sql, &r));
        QCOMPARE(r.status, QByteArray("200"));
        QCOMPARE(r.records, (bv::common::proto::Records{{"AllowAll"}}));

        box->click();
        QCOMPARE(stored("允许客户端查询全部数据"), QStringLiteral("0"));
        QVERIFY(c.query(sql, &r));
        QCOMPARE(r.status, QByteArray("400"));
        QVERIFY(boxes.shown.isEmpty());
    }

    // Text made up of blanks counts as empty and is refused, but blanks around real text are part
    // of the message: "  下机请结账  " must arrive with both blanks at each end.
    void broadcast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "    " << false;
        QTest::newRow("text") << "请各位顾客注意" << true;
        QTest::newRow("blanks kept") << "  下机请结账  " << true;
    }
    // Sends through the edit box and button of the main window. Either each client receives one
    // SendGB with the text unchanged, or the desk gets one error box and the clients get nothing.
    void broadcast()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        startListening();
        std::vector<std::unique_ptr<RawClient>> clients;
        connectClients(2, clients);
        if (QTest::currentTestFailed())
            return;
        w->findChild<QLineEdit *>("edtGB")->setText(text);
        w->findChild<QPushButton *>("btnSendGB")->click();
        if (sent) {
            QVERIFY(boxes.shown.isEmpty());
            for (auto &c : clients) {
                QTRY_COMPARE(c->datagrams().size(), 1);
                QCOMPARE(c->datagrams()[0].type, QByteArray("SendGB"));
                QCOMPARE(bv::common::proto::fromGbk(c->datagrams()[0].payload), text);
            }
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, QStringLiteral("error"));
            QCOMPARE(boxes.shown[0].text, QStringLiteral("发送消息的内容不能为空！"));
            for (auto &c : clients) {
                QVERIFY(c->roundTrip());
                QVERIFY(c->datagrams().isEmpty());
            }
        }
        QCOMPARE(w->findChild<QLineEdit *>("edtGB")->text(), text); // the box keeps its text
    }

    // ---- a machine logs on

    void logonShowsInGridAndPopup()
    {
        // Gives the welcome datagram checked at the end a known text.
        store({{"网吧名称", "星空网吧"}});
        startListening();
        // A fixed work area makes the pop-up's place predictable on any screen. It is set before
        // the logon, since that is what raises the pop-up.
        w->tipWindow()->setWorkAreaProvider([] { return QRect(0, 0, 1024, 768); });
        RawClient c;
        QVERIFY(c.open(port()));
        // The panel counts connections: it already reads 1 here, before the machine has logged on
        // and before the grid has a row.
        QTRY_COMPARE(w->statusPanel(2), QStringLiteral("在线人数：1"));
        c.logon("a023");

        auto *grid = w->onlineGrid();
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        // modelColumn() translates a column as the grid shows it into the model's own column, so
        // the test follows what the operator sees.
        QCOMPARE(grid->model()->index(0, grid->modelColumn(1)).data().toString(), QStringLiteral("a023"));
        QCOMPARE(grid->model()->index(0, grid->modelColumn(2)).data().toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(grid->footerText(4), QStringLiteral("1"));
        QCOMPARE(grid->columnTitle(0), QStringLiteral("序号"));
        QCOMPARE(grid->columnTitle(1), QStringLiteral("机号"));
        QCOMPARE(grid->columnTitle(4), QStringLiteral("登录时间"));

        const auto tips = w->tipWindow()->openTips();
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips[0]->title(), QStringLiteral("上线通知"));
        // A pop-up is 200 px wide and 100 px high and keeps 5 px from the right and bottom edges:
        // left 1024 - 200 - 5 = 819, top 768 - 100 - 5 = 663.
        QCOMPARE(tips[0]->tipLeft(), 1024 - 200 - 5);
        QCOMPARE(tips[0]->finalTop(), 768 - 100 - 5);

        // The welcome datagrams carry the box contents.
        QTRY_VERIFY(c.datagrams().size() >= 3);
        QCOMPARE(c.datagrams()[0].type, QByteArray("SendNetBar"));
        QCOMPARE(bv::common::proto::fromGbk(c.datagrams()[0].payload), QStringLiteral("星空网吧"));
    }

    // ---- pop-up clicks

    void popupClickChoosesPage_data()
    {
        using bv::server::desk::TipKind;
        // The column "selected" separates two cases that look alike: "" means the hook is called
        // with an empty id, "-" means it is not called at all.
        QTest::addColumn<TipKind>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("selected"); // "-": the hook is not called
        QTest::newRow("call") << TipKind::Call << "C0000000012" << "呼叫网管" << int(MainWindow::PageCall)
                              << "C0000000012";
        QTest::newRow("text call") << TipKind::Call << "C0000000013" << "文字呼叫" << int(MainWindow::PageCall)
                                   << "C0000000013";
        QTest::newRow("the kind decides, not the title") << TipKind::Call << "C0000000014" << "购买通知"
                                                         << int(MainWindow::PageCall) << "C0000000014";
        QTest::newRow("order") << TipKind::Order << "S0000000003" << "购买通知" << int(MainWindow::PageSale)
                               << "S0000000003";
        // An id such as "#4" marks a call that is not stored yet. The click still opens the call
        // page, but the hook receives "" in its place, as there is no record to go to.
        QTest::newRow("call still waiting for the database") << TipKind::Call << "#4" << "呼叫网管"
                                                             << int(MainWindow::PageCall) << "";
        QTest::newRow("on line") << TipKind::OnLine << "" << "上线通知" << int(MainWindow::PageMain) << "-";
        QTest::newRow("off line") << TipKind::OffLine << "" << "下线通知" << int(MainWindow::PageMain) << "-";
    }
    // Needs no clients: the pop-up is raised through the desk's view, as an arriving event would
    // raise it, and its click is then triggered directly.
    void popupClickChoosesPage()
    {
        QFETCH(bv::server::desk::TipKind, kind);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(int, page);
        QFETCH(QString, selected);
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        // Moves to the settings page first. Otherwise the rows that expect the main page could
        // pass without the click having changed anything.
        action("actSetting")->trigger();
        w->hide(); // in the tray
        desk->view().showTip(kind, id, title, QStringLiteral("机号:a001\rIP地址:10.0.0.1\r上线了"));
        auto *tip = w->tipWindow()->openTips().last();
        QVERIFY(tip->isVisible()); // shown while the window sits in the tray
        tip->contentClicked();
        QCOMPARE(int(w->currentPage()), page);
        QVERIFY(w->isVisible());
        if (selected == "-")
            QVERIFY(w->selected.isEmpty());
        else
            QCOMPARE(w->selected, (QList<QPair<bv::server::desk::TipKind, QString>>{{kind, selected}}));
    }

    // Two calls arrive; the list stands on the newest, and a click on the
    // first call's pop-up brings the desk to that very row, so that a block
    // or a look acts on the call the pop-up named.
    void popupClickSelectsItsRow()
    {
        startListening();
        // Keeps the pop-ups open for the rest of the test. The index used below counts on none
        // having closed: 0 is the logon, 1 the first call, 2 the second.
        w->tipWindow()->setDelay(100);
        RawClient a;
        QVERIFY(a.open(port()));
        a.logon("a023");
        QTRY_COMPARE(w->onlineGrid()->model()->rowCount(), 1);
        a.datagram("BellCall", "@CWG#");
        a.datagram("BellCall", "@CFWY#");
        QTRY_COMPARE(database()->scalar("select count(*) from Call").toInt(), 2);
        // Read after both calls are stored. "@CWG#" is the one saved with the type 呼叫网管, so its
        // CID identifies the first call whatever order the list shows.
        const QString first = database()->scalar("select CID from Call where CTYPE='呼叫网管'").toString();
        QVERIFY(!first.isEmpty());
        QTRY_COMPARE(w->tipWindow()->openTips().size(), 3);
        bv::common::TipPopup *firstCallTip = w->tipWindow()->openTips()[1];
        QCOMPARE(firstCallTip->title(), QStringLiteral("呼叫网管"));

        bv::server::data::DataSet *list = &tables()->qCallToday;
        // Has the lists catch up with the new calls. The wait after it makes sure the list stands
        // on the second call; if it stood on the first already, the click would prove nothing.
        desk->feed()->flushViews();
        QTRY_COMPARE(list->value(QStringLiteral("CTYPE")).toString(), QStringLiteral("呼叫服务员"));
        firstCallTip->contentClicked();
        QCOMPARE(w->currentPage(), MainWindow::PageCall);
        QCOMPARE(list->value(QStringLiteral("CID")).toString(), first);
    }

    // The call page's tab counts today's open calls; taking one at the desk
    // tells the machine and lowers the count. The group "呼叫处理" stores
    // its interval and quick replies.
    void openCallsCountedOnTheTab()
    {
        // The tab carries no number while no call is open, then (2) after two calls, and (1) as
        // soon as one is taken.
        startListening();
        QCOMPARE(action("actCall")->text(), QStringLiteral("呼叫管理"));
        RawClient a;
        QVERIFY(a.open(port()));
        a.logon("a023");
        // Waits for the three welcome datagrams, so that the fourth can be taken for the answer to
        // the call being taken and not for a late greeting.
        QVERIFY(a.waitDatagrams(3));
        a.datagram("BellCall", "@CWG#");
        a.datagram("BellCall", "@CFWY#");
        QTRY_COMPARE(database()->scalar("select count(*) from Call").toInt(), 2);
        desk->feed()->flushViews();
        QTRY_COMPARE(action("actCall")->text(), QStringLiteral("呼叫管理(2)"));
        auto *take = w->findChild<QAction *>(QStringLiteral("actTakeCall"));
        QVERIFY(take);
        take->trigger();
        QCOMPARE(action("actCall")->text(), QStringLiteral("呼叫管理(1)"));
        QVERIFY(a.waitDatagrams(4));
        QCOMPARE(a.datagrams().last().type, QByteArray("SendGB"));

        auto *repeat = w->findChild<QLineEdit *>(QStringLiteral("edtCallRepeat"));
        auto *save = w->findChild<QAction *>(QStringLiteral("actCallSave"));
        QVERIFY(repeat && save);
        // 60 is the interval shown in a new home. Zero is then accepted and stored as it stands,
        // and the same save writes the quick replies, one to a line, though nobody touched them.
        QCOMPARE(repeat->text(), QStringLiteral("60"));
        repeat->setText(QStringLiteral("0"));
        save->trigger();
        QCOMPARE(database()->loadSysSet(QStringLiteral("未处理呼叫重复提醒（秒）")), QStringLiteral("0"));
        QCOMPARE(database()->loadSysSet(QStringLiteral("呼叫快捷回复")),
                 QStringLiteral("马上到\n请稍等\n请到服务台来"));
    }

    // A room of machines booting at once: pop-ups fill the screen up to its
    // top, the rest are counted in one notice in the last slot, and a call
    // still gets a pop-up of its own.
    void machinePopupsFoldWhenTheScreenIsFull()
    {
        // This test uses the pop-ups alone, without window or services. The owner is declared
        // first, so it is destroyed after the pop-ups that were given a pointer to it.
        QObject owner;
        bv::server::app::DeskPopups popups(&owner);
        bv::common::TipWindow *tips = popups.tipWindow();
        tips->setWorkAreaProvider([] { return QRect(0, 0, 1024, 768); });
        tips->setDelay(100);
        using bv::server::desk::TipKind;
        // Each pop-up takes 105 px, so the tops run 663, 558 and so on up to 33 for the seventh;
        // an eighth would start at -72, above the screen.
        for (int i = 0; i < 20; ++i)
            popups.show(TipKind::OnLine, QString(), QStringLiteral("上线通知"),
                        QStringLiteral("机号:pc%1\rIP地址:10.0.0.%1\r上线了").arg(i));
        // 768 px hold seven pop-ups of 100 px with 5 px between and below.
        QCOMPARE(tips->openTips().size(), 7);
        QVERIFY(popups.foldNotice());
        QCOMPARE(popups.foldNotice(), tips->openTips().last());
        // Six machines keep a pop-up of their own and the notice takes the seventh slot, so it
        // counts 20 - 6 = 14.
        QCOMPARE(popups.foldNotice()->text(), QStringLiteral("另有 14 台机器上线"));
        for (bv::common::TipPopup *t : tips->openTips())
            QVERIFY2(t->finalTop() >= 0, qPrintable(QString::number(t->finalTop())));

        // Machines going off line join the same notice on a second line with a count of their own.
        // The number of pop-ups stays at seven.
        for (int i = 0; i < 3; ++i)
            popups.show(TipKind::OffLine, QString(), QStringLiteral("下线通知"), QStringLiteral("下线了"));
        QCOMPARE(tips->openTips().size(), 7);
        QCOMPARE(popups.foldNotice()->text(), QStringLiteral("另有 14 台机器上线\r另有 3 台机器下线"));

        // Calls are not folded: this one opens as the eighth although the slots are taken.
        popups.show(TipKind::Call, QStringLiteral("C0000000001"), QStringLiteral("呼叫网管"), QStringLiteral("机号:pc1"));
        QCOMPARE(tips->openTips().size(), 8);
        QCOMPARE(tips->openTips().last()->title(), QStringLiteral("呼叫网管"));

        // Once the notice has gone, a new storm starts a new count.
        popups.foldNotice()->close();
        // Waits until the notice is forgotten. Six machine pop-ups and the call still fill the
        // seven slots, so the next machine is folded at once, and its notice starts from 1, not
        // 15.
        QTRY_VERIFY(!popups.foldNotice());
        popups.show(TipKind::OnLine, QString(), QStringLiteral("上线通知"), QStringLiteral("上线了"));
        QVERIFY(popups.foldNotice());
        QCOMPARE(popups.foldNotice()->text(), QStringLiteral("另有 1 台机器上线"));
    }

    // The pop-up is raised on the tip window itself, so it has no kind attached. A title that
    // reads like a call must not be enough to choose a page: the click only brings the window
    // back.
    void popupWithoutAKindLeavesThePage()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        action("actSetting")->trigger();
        w->hide();
        w->tipWindow()->showTip(QStringLiteral("呼叫网管"), QStringLiteral("x"));
        w->tipWindow()->openTips().last()->contentClicked();
        QCOMPARE(w->currentPage(), MainWindow::PageSetting);
        QVERIFY(w->selected.isEmpty());
        QVERIFY(w->isVisible());
    }

    // A machine calls and orders while another program holds the database:
    // spoken, popped up, the desk told in red and in the log, the number
    // waiting on the status bar; then stored, and the pop-ups lead to them.
    void lockedDatabaseOnTheDesk()
    {
        startListening();
        w->tipWindow()->setDelay(100); // the pop-ups stay while the records wait
        // The order below names this goods id. It has to be inserted now, because the lock will
        // keep the desk from writing.
        database()->exec("insert into Goods (GID, GTYPE, GNAME, GUNIT, GHIDE) values ('G0000000001', 'a', ?, ?, 0)",
                            {QStringLiteral("可乐"), QStringLiteral("瓶")});
        // The announcer is handed out through a more general type, while the finished signal
        // belongs to AnnouncementPlayer. The spy is attached before the call arrives, or the
        // signal could be missed.
        auto *player = dynamic_cast<bv::server::voice::AnnouncementPlayer *>(sound()->announcer());
        QVERIFY(player);
        QSignalSpy spoken(player, &bv::server::voice::AnnouncementPlayer::finished);
        RawClient c;
        QVERIFY(c.open(port()));
        c.logon("a023");
        QTRY_COMPARE(w->onlineGrid()->model()->rowCount(), 1);
        QLabel *waiting = w->deskStatusBar()->waitingLabel();
        QVERIFY(waiting->isHidden());

        // Taken after the logon has gone through, so that just the call and the order meet the
        // lock, which gives the count of 2 on the status bar.
        bv::server::net::test::DbLock lock(database()->filePath());
        QVERIFY(lock.held());
        c.datagram("BellCall", "@CWG#");
        c.datagram("BellSale", "@G0000000001#2$");
        // The logon, the call and the order each have a pop-up although the last two are not
        // stored. The wait is ten seconds in place of QTRY's usual five.
        QTRY_COMPARE_WITH_TIMEOUT(w->tipWindow()->openTips().size(), 3, 10000);
        const auto tips = w->tipWindow()->openTips();
        QCOMPARE(tips[1]->title(), QStringLiteral("呼叫网管"));
        QCOMPARE(tips[2]->title(), QStringLiteral("购买通知"));
        QVERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), QStringLiteral("待保存记录：2"));
        const QString problem = w->problemText();
        // The message has to name the machine and the cause. The same text is then looked for in
        // the red label's line and in the log file under the home.
        QVERIFY2(problem.contains(QStringLiteral("a023")) && problem.contains(QStringLiteral("数据库被其他程序锁定")),
                 qPrintable(problem));
        QVERIFY(w->findChild<QLabel *>("labProblem")->isVisible());
        QVERIFY(QString::fromUtf8(readFile(QDir(home()).filePath("Data/BellVoice.log"))).contains(problem));
        // The call is spoken while its record still waits. The signal's first argument is the name
        // of what was played.
        QTRY_COMPARE_WITH_TIMEOUT(spoken.count(), 1, 30000);
        QCOMPARE(spoken.first().first().toString(), QStringLiteral("CWG"));

        // Clicked while it waits: the page, no record to select yet.
        tips[1]->contentClicked();
        QCOMPARE(w->currentPage(), MainWindow::PageCall);
        QCOMPARE(w->selected.last(), qMakePair(bv::server::desk::TipKind::Call, QString()));

        lock.release();
        // Nothing at the desk triggers the saving: once the lock is gone, the waiting records must
        // be stored by themselves within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(waiting->isHidden(), 20000);
        QCOMPARE(w->problemText(), QStringLiteral("待保存的 2 条记录已存入数据库"));
        QCOMPARE(database()->scalar("select CID from Call").toString(), QStringLiteral("C0000000001"));
        QCOMPARE(database()->scalar("select SID from Sale").toString(), QStringLiteral("S0000000001"));
        // The same pop-up as before, now leading to a real record: its target follows the call
        // from waiting to stored. The pointers in tips are still good because the pop-ups have
        // stayed open.
        tips[1]->contentClicked();
        QCOMPARE(w->selected.last(), qMakePair(bv::server::desk::TipKind::Call, QStringLiteral("C0000000001")));
        tips[2]->contentClicked();
        QCOMPARE(w->currentPage(), MainWindow::PageSale);
        QCOMPARE(w->selected.last(), qMakePair(bv::server::desk::TipKind::Order, QStringLiteral("S0000000001")));
        // Three clicks, three calls of the hook: one with an empty id, two with stored ones.
        QCOMPARE(w->selected.size(), 3);
    }

    // The history days as typed into the box and saved: stored as typed,
    // or refused with nothing stored; 0 is asked about first.
    void historyDaysTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // to the question about 0
        QTest::addColumn<QString>("expected"); // stored; "-": nothing stored
        QTest::addColumn<QStringList>("expectedBoxes");
        const QString ok = QStringLiteral("info: 保留历史记录天数修改成功！");
        const QString refused = QStringLiteral("error: 保留历史记录天数必须是0到36500之间的整数！");
        const QString zero = QStringLiteral("question: ") + bv::server::desk::kHistoryZeroQuestion;
        QTest::newRow("7") << "7" << "" << "7" << QStringList{ok};
        // Both ends of the range belong to it: 36500 is stored, 36501 is refused, and 0 is allowed
        // once the question is answered with yes.
        QTest::newRow("the most") << "36500" << "" << "36500" << QStringList{ok};
        QTest::newRow("minus one") << "-1" << "" << "-" << QStringList{refused};
        QTest::newRow("too many") << "36501" << "" << "-" << QStringList{refused};
        QTest::newRow("a fraction") << "1.5" << "" << "-" << QStringList{refused};
        QTest::newRow("letters") << "7d" << "" << "-" << QStringList{refused};
        QTest::newRow("0, yes") << "0" << "yes" << "0" << QStringList{zero, ok};
        QTest::newRow("0, no") << "0" << "no" << "-" << QStringList{zero};
        // The entry is judged as a number, not as text: "00" brings up the same question as "0".
        QTest::newRow("00, no") << "00" << "no" << "-" << QStringList{zero};
    }
    // Checks the message boxes in their order as well as the stored value, so "0, yes" must first
    // ask and then confirm.
    void historyDaysTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(QStringList, expectedBoxes);
        // The 9 makes "nothing stored" visible: after a refusal or a no, the key must still read
        // 9.
        store({{"启动自动监听", "0"}, {"保留历史记录天数", "9"}});
        QVERIFY(startWindow());
        auto *page = w->settingsPage();
        // The box opens with the stored 9, and keys typed into it would be added to that.
        page->findChild<QLineEdit *>("edtHistory")->clear();
        QTest::keyClicks(page->findChild<QLineEdit *>("edtHistory"), typed);
        // The box must take the characters as typed, even "-1" or "7d". This shows that the
        // refusal comes from saving and not from a box that swallowed keys.
        QCOMPARE(page->findChild<QLineEdit *>("edtHistory")->text(), typed);
        // Used only if a question comes up. Rows with an empty answer get No, so an unexpected
        // question would not be agreed to by accident.
        boxes.answers = {answer == "yes" ? bv::common::ui::Answer::Yes : bv::common::ui::Answer::No};
        page->findChild<QAction *>("actHistory")->trigger();
        QStringList shown;
        for (const auto &b : boxes.shown)
            shown << b.kind + QStringLiteral(": ") + b.text;
        QCOMPARE(shown, expectedBoxes);
        QCOMPARE(stored(QStringLiteral("保留历史记录天数")), expected == "-" ? QStringLiteral("9") : expected);
    }

    // ---- the goods window and the ordering switch

    // Goods in the catalogue and ordering off: the goods window says so and
    // where to switch it on, and follows the switch.
    void goodsWindowSaysWhenOrderingIsOff()
    {
        store({{"是否启用商品销售", "0"}});
        {
            // The inner block closes this connection before the window opens the same database.
            auto db = bv::server::data::Database::openHome(home());
            db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values ('G1', '饮料', '可乐', 25000, '瓶', 0)");
        }
        startListening();
        auto *goods = w->findChild<bv::server::desk::GoodsWindow *>(QStringLiteral("frmGoods"));
        QVERIFY(goods);
        // The goods window has not been shown, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the label would be seen if the window were open.
        QVERIFY(goods->findChild<QLabel *>("labSaleOff")->isVisibleTo(goods));
        QVERIFY(goods->findChild<QLabel *>("labSaleOff")->text().contains(QStringLiteral("“是否启用商品销售”")));
        QVERIFY(goods->findChild<QLabel *>("labSaleOff")->text().contains(QStringLiteral("系统设置")));
        auto *box = bv::test::child<QCheckBox>(w->settingsPage(), "cbxAllowSale");
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(!goods->findChild<QLabel *>("labSaleOff")->isVisibleTo(goods));
        box->click();
        QVERIFY(goods->findChild<QLabel *>("labSaleOff")->isVisibleTo(goods));
        // An empty catalogue has nothing customers miss.
        goods->editor().dataSet().database().exec("delete from Goods");
        // The rows were deleted by plain SQL, behind the data set's back, so it has to read again
        // before the window can notice. Ordering is still off here; the notice goes because the
        // catalogue is empty.
        goods->editor().dataSet().refresh();
        QVERIFY(!goods->findChild<QLabel *>("labSaleOff")->isVisibleTo(goods));
    }

    // ---- the window's size

    // The main window may be made larger and maximised; its lists grow
    // with it. It opens at 792 x 472 and gets no smaller.
    void mainWindowResizesAndListsGrow()
    {
        store({{"启动自动监听", "0"}});
        QVERIFY(startWindow());
        w->show();
        // Sizes are dependable once the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
        QCOMPARE(w->minimumSize(), w->size());
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        // The list is measured only after its page has come up, since a page that has not been
        // shown may not have been laid out.
        action("actSale")->trigger();
        auto *list = w->findChild<bv::server::desk::RecordGrid *>(QStringLiteral("dbgSaleYes"));
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        const QSize before = list->size();

        w->resize(MainWindow::kClientWidth + 300, MainWindow::kClientHeight + 200);
        // The window system may apply a resize later, hence the waiting comparisons. The list must
        // gain the full 300 px in width, but just some of the 200 px in height, which it may share
        // with other parts of the page.
        QTRY_COMPARE(w->size(), QSize(MainWindow::kClientWidth + 300, MainWindow::kClientHeight + 200));
        QTRY_COMPARE(list->width(), before.width() + 300);
        QVERIFY(list->height() > before.height());
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        w->showNormal();
    }
};

// Supplies main() with an application object and runs the private slots above. The .moc file has
// to be included after it because a class with Q_OBJECT is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestServerDesk)
#include "tst_server_desk.moc"
