// Sold out and stock from the phone page: "售罄" on an order marks its
// goods sold out and leaves the order open; a confirmation that would take
// more than the stock holds is answered 409 in Chinese with the figures,
// says the order is still open, and changes nothing. Real HTTP on
// 127.0.0.1, a real core and a raw machine.

#include "tests/server/phone/phonefixture.h"
#include "tests/support/testmain.h"

#include <QtTest>

using namespace bv::server::phone::test;
using bv::server::desk::SaleConfirm;
namespace proto = bv::common::proto;

namespace {

const QHostAddress kA(QStringLiteral("127.0.0.2"));

} // namespace

class TestPhoneStock : public QObject {
    Q_OBJECT
private slots:
    void soldOutAndShortStock();
};

void TestPhoneStock::soldOutAndShortStock()
{
    PhoneFixture f;
    QVERIFY(f.startAll());
    f.db->exec("update Goods set GSTOCK=1 where GID='G0000000001'");
    const QByteArray token = f.login();
    auto a = f.client(kA);
    QVERIFY(a);
    a->logon("pc02");
    QVERIFY(a->waitDatagrams(3));
    a->datagram("BellSale", proto::salePayload("G0000000001", "2", QByteArray()));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, kWaitMs));
    const QString sid = f.db->scalar("select SID from Sale").toString();

    // Two ordered, one left: the phone cannot ask, so it is told.
    const Answer shortAnswer = f.post(QStringLiteral("/api/orders/%1/confirm").arg(sid), token, f.ownOrigin());
    QCOMPARE(shortAnswer.status, 409);
    QCOMPARE(shortAnswer.json().value(QStringLiteral("error")).toString(),
             QStringLiteral("库存不足：可乐 还剩 1 瓶，这笔订单要 2 瓶。请到服务台处理。"));
    QCOMPARE(shortAnswer.json().value(QStringLiteral("open")).toBool(), true);
    QCOMPARE(f.db->select("select SCONFIRM, SREFUSED from Sale"), (QList<QVariantList>{{false, false}}));
    QCOMPARE(f.db->scalar("select GSTOCK from Goods").toLongLong(), 1);

    // "售罄" from the order: its goods leaves the catalogue, the order stays.
    const Answer soldOut = f.post(QStringLiteral("/api/orders/%1/soldout").arg(sid), token, f.ownOrigin());
    QCOMPARE(soldOut.status, 200);
    QCOMPARE(soldOut.json().value(QStringLiteral("goods")).toString(), QStringLiteral("可乐"));
    QCOMPARE(f.db->scalar("select GSOLDOUT from Goods").toBool(), true);
    QCOMPARE(f.tables->qSaleNo.recordCount(), 1);
    // Not without the page's own origin, and not for an order that is gone.
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/soldout").arg(sid), token, "http://elsewhere.example").status, 403);
    QCOMPARE(f.post(QStringLiteral("/api/orders/S9999999999/soldout"), token, f.ownOrigin()).status, 404);

    // The refusal takes nothing from the stock; the machine hears of it.
    QCOMPARE(f.post(QStringLiteral("/api/orders/%1/refuse").arg(sid), token, f.ownOrigin()).status, 200);
    QCOMPARE(f.db->scalar("select GSTOCK from Goods").toLongLong(), 1);
    QVERIFY(a->waitDatagrams(4));
    QCOMPARE(a->datagrams().last().type, QByteArray("SendGB"));
}

BV_TEST_GUILESS_MAIN(TestPhoneStock)
#include "tst_phone_stock.moc"
