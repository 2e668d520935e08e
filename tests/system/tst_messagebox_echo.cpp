// The message boxes' non-interactive mode: one line per box, answered from
// the environment, nothing shown.

#include "common/messagebox/widgetmessages.h"
#include "tests/support/files.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using bv::common::ui::Answer;
using bv::common::WidgetMessages;

// Each case sets the environment first and creates its WidgetMessages afterwards, then compares
// the answers and the lines in the echo file.
class TestMessageboxEcho : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linesPerBox();
    void answers_data();
    void answers();
    void lineBreaksStayOnOneLine();
    void unwritableFileStillAnswers();
    void offWithoutVariable();

private:
    QStringList lines() const;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestMessageboxEcho::init()
{
    // Runs before every case and every data row, so each starts with a new folder and no echo file
    // in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("boxes.txt"));
    qputenv("BV_MESSAGEBOX_ECHO", m_file.toLocal8Bit());
    // An answer set in the shell that starts the suite must not leak into the cases.
    qunsetenv("BV_MESSAGEBOX_ANSWER");
}

void TestMessageboxEcho::cleanup()
{
    qunsetenv("BV_MESSAGEBOX_ECHO");
    qunsetenv("BV_MESSAGEBOX_ANSWER");
    m_dir.reset();
}

QStringList TestMessageboxEcho::lines() const
{
    return bv::test::readLines(m_file);
}

void TestMessageboxEcho::linesPerBox()
{
    WidgetMessages boxes;
    QVERIFY(boxes.echoing());
    boxes.error(QStringLiteral("连接数据库失败，请重试！"));
    boxes.question(QStringLiteral("是否确认退出语音呼叫服务端？"));
    boxes.questionCancel(QStringLiteral("是否保存？"));
    boxes.info(QStringLiteral("监听端口修改成功,重新启动后生效！"));
    // A second seam on the same file appends, as two programs sharing it would.
    WidgetMessages other;
    // Were the file truncated on opening, the four lines before this one would be lost.
    other.error(QStringLiteral("x"));
    // Both kinds of question carry the same prefix; the answers given are not written to the file.
    QCOMPARE(lines(), QStringList({QStringLiteral("错误: 连接数据库失败，请重试！"),
                                   QStringLiteral("询问: 是否确认退出语音呼叫服务端？"),
                                   QStringLiteral("询问: 是否保存？"),
                                   QStringLiteral("提示: 监听端口修改成功,重新启动后生效！"),
                                   QStringLiteral("错误: x")}));
    // No window may be left behind by the five calls.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// One row per value of BV_MESSAGEBOX_ANSWER, with the answer expected from each kind of question.
void TestMessageboxEcho::answers_data()
{
    QTest::addColumn<QByteArray>("answer");   // empty: unset
    QTest::addColumn<bool>("question");
    QTest::addColumn<int>("questionCancel");
    // Without an answer the two-way question counts as refused, and the three-way one as Cancel
    // rather than No.
    QTest::newRow("unset") << QByteArray() << false << int(Answer::Cancel);
    QTest::newRow("yes") << QByteArray("yes") << true << int(Answer::Yes);
    // Case and surrounding blanks do not matter.
    QTest::newRow("YES, blanks") << QByteArray(" YES ") << true << int(Answer::Yes);
    QTest::newRow("no") << QByteArray("no") << false << int(Answer::No);
    // An unknown word acts like no answer at all, unlike "no", which gives Answer::No.
    QTest::newRow("other word") << QByteArray("ok") << false << int(Answer::Cancel);
}

void TestMessageboxEcho::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, question);
    QFETCH(int, questionCancel);
    // init() has unset the variable, so the empty row simply leaves it so.
    if (!answer.isEmpty())
        qputenv("BV_MESSAGEBOX_ANSWER", answer);
    WidgetMessages boxes;
    QCOMPARE(boxes.question(QStringLiteral("q")), question);
    QCOMPARE(int(boxes.questionCancel(QStringLiteral("q"))), questionCancel);
    // One line for each question, whatever the answer; the count holds because every row has its
    // own file.
    QCOMPARE(lines().size(), 2);
}

void TestMessageboxEcho::lineBreaksStayOnOneLine()
{
    WidgetMessages boxes;
    // CR LF counts as one break, a lone CR or LF as one each, so three breaks become three
    // written-out \n and the box stays one line.
    boxes.info(QStringLiteral("a\r\nb\rc\nd"));
    QCOMPARE(lines(), QStringList({QStringLiteral("提示: a\\nb\\nc\\nd")}));
    // An empty text still gives the prefix, colon and blank.
    QCOMPARE(WidgetMessages::echoLine(QStringLiteral("错误"), QString()), QStringLiteral("错误: "));
}

void TestMessageboxEcho::unwritableFileStillAnswers()
{
    // The parent folders do not exist, so the file cannot be opened for writing.
    qputenv("BV_MESSAGEBOX_ECHO", m_dir->filePath(QStringLiteral("no/such/folder/boxes.txt")).toLocal8Bit());
    qputenv("BV_MESSAGEBOX_ANSWER", "yes");
    WidgetMessages boxes;
    // Said on standard error instead; still no box and still an answer.
    boxes.error(QStringLiteral("e"));
    // The answer comes from the environment and must not depend on the echo having been written.
    QVERIFY(boxes.question(QStringLiteral("q")));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestMessageboxEcho::offWithoutVariable()
{
    // Only echoing() is asked in this case; no box is raised, as there is nobody to answer one.
    qunsetenv("BV_MESSAGEBOX_ECHO");
    WidgetMessages boxes;
    QVERIFY(!boxes.echoing());
    // A variable set to nothing counts as unset.
    qputenv("BV_MESSAGEBOX_ECHO", "");
    WidgetMessages empty;
    QVERIFY(!empty.echoing());
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestMessageboxEcho)
#include "tst_messagebox_echo.moc"
