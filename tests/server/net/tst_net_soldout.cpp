// A goods marked sold out ("售罄") leaves the customers' catalogue at once,
// whatever the statement and whether the desk lets machines read every
// table; an order for it that still arrives (a window opened before) is not
// taken: the machine hears "商品已售罄" as a desk text and the desk gets a
// line in the problem log. Real TCP on 127.0.0.1, a real database file.

#include "netfixture.h"

#include "client/core/goodscatalog.h"
#include "common/log/problemlog.h"
#include "server/data/settings.h"

#include <QSignalSpy>

using namespace bv::server::net::test;
namespace proto = bv::common::proto;
using bv::server::data::Money;
using bv::test::Reply;

namespace {

// The GNAME column of a reply's rows, decoded.
QStringList names(const Reply &r, int column)
{
    QStringList out;
    for (const auto &row : r.records)
        out << proto::fromGbk(row.value(column));
    return out;
}

} // namespace

class TestSoldOut : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreFixture> f;
    std::unique_ptr<QSignalSpy> reports;

    QStringList soldOutReports() const
    {
        QStringList out;
        for (const auto &args : *reports)
            if (args.first().toString().contains(QStringLiteral("已售罄")))
                out << args.first().toString();
        return out;
    }

private slots:
    void init()
    {
        f = std::make_unique<CoreFixture>();
        bv::common::log::ProblemLog::instance().setFile(bv::common::log::logPathForHome(f->dir.path()));
        reports = std::make_unique<QSignalSpy>(&bv::common::log::ProblemLog::instance(),
                                               &bv::common::log::ProblemLog::reported);
        const QString goods = "insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values (?, ?, ?, ?, ?, 0)";
        f->db->exec(goods, {"G0000000001", QStringLiteral("饮料"), QStringLiteral("可乐"),
                            QVariant::fromValue(Money{25000}), QStringLiteral("瓶")});
        f->db->exec(goods, {"G0000000003", QStringLiteral("饮料"), QStringLiteral("红茶"),
                            QVariant::fromValue(Money{35000}), QStringLiteral("瓶")});
        QVERIFY(f->start());
    }
    void cleanup()
    {
        reports.reset();
        f.reset();
        bv::common::log::ProblemLog::instance().setFile({});
    }

    // The client's own catalogue query, and statements of other shapes,
    // stop listing the goods the moment it is marked, and list it again
    // once it is on sale again; the same with the desk's switch on.
    void catalogueLeavesSoldOutGoods_data()
    {
        QTest::addColumn<QString>("readAll");
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<int>("nameColumn");
        const QByteArray client = proto::toGbk(bv::client::GoodsCatalog::goodsQuery(QStringLiteral("饮料")));
        QTest::newRow("client's query") << "0" << client << 2;
        QTest::newRow("client's query, every table allowed") << "1" << client << 2;
        QTest::newRow("sub-select") << "0" << QByteArray("select GNAME from (select * from Goods) order by GID") << 0;
        QTest::newRow("count by name")
            << "0" << QByteArray("select GNAME, count(*) from Goods group by GNAME order by GID") << 0;
    }
    void catalogueLeavesSoldOutGoods()
    {
        QFETCH(QString, readAll);
        QFETCH(QByteArray, statement);
        QFETCH(int, nameColumn);
        bv::server::data::Settings(*f->db).save(bv::server::data::kKeyClientsReadAll, readAll);
        auto c = f->client();
        QVERIFY(c);
        Reply r;
        QVERIFY(c->query(statement, &r));
        QCOMPARE(r.status, QByteArray("200"));
        QCOMPARE(names(r, nameColumn), (QStringList{"可乐", "红茶"}));

        QVERIFY(f->tables->goods.setSoldOut("G0000000001", true));
        QVERIFY(c->query(statement, &r));
        QCOMPARE(r.status, QByteArray("200"));
        QCOMPARE(names(r, nameColumn), (QStringList{"红茶"}));

        QVERIFY(f->tables->goods.setSoldOut("G0000000001", false));
        QVERIFY(c->query(statement, &r));
        QCOMPARE(names(r, nameColumn), (QStringList{"可乐", "红茶"}));
    }

    // Past the view, the table itself is not served: it would list the
    // sold-out goods.
    void tableItselfRefused()
    {
        bv::server::data::Settings(*f->db).save(bv::server::data::kKeyClientsReadAll, QStringLiteral("1"));
        QVERIFY(f->tables->goods.setSoldOut("G0000000001", true));
        auto c = f->client();
        QVERIFY(c);
        Reply r;
        QVERIFY(c->query("select GID, GNAME from main.Goods", &r));
        QCOMPARE(r.status, QByteArray("400"));
        QVERIFY(c->query("select count(*) from main.Goods", &r));
        QCOMPARE(r.status, QByteArray("400"));
    }

    // An order for a sold-out goods: "商品已售罄" to that machine only,
    // nothing stored, one line for the desk. An order for a goods on sale
    // is taken as before.
    void orderForSoldOutGoodsRefused()
    {
        auto a = f->client(QHostAddress(QStringLiteral("127.0.0.2")));
        auto b = f->client(QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(a && b);
        a->logon("pc02");
        b->logon("pc03");
        QVERIFY(a->waitDatagrams(3));
        QVERIFY(b->waitDatagrams(3));
        QVERIFY(f->tables->goods.setSoldOut("G0000000001", true));

        a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("加冰")));
        QVERIFY(a->waitDatagrams(4));
        const proto::Datagram d = a->datagrams().last();
        QCOMPARE(d.type, QByteArray("SendGB"));
        QCOMPARE(d.payload, gbk("商品已售罄"));
        QVERIFY(a->roundTrip());
        QCOMPARE(f->rows("Sale"), 0);
        for (const DeskTip &t : f->desk.tips) // no order pop-up
            QVERIFY2(!t.text.contains(QStringLiteral("可乐")), qPrintable(t.text));
        QCOMPARE(soldOutReports(),
                 QStringList{QStringLiteral("机号 pc02（IP地址 127.0.0.2）的订单未受理：商品“可乐”已售罄（数量 2）")});
        QVERIFY(b->roundTrip());
        QCOMPARE(b->datagrams().size(), 3);

        // The goods still on sale is ordered as before, with its price.
        a->datagram("BellSale", proto::salePayload("G0000000003", "1", gbk("")));
        QVERIFY(QTest::qWaitFor([&] { return f->rows("Sale") == 1; }, 5000));
        QCOMPARE(f->db->scalar("select SPRICE from Sale").value<Money>(), Money{35000});
        QVERIFY(a->roundTrip());
        QCOMPARE(a->datagrams().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestSoldOut)
#include "tst_net_soldout.moc"
