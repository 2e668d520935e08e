#include "server/desk/core/saleconfirm.h"

#include "common/ui/messages.h"
#include "server/data/tables.h"

namespace bv::server::desk {

using bv::server::data::DataSet;

QString SaleConfirm::receiptText(const QString &name, const QString &count, const QString &unit)
{
    const QChar cr(0x0D);
    return QStringLiteral("谢谢你购买以下商品：") + cr + QStringLiteral("商品名称：") + name + cr
           + QStringLiteral("数量：") + count + unit;
}

QString SaleConfirm::confirmQuestion(const QString &host, const QString &name, const QString &count,
                                      const QString &unit)
{
    const QChar nl(u'\n');
    return QStringLiteral("是否确认这笔交易？") + nl + QStringLiteral("机号：") + host + nl
           + QStringLiteral("商品名称：") + name + nl + QStringLiteral("数量：") + count + unit;
}

SaleConfirm::SaleConfirm(bv::server::data::Tables &tables, SendMsgFn send)
    : m_tables(tables), m_send(std::move(send))
{
}

bool SaleConfirm::actConfirmSale()
{
    DataSet &open = m_tables.qSaleNo;
    if (!hasRows(open))
        return false;
    // The order is the one selected when the button is pressed and named in
    // the question; an order arriving while the question is open moves the
    // list to the newest order but not what is confirmed.
    const QString sid = open.value(QStringLiteral("SID")).toString();
    const QString count = open.value(QStringLiteral("SCOUNT")).toString();
    if (!bv::common::ui::messages().question(confirmQuestion(open.value(QStringLiteral("SHOST")).toString(),
                                                     open.value(QStringLiteral("SGNAME")).toString(), count,
                                                     open.value(QStringLiteral("SGUNIT")).toString())))
        return false;
    bool done = false;
    guarded([&] { done = confirmSale(sid); });
    return done;
}

bool SaleConfirm::confirmSale(const QString &sid)
{
    // Both of today's lists run again (each then on its newest row) and the
    // history re-reads its rows: Tables follows the write.
    const auto order = m_tables.sales.find(sid);
    if (!order)
        return false;
    m_tables.sales.confirm(order->rowid);
    if (m_send) {
        const QString count = order->count.isNull() ? QString() : order->count.toString();
        m_send(kSendSaleConfirm, receiptText(order->goodsName, count, order->goodsUnit), order->ip);
    }
    return true;
}

} // namespace bv::server::desk
