#pragma once
// What the call and sale history windows share: the toolbar ("删除",
// "导出Excel", "退出"), the grid over the whole table sorted by a click on
// a title, the per-day totals under it ("每日合计"), the machine-name box
// and their actions. Each window adds its search bar.

#include "server/desk/deskwidgets.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QBrush;
class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace bv::server::data { class DataSetModel; }

namespace bv::server::desk {

class HistoryBrowser;
class RecordGrid;

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // Replaces the save dialog of the export (tests).
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

protected:
    HistoryWindow(std::unique_ptr<HistoryBrowser> browser, const QString &caption, const char *gridName,
                   QWidget *parent);
    ~HistoryWindow() override;
    HistoryBrowser &historyBrowser() const { return *m_browser; }
    QDateEdit *makeDatePicker(const char *name);
    // A search text box; Enter in it searches.
    QLineEdit *makeSearchBox(const char *name, const QString &hint);
    // Puts a window's search row between the toolbar and the grid; the row
    // with the buttons ends with the search and show-all buttons.
    void addSearchRow(QHBoxLayout *row, bool withButtons = true);
    void updateActions();
    // Background of whole rows of the list (model row); an empty brush keeps
    // the default.
    void setRowBackground(std::function<QBrush(int row)> background);
    void showEvent(QShowEvent *e) override;

    virtual void actSearchExecute() = 0;
    virtual void actAllExecute();
    void actDeleteExecute();
    void actExcelExecute();
    void titleClicked(int gridColumn);

    bv::server::data::DataSetModel *m_model = nullptr;
    QAction *m_actDelete = nullptr;
    QAction *m_actExcel = nullptr;
    QAction *m_actClose = nullptr;
    QAction *m_actSearch = nullptr;
    QAction *m_actAll = nullptr;
    // Made by each window for its search row.
    QDateEdit *m_dtpBegin = nullptr;
    QDateEdit *m_dtpEnd = nullptr;
    // Machine names containing this text ("机号"); Enter searches.
    QLineEdit *m_edtHost = nullptr;

private:
    void bindDailyGrid();
    void showSortIndicator();
    // Runs a search, "全部" or a deletion; the per-day totals follow at
    // once, the desk waits for the list anyway.
    void runListAction(const std::function<void()> &action);
    // The list's rows changed (not its order). Outside an action (a call
    // or order arriving, a price changed) the per-day totals are read
    // again after a pause ten times as long as their last reading took
    // (at least 0.2 s), so that over a very long list they never take
    // more than a tenth of the desk's time; a hidden window reads them
    // when it is next shown.
    void listChanged();
    void refreshDaily();

    std::unique_ptr<HistoryBrowser> m_browser;
    RecordGrid *m_grid = nullptr;
    // The per-day totals of what the list holds.
    RecordGrid *m_dailyGrid = nullptr;
    QVBoxLayout *m_searchArea = nullptr;
    FileChooser m_chooser;
    QTimer *m_dailyTimer = nullptr;
    qint64 m_dailyMs = 0; // how long the last reading took
    bool m_sorting = false;
    bool m_acting = false;
    bool m_dailyStale = true;
};

} // namespace bv::server::desk
