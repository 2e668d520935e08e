#pragma once
// Everything of the desk's record pages in one place, for the main window
// to create once at start-up and embed:
//
//   auto *records = new bv::desk::TDeskRecords(tables, sendMsg, mainWindow);
//   tstCallLayout->addWidget(records->callPage());      // page tstCall
//   tstSaleLayout->addWidget(records->salePage());      // page tstSale
//   settingsPage->rejectArea->addWidget(records->rejectPanel()); // "呼叫屏蔽"
//
// sendMsg is the server core's SendMsg(type, text, address). The windows
// (goods, block duration, sale history, call history, in that order) are
// created here too and live as long as this object.

#include "server/desk/core/callblock.h"
#include "server/desk/callpage.h"
#include "server/desk/core/saleconfirm.h"
#include "server/desk/salepage.h"

#include <QObject>
#include <memory>

class QWidget;

namespace bv::data { class Tables; }

namespace bv::desk {

class TfrmGoods;
class TfrmRejectCall;
class TfrmSaleHistory;
class TfrmCallHistory;

class TDeskRecords : public QObject {
    Q_OBJECT
public:
    // window: the main window, parent of the dialogs.
    TDeskRecords(bv::data::Tables &tables, SendMsgFn sendMsg, QWidget *window);
    ~TDeskRecords() override;

    // The pages; parented to `window` until embedded elsewhere.
    TCallPage *callPage() const { return m_callPage; }
    TSalePage *salePage() const { return m_salePage; }
    TRejectPanel *rejectPanel() const { return m_rejectPanel; }

    TfrmGoods *frmGoods() const { return m_goods; }
    TfrmRejectCall *frmRejectCall() const { return m_rejectCall; }
    TfrmSaleHistory *frmSaleHistory() const { return m_saleHistory; }
    TfrmCallHistory *frmCallHistory() const { return m_callHistory; }

    // A click on a call or order pop-up: select the row of that record
    // (CID of the call, SID of the order) in today's call list or in the
    // unconfirmed order list. A record the list does not hold (an earlier
    // day's call, a confirmed or deleted order) leaves the selection as it
    // is. The caller shows the page.
    void showCall(const QString &cid);
    void showSale(const QString &sid);

    TCallBlocking &blocking() { return m_blocking; }
    TSaleConfirm &confirm() { return m_confirm; }

private:
    bv::data::Tables &m_tables;
    TCallBlocking m_blocking;
    TSaleConfirm m_confirm;
    TfrmGoods *m_goods = nullptr;
    TfrmRejectCall *m_rejectCall = nullptr;
    TfrmSaleHistory *m_saleHistory = nullptr;
    TfrmCallHistory *m_callHistory = nullptr;
    TCallPage *m_callPage = nullptr;
    TSalePage *m_salePage = nullptr;
    TRejectPanel *m_rejectPanel = nullptr;
};

} // namespace bv::desk
