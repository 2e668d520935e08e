#pragma once
// The sale history window "销售记录管理": the whole Sale table, narrowed by
// a date range, a goods, confirmation, a machine name and a goods name,
// sorted by a click on a title, with its per-day totals; unconfirmed
// orders in red.

#include "server/desk/core/historybrowser.h"
#include "server/desk/historywindow.h"

#include <optional>
#include <utility>

class QCheckBox;
class QLineEdit;

namespace bv::server::desk {

class SaleHistoryWindow : public HistoryWindow {
    Q_OBJECT
public:
    // The goods window as a picker: the chosen goods' name and GID, or
    // nullopt when it was closed without choosing.
    using GoodsPicker = std::function<std::optional<std::pair<QString, QString>>()>;

    // sales: the Sale table's data set (shared with the rest of the desk).
    // table: the desk's writer of the Sale table.
    SaleHistoryWindow(bv::server::data::DataSet &sales, bv::server::data::SaleTable &table, GoodsPicker pickGoods,
                    QWidget *parent = nullptr);
    SaleHistoryBrowser &browser() { return m_browser; }

protected:
    void actSearchExecute() override;
    void actAllExecute() override;

private:
    void actSelectExecute();

    SaleHistoryBrowser &m_browser;
    GoodsPicker m_pickGoods;

    QLineEdit *m_edtGoods = nullptr;
    // Goods names containing this text (the chosen goods of edtGoods is
    // one goods exactly).
    QLineEdit *m_edtGoodsName = nullptr;
    QCheckBox *m_cbxNoConfirm = nullptr;
    QAction *m_actSelect = nullptr;
};

} // namespace bv::server::desk
