#pragma once
// The sale page: today's open orders with "确认购买", "拒绝订单", "售罄",
// "商品管理", "销售查询" and "交班", and below them today's confirmed orders.

#include "server/desk/core/saleconfirm.h"

#include <QWidget>

class QAction;

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class RecordGrid;

class SalePage : public QWidget {
    Q_OBJECT
public:
    // showGoods, showHistory and showHandover open the goods window, the
    // sale history and the shift report modally.
    SalePage(bv::server::data::Tables &tables, SaleConfirm &confirm, std::function<void()> showGoods,
              std::function<void()> showHistory, std::function<void()> showHandover, QWidget *parent = nullptr);

private:
    SaleConfirm &m_confirm;

    QAction *m_actConfirmSale = nullptr;
    QAction *m_actRefuseSale = nullptr;
    QAction *m_actSoldOut = nullptr;
    QAction *m_actGoods = nullptr;
    QAction *m_actSaleHistory = nullptr;
    QAction *m_actHandover = nullptr;
    RecordGrid *m_dbgSaleNo = nullptr;
    RecordGrid *m_dbgSaleYes = nullptr;
};

} // namespace bv::server::desk
