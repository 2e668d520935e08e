#include "server/desk/callpage.h"

#include "server/data/tables.h"
#include "server/desk/deskwidgets.h"
#include "server/desk/gridbinding.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace bv::server::desk {

CallPage::CallPage(bv::server::data::Tables &tables, CallBlocking &blocking, CallBlocking::HoursChooser chooseHours,
                     std::function<void()> showHistory, QWidget *parent)
    : QWidget(parent), m_blocking(blocking), m_chooseHours(std::move(chooseHours))
{
    setObjectName(QStringLiteral("tstCallPage"));
    actRejectCall = makeAction(this, "actRejectCall", QStringLiteral("屏蔽呼叫"),
                               QStringLiteral("屏蔽所选机号的呼叫"), QStyle::SP_MessageBoxCritical);
    actCallHistory = makeAction(this, "actCallHistory", QStringLiteral("呼叫查询"),
                                QStringLiteral("呼叫历史记录查询"), QStyle::SP_FileDialogContentsView);

    dbgCallToday = new RecordGrid(this);
    dbgCallToday->setObjectName(QStringLiteral("dbgCallToday"));
    bindGrid(dbgCallToday, tables.qCallToday, columns::callToday());

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(makeCaptionBar(QStringLiteral("当日呼叫记录："), {actRejectCall, actCallHistory}, this));
    lay->addWidget(dbgCallToday, 1);

    connect(actRejectCall, &QAction::triggered, this, [this] { m_blocking.actRejectCall(m_chooseHours); });
    connect(actCallHistory, &QAction::triggered, this, [showHistory] {
        if (showHistory)
            showHistory();
    });
}

RejectPanel::RejectPanel(bv::server::data::Tables &tables, CallBlocking &blocking, QWidget *parent)
    : QWidget(parent), m_blocking(blocking)
{
    setObjectName(QStringLiteral("rejectPanel"));
    actUnRejectCall = makeAction(this, "actUnRejectCall", QStringLiteral("取消呼叫屏蔽"),
                                 QStringLiteral("取消选择机号的呼叫屏蔽"), QStyle::SP_DialogResetButton);
    dbgReject = new RecordGrid(this);
    dbgReject->setObjectName(QStringLiteral("dbgReject"));
    bindGrid(dbgReject, tables.tRejectCall, columns::reject());

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("btnUnRejectCall"));
    btn->setDefaultAction(actUnRejectCall);
    btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    top->addWidget(btn);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(top);
    lay->addWidget(dbgReject, 1);

    connect(actUnRejectCall, &QAction::triggered, this, [this] { m_blocking.actUnRejectCall(); });
}

} // namespace bv::server::desk
