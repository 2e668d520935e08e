// The desk's datagrams on the wire: a real server core on 127.0.0.1 and raw
// clients from different loopback addresses. Confirming an order and
// blocking or lifting a block reach exactly the machine concerned, with the
// bytes the clients expect.

#include "tests/server/net/netfixture.h"

#include "server/desk/core/callblocking.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/core/saleconfirm.h"

#include <QtTest>

using namespace bv::server::net::test;
using bv::server::desk::SendMsgFn;
using bv::server::desk::CallBlocking;
using bv::server::desk::CallTaking;
using bv::server::desk::SaleConfirm;
namespace proto = bv::common::proto;

namespace {

SendMsgFn coreSender(CoreFixture &f)
{
    return [&f](const QString &type, const QString &text, const QString &address) {
        f.core->sendMessage(type, text, address);
    };
}

const QHostAddress kA(QStringLiteral("127.0.0.2"));
const QHostAddress kB(QStringLiteral("127.0.0.3"));

// Message boxes answered by script; a question may first let something
// happen while it is open, as a real modal box runs the event loop and the
// listener records calls and orders meanwhile.
class BusyQuestions : public bv::common::ui::ScriptedMessages {
public:
    std::function<void()> whileAsking;
    bool question(const QString &t) override
    {
        if (auto act = std::exchange(whileAsking, nullptr))
            act();
        return ScriptedMessages::question(t);
    }
};

// Logs a client on and waits for the three welcome datagrams.
bool logon(RawClient &c, const char *name)
{
    c.logon(name);
    return c.waitDatagrams(3);
}

// pc02 from kA and pc03 from kB, both logged on; nulls when either failed.
std::pair<std::unique_ptr<RawClient>, std::unique_ptr<RawClient>> twoMachinesOnLine(CoreFixture &f)
{
    auto a = f.client(kA);
    auto b = f.client(kB);
    if (!a || !b || !logon(*a, "pc02") || !logon(*b, "pc03"))
        return {};
    return {std::move(a), std::move(b)};
}

// Both machines on line and the first one's order of two 可乐 listed as
// open at the desk; nulls when any step failed.
std::pair<std::unique_ptr<RawClient>, std::unique_ptr<RawClient>> firstMachineOrdered(CoreFixture &f)
{
    f.db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values ('G0000000001', '饮料', '可乐', 25000, '瓶', 0)");
    if (!f.start())
        return {};
    auto machines = twoMachinesOnLine(f);
    if (!machines.first)
        return {};
    machines.first->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    if (!QTest::qWaitFor([&] { return f.tables->qSaleNo.recordCount() == 1; }, 5000))
        return {};
    return machines;
}

} // namespace

class TestDeskWire : public QObject {
    Q_OBJECT
private slots:
    void receiptReachesOnlyTheOrderingMachine();
    void takingReachesOnlyTheCallingMachine_data();
    void takingReachesOnlyTheCallingMachine();
    void refusalReachesOnlyTheOrderingMachine();
    void blockAndLiftReachTheMachine();
    void blockAfterSecondCallBlocksTheNewestCaller();
    void blockActsOnTheRowAskedAbout();
    void confirmActsOnTheOrderAskedAbout();
};

void TestDeskWire::receiptReachesOnlyTheOrderingMachine()
{
    CoreFixture f;
    auto [a, b] = firstMachineOrdered(f);
    QVERIFY(a && b);

    f.messages.answers = {bv::common::ui::Answer::Yes};
    SaleConfirm confirm(*f.tables, coreSender(f));
    QVERIFY(confirm.actConfirmSale());
    QVERIFY(a->waitDatagrams(4));
    const proto::Datagram d = a->datagrams().last();
    QCOMPARE(d.type, QByteArray("SendSaleConfirm"));
    const QByteArray expected = gbk("谢谢你购买以下商品：") + '\r' + gbk("商品名称：可乐") + '\r' + gbk("数量：2瓶");
    QCOMPARE(d.payload, expected);
    // On the wire the CR bytes travel escaped inside one line.
    const QByteArray raw = a->lines.last();
    QVERIFY(!raw.contains('\r'));
    QCOMPARE(raw.count(QByteArray("\x7F" "C")), 2);

    // The other machine got nothing: anything sent to it went out ahead
    // of the answer to its own request.
    QVERIFY(b->roundTrip());
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 1);
}

// Taking a call tells the calling machine, and no other, with the
// broadcast datagram every client shows: the acknowledgement, or the reply
// in its place; a second taker sends nothing.
void TestDeskWire::takingReachesOnlyTheCallingMachine_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("heard");
    QTest::newRow("desk, acknowledgement") << "" << "" << "服务员已收到您的呼叫，请稍候";
    QTest::newRow("phone, acknowledgement") << "小王" << "" << "服务员已收到您的呼叫，请稍候";
    QTest::newRow("quick reply") << "" << "马上到" << "马上到";
    QTest::newRow("a text of one's own") << "小王" << "稍等两分钟，马上送到" << "稍等两分钟，马上送到";
}

void TestDeskWire::takingReachesOnlyTheCallingMachine()
{
    QFETCH(QString, by);
    QFETCH(QString, reply);
    QFETCH(QString, heard);
    CoreFixture f;
    QVERIFY(f.start());
    auto [a, b] = twoMachinesOnLine(f);
    QVERIFY(a && b);
    a->datagram("BellCall", proto::callPayload("CFWY"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 1; }, 5000));
    const QString cid = f.tables->qCallToday.value("CID").toString();

    CallTaking taking(*f.tables, coreSender(f));
    QCOMPARE(int(taking.takeCall(cid, by, reply).outcome), int(CallTaking::Outcome::Done));
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendGB"));
    QCOMPARE(a->datagrams().last().payload, proto::toGbk(heard));
    // Taken again by someone else: nothing more for anyone.
    QCOMPARE(int(taking.takeCall(cid, QStringLiteral("小李")).outcome), int(CallTaking::Outcome::TakenAlready));
    QVERIFY(a->roundTrip());
    QVERIFY(b->roundTrip());
    QCOMPARE(a->datagrams().size(), 4);
    QCOMPARE(b->datagrams().size(), 3);
}

// An unchanged client shows the refusal: it is the broadcast datagram, in
// GBK like every text, sent to the one machine.
void TestDeskWire::refusalReachesOnlyTheOrderingMachine()
{
    CoreFixture f;
    auto [a, b] = firstMachineOrdered(f);
    QVERIFY(a && b);

    f.messages.answers = {bv::common::ui::Answer::Yes};
    SaleConfirm confirm(*f.tables, coreSender(f));
    QVERIFY(confirm.actRefuseSale());
    QVERIFY(a->waitDatagrams(4));
    const proto::Datagram d = a->datagrams().last();
    QCOMPARE(d.type, QByteArray("SendGB"));
    QCOMPARE(d.payload, gbk("您订购的 可乐 ×2 未能受理，请联系服务台。"));
    QVERIFY(b->roundTrip());
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 0);
    QCOMPARE(f.rows("Sale"), 1);
}

void TestDeskWire::blockAndLiftReachTheMachine()
{
    CoreFixture f;
    QVERIFY(f.start());
    auto [a, b] = twoMachinesOnLine(f);
    QVERIFY(a && b);
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 1; }, 5000));

    CallBlocking blocking(*f.tables, coreSender(f));
    f.messages.answers = {bv::common::ui::Answer::Yes};
    QVERIFY(blocking.actRejectCall([] { return std::optional<int>(2); }));
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendRejectCall"));
    QCOMPARE(a->datagrams().last().payload, QByteArray("2024-03-15 16:30:05"));

    // The machine logging on again is told the same end by the core.
    auto again = f.client(kA);
    QVERIFY(again);
    again->logon("pc02");
    QVERIFY(again->waitDatagrams(4));
    QCOMPARE(again->datagrams().last().payload, QByteArray("2024-03-15 16:30:05"));

    // Lifting: the first connection from the address hears it, at once.
    f.clock = f.clock.addSecs(60);
    f.messages.answers = {bv::common::ui::Answer::Yes};
    QVERIFY(blocking.actUnRejectCall());
    QVERIFY(a->waitDatagrams(5));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendUnRejectCall"));
    QCOMPARE(a->datagrams().last().payload, QByteArray("2024-03-15 14:31:05"));
    // Nobody else heard it: anything sent to them went out ahead of the
    // answers to their own requests.
    QVERIFY(b->roundTrip());
    QVERIFY(again->roundTrip());
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(again->datagrams().size(), 4);
    QCOMPARE(f.rows("RejectCall"), 0);
}

// The desk sees a call, then a second machine calls: today's list runs
// again and stands on the newest call, so "屏蔽呼叫" blocks that machine.
void TestDeskWire::blockAfterSecondCallBlocksTheNewestCaller()
{
    CoreFixture f;
    QVERIFY(f.start());
    auto [a, b] = twoMachinesOnLine(f);
    QVERIFY(a && b);
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 1; }, 5000));
    QCOMPARE(f.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc02"));
    f.clock = f.clock.addSecs(1);
    b->datagram("BellCall", proto::callPayload("CFWY"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 2; }, 5000));

    CallBlocking blocking(*f.tables, coreSender(f));
    f.messages.answers = {bv::common::ui::Answer::Yes};
    QVERIFY(blocking.actRejectCall([] { return std::optional<int>(1); }));
    QVERIFY(b->waitDatagrams(4));
    QCOMPARE(b->datagrams().last().type, QByteArray("SendRejectCall"));
    QCOMPARE(f.db->scalar("select RCHOST from RejectCall").toString(), QStringLiteral("pc03"));
    QCOMPARE(f.rows("RejectCall"), 1);
    QCOMPARE(a->datagrams().size(), 3);
}

// The question names the machine of the selected call; a call arriving
// while it is open moves the list to the newest call, and the block still
// goes to the machine the desk was asked about.
void TestDeskWire::blockActsOnTheRowAskedAbout()
{
    CoreFixture f;
    BusyQuestions boxes;
    bv::common::ui::setMessages(&boxes);
    QVERIFY(f.start());
    auto [a, b] = twoMachinesOnLine(f);
    QVERIFY(a && b);
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 1; }, 5000));

    boxes.whileAsking = [&] {
        f.clock = f.clock.addSecs(1);
        b->datagram("BellCall", proto::callPayload("CWG"));
        QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 2; }, 5000));
        QCOMPARE(f.tables->qCallToday.value("CHOST").toString(), QStringLiteral("pc03"));
    };
    boxes.answers = {bv::common::ui::Answer::Yes};
    CallBlocking blocking(*f.tables, coreSender(f));
    QVERIFY(blocking.actRejectCall([] { return std::optional<int>(1); }));
    QCOMPARE(f.db->scalar("select RCIP from RejectCall").toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(f.rows("RejectCall"), 1);
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendRejectCall"));
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text,
             QStringLiteral("是否确认屏蔽所选机号的呼叫？\n机号：pc02\nIP地址：127.0.0.2"));
    bv::common::ui::setMessages(&f.messages);
}

// The same for an order: the question names machine, goods and quantity,
// and the order asked about is the one confirmed even if another arrives
// while the question is open.
void TestDeskWire::confirmActsOnTheOrderAskedAbout()
{
    CoreFixture f;
    BusyQuestions boxes;
    bv::common::ui::setMessages(&boxes);
    f.db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values"
               " ('G0000000001', '饮料', '可乐', 25000, '瓶', 0), ('G0000000002', '副食', '面包', 40000, '个', 0)");
    QVERIFY(f.start());
    auto [a, b] = twoMachinesOnLine(f);
    QVERIFY(a && b);
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qSaleNo.recordCount() == 1; }, 5000));
    const QString first = f.tables->qSaleNo.value("SID").toString();

    boxes.whileAsking = [&] {
        f.clock = f.clock.addSecs(1);
        b->datagram("BellSale", proto::salePayload("G0000000002", "5", QByteArray()));
        QVERIFY(QTest::qWaitFor([&] { return f.tables->qSaleNo.recordCount() == 2; }, 5000));
        QCOMPARE(f.tables->qSaleNo.value("SHOST").toString(), QStringLiteral("pc03"));
    };
    boxes.answers = {bv::common::ui::Answer::Yes};
    SaleConfirm confirm(*f.tables, coreSender(f));
    QVERIFY(confirm.actConfirmSale());
    QCOMPARE(f.db->scalar("select SCONFIRM from Sale where SID=?", {first}).toBool(), true);
    QCOMPARE(f.db->scalar("select count(*) from Sale where SCONFIRM").toInt(), 1);
    QCOMPARE(f.tables->qSaleNo.value("SHOST").toString(), QStringLiteral("pc03"));
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().payload,
             gbk("谢谢你购买以下商品：") + '\r' + gbk("商品名称：可乐") + '\r' + gbk("数量：2瓶"));
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text,
             QStringLiteral("是否确认这笔交易？\n机号：pc02\n商品名称：可乐\n数量：2瓶"));
    bv::common::ui::setMessages(&f.messages);
}

QTEST_GUILESS_MAIN(TestDeskWire)
#include "tst_deskwire.moc"
