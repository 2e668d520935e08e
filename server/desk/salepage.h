#pragma once
// The sale page: today's unconfirmed orders with "确认购买", "商品管理" and
// "销售查询", and below them today's confirmed orders.

#include "server/desk/core/saleconfirm.h"

#include <QWidget>

class QAction;

namespace bv::data { class Tables; }

namespace bv::desk {

class TRecordGrid;

class TSalePage : public QWidget {
    Q_OBJECT
public:
    // showGoods and showHistory open the goods window and the sale history
    // modally.
    TSalePage(bv::data::Tables &tables, TSaleConfirm &confirm, std::function<void()> showGoods,
              std::function<void()> showHistory, QWidget *parent = nullptr);

    QAction *actConfirmSale = nullptr;
    QAction *actGoods = nullptr;
    QAction *actSaleHistory = nullptr;
    TRecordGrid *dbgSaleNo = nullptr;
    TRecordGrid *dbgSaleYes = nullptr;

private:
    TSaleConfirm &m_confirm;
};

} // namespace bv::desk
