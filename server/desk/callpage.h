#pragma once
// The call page (today's calls, "屏蔽呼叫", "呼叫查询") and the blocked-machine
// list of the settings page ("取消呼叫屏蔽" over dbgReject).

#include "server/desk/core/callblocking.h"

#include <QWidget>

class QAction;

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class RecordGrid;

class CallPage : public QWidget {
    Q_OBJECT
public:
    // showHistory opens the call history modally; chooseHours asks for the
    // block duration.
    CallPage(bv::server::data::Tables &tables, CallBlocking &blocking, CallBlocking::HoursChooser chooseHours,
              std::function<void()> showHistory, QWidget *parent = nullptr);

    QAction *actRejectCall = nullptr;
    QAction *actCallHistory = nullptr;
    RecordGrid *dbgCallToday = nullptr;

private:
    CallBlocking &m_blocking;
    CallBlocking::HoursChooser m_chooseHours;
};

class RejectPanel : public QWidget {
    Q_OBJECT
public:
    RejectPanel(bv::server::data::Tables &tables, CallBlocking &blocking, QWidget *parent = nullptr);

    QAction *actUnRejectCall = nullptr;
    RecordGrid *dbgReject = nullptr;

private:
    CallBlocking &m_blocking;
};

} // namespace bv::server::desk
