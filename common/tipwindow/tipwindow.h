#pragma once
// Pop-up notices in the bottom-right corner of the screen.
//
// TipWindow is a non-visual component owned by a main window. Each showTip()
// opens one TipPopup: a small borderless, never-activated, always-on-top window
// with the title in a caption bar it paints itself and the word-wrapped text
// below; a text longer than the pop-up holds scrolls, whole, and keeps the
// pop-up in sight longer. A pop-up fades in (or slides up), stays Delay
// seconds (longer while the mouse pointer rests on it), fades out (or
// slides down) and destroys itself. Pop-ups opened while others are open
// stack upwards.
//
// Everything runs on the GUI thread. The four timers of a pop-up are plain
// QTimers, found by their objectNames (timDelay, timBeginTip, timEndTip,
// timCursor; the body text is labContent); their handlers are public so
// tests can drive them tick by tick without running the event loop. The
// work area and the pointer position come from replaceable providers
// (defaults: the primary screen's available geometry and QCursor::pos()).

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <deque>
#include <functional>

namespace bv::common {

class TipPopup;

enum class TipStyle { tsScroll, tsFade };
enum class TipAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TipTextLayout { tlTop, tlCenter, tlBottom };

class TipWindow : public QObject {
    Q_OBJECT
public:
    using WorkAreaProvider = std::function<QRect()>;
    using CursorPosProvider = std::function<QPoint()>;

    // Defaults: 200 x 100, offsets 0, TipSpace 2, Delay 3, Interval 3,
    // left/top text, font "宋体" 9 pt, arrow cursor, scroll style, tiling on.
    explicit TipWindow(QObject *owner = nullptr);
    // Pop-ups still open are destroyed with the component.
    ~TipWindow() override;

    // The values both main windows set: 200 x 100, offsets 5, TipSpace 5,
    // Delay 3, Interval 3, fade style, font "宋体" 12 px (9 pt at 96 dpi).
    void applyMainWindowValues();

    // Opens one new pop-up with title in its caption bar and text as its body.
    // (Not overloaded, so that a signal can be connected to it.)
    void showTip(const QString &title, const QString &text);
    // The same, with a tag: what the pop-up stands for, for whoever handles
    // its clicks (the desk: the kind of event and its record); never shown.
    void showTaggedTip(const QString &title, const QString &text, const QVariant &tag);

    // Properties. Values are stored as given (no clamping), in the widths of
    // their declared types.
    quint16 width() const { return m_width; }
    void setWidth(quint16 v) { m_width = v; }
    quint16 height() const { return m_height; }
    void setHeight(quint16 v) { m_height = v; }
    quint8 xOffSet() const { return m_xOffSet; }        // from the work area's right edge
    void setXOffSet(quint8 v) { m_xOffSet = v; }
    quint8 yOffSet() const { return m_yOffSet; }        // from the work area's bottom edge
    void setYOffSet(quint8 v) { m_yOffSet = v; }
    quint8 tipSpace() const { return m_tipSpace; }      // gap between stacked pop-ups
    void setTipSpace(quint8 v) { m_tipSpace = v; }
    quint8 delay() const { return m_delay; }            // seconds fully shown
    void setDelay(quint8 v) { m_delay = v; }
    quint8 interval() const { return m_interval; }      // step per 20 ms animation tick
    void setInterval(quint8 v) { m_interval = v; }
    TipAlignment alignment() const { return m_alignment; }
    void setAlignment(TipAlignment v) { m_alignment = v; }
    TipTextLayout layout() const { return m_layout; }
    void setLayout(TipTextLayout v) { m_layout = v; }
    QFont font() const { return m_font; }
    void setFont(const QFont &f) { m_font = f; }        // copies the attributes
    Qt::CursorShape cursor() const { return m_cursor; } // over the body text
    void setCursor(Qt::CursorShape v) { m_cursor = v; }
    TipStyle tipStyle() const { return m_tipStyle; }
    void setTipStyle(TipStyle v) { m_tipStyle = v; }
    bool allowTile() const { return m_allowTile; }
    void setAllowTile(bool v) { m_allowTile = v; }

    // State.
    int nextLeft() const { return m_nextLeft; }   // left edge of the last placed pop-up
    int nextTop() const { return m_nextTop; }     // top of the last placed pop-up's slot
    int openCount() const { return m_openCount; }
    QString clickedTitle() const { return m_clickedTitle; }
    QString clickedText() const { return m_clickedText; }
    QVariant clickedTag() const { return m_clickedTag; }

    // The pop-ups open now, oldest first.
    QList<TipPopup *> openTips() const;
    // How many more pop-ups stack inside the work area above those open now
    // (a room of machines starting at once would otherwise stack hundreds
    // of windows far beyond the screen).
    int slotsLeft() const;

    void setWorkAreaProvider(WorkAreaProvider p);
    void setCursorPosProvider(CursorPosProvider p);
    QRect workArea() const;
    QPoint cursorPos() const;

signals:
    // Raised when the body text of a pop-up that is not disappearing is
    // clicked / double-clicked, after ClickedTitle, ClickedText and
    // ClickedTag are set.
    // With nothing connected, clicks change nothing.
    void clicked();
    void doubleClicked();
    // The last open pop-up has closed.
    void allClosed();

private:
    friend class TipPopup;
    bool hasClickHandler() const;
    bool hasDblClickHandler() const;
    void tipClicked(TipPopup *tip, bool dbl);
    void tipClosed(TipPopup *tip);
    // Pop-ups above the screen share one timer, in the order their time is
    // up: a storm leaves thousands of them waiting, and a timer each would
    // make every other timer of the program slower to set.
    void expireLater(TipPopup *tip, int ms);
    void expireDue();
    void armUnseenTimer(); // for the first due

    quint16 m_width = 200;
    quint16 m_height = 100;
    quint8 m_xOffSet = 0;
    quint8 m_yOffSet = 0;
    quint8 m_tipSpace = 2;
    quint8 m_delay = 3;
    quint8 m_interval = 3;
    TipAlignment m_alignment = TipAlignment::taLeftJustify;
    TipTextLayout m_layout = TipTextLayout::tlTop;
    QFont m_font;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    TipStyle m_tipStyle = TipStyle::tsScroll;
    bool m_allowTile = true;

    int m_nextLeft = 0;
    int m_nextTop = 0;
    int m_openCount = 0;
    QString m_clickedTitle;
    QString m_clickedText;
    QVariant m_clickedTag;

    QList<QPointer<TipPopup>> m_tips;
    struct Unseen {
        qint64 dueMs;
        QPointer<TipPopup> tip;
    };
    std::deque<Unseen> m_unseen;  // by due time
    QTimer *m_unseenTimer = nullptr;
    QElapsedTimer m_clock;
    WorkAreaProvider m_workArea;
    CursorPosProvider m_cursorPos;
};

// One pop-up. Built in code; frees itself when it closes.
class TipPopup : public QWidget {
    Q_OBJECT
public:
    // Caption bar and border the window paints itself; their total height
    // is what the slide style starts from.
    static constexpr int kBorder = 1;
    static constexpr int kCaptionHeight = 18;
    static constexpr int kFrameHeight = kCaptionHeight + 2 * kBorder;

    explicit TipPopup(TipWindow *tipWindow);
    ~TipPopup() override;

    // Where the body text (labContent) sits when it needs more room than
    // the pop-up has; nullptr while it fits.
    QAbstractScrollArea *bodyScroller() const;
    // A long text stays at most this long, pointer or not.
    static constexpr int kMaxDelayMs = 30000;

    // Handlers, callable directly to drive a pop-up step by step.
    void contentClicked();
    void contentDoubleClicked();
    void shownTimeUp();
    void showStep();
    void hideStep();
    void checkCursor();

    QString title() const { return m_title; }
    QString text() const { return m_text; }     // as given to ShowTip
    QVariant tag() const { return m_tag; }      // as given to ShowTip, or set since
    void setTag(const QVariant &tag) { m_tag = tag; }
    // Replaces the body text; a pop-up fully shown starts its Delay again,
    // so a notice that keeps changing stays in sight.
    void setText(const QString &text);
    int finalTop() const { return m_finalTop; }
    int finalHeight() const { return m_finalHeight; }
    int step() const { return m_step; }
    TipStyle tipStyle() const { return m_tipStyle; }
    TipWindow *tipWindow() const { return m_tipWindow; }

    // The pop-up's own geometry (the window follows it). In the slide style
    // the height runs from the frame height up to FinalHeight and back to 0.
    int tipLeft() const { return m_left; }
    int tipTop() const { return m_top; }
    int tipWidth() const { return m_width; }
    int tipHeight() const { return m_height; }
    int opacity() const { return m_alpha; }     // 0..255

    // Tiled wholly above the work area (a burst of calls): nobody can see
    // it, so it is neither shown nor animated; it keeps its slot and lives
    // as long as a shown one, then closes.
    bool isUnseen() const { return m_unseen; }
    bool isAppearing() const { return m_timBeginTip->isActive(); }
    // Counting its delay; one above the screen counts on its component's timer.
    bool isShown() const { return m_timDelay->isActive() || (m_unseen && !m_closed); }
    bool isDisappearing() const { return m_timEndTip->isActive(); }

protected:
    void closeEvent(QCloseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    friend class TipWindow;
    // Called once by ShowTip: places, sizes and shows the pop-up.
    void start(const QString &title, const QString &text, int left, int slotTop);
    void applyGeometry();
    void setAlpha(int a);
    // Puts the body text in its place: in the body's rect when it fits,
    // else in a scroller there, with the delay lengthened to match.
    void fitBody();

    QPointer<TipWindow> m_tipWindow;
    QLabel *m_labContent = nullptr;     // the body text
    QTimer *m_timDelay = nullptr;       // Delay * 1000 ms, single period
    QTimer *m_timBeginTip = nullptr;    // 20 ms
    QTimer *m_timEndTip = nullptr;      // 20 ms
    QTimer *m_timCursor = nullptr;      // 1000 ms
    QScrollArea *m_scroll = nullptr;
    QRect m_body;
    QString m_title;
    QString m_text;
    QVariant m_tag;
    int m_finalTop = 0;
    int m_finalHeight = 0;
    int m_step = 0;
    TipStyle m_tipStyle = TipStyle::tsScroll;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    int m_alpha = 255;
    bool m_closed = false;
    bool m_unseen = false;
};

} // namespace bv
