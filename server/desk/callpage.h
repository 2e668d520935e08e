#pragma once
// The call page (today's calls, "已处理", "回复", "屏蔽呼叫", "呼叫查询") and
// the blocked-machine list of the settings page ("取消呼叫屏蔽" over
// dbgReject). Open calls stand out in the list (their rows coloured) and
// their count is told to the window for the page's tab; the list keeps its
// order, newest first.

#include "server/desk/core/callblocking.h"
#include "server/desk/core/calltaking.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAction;

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class RecordGrid;

class CallPage : public QWidget {
    Q_OBJECT
public:
    // showHistory opens the call history modally; chooseHours asks for the
    // block duration.
    // quickReplies: the replies offered, read when "回复" is pressed.
    CallPage(bv::server::data::Tables &tables, CallBlocking &blocking, CallTaking &taking,
              CallBlocking::HoursChooser chooseHours, std::function<void()> showHistory,
              std::function<QStringList()> quickReplies, QWidget *parent = nullptr);

    // Background of an open call's row.
    static QColor openRowColour();

    // Asks for the reply of "回复": one of the quick replies or a text of
    // the desk's own; nullopt when cancelled. A dialog unless replaced
    // (tests).
    using ReplyChooser = std::function<std::optional<QString>(const QStringList &quickReplies)>;
    void setReplyChooser(ReplyChooser chooser) { m_chooseReply = std::move(chooser); }

    // Today's open calls, as last counted.
    int openCount() const { return m_openCount; }

signals:
    void openCountChanged(int count);

private:
    void countOpenCalls();

    CallBlocking &m_blocking;
    CallTaking &m_taking;
    CallBlocking::HoursChooser m_chooseHours;
    std::function<QStringList()> m_quickReplies;
    ReplyChooser m_chooseReply;
    int m_openCount = 0;

    QAction *m_actTakeCall = nullptr;
    QAction *m_actReplyCall = nullptr;
    QAction *m_actRejectCall = nullptr;
    QAction *m_actCallHistory = nullptr;
    RecordGrid *m_dbgCallToday = nullptr;
};

class RejectPanel : public QWidget {
    Q_OBJECT
public:
    RejectPanel(bv::server::data::Tables &tables, CallBlocking &blocking, QWidget *parent = nullptr);

private:
    CallBlocking &m_blocking;

    QAction *m_actUnRejectCall = nullptr;
    RecordGrid *m_dbgReject = nullptr;
};

} // namespace bv::server::desk
