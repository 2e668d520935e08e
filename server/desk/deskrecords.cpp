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
    : QObject(window), m_blocking(tables, sendMsg), m_confirm(tables, sendMsg)
{
    m_goods = new TfrmGoods(tables.tGoods, window);
    m_rejectCall = new TfrmRejectCall(window);
    m_saleHistory = new TfrmSaleHistory(tables.tSale, [this] { return m_goods->pickGoods(); }, window);
    m_callHistory = new TfrmCallHistory(tables.tCall, window);

    m_callPage = new TCallPage(
        tables, m_blocking, [this] { return m_rejectCall->chooseHours(); },
        [this] { m_callHistory->exec(); }, window);
    m_salePage = new TSalePage(
        tables, m_confirm, [this] { m_goods->showCatalogue(); }, [this] { m_saleHistory->exec(); }, window);
    m_rejectPanel = new TRejectPanel(tables, m_blocking, window);
}

TDeskRecords::~TDeskRecords() = default;

} // namespace bv::desk
