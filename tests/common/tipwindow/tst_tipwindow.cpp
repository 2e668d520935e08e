// Pop-up notices: placement of stacked pop-ups, fade and slide animation
// driven tick by tick, the pointer hold, clicks and text handling.

#include "common/tipwindow/tipwindow.h"
#include "tests/support/children.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace bv::common;
using bv::test::child;

namespace {

// 1024 x 768 screen with a 30-pixel taskbar at the bottom.
const QRect kWorkArea(0, 0, 1024, 738);

struct Fixture {
    TipWindow tw;
    QPoint pointer{-1000, -1000};
    QRect area = kWorkArea;
    Fixture()
    {
        tw.applyMainWindowValues();
        tw.setWorkAreaProvider([this] { return area; });
        tw.setCursorPosProvider([this] { return pointer; });
    }
    TipPopup *show(const QString &title = QStringLiteral("呼叫网管"), const QString &text = QStringLiteral("机号：a01"))
    {
        tw.showTip(title, text);
        return tw.openTips().last();
    }
};

// Runs the appearing timer until it stops; returns the ticks taken.
int finishAppearing(TipPopup *tip)
{
    int ticks = 0;
    while (tip->isAppearing() && ticks < 10000) {
        tip->showStep();
        ++ticks;
    }
    return ticks;
}

int finishDisappearing(TipPopup *tip)
{
    int ticks = 0;
    while (tip->isDisappearing() && ticks < 10000) {
        tip->hideStep();
        ++ticks;
    }
    return ticks;
}

// Shown pop-up runs out its delay, disappears and is destroyed.
void closeTip(TipPopup *tip)
{
    QPointer<TipPopup> guard(tip);
    finishAppearing(tip);
    tip->shownTimeUp();
    finishDisappearing(tip);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

} // namespace

class TestTipWindow : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndMainWindowValues();
    void slotsStackUpwards();
    void freedSlotsAreNotReused();
    void allowTileOffStacksInPlace();
    void leftEdgeFollowsWorkArea();
    void popupsAboveTheWorkAreaAreNotShown();
    void stormAboveTheWorkAreaClosesByItself();
    void fadeEndsExactly_data();
    void fadeEndsExactly();
    void slideNeverOvershoots_data();
    void slideNeverOvershoots();
    void pointerHold_data();
    void pointerHold();
    void clicks();
    void clickWithoutHandlerChangesNothing();
    void textShownLiterally();
    void longTextScrollsWhole();
    void popupsDieWithComponent();
};

void TestTipWindow::defaultsAndMainWindowValues()
{
    TipWindow tw;
    QCOMPARE(tw.width(), 200);
    QCOMPARE(tw.height(), 100);
    QCOMPARE(tw.xOffSet(), 0);
    QCOMPARE(tw.yOffSet(), 0);
    QCOMPARE(tw.tipSpace(), 2);
    QCOMPARE(tw.delay(), 3);
    QCOMPARE(tw.interval(), 3);
    QCOMPARE(tw.alignment(), TipAlignment::taLeftJustify);
    QCOMPARE(tw.layout(), TipTextLayout::tlTop);
    QCOMPARE(tw.font().family(), QStringLiteral("宋体"));
    QCOMPARE(tw.font().pointSize(), 9);
    QCOMPARE(tw.cursor(), Qt::ArrowCursor);
    QCOMPARE(tw.tipStyle(), TipStyle::tsScroll);
    QVERIFY(tw.allowTile());
    QCOMPARE(tw.openCount(), 0);
    QVERIFY(tw.clickedTitle().isEmpty());
    QVERIFY(tw.clickedText().isEmpty());

    tw.applyMainWindowValues();
    QCOMPARE(tw.xOffSet(), 5);
    QCOMPARE(tw.yOffSet(), 5);
    QCOMPARE(tw.tipSpace(), 5);
    QCOMPARE(tw.tipStyle(), TipStyle::tsFade);
    QCOMPARE(tw.font().pixelSize(), 12);
    QCOMPARE(tw.width(), 200);
    QCOMPARE(tw.height(), 100);
}

void TestTipWindow::slotsStackUpwards()
{
    Fixture f;
    TipPopup *a = f.show();
    TipPopup *b = f.show();
    TipPopup *c = f.show();
    QCOMPARE(f.tw.openCount(), 3);
    // Right edge 5 px from the work area's right edge; bottom slot's bottom
    // edge 5 px above the work area's bottom; each further slot 105 px up.
    QCOMPARE(f.tw.nextLeft(), 1024 - 200 - 5);
    QCOMPARE(a->finalTop(), 738 - 100 - 5);
    QCOMPARE(b->finalTop(), 738 - 100 - 5 - 105);
    QCOMPARE(c->finalTop(), 738 - 100 - 5 - 210);
    QCOMPARE(f.tw.nextTop(), c->finalTop());
    for (TipPopup *t : {a, b, c}) {
        QCOMPARE(t->tipLeft(), 819);
        QCOMPARE(t->tipTop(), t->finalTop());   // fade style: placed in the slot at once
        QCOMPARE(t->geometry(), QRect(819, t->finalTop(), 200, 100));
        QVERIFY(t->isVisible());
        QVERIFY(t->isAppearing());
        QCOMPARE(t->opacity(), 0);
    }
}

void TestTipWindow::freedSlotsAreNotReused()
{
    Fixture f;
    QCOMPARE(f.tw.slotsLeft(), 7);            // tops 633, 528, ... 3
    TipPopup *a = f.show();
    f.show();
    f.show();
    QCOMPARE(f.tw.slotsLeft(), 4);
    closeTip(a);
    QCOMPARE(f.tw.openCount(), 2);
    QCOMPARE(f.tw.openTips().size(), 2);
    QCOMPARE(f.tw.slotsLeft(), 4);            // the freed slot is not counted

    TipPopup *d = f.show();
    QCOMPARE(d->finalTop(), 633 - 3 * 105);   // slot 4, not the freed bottom slot

    // No limit: slots run on past the top of the work area.
    for (int i = 0; i < 4; ++i)
        f.show();
    QCOMPARE(f.tw.openTips().last()->finalTop(), 633 - 7 * 105);
    QVERIFY(f.tw.openTips().last()->finalTop() < 0);
    QCOMPARE(f.tw.slotsLeft(), 0);

    // Once every pop-up has closed the next returns to the bottom slot.
    for (TipPopup *t : f.tw.openTips())
        closeTip(t);
    QCOMPARE(f.tw.openCount(), 0);
    QCOMPARE(f.show()->finalTop(), 633);
}

void TestTipWindow::allowTileOffStacksInPlace()
{
    Fixture f;
    f.tw.setAllowTile(false);
    TipPopup *a = f.show();
    TipPopup *b = f.show();
    TipPopup *c = f.show();
    QCOMPARE(a->finalTop(), 633);
    QCOMPARE(b->finalTop(), 633);
    QCOMPARE(c->finalTop(), 633);
    QCOMPARE(f.tw.openCount(), 3);
}

void TestTipWindow::leftEdgeFollowsWorkArea()
{
    Fixture f;
    TipPopup *a = f.show();
    // Taskbar moved to the right: left edge recomputed, slot keeps stacking.
    f.area = QRect(0, 0, 960, 768);
    TipPopup *b = f.show();
    QCOMPARE(a->tipLeft(), 819);
    QCOMPARE(b->tipLeft(), 960 - 205);
    QCOMPARE(b->finalTop(), 633 - 105);
}

void TestTipWindow::popupsAboveTheWorkAreaAreNotShown()
{
    Fixture f;
    QList<TipPopup *> tips;
    for (int i = 0; i < 8; ++i)
        tips << f.show();
    // Seven slots fit (tops 633 ... 3); the eighth lies wholly above the top.
    for (int i = 0; i < 7; ++i) {
        QVERIFY(!tips[i]->isUnseen());
        QVERIFY(tips[i]->isVisible());
        QVERIFY(tips[i]->isAppearing());
    }
    TipPopup *top = tips.last();
    QCOMPARE(top->finalTop(), 633 - 7 * 105);
    QVERIFY(top->isUnseen());
    QVERIFY(!top->isVisible());
    QVERIFY(!top->isAppearing());
    QVERIFY(top->isShown());
    QCOMPARE(top->opacity(), 255);
    QCOMPARE(f.tw.openCount(), 8);
    // It keeps its slot and lives as long as a shown one: fading in (85
    // steps of 3 every 20 ms), the delay, fading out.
    QCOMPARE(child<QTimer>(top, "timDelay")->interval(), 3000 + 2 * 85 * 20);
    QCOMPARE(f.show()->finalTop(), 633 - 8 * 105);
    QPointer<TipPopup> guard(top);
    top->shownTimeUp();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QCOMPARE(f.tw.openCount(), 8);
}

// A storm: hundreds of pop-ups past the top of the screen each close when
// their time is up, in the order they came, and the component ends empty.
void TestTipWindow::stormAboveTheWorkAreaClosesByItself()
{
    Fixture f;
    f.tw.setDelay(0);
    f.tw.setInterval(255); // one animation tick each way
    QSignalSpy allClosed(&f.tw, &TipWindow::allClosed);
    QList<int> closedOrder;
    for (int i = 0; i < 300; ++i) {
        TipPopup *tip = f.show(QStringLiteral("呼叫网管"), QString::number(i));
        QObject::connect(tip, &QObject::destroyed, [&closedOrder, i] { closedOrder << i; });
    }
    QCOMPARE(f.tw.openCount(), 300);
    QVERIFY(f.tw.openTips().last()->isUnseen());
    QVERIFY(allClosed.wait(20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.tw.openCount(), 0);
    QCOMPARE(closedOrder.size(), 300);
    QList<int> seenLast;
    for (int i : closedOrder)
        if (i >= 7)
            seenLast << i;
    QVERIFY(std::is_sorted(seenLast.begin(), seenLast.end()));
    QCOMPARE(seenLast.size(), 293);
}

void TestTipWindow::fadeEndsExactly_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("fadeTicks");
    QTest::newRow("step 1") << 1 << 1 << 255;
    QTest::newRow("step 2") << 2 << 2 << 128;
    QTest::newRow("step 3") << 3 << 3 << 85;
    QTest::newRow("step 4") << 4 << 4 << 64;
    QTest::newRow("step 5") << 5 << 5 << 51;
    // Out of the declared range: a zero step would never finish.
    QTest::newRow("interval 0") << 0 << 1 << 255;
}

void TestTipWindow::fadeEndsExactly()
{
    QFETCH(int, interval);
    QFETCH(int, step);
    QFETCH(int, fadeTicks);
    Fixture f;
    f.tw.setInterval(quint8(interval));
    QCOMPARE(int(f.tw.interval()), interval);
    TipPopup *tip = f.show();
    QCOMPARE(tip->step(), step);
    QCOMPARE(child<QTimer>(tip, "timBeginTip")->interval(), 20);
    QCOMPARE(child<QTimer>(tip, "timEndTip")->interval(), 20);

    int last = 0;
    for (int i = 1; i <= fadeTicks; ++i) {
        tip->showStep();
        QVERIFY(tip->opacity() > last);
        QVERIFY(tip->opacity() <= 255);
        last = tip->opacity();
        QVERIFY(tip->isAppearing());
    }
    QCOMPARE(tip->opacity(), 255);
    QVERIFY(!tip->isShown());
    // The tick after the fade completes starts the shown phase.
    tip->showStep();
    QVERIFY(!tip->isAppearing());
    QVERIFY(tip->isShown());
    QVERIFY(child<QTimer>(tip, "timCursor")->isActive());
    QCOMPARE(child<QTimer>(tip, "timDelay")->interval(), 3000);
    QCOMPARE(child<QTimer>(tip, "timCursor")->interval(), 1000);

    tip->shownTimeUp();
    QVERIFY(!tip->isShown());
    QVERIFY(!child<QTimer>(tip, "timCursor")->isActive());
    QVERIFY(tip->isDisappearing());
    for (int i = 1; i <= fadeTicks; ++i) {
        tip->hideStep();
        QVERIFY(tip->opacity() >= 0);
    }
    QCOMPARE(tip->opacity(), 0);
    QVERIFY(tip->isVisible());
    QCOMPARE(f.tw.openCount(), 1);
    tip->hideStep();   // closes on the next tick
    QVERIFY(!tip->isVisible());
    QVERIFY(!tip->isDisappearing());
    QCOMPARE(f.tw.openCount(), 0);
    QPointer<TipPopup> guard(tip);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

void TestTipWindow::slideNeverOvershoots_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("step");
    QTest::newRow("100 by 3") << 100 << 3;
    QTest::newRow("100 by 5") << 100 << 5;
    QTest::newRow("101 by 4") << 101 << 4;
    QTest::newRow("57 by 1") << 57 << 1;
}

void TestTipWindow::slideNeverOvershoots()
{
    QFETCH(int, height);
    QFETCH(int, step);
    Fixture f;
    f.tw.setTipStyle(TipStyle::tsScroll);
    f.tw.setHeight(quint16(height));
    f.tw.setInterval(quint8(step));
    TipPopup *tip = f.show();
    const int slotTop = 738 - 5 - height;
    const int bottom = slotTop + height;
    QCOMPARE(tip->finalTop(), slotTop);
    QCOMPARE(tip->finalHeight(), height);
    // Starts as bare caption bar and frame, its bottom where the full
    // pop-up's bottom will be.
    QCOMPARE(tip->tipHeight(), TipPopup::kFrameHeight);
    QCOMPARE(tip->tipTop() + tip->tipHeight(), bottom);
    QCOMPARE(tip->opacity(), 255);

    int ticks = 0;
    while (tip->tipHeight() < height) {
        tip->showStep();
        ++ticks;
        QVERIFY(tip->tipHeight() <= height);
        QCOMPARE(tip->tipTop() + tip->tipHeight(), bottom);
        QCOMPARE(tip->geometry(), QRect(tip->tipLeft(), tip->tipTop(), 200, tip->tipHeight()));
        QVERIFY(ticks < 1000);
    }
    QCOMPARE(tip->tipTop(), slotTop);
    QCOMPARE(ticks, (height - TipPopup::kFrameHeight + step - 1) / step);
    QVERIFY(tip->isAppearing());
    tip->showStep();
    QVERIFY(tip->isShown());

    tip->shownTimeUp();
    while (tip->tipHeight() > 0) {
        tip->hideStep();
        QVERIFY(tip->tipHeight() >= 0);
        QCOMPARE(tip->tipTop() + tip->tipHeight(), bottom);
        QVERIFY(tip->isDisappearing());
    }
    QCOMPARE(f.tw.openCount(), 1);
    tip->hideStep();
    QCOMPARE(f.tw.openCount(), 0);
    QVERIFY(!tip->isDisappearing());
}

void TestTipWindow::pointerHold_data()
{
    // The held pop-up at (819, 633), 200 x 100.
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("holds");
    QTest::newRow("centre") << QPoint(919, 683) << true;
    QTest::newRow("just inside top-left") << QPoint(820, 634) << true;
    QTest::newRow("just inside bottom-right") << QPoint(1018, 732) << true;
    QTest::newRow("left border") << QPoint(819, 683) << false;
    QTest::newRow("right border") << QPoint(1019, 683) << false;
    QTest::newRow("top border") << QPoint(919, 633) << false;
    QTest::newRow("bottom border") << QPoint(919, 733) << false;
    QTest::newRow("far away") << QPoint(10, 10) << false;
}

// Two pop-ups count the same delay, the held one started first. A look at
// the pointer inside it restarts its delay, so it outlasts the later one;
// anywhere else it ends first. Only the order of their ends is asserted, so
// a slow machine cannot change the outcome.
void TestTipWindow::pointerHold()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, holds);
    Fixture f;
    f.tw.setDelay(1);
    QStringList ended;
    TipPopup *held = f.show(QStringLiteral("held"));
    TipPopup *other = f.show(QStringLiteral("other"));
    for (TipPopup *t : {held, other})
        connect(child<QTimer>(t, "timDelay"), &QTimer::timeout, t, [&ended, t] { ended << t->title(); });

    finishAppearing(held);
    QVERIFY(held->isShown());
    QCOMPARE(child<QTimer>(held, "timDelay")->interval(), 1000);
    // Time passes between each step, however little.
    QTRY_VERIFY(child<QTimer>(held, "timDelay")->remainingTime() < 990);
    finishAppearing(other);
    QVERIFY(other->isShown());
    QTRY_VERIFY(child<QTimer>(other, "timDelay")->remainingTime() < 990);

    f.pointer = pointer;
    held->checkCursor();
    f.pointer = QPoint(-1000, -1000); // the pointer's own ticks find nothing
    QVERIFY(held->isShown());

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
    QCOMPARE(ended, holds ? (QStringList{"other", "held"}) : (QStringList{"held", "other"}));
}

void TestTipWindow::clicks()
{
    Fixture f;
    QSignalSpy clicked(&f.tw, &TipWindow::clicked);
    QSignalSpy dblClicked(&f.tw, &TipWindow::doubleClicked);
    f.tw.showTaggedTip(QStringLiteral("上线通知"), QStringLiteral("a01 上线"), QStringLiteral("on-a01"));
    f.tw.showTaggedTip(QStringLiteral("购买通知"), QStringLiteral("a02 购买"), 7);
    TipPopup *a = f.tw.openTips().at(0);
    TipPopup *b = f.tw.openTips().at(1);
    QCOMPARE(a->tag(), QVariant(QStringLiteral("on-a01")));

    // While appearing, a click on the body text is honoured.
    QVERIFY(a->isAppearing());
    QTest::mouseClick(child<QLabel>(a, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("上线通知"));
    QCOMPARE(f.tw.clickedText(), QStringLiteral("a01 上线"));
    QCOMPARE(f.tw.clickedTag(), QVariant(QStringLiteral("on-a01")));
    QVERIFY(a->isVisible());   // a click does not close

    // A tag changed while the pop-up is open is what a later click tells.
    b->setTag(QStringLiteral("S0000000007"));

    // Double click: press, release, double-click, release.
    finishAppearing(b);
    QTest::mousePress(child<QLabel>(b, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(child<QLabel>(b, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(child<QLabel>(b, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(child<QLabel>(b, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(dblClicked.count(), 1);
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("购买通知"));
    QCOMPARE(f.tw.clickedTag(), QVariant(QStringLiteral("S0000000007")));

    // The caption bar is not the body text.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(50, 5));
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("购买通知"));

    // A disappearing pop-up raises nothing and changes nothing.
    finishAppearing(a);
    a->shownTimeUp();
    QVERIFY(a->isDisappearing());
    QTest::mouseClick(child<QLabel>(a, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    a->contentDoubleClicked();
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(dblClicked.count(), 1);
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("购买通知"));
    QCOMPARE(f.tw.clickedText(), QStringLiteral("a02 购买"));
    QCOMPARE(f.tw.clickedTag(), QVariant(QStringLiteral("S0000000007")));

    // A pop-up shown without a tag tells none, not the previous one's.
    TipPopup *c = f.show(QStringLiteral("广播"), QStringLiteral("x"));
    QVERIFY(!c->tag().isValid());
    c->contentClicked();
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("广播"));
    QVERIFY(!f.tw.clickedTag().isValid());
}

void TestTipWindow::clickWithoutHandlerChangesNothing()
{
    Fixture f;
    TipPopup *tip = f.show();
    tip->setTag(1);
    QTest::mouseClick(child<QLabel>(tip, "labContent"), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(f.tw.clickedTitle().isEmpty());
    QVERIFY(f.tw.clickedText().isEmpty());
    QVERIFY(!f.tw.clickedTag().isValid());

    // A double-click handler alone does not make single clicks count.
    QSignalSpy dbl(&f.tw, &TipWindow::doubleClicked);
    tip->contentClicked();
    QVERIFY(f.tw.clickedTitle().isEmpty());
    tip->contentDoubleClicked();
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(f.tw.clickedTitle(), QStringLiteral("呼叫网管"));
}

void TestTipWindow::textShownLiterally()
{
    Fixture f;
    const QString text = QStringLiteral("A&B <b>x</b>\r\nline2\rline3\nline4");
    TipPopup *tip = f.show(QStringLiteral("R&D"), text);
    QCOMPARE(child<QLabel>(tip, "labContent")->textFormat(), Qt::PlainText);
    QVERIFY(child<QLabel>(tip, "labContent")->wordWrap());
    QCOMPARE(child<QLabel>(tip, "labContent")->text(), QStringLiteral("A&B <b>x</b>\nline2\nline3\nline4"));
    QCOMPARE(tip->title(), QStringLiteral("R&D"));
    QCOMPARE(tip->windowTitle(), QStringLiteral("R&D"));
    QCOMPARE(tip->text(), text);
    // Label bounds: 5 px inside the client area below the caption bar.
    QCOMPARE(child<QLabel>(tip, "labContent")->geometry(),
             QRect(TipPopup::kBorder + 5, TipPopup::kBorder + TipPopup::kCaptionHeight + 5,
                   200 - 2 * TipPopup::kBorder - 10, 100 - TipPopup::kFrameHeight - 10));
    QCOMPARE(tip->font().pixelSize(), 12);
    QCOMPARE(child<QLabel>(tip, "labContent")->alignment(), Qt::AlignLeft | Qt::AlignTop);

    // The pop-up never takes focus away from what the user is doing.
    QVERIFY(tip->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(tip->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(tip->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!tip->parentWidget());

    // The caption bar renders the title: the painted band differs from an
    // empty title's.
    TipPopup *blank = f.show(QString(), QString());
    finishAppearing(tip);
    finishAppearing(blank);
    const QImage withTitle = tip->grab(QRect(0, 0, 200, TipPopup::kFrameHeight)).toImage();
    const QImage noTitle = blank->grab(QRect(0, 0, 200, TipPopup::kFrameHeight)).toImage();
    QVERIFY(withTitle != noTitle);
}

// A text longer than the pop-up holds is laid out whole and scrolls; the
// pop-up stays longer to be read. A short one sits in the pop-up itself.
void TestTipWindow::longTextScrollsWhole()
{
    Fixture f;
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QStringLiteral("第%1行：今晚十点起二楼包间暂停开放，请各位顾客提前保存游戏进度").arg(i);
    TipPopup *tip = f.show(QStringLiteral("广播消息"), lines.join(u'\r'));
    QAbstractScrollArea *scroller = tip->bodyScroller();
    QVERIFY(scroller);
    QVERIFY(scroller->isAncestorOf(child<QLabel>(tip, "labContent")));
    QCOMPARE(scroller->geometry(),
             QRect(TipPopup::kBorder + 5, TipPopup::kBorder + TipPopup::kCaptionHeight + 5,
                   200 - 2 * TipPopup::kBorder - 10, 100 - TipPopup::kFrameHeight - 10));
    // Every line laid out: the label is as tall as its text needs.
    QLabel *l = child<QLabel>(tip, "labContent");
    QCOMPARE(l->height(), l->heightForWidth(l->width()));
    QVERIFY(l->height() > 10 * l->fontMetrics().lineSpacing());
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QCOMPARE(l->mapTo(scroller->viewport(), QPoint(0, l->height())).y(), scroller->viewport()->height());
    // Longer in sight than the three seconds of a short one, within bounds.
    QVERIFY(child<QTimer>(tip, "timDelay")->interval() > 3000);
    QVERIFY(child<QTimer>(tip, "timDelay")->interval() <= TipPopup::kMaxDelayMs);
    // Clicks still reach the component.
    QSignalSpy clicked(&f.tw, &TipWindow::clicked);
    finishAppearing(tip);
    QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);

    // Made short again: back in the pop-up itself, the delay as set.
    tip->setText(QStringLiteral("已恢复开放"));
    QVERIFY(!tip->bodyScroller());
    QCOMPARE(l->parentWidget(), tip);
    QCOMPARE(child<QTimer>(tip, "timDelay")->interval(), 3000);
}

void TestTipWindow::popupsDieWithComponent()
{
    QPointer<TipPopup> a, b;
    {
        Fixture f;
        a = f.show();
        b = f.show();
        QVERIFY(a && b);
    }
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
}

QTEST_MAIN(TestTipWindow)
#include "tst_tipwindow.moc"
