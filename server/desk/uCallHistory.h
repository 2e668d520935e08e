#pragma once
// The call history window "呼叫记录管理": the whole Call table, narrowed by
// a date range, with delete and export.

#include "server/desk/core/history.h"
#include "server/desk/uHistoryWindow.h"

namespace bv::desk {

class TfrmCallHistory : public THistoryWindow {
    Q_OBJECT
public:
    // calls: the Call table's data set (shared with the rest of the desk).
    // table: the desk's writer of the Call table.
    TfrmCallHistory(bv::data::DataSet &calls, bv::data::CallTable &table, QWidget *parent = nullptr);
    TCallHistoryBrowser &browser() { return m_browser; }

protected:
    void actSearchExecute() override;

private:
    TCallHistoryBrowser &m_browser;
};

} // namespace bv::desk
