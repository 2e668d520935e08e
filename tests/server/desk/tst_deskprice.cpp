// An order keeps the unit price it arrived at. Orders come in over real TCP
// from a raw machine; the desk changes the goods' price in the middle of the
// shift, and every amount the desk shows or writes out (today's lists and
// their footers, the sale history with its footer and daily totals, the
// .xls export read back by xlrd, the shift report and its export) keeps
// the earlier order at its own price. An order stored before prices were
// kept (no price) reads the goods' present one, as it always did.

#include "tests/server/net/netfixture.h"

#include "server/desk/core/historybrowser.h"
#include "server/desk/core/saleconfirm.h"
#include "server/desk/core/shifthandover.h"
#include "server/export/handoverexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace bv::server::net::test;
using bv::server::data::DataSet;
using bv::server::data::Money;
using bv::server::desk::SaleConfirm;
using bv::server::desk::SaleHistoryBrowser;
using bv::server::desk::ShiftHandover;
namespace proto = bv::common::proto;

namespace {

const QHostAddress kA(QStringLiteral("127.0.0.2"));

QJsonArray readBook(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BV_XLSDUMP), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QJsonArray sheetRows(const QJsonArray &book, int sheet = 0)
{
    return book.at(sheet).toObject().value(QStringLiteral("rows")).toArray();
}

QJsonValue text(const QString &s)
{
    return QJsonArray{QStringLiteral("t"), s};
}

// "SID price amount" per row of a list, in its order.
QStringList priced(const DataSet &ds)
{
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << QStringLiteral("%1 %2 %3")
                   .arg(ds.valueAt(r, "SID").toString(), ds.valueAt(r, "SGPRICE").value<Money>().toString(),
                        ds.valueAt(r, "SSUM").value<Money>().toString());
    return out;
}

QString money(const QVariant &v)
{
    return v.value<Money>().toString();
}

} // namespace

class TestDeskPrice : public QObject {
    Q_OBJECT
private slots:
    void priceChangeKeepsEarlierOrders();
    void orderKeepsItsPriceThroughTheJournal();
};

// 可乐 at 2.5: pc02 orders 2; the desk raises it to 3; pc02 orders 1 more;
// an order of 4 stored before prices were kept reads 3. Amounts: 5, 3, 12.
void TestDeskPrice::priceChangeKeepsEarlierOrders()
{
    CoreFixture f;
    f.db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE)"
               " values ('G0000000001', '饮料', '可乐', 25000, '瓶', 0)");
    f.tables->openAll();
    QVERIFY(f.start());
    auto a = f.client(kA);
    QVERIFY(a);
    a->logon("pc02");
    QVERIFY(a->waitDatagrams(3));

    a->datagram("BellSale", proto::salePayload("G0000000001", "2", gbk("")));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, 5000));
    // The price changes in the middle of the shift.
    const qint64 cola = f.db->scalar("select rowid from Goods where GID='G0000000001'").toLongLong();
    f.tables->goods.change(cola, {{QStringLiteral("GPRICE"), QStringLiteral("3")}});
    a->datagram("BellSale", proto::salePayload("G0000000001", "1", gbk("")));
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 2; }, 5000));
    // An order as an earlier desk stored it: no price of its own.
    const QString old = f.db->newId("S");
    f.db->exec("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark)"
               " values (?, 'G0000000001', 4, '127.0.0.2', 'pc02', ?, 0, '')",
               {old, f.clock});
    f.feed->flushViews();

    QCOMPARE(f.db->select("select SID, SPRICE from Sale order by SID"),
             (QList<QVariantList>{{"S0000000001", QVariant::fromValue(Money{25000})},
                                  {"S0000000002", QVariant::fromValue(Money{30000})},
                                  {old, QVariant()}}));

    // Today's open list, newest first, and its footer.
    DataSet &open = f.tables->qSaleNo;
    open.requery();
    QCOMPARE(priced(open), (QStringList{old + " 3 12", "S0000000002 3 3", "S0000000001 2.5 5"}));
    QCOMPARE(money(open.sum("SSUM")), QStringLiteral("20"));

    // Confirmed, the orders keep their amounts in today's confirmed list.
    SaleConfirm confirm(*f.tables, {});
    // One of them on a phone, by its staff member.
    QCOMPARE(confirm.confirmSale(QStringLiteral("S0000000001")), SaleConfirm::Outcome::Done);
    QCOMPARE(confirm.confirmSale(QStringLiteral("S0000000002"), QStringLiteral("小王")), SaleConfirm::Outcome::Done);
    QCOMPARE(confirm.confirmSale(old), SaleConfirm::Outcome::Done);
    DataSet &done = f.tables->qSaleYes;
    QCOMPARE(priced(done), (QStringList{old + " 3 12", "S0000000002 3 3", "S0000000001 2.5 5"}));
    QCOMPARE(money(done.sum("SSUM")), QStringLiteral("20"));

    // The sale history, its footer and its daily totals.
    DataSet &sales = f.tables->tSale;
    SaleHistoryBrowser history(sales, f.tables->sales);
    history.actSearch(f.clock.date(), f.clock.date(), false);
    QCOMPARE(priced(sales), (QStringList{"S0000000001 2.5 5", "S0000000002 3 3", old + " 3 12"}));
    QCOMPARE(money(sales.sum("SSUM")), QStringLiteral("20"));
    history.refreshDaily();
    QCOMPARE(history.dailyTotals().total("DAMOUNT").value<Money>(), Money{200000});

    // The export, read back: price column 3, amount column 6, footer last.
    const QString path = f.dir.filePath("销售.xls");
    QCOMPARE(history.actExcel(path), QString());
    const QJsonArray rows = sheetRows(readBook(path));
    QCOMPARE(rows.size(), 5);
    auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toDouble(); };
    QCOMPARE(cell(1, 3), 2.5);
    QCOMPARE(cell(1, 6), 5.0);
    QCOMPARE(cell(2, 3), 3.0);
    QCOMPARE(cell(2, 6), 3.0);
    QCOMPARE(cell(3, 3), 3.0);
    QCOMPARE(cell(3, 6), 12.0);
    QCOMPARE(rows.at(4).toArray().at(0), text("共计"));
    QCOMPARE(cell(4, 6), 20.0);
    // Who confirmed each order, a column of the history and its export.
    QCOMPARE(rows.at(0).toArray().at(9), text("处理人"));
    QCOMPARE(rows.at(1).toArray().at(9), text("服务台"));
    QCOMPARE(rows.at(2).toArray().at(9), text("小王"));

    // The shift report: a line per price the goods was sold at.
    ShiftHandover shift(*f.tables);
    const auto report = shift.currentReport();
    QCOMPARE(report.handover.lines.size(), 2);
    QCOMPARE(money(report.handover.lines.at(0).price), QStringLiteral("2.5"));
    QCOMPARE(report.handover.lines.at(0).quantity, 2);
    QCOMPARE(report.handover.lines.at(0).amount, Money{50000});
    QCOMPARE(money(report.handover.lines.at(1).price), QStringLiteral("3"));
    QCOMPARE(report.handover.lines.at(1).quantity, 5);
    QCOMPARE(report.handover.lines.at(1).amount, Money{150000});
    QCOMPARE(report.handover.amount, Money{200000});
    bv::server::data::Handover stored;
    QCOMPARE(shift.confirm(report, &stored), ShiftHandover::Outcome::Done);
    const QString shiftPath = f.dir.filePath("交班.xls");
    QCOMPARE(bv::server::exporting::exportHandoverToFile(shiftPath, stored), QString());
    const QJsonArray shiftRows = sheetRows(readBook(shiftPath));
    QStringList amounts;
    for (const QJsonValue &r : shiftRows) {
        const QJsonArray row = r.toArray();
        if (row.at(1) == text("可乐"))
            amounts << QString::number(row.at(3).toDouble()) + "x" + QString::number(row.at(4).toDouble()) + "="
                           + QString::number(row.at(5).toDouble());
    }
    QCOMPARE(amounts, (QStringList{"2.5x2=5", "3x5=15"}));
    // The totals row, then per person: 小王 one order (3), the desk two.
    int totals = -1;
    for (int r = 0; r < shiftRows.size(); ++r)
        if (shiftRows.at(r).toArray().at(0) == text("共计"))
            totals = r;
    QVERIFY(totals > 0);
    QCOMPARE(shiftRows.at(totals).toArray().at(5).toDouble(), 20.0);
    QCOMPARE(stored.staff.size(), 2);
    QCOMPARE(stored.staff.at(0).by, QStringLiteral("小王"));
    QCOMPARE(stored.staff.at(0).amount, Money{30000});
    QCOMPARE(stored.staff.at(1).by, QStringLiteral("服务台"));
    QCOMPARE(stored.staff.at(1).orders, 2);
    QCOMPARE(stored.staff.at(1).amount, Money{170000});
    const auto again = shift.storedHandover(stored.hid);
    QVERIFY(again);
    QCOMPARE(again->staff.size(), 2);
    QCOMPARE(again->staff.at(1).amount, Money{170000});
    QCOMPARE(shiftRows.last().toArray().at(0), text("服务台"));
    QCOMPARE(shiftRows.last().toArray().at(3).toDouble(), 17.0);
}

// A price read when the order arrives survives the order's wait for a
// locked database: the waiting record carries it into its row.
void TestDeskPrice::orderKeepsItsPriceThroughTheJournal()
{
    CoreFixture f;
    f.db->exec("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE)"
               " values ('G0000000001', '饮料', '可乐', 25000, '瓶', 0)");
    QVERIFY(f.start());
    // A desk's journal from before the restart: one order with its price.
    f.core.reset();
    f.feed.reset();
    const QString journal = QFileInfo(f.db->filePath()).absoluteDir().filePath("WaitingRecords.json");
    QFile j(journal);
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write(R"({"version":1,"records":[{"kind":"sale","host":"pc02","address":"127.0.0.2",)"
            R"("date":"2024-03-15 14:00:00","gid":"G0000000001","quantity":2,"remark":"","price":"25000"}]})");
    j.close();
    f.db->exec("update Goods set GPRICE=30000");
    f.makeCore();
    QVERIFY(f.start());
    QVERIFY(QTest::qWaitFor([&] { return f.rows("Sale") == 1; }, 5000));
    QCOMPARE(f.db->scalar("select SPRICE from Sale").value<Money>(), Money{25000});
}

QTEST_GUILESS_MAIN(TestDeskPrice)
#include "tst_deskprice.moc"
