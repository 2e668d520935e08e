#pragma once
// The call history window "呼叫记录管理": the whole Call table, narrowed by
// a date range and a machine name, sorted by a click on a title, with its
// per-day totals, delete and export.

#include "server/desk/core/historybrowser.h"
#include "server/desk/historywindow.h"

namespace bv::server::desk {

class CallHistoryWindow : public HistoryWindow {
    Q_OBJECT
public:
    // calls: the Call table's data set (shared with the rest of the desk).
    // table: the desk's writer of the Call table.
    CallHistoryWindow(bv::server::data::DataSet &calls, bv::server::data::CallTable &table, QWidget *parent = nullptr);
    CallHistoryBrowser &browser() { return m_browser; }

protected:
    void actSearchExecute() override;

private:
    CallHistoryBrowser &m_browser;
};

} // namespace bv::server::desk
