#include "server/desk/core/saleconfirm.h"

#include "common/ui/messages.h"
#include "server/data/tables.h"

namespace bv::desk {

using bv::data::DataSet;
using bv::data::DataSetState;

QString TSaleConfirm::receiptText(const QString &name, const QString &count, const QString &unit)
{
    const QChar cr(0x0D);
    return QStringLiteral("谢谢你购买以下商品：") + cr + QStringLiteral("商品名称：") + name + cr
           + QStringLiteral("数量：") + count + unit;
}

QString TSaleConfirm::confirmQuestion(const QString &host, const QString &name, const QString &count,
                                      const QString &unit)
{
    const QChar nl(u'\n');
    return QStringLiteral("是否确认这笔交易？") + nl + QStringLiteral("机号：") + host + nl
           + QStringLiteral("商品名称：") + name + nl + QStringLiteral("数量：") + count + unit;
}

TSaleConfirm::TSaleConfirm(bv::data::Tables &tables, SendMsgFn send)
    : m_tables(tables), m_send(std::move(send))
{
}

bool TSaleConfirm::actConfirmSale()
{
    DataSet &open = m_tables.qSaleNo;
    if (!hasRows(open))
        return false;
    // The order is the one selected when the button is pressed and named in
    // the question; an order arriving while the question is open moves the
    // list to the newest order but not what is confirmed.
    const QString sid = open.value(QStringLiteral("SID")).toString();
    const QString count = open.value(QStringLiteral("SCOUNT")).toString();
    if (!bv::ui::messages().question(confirmQuestion(open.value(QStringLiteral("SHOST")).toString(),
                                                     open.value(QStringLiteral("SGNAME")).toString(), count,
                                                     open.value(QStringLiteral("SGUNIT")).toString())))
        return false;
    bool done = false;
    guarded([&] { done = ConfirmSale(sid); });
    return done;
}

bool TSaleConfirm::ConfirmSale(const QString &sid)
{
    bv::data::Database &db = m_tables.database();
    // The goods is looked up as the order lists do: the first Goods row with
    // the order's goods number; a deleted goods gives an empty name and unit.
    const auto rows = db.select(
        QStringLiteral("select s.rowid, s.SCOUNT, s.SIP,"
                       " (select GNAME from Goods where GID = s.SGID order by rowid limit 1),"
                       " (select GUNIT from Goods where GID = s.SGID order by rowid limit 1)"
                       " from Sale s where s.SID = ? order by s.rowid limit 1"),
        {sid});
    if (rows.isEmpty())
        return false;
    const QVariantList &r = rows.first();
    const qint64 rowid = r.at(0).toLongLong();
    const QString count = r.at(1).isNull() ? QString() : r.at(1).toString();
    const QString ip = r.at(2).toString();
    const QString name = r.at(3).toString();
    const QString unit = r.at(4).toString();

    db.exec(QStringLiteral("update Sale set SCONFIRM = ? where rowid = ?"), {true, rowid});
    salesChanged();

    if (m_send)
        m_send(kSendSaleConfirm, receiptText(name, count, unit), ip);
    return true;
}

// What a post to the Sale table does: both of today's lists run again (each
// then on its newest row) and the other views re-read their rows.
void TSaleConfirm::salesChanged()
{
    for (DataSet *q : {&m_tables.qSaleNo, &m_tables.qSaleYes})
        if (q->isOpen() && q->state() == DataSetState::Browse)
            q->requery();
    if (m_tables.tSale.isOpen() && m_tables.tSale.state() == DataSetState::Browse)
        m_tables.tSale.refresh();
}

} // namespace bv::desk
