/*
 * Puts two date pickers and a machine name field above the call history and, on each search, hands
 * their current values to the browser that narrows the list.
 */
#include "server/desk/callhistorywindow.h"

#include "server/desk/grid/recordgrid.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

namespace bv::server::desk {

// The base class takes ownership of the browser and is built before the members, so m_browser can
// refer to the same object. The downcast holds because this constructor itself passes in a
// CallHistoryBrowser.
CallHistoryWindow::CallHistoryWindow(bv::server::data::DataSet &calls, bv::server::data::CallTable &table, QWidget *parent)
    : HistoryWindow(std::make_unique<CallHistoryBrowser>(calls, table), QStringLiteral("呼叫记录管理"),
                     "dbgCallHistory", parent),
      m_browser(static_cast<CallHistoryBrowser &>(historyBrowser()))
{
    setObjectName(QStringLiteral("frmCallHistory"));
    m_dtpBegin = makeDatePicker("dtpBegin");
    m_dtpEnd = makeDatePicker("dtpEnd");
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("开始时间："), this));
    row->addWidget(m_dtpBegin);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("结束时间："), this));
    row->addWidget(m_dtpEnd);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("机号："), this));
    row->addWidget(m_edtHost);
    row->addSpacing(12);
    addSearchRow(row);
    resize(640, 580);
}

void CallHistoryWindow::actSearchExecute()
{
    m_browser.actSearch(m_dtpBegin->date(), m_dtpEnd->date(), m_edtHost->text());
}

} // namespace bv::server::desk
