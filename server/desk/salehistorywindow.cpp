/*
 * Lets the desk search past sales and shows the result as a list with coloured rows. The dates,
 * the check box and the text filters wait in their widgets until actSearchExecute() passes them to
 * the browser object, while a picked goods goes to the browser at once. The row colours are read
 * from the data set given to the constructor, the same one the browser works on.
 */
#include "server/desk/salehistorywindow.h"

#include "server/data/dataset.h"
#include "server/desk/core/deskcore.h"
#include "server/desk/grid/recordgrid.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace bv::server::desk {

// The base class receives the browser, so m_browser is a typed reference to it and not a second
// owner. The cast holds because the object passed up here is a SaleHistoryBrowser.
SaleHistoryWindow::SaleHistoryWindow(bv::server::data::DataSet &sales, bv::server::data::SaleTable &table, GoodsPicker pickGoods,
                                 QWidget *parent)
    : HistoryWindow(std::make_unique<SaleHistoryBrowser>(sales, table), QStringLiteral("销售记录管理"),
                     "dbgSaleHistory", parent),
      m_browser(static_cast<SaleHistoryBrowser &>(historyBrowser())),
      m_pickGoods(std::move(pickGoods))
{
    setObjectName(QStringLiteral("frmSaleHistory"));
    m_dtpBegin = makeDatePicker("dtpBegin");
    m_dtpEnd = makeDatePicker("dtpEnd");

    m_edtGoods = new QLineEdit(this);
    m_edtGoods->setObjectName(QStringLiteral("edtGoods"));
    m_edtGoods->setReadOnly(true); // filled only by the goods picker
    m_edtGoods->setFixedWidth(120);
    m_actSelect = makeAction(this, "actSelect", QStringLiteral("…"), QStringLiteral("选择需查询的商品"),
                           QStyle::SP_CustomBase);
    // Drops the icon set by makeAction(), so that the tool button shows the "…" text instead.
    m_actSelect->setIcon({});
    auto *btnSelect = new QToolButton(this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setDefaultAction(m_actSelect);
    btnSelect->setAutoRaise(true);

    m_cbxNoConfirm = new QCheckBox(QStringLiteral("包含未确认"), this);
    m_cbxNoConfirm->setObjectName(QStringLiteral("cbxNoConfirm"));
    m_cbxNoConfirm->setToolTip(QStringLiteral("选择时包含未确认的销售记录"));
    m_cbxNoConfirm->setStatusTip(m_cbxNoConfirm->toolTip());
    m_cbxNoConfirm->setStyleSheet(QStringLiteral("QCheckBox { color: red; }"));

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("查询日期："), this));
    row->addWidget(m_dtpBegin);
    row->addWidget(new QLabel(QStringLiteral("－"), this));
    row->addWidget(m_dtpEnd);
    row->addSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("商品名称："), this));
    row->addWidget(m_edtGoods);
    row->addWidget(btnSelect);
    row->addSpacing(8);
    row->addWidget(m_cbxNoConfirm);
    addSearchRow(row, false);

    m_edtGoodsName = makeSearchBox("edtGoodsName", QStringLiteral("商品名称中含有此文字的记录"));
    m_edtGoodsName->setFixedWidth(120);
    auto *texts = new QHBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("机号："), this));
    texts->addWidget(m_edtHost);
    texts->addSpacing(8);
    texts->addWidget(new QLabel(QStringLiteral("商品名称："), this));
    texts->addWidget(m_edtGoodsName);
    texts->addSpacing(8);
    addSearchRow(texts);

    // Unconfirmed orders on a red background, every cell of the row; refused
    // ones, settled though never confirmed, on grey. A row that cannot be
    // read keeps the normal background; reading its cells fails the same way
    // and the list's model reports it.
    bv::server::data::DataSet *ds = &sales;
    // Captures a pointer to the caller's data set, which must therefore outlive the window.
    // Refused is tested first, so a row that passes both tests turns grey and not red.
    setRowBackground([ds](int r) {
        try {
            if (ds->isOpen() && r < ds->recordCount()) {
                if (SaleHistoryBrowser::isRefused(*ds, r))
                    return QBrush(QColor(192, 192, 192));
                if (SaleHistoryBrowser::isUnconfirmed(*ds, r))
                    return QBrush(QColor(255, 0, 0));
            }
        } catch (const bv::server::data::DbError &) {
        }
        return QBrush();
    });
    connect(m_actSelect, &QAction::triggered, this, [this] { actSelectExecute(); });
    resize(760, 620);
    // The list opens as "查询" shows it (today's confirmed orders), so the
    // first figures the desk sees are money taken, never refused orders.
    guarded([this] { actSearchExecute(); });
}

// The constructor runs this too, as its last step, because the widgets read here must exist by
// then.
void SaleHistoryWindow::actSearchExecute()
{
    m_browser.actSearch(m_dtpBegin->date(), m_dtpEnd->date(), m_cbxNoConfirm->isChecked(), m_edtHost->text(),
                        m_edtGoodsName->text());
}

void SaleHistoryWindow::actAllExecute()
{
    // The base class handles the general reset; the two goods boxes belong to this class and are
    // emptied here.
    HistoryWindow::actAllExecute();
    m_edtGoods->clear();
    m_edtGoodsName->clear();
}

void SaleHistoryWindow::actSelectExecute()
{
    if (!m_pickGoods)
        return;
    const auto chosen = m_pickGoods();
    if (!chosen)
        return;
    // The browser needs both name and GID, while the box shows just the name. A missing picker or
    // a cancelled choice returns earlier and leaves the previous goods in place.
    m_browser.setGoods(chosen->first, chosen->second);
    m_edtGoods->setText(chosen->first);
}

} // namespace bv::server::desk
