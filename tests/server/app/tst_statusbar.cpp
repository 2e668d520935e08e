// The desk's status bar at the desk's width: a long problem is cut with
// "…" to the room it has, never past the window's edge, and a click shows
// it whole; a problem whose cause is mended leaves the line.

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/app/deskstatusbar.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>

using bv::server::app::DeskStatusBar;

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void longProblemIsCutAndShownWholeOnAClick();
    void mendedCauseLeavesTheLine();
};

namespace {

struct Window {
    QMainWindow main;
    DeskStatusBar *bar = new DeskStatusBar;
    bv::common::ui::ScriptedMessages boxes;
    Window()
    {
        main.setStatusBar(bar);
        main.resize(792, 472);
        bar->setPanel(0, QStringLiteral("客户端呼叫记录管理"));
        bv::common::ui::setMessages(&boxes);
        QObject::connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::reported, bar,
                         &DeskStatusBar::showProblem);
        QObject::connect(&bv::common::log::ProblemLog::instance(), &bv::common::log::ProblemLog::mended, bar,
                         &DeskStatusBar::showStanding);
        main.show();
    }
    ~Window() { bv::common::ui::setMessages(nullptr); }
};

} // namespace

void TestStatusBar::longProblemIsCutAndShownWholeOnAClick()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.main));
    const QString text = QStringLiteral("手机服务页没有启动：端口 9000 已被本程序的客户端监听使用，请在系统设置的“手机服务页”中改用另一个端口，例如 9080");
    bv::common::log::report(text);
    QLabel *label = w.bar->problemLabel();
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(w.bar->problemText(), text);
    // Inside the window, and its text inside the label.
    const QRect shown(label->mapTo(&w.main, QPoint(0, 0)), label->size());
    QVERIFY2(shown.right() < w.main.width(), qPrintable(QString::number(shown.right())));
    QVERIFY(label->width() > 0);
    QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->text()));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());

    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(w.boxes.shown.size(), 1);
    QCOMPARE(w.boxes.shown.first().kind, QStringLiteral("info"));
    QVERIFY(w.boxes.shown.first().text.startsWith(text));

    // A window made wide enough shows it whole.
    w.main.resize(1900, 472);
    QTRY_COMPARE(label->text(), text);
}

void TestStatusBar::mendedCauseLeavesTheLine()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.main));
    const QString text = QStringLiteral("手机服务页没有启动：端口 9081 已被占用");
    bv::common::log::report(text, QStringLiteral("手机服务页"));
    QTRY_VERIFY(w.bar->problemLabel()->isVisible());
    QCOMPARE(w.bar->problemText(), text);
    bv::common::log::mend(QStringLiteral("手机服务页"));
    // What still stands shows (here the problem of the test before).
    QVERIFY(w.bar->problemText() != text);
    QCOMPARE(w.bar->problemText(), bv::common::log::ProblemLog::instance().standing());
    bv::common::log::report(QStringLiteral("列表显示出错"));
    bv::common::log::report(text, QStringLiteral("手机服务页"));
    bv::common::log::mend(QStringLiteral("手机服务页"));
    QCOMPARE(w.bar->problemText(), QStringLiteral("列表显示出错"));
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
