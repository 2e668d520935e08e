// The shift report window on an offscreen display, opened from the sale
// page as the desk opens it: its grid and footer, confirming, the kept
// handovers, and its spreadsheet, print and PDF output read back.

#include "server/desk/deskrecords.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/handoverwindow.h"
#include "server/desk/salepage.h"
#include "tests/server/desk/handoverfixture.h"

#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace bv::server::desk;
using bv::server::desk::test::at;
using bv::server::desk::test::ShiftDesk;
using bv::common::ui::Answer;

namespace {

// Drives the shift report window through its widgets' object names, on a desk whose clock, orders
// and message box answers the tests set. One test opens the window from the sale page and reads it
// from a timer queued beforehand; the other loads the report without opening the window and
// replaces the file, PDF and printer choosers with lambdas. The fixture builds DeskRecords on the
// desk's tables, with its own widget as the parent.
struct Fixture : ShiftDesk {
    QWidget window;
    std::unique_ptr<DeskRecords> records;
    Fixture() { records = std::make_unique<DeskRecords>(*tables, sender(), &window); }
    // Drops the records first, while the widget and the tables they were built on still exist;
    // doing it here keeps that true even if the members are reordered.
    ~Fixture() { records.reset(); }
    HandoverWindow *w() const { return records->frmHandover(); }
};

QString cellText(RecordGrid *g, int row, int col)
{
    return g->view()->model()->index(row, col).data().toString();
}

QStringList rowTexts(RecordGrid *g, int row)
{
    QStringList out;
    // Column 0 is the running number, which the grid supplies through numberText, so it is not
    // read from the model like the others.
    for (int c = 0; c < g->columnCount(); ++c)
        out << (c == 0 ? g->numberText(row) : cellText(g, row, c));
    return out;
}

QStringList footerTexts(RecordGrid *g)
{
    QStringList out;
    for (int c = 0; c < g->columnCount(); ++c)
        out << g->footerText(c);
    return out;
}

// The text of a PDF file as pdftotext reads it.
QString pdfText(const QString &path)
{
    QProcess p;
    // The final "-" sends the text to standard output, and -layout keeps the words placed as on
    // the page.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A missing tool, a run over 60 seconds or a nonzero exit gives an empty string, so a caller's
    // contains() check fails instead of hanging.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << "pdftotext:" << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestDeskHandoverWindow : public QObject {
    Q_OBJECT
private slots:
    void salePageOpensReportAndConfirms();
    void reportToFiles();
};

void TestDeskHandoverWindow::salePageOpensReportAndConfirms()
{
    Fixture f;
    // Entered later-first on purpose: the period must still start at 09:00. The open order of
    // 09:50 must stay out, leaving 2 orders, 2 + 3 = 5 pieces and 5 + 9.9 = 14.9.
    f.order("G0000000002", 3, at(5, 9, 30));
    f.order("G0000000001", 2, at(5, 9, 0));
    f.order("G0000000001", 1, at(5, 9, 50), ShiftDesk::Open);
    SalePage *page = f.records->salePage();
    QCOMPARE(page->findChild<QAction *>("actHandover")->text(), QStringLiteral("交班"));
    QCOMPARE(page->findChild<QAction *>("actHandover")->toolTip(), QStringLiteral("本班已确认订单的汇总与交班"));
    // On the caption bar, right after "拒绝订单".
    const auto buttons = page->findChildren<QToolButton *>();
    QStringList names;
    for (QToolButton *b : buttons)
        names << b->objectName();
    // Compares places in the list findChildren returns, not pixels. If both buttons were missing,
    // -1 against 0 would still fail.
    QCOMPARE(names.indexOf("btnHandover"), names.indexOf("btnRefuseSale") + 1);

    HandoverWindow *w = f.w();
    RecordGrid *g = w->findChild<bv::server::desk::RecordGrid *>("dbgHandover");
    QStringList titles, first, second, footer;
    QString caption, period;
    bool shown = false;
    // Must be queued before the trigger below, so that it fires while the window is open. It only
    // copies values out: a failed QCOMPARE in here would leave the lambda alone, not the test, and
    // the window would stay open.
    QTimer::singleShot(0, w, [&] {
        shown = w->isVisible();
        caption = w->windowTitle();
        period = w->findChild<QLabel *>("lblPeriod")->text();
        for (int c = 0; c < g->columnCount(); ++c)
            titles << g->columnTitle(c);
        first = rowTexts(g, 0);
        second = rowTexts(g, 1);
        footer = footerTexts(g);
        w->findChild<QPushButton *>("btnClose")->click();
    });
    page->findChild<QAction *>("actHandover")->trigger();
    QVERIFY(shown);
    QCOMPARE(caption, QStringLiteral("交班报表"));
    // The end is not taken from an order, as the last confirmed one is at 09:30.
    QCOMPARE(period, QStringLiteral("时段：2024-03-05 09:00:00 至 2024-03-05 10:20:30"));
    QCOMPARE(titles, (QStringList{"序号", "商品名称", "单位", "价格", "数量", "金额"}));
    QCOMPARE(g->view()->model()->rowCount(), 2);
    QCOMPARE(first, (QStringList{"1", "可乐", "瓶", "2.5", "2", "5"}));
    QCOMPARE(second, (QStringList{"2", "薯片", "包", "3.3", "3", "9.9"}));
    QCOMPARE(footer, (QStringList{"共计", "2笔订单", "", "", "5", "14.9"}));
    QVERIFY(w->findChild<QPushButton *>("btnConfirmHandover")->isEnabled());

    // "确认交班": asked, stored, and then shown as kept.
    f.now = at(5, 11, 0);
    // The click asks its question at once, so the answer has to be scripted first. The clock was
    // moved to 11:00 just above, and that time is the one stored with the handover.
    f.boxes.answers = {Answer::Yes};
    w->findChild<QPushButton *>("btnConfirmHandover")->click();
    QCOMPARE(f.boxes.shown.last().kind, QStringLiteral("question"));
    QVERIFY(f.boxes.shown.last().text.startsWith(QStringLiteral("是否确认交班？")));
    QCOMPARE(f.count("select count(*) from Handover"), 1);
    // Only the two confirmed orders get the handover's number; the open one is left for a later
    // shift.
    QCOMPARE(f.count("select count(*) from Sale where SHANDOVER='H0000000001'"), 2);
    QCOMPARE(w->findChild<QLabel *>("lblHandover")->text(), QStringLiteral("交班单号：H0000000001　交班时间：2024-03-05 11:00:00"));
    // With the button off, the report just stored cannot be confirmed a second time.
    QVERIFY(!w->findChild<QPushButton *>("btnConfirmHandover")->isEnabled());
    QCOMPARE(g->footerText(5), QStringLiteral("14.9"));

    // Opened again: the new shift has nothing yet; confirming says so.
    QTimer::singleShot(0, w, [&] {
        first = rowTexts(g, 0);
        footer = footerTexts(g);
        period = w->findChild<QLabel *>("lblPeriod")->text();
        f.boxes.answers = {Answer::Yes};
        // The order of 09:50 is still open, so this shift has nothing to hand over: the click must
        // end in a message and leave the table at one handover.
        w->findChild<QPushButton *>("btnConfirmHandover")->click();
        w->findChild<QPushButton *>("btnClose")->click();
    });
    page->findChild<QAction *>("actHandover")->trigger();
    QCOMPARE(g->view()->model()->rowCount(), 0);
    QCOMPARE(footer, (QStringList{"共计", "0笔订单", "", "", "0", "0"}));
    // The new shift starts at the moment of the last handover, and the clock has not moved since,
    // so both ends are 11:00.
    QCOMPARE(period, QStringLiteral("时段：2024-03-05 11:00:00 至 2024-03-05 11:00:00"));
    QCOMPARE(f.boxes.shown.last().text, QStringLiteral("本班没有已确认的订单，无需交班。"));
    QCOMPARE(f.count("select count(*) from Handover"), 1);

    // "历次交班" lists it; choosing it shows its stored report, read-only.
    f.db->exec("update Goods set GPRICE=9 where GID='G0000000001'");
    // The price went from 2.5 to 9 just above. A report recalculated from the goods would now show
    // 9 and 18 for the first row instead of the stored 2.5 and 5.
    HandoverListDialog *list = w->findChild<bv::server::desk::HandoverListDialog *>("frmHandoverList");
    QStringList listed, listFooter;
    int listRows = -1;
    // Same pattern as for the window: the timer is queued before btnHistory is clicked, picks the
    // row and leaves the dialog through btnShow.
    QTimer::singleShot(0, list, [&] {
        listRows = list->findChild<bv::server::desk::RecordGrid *>("dbgHandoverList")->view()->model()->rowCount();
        listed = rowTexts(list->findChild<bv::server::desk::RecordGrid *>("dbgHandoverList"), 0);
        listFooter = footerTexts(list->findChild<bv::server::desk::RecordGrid *>("dbgHandoverList"));
        list->findChild<bv::server::desk::RecordGrid *>("dbgHandoverList")->setCurrentRow(0);
        list->findChild<QPushButton *>("btnShow")->click();
    });
    w->findChild<QPushButton *>("btnHistory")->click();
    QCOMPARE(listRows, 1);
    QCOMPARE(listed, (QStringList{"1", "H0000000001", "2024-03-05 11:00:00", "2024-03-05 09:00:00", "2", "14.9"}));
    QCOMPARE(listFooter.at(2), QStringLiteral("1"));
    QCOMPARE(w->findChild<QLabel *>("lblHandover")->text(), QStringLiteral("交班单号：H0000000001　交班时间：2024-03-05 11:00:00"));
    // The stored period ends at the handover, 11:00, not at 10:20:30 as when the report was first
    // opened.
    QCOMPARE(w->findChild<QLabel *>("lblPeriod")->text(), QStringLiteral("时段：2024-03-05 09:00:00 至 2024-03-05 11:00:00"));
    QCOMPARE(rowTexts(g, 0), (QStringList{"1", "可乐", "瓶", "2.5", "2", "5"})); // the price as it was
    QVERIFY(!w->findChild<QPushButton *>("btnConfirmHandover")->isEnabled());
}

void TestDeskHandoverWindow::reportToFiles()
{
    Fixture f;
    f.order("G0000000002", 3, at(5, 9, 30));
    f.order("G0000000001", 2, at(5, 9, 0));
    HandoverWindow *w = f.w();
    // The window is never opened in this test, so the report has to be loaded by hand before
    // anything is exported.
    QVERIFY(w->loadCurrent());

    const QString xls = f.dir.filePath("shift.xls");
    // Stands in for the file dialog, which nobody could answer here.
    w->setFileChooser([xls](QWidget *) { return xls; });
    w->findChild<QPushButton *>("btnExcel")->click();
    const QJsonArray book = bv::server::desk::test::readBook(xls);
    QCOMPARE(book.at(0).toObject().value("name").toString(), QStringLiteral("交班报表"));
    // Row 5 of the sheet carries the totals, and its column 5 the amount, 5 + 9.9, as a number and
    // not as text.
    QCOMPARE(bv::server::desk::test::bookRow(book, 5).at(5), QJsonValue(14.9));

    // "导出PDF": the title, the goods and the total are in the file's text.
    const QString pdf = f.dir.filePath("shift.pdf");
    w->setPdfChooser([pdf](QWidget *) { return pdf; });
    w->findChild<QPushButton *>("btnPdf")->click();
    // Each file written is told with where it went.
    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown.at(0).kind, QStringLiteral("info"));
    QCOMPARE(f.boxes.shown.at(0).text, QStringLiteral("导出成功，文件已保存到：\n") + QDir::toNativeSeparators(xls));
    QCOMPARE(f.boxes.shown.at(1).text, QStringLiteral("导出成功，文件已保存到：\n") + QDir::toNativeSeparators(pdf));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("交班报表")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("薯片")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("14.9")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("2笔订单")), qPrintable(text));

    // "打印" on the printer the dialog set up (here one that writes a file).
    const QString printed = f.dir.filePath("printed.pdf");
    // The callback receives the printer before printing and may change it; returning true goes
    // ahead, returning false cancels.
    w->setPrinterSetup([printed](QPrinter &p, QWidget *) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
        return true;
    });
    w->findChild<QPushButton *>("btnPrint")->click();
    QVERIFY(pdfText(printed).contains(QStringLiteral("可乐")));
    // Cancelled: nothing printed.
    QFile::remove(printed);
    // The earlier output was removed just above, so a file found after this click could only come
    // from the cancelled print.
    w->setPrinterSetup([](QPrinter &, QWidget *) { return false; });
    w->findChild<QPushButton *>("btnPrint")->click();
    QVERIFY(!QFile::exists(printed));

    // A file that cannot be written: the general error box.
    w->setPdfChooser([&f](QWidget *) { return f.dir.filePath("no/such/dir/shift.pdf"); });
    // Emptied so that the count of 1 below covers this failure alone.
    f.boxes.shown.clear();
    w->findChild<QPushButton *>("btnPdf")->click();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.last().kind, QStringLiteral("error"));
    QVERIFY(f.boxes.shown.last().text.startsWith(QStringLiteral("无法写入文件：")));

    // A stored handover prints with its number.
    f.boxes.answers = {Answer::Yes};
    w->findChild<QPushButton *>("btnConfirmHandover")->click();
    // The chooser still points into the missing folder and has to be set back. The same path as
    // before is used, so the number must come from this second export.
    w->setPdfChooser([pdf](QWidget *) { return pdf; });
    w->findChild<QPushButton *>("btnPdf")->click();
    QVERIFY(pdfText(pdf).contains(QStringLiteral("H0000000001")));
}

// Widgets need a full application object, which QTEST_MAIN creates.
QTEST_MAIN(TestDeskHandoverWindow)
#include "tst_deskhandoverwindow.moc"
