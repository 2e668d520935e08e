#pragma once
// The goods catalogue as the order window sees it: the goods of one category
// and the photo of the current goods, both read from the server with
// "ADOSQL" requests on the client's connection. Each list remembers the
// request that filled it; an answer to a request that a later one has
// replaced is dropped, so the list ends up with the last chosen category and
// the photo of the current row.

#include "client/core/serverconnection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace bv::client {

struct GoodsRow {
    QString gid;
    QString gtype;
    QString gname;
    QString price;   // display text of GPRICE ("2.5")
    QString gunit;
};

class GoodsCatalog : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFunction = "ADOSQL";

    // ensureConnected reconnects on demand and reports its own failure.
    GoodsCatalog(ServerConnection &conn, std::function<bool()> ensureConnected,
                  QObject *parent = nullptr);

    // The statements as they travel (the single field of the request block).
    static QString goodsQuery(const QString &category);
    static QString photoQuery(const QString &gid);

    // A category was chosen: reconnect if needed (false when that fails; the
    // list keeps its rows), close the goods list and ask for the category.
    bool rbnYLClick(const QString &category);

    // The grid moved to another row.
    void setCurrentRow(int row);

    bool goodsOpen() const { return m_goodsOpen; }
    const QList<GoodsRow> &rows() const { return m_rows; }
    int currentRow() const { return m_current; }
    const GoodsRow *current() const;
    QString priceLabel() const;   // price + "元/" + unit of the current row

    bool photoOpen() const { return m_photoOpen; }
    QByteArray photo() const { return m_photo; }   // bitmap bytes, header removed

    quint64 goodsRequest() const { return m_goodsReq; }
    quint64 photoRequest() const { return m_photoReq; }

signals:
    void goodsClosed();        // the list is empty until the answer comes
    void goodsOpened();        // the list holds the answer rows (maybe none)
    // The list was opened or its current row changed. With rows, the photo
    // of the current row has been asked for.
    void goodsDataChange();
    void photoDataChange();    // the photo answer arrived (photo() may be empty)

private:
    void onReply(quint64 id, const QByteArray &status, const QByteArray &block);
    void dseGoodsDataChange();

    ServerConnection &m_conn;
    std::function<bool()> m_ensureConnected;
    QList<GoodsRow> m_rows;
    int m_current = -1;
    bool m_goodsOpen = false;
    quint64 m_goodsReq = 0;
    QByteArray m_photo;
    bool m_photoOpen = false;
    quint64 m_photoReq = 0;
};

} // namespace bv::client
