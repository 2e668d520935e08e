#pragma once
// What the call and sale history windows share: the toolbar ("删除",
// "导出Excel", "退出"), the grid over the whole table and their actions.
// Each window adds its search bar.

#include "server/desk/deskwidgets.h"

#include <QDialog>
#include <memory>

class QAction;
class QDateEdit;
class QHBoxLayout;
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

    QAction *actDelete = nullptr;
    QAction *actExcel = nullptr;
    QAction *actClose = nullptr;
    QAction *actSearch = nullptr;
    QAction *actAll = nullptr;
    QDateEdit *dtpBegin = nullptr;
    QDateEdit *dtpEnd = nullptr;
    RecordGrid *grid = nullptr;

protected:
    HistoryWindow(std::unique_ptr<HistoryBrowser> browser, const QString &caption, const char *gridName,
                   QWidget *parent);
    ~HistoryWindow() override;
    HistoryBrowser &historyBrowser() const { return *m_browser; }
    QDateEdit *makeDatePicker(const char *name);
    // Ends a window's search row with the search and show-all buttons and
    // puts it between the toolbar and the grid.
    void addSearchRow(QHBoxLayout *row);
    void updateActions();

    virtual void actSearchExecute() = 0;
    virtual void actAllExecute();
    void actDeleteExecute();
    void actExcelExecute();

    bv::server::data::DataSetModel *m_model = nullptr;

private:
    std::unique_ptr<HistoryBrowser> m_browser;
    QVBoxLayout *m_searchArea = nullptr;
    FileChooser m_chooser;
};

} // namespace bv::server::desk
