// The record pages and windows on an offscreen display: what the grids list
// and total, how the buttons follow the data, and that the actions reach the
// data and the clients. The rules themselves are tested headless.

#include "server/desk/callpage.h"
#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/salepage.h"
#include "server/desk/callhistorywindow.h"
#include "server/desk/goodswindow.h"
#include "server/desk/rejectcalldialog.h"
#include "server/desk/salehistorywindow.h"
#include "server/export/workbookwriter.h"
#include "tests/server/desk/deskfixture.h"
#include "tests/support/children.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::data::Database;
using bv::server::data::DataSetState;
using bv::server::data::Money;
using bv::server::data::Tables;
using bv::common::ui::Answer;

namespace {

// The clock handed to DeskDb is fixed at 2024-03-05 10:00, and the expected values below rest on
// it: rows made with at(5, ...) count as today, rows made with at(4, ...) as yesterday, and a
// block of three hours ends at 13:00. Changing it breaks those checks.
struct Fixture : bv::server::desk::test::DeskDb {
    QWidget window;
    std::unique_ptr<DeskRecords> records;

    explicit Fixture(bool open = true) : DeskDb(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), open)
    {
        // Built in the body because it needs the tables and sender of the DeskDb base as well as
        // the window, which have to exist first; the pointer makes that delay possible.
        records = std::make_unique<DeskRecords>(*tables, sender(), &window);
    }
    // The body runs before the members and the DeskDb base are torn down, so the records go while
    // the window and the tables they were built on still exist.
    ~Fixture() { records.reset(); }
    // What a listener start does: reopen every table.
    void reopen() { tables->openAll(); }
};

// Fetched from the view at the moment of the call, so a check reads the model the user would be
// looking at, even if the view has been given another one since.
QAbstractItemModel *viewModel(RecordGrid *g) { return g->view()->model(); }

// Reads the display role as text. An invalid index gives an empty string instead of an error, so
// check the row count as well where an empty cell could pass for a right answer.
QString cellText(RecordGrid *g, int row, int col)
{
    return viewModel(g)->index(row, col).data().toString();
}

// Only the day varies; month and year are those of the fixture's clock, so at(5, 9) is an hour
// before its "now" and at(4, 9) falls on the day before.
QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m)); }

} // namespace

// Qt Test finds the tests through the meta-object and runs the private slots in the order they are
// declared. A new test has to be declared here as a private slot, or it compiles but is not run.
// The tests share no state through this class: those that need data build their own Fixture.
class TestDeskWindows : public QObject {
    Q_OBJECT
private slots:
    void closedTablesListNothing();
    void callPageListsTodayAndBlocks();
    void callPageTakesCalls();
    void popUpRecordSelectsItsRow();
    void rejectPanelLiftsSelectedBlock();
    void rejectDialogOffersTwelveDurations();
    void salePageTotalsAndConfirm();
    void goodsWindowEditing();
    void goodsWindowFilterAndPhoto();
    void goodsPickerForSaleHistory();
    void saleHistoryRedRowsAndExport();
    void callHistorySearchAndDelete();
};

void TestDeskWindows::closedTablesListNothing()
{
    Fixture f(false);
    QCOMPARE(viewModel(f.records->callPage()->findChild<bv::server::desk::RecordGrid *>("dbgCallToday"))->rowCount(), 0);
    QCOMPARE(f.records->callPage()->findChild<bv::server::desk::RecordGrid *>("dbgCallToday")->footerText(4), QStringLiteral("0"));
    QCOMPARE(f.records->salePage()->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(5), QStringLiteral("0"));
    QVERIFY(!f.records->frmGoods()->findChild<QAction *>("actAdd")->isEnabled());
    QVERIFY(!f.records->frmGoods()->findChild<QAction *>("actEdit")->isEnabled());
    QVERIFY(!f.records->frmCallHistory()->findChild<QAction *>("actDelete")->isEnabled());
    // Nothing to block, confirm or lift: no question.
    f.records->callPage()->findChild<QAction *>("actRejectCall")->trigger();
    f.records->salePage()->findChild<QAction *>("actConfirmSale")->trigger();
    f.records->rejectPanel()->findChild<QAction *>("actUnRejectCall")->trigger();
    // Searching, filtering and exporting an unopened table: empty, no error.
    f.records->frmCallHistory()->findChild<QAction *>("actSearch")->trigger();
    f.records->frmSaleHistory()->findChild<QAction *>("actSearch")->trigger();
    f.records->frmSaleHistory()->findChild<QAction *>("actAll")->trigger();
    f.records->frmGoods()->categoryButtons().at(2)->setChecked(true);
    const QString out = f.dir.filePath("empty.xls");
    // A chooser that returns a fixed path replaces the file dialog, which would otherwise wait for
    // a user. The path is captured by value because the window keeps the function beyond this
    // statement.
    f.records->frmCallHistory()->setFileChooser([out](QWidget *) { return out; });
    f.records->frmCallHistory()->findChild<QAction *>("actExcel")->trigger();
    QVERIFY(QFile::exists(out));
    // The box list has been filling since the fixture was built, so a count of one also proves
    // that the block, confirm, lift, search and filter actions above raised no box.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().kind, QStringLiteral("info")); // where the file went
    f.reopen();
    QVERIFY(f.records->frmGoods()->findChild<QAction *>("actAdd")->isEnabled());
    QVERIFY(f.tables->tCall.filtered()); // the narrowing waited for the table
}

void TestDeskWindows::callPageListsTodayAndBlocks()
{
    Fixture f;
    // The rows go into the database first and are read by reopen() below. Two fall on the
    // fixture's today and one on the day before, so the list must show two rows and the footer
    // must count 2.
    f.call("pc01", "10.0.0.1", at(5, 9));
    f.call("pc02", "10.0.0.2", at(5, 9, 30));
    f.call("pc03", "10.0.0.3", at(4, 9));
    f.reopen();
    CallPage *page = f.records->callPage();
    RecordGrid *g = page->findChild<bv::server::desk::RecordGrid *>("dbgCallToday");
    QCOMPARE(g->columnCount(), 8);
    QCOMPARE(g->columnTitle(0), QStringLiteral("序号"));
    QCOMPARE(g->columnTitle(4), QStringLiteral("呼叫时间"));
    QCOMPARE(g->columnTitle(5), QStringLiteral("状态"));
    QCOMPARE(g->columnTitle(6), QStringLiteral("处理人"));
    QCOMPARE(g->columnTitle(7), QStringLiteral("回复"));
    QCOMPARE(g->columnWidth(3), 170); // narrow enough that who and the reply stay in sight
    QCOMPARE(viewModel(g)->rowCount(), 2);
    QCOMPARE(cellText(g, 0, 1), QStringLiteral("pc02")); // newest first
    QCOMPARE(g->footerText(0), QStringLiteral("共计"));
    QCOMPARE(g->footerText(4), QStringLiteral("2"));
    // The mask strips the vertical part of the alignment, so the check holds however the footer is
    // placed vertically.
    QCOMPARE(g->footerAlignment(4) & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // Select the older call and block it; the duration dialog is replaced by
    // the fixture's dialog answering through its list.
    g->setCurrentRow(1);
    // Selecting in the grid must also move the cursor of the data set behind it. The list is
    // newest first, so row 1 is pc01, called at 9:00.
    QCOMPARE(f.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc01"));
    // The answer has to be in place before the action is triggered, because the question comes up
    // while trigger() is still running.
    f.boxes.answers = {Answer::Yes};
    RejectCallDialog *dlg = f.records->frmRejectCall();
    // Index n stands for n + 1 hours, so index 2 is three hours: blocked at 10:00, the call is
    // barred until 13:00, the time expected in the message and in the panel.
    dlg->findChild<QComboBox *>("cbxHour")->setCurrentIndex(2);
    // trigger() does not return until the dialog is closed, so the click has to be queued
    // beforehand. The zero timer fires once the dialog's own event loop runs; queued after the
    // trigger, it would come too late and the test would hang.
    QTimer::singleShot(0, dlg, [dlg] { dlg->findChild<QPushButton *>("btnOK")->click(); });
    page->findChild<QAction *>("actRejectCall")->trigger();
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.first().type, QStringLiteral("SendRejectCall"));
    QCOMPARE(f.sent.first().text, QStringLiteral("2024-03-05 13:00:00"));
    QCOMPARE(f.sent.first().address, QStringLiteral("10.0.0.1"));
    RecordGrid *blocked = f.records->rejectPanel()->findChild<bv::server::desk::RecordGrid *>("dbgReject");
    QCOMPARE(viewModel(blocked)->rowCount(), 1);
    QCOMPARE(cellText(blocked, 0, 1), QStringLiteral("pc01"));
    QCOMPARE(cellText(blocked, 0, 3), QStringLiteral("2024-03-05 13:00:00"));
    QCOMPARE(blocked->footerText(0), QStringLiteral("合计"));
    QCOMPARE(blocked->footerText(3), QStringLiteral("1"));
    // The dialog keeps the duration for next time.
    QCOMPARE(dlg->findChild<QComboBox *>("cbxHour")->currentIndex(), 2);

    // A call the listener records (its row, then the list read again) moves
    // the grid to that newest call, away from the row picked before.
    g->setCurrentRow(1);
    f.call("pc05", "10.0.0.5", at(5, 9, 45));
    f.tables->qCallToday.refresh();
    // The list is now pc05, pc02, pc01. Keeping the old row number would leave pc02 current, and
    // following the old record would give row 2, so row 0 tells the wanted jump from both.
    QCOMPARE(g->currentRow(), 0);
    QCOMPARE(cellText(g, 0, 1), QStringLiteral("pc05"));
    QCOMPARE(f.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc05"));
}

// Open calls stand out (their rows coloured) and are counted for the page's
// tab; "已处理" and a double-click on the row take the selected call, "回复"
// takes it with the chosen reply; the list keeps its order.
void TestDeskWindows::callPageTakesCalls()
{
    Fixture f;
    f.call("pc01", "10.0.0.1", at(5, 9));
    f.call("pc02", "10.0.0.2", at(5, 9, 30));
    f.call("pc03", "10.0.0.3", at(5, 9, 45));
    CallPage *page = f.records->callPage();
    // The spy is connected before reopen(), so that the count sent when the list is first read is
    // caught. Connected later, it could be empty, and last() must not be called on an empty list.
    QSignalSpy counts(page, &CallPage::openCountChanged);
    f.reopen();
    RecordGrid *g = page->findChild<bv::server::desk::RecordGrid *>("dbgCallToday");
    QCOMPARE(page->openCount(), 3);
    QCOMPARE(counts.last().at(0).toInt(), 3);
    // A row without a background gives a default QBrush, whose colour is black, so a taken row can
    // be compared with the open colour without a special case.
    auto background = [g](int row) {
        return g->view()->model()->index(row, 1).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    // Asked of the page rather than written out here, so a change of shade does not break the
    // test.
    const QColor open = CallPage::openRowColour();
    QCOMPARE(background(0), open);

    // "已处理" on the middle call.
    g->setCurrentRow(1);
    page->findChild<QAction *>("actTakeCall")->trigger();
    // Comparing the whole list checks the number of messages along with type, text and address.
    // Newest first, the rows are pc03, pc02, pc01, so row 1 must reach 10.0.0.2.
    QCOMPARE(f.sent, (QList<bv::server::desk::test::Sent>{{"SendGB", "服务员已收到您的呼叫，请稍候", "10.0.0.2"}}));
    QCOMPARE(page->openCount(), 2);
    QCOMPARE(counts.last().at(0).toInt(), 2);
    QCOMPARE(cellText(g, 0, 1), QStringLiteral("pc03")); // the order kept
    QCOMPARE(cellText(g, 1, 1), QStringLiteral("pc02"));
    QCOMPARE(cellText(g, 1, 5), QStringLiteral("已处理"));
    QCOMPARE(cellText(g, 1, 6), QStringLiteral("服务台"));
    QCOMPARE(cellText(g, 0, 5), QStringLiteral("未处理"));
    QVERIFY(background(1) != open);
    QCOMPARE(background(0), open);

    // A double-click on the oldest row.
    QTableView *view = g->view();
    // Without a parent the page becomes a window of its own, which can be shown and sized alone so
    // that its cells have real positions to click on. It is put back under the fixture's window at
    // the end of the test.
    page->setParent(nullptr);
    page->resize(900, 400);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    g->setCurrentRow(2);
    // visualRect() answers in viewport coordinates, which is why the mouse events below go to the
    // viewport and not to the view itself.
    const QRect cell = view->visualRect(view->model()->index(2, 1));
    QVERIFY(cell.isValid());
    // A user's double-click starts with a single click, so both are sent. The size of 2 checked
    // next, one message from before and one new, shows that the pair takes the call once and not
    // twice.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.last().address, QStringLiteral("10.0.0.1"));
    QCOMPARE(page->openCount(), 1);

    // "回复": the quick replies offered, one chosen, sent in place of the
    // acknowledgement. Cancelled, nothing happens.
    QStringList offered;
    // The function writes to offered by reference, so offered must outlive it; it is replaced
    // below by one that captures nothing. Returning nullopt stands for a cancelled choice, hence
    // the message count still at 2 afterwards.
    page->setReplyChooser([&](const QStringList &replies) -> std::optional<QString> {
        offered = replies;
        return std::nullopt;
    });
    g->setCurrentRow(0);
    page->findChild<QAction *>("actReplyCall")->trigger();
    QCOMPARE(offered, (QStringList{"马上到", "请稍等", "请到服务台来"}));
    QCOMPARE(f.sent.size(), 2);
    page->setReplyChooser([](const QStringList &replies) -> std::optional<QString> { return replies.at(2); });
    page->findChild<QAction *>("actReplyCall")->trigger();
    // Row 0 is still selected from the cancelled attempt, so the reply goes to pc03 at 10.0.0.3.
    // The open count has by now gone from 3 to 2, 1 and 0.
    QCOMPARE(f.sent.last(), (bv::server::desk::test::Sent{"SendGB", "请到服务台来", "10.0.0.3"}));
    QCOMPARE(page->openCount(), 0);
    QCOMPARE(counts.last().at(0).toInt(), 0);
    QCOMPARE(cellText(g, 0, 7), QStringLiteral("请到服务台来"));

    // Taken again at the desk: told, nothing sent.
    page->findChild<QAction *>("actTakeCall")->trigger();
    QCOMPARE(f.boxes.shown.last().text, QStringLiteral("这个呼叫已由 服务台 处理了。"));
    QCOMPARE(f.sent.size(), 3);
    page->hide();
    // Gives the page a Qt parent again before the fixture is torn down; hiding it first keeps it
    // from being left on screen as a window of its own.
    page->setParent(&f.window);
}

// Clicking a pop-up shows the very call or order it announced: its row is
// selected in today's list (and the grid shows it), also when the listener
// recorded it a moment before the list was read again. A record the list
// does not hold (yesterday's call, a confirmed order, an unknown number)
// leaves the selection as it was.
void TestDeskWindows::popUpRecordSelectsItsRow()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    // The keys are kept because showCall() and showSale() look a record up by key. In the lists,
    // newest first, c2 is row 0 and c1 row 1; likewise s2 is row 0 and s1 row 1 among the open
    // orders.
    const QString c1 = f.call("pc01", "10.0.0.1", at(5, 9));
    const QString c2 = f.call("pc02", "10.0.0.2", at(5, 9, 30));
    const QString yesterday = f.call("pc03", "10.0.0.3", at(4, 9));
    const QString s1 = f.sale("G1", 2, "10.0.0.1", at(5, 9));
    const QString s2 = f.sale("G1", 3, "10.0.0.2", at(5, 9, 5));
    const QString done = f.sale("G1", 1, "10.0.0.3", at(5, 8), true);
    f.reopen();
    RecordGrid *calls = f.records->callPage()->findChild<bv::server::desk::RecordGrid *>("dbgCallToday");
    RecordGrid *open = f.records->salePage()->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo");
    RecordGrid *confirmed = f.records->salePage()->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes");
    QCOMPARE(calls->currentRow(), 0);

    // A listed record is selected without reading the list again.
    QSignalSpy rereads(&f.tables->qCallToday, &bv::server::data::DataSet::contentsReset);
    f.records->showCall(c1);
    QCOMPARE(calls->currentRow(), 1);
    // No contentsReset means that the selection moved inside the list already read, without going
    // back to the database.
    QCOMPARE(rereads.size(), 0);

    // A step names the record to show and the rows expected afterwards in both lists. The
    // selection carries over from one step to the next, so the steps depend on their order, and
    // inserting one can change what the following ones must expect.
    struct Step { bool call; QString key; int callRow, openRow; };
    // Written by the listener, not yet read into the list: an older call.
    const QString late = f.call("pc04", "10.0.0.4", at(5, 8));
    // The late call at 8:00 is older than the two listed, so it has to appear as row 2. After c1
    // has moved the selection to row 1, the three keys that are not in the list must leave it
    // there. Showing an order must not move the calls, nor a call the orders: s1 sets the open row
    // to 1 while the call row stays 1.
    const QList<Step> steps = {
        {true, late, 2, 0},
        {true, c1, 1, 0},
        {true, yesterday, 1, 0},
        {true, QStringLiteral("C9999999999"), 1, 0},
        {true, QString(), 1, 0},
        {false, s1, 1, 1},
        {false, done, 1, 1},
        {false, s2, 1, 0},
        {true, c2, 0, 0},
    };
    for (const Step &s : steps) {
        if (s.call)
            f.records->showCall(s.key);
        else
            f.records->showSale(s.key);
        // The loop uses one set of checks for nine steps, so the failure text has to name the
        // step. It is held in a variable because constData() points into it.
        const QByteArray what = (s.call ? "call " : "order ") + s.key.toLatin1();
        QVERIFY2(calls->currentRow() == s.callRow, what.constData());
        // Grid and data set are checked separately, since an action works on the data set's
        // current record while the user sees the grid's row; the two must not drift apart.
        QVERIFY2(f.tables->qCallToday.row() == s.callRow, what.constData());
        QVERIFY2(open->currentRow() == s.openRow, what.constData());
        QVERIFY2(f.tables->qSaleNo.row() == s.openRow, what.constData());
        QVERIFY2(confirmed->currentRow() == 0, what.constData());
    }
    QCOMPARE(f.tables->qCallToday.value("CID").toString(), c2);
    // pc04 was written after the list had been read, so its presence shows that asking for a
    // record not yet listed made the list be read again.
    QCOMPARE(cellText(calls, 2, 1), QStringLiteral("pc04"));
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestDeskWindows::rejectPanelLiftsSelectedBlock()
{
    Fixture f;
    f.records->blocking().rejectCall("pc01", "10.0.0.1", 1);
    f.records->blocking().rejectCall("pc02", "10.0.0.2", 1);
    // Drops what the two blocks above sent, so that the count of one below stands for the lifting
    // message alone.
    f.sent.clear();
    RejectPanel *p = f.records->rejectPanel();
    p->findChild<bv::server::desk::RecordGrid *>("dbgReject")->setCurrentRow(0);
    f.boxes.answers = {Answer::Yes};
    p->findChild<QAction *>("actUnRejectCall")->trigger();
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.first().type, QStringLiteral("SendUnRejectCall"));
    QCOMPARE(f.sent.first().address, QStringLiteral("10.0.0.1"));
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgReject"))->rowCount(), 1);
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgReject")->footerText(3), QStringLiteral("1"));
}

void TestDeskWindows::rejectDialogOffersTwelveDurations()
{
    RejectCallDialog dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("请选择屏蔽的时间"));
    QCOMPARE(dlg.findChild<QComboBox *>("cbxHour")->count(), 12);
    QCOMPARE(dlg.findChild<QComboBox *>("cbxHour")->currentIndex(), 0);
    QCOMPARE(dlg.findChild<QComboBox *>("cbxHour")->itemText(11), QStringLiteral("12小时"));
    QVERIFY(!dlg.findChild<QComboBox *>("cbxHour")->isEditable());
    dlg.show();
    // A stock QComboBox searches its items by the typed text even when it is not editable, so "9"
    // could move the selection without anyone noticing; the index must stay at 0.
    QTest::keyClicks(dlg.findChild<QComboBox *>("cbxHour"), "9"); // typing picks nothing
    QCOMPARE(dlg.findChild<QComboBox *>("cbxHour")->currentIndex(), 0);
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); });
    // chooseHours() waits until the dialog is closed, so the closing is queued first, here and
    // below. Rejecting must give no value at all, which a caller can tell from a number of hours.
    QCOMPARE(dlg.chooseHours(), std::nullopt);
    dlg.findChild<QComboBox *>("cbxHour")->setCurrentIndex(11);
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.findChild<QPushButton *>("btnOK")->click(); });
    // The returned number is the index plus one: entry 11, labelled 12小时, gives 12.
    QCOMPARE(dlg.chooseHours(), std::optional<int>(12));
}

void TestDeskWindows::salePageTotalsAndConfirm()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    // The last argument marks an order as confirmed. The open ones are 2 and 3 bottles at 2.5, so
    // the open footers must read 5 bottles, 12.5 in money and 2 orders, and the confirmed side 1 ×
    // 2.5 = 2.5.
    f.sale("G1", 2, "10.0.0.1", at(5, 9));
    f.sale("G1", 3, "10.0.0.2", at(5, 9, 5));
    f.sale("G1", 1, "10.0.0.3", at(5, 8), true);
    f.reopen();
    SalePage *p = f.records->salePage();
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"))->rowCount(), 2);
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(5), QStringLiteral("5"));
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(6), QStringLiteral("12.5"));
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(7), QStringLiteral("2"));
    QCOMPARE(cellText(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"), 0, 2), QStringLiteral("可乐"));
    QCOMPARE(cellText(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"), 0, 6), QStringLiteral("7.5"));
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes")->footerText(6), QStringLiteral("2.5"));

    f.boxes.answers = {Answer::Yes};
    p->findChild<QAction *>("actConfirmSale")->trigger(); // the newest: 3 bottles for 10.0.0.2
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.first().address, QStringLiteral("10.0.0.2"));
    QCOMPARE(f.sent.first().text, QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：3瓶"));
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"))->rowCount(), 1);
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes"))->rowCount(), 2);
    // The order of 3 bottles has changed sides with its 7.5: 12.5 − 7.5 = 5 stays open, and 2.5 +
    // 7.5 = 10 is confirmed.
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(6), QStringLiteral("5"));
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes")->footerText(6), QStringLiteral("10"));
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes")->footerText(7), QStringLiteral("2"));

    // "拒绝订单" takes the remaining open order off the list and tells its
    // machine; the confirmed ones stay as they are.
    QCOMPARE(p->findChild<QAction *>("actRefuseSale")->text(), QStringLiteral("拒绝订单"));
    f.boxes.answers = {Answer::Yes};
    p->findChild<QAction *>("actRefuseSale")->trigger();
    // last() is needed here because the question about confirming came before this one in the same
    // list.
    QCOMPARE(f.boxes.shown.last().text,
             QStringLiteral("是否拒绝这笔订单？顾客会收到未能受理的消息。\n机号：pc1\n商品名称：可乐\n数量：2瓶"));
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.last().type, QStringLiteral("SendGB"));
    QCOMPARE(f.sent.last().address, QStringLiteral("10.0.0.1"));
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo"))->rowCount(), 0);
    QCOMPARE(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleNo")->footerText(7), QStringLiteral("0"));
    QCOMPARE(viewModel(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes"))->rowCount(), 2);

    // A price change in the catalogue shows in today's amounts.
    GoodsWindow *g = f.records->frmGoods();
    g->findChild<QAction *>("actEdit")->trigger();
    g->findChild<QLineEdit *>("dbedtPrice")->setText("3");
    // QLineEdit sends textEdited for a user's typing but not for setText(), so the signal is sent
    // by hand to make the new price count as an edit.
    emit g->findChild<QLineEdit *>("dbedtPrice")->textEdited("3");
    g->findChild<QAction *>("actSave")->trigger();
    // Newest first, row 0 of the confirmed orders is the one of 3 bottles, which now amounts to 3
    // × 3 = 9 although it was ordered at 2.5.
    QCOMPARE(cellText(p->findChild<bv::server::desk::RecordGrid *>("dbgSaleYes"), 0, 6), QStringLiteral("9"));
}

void TestDeskWindows::goodsWindowEditing()
{
    Fixture f;
    GoodsWindow *w = f.records->frmGoods();
    w->show();
    QVERIFY(!w->findChild<QWidget *>("panEdit")->isEnabled());
    // The catalogue is still empty, so there is nothing to delete; Save and Cancel stay off until
    // an edit is under way.
    QVERIFY(!w->findChild<QAction *>("actSave")->isEnabled() && !w->findChild<QAction *>("actCancel")->isEnabled() && !w->findChild<QAction *>("actDelete")->isEnabled());

    w->findChild<QAction *>("actAdd")->trigger();
    QVERIFY(w->findChild<QWidget *>("panEdit")->isEnabled());
    // With the grid disabled the user cannot click another row while an edit is open, which would
    // pull the record away from under the input fields.
    QVERIFY(!w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->isEnabled());
    QVERIFY(w->findChild<QAction *>("actSave")->isEnabled() && !w->findChild<QAction *>("actEdit")->isEnabled() && w->findChild<QAction *>("actAdd")->isEnabled());
    QTest::keyClicks(w->findChild<QComboBox *>("dbcbxType"), "x"); // typing picks no category
    QCOMPARE(w->findChild<QComboBox *>("dbcbxType")->currentIndex(), -1);
    w->findChild<QComboBox *>("dbcbxType")->setCurrentIndex(2); // 香烟
    QTest::keyClicks(w->findChild<QLineEdit *>("dbedtName"), "Marlboro");
    QTest::keyClicks(w->findChild<QLineEdit *>("dbedtPrice"), "12.5");
    // setEditText() has no effect on a box that cannot be edited, so this also relies on the unit,
    // unlike the category, being open to free text.
    w->findChild<QComboBox *>("dbcbxUnit")->setEditText(QStringLiteral("条"));
    w->findChild<QCheckBox *>("cbxHide")->setChecked(true);
    // The number column counts the new row while it is added.
    QCOMPARE(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->numberText(0), QStringLiteral("1"));
    w->findChild<QAction *>("actSave")->trigger();
    QVERIFY(!w->findChild<QWidget *>("panEdit")->isEnabled());
    // Read with SQL and not through the window, to prove that saving reached the database. The
    // first goods in an empty table gets number 1, padded with zeros to ten digits.
    const auto rows = f.db->select("select GID, GTYPE, GNAME, GUNIT, GHIDE from Goods");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toString(), QStringLiteral("G0000000001"));
    QCOMPARE(rows.first().at(1).toString(), QStringLiteral("香烟"));
    QCOMPARE(rows.first().at(2).toString(), QStringLiteral("Marlboro"));
    QCOMPARE(rows.first().at(3).toString(), QStringLiteral("条"));
    QCOMPARE(rows.first().at(4).toBool(), true);
    // Compared as Money and not as text, so the check does not depend on how the amount is written
    // out.
    QCOMPARE(f.db->scalar("select GPRICE from Goods").value<Money>(), *Money::parse("12.5"));
    QCOMPARE(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->footerText(3), QStringLiteral("1"));
    QCOMPARE(cellText(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods"), 0, 3), QStringLiteral("12.5"));

    // Esc while editing asks; Cancel keeps the window and the edit.
    w->findChild<QAction *>("actEdit")->trigger();
    QTest::keyClicks(w->findChild<QLineEdit *>("dbedtName"), " 20");
    f.boxes.answers = {Answer::Cancel};
    // The key goes to the window, as Esc does from a user, and must end up at the same question
    // about unsaved data that actClose raises below.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QVERIFY(w->editor().editing());
    QCOMPARE(f.boxes.shown.last().text, QStringLiteral("数据尚未保存，是否保存数据？"));
    // No: the change is dropped and the window closes.
    f.boxes.answers = {Answer::No};
    w->findChild<QAction *>("actClose")->trigger();
    QVERIFY(!w->isVisible());
    // The " 20" typed above must be gone. Had the edit been saved, the name would read "Marlboro
    // 20".
    QCOMPARE(f.db->scalar("select GNAME from Goods").toString(), QStringLiteral("Marlboro"));

    // Delete asks first.
    w->show();
    f.boxes.answers = {Answer::Yes};
    w->findChild<QAction *>("actDelete")->trigger();
    QCOMPARE(f.db->scalar("select count(*) from Goods").toInt(), 0);
    QVERIFY(!w->findChild<QAction *>("actDelete")->isEnabled());
    w->hide();
}

void TestDeskWindows::goodsWindowFilterAndPhoto()
{
    Fixture f;
    f.goods("G1", "香烟", "中华", "45");
    f.goods("G2", "饮料", "可乐", "2.5");
    f.goods("G3", "香烟", "红塔山", "10");
    f.reopen();
    GoodsWindow *w = f.records->frmGoods();
    QCOMPARE(w->categoryButtons().size(), 7);
    QCOMPARE(w->categoryButtons().first()->text(), QStringLiteral("全部商品"));
    QVERIFY(w->categoryButtons().first()->isChecked());
    // Button 0 is the one for all goods, so the categories are shifted by one: 香烟 is entry 2 in
    // the editor's category box but button 3 here. G1 and G3 belong to it, which gives the two
    // rows and the footer of 2.
    w->categoryButtons().at(3)->setChecked(true); // 香烟
    QCOMPARE(viewModel(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods"))->rowCount(), 2);
    QCOMPARE(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->footerText(3), QStringLiteral("2"));
    QCOMPARE(w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->footerText(0), QStringLiteral("合计"));

    // A photo chosen while editing is stored as a bitmap and shown fitted.
    QImage img(300, 100, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString jpg = f.dir.filePath("photo.JPG");
    QVERIFY(img.save(jpg, "JPEG"));
    // The path ends in a capital .JPG, so the choice must also work when the extension is not in
    // lower case.
    w->setPhotoChooser([jpg](QWidget *) { return jpg; });
    QVERIFY(!w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->hasPhoto());
    emit w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->doubleClicked(); // not editing: nothing
    QVERIFY(!w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->hasPhoto());
    w->findChild<QAction *>("actEdit")->trigger();
    emit w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->doubleClicked();
    QVERIFY(w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->hasPhoto());
    QCOMPARE(w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->shownSize().width(), w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->contentsRect().width());
    w->findChild<QAction *>("actSave")->trigger();
    // A BMP file starts with the letters BM, so this shows that the JPEG was converted before it
    // was stored and not copied byte for byte.
    QVERIFY(f.db->scalar("select GPHOTO from Goods where GID='G1'").toByteArray().startsWith("BM"));
    // Moving to a goods without a photo shows the caption again.
    w->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->setCurrentRow(1);
    QVERIFY(!w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->hasPhoto());
    QCOMPARE(w->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->text(), QStringLiteral("无图片"));

    // Export of the filtered list.
    const QString out = f.dir.filePath("goods.xls");
    w->setFileChooser([out](QWidget *) { return out; });
    w->findChild<QAction *>("actExcel")->trigger();
    QVERIFY(QFileInfo(out).size() > 0);
    // The folders in this path do not exist, so the file cannot be created and the export has to
    // end in an error box.
    w->setFileChooser([&f](QWidget *) { return f.dir.filePath("no/such/dir/goods.xls"); });
    w->findChild<QAction *>("actExcel")->trigger();
    QCOMPARE(f.boxes.shown.last().kind, QStringLiteral("error"));
    w->categoryButtons().first()->setChecked(true);
}

void TestDeskWindows::goodsPickerForSaleHistory()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    f.goods("G2", "饮料", "雪碧", "2.5");
    f.sale("G1", 1, "10.0.0.1", at(5, 9), true);
    f.sale("G2", 1, "10.0.0.1", at(5, 9), true);
    f.reopen();
    GoodsWindow *g = f.records->frmGoods();
    SaleHistoryWindow *h = f.records->frmSaleHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgSaleHistory");
    QTimer::singleShot(0, g, [g] {
        g->findChild<bv::server::desk::RecordGrid *>("dbgGoods")->setCurrentRow(1);
        g->findChild<QAction *>("actSelect")->trigger();
    });
    // The picker holds this call until it is closed, which is why the choice of row 1, 雪碧, was
    // queued on it beforehand.
    h->findChild<QAction *>("actSelect")->trigger();
    QCOMPARE(h->findChild<QLineEdit *>("edtGoods")->text(), QStringLiteral("雪碧"));
    // The visible name and the goods number behind it must change together, or the box would name
    // one goods while the window holds another.
    QCOMPARE(h->browser().goodsId(), QStringLiteral("G2"));
    // Closing the picker otherwise changes nothing.
    QTimer::singleShot(0, g, [g] { g->reject(); });
    h->findChild<QAction *>("actSelect")->trigger();
    QCOMPARE(h->findChild<QLineEdit *>("edtGoods")->text(), QStringLiteral("雪碧"));
    h->findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 3, 5));
    h->findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 3, 5));
    h->findChild<QAction *>("actSearch")->trigger();
    // Both sales fall on the chosen day, so the single row comes from the goods filter. Begin and
    // end on the same date must take in that whole day.
    QCOMPARE(viewModel(grid)->rowCount(), 1);
    QCOMPARE(cellText(grid, 0, 2), QStringLiteral("雪碧"));
    h->findChild<QAction *>("actAll")->trigger();
    QVERIFY(h->findChild<QLineEdit *>("edtGoods")->text().isEmpty());
    QCOMPARE(viewModel(grid)->rowCount(), 2);
}

void TestDeskWindows::saleHistoryRedRowsAndExport()
{
    Fixture f;
    f.goods("G1", "饮料", "可乐", "2.5");
    f.sale("G1", 1, "10.0.0.1", at(4, 9), true);
    f.sale("G1", 2, "10.0.0.1", at(4, 10), false);
    f.sale("G1", 4, "10.0.0.2", at(4, 11), false);
    // Set by SQL before reopen(), so the tables read it with the rest. The amounts 1, 2 and 4 are
    // all different, which lets SCOUNT=4 pick out exactly the third order.
    f.db->exec("update Sale set SREFUSED=1 where SCOUNT=4");
    f.reopen();
    SaleHistoryWindow *h = f.records->frmSaleHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgSaleHistory");
    QCOMPARE(h->windowTitle(), QStringLiteral("销售记录管理"));
    QVERIFY(!h->findChild<QCheckBox *>("cbxNoConfirm")->isChecked());
    h->findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 3, 4));
    h->findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 3, 4));
    h->findChild<QAction *>("actSearch")->trigger();
    QCOMPARE(viewModel(grid)->rowCount(), 1); // confirmed only
    h->findChild<QCheckBox *>("cbxNoConfirm")->setChecked(true);
    h->findChild<QAction *>("actSearch")->trigger();
    QCOMPARE(viewModel(grid)->rowCount(), 3);
    // The refused order is listed but is no money: the footers leave it out.
    QCOMPARE(grid->footerText(5), QStringLiteral("3"));
    // 1 + 2 = 3 bottles at 2.5 make 7.5, over 2 orders. With the refused order of 4 counted in,
    // the footers would read 7, 17.5 and 3.
    QCOMPARE(grid->footerText(6), QStringLiteral("7.5"));
    QCOMPARE(grid->footerText(7), QStringLiteral("2"));
    auto bg = [&](int r) { return viewModel(grid)->index(r, 3).data(Qt::BackgroundRole).value<QBrush>(); };
    // The style is checked here and not the colour, because a brush that paints nothing still
    // reports black as its colour.
    QCOMPARE(bg(0).style(), Qt::NoBrush);
    QCOMPARE(bg(1).color(), QColor(255, 0, 0));
    // A refused order is marked apart from an open one.
    QCOMPARE(bg(2).color(), QColor(192, 192, 192));
    QCOMPARE(viewModel(grid)->headerData(8, Qt::Horizontal).toString(), QStringLiteral("状态"));
    QCOMPARE(cellText(grid, 0, 8), QStringLiteral("已确认"));
    QCOMPARE(cellText(grid, 1, 8), QStringLiteral("未确认"));
    QCOMPARE(cellText(grid, 2, 8), QStringLiteral("已拒绝"));
    // Sorting by the state reads it in SQL like any column: 已拒绝 < 已确认 < 未确认.
    h->show();
    QHeaderView *titles = grid->view()->horizontalHeader();
    // Clicks the middle of the title of column 8. sectionViewportPosition() allows for sideways
    // scrolling, but the section must lie inside the visible header for the click to land on it.
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(8) + titles->sectionSize(8) / 2, titles->height() / 2));
    // By character code, 已 comes before 未 and 拒 before 确, so in rising order the refused order
    // moves from row 2 to the top.
    QCOMPARE(cellText(grid, 0, 8), QStringLiteral("已拒绝"));

    // The extension follows what this build can write, so the export is tested whether or not xlsx
    // is available.
    const QString out = f.dir.filePath(bv::server::exporting::canWriteXlsx() ? "sales.xlsx" : "sales.xls");
    h->setFileChooser([out](QWidget *) { return out; });
    h->findChild<QAction *>("actExcel")->trigger();
    QVERIFY(QFileInfo(out).size() > 0);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().kind, QStringLiteral("info"));
    QCOMPARE(f.boxes.shown.first().text,
             QStringLiteral("导出成功，文件已保存到：\n") + QDir::toNativeSeparators(QFileInfo(out).absoluteFilePath()));
}

void TestDeskWindows::callHistorySearchAndDelete()
{
    Fixture f;
    f.call("pc01", "10.0.0.1", at(5, 9));
    f.call("pc02", "10.0.0.2", at(4, 9));
    f.reopen();
    CallHistoryWindow *h = f.records->frmCallHistory();
    RecordGrid *grid = bv::test::child<RecordGrid>(h, "dbgCallHistory");
    QCOMPARE(h->windowTitle(), QStringLiteral("呼叫记录管理"));
    QCOMPARE(h->findChild<QDateEdit *>("dtpBegin")->date(), QDate(2024, 3, 5)); // today by the desk's clock
    QCOMPARE(grid->footerAlignment(3) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    h->findChild<QDateEdit *>("dtpBegin")->setDate(QDate(2024, 3, 5));
    h->findChild<QDateEdit *>("dtpEnd")->setDate(QDate(2024, 3, 5));
    h->findChild<QAction *>("actSearch")->trigger();
    QCOMPARE(viewModel(grid)->rowCount(), 1);
    QCOMPARE(grid->numberText(0), QStringLiteral("1"));
    QVERIFY(h->findChild<QAction *>("actDelete")->isEnabled());
    f.boxes.answers = {Answer::Yes};
    // The list was narrowed to the 5th, so the call deleted is pc01. The grid is then empty and
    // Delete has to switch itself off.
    h->findChild<QAction *>("actDelete")->trigger();
    QCOMPARE(viewModel(grid)->rowCount(), 0);
    QVERIFY(!h->findChild<QAction *>("actDelete")->isEnabled());
    // Today's list on the call page lost the call at once.
    QCOMPARE(viewModel(f.records->callPage()->findChild<bv::server::desk::RecordGrid *>("dbgCallToday"))->rowCount(), 0);
    h->findChild<QAction *>("actAll")->trigger();
    // Dropping the dates brings back the call of the 4th, which shows that one record was deleted
    // and not the whole table.
    QCOMPARE(viewModel(grid)->rowCount(), 1);
}

// Supplies main() with a QApplication, which the widgets need before they can be created. The
// include after it is required because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestDeskWindows)
#include "tst_deskwindows.moc"
