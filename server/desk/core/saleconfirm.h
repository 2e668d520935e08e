#pragma once
// Settling an order: confirming it and sending the customer a receipt, or
// refusing it and telling the customer so.

#include "server/desk/core/deskcore.h"

#include <optional>

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class SaleConfirm {
public:
    // What became of a request to settle an order.
    // ShortOfStock: the goods counts a stock smaller than the order's
    // quantity; nothing was changed (confirm again with overShort).
    enum class Outcome { Done, NotFound, AlreadyConfirmed, AlreadyRefused, ShortOfStock };

    // "谢谢你购买以下商品：" CR "商品名称：" name CR "数量：" count unit, with
    // CR the single byte 0x0D.
    static QString receiptText(const QString &name, const QString &count, const QString &unit);
    // "您订购的 可乐 ×2 未能受理，请联系服务台。": shown by the machine as a
    // broadcast, which every client understands.
    static QString refusalText(const QString &name, const QString &count);

    // The questions of "确认购买" and "拒绝订单", naming the machine, the
    // goods and the quantity of the order they will settle.
    static QString confirmQuestion(const QString &host, const QString &name, const QString &count,
                                   const QString &unit);
    static QString refuseQuestion(const QString &host, const QString &name, const QString &count,
                                  const QString &unit);
    // What the desk is told when the order was settled elsewhere meanwhile.
    static QString settledText(Outcome outcome);

    SaleConfirm(bv::server::data::Tables &tables, SendMsgFn send);

    // "确认购买" and "拒绝订单": settle the order selected in today's open
    // list when run, after the question (which names that order); an order
    // arriving meanwhile does not change which one. Nothing happens, without
    // a message, when the list is empty. True when the order was settled.
    bool actConfirmSale();
    bool actRefuseSale();
    // Confirm (and send the receipt to) or refuse (and tell) the machine
    // that placed the order with this number. The order is looked up in the
    // whole Sale table, whatever a history window's narrowing hides; one
    // that is already confirmed or refused is left alone and nothing is
    // sent. Throw DbError; nothing is sent then.
    // by: who settles it, kept with the order; empty is the desk.
    // A confirmation takes the quantity from the goods' stock where it
    // counts one (at 0 it is sold out by itself, and at or under its
    // low-stock level the desk is told "库存不足：…" through the problem
    // log); one that would take more than is left is ShortOfStock unless
    // overShort (the desk was asked): then the stock ends at 0.
    Outcome confirmSale(const QString &sid, const QString &by = {}, bool overShort = false);
    Outcome refuseSale(const QString &sid, const QString &by = {});

    // "售罄" from an order: the order's goods is marked sold out, so it
    // leaves the customers' catalogue and further orders for it are
    // refused; the order itself stays open to be settled. Returns the
    // goods' name, or nullopt when the order or its goods is gone. Throws
    // DbError.
    std::optional<QString> markSoldOut(const QString &sid);
    // The same for the order selected in today's open list, after the
    // question naming the goods; true when it was marked.
    bool actMarkSoldOut();
    static QString soldOutQuestion(const QString &name);
    // The desk is told why nothing was marked.
    static QString goodsGoneText();

    // "库存不足：可乐 还剩 3 瓶": the desk's warning at a low stock.
    static QString lowStockText(const QString &name, qint64 left, const QString &unit);
    // The stock is smaller than the order: the desk's question, the
    // phone's answer (409), and what the desk is told when a goods
    // reached 0.
    static QString shortQuestion(const QString &name, qint64 left, const QString &unit, qint64 wanted);
    static QString shortText(const QString &name, qint64 left, const QString &unit, qint64 wanted);
    static QString soldOutByStockText(const QString &name);
    // Why a ShortOfStock outcome: the order's goods and counts.
    QString shortTextFor(const QString &sid) const;

    // Who settled an order at the desk itself.
    static inline const QString kByDesk = QStringLiteral("服务台");

private:
    bool actSettle(bool confirm);
    Outcome settle(const QString &sid, bool confirm, const QString &by, bool overShort = false);

    bv::server::data::Tables &m_tables;
    SendMsgFn m_send;
};

} // namespace bv::server::desk
