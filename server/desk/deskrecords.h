#pragma once
// Everything of the desk's record pages in one place, for the main window
// to create once at start-up and embed:
//
//   auto *records = new bv::server::desk::DeskRecords(tables, sendMsg, mainWindow);
//   tstCallLayout->addWidget(records->callPage());      // page tstCall
//   tstSaleLayout->addWidget(records->salePage());      // page tstSale
//   settingsPage->setRejectPanel(records->rejectPanel()); // "呼叫屏蔽"
//
// sendMsg is the server core's sendMessage(type, text, address). The windows
// (goods, block duration, sale history, call history, shift report, in that
// order) are created here too and live as long as this object.

#include "server/desk/core/callblocking.h"
#include "server/desk/core/calltaking.h"
#include "server/desk/callpage.h"
#include "server/desk/core/saleconfirm.h"
#include "server/desk/core/shifthandover.h"
#include "server/desk/salepage.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class GoodsWindow;
class RejectCallDialog;
class SaleHistoryWindow;
class CallHistoryWindow;
class HandoverWindow;

class DeskRecords : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialogs.
    DeskRecords(bv::server::data::Tables &tables, SendMsgFn sendMsg, QWidget *window);
    ~DeskRecords() override;

    // The pages; parented to `window` until embedded elsewhere.
    CallPage *callPage() const { return m_callPage; }
    SalePage *salePage() const { return m_salePage; }
    RejectPanel *rejectPanel() const { return m_rejectPanel; }

    GoodsWindow *frmGoods() const { return m_goods; }
    RejectCallDialog *frmRejectCall() const { return m_rejectCall; }
    SaleHistoryWindow *frmSaleHistory() const { return m_saleHistory; }
    CallHistoryWindow *frmCallHistory() const { return m_callHistory; }
    HandoverWindow *frmHandover() const;

    // A click on a call or order pop-up: select the row of that record
    // (CID of the call, SID of the order) in today's call list or in the
    // unconfirmed order list. A record the list does not hold (an earlier
    // day's call, a confirmed or deleted order) leaves the selection as it
    // is. The caller shows the page.
    void showCall(const QString &cid);
    void showSale(const QString &sid);

    CallBlocking &blocking() { return m_blocking; }
    CallTaking &taking() { return m_taking; }
    SaleConfirm &confirm() { return m_confirm; }
    ShiftHandover &shiftHandover() { return m_shift; }

private:
    bv::server::data::Tables &m_tables;
    CallBlocking m_blocking;
    CallTaking m_taking;
    SaleConfirm m_confirm;
    ShiftHandover m_shift;
    GoodsWindow *m_goods = nullptr;
    RejectCallDialog *m_rejectCall = nullptr;
    SaleHistoryWindow *m_saleHistory = nullptr;
    CallHistoryWindow *m_callHistory = nullptr;
    QPointer<HandoverWindow> m_handover;
    CallPage *m_callPage = nullptr;
    SalePage *m_salePage = nullptr;
    RejectPanel *m_rejectPanel = nullptr;
};

} // namespace bv::server::desk
