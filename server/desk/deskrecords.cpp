#include "server/desk/deskrecords.h"

#include "server/data/tables.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/core/settingsactions.h"
#include "server/desk/callpage.h"
#include "server/desk/salepage.h"
#include "server/desk/callhistorywindow.h"
#include "server/desk/goodswindow.h"
#include "server/desk/handoverwindow.h"
#include "server/desk/rejectcalldialog.h"
#include "server/desk/salehistorywindow.h"

namespace bv::server::desk {

DeskRecords::DeskRecords(bv::server::data::Tables &tables, SendMsgFn sendMsg, QWidget *window)
    : QObject(window), m_tables(tables), m_blocking(tables, sendMsg), m_taking(tables, sendMsg), m_confirm(tables, sendMsg),
      m_shift(tables)
{
    m_goods = new GoodsWindow(tables.tGoods, tables.goods, window);
    m_rejectCall = new RejectCallDialog(window);
    m_saleHistory = new SaleHistoryWindow(tables.tSale, tables.sales, [this] { return m_goods->pickGoods(); }, window);
    m_callHistory = new CallHistoryWindow(tables.tCall, tables.calls, window);
    m_handover = new HandoverWindow(m_shift, window);

    m_callPage = new CallPage(
        tables, m_blocking, m_taking, [this] { return m_rejectCall->chooseHours(); },
        [this] { m_callHistory->exec(); },
        [&tables] {
            DatabaseSysSetStore store(tables.database());
            return loadQuickReplies(store);
        },
        window);
    m_salePage = new SalePage(
        tables, m_confirm, [this] { m_goods->showCatalogue(); }, [this] { m_saleHistory->exec(); },
        [this] { m_handover->showCurrent(); }, window);
    m_rejectPanel = new RejectPanel(tables, m_blocking, window);
}

HandoverWindow *DeskRecords::frmHandover() const
{
    return m_handover;
}

// The shift report window works on this object's ShiftHandover: it goes
// first, not later with the main window's other children.
DeskRecords::~DeskRecords()
{
    delete m_handover;
}

namespace {

// Selects the row of today's list whose `field` holds the record number.
// Locating reads the table as it is now, while the list shows the rows of
// its last reading; the listener has the list read again only a moment
// after it recorded a call or order. So when the row found is not the
// record in the list as read (or none is found), the list is read again and
// searched once more. A listed record costs no re-read, so the list keeps
// its rows as the day's lists do between posts. When the list does not hold
// the record, the row selected before stays selected.
void selectRecord(bv::server::data::DataSet &list, const QString &field, const QString &key)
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

void DeskRecords::showCall(const QString &cid)
{
    selectRecord(m_tables.qCallToday, QStringLiteral("CID"), cid);
}

void DeskRecords::showSale(const QString &sid)
{
    selectRecord(m_tables.qSaleNo, QStringLiteral("SID"), sid);
}

} // namespace bv::server::desk
