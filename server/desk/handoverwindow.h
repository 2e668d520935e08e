#pragma once
// The shift report window "交班报表" (frmHandover): the period, the goods
// lines with their totals, and "确认交班", "导出Excel", "打印", "导出PDF",
// "历次交班", "关闭". It shows either the report of the orders not yet handed
// over (which "确认交班" stores) or, read-only, a stored handover chosen in
// "历次交班" (frmHandoverList). The logic is ShiftHandover's.

#include "server/desk/core/shifthandover.h"
#include "server/desk/deskwidgets.h"

#include <QDialog>

class QLabel;
class QPrinter;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace bv::server::desk {

class RecordGrid;

// "历次交班": the stored handovers, newest first; "查看" (or a double click)
// chooses one.
class HandoverListDialog : public QDialog {
    Q_OBJECT
public:
    HandoverListDialog(ShiftHandover &shift, QWidget *parent = nullptr);
    // Shows the list modally; the chosen handover's number, or empty.
    QString chooseHandover();

private:
    ShiftHandover &m_shift;
    QString m_chosen;

    RecordGrid *m_dbgHandoverList = nullptr;
    QPushButton *m_btnShow = nullptr;
    QPushButton *m_btnClose = nullptr;
};

class HandoverWindow : public QDialog {
    Q_OBJECT
public:
    HandoverWindow(ShiftHandover &shift, QWidget *parent = nullptr);

    // "交班" on the sale page: draws the report now and shows it modally.
    void showCurrent();
    // Puts a report on screen (a stored one read-only) without showing the
    // window; false when it could not be drawn (the error box was shown).
    bool loadCurrent();
    void showStored(const bv::server::data::Handover &h);
    const ShiftReport &report() const { return m_report; }

    // Seams for tests: the save dialogs of the export and the PDF, and the
    // print dialog (true: print on the printer as set up).
    using PrinterSetup = std::function<bool(QPrinter &printer, QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { m_excelChooser = std::move(chooser); }
    void setPdfChooser(FileChooser chooser) { m_pdfChooser = std::move(chooser); }
    void setPrinterSetup(PrinterSetup setup) { m_printerSetup = std::move(setup); }

private:
    void display(const ShiftReport &report);
    void confirmExecute();
    void excelExecute();
    void printExecute();
    void pdfExecute();
    void historyExecute();

    ShiftHandover &m_shift;
    ShiftReport m_report;
    QStandardItemModel *m_model = nullptr;
    QStandardItemModel *m_staffModel = nullptr;
    FileChooser m_excelChooser;
    FileChooser m_pdfChooser;
    PrinterSetup m_printerSetup;

    QLabel *m_lblPeriod = nullptr;
    QLabel *m_lblHandover = nullptr;
    RecordGrid *m_dbgHandover = nullptr;
    // "按处理人统计": the confirmed orders per person who confirmed them.
    QTableView *m_tblHandoverStaff = nullptr;
    QPushButton *m_btnConfirmHandover = nullptr;
    QPushButton *m_btnExcel = nullptr;
    QPushButton *m_btnPrint = nullptr;
    QPushButton *m_btnPdf = nullptr;
    QPushButton *m_btnHistory = nullptr;
    QPushButton *m_btnClose = nullptr;
    HandoverListDialog *m_frmHandoverList = nullptr;
};

} // namespace bv::server::desk
