/*
 * Opens, stacks, animates and closes small notice windows, and passes clicks on their text to one
 * component's signals. showTaggedTip() picks a slot, creates the pop-up and calls its start();
 * from there showStep(), shownTimeUp() and hideStep() hand over to one another through timers
 * until close(). A pop-up placed above the work area skips the animations and waits in the
 * component's due-time queue. The open count decides where the next pop-up goes, so a pop-up
 * reports its end through tipClosed() once, whether closed or destroyed, unless the component goes
 * first.
 */
#include "common/tipwindow/tipwindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace bv::common {

namespace {

// The body label. Click fires on release of a press that started on the
// label; the release that ends a double click fires nothing more.
class TipLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;
    std::function<void()> onDblClick;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_pressed = true;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (e->button() != Qt::LeftButton)
            return;
        // Qt delivers a double click as press, release, double click, release: the first release
        // calls onClick, the double click calls onDblClick, and m_double swallows the last
        // release. The flags are cleared before the callback runs.
        const bool wasPressed = m_pressed;
        m_pressed = false;
        if (m_double) {
            m_double = false;
            return;
        }
        if (wasPressed && rect().contains(e->position().toPoint()) && onClick)
            onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        e->accept();
        if (e->button() != Qt::LeftButton)
            return;
        m_double = true;
        m_pressed = false;
        if (onDblClick)
            onDblClick();
    }

private:
    bool m_pressed = false;
    bool m_double = false;
};

// A CR, an LF or a CR LF each start a new line.
QString normaliseLineBreaks(QString s)
{
    // The pair goes first: replaced singly, its CR and LF would make two line breaks instead of
    // one.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

Qt::Alignment labelAlignment(TipAlignment a, TipTextLayout l)
{
    Qt::Alignment h = Qt::AlignLeft;
    if (a == TipAlignment::taRightJustify)
        h = Qt::AlignRight;
    else if (a == TipAlignment::taCenter)
        h = Qt::AlignHCenter;
    Qt::Alignment v = Qt::AlignTop;
    if (l == TipTextLayout::tlCenter)
        v = Qt::AlignVCenter;
    else if (l == TipTextLayout::tlBottom)
        v = Qt::AlignBottom;
    return h | v;
}

} // namespace

// ---------------------------------------------------------------- TipWindow

TipWindow::TipWindow(QObject *owner)
    : QObject(owner)
{
    m_font = QFont(QStringLiteral("宋体"));
    m_font.setPointSize(9);
    m_unseenTimer = new QTimer(this);
    m_unseenTimer->setSingleShot(true);
    m_unseenTimer->setTimerType(Qt::PreciseTimer);
    connect(m_unseenTimer, &QTimer::timeout, this, &TipWindow::expireDue);
    m_clock.start();
}

TipWindow::~TipWindow()
{
    // Works on a copy of the list and cuts each pop-up's back pointer first, so its destructor
    // does not call tipClosed() on a component being destroyed or raise allClosed(). The pop-ups
    // have no parent widget; without this loop they would outlive the component.
    const auto tips = m_tips;
    m_tips.clear();
    for (const QPointer<TipPopup> &tip : tips) {
        if (!tip)
            continue;
        tip->m_tipWindow = nullptr;
        delete tip.data();
    }
}

void TipWindow::applyMainWindowValues()
{
    m_width = 200;
    m_height = 100;
    m_xOffSet = 5;
    m_yOffSet = 5;
    m_tipSpace = 5;
    m_delay = 3;
    m_interval = 3;
    m_alignment = TipAlignment::taLeftJustify;
    m_layout = TipTextLayout::tlTop;
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    m_font = f;
    m_cursor = Qt::ArrowCursor;
    m_tipStyle = TipStyle::tsFade;
    m_allowTile = true;
}

void TipWindow::showTip(const QString &title, const QString &text)
{
    showTaggedTip(title, text, QVariant());
}

void TipWindow::showTaggedTip(const QString &title, const QString &text, const QVariant &tag)
{
    const QRect area = workArea();
    // Right and bottom as exclusive edges: the pop-up's right edge lies
    // XOffSet pixels from the work area's right edge.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();

    // With a work area of 1920 x 1040 at 0,0 and the main windows' values, left is 1920 - 200 - 5
    // = 1715 and the tops run 1040 - 100 - 5 = 935, then 830, then 725. The top is counted from
    // the last placed pop-up, so a gap left by a closed one is not reused until the count is back
    // at 0. With tiling off, m_nextTop stays and the new pop-up covers the last.
    m_nextLeft = right - int(m_width) - int(m_xOffSet);
    if (m_openCount == 0)
        m_nextTop = bottom - int(m_height) - int(m_yOffSet);
    else if (m_allowTile)
        m_nextTop = m_nextTop - int(m_height) - int(m_tipSpace);
    ++m_openCount;

    auto *tip = new TipPopup(this);
    m_tips.append(tip);
    tip->setTag(tag);
    tip->start(title, text, m_nextLeft, m_nextTop);
}

QList<TipPopup *> TipWindow::openTips() const
{
    QList<TipPopup *> out;
    for (const QPointer<TipPopup> &tip : m_tips)
        if (tip)
            out.append(tip.data());
    return out;
}

int TipWindow::slotsLeft() const
{
    const QRect area = workArea();
    const int slot = int(m_height) + int(m_tipSpace);
    // The top of the next slot: the bottom one when none is open.
    int nextTop = area.y() + area.height() - int(m_height) - int(m_yOffSet);
    if (m_openCount > 0) {
        if (!m_allowTile)
            return 0;
        nextTop = m_nextTop - slot;
    }
    if (nextTop < area.y())
        return 0;
    // For a work area 1040 high from 0, height 100 and both gaps 5, an empty stack gives 1 + 935 /
    // 105 = 9 slots, the highest with its top at 95. The formula has to match the placement in
    // showTaggedTip().
    return slot > 0 ? 1 + (nextTop - area.y()) / slot : 1;
}

void TipWindow::setWorkAreaProvider(WorkAreaProvider p) { m_workArea = std::move(p); }
void TipWindow::setCursorPosProvider(CursorPosProvider p) { m_cursorPos = std::move(p); }

QRect TipWindow::workArea() const
{
    if (m_workArea)
        return m_workArea();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 800, 600);
}

QPoint TipWindow::cursorPos() const
{
    return m_cursorPos ? m_cursorPos() : QCursor::pos();
}

bool TipWindow::hasClickHandler() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TipWindow::clicked));
}

bool TipWindow::hasDblClickHandler() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TipWindow::doubleClicked));
}

void TipWindow::tipClicked(TipPopup *tip, bool dbl)
{
    if (!(dbl ? hasDblClickHandler() : hasClickHandler()))
        return;
    // Stored before the signal goes out, because the handler reads them back through the getters.
    // With no handler connected, the values of the last handled click stay.
    m_clickedTitle = tip->title();
    m_clickedText = tip->text();
    m_clickedTag = tip->tag();
    if (dbl)
        emit doubleClicked();
    else
        emit clicked();
}

// Keeps m_unseen sorted by due time. The search stops at an equal time, so pop-ups due together
// expire in the order they came. The timer is set again if the new entry is the earliest or the
// timer is idle; otherwise it already waits for an earlier entry.
void TipWindow::expireLater(TipPopup *tip, int ms)
{
    const qint64 due = m_clock.elapsed() + ms;
    // Nearly always the latest: from the back.
    auto at = m_unseen.end();
    while (at != m_unseen.begin() && std::prev(at)->dueMs > due)
        --at;
    const bool first = at == m_unseen.begin();
    m_unseen.insert(at, Unseen{due, tip});
    if (first || !m_unseenTimer->isActive())
        armUnseenTimer();
}

void TipWindow::armUnseenTimer()
{
    m_unseenTimer->start(int(std::max<qint64>(0, m_unseen.front().dueMs - m_clock.elapsed())));
}

void TipWindow::expireDue()
{
    const qint64 now = m_clock.elapsed();
    while (!m_unseen.empty() && m_unseen.front().dueMs <= now) {
        // Copied and removed before the call: closing the pop-up can raise allClosed(), whose
        // handler may open new ones and so change the queue. The pointer is null if the pop-up was
        // destroyed meanwhile.
        const QPointer<TipPopup> tip = m_unseen.front().tip;
        m_unseen.pop_front();
        if (tip)
            tip->shownTimeUp();
    }
    if (!m_unseen.empty())
        armUnseenTimer();
}

// Reached from closeEvent() or from the destructor. The count is lowered before allClosed() goes
// out, so a handler that opens a pop-up gets the bottom slot.
void TipWindow::tipClosed(TipPopup *tip)
{
    --m_openCount;
    m_tips.removeAll(QPointer<TipPopup>(tip));
    if (m_openCount == 0)
        emit allClosed();
}

// ------------------------------------------------------------------- TipPopup

TipPopup::TipPopup(TipWindow *tipWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus)
    , m_tipWindow(tipWindow)
{
    // No parent: the pop-up must show while the main window sits hidden in
    // the tray. The component deletes pop-ups still open when it goes.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    auto *label = new TipLabel(this);
    label->setTextFormat(Qt::PlainText);   // "&" and "<" show as themselves
    label->setWordWrap(true);
    label->setAutoFillBackground(false);
    label->onClick = [this] { contentClicked(); };
    label->onDblClick = [this] { contentDoubleClicked(); };
    label->setObjectName(QStringLiteral("labContent"));
    m_labContent = label;

    // The delay is a duration the user sees; count it precisely.
    m_timDelay = new QTimer(this);
    m_timDelay->setObjectName(QStringLiteral("timDelay"));
    m_timDelay->setTimerType(Qt::PreciseTimer);
    m_timBeginTip = new QTimer(this);
    m_timBeginTip->setObjectName(QStringLiteral("timBeginTip"));
    m_timBeginTip->setInterval(20);
    m_timEndTip = new QTimer(this);
    m_timEndTip->setObjectName(QStringLiteral("timEndTip"));
    m_timEndTip->setInterval(20);
    m_timCursor = new QTimer(this);
    m_timCursor->setObjectName(QStringLiteral("timCursor"));
    m_timCursor->setInterval(1000);
    connect(m_timDelay, &QTimer::timeout, this, &TipPopup::shownTimeUp);
    connect(m_timBeginTip, &QTimer::timeout, this, &TipPopup::showStep);
    connect(m_timEndTip, &QTimer::timeout, this, &TipPopup::hideStep);
    connect(m_timCursor, &QTimer::timeout, this, &TipPopup::checkCursor);
}

TipPopup::~TipPopup()
{
    // Destroyed without closing (e.g. by its owner): still leaves the count.
    if (!m_closed && m_tipWindow) {
        m_closed = true;
        m_tipWindow->tipClosed(this);
    }
}

void TipPopup::start(const QString &title, const QString &text, int left, int slotTop)
{
    TipWindow *tw = m_tipWindow;
    m_title = title;
    m_text = text;
    m_left = left;
    m_width = tw->width();
    m_finalHeight = tw->height();
    m_finalTop = slotTop;
    // A zero step would never finish an animation.
    m_step = std::max<int>(1, tw->interval());
    m_tipStyle = tw->tipStyle();

    setWindowTitle(title);
    setFont(tw->font());
    m_labContent->setText(normaliseLineBreaks(text));
    m_labContent->setAlignment(labelAlignment(tw->alignment(), tw->layout()));
    m_labContent->setCursor(QCursor(tw->cursor()));
    // Label bounds inside the client area, taken at full size.
    const int clientW = m_width - 2 * kBorder;
    const int clientH = m_finalHeight - kFrameHeight;
    // At 200 x 100 the body is 188 x 70 at 6,24: a margin of five pixels inside the border and
    // below the caption. The max() keeps tiny sizes from going negative.
    m_body = QRect(kBorder + 5, kBorder + kCaptionHeight + 5, std::max(0, clientW - 10), std::max(0, clientH - 10));
    fitBody();

    // A storm of pop-ups runs on past the top of the screen, each of them a
    // window with its own backing store and two animations ticking every
    // 20 ms: thousands at once would take the desk's thread and memory. One
    // that cannot be seen takes its slot and its time without either.
    if (slotTop + m_finalHeight <= tw->workArea().y()) {
        m_unseen = true;
        m_height = m_finalHeight;
        m_top = slotTop;
        m_alpha = 255;
        // Ticks for one animation, rounded up, then counted twice for appearing and disappearing.
        // A fade at step 3 takes 255 / 3 = 85 ticks, so a 3 s delay becomes 3000 + 2 * 85 * 20 =
        // 6400 ms. The delay timer is not started here; its interval, set by fitBody(), just holds
        // the time handed to expireLater().
        const int animationTicks = m_tipStyle == TipStyle::tsScroll
            ? (std::max(0, m_finalHeight - kFrameHeight) + m_step - 1) / m_step
            : (255 + m_step - 1) / m_step;
        m_timDelay->setInterval(m_timDelay->interval() + 2 * animationTicks * m_timBeginTip->interval());
        tw->expireLater(this, m_timDelay->interval());
        return;
    }
    if (m_tipStyle == TipStyle::tsScroll) {
        // Starts as the bare caption and frame at the foot of the slot: for a height of 100 the
        // window is 20 high at slotTop + 80.
        m_height = kFrameHeight;
        m_top = slotTop + m_finalHeight - kFrameHeight;
        m_alpha = 255;
    } else {
        m_height = m_finalHeight;
        m_top = slotTop;
        setAlpha(0);
    }
    applyGeometry();
    show();
    m_timBeginTip->start();
}

void TipPopup::setText(const QString &text)
{
    m_text = text;
    m_labContent->setText(normaliseLineBreaks(text));
    fitBody();
    // A pop-up still appearing starts its delay later anyway, and an unseen one keeps the due time
    // it was queued with.
    if (m_timDelay->isActive())
        m_timDelay->start();
}

QAbstractScrollArea *TipPopup::bodyScroller() const
{
    return m_scroll && m_scroll->isVisibleTo(this) ? m_scroll : nullptr;
}

void TipPopup::fitBody()
{
    const int delayMs = m_tipWindow ? int(m_tipWindow->delay()) * 1000 : m_timDelay->interval();
    // Lifts the fixed size set for an earlier scrolling text, which would distort the measurement
    // and keep the label from filling the body.
    m_labContent->setMinimumSize(0, 0);
    m_labContent->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int need = m_labContent->heightForWidth(m_body.width());
    if (need <= m_body.height()) {
        // The label then sits in the scroll area's viewport. It is taken out first, since the
        // scroll area owns its widget, and shown again because setParent() hides it.
        if (m_labContent->parentWidget() != this) {
            m_scroll->takeWidget();
            m_labContent->setParent(this);
            m_labContent->show();
        }
        if (m_scroll)
            m_scroll->hide();
        m_labContent->setGeometry(m_body);
        m_timDelay->setInterval(delayMs);
        return;
    }
    // Too long for the pop-up: the whole text, scrolling; no line is cut.
    if (!m_scroll) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->viewport()->setAutoFillBackground(false);
    }
    m_scroll->setGeometry(m_body);
    // The bar takes part of the width, so the text wraps earlier and its height is measured again
    // for the narrower column.
    const int width = std::max(0, m_body.width() - m_scroll->verticalScrollBar()->sizeHint().width());
    m_labContent->setFixedSize(width, m_labContent->heightForWidth(width));
    if (m_scroll->widget() != m_labContent)
        m_scroll->setWidget(m_labContent);
    m_scroll->show();
    // Time to read it: the delay for each screenful.
    const qint64 screens = (qint64(m_labContent->height()) + m_body.height() - 1) / std::max(1, m_body.height());
    // Screens are rounded up: a text 200 high in a body of 70 is 3 screens, 9000 ms at a 3 s
    // delay. From 10 screens on, the cap of 30000 ms holds. The product is 64 bits wide, so it
    // cannot overflow before the cap is applied.
    m_timDelay->setInterval(int(std::min<qint64>(kMaxDelayMs, std::max<qint64>(delayMs, delayMs * screens))));
}

void TipPopup::applyGeometry()
{
    if (m_height <= 0) {
        // About to close; the window system gets no empty window.
        hide();
        return;
    }
    setGeometry(m_left, m_top, m_width, m_height);
}

void TipPopup::setAlpha(int a)
{
    // Recorded even where the window's opacity is left alone, because showStep() and hideStep()
    // measure their progress by it.
    m_alpha = a;
    // Headless platforms draw nothing and warn on every opacity change.
    static const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen")
                                 || QGuiApplication::platformName() == QLatin1String("minimal");
    if (!headless)
        setWindowOpacity(a / 255.0);
}

void TipPopup::contentClicked()
{
    if (m_timEndTip->isActive() || !m_tipWindow)
        return;
    m_tipWindow->tipClicked(this, false);
}

void TipPopup::contentDoubleClicked()
{
    if (m_timEndTip->isActive() || !m_tipWindow)
        return;
    m_tipWindow->tipClicked(this, true);
}

void TipPopup::showStep()
{
    if (m_tipStyle == TipStyle::tsFade) {
        if (m_alpha < 255) {
            setAlpha(std::min(m_alpha + m_step, 255));
            return;
        }
    } else if (m_height < m_finalHeight) {
        // A step that would overshoot is cut to the final values: from 20 in steps of 3 the height
        // reaches 98, and 98 + 3 is over 100. Height and top change together, so the bottom edge
        // stays put.
        if (m_height + m_step > m_finalHeight) {
            m_height = m_finalHeight;
            m_top = m_finalTop;
        } else {
            m_height += m_step;
            m_top -= m_step;
        }
        applyGeometry();
        return;
    }
    // Fully shown: count the delay, watching the pointer.
    m_timCursor->start();
    m_timBeginTip->stop();
    m_timDelay->start();
}

// A pointer found inside restarts the delay in full, so the pop-up stays a whole delay after the
// last such check. The comparisons are strict: the leftmost column and the top row of pixels count
// as outside.
void TipPopup::checkCursor()
{
    const QPoint p = m_tipWindow ? m_tipWindow->cursorPos() : QCursor::pos();
    const bool inside = m_left < p.x() && p.x() < m_left + m_width
                        && m_top < p.y() && p.y() < m_top + m_height;
    if (inside) {
        m_timDelay->stop();
        m_timDelay->start();
    }
}

// Called by the pop-up's own delay timer, or by expireDue() for an unseen one. The delay timer
// repeats, so stopping it here is what makes it a single period.
void TipPopup::shownTimeUp()
{
    m_timDelay->stop();
    m_timCursor->stop();
    if (m_unseen) {
        m_alpha = 0;
        close();
        return;
    }
    m_timEndTip->start();
}

void TipPopup::hideStep()
{
    if (m_tipStyle == TipStyle::tsFade) {
        if (m_alpha > 0) {
            setAlpha(std::max(m_alpha - m_step, 0));
            return;
        }
    } else if (m_height > 0) {
        // The bottom edge stays where it is while the pop-up shrinks.
        if (m_height - m_step < 0) {
            // From 100 in steps of 3 the height gets down to 1; the next tick moves the top by
            // that 1 and sets 0, which hides the window. The tick after that closes it.
            m_top += m_height;
            m_height = 0;
        } else {
            m_height -= m_step;
            m_top += m_step;
        }
        applyGeometry();
        return;
    }
    m_timEndTip->stop();
    close();
}

void TipPopup::closeEvent(QCloseEvent *e)
{
    // WA_DeleteOnClose deletes the object later, from the event loop, so the timers are stopped
    // now to keep them from ticking on a closed pop-up. m_closed keeps the destructor from
    // reporting the same pop-up again.
    m_timDelay->stop();
    m_timBeginTip->stop();
    m_timEndTip->stop();
    m_timCursor->stop();
    if (!m_closed) {
        m_closed = true;
        if (m_tipWindow)
            m_tipWindow->tipClosed(this);
    }
    e->accept();
}

void TipPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    const QPalette pal = palette();

    p.fillRect(r, pal.color(QPalette::Window));

    // Caption bar with the title, drawn as plain text (no mnemonics).
    const QRect cap(kBorder, kBorder, r.width() - 2 * kBorder, kCaptionHeight);
    QLinearGradient g(cap.topLeft(), cap.topRight());
    g.setColorAt(0, pal.color(QPalette::Highlight));
    g.setColorAt(1, pal.color(QPalette::Highlight).lighter(150));
    p.fillRect(cap, g);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(pal.color(QPalette::HighlightedText));
    const QRect textRect = cap.adjusted(4, 0, -4, 0);
    const QString shown = p.fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    // Thin frame.
    p.setPen(pal.color(QPalette::Dark));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace bv
