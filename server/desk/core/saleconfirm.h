#pragma once
// Confirming an order and sending the customer a receipt.

#include "server/desk/core/deskcore.h"

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class SaleConfirm {
public:
    // "谢谢你购买以下商品：" CR "商品名称：" name CR "数量：" count unit, with
    // CR the single byte 0x0D.
    static QString receiptText(const QString &name, const QString &count, const QString &unit);

    // The question of "确认购买", naming the machine, the goods and the
    // quantity of the order it will confirm.
    static QString confirmQuestion(const QString &host, const QString &name, const QString &count,
                                   const QString &unit);

    SaleConfirm(bv::server::data::Tables &tables, SendMsgFn send);

    // "确认购买": confirms the order selected in today's unconfirmed list
    // when it is run, after the question (which names that order); an order
    // arriving meanwhile does not change which one. Nothing happens, without
    // a message, when the list is empty. True when an order was confirmed.
    bool actConfirmSale();
    // Confirms the order with this number and sends the receipt to the
    // machine that placed it. The order is looked up in the whole Sale
    // table, whatever a history window's narrowing hides. False, silently,
    // when there is no such order. Throws DbError; no receipt then.
    bool confirmSale(const QString &sid);

private:
    bv::server::data::Tables &m_tables;
    SendMsgFn m_send;
};

} // namespace bv::server::desk
