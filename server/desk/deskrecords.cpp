#include "server/desk/deskrecords.h"

#include "server/data/tables.h"
#include "server/desk/callpage.h"
#include "server/desk/salepage.h"
#include "server/desk/uCallHistory.h"
#include "server/desk/uGoods.h"
#include "server/desk/uRejectCall.h"
#include "server/desk/uSaleHistory.h"

namespace bv::desk {

TDeskRecords::TDeskRecords(bv::data::Tables &tables, SendMsgFn sendMsg, QWidget *window)
    : QObject(window), m_tables(tables), m_blocking(tables, sendMsg), m_confirm(tables, sendMsg)
{
    m_goods = new TfrmGoods(tables.tGoods, tables.goods, window);
    m_rejectCall = new TfrmRejectCall(window);
    m_saleHistory = new TfrmSaleHistory(tables.tSale, tables.sales, [this] { return m_goods->pickGoods(); }, window);
    m_callHistory = new TfrmCallHistory(tables.tCall, tables.calls, window);

    m_callPage = new TCallPage(
        tables, m_blocking, [this] { return m_rejectCall->chooseHours(); },
        [this] { m_callHistory->exec(); }, window);
    m_salePage = new TSalePage(
        tables, m_confirm, [this] { m_goods->showCatalogue(); }, [this] { m_saleHistory->exec(); }, window);
    m_rejectPanel = new TRejectPanel(tables, m_blocking, window);
}

TDeskRecords::~TDeskRecords() = default;

namespace {

// Selects the row of today's list whose `field` holds the record number.
// Locating reads the table as it is now, while the list shows the rows of
// its last reading; the listener has the list read again only a moment
// after it recorded a call or order. So when the row found is not the
// record in the list as read (or none is found), the list is read again and
// searched once more. A listed record costs no re-read, so the list keeps
// its rows as the day's lists do between posts. When the list does not hold
// the record, the row selected before stays selected.
void selectRecord(bv::data::DataSet &list, const QString &field, const QString &key)
{
    if (key.isEmpty() || !list.isOpen())
        return;
    guarded([&] {
        const QVariant before = list.isEmpty() ? QVariant() : list.value(field);
        if (list.locate(field, key) && list.value(field).toString() == key)
            return;
        list.refresh();
        if (!list.locate(field, key) && before.isValid())
            list.locate(field, before);
    });
}

} // namespace

void TDeskRecords::showCall(const QString &cid)
{
    selectRecord(m_tables.qCallToday, QStringLiteral("CID"), cid);
}

void TDeskRecords::showSale(const QString &sid)
{
    selectRecord(m_tables.qSaleNo, QStringLiteral("SID"), sid);
}

} // namespace bv::desk
