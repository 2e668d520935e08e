/*
 * Shows today's calls and the rejected machines, and turns buttons and double-clicks into calls on
 * CallTaking and CallBlocking. The widgets here write no rows themselves. The call page reads the
 * shared qCallToday both for its grid and as the trigger for counting open calls, and announces
 * the count only when it differs from the last one.
 */
#include "server/desk/callpage.h"

#include "common/log/problemlog.h"
#include "server/data/tables.h"
#include "server/desk/core/callsettings.h"
#include "server/desk/deskwidgets.h"
#include "server/desk/gridbinding.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace bv::server::desk {

using namespace bv::server::exporting;

namespace {

// Cancel gives nullopt, while OK gives the text as entered, which may be empty. The list is
// editable, so a reply need not be one of the quick replies.
std::optional<QString> replyDialog(QWidget *parent, const QStringList &quickReplies)
{
    bool ok = false;
    const QString text = QInputDialog::getItem(parent, QStringLiteral("回复顾客"),
                                               QStringLiteral("选择或输入回复（最多%1个字）：")
                                                   .arg(CallTaking::kMaxReplyChars),
                                               quickReplies, 0, true, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace

QColor CallPage::openRowColour()
{
    return QColor(255, 214, 150);
}

CallPage::CallPage(bv::server::data::Tables &tables, CallBlocking &blocking, CallTaking &taking,
                     CallBlocking::HoursChooser chooseHours, std::function<void()> showHistory,
                     std::function<QStringList()> quickReplies, QWidget *parent)
    : QWidget(parent), m_blocking(blocking), m_taking(taking), m_chooseHours(std::move(chooseHours)),
      m_quickReplies(std::move(quickReplies))
{
    setObjectName(QStringLiteral("tstCallPage"));
    m_chooseReply = [this](const QStringList &replies) { return replyDialog(this, replies); };
    m_actTakeCall = makeAction(this, "actTakeCall", QStringLiteral("已处理"),
                             QStringLiteral("把所选呼叫标为已处理，并告诉顾客服务员已收到"),
                             QStyle::SP_DialogApplyButton);
    m_actReplyCall = makeAction(this, "actReplyCall", QStringLiteral("回复"),
                              QStringLiteral("处理所选呼叫，并回复顾客一句话"), QStyle::SP_MessageBoxInformation);
    m_actRejectCall = makeAction(this, "actRejectCall", QStringLiteral("屏蔽呼叫"),
                               QStringLiteral("屏蔽所选机号的呼叫"), QStyle::SP_MessageBoxCritical);
    m_actCallHistory = makeAction(this, "actCallHistory", QStringLiteral("呼叫查询"),
                                QStringLiteral("呼叫历史记录查询"), QStyle::SP_FileDialogContentsView);

    m_dbgCallToday = new RecordGrid(this);
    m_dbgCallToday->setObjectName(QStringLiteral("dbgCallToday"));
    bindGrid(m_dbgCallToday, tables.qCallToday, columns::callToday());
    // Open calls stand out; a row that cannot be read keeps the normal
    // background (its cells fail the same way and the model reports it).
    bv::server::data::DataSet *today = &tables.qCallToday;
    // The lambda keeps a pointer to the data set, so tables must outlive the grid. A row number
    // past the end, or a closed list, gets the default brush instead of a read.
    m_dbgCallToday->setRowBackground([today](int r) {
        if (today->isOpen() && r < today->recordCount()) {
            const QVariant taken = today->valueAt(r, QStringLiteral("CTAKEN"));
            // A null CTAKEN arrives as an invalid QVariant, whose toBool() is false; without
            // isValid() such a row would be coloured as open.
            if (taken.isValid() && !taken.toBool())
                return QBrush(openRowColour());
        }
        return QBrush();
    });

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(makeCaptionBar(QStringLiteral("当日呼叫记录："),
                                  {m_actTakeCall, m_actReplyCall, m_actRejectCall, m_actCallHistory}, this));
    lay->addWidget(m_dbgCallToday, 1);

    connect(m_actTakeCall, &QAction::triggered, this, [this] { m_taking.actTakeCall(); });
    connect(m_dbgCallToday->view(), &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The click has made the row current already.
        if (index.isValid())
            m_taking.actTakeCall();
    });
    connect(m_actReplyCall, &QAction::triggered, this, [this] {
        // Checked before the dialog opens, so that nobody composes a reply with no call to send it
        // to.
        if (!hasRows(m_taking.todayList()))
            return;
        QStringList replies = defaultQuickReplies();
        // The defaults serve only when no source of replies was given; if reading that source
        // fails, the action ends without a dialog.
        if (m_quickReplies && !guarded([&] { replies = m_quickReplies(); }))
            return;
        // Cancel and a reply of blanks both leave the call untaken: "  " trims to empty. Any other
        // text is passed on untrimmed.
        const auto reply = m_chooseReply(replies);
        if (reply && !reply->trimmed().isEmpty())
            m_taking.actTakeCall(*reply);
    });
    // Re-reading, opening and closing can each change the count, so all three lead to the same
    // recount.
    for (auto signal : {&bv::server::data::DataSet::contentsReset, &bv::server::data::DataSet::afterOpen,
                        &bv::server::data::DataSet::afterClose})
        connect(today, signal, this, &CallPage::countOpenCalls);
    // The list may have been opened before the connections above existed, so the first count
    // cannot wait for a signal.
    countOpenCalls();

    connect(m_actRejectCall, &QAction::triggered, this, [this] { m_blocking.actRejectCall(m_chooseHours); });
    // An empty std::function throws when called, so a page built without showHistory ignores the
    // action.
    connect(m_actCallHistory, &QAction::triggered, this, [showHistory] {
        if (showHistory)
            showHistory();
    });
}

// A closed list counts as 0, so closing it with 3 open calls emits openCountChanged(0); a re-read
// that still finds 3 emits nothing.
void CallPage::countOpenCalls()
{
    int count = 0;
    try {
        if (m_taking.todayList().isOpen())
            count = m_taking.openCount();
    } catch (const bv::server::data::DbError &e) {
        // This runs as a slot, so the DbError is caught here rather than thrown through the
        // signal. Returning keeps the previous count, as a failed read must not look like 0 open
        // calls.
        bv::common::log::report(QStringLiteral("统计未处理呼叫失败：") + e.deskText());
        return;
    }
    if (count == m_openCount)
        return;
    // Stored before the signal, so a slot that causes another recount compares with the new value
    // and does not set off the same signal again.
    m_openCount = count;
    emit openCountChanged(count);
}

RejectPanel::RejectPanel(bv::server::data::Tables &tables, CallBlocking &blocking, QWidget *parent)
    : QWidget(parent), m_blocking(blocking)
{
    setObjectName(QStringLiteral("rejectPanel"));
    m_actUnRejectCall = makeAction(this, "actUnRejectCall", QStringLiteral("取消呼叫屏蔽"),
                                 QStringLiteral("取消选择机号的呼叫屏蔽"), QStyle::SP_DialogResetButton);
    m_dbgReject = new RecordGrid(this);
    m_dbgReject->setObjectName(QStringLiteral("dbgReject"));
    // tRejectCall follows tables.rejectCalls, so a write through that object shows up here without
    // a refresh by the panel.
    bindGrid(m_dbgReject, tables.tRejectCall, columns::reject());

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("btnUnRejectCall"));
    // The default action gives the button its text, icon and enabled state and is triggered by a
    // click, so the button needs no connection of its own.
    btn->setDefaultAction(m_actUnRejectCall);
    btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    top->addWidget(btn);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(top);
    lay->addWidget(m_dbgReject, 1);

    connect(m_actUnRejectCall, &QAction::triggered, this, [this] { m_blocking.actUnRejectCall(); });
}

} // namespace bv::server::desk
