// The desk's pages of today without windows: call blocking and lifting,
// order confirmation and its receipt. Real SQLite files in a temporary
// folder, a fixed clock, scripted message boxes and a recording datagram
// sender.

#include "server/desk/core/callblocking.h"
#include "server/desk/core/historybrowser.h"
#include "server/desk/core/saleconfirm.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QtTest>

using namespace bv::server::desk;
using bv::server::data::DataSetState;
using bv::server::data::Money;
using bv::server::desk::test::at;
using bv::server::desk::test::Desk;
using bv::server::desk::test::Sent;
using bv::common::ui::Answer;

// Drives CallBlocking and SaleConfirm the way the desk's buttons do, then compares what they left
// behind: rows in the database, boxes shown and datagrams sent. Slots that need records build
// their own Desk, so the tables, clock, scripted answers and sent list start fresh and the slots
// can run in any order. The act... methods work on the list's current row and ask first, while
// rejectCall, confirmSale and refuseSale take the machine or order directly and return a result.
// The thread through the cases is that a datagram follows a stored change, and that a declined
// question or failed write sends nothing.
class TestDeskToday : public QObject {
    Q_OBJECT
private slots:
    // blocking
    void blockEnd_data();
    void blockEnd();
    void blockTwiceKeepsOneRowWithLastEnd();
    void blockUsesSelectedCallsAddress();
    void blockStopsOnNoOrCancelOrEmpty_data();
    void blockStopsOnNoOrCancelOrEmpty();
    void blockNotStoredSendsNothing();
    void liftSendsToRemovedRowsMachine();
    void liftStopsOnNoOrEmpty();

    // confirmation
    void receiptText();
    void confirmMovesOrderAndSendsOneReceipt();
    void confirmDeletedGoodsHasEmptyNameAndNoUnit();
    void confirmFindsOrderHiddenByHistoryFilter();
    void confirmUnknownOrderDoesNothing();
    void confirmStopsOnNoOrEmpty();

    // refusal
    void refuseLeavesOpenListAndTellsTheMachine();
    void orderSettledOnlyOnce();
    void orderSettledWhileTheQuestionIsOpen();
    void refuseStopsOnNoEmptyOrFailedWrite();
};

namespace {

// Answers Yes, after running `meanwhile` as if another place acted while
// the question was open.
class MeanwhileMessages : public bv::common::ui::ScriptedMessages {
public:
    // May stay empty, in which case the question is simply answered Yes.
    std::function<void()> meanwhile;
    bool question(const QString &t) override
    {
        // Called to record the question like any other box; its scripted answer is discarded, so
        // this class needs no entries in `answers`.
        ScriptedMessages::question(t);
        if (meanwhile)
            meanwhile();
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------- blocking

void TestDeskToday::blockEnd_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QDateTime>("end");
    // 10:20:30.999 plus 3 hours must give 13:20:30 with no milliseconds. QDateTime compares them
    // too, so a leftover .999 would fail here.
    QTest::newRow("fraction dropped") << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 999)) << 3
                                      << at(5, 13, 20, 30);
    // 23:30 plus 12 hours is 11:30 on the 6th, so the date has to move along with the time.
    QTest::newRow("across midnight") << at(5, 23, 30) << 12 << at(6, 11, 30);
    QTest::newRow("one hour") << at(5, 0, 0) << 1 << at(5, 1, 0);
}

void TestDeskToday::blockEnd()
{
    QFETCH(QDateTime, now);
    QFETCH(int, hours);
    QFETCH(QDateTime, end);
    QCOMPARE(CallBlocking::blockEnd(now, hours), end);
    // The choices offered run from 1 to 12 hours; the count and both ends are checked, not the
    // entries between.
    QCOMPARE(CallBlocking::hourEntries().size(), 12);
    QCOMPARE(CallBlocking::hourEntries().first(), QStringLiteral("1小时"));
    QCOMPARE(CallBlocking::hourEntries().last(), QStringLiteral("12小时"));
}

void TestDeskToday::blockTwiceKeepsOneRowWithLastEnd()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    // Called without a question. A 5-hour block ending at 15:20:30 means the fixture's clock
    // starts at 10:20:30 on the 5th.
    QCOMPARE(b.rejectCall("pc07", "192.168.0.7", 5), at(5, 15, 20, 30));
    // From 11:00 a 2-hour block ends at 13:00, before the first block's 15:20:30, so code that
    // kept the later of the two ends would fail.
    d.now = at(5, 11, 0);
    // A shorter block replaces a longer one: the last block wins.
    QCOMPARE(b.rejectCall("pc07b", "192.168.0.7", 2), at(5, 13, 0));
    QCOMPARE(d.count("select count(*) from RejectCall"), 1);
    // The address identifies the row: the second call came under another machine name, and that
    // name replaces the stored one.
    QCOMPARE(d.db->scalar("select RCHOST from RejectCall").toString(), QStringLiteral("pc07b"));
    QCOMPARE(d.db->scalar("select RCDATE from RejectCall").toDateTime(), at(5, 13, 0));
    // Both blocks were announced although one row remains, because the machine has to learn its
    // new end.
    QCOMPARE(d.sent, (QList<Sent>{{"SendRejectCall", "2024-03-05 15:20:30", "192.168.0.7"},
                                  {"SendRejectCall", "2024-03-05 13:00:00", "192.168.0.7"}}));
    // Another address gets its own row; addresses are compared whole.
    b.rejectCall("pc70", "192.168.0.70", 1);
    QCOMPARE(d.count("select count(*) from RejectCall"), 2);
    QCOMPARE(d.tables->tRejectCall.recordCount(), 2);
}

void TestDeskToday::blockUsesSelectedCallsAddress()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.call("pc02", "10.0.0.2", at(5, 9, 5));
    d.call("pc01", "10.0.0.1", at(5, 9, 10));
    d.call("pc09", "10.0.0.9", at(4, 9, 10)); // yesterday: not listed
    d.refreshAll();
    d.tables->qCallToday.requery();
    QCOMPARE(d.tables->qCallToday.recordCount(), 3);

    CallBlocking b(*d.tables, d.sender());
    int asked = 0;
    // Stands in for the hours dialog and counts how often it is opened; an empty optional would
    // mean the dialog was cancelled.
    auto choose = [&asked] { ++asked; return std::optional<int>(2); };
    // Newest first: the first row is pc01's second call.
    d.boxes.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    QVERIFY(b.actRejectCall(choose));
    // Rows count from 0, newest first: 0 is pc01 at 9:10, 1 is pc02 at 9:05, 2 is pc01 at 9:00.
    d.tables->qCallToday.moveTo(1); // pc02
    QVERIFY(b.actRejectCall(choose));
    d.tables->qCallToday.moveTo(2); // pc01's first call: same row again
    QVERIFY(b.actRejectCall(choose));
    QCOMPARE(asked, 3);
    // Three blocks on two addresses give two rows but three datagrams, as a repeated block updates
    // its row and is still sent.
    QCOMPARE(d.count("select count(*) from RejectCall"), 2);
    QCOMPARE(d.sent.size(), 3);
    QCOMPARE(d.sent.at(0).address, QStringLiteral("10.0.0.1"));
    QCOMPARE(d.sent.at(1).address, QStringLiteral("10.0.0.2"));
    QCOMPARE(d.sent.at(2).address, QStringLiteral("10.0.0.1"));
    // Each question names the machine it is about.
    QCOMPARE(d.boxes.shown.size(), 3);
    QCOMPARE(d.boxes.shown.at(0).text, QStringLiteral("是否确认屏蔽所选机号的呼叫？\n机号：pc01\nIP地址：10.0.0.1"));
    QCOMPARE(d.boxes.shown.at(1).text, QStringLiteral("是否确认屏蔽所选机号的呼叫？\n机号：pc02\nIP地址：10.0.0.2"));
    QCOMPARE(d.boxes.shown.first().kind, QStringLiteral("question"));
}

void TestDeskToday::blockStopsOnNoOrCancelOrEmpty_data()
{
    QTest::addColumn<bool>("withCall");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialogOk");
    QTest::addColumn<int>("boxes");
    // The answer is Yes and the dialog would return hours, so the empty list is the one thing that
    // can stop this case.
    QTest::newRow("empty list: no question") << false << int(Answer::Yes) << true << 0;
    QTest::newRow("answered No") << true << int(Answer::No) << true << 1;
    // One box is expected even though no hours were chosen, which fixes the order: the question
    // comes before the hours dialog.
    QTest::newRow("dialog cancelled") << true << int(Answer::Yes) << false << 1;
}

void TestDeskToday::blockStopsOnNoOrCancelOrEmpty()
{
    QFETCH(bool, withCall);
    QFETCH(int, answer);
    QFETCH(bool, dialogOk);
    QFETCH(int, boxes);
    Desk d;
    if (withCall) {
        d.call("pc01", "10.0.0.1", at(5, 9, 0));
        d.tables->qCallToday.requery();
    }
    d.boxes.answers = {Answer(answer)};
    CallBlocking b(*d.tables, d.sender());
    // One body serves the three cases: whichever step stops the action, it returns false, stores
    // no row and sends nothing.
    QVERIFY(!b.actRejectCall([dialogOk] { return dialogOk ? std::optional<int>(1) : std::nullopt; }));
    QCOMPARE(d.boxes.shown.size(), boxes);
    QCOMPARE(d.count("select count(*) from RejectCall"), 0);
    QVERIFY(d.sent.isEmpty());
}

void TestDeskToday::blockNotStoredSendsNothing()
{
    Desk d;
    d.call("pc01", "10.0.0.1", at(5, 9, 0));
    d.tables->qCallToday.requery();
    // Broken after the call was inserted and listed, so the question and the hours dialog go
    // through and the failure comes at the store itself.
    d.breakWrites("RejectCall");
    d.boxes.answers = {Answer::Yes};
    CallBlocking b(*d.tables, d.sender());
    QVERIFY(!b.actRejectCall([] { return std::optional<int>(3); }));
    QVERIFY(d.sent.isEmpty());
    // The question first, then the error box reporting the failed write.
    QCOMPARE(d.boxes.shown.size(), 2);
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QCOMPARE(d.tables->tRejectCall.state(), DataSetState::Browse); // the list stays usable
}

void TestDeskToday::liftSendsToRemovedRowsMachine()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    b.rejectCall("pc01", "10.0.0.1", 1);
    b.rejectCall("pc02", "10.0.0.2", 1);
    d.now = at(5, 12, 0); // pc01's and pc02's blocks have ended, still listed
    // Drops the two block datagrams so the comparison below sees the lift alone.
    d.sent.clear();
    auto &list = d.tables->tRejectCall;
    // actUnRejectCall lifts the current row. Choosing the second machine shows that the address
    // comes from the removed row and not from the row that is current after the removal.
    QVERIFY(list.locate("RCIP", "10.0.0.2"));
    d.boxes.answers = {Answer::Yes, Answer::Yes};
    QVERIFY(b.actUnRejectCall());
    // The text is the moment of lifting, 12:00:00 on the clock, and not the block's own end, which
    // was an hour after it was set.
    QCOMPARE(d.sent, (QList<Sent>{{"SendUnRejectCall", "2024-03-05 12:00:00", "10.0.0.2"}}));
    QCOMPARE(list.recordCount(), 1);
    // The last one: the list becomes empty, the datagram still goes out.
    d.now = at(6, 0, 0); // exactly midnight: the date alone
    QVERIFY(b.actUnRejectCall());
    QCOMPARE(d.sent.last(), (Sent{"SendUnRejectCall", "2024-03-06", "10.0.0.1"}));
    QCOMPARE(list.recordCount(), 0);
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认取消所选机号的呼叫屏蔽？"));
}

void TestDeskToday::liftStopsOnNoOrEmpty()
{
    Desk d;
    CallBlocking b(*d.tables, d.sender());
    // With nothing listed the action returns before asking, so no answer has to be scripted.
    QVERIFY(!b.actUnRejectCall());
    QVERIFY(d.boxes.shown.isEmpty());
    b.rejectCall("pc01", "10.0.0.1", 1);
    d.sent.clear();
    d.boxes.answers = {Answer::No};
    QVERIFY(!b.actUnRejectCall());
    QCOMPARE(d.count("select count(*) from RejectCall"), 1);
    QVERIFY(d.sent.isEmpty());
}

// ---------------------------------------------------------------- confirmation

void TestDeskToday::receiptText()
{
    const QString t = SaleConfirm::receiptText("可乐", "2", "瓶");
    // The receipt's three lines are separated by a bare carriage return, giving two breaks; the
    // checks below make sure no line feed slips in.
    QCOMPARE(t, QStringLiteral("谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶"));
    QVERIFY(!t.contains(QLatin1Char('\n')));
    QCOMPARE(t.count(QChar(0x0D)), 2);
}

void TestDeskToday::confirmMovesOrderAndSendsOneReceipt()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    const QString sid = d.sale("G0000000001", 2, "10.0.0.2", at(5, 9, 30));
    d.refreshAll();
    auto &no = d.tables->qSaleNo;
    auto &yes = d.tables->qSaleYes;
    no.requery();
    QCOMPARE(no.recordCount(), 2);
    QCOMPARE(no.value("SID").toString(), sid); // newest first
    // One bottle and two bottles at 2.5 each: 2.5 + 5 = 7.5.
    QCOMPARE(no.sum("SSUM").value<Money>(), *Money::parse("7.5"));

    d.boxes.answers = {Answer::Yes};
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(c.actConfirmSale());
    QCOMPARE(d.boxes.shown.first().text, QStringLiteral("是否确认这笔交易？\n机号：pc2\n商品名称：可乐\n数量：2瓶"));
    QCOMPARE(d.sent, (QList<Sent>{{"SendSaleConfirm", "谢谢你购买以下商品：\r商品名称：可乐\r数量：2瓶", "10.0.0.2"}}));
    // The test does not requery here, so actConfirmSale itself has to bring both of today's lists
    // up to date.
    QCOMPARE(no.recordCount(), 1);
    QCOMPARE(yes.recordCount(), 1);
    QCOMPARE(yes.value("SID").toString(), sid);
    QCOMPARE(yes.value("SSUM").value<Money>(), *Money::parse("5"));
    QCOMPARE(d.db->scalar("select SCONFIRM from Sale where SID=?", {sid}).toBool(), true);
}

void TestDeskToday::confirmDeletedGoodsHasEmptyNameAndNoUnit()
{
    Desk d;
    // No goods is stored under this id, which is how an order looks once its goods has been
    // deleted. It can still be confirmed; the receipt has an empty name and the bare quantity,
    // with no unit.
    const QString sid = d.sale("G0000000099", 3, "10.0.0.3", at(5, 9, 0));
    SaleConfirm c(*d.tables, d.sender());
    QCOMPARE(c.confirmSale(sid), SaleConfirm::Outcome::Done);
    QCOMPARE(d.sent.size(), 1);
    QCOMPARE(d.sent.first().text, QStringLiteral("谢谢你购买以下商品：\r商品名称：\r数量：3"));
}

void TestDeskToday::confirmFindsOrderHiddenByHistoryFilter()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    const QString sid = d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    d.refreshAll();
    // The sale history left a narrowing on the Sale data set that hides it.
    SaleHistoryBrowser h(d.tables->tSale, d.tables->sales);
    // The order is from March 2024 and the search covers two days in 2020, so tSale shows no rows.
    // confirmSale must therefore find the order by its SID without relying on what that data set
    // currently lists.
    h.actSearch(QDate(2020, 1, 1), QDate(2020, 1, 2), false);
    QCOMPARE(d.tables->tSale.recordCount(), 0);
    SaleConfirm c(*d.tables, d.sender());
    QCOMPARE(c.confirmSale(sid), SaleConfirm::Outcome::Done);
    QCOMPARE(d.sent.size(), 1);
    QVERIFY(d.tables->tSale.filtered()); // the history keeps its narrowing
}

void TestDeskToday::confirmUnknownOrderDoesNothing()
{
    Desk d;
    SaleConfirm c(*d.tables, d.sender());
    QCOMPARE(c.confirmSale("S0000000042"), SaleConfirm::Outcome::NotFound);
    QCOMPARE(c.confirmSale("x' or '1'='1"), SaleConfirm::Outcome::NotFound);
    QCOMPARE(c.refuseSale("S0000000042"), SaleConfirm::Outcome::NotFound);
    QVERIFY(d.sent.isEmpty());
}

void TestDeskToday::confirmStopsOnNoOrEmpty()
{
    Desk d;
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(!c.actConfirmSale());
    QVERIFY(d.boxes.shown.isEmpty());
    d.sale("G1", 1, "10.0.0.1", at(5, 9, 0));
    d.tables->qSaleNo.requery();
    d.boxes.answers = {Answer::No};
    QVERIFY(!c.actConfirmSale());
    // Its goods is not in the catalogue: no name, the quantity alone.
    QCOMPARE(d.boxes.shown.last().text, QStringLiteral("是否确认这笔交易？\n机号：pc1\n商品名称：\n数量：1"));
    QVERIFY(d.sent.isEmpty());
    QCOMPARE(d.count("select count(*) from Sale where SCONFIRM"), 0);
    // A failed post: the error box, no receipt, still unconfirmed.
    d.breakWrites("Sale");
    // The earlier No was used up by the first attempt, so this one needs its own answer to get as
    // far as the write.
    d.boxes.answers = {Answer::Yes};
    QVERIFY(!c.actConfirmSale());
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QVERIFY(d.sent.isEmpty());
    QCOMPARE(d.count("select count(*) from Sale where SCONFIRM"), 0);
}

// ---------------------------------------------------------------- refusal

void TestDeskToday::refuseLeavesOpenListAndTellsTheMachine()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    const QString older = d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    const QString sid = d.sale("G0000000001", 2, "10.0.0.2", at(5, 9, 30));
    d.refreshAll();
    auto &no = d.tables->qSaleNo;
    QCOMPARE(no.value("SID").toString(), sid);

    d.boxes.answers = {Answer::Yes};
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(c.actRefuseSale());
    QCOMPARE(d.boxes.shown.first().text,
             QStringLiteral("是否拒绝这笔订单？顾客会收到未能受理的消息。\n机号：pc2\n商品名称：可乐\n数量：2瓶"));
    // To the ordering machine only, as the broadcast text every client shows.
    QCOMPARE(d.sent, (QList<Sent>{{"SendGB", "您订购的 可乐 ×2 未能受理，请联系服务台。", "10.0.0.2"}}));
    // The refused order leaves the open list without a requery in the test, and the older order
    // becomes the current row.
    QCOMPARE(no.recordCount(), 1);
    QCOMPARE(no.value("SID").toString(), older);
    QCOMPARE(d.tables->qSaleYes.recordCount(), 0);
    // Kept, unconfirmed and marked; the whole table still lists it.
    QCOMPARE(d.db->select("select SCONFIRM, SREFUSED from Sale where SID=?", {sid}).first(),
             (QVariantList{false, true}));
    d.tables->tSale.refresh();
    QCOMPARE(d.tables->tSale.recordCount(), 2);
    // A goods deleted since the order: the customer still learns of it.
    QCOMPARE(SaleConfirm::refusalText(QString(), "3"), QStringLiteral("您订购的 商品 ×3 未能受理，请联系服务台。"));
}

// An order is settled once, as confirmed or refused, and the first outcome stands. Each later
// attempt reports which one it was, whichever of the two actions is tried.
void TestDeskToday::orderSettledOnlyOnce()
{
    using Outcome = SaleConfirm::Outcome;
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    const QString confirmed = d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    const QString refused = d.sale("G0000000001", 1, "10.0.0.2", at(5, 9, 5));
    SaleConfirm c(*d.tables, d.sender());
    QCOMPARE(c.confirmSale(confirmed), Outcome::Done);
    QCOMPARE(c.refuseSale(refused), Outcome::Done);
    // One receipt and one refusal notice; the same count is expected again after the four repeated
    // attempts.
    QCOMPARE(d.sent.size(), 2);
    // A second click, or a second place acting on the same order: nothing
    // changes and nothing more reaches the machine.
    QCOMPARE(c.confirmSale(confirmed), Outcome::AlreadyConfirmed);
    QCOMPARE(c.refuseSale(confirmed), Outcome::AlreadyConfirmed);
    QCOMPARE(c.confirmSale(refused), Outcome::AlreadyRefused);
    QCOMPARE(c.refuseSale(refused), Outcome::AlreadyRefused);
    QCOMPARE(d.sent.size(), 2);
    QCOMPARE(d.db->select("select SID, SCONFIRM, SREFUSED from Sale order by SID"),
             (QList<QVariantList>{{confirmed, true, false}, {refused, false, true}}));
}

void TestDeskToday::orderSettledWhileTheQuestionIsOpen()
{
    Desk d;
    d.goods("G0000000001", "饮料", "可乐", "2.5", "瓶");
    const QString sid = d.sale("G0000000001", 1, "10.0.0.1", at(5, 9, 0));
    d.refreshAll();
    MeanwhileMessages boxes;
    // Replaces the message boxes for the whole program, so Desk's own must be put back before
    // `boxes` goes out of scope.
    bv::common::ui::setMessages(&boxes);
    SaleConfirm c(*d.tables, d.sender());
    // refuseSale asks no question, so it does not run this hook again while the confirmation's
    // question is still open.
    boxes.meanwhile = [&] { QCOMPARE(c.refuseSale(sid), SaleConfirm::Outcome::Done); };
    d.sent.clear();
    // The order was open when the question appeared and refused by the time Yes came back. The
    // state has to be checked after the answer, or the customer would get a refusal and a receipt
    // for the same order.
    QVERIFY(!c.actConfirmSale());
    QCOMPARE(boxes.shown.last().kind, QStringLiteral("info"));
    QCOMPARE(boxes.shown.last().text, QStringLiteral("这笔订单已经被拒绝了，不能再处理。"));
    QCOMPARE(d.sent.size(), 1); // the refusal only, no receipt
    QCOMPARE(d.sent.first().type, QStringLiteral("SendGB"));
    bv::common::ui::setMessages(&d.boxes);
}

void TestDeskToday::refuseStopsOnNoEmptyOrFailedWrite()
{
    Desk d;
    SaleConfirm c(*d.tables, d.sender());
    QVERIFY(!c.actRefuseSale());
    QVERIFY(d.boxes.shown.isEmpty());
    d.sale("G1", 1, "10.0.0.1", at(5, 9, 0));
    d.tables->qSaleNo.requery();
    d.boxes.answers = {Answer::No};
    QVERIFY(!c.actRefuseSale());
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("question"));
    QVERIFY(d.sent.isEmpty());
    // A failed write: the error box, nothing sent, the order still open.
    d.breakWrites("Sale");
    d.boxes.answers = {Answer::Yes};
    QVERIFY(!c.actRefuseSale());
    QCOMPARE(d.boxes.shown.last().kind, QStringLiteral("error"));
    QVERIFY(d.sent.isEmpty());
    // The failed write leaves SREFUSED unset, so the order can still be confirmed or refused
    // later.
    QCOMPARE(d.count("select count(*) from Sale where SREFUSED"), 0);
}

// Runs without a GUI application object, so the classes tested here must not create widgets; their
// boxes go through the replaceable messages object.
QTEST_GUILESS_MAIN(TestDeskToday)
#include "tst_desktoday.moc"
