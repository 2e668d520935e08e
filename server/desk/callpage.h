#pragma once
// The call page (today's calls, "屏蔽呼叫", "呼叫查询") and the blocked-machine
// list of the settings page ("取消呼叫屏蔽" over dbgReject).

#include "server/desk/core/callblock.h"

#include <QWidget>

class QAction;

namespace bv::data { class Tables; }

namespace bv::desk {

class TRecordGrid;

class TCallPage : public QWidget {
    Q_OBJECT
public:
    // showHistory opens the call history modally; chooseHours asks for the
    // block duration.
    TCallPage(bv::data::Tables &tables, TCallBlocking &blocking, TCallBlocking::HoursChooser chooseHours,
              std::function<void()> showHistory, QWidget *parent = nullptr);

    QAction *actRejectCall = nullptr;
    QAction *actCallHistory = nullptr;
    TRecordGrid *dbgCallToday = nullptr;

private:
    TCallBlocking &m_blocking;
    TCallBlocking::HoursChooser m_chooseHours;
};

class TRejectPanel : public QWidget {
    Q_OBJECT
public:
    TRejectPanel(bv::data::Tables &tables, TCallBlocking &blocking, QWidget *parent = nullptr);

    QAction *actUnRejectCall = nullptr;
    TRecordGrid *dbgReject = nullptr;

private:
    TCallBlocking &m_blocking;
};

} // namespace bv::desk
