// Sold out and stock at the desk, without windows: what a confirmation, a
// refusal and a refill ("补货") do to a goods' stock and its sold-out mark,
// what the desk is told (problem log, question), and "售罄" from an order
// row.

#include "common/log/problemlog.h"
#include "server/desk/core/goodseditor.h"
#include "server/desk/core/saleconfirm.h"
#include "tests/server/desk/deskrecordsfixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::desk::test::Desk;
using bv::common::ui::Answer;

namespace {

// A null stock or level in the table below.
constexpr int kNone = -1;

QVariant countOrNull(int n)
{
    return n == kNone ? QVariant() : QVariant::fromValue<qint64>(n);
}

} // namespace

class TestDeskStock : public QObject {
    Q_OBJECT
private slots:
    void init() { bv::common::log::ProblemLog::instance().setFile({}); }
    void transitions_data();
    void transitions();
    void soldOutFromOrderRow();
    void countBoxes_data();
    void countBoxes();
};

// One goods 可乐 (瓶) with a stock and a low level, sold out or not, and an
// open order of `quantity`; then one step. "confirm" and "refuse" are the
// desk's buttons with the scripted answers, "phone" is a confirmation that
// cannot ask (the phone page), "refill" adds `quantity` to the stock.
void TestDeskStock::transitions_data()
{
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("low");
    QTest::addColumn<bool>("soldOut");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QString>("orderState"); // SSTATE afterwards
    QTest::addColumn<int>("stockAfter");
    QTest::addColumn<bool>("soldOutAfter");
    QTest::addColumn<QStringList>("reports");

    const QList<Answer> yes{Answer::Yes};
    const QList<Answer> yesYes{Answer::Yes, Answer::Yes};
    const QList<Answer> yesNo{Answer::Yes, Answer::No};
    const QString zero = QStringLiteral("商品“可乐”库存已为 0，已自动标为售罄");
    QTest::newRow("no stock counted: confirm takes nothing")
        << kNone << kNone << false << "confirm" << 2 << yes << "已确认" << kNone << false << QStringList{};
    QTest::newRow("confirm takes the quantity")
        << 10 << kNone << false << "confirm" << 2 << yes << "已确认" << 8 << false << QStringList{};
    QTest::newRow("confirm above the low level: no warning")
        << 6 << 3 << false << "confirm" << 2 << yes << "已确认" << 4 << false << QStringList{};
    QTest::newRow("confirm down to the low level warns")
        << 5 << 3 << false << "confirm" << 2 << yes << "已确认" << 3 << false
        << QStringList{"库存不足：可乐 还剩 3 瓶"};
    QTest::newRow("confirm down to 0: sold out by itself")
        << 2 << 1 << false << "confirm" << 2 << yes << "已确认" << 0 << true
        << QStringList{zero, "库存不足：可乐 还剩 0 瓶"};
    QTest::newRow("refuse takes nothing")
        << 2 << 1 << false << "refuse" << 2 << yes << "已拒绝" << 2 << false << QStringList{};
    QTest::newRow("declined question takes nothing")
        << 2 << 1 << false << "confirm" << 2 << QList<Answer>{Answer::No} << "未确认" << 2 << false << QStringList{};
    QTest::newRow("short: the desk declines")
        << 1 << kNone << false << "confirm" << 2 << yesNo << "未确认" << 1 << false << QStringList{};
    QTest::newRow("short: the desk confirms anyway, stock ends at 0")
        << 1 << kNone << false << "confirm" << 2 << yesYes << "已确认" << 0 << true << QStringList{zero};
    QTest::newRow("short on a phone: nothing changes")
        << 1 << kNone << false << "phone" << 2 << QList<Answer>{} << "未确认" << 1 << false << QStringList{};
    QTest::newRow("phone confirm takes the quantity")
        << 3 << kNone << false << "phone" << 3 << QList<Answer>{} << "已确认" << 0 << true << QStringList{zero};
    QTest::newRow("refill a sold-out goods: on sale again")
        << 0 << kNone << true << "refill" << 5 << QList<Answer>{} << "未确认" << 5 << false << QStringList{};
    QTest::newRow("refill a goods counting no stock starts counting")
        << kNone << kNone << false << "refill" << 3 << QList<Answer>{} << "未确认" << 3 << false << QStringList{};
    QTest::newRow("refill a goods marked sold out by hand")
        << 4 << kNone << true << "refill" << 1 << QList<Answer>{} << "未确认" << 5 << false << QStringList{};
}

void TestDeskStock::transitions()
{
    QFETCH(int, stock);
    QFETCH(int, low);
    QFETCH(bool, soldOut);
    QFETCH(QString, step);
    QFETCH(int, quantity);
    QFETCH(QList<Answer>, answers);
    QFETCH(QString, orderState);
    QFETCH(int, stockAfter);
    QFETCH(bool, soldOutAfter);
    QFETCH(QStringList, reports);

    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.db->exec("update Goods set GSTOCK=?, GLOWSTOCK=?, GSOLDOUT=?", {countOrNull(stock), countOrNull(low), soldOut});
    const QString sid = d.sale("G1", step == "refill" ? 1 : quantity, "1.1.1.2", d.now);
    d.refreshAll();
    QSignalSpy log(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported);
    d.boxes.answers = answers;

    SaleConfirm confirm(*d.tables, d.sender());
    if (step == "confirm")
        confirm.actConfirmSale();
    else if (step == "refuse")
        confirm.actRefuseSale();
    else if (step == "phone")
        QCOMPARE(confirm.confirmSale(sid, QStringLiteral("小王")) == SaleConfirm::Outcome::ShortOfStock,
                 orderState == QStringLiteral("未确认"));
    else if (step == "refill") {
        d.tables->tGoods.refresh();
        GoodsEditor editor(d.tables->tGoods, d.tables->goods);
        QVERIFY(editor.refill(quantity));
    }

    QCOMPARE(d.db->scalar("select CASE WHEN SCONFIRM THEN '已确认' WHEN SREFUSED THEN '已拒绝' ELSE '未确认' END"
                          " from Sale where SID=?", {sid}).toString(),
             orderState);
    const QVariantList g = d.db->select("select GSTOCK, GSOLDOUT from Goods").value(0);
    QCOMPARE(g.value(0), countOrNull(stockAfter));
    QCOMPARE(g.value(1).toBool(), soldOutAfter);
    QStringList said;
    for (const auto &args : log)
        said << args.first().toString();
    QCOMPARE(said, reports);
    // Every question asked was answered: the short question names the
    // stock and the order.
    QVERIFY(d.boxes.answers.isEmpty());
    if (answers.size() == 2)
        QCOMPARE(d.boxes.shown.last().text,
                 QStringLiteral("库存不足：可乐 还剩 1 瓶，这笔订单要 2 瓶。\n仍然确认这笔订单吗？库存将记为 0。"));
}

// "售罄" on the sale page's selected order marks its goods; the order stays
// open.
void TestDeskStock::soldOutFromOrderRow()
{
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.goods("G2", "饮料", "雪碧", "3", "瓶");
    const QString sid = d.sale("G1", 2, "1.1.1.2", d.now);
    d.refreshAll();
    SaleConfirm confirm(*d.tables, d.sender());

    d.boxes.answers = {Answer::No};
    QVERIFY(!confirm.actMarkSoldOut());
    QCOMPARE(d.db->scalar("select count(*) from Goods where GSOLDOUT").toInt(), 0);

    d.boxes.answers = {Answer::Yes};
    QVERIFY(confirm.actMarkSoldOut());
    QCOMPARE(d.boxes.shown.last().text, SaleConfirm::soldOutQuestion(QStringLiteral("可乐")));
    QCOMPARE(d.db->select("select GID from Goods where GSOLDOUT"), (QList<QVariantList>{{"G1"}}));
    QCOMPARE(d.tables->qSaleNo.recordCount(), 1);
    QVERIFY(d.sent.isEmpty());

    // The order of a goods that is gone: nothing to mark, the desk is told.
    d.db->exec("delete from Goods where GID='G1'");
    d.refreshAll();
    QVERIFY(!confirm.markSoldOut(sid));
    QVERIFY(!confirm.actMarkSoldOut());
    QCOMPARE(d.boxes.shown.last().text, SaleConfirm::goodsGoneText());
}

void TestDeskStock::countBoxes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("refused");
    QTest::newRow("blank: not counted") << "  " << QVariant() << false;
    QTest::newRow("zero") << "0" << QVariant::fromValue<qint64>(0) << false;
    QTest::newRow("a number") << " 24 " << QVariant::fromValue<qint64>(24) << false;
    QTest::newRow("largest") << "999999" << QVariant::fromValue<qint64>(999999) << false;
    QTest::newRow("too large") << "1000000" << QVariant() << true;
    QTest::newRow("negative") << "-1" << QVariant() << true;
    QTest::newRow("fraction") << "1.5" << QVariant() << true;
    QTest::newRow("words") << "很多" << QVariant() << true;
}

// The stock box of the goods window: a whole number or blank, stored as
// typed; anything else is refused in Chinese and stores nothing.
void TestDeskStock::countBoxes()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(bool, refused);
    Desk d;
    d.goods("G1", "饮料", "可乐", "2.5", "瓶");
    d.tables->tGoods.refresh();
    GoodsEditor editor(d.tables->tGoods, d.tables->goods);
    editor.actEdit();
    const QString problem = editor.setCountText(QStringLiteral("GSTOCK"), typed);
    QCOMPARE(!problem.isEmpty(), refused);
    editor.actSave();
    QCOMPARE(d.db->scalar("select GSTOCK from Goods"), stored);
}

QTEST_GUILESS_MAIN(TestDeskStock)
#include "tst_deskstock.moc"
