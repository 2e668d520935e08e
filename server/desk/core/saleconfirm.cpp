/*
 * Settles customers' orders and marks their goods as sold out. The methods starting with "act"
 * take the selected row of today's open list, ask the desk and run the work inside guarded();
 * confirmSale(), refuseSale() and markSoldOut() do the work for a given order number without
 * asking. Confirming and refusing both end in settle(), which checks the stock, writes the order
 * and the stock in one transaction and sends the machine its message only after the commit. The
 * static functions build the texts for the questions, warnings and messages.
 */
#include "server/desk/core/saleconfirm.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/data/tables.h"

namespace bv::server::desk {

using bv::server::data::DataSet;
using bv::server::data::SaleTable;

namespace {

// Lines are split by "\n" here, for the desk's message box, while receiptText() uses CR for the
// customer's machine. With A01, 可乐, 2 and 瓶 the last line reads "数量：2瓶".
QString orderLines(const QString &question, const QString &host, const QString &name, const QString &count,
                   const QString &unit)
{
    const QChar nl(u'\n');
    return question + nl + QStringLiteral("机号：") + host + nl + QStringLiteral("商品名称：") + name + nl
           + QStringLiteral("数量：") + count + unit;
}

// A null count becomes an empty text, so the customer's message shows no number; settle() reads
// the same null as a quantity of 0.
QString countText(const QVariant &count)
{
    return count.isNull() ? QString() : count.toString();
}

} // namespace

QString SaleConfirm::receiptText(const QString &name, const QString &count, const QString &unit)
{
    const QChar cr(0x0D);
    return QStringLiteral("谢谢你购买以下商品：") + cr + QStringLiteral("商品名称：") + name + cr
           + QStringLiteral("数量：") + count + unit;
}

QString SaleConfirm::refusalText(const QString &name, const QString &count)
{
    // A goods deleted since the order has no name left to quote.
    const QString goods = name.isEmpty() ? QStringLiteral("商品") : name;
    return QStringLiteral("您订购的 ") + goods + QStringLiteral(" ×") + count
           + QStringLiteral(" 未能受理，请联系服务台。");
}

QString SaleConfirm::confirmQuestion(const QString &host, const QString &name, const QString &count,
                                      const QString &unit)
{
    return orderLines(QStringLiteral("是否确认这笔交易？"), host, name, count, unit);
}

QString SaleConfirm::refuseQuestion(const QString &host, const QString &name, const QString &count,
                                     const QString &unit)
{
    return orderLines(QStringLiteral("是否拒绝这笔订单？顾客会收到未能受理的消息。"), host, name, count, unit);
}

// Done and ShortOfStock give an empty text, so a caller must deal with these two before showing
// the result.
QString SaleConfirm::settledText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::AlreadyConfirmed:
        return QStringLiteral("这笔订单已经确认过了，不能再处理。");
    case Outcome::AlreadyRefused:
        return QStringLiteral("这笔订单已经被拒绝了，不能再处理。");
    case Outcome::NotFound:
        return QStringLiteral("找不到这笔订单，它可能已被删除。");
    case Outcome::Done:
    case Outcome::ShortOfStock: // told with the stock's figures (shortText)
        break;
    }
    return {};
}

QString SaleConfirm::lowStockText(const QString &name, qint64 left, const QString &unit)
{
    return QStringLiteral("库存不足：%1 还剩 %2 %3").arg(name).arg(left).arg(unit);
}

QString SaleConfirm::shortText(const QString &name, qint64 left, const QString &unit, qint64 wanted)
{
    // %3 stands twice and a single arg(unit) fills both: 可乐, 3, 瓶 and 5 give "库存不足：可乐 还剩 3 瓶，这笔订单要
    // 5 瓶。"
    return QStringLiteral("库存不足：%1 还剩 %2 %3，这笔订单要 %4 %3。").arg(name).arg(left).arg(unit).arg(wanted);
}

QString SaleConfirm::shortQuestion(const QString &name, qint64 left, const QString &unit, qint64 wanted)
{
    return shortText(name, left, unit, wanted) + QStringLiteral("\n仍然确认这笔订单吗？库存将记为 0。");
}

QString SaleConfirm::soldOutByStockText(const QString &name)
{
    return QStringLiteral("商品“%1”库存已为 0，已自动标为售罄").arg(name);
}

// Order and stock are read afresh, so the figures are those of this call and may differ from the
// ones that led to ShortOfStock. The text is empty when the goods is gone or counts no stock.
QString SaleConfirm::shortTextFor(const QString &sid) const
{
    const auto order = m_tables.sales.find(sid);
    if (!order)
        return settledText(Outcome::NotFound);
    const auto stock = m_tables.goods.stockOf(order->gid);
    if (!stock || !stock->counted())
        return {};
    return shortText(stock->name, stock->stock.toLongLong(), stock->unit, order->count.toLongLong());
}

QString SaleConfirm::soldOutQuestion(const QString &name)
{
    return QStringLiteral("是否将商品“%1”标为售罄？\n顾客将无法再订购它，已有的订单仍需确认或拒绝。").arg(name);
}

QString SaleConfirm::goodsGoneText()
{
    return QStringLiteral("找不到这笔订单的商品，它可能已被删除。");
}

std::optional<QString> SaleConfirm::markSoldOut(const QString &sid)
{
    const auto order = m_tables.sales.find(sid);
    // An order without a goods id has nothing to mark and is answered like a missing order.
    if (!order || order->gid.isEmpty())
        return std::nullopt;
    if (!m_tables.goods.setSoldOut(order->gid, true))
        return std::nullopt;
    return order->goodsName;
}

bool SaleConfirm::actMarkSoldOut()
{
    DataSet &open = m_tables.qSaleNo;
    if (!hasRows(open))
        return false;
    // Number and name are copied before the question opens, because the list may move to another
    // row while it waits for an answer.
    const QString sid = open.value(QStringLiteral("SID")).toString();
    const QString name = open.value(QStringLiteral("SGNAME")).toString();
    if (name.isEmpty()) {
        bv::common::ui::messages().info(goodsGoneText());
        return false;
    }
    if (!bv::common::ui::messages().question(soldOutQuestion(name)))
        return false;
    std::optional<QString> marked;
    if (!guarded([&] { marked = markSoldOut(sid); }))
        return false;
    // The goods can disappear between the question and the write, so the result is checked once
    // more.
    if (!marked)
        bv::common::ui::messages().info(goodsGoneText());
    return marked.has_value();
}

SaleConfirm::SaleConfirm(bv::server::data::Tables &tables, SendMsgFn send)
    : m_tables(tables), m_send(std::move(send))
{
}

bool SaleConfirm::actConfirmSale()
{
    return actSettle(true);
}

bool SaleConfirm::actRefuseSale()
{
    return actSettle(false);
}

// Runs up to two rounds: question and settling, then, if the stock is too small, a second question
// with the figures and a second settling with overShort. A "no" to either question leaves the
// order open.
bool SaleConfirm::actSettle(bool confirm)
{
    DataSet &open = m_tables.qSaleNo;
    if (!hasRows(open))
        return false;
    // The order is the one selected when the button is pressed and named in
    // the question; an order arriving while the question is open moves the
    // list to the newest order but not what is settled.
    const QString sid = open.value(QStringLiteral("SID")).toString();
    const QString host = open.value(QStringLiteral("SHOST")).toString();
    const QString name = open.value(QStringLiteral("SGNAME")).toString();
    const QString count = open.value(QStringLiteral("SCOUNT")).toString();
    const QString unit = open.value(QStringLiteral("SGUNIT")).toString();
    const QString question = confirm ? confirmQuestion(host, name, count, unit)
                                     : refuseQuestion(host, name, count, unit);
    if (!bv::common::ui::messages().question(question))
        return false;
    Outcome outcome = Outcome::NotFound;
    if (!guarded([&] { outcome = confirm ? confirmSale(sid) : refuseSale(sid); }))
        return false;
    // Fewer left than ordered: the desk may know better than the count.
    if (outcome == Outcome::ShortOfStock) {
        // The goods id is not among the values copied from the list, so the order is looked up
        // again. If it has gone meanwhile, an empty Order stands in; with no stock found, 0 left
        // and the unit from the list are shown.
        const auto stock = m_tables.goods.stockOf(m_tables.sales.find(sid).value_or(SaleTable::Order{}).gid);
        const qint64 left = stock ? stock->stock.toLongLong() : 0;
        if (!bv::common::ui::messages().question(
                shortQuestion(name, left, stock ? stock->unit : unit, count.toLongLong())))
            return false;
        // overShort skips the one check that yields ShortOfStock, so this round cannot end there
        // again. It can still find the order settled or deleted.
        if (!guarded([&] { outcome = confirmSale(sid, {}, true); }))
            return false;
    }
    // Settled elsewhere while the question was open: the desk must know that
    // its answer did nothing.
    if (outcome != Outcome::Done)
        bv::common::ui::messages().info(settledText(outcome));
    return outcome == Outcome::Done;
}

SaleConfirm::Outcome SaleConfirm::confirmSale(const QString &sid, const QString &by, bool overShort)
{
    return settle(sid, true, by.isEmpty() ? kByDesk : by, overShort);
}

SaleConfirm::Outcome SaleConfirm::refuseSale(const QString &sid, const QString &by)
{
    return settle(sid, false, by.isEmpty() ? kByDesk : by);
}

SaleConfirm::Outcome SaleConfirm::settle(const QString &sid, bool confirm, const QString &by, bool overShort)
{
    // Both of today's lists run again (each then on its newest row) and the
    // history re-reads its rows: Tables follows the write.
    SaleTable &sales = m_tables.sales;
    const auto order = sales.find(sid);
    if (!order)
        return Outcome::NotFound;
    // A refusal takes nothing from the stock; a confirmation takes the
    // quantity, in the same transaction as the confirmation.
    std::optional<bv::server::data::GoodsTable::Stock> stock;
    // Stock matters only while an open order is being confirmed. Without the state test, an order
    // confirmed earlier could answer ShortOfStock instead of AlreadyConfirmed once the stock has
    // run down.
    if (confirm && order->state == SaleTable::State::Open && !order->gid.isEmpty())
        stock = m_tables.goods.stockOf(order->gid);
    const qint64 quantity = order->count.toLongLong();
    // With 3 left and 5 ordered it stops here, before the transaction begins, so there is nothing
    // to roll back. With 5 left and 5 ordered it goes on.
    if (stock && stock->counted() && stock->stock.toLongLong() < quantity && !overShort)
        return Outcome::ShortOfStock;
    bool settled = false;
    std::optional<bv::server::data::GoodsTable::Stock> after;
    bv::server::data::Database &db = m_tables.database();
    db.begin();
    try {
        // The returned bool tells whether this very call settled the order. Stock is taken only
        // then, so confirming the same order twice does not take the quantity twice.
        settled = confirm ? sales.confirm(order->rowid, by) : sales.refuse(order->rowid, by);
        if (settled && stock && stock->counted())
            after = m_tables.goods.take(order->gid, quantity);
        db.commit();
    } catch (...) {
        try {
            db.rollback();
        } catch (const bv::server::data::DbError &) {
            // A failed commit may have ended the transaction already.
        }
        // The error goes on to the caller, which also skips the warnings and the message below: a
        // customer gets no receipt for a sale that was rolled back.
        throw;
    }
    if (after) {
        // The sold-out line is reported only when this sale brought the stock to 0 and the goods
        // was not marked before; the low-stock line is decided separately, so one sale can report
        // both.
        if (after->stock.toLongLong() == 0 && !stock->soldOut)
            bv::common::log::report(soldOutByStockText(after->name));
        if (after->low())
            bv::common::log::report(lowStockText(after->name, after->stock.toLongLong(), after->unit));
    }
    // The write found no order left to settle, so the order is read again to learn why: it is
    // gone, refused or, in any other state, taken as confirmed.
    if (!settled) {
        const auto now = sales.find(sid);
        if (!now)
            return Outcome::NotFound;
        return now->state == SaleTable::State::Refused ? Outcome::AlreadyRefused : Outcome::AlreadyConfirmed;
    }
    if (m_send) {
        const QString count = countText(order->count);
        if (confirm)
            m_send(kSendSaleConfirm, receiptText(order->goodsName, count, order->goodsUnit), order->ip);
        else
            m_send(kSendGB, refusalText(order->goodsName, count), order->ip);
    }
    return Outcome::Done;
}

} // namespace bv::server::desk
