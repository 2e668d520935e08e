// The desk's file and print dialogs as the desk opens them, Qt's own
// widgets (not the system's dialogs) with Qt's own texts in Chinese: every
// label, button and button hint the desk reads is Chinese.

#include "common/ui/chineseqttexts.h"
#include "server/desk/deskrecords.h"
#include "server/desk/goodswindow.h"
#include "server/desk/handoverwindow.h"
#include "server/desk/opendialog.h"
#include "server/desk/salehistorywindow.h"
#include "tests/server/desk/deskfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileIconProvider>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace bv::server::desk;

namespace {

struct Fixture : bv::server::desk::test::DeskDb {
    QWidget window;
    std::unique_ptr<DeskRecords> records;
    Fixture() : DeskDb(QDateTime(QDate(2024, 3, 5), QTime(10, 0)))
    {
        records = std::make_unique<DeskRecords>(*tables, sender(), &window);
    }
    ~Fixture() { records.reset(); }
};

// The texts of a dialog that the desk reads: its labels, its buttons and
// the hints of its tool buttons, shortcut marks taken out.
QStringList readTexts(QWidget *dialog)
{
    QStringList out;
    auto add = [&](QString t) {
        t.remove(u'&');
        if (!t.trimmed().isEmpty())
            out << t;
    };
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->isVisible())
            add(l->text());
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
        if (!b->isVisible())
            continue;
        add(b->text());
        add(b->toolTip());
    }
    return out;
}

// Runs `open`, which shows a modal dialog and waits on it; the dialog's
// texts are read as soon as it is up, and it is cancelled. Returns the
// texts, or nothing when no dialog came up.
QStringList textsOfDialog(const std::function<void()> &open, QString *kind = nullptr)
{
    QStringList texts;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll.stop();
        texts = readTexts(d);
        if (kind)
            *kind = QString::fromLatin1(d->metaObject()->className());
        d->reject();
    });
    poll.start();
    open();
    return texts;
}

// The texts holding English words; file patterns such as "*.pdf" and
// names in capitals ("PDF") do not count.
QStringList english(const QStringList &texts)
{
    static const QRegularExpression word(QStringLiteral("(?<![*.])\\b[A-Za-z]*[a-z][A-Za-z]*\\b"));
    QStringList out;
    for (const QString &t : texts)
        if (word.match(t).hasMatch())
            out << t;
    return out;
}

} // namespace

class TestDeskDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogsAreChinese_data();
    void dialogsAreChinese();
    void fileKindsAreChinese();
};

void TestDeskDialogs::initTestCase()
{
    // Qt's own dialog widgets, as on a desk without a native file dialog.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    bv::common::ui::applyChineseQtTexts();
    QVERIFY2(!bv::common::ui::qtChineseCatalogue().isEmpty(),
             "Qt's Chinese translations (qt6-translations-l10n) were not found");
}

void TestDeskDialogs::dialogsAreChinese_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("export to Excel (save)") << "excel";
    QTest::newRow("goods photo (open)") << "photo";
    QTest::newRow("shift report to PDF (save)") << "pdf";
    QTest::newRow("shift report printing") << "print";
    QTest::newRow("timed and music files (open)") << "open";
}

void TestDeskDialogs::dialogsAreChinese()
{
    QFETCH(QString, dialog);
    Fixture f;
    QString kind;
    QStringList texts;
    if (dialog == "excel") {
        SaleHistoryWindow *h = f.records->frmSaleHistory();
        texts = textsOfDialog([h] { h->findChild<QAction *>("actExcel")->trigger(); }, &kind);
    } else if (dialog == "photo") {
        GoodsWindow *g = f.records->frmGoods();
        g->findChild<QAction *>("actAdd")->trigger();
        texts = textsOfDialog([g] { emit g->findChild<bv::server::desk::PhotoBox *>("imgPhoto")->doubleClicked(); }, &kind);
        g->findChild<QAction *>("actCancel")->trigger();
    } else if (dialog == "pdf" || dialog == "print") {
        HandoverWindow *w = f.records->frmHandover();
        QVERIFY(w->loadCurrent());
        QPushButton *b = dialog == "pdf" ? w->findChild<QPushButton *>("btnPdf") : w->findChild<QPushButton *>("btnPrint");
        texts = textsOfDialog([b] { b->click(); }, &kind);
    } else {
        texts = textsOfDialog(
            [&] { openFilesDialog(&f.window, QStringLiteral("选择声音文件"), QString(), QStringLiteral("声音文件 (*.mp3)"), false); },
            &kind);
    }
    QVERIFY2(!texts.isEmpty(), "no dialog came up");
    QVERIFY2(kind != QLatin1String("QMessageBox"), qPrintable(texts.join(u'|')));
    QVERIFY2(english(texts).isEmpty(), qPrintable(kind + QStringLiteral(": ") + english(texts).join(u'|')));
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.shown.value(0).text));
}

// The kind the file dialogs list beside a folder's name (a file's is the
// system's name of its type).
void TestDeskDialogs::fileKindsAreChinese()
{
    QTemporaryDir dir;
    QFileIconProvider kinds;
    QCOMPARE(kinds.type(QFileInfo(dir.path())), QStringLiteral("文件夹"));
}

QTEST_MAIN(TestDeskDialogs)
#include "tst_deskdialogs.moc"
