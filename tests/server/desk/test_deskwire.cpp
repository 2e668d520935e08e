// The desk's datagrams on the wire: a real server core on 127.0.0.1 and raw
// clients from different loopback addresses. Confirming an order and
// blocking or lifting a block reach exactly the machine concerned, with the
// bytes the clients expect.

#include "tests/server/net/netfixture.h"

#include "server/desk/callblock.h"
#include "server/desk/saleconfirm.h"

#include <QtTest>

using namespace bv::net::test;
using bv::desk::SendMsgFn;
using bv::desk::TCallBlocking;
using bv::desk::TSaleConfirm;
namespace proto = bv::proto;

namespace {

SendMsgFn coreSender(CoreFixture &f)
{
    return [&f](const QString &type, const QString &text, const QString &address) {
        f.core->SendMsg(type, text, address);
    };
}

const QHostAddress kA(QStringLiteral("127.0.0.2"));
const QHostAddress kB(QStringLiteral("127.0.0.3"));

// Logs a client on and waits for the three welcome datagrams.
bool logon(RawClient &c, const char *name)
{
    c.logon(name);
    return c.waitDatagrams(3);
}

} // namespace

class TestDeskWire : public QObject {
    Q_OBJECT
private slots:
    void receiptReachesOnlyTheOrderingMachine();
    void blockAndLiftReachTheMachine();
};

void TestDeskWire::receiptReachesOnlyTheOrderingMachine()
{
    CoreFixture f;
    f.db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values ('G0000000001', '饮料', '可乐', 25000, '瓶', 0)");
    QVERIFY(f.start());
    auto a = f.client(kA);
    auto b = f.client(kB);
    QVERIFY(a && b);
    QVERIFY(logon(*a, "pc02"));
    QVERIFY(logon(*b, "pc03"));

    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qSaleNo.recordCount() == 1; }, 5000));

    f.messages.answers = {bv::ui::Answer::Yes};
    TSaleConfirm confirm(*f.tables, coreSender(f));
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

    QTest::qWait(50);
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(f.tables->qSaleNo.recordCount(), 0);
    QCOMPARE(f.tables->qSaleYes.recordCount(), 1);
}

void TestDeskWire::blockAndLiftReachTheMachine()
{
    CoreFixture f;
    QVERIFY(f.start());
    auto a = f.client(kA);
    auto b = f.client(kB);
    QVERIFY(a && b);
    QVERIFY(logon(*a, "pc02"));
    QVERIFY(logon(*b, "pc03"));
    a->datagram("BellCall", proto::callPayload("CWG"));
    QVERIFY(QTest::qWaitFor([&] { return f.tables->qCallToday.recordCount() == 1; }, 5000));

    TCallBlocking blocking(*f.tables, coreSender(f));
    f.messages.answers = {bv::ui::Answer::Yes};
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
    f.messages.answers = {bv::ui::Answer::Yes};
    QVERIFY(blocking.actUnRejectCall());
    QVERIFY(a->waitDatagrams(5));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendUnRejectCall"));
    QCOMPARE(a->datagrams().last().payload, QByteArray("2024-03-15 14:31:05"));
    QTest::qWait(50);
    QCOMPARE(b->datagrams().size(), 3);
    QCOMPARE(again->datagrams().size(), 4);
    QCOMPARE(f.rows("RejectCall"), 0);
}

QTEST_GUILESS_MAIN(TestDeskWire)
#include "test_deskwire.moc"
