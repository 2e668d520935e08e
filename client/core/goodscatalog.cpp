/*
 * Loads the goods of a category and the photo of the current row as two chained requests on one
 * connection. The goods answer fills the rows, selects the first and goes through
 * dseGoodsDataChange(), which asks for that row's photo just as a row change does. onReply() tells
 * the two kinds of answer apart by their pending ids, where 0 means that nothing is pending.
 */
#include "client/core/goodscatalog.h"

#include "client/core/clienttext.h"

namespace bv::client {

namespace proto = bv::common::proto;

GoodsCatalog::GoodsCatalog(ServerConnection &conn, std::function<bool()> ensureConnected,
                             QObject *parent)
    : QObject(parent), m_conn(conn), m_ensureConnected(std::move(ensureConnected))
{
    connect(&m_conn, &ServerConnection::replyReceived, this, &GoodsCatalog::onReply);
}

QString GoodsCatalog::goodsQuery(const QString &category)
{
    return QStringLiteral("SELECT GID, GTYPE, GNAME, GPRICE, GUNIT FROM Goods where GHIDE=FALSE AND GTYPE=\"")
        + category + u'"';
}

QString GoodsCatalog::photoQuery(const QString &gid)
{
    return QStringLiteral("SELECT GPHOTO FROM Goods where GID=\"") + gid + u'"';
}

bool GoodsCatalog::rbnYLClick(const QString &category)
{
    // The callback runs only when the connection is down; a missing callback counts as a failed
    // reconnect.
    if (!m_conn.isConnected() && !(m_ensureConnected && m_ensureConnected()))
        return false;
    m_goodsOpen = false;
    m_rows.clear();
    m_current = -1;
    emit goodsClosed();
    m_goodsReq = m_conn.sendRequest(kFunction, {{proto::toGbk(goodsQuery(category))}});
    return true;
}

const GoodsRow *GoodsCatalog::current() const
{
    // Covers the -1 of an empty list too. The returned pointer leads into m_rows and holds only
    // until the rows change.
    if (m_current < 0 || m_current >= m_rows.size())
        return nullptr;
    return &m_rows.at(m_current);
}

QString GoodsCatalog::priceLabel() const
{
    const GoodsRow *r = current();
    return r ? r->price + QStringLiteral("元/") + r->gunit : QString();
}

void GoodsCatalog::setCurrentRow(int row)
{
    if (!m_goodsOpen || row < 0 || row >= m_rows.size() || row == m_current)
        return;
    m_current = row;
    dseGoodsDataChange();
}

void GoodsCatalog::dseGoodsDataChange()
{
    if (const GoodsRow *r = current()) {
        // No connection check here: a lost connection simply leaves the
        // previous picture.
        m_photoOpen = false;
        // Overwriting the id is what drops an earlier photo: its answer then matches neither
        // pending id in onReply().
        m_photoReq = m_conn.sendRequest(kFunction, {{proto::toGbk(photoQuery(r->gid))}});
    }
    emit goodsDataChange();
}

void GoodsCatalog::onReply(quint64 id, const QByteArray &status, const QByteArray &block)
{
    // Without the test for 0, a reply with that id would match an idle slot.
    if (id == 0 || (id != m_goodsReq && id != m_photoReq))
        return;
    const bool isGoods = id == m_goodsReq;
    if (isGoods)
        m_goodsReq = 0;
    else
        m_photoReq = 0;
    if (status != "200")
        return;   // the list stays closed; nothing is shown
    const auto records = proto::decodeBlock(block);
    if (!records)
        return;
    if (isGoods) {
        m_rows.clear();
        for (const proto::Record &rec : *records) {
            // A record with fewer than five fields gives empty strings for the missing ones.
            auto field = [&](int i) { return i < rec.size() ? proto::fromGbk(rec.at(i)) : QString(); };
            m_rows.append({field(0), field(1), field(2), priceDisplayText(field(3)), field(4)});
        }
        m_goodsOpen = true;
        m_current = m_rows.isEmpty() ? -1 : 0;
        emit goodsOpened();
        dseGoodsDataChange();
    } else {
        // No record, or one without fields, counts as an empty photo and is still announced.
        const QByteArray raw = records->isEmpty() || records->first().isEmpty()
            ? QByteArray() : records->first().first();
        m_photo = stripPhotoHeader(raw);
        m_photoOpen = true;
        emit photoDataChange();
    }
}

} // namespace bv::client
