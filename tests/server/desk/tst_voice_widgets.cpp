// The main page's desk-call panel and the timing page, driven through their
// buttons and editors on a real database file.

#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/tables.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/deskcallpanel.h"
#include "server/desk/timingpage.h"
#include "tests/server/desk/dialogtexts.h"
#include "tests/support/children.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bv::server::voice;
using namespace bv::server::desk;

namespace {
// Takes the place of the announcer that the panel and the timing page talk to: it plays nothing
// and writes down each request, so a test can click a button and compare the list. Parts that were
// left empty still leave their slashes.
class FakeAnnouncer : public bv::server::voice::Announcer {
public:
    QStringList requests; // "hosts/kind/file"
    void announce(const QString &h, const QString &k, const QString &f) override
    {
        // A kind alone, such as PZG, gives "/PZG/"; the file /cafe/Sound/open.wav alone gives
        // "///cafe/Sound/open.wav", the third slash being the path's own.
        requests << h + QLatin1Char('/') + k + QLatin1Char('/') + f;
    }
};

// Types any text, one character at a time, as key presses.
void type(QWidget *w, const QString &text)
{
    // QTest::keyClicks passes characters through Latin-1, which would lose 开, so the text travels
    // in the event itself and the key code stays unknown.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void choose(QComboBox *box, const QString &text)
{
    // findText gives -1 for an absent item, which would clear the selection, so the text must
    // match an item exactly, leading zero included: "08", not "8".
    box->setCurrentIndex(box->findText(text));
    emit box->textActivated(text); // as the operator's pick
}
} // namespace

// QtTest calls init and cleanup around each test function, so each one starts with a new folder,
// database, table set and message script. The announcer and the message object are members that
// live through the whole run and are emptied in init instead.
class TestVoiceWidgets : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deskCallPanel();
    void timingPageBeforeListenerStarts();
    void timingPageAddEditDelete();
    void timingFileDialogIsChinese();

private:
    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<bv::server::data::Database> m_db;
    std::unique_ptr<bv::server::data::Tables> m_tables;
    FakeAnnouncer m_announcer;
    bv::common::ui::ScriptedMessages m_boxes;
};

void TestVoiceWidgets::init()
{
    m_dir = new QTemporaryDir;
    m_db = bv::server::data::Database::openHome(m_dir->path());
    // The tables are built but not opened here; a test calls openAll itself, which lets it choose
    // whether a page is made before or after the tables open.
    m_tables = std::make_unique<bv::server::data::Tables>(*m_db);
    m_announcer.requests.clear();
    // Assigning a fresh value drops both the messages shown and the answers left from the last
    // test, while the address handed to setMessages stays the same.
    m_boxes = {};
    bv::common::ui::setMessages(&m_boxes);
}

void TestVoiceWidgets::cleanup()
{
    bv::common::ui::setMessages(nullptr);
    // Reverse order of init: the tables were built on the database, so they go first, and the
    // folder goes last because its destructor deletes the files.
    m_tables.reset();
    m_db.reset();
    delete m_dir;
}

void TestVoiceWidgets::deskCallPanel()
{
    DeskCallPanel panel(m_announcer);
    panel.show();
    QCOMPARE(panel.findChild<QGroupBox *>("grpDeskCall")->title(), QStringLiteral("服务台呼叫"));
    QCOMPARE(panel.findChild<QGroupBox *>("grpEmpty")->title(), QStringLiteral("空机提醒"));
    const QStringList captions{"请主管到服务台", "请网管到服务台", "请服务员到服务台", "请清洁工到服务台"};
    // Runs parallel to captions: button i must carry caption i, so the two lists have to be
    // changed together.
    const char *const buttons[] = {"btnPZG", "btnPWG", "btnPFWY", "btnPQJG"};
    for (int i = 0; i < 4; ++i) {
        auto *button = bv::test::child<QPushButton>(&panel, buttons[i]);
        QCOMPARE(button->text(), captions[i]);
        QCOMPARE(button->toolTip(), QStringLiteral("播放“%1”语音").arg(captions[i]));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Each click sends a kind with no hosts and no file, in click order.
    QCOMPARE(m_announcer.requests, (QStringList{"/PZG/", "/PWG/", "/PFWY/", "/PQJG/"}));

    m_announcer.requests.clear();
    QCOMPARE(panel.findChild<QPushButton *>("btnEmpty")->text(), QStringLiteral("播放"));
    // Two blanks must count as empty: a message appears and nothing is announced.
    QTest::keyClicks(panel.findChild<QLineEdit *>("edtEmptyHost"), QStringLiteral("  "));
    QTest::mouseClick(panel.findChild<QPushButton *>("btnEmpty"), Qt::LeftButton);
    QVERIFY(m_announcer.requests.isEmpty());
    // The list was last emptied in init, so one message also shows that the four clicks above
    // raised none.
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("空机提醒的内容不能为空！"));

    // The blanks typed earlier are still in the editor and the keys add to them. The hosts then go
    // out exactly as typed, leading blanks included.
    QTest::keyClicks(panel.findChild<QLineEdit *>("edtEmptyHost"), QStringLiteral("A001|A002"));
    QTest::mouseClick(panel.findChild<QPushButton *>("btnEmpty"), Qt::LeftButton);
    QCOMPARE(m_announcer.requests, QStringList{"  A001|A002/PKJ/"});
    QCOMPARE(panel.findChild<QLineEdit *>("edtEmptyHost")->text(), QStringLiteral("  A001|A002"));
}

void TestVoiceWidgets::timingPageBeforeListenerStarts()
{
    // Built while the table is still closed, the state in which the page must offer no editing at
    // all.
    TimingAnnouncements timing(*m_db, m_tables->tTiming, m_announcer);
    TimingPage page(timing, m_dir->path());
    page.show();
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("labTiming"))->text(), QStringLiteral("定时播音内容："));
    QVERIFY(!page.findChild<QAction *>("actTAdd")->isEnabled());
    QVERIFY(!page.findChild<QAction *>("actTSave")->isEnabled());
    QVERIFY(!page.findChild<QAction *>("actTDelete")->isEnabled());
    QVERIFY(!page.findChild<QAction *>("actTSelect")->isEnabled());
    QVERIFY(page.findChild<QLineEdit *>("dbedtTName")->isReadOnly());
    QVERIFY(page.findChild<QLineEdit *>("dbedtTFile")->isReadOnly());
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->footerText(3), QStringLiteral("0"));
    // The listener starts: the table opens and Add becomes available.
    m_tables->openAll();
    // Nothing tells the page to refresh here, so it has to notice the opening of the table by
    // itself.
    QVERIFY(page.findChild<QAction *>("actTAdd")->isEnabled());
    QVERIFY(!page.findChild<QAction *>("actTDelete")->isEnabled()); // still empty
}

void TestVoiceWidgets::timingPageAddEditDelete()
{
    // The other order from the test above: the table is open before the page exists.
    m_tables->openAll();
    TimingAnnouncements timing(*m_db, m_tables->tTiming, m_announcer);
    TimingPage page(timing, m_dir->path());
    QString askedFolder;
    QString answer = QStringLiteral("/cafe/Sound/open.wav");
    // Replaces the modal file dialog, which would block the test. Both variables are captured by
    // reference, so the test can read the folder asked for and change the reply between calls.
    page.setFileChooser([&](QWidget *, const QString &dir, const QString &filter) {
        askedFolder = dir;
        Q_UNUSED(filter);
        return answer;
    });
    page.show();
    QCOMPARE(page.findChild<QComboBox *>("dbcbxHour")->count(), 24);
    QCOMPARE(page.findChild<QComboBox *>("dbcbxMinute")->count(), 60);

    // Add starts an unsaved record: the grid is locked, Save is enabled, the time starts at 00:00
    // and the new row is already numbered 1.
    page.findChild<QAction *>("actTAdd")->trigger();
    QVERIFY(!page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->isEnabled());
    QVERIFY(page.findChild<QAction *>("actTSave")->isEnabled());
    QCOMPARE(page.findChild<QComboBox *>("dbcbxHour")->currentText(), QStringLiteral("00"));
    QCOMPARE(page.findChild<QComboBox *>("dbcbxMinute")->currentText(), QStringLiteral("00"));
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->numberText(0), QStringLiteral("1"));

    type(page.findChild<QLineEdit *>("dbedtTName"), QStringLiteral("开门"));
    choose(page.findChild<QComboBox *>("dbcbxHour"), QStringLiteral("08"));
    choose(page.findChild<QComboBox *>("dbcbxMinute"), QStringLiteral("05"));
    // Save without a file is refused.
    page.findChild<QAction *>("actTSave")->trigger();
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, QStringLiteral("error"));
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("播音名称或声音文件不能为空，请重新输入！"));
    // A locked grid means the refused record is still being edited, so the name and time typed
    // above survive and only the file has to be added.
    QVERIFY(!page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->isEnabled());

    page.findChild<QAction *>("actTSelect")->trigger();
    QCOMPARE(askedFolder, QDir(m_dir->path()).filePath(QStringLiteral("Sound")));
    QCOMPARE(page.findChild<QLineEdit *>("dbedtTFile")->text(), answer);
    page.findChild<QAction *>("actTSave")->trigger();
    // Still the one message from the refused save, so this save went through silently.
    QCOMPARE(m_boxes.shown.size(), 1);
    QVERIFY(page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->isEnabled());
    QVERIFY(!page.findChild<QAction *>("actTSave")->isEnabled());
    QCOMPARE(page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->footerText(3), QStringLiteral("1"));
    // The two boxes are stored as one text, hour 08 and minute 05 giving "08:05".
    QCOMPARE(m_tables->tTiming.value(QStringLiteral("TTIME")).toString(), QStringLiteral("08:05"));

    // A cancelled dialog changes nothing.
    answer.clear();
    // The empty reply stands for Cancel. Save staying disabled shows that the record was not even
    // put into editing.
    page.findChild<QAction *>("actTSelect")->trigger();
    QVERIFY(!page.findChild<QAction *>("actTSave")->isEnabled());
    QCOMPARE(page.findChild<QLineEdit *>("dbedtTFile")->text(), QStringLiteral("/cafe/Sound/open.wav"));

    // Changing the stored entry: typing starts editing.
    type(page.findChild<QLineEdit *>("dbedtTName"), QStringLiteral("了"));
    QVERIFY(page.findChild<QAction *>("actTSave")->isEnabled());
    // Unlike Add, editing a stored entry leaves the grid enabled.
    QVERIFY(page.findChild<bv::server::desk::RecordGrid *>("dbgTiming")->isEnabled());
    page.findChild<QAction *>("actTSave")->trigger();
    QCOMPARE(m_db->scalar(QStringLiteral("select TNAME from Timing")).toString(), QStringLiteral("开门了"));

    page.findChild<QAction *>("actTPlay")->trigger();
    // Play sends the file with neither hosts nor kind. As the whole list is compared, nothing
    // before this step may have announced anything.
    QCOMPARE(m_announcer.requests, QStringList{"//" + QStringLiteral("/cafe/Sound/open.wav")});

    // Delete asks first: No keeps the entry, Yes deletes it.
    m_boxes.shown.clear();
    // The answer must be in place before the trigger, because the question is asked and answered
    // inside it.
    m_boxes.answers = {bv::common::ui::Answer::No};
    page.findChild<QAction *>("actTDelete")->trigger();
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, QStringLiteral("question"));
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("是否确认删除所选记录"));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 1);
    m_boxes.answers = {bv::common::ui::Answer::Yes};
    page.findChild<QAction *>("actTDelete")->trigger();
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Timing")).toInt(), 0);
    // With the last record gone the page falls back to its empty state: no Delete, and a name
    // editor that is blank and read-only.
    QVERIFY(!page.findChild<QAction *>("actTDelete")->isEnabled());
    QVERIFY(page.findChild<QLineEdit *>("dbedtTName")->isReadOnly());
    QCOMPARE(page.findChild<QLineEdit *>("dbedtTName")->text(), QString());
}

void TestVoiceWidgets::timingFileDialogIsChinese()
{
    m_tables->openAll();
    TimingAnnouncements timing(*m_db, m_tables->tTiming, m_announcer);
    TimingPage page(timing, m_dir->path());
    page.show();
    page.findChild<QAction *>("actTAdd")->trigger();
    // No file chooser is set in this test, so the page opens its real dialog and the helper
    // collects the texts.
    const QStringList texts = textsOfDialogOpenedBy(page.findChild<QAction *>("actTSelect"));
    // Must come before first(), which may not be called on an empty list.
    QVERIFY(!texts.isEmpty());
    QCOMPARE(texts.first(), QStringLiteral("选择声音文件"));
    QVERIFY2(texts.contains(QStringLiteral("打开")) && texts.contains(QStringLiteral("取消")), qPrintable(texts.join('|')));
    // A single Latin letter fails the test, which catches a button left with Qt's English caption,
    // such as Cancel.
    for (const QString &t : texts)
        QVERIFY2(!t.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(t));
    QCOMPARE(page.findChild<QLineEdit *>("dbedtTFile")->text(), QString()); // cancelled: nothing changes
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestVoiceWidgets)
#include "tst_voice_widgets.moc"
