/*
 * Lays out the desk's sale page: two lists of orders, one above the other, with a bar of commands
 * over the first. The lists are bound straight to two queries of the shared tables. Confirming,
 * refusing and marking as sold out are passed on to the SaleConfirm object, and the other three
 * commands call functions supplied by the creator, so the page holds no order logic itself.
 */
#include "server/desk/salepage.h"

#include "server/data/tables.h"
#include "server/desk/deskwidgets.h"
#include "server/desk/gridbinding.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QVBoxLayout>

namespace bv::server::desk {

using namespace bv::server::exporting;

// The confirm object is kept by reference and must outlive the page. The three functions may be
// empty; their buttons then do nothing.
SalePage::SalePage(bv::server::data::Tables &tables, SaleConfirm &confirm, std::function<void()> showGoods,
                     std::function<void()> showHistory, std::function<void()> showHandover, QWidget *parent)
    : QWidget(parent), m_confirm(confirm)
{
    setObjectName(QStringLiteral("tstSalePage"));
    m_actConfirmSale = makeAction(this, "actConfirmSale", QStringLiteral("确认购买"),
                                QStringLiteral("确认所选的未确认购买记录"), QStyle::SP_DialogApplyButton);
    m_actRefuseSale = makeAction(this, "actRefuseSale", QStringLiteral("拒绝订单"),
                               QStringLiteral("拒绝所选的未确认购买记录，并通知顾客"), QStyle::SP_DialogCancelButton);
    m_actSoldOut = makeAction(this, "actSoldOut", QStringLiteral("售罄"),
                            QStringLiteral("将所选订单的商品标为售罄，顾客将无法再订购"), QStyle::SP_MessageBoxWarning);
    m_actGoods = makeAction(this, "actGoods", QStringLiteral("商品管理"), QStringLiteral("进行商品管理"),
                          QStyle::SP_DirIcon);
    m_actSaleHistory = makeAction(this, "actSaleHistory", QStringLiteral("销售查询"),
                                QStringLiteral("销售历史记录查询"), QStyle::SP_FileDialogContentsView);
    m_actHandover = makeAction(this, "actHandover", QStringLiteral("交班"), QStringLiteral("本班已确认订单的汇总与交班"),
                             QStyle::SP_FileDialogDetailedView);

    m_dbgSaleNo = new RecordGrid(this);
    m_dbgSaleNo->setObjectName(QStringLiteral("dbgSaleNo"));
    bindGrid(m_dbgSaleNo, tables.qSaleNo, columns::saleNo());
    m_dbgSaleYes = new RecordGrid(this);
    m_dbgSaleYes->setObjectName(QStringLiteral("dbgSaleYes"));
    bindGrid(m_dbgSaleYes, tables.qSaleYes, columns::saleYes());

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(makeCaptionBar(QStringLiteral("当日未确认的购买记录："),
                                  {m_actConfirmSale, m_actRefuseSale, m_actHandover, m_actSoldOut, m_actGoods, m_actSaleHistory}, this));
    // Both lists have stretch 1 and so share the spare height equally, while the caption bars keep
    // their own height.
    lay->addWidget(m_dbgSaleNo, 1);
    lay->addWidget(makeCaptionBar(QStringLiteral("当日已确认的购买记录："), {}, this));
    lay->addWidget(m_dbgSaleYes, 1);

    // No row or order number is passed along: finding the selected order is left to SaleConfirm.
    connect(m_actConfirmSale, &QAction::triggered, this, [this] { m_confirm.actConfirmSale(); });
    connect(m_actRefuseSale, &QAction::triggered, this, [this] { m_confirm.actRefuseSale(); });
    connect(m_actSoldOut, &QAction::triggered, this, [this] { m_confirm.actMarkSoldOut(); });
    // The function is captured by value because the constructor's parameter is gone by the time of
    // a click. Calling an empty std::function would throw, hence the test.
    connect(m_actGoods, &QAction::triggered, this, [showGoods] {
        if (showGoods)
            showGoods();
    });
    connect(m_actSaleHistory, &QAction::triggered, this, [showHistory] {
        if (showHistory)
            showHistory();
    });
    connect(m_actHandover, &QAction::triggered, this, [showHandover] {
        if (showHandover)
            showHandover();
    });
}

} // namespace bv::server::desk
