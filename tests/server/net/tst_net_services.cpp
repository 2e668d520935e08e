// The two services the desk uses to reach clients, over real TCP on
// 127.0.0.1: sendMessage (to the first connection of an address, or to all)
// and IP2Host, with addresses compared whole.

#include "netfixture.h"

#include <QSignalSpy>

using namespace bv::common;
using namespace bv::server::net;
using namespace bv::server::net::test;

namespace {
const QString CR = QStringLiteral("\r");
const QHostAddress kLocal1(QStringLiteral("127.0.0.1"));
const QHostAddress kLocal2(QStringLiteral("127.0.0.2"));
// Its text begins with the whole text of kLocal1, so a comparison by prefix or substring would
// take one for the other.
const QHostAddress kLocal10(QStringLiteral("127.0.0.10"));
} // namespace

// Each test gets a started fixture of its own from init(), dropped in cleanup(), so connections
// and datagram counts begin at zero every time.
class TestNetServices : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreFixture> f;

private slots:
    void init()
    {
        f = std::make_unique<CoreFixture>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void sendMsgToAddressWithTwoConnections()
    {
        auto a = f->client();
        auto b = f->client();
        auto other = f->client(kLocal2);
        QVERIFY(a && b && other);
        QVERIFY(f->waitConnections(3));
        f->core->sendMessage("SendGB", QStringLiteral("你好"), "127.0.0.1");
        QVERIFY(a->waitDatagrams(1));
        // The zero counts below mean something only after a round trip on each connection; without
        // it, a datagram still on its way would be missed.
        QVERIFY(b->roundTrip());
        QVERIFY(other->roundTrip());
        QCOMPARE(b->datagrams().size(), 0);
        QCOMPARE(other->datagrams().size(), 0);
        QCOMPARE(bv::common::proto::fromGbk(a->datagrams().first().payload), QStringLiteral("你好"));

        // No match: nothing, no error.
        f->core->sendMessage("SendGB", "x", "127.0.0.3");
        // Empty address: every connection, logged on or not.
        f->core->sendMessage("SendGB", QStringLiteral("全体"), QString());
        QVERIFY(a->waitDatagrams(2));
        QVERIFY(b->waitDatagrams(1));
        QVERIFY(other->waitDatagrams(1));
        QVERIFY(b->roundTrip());
        QCOMPARE(b->datagrams().size(), 1);
    }

    void sendMsgEscapesPayload()
    {
        auto a = f->client();
        QVERIFY(a);
        QVERIFY(f->waitConnections(1));
        const QString text = QStringLiteral("谢谢你购买以下商品：") + CR + QStringLiteral("数量：2瓶");
        f->core->sendMessage("SendSaleConfirm", text, "127.0.0.1");
        QVERIFY(a->waitDatagrams(1));
        QVERIFY(!a->lines.at(1).contains('\r'));
        // The raw line holds no CR, yet the decoded payload gives back the whole text with its CR,
        // so escaping must lose nothing.
        QCOMPARE(bv::common::proto::fromGbk(a->datagrams().first().payload), text);
    }

    void sendMsgRefusesBadType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "SendDatagramToClient: DGramType is empty";
        QTest::newRow("space") << "Send GB" << "SendDatagramToClient: DGramType contains an invalid character";
        QTest::newRow("non-ASCII") << QStringLiteral("发送") << "SendDatagramToClient: DGramType contains an invalid character";
    }
    // No client is connected here, so a bad type has to raise the error even when there is nobody
    // to send to.
    void sendMsgRefusesBadType()
    {
        QFETCH(QString, type);
        QFETCH(QString, message);
        try {
            f->core->sendMessage(type, "x");
            QFAIL("no error");
        } catch (const NetError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void addressesComparedWhole()
    {
        CoreFixture g;
        g.core->setPeerAddressMapper([](const QHostAddress &a, quint16) {
            return a.toString().replace(QStringLiteral("127.0.0."), QStringLiteral("192.168.0."));
        });
        QVERIFY(g.start());
        auto one = g.client(kLocal1);
        auto ten = g.client(kLocal10);
        QVERIFY(one && ten);
        ten->logon("m10");
        QVERIFY(ten->waitDatagrams(3));
        one->logon("m1");
        QVERIFY(one->waitDatagrams(3));
        QCOMPARE(g.rows("OnLine"), 2);
        QCOMPARE(g.core->hostOfAddress("192.168.0.1"), QStringLiteral("m1"));
        QCOMPARE(g.core->hostOfAddress("192.168.0.10"), QStringLiteral("m10"));
        // A prefix of both addresses matches neither.
        QCOMPARE(g.core->hostOfAddress("192.168.0"), QString());

        g.core->sendMessage("SendGB", "hi", "192.168.0.1");
        QVERIFY(one->waitDatagrams(4));
        QVERIFY(ten->roundTrip());
        QCOMPARE(ten->datagrams().size(), 3);

        // A block of .10 is not sent to .1.
        g.db->exec("insert into RejectCall (RCIP, RCHOST, RCDATE) values ('192.168.0.10', 'm10', ?)",
                   {g.clock.addSecs(3600)});
        one->logon("m1");
        // Three datagrams from the first logon, one "hi" and three from this logon make 7; the
        // exact count after the round trip shows that the block added none.
        QVERIFY(one->waitDatagrams(7));
        QVERIFY(one->roundTrip());
        QCOMPARE(one->datagrams().size(), 7);

        // The spy exists before the call is sent, so the signal cannot be missed, and the row is
        // read only after it.
        QSignalSpy recorded(g.core.get(), &ServerCore::callRecorded);
        ten->datagram("BellCall", "@CWG#");
        QVERIFY(recorded.wait(5000));
        QCOMPARE(g.db->scalar("select CHOST from Call").toString(), QStringLiteral("m10"));

        // Dropping .10 must clear its host alone and leave m1 in place.
        ten->sock.disconnectFromHost();
        QVERIFY(g.waitConnections(1));
        QCOMPARE(g.core->hostOfAddress("192.168.0.1"), QStringLiteral("m1"));
        QCOMPARE(g.core->hostOfAddress("192.168.0.10"), QString());
    }
};

QTEST_GUILESS_MAIN(TestNetServices)
#include "tst_net_services.moc"
