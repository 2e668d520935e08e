/*
 * Holds the texts of a status bar and decides which of them is in sight. Panel 0 is shared by the
 * control hint and the customer address; both are remembered, so the address comes back when the
 * hint goes. A problem enters through showProblem, which keeps the full text and passes it to a
 * label that cuts it to its own width. A click on that label returns to the bar, which opens the
 * full text in a message box.
 */
#include "server/app/deskstatusbar.h"

#include "common/log/problemlog.h"
#include "common/ui/messages.h"
#include "server/desk/core/deskfeed.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace bv::server::app {

// The problem in one line, cut with "…" to the width the bar gives it
// (never past the window's edge); a click shows it whole.
class DeskStatusBar::ProblemLabel : public QLabel {
public:
    explicit ProblemLabel(DeskStatusBar *bar) : QLabel(bar), m_bar(bar)
    {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setWhole(const QString &text)
    {
        m_whole = text;
        // sizeHint() depends on m_whole, a change the layout cannot notice by itself, so it is
        // told here.
        updateGeometry();
        elide();
    }
    QSize sizeHint() const override
    {
        const QSize s = QLabel::sizeHint();
        // The width comes from the whole text, not the cut one the label holds; a label once cut
        // would otherwise ask only for its cut width and not grow back.
        return {fontMetrics().horizontalAdvance(m_whole) + 2 * margin() + 4, s.height()};
    }
    QSize minimumSizeHint() const override
    {
        // QLabel's own minimum follows the shown text and would keep the bar from narrowing; two
        // ellipses are enough here.
        return {fontMetrics().horizontalAdvance(QStringLiteral("……")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        // setText() inside a resize sets off no chain of resizes, because neither width hint looks
        // at the cut text.
        elide();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QLabel::mouseReleaseEvent(e);
        // Releasing the button outside the label cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_bar->showProblemWhole();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_whole, Qt::ElideRight, contentsRect().width())); }

    DeskStatusBar *m_bar;
    QString m_whole;
};

DeskStatusBar::DeskStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    setObjectName(QStringLiteral("stbMain"));
    setSizeGripEnabled(false);
    const int widths[3] = {500, 150, 0}; // the last panel takes the rest
    for (int i = 0; i < 3; ++i) {
        auto *l = new QLabel(this);
        l->setObjectName(QStringLiteral("stbPanel%1").arg(i));
        l->setTextFormat(Qt::PlainText);
        if (widths[i] > 0)
            l->setFixedWidth(widths[i]);
        addWidget(l, widths[i] > 0 ? 0 : 1);
        m_panels[i] = l;
    }
    m_panels[1]->setText(QStringLiteral("服务已停止"));
    m_panels[2]->setText(bv::server::desk::DeskFeed::onlineCountText(0));

    // Calls and orders the database refused stay in sight until it has
    // taken them.
    m_waiting = new QLabel(this);
    m_waiting->setObjectName(QStringLiteral("labWaiting"));
    m_waiting->setTextFormat(Qt::PlainText);
    m_waiting->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    m_waiting->setToolTip(QStringLiteral("数据库暂时不能保存这些呼叫和订单，程序会自动重试，退出后下次启动时补存"));
    m_waiting->hide();
    addPermanentWidget(m_waiting);

    // Problems that must not stop the desk (a refused write, a silent sound
    // device) stay in sight in red until a newer one replaces them.
    m_problem = new ProblemLabel(this);
    m_problem->setObjectName(QStringLiteral("labProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_problem->hide();
    addPermanentWidget(m_problem);
}

void DeskStatusBar::setPanel(int index, const QString &text)
{
    if (index == 0) {
        m_hint = text;
        // The hint is stored even when empty, and an empty one uncovers the address.
        m_panels[0]->setText(text.isEmpty() ? m_address : text);
        return;
    }
    // at() throws for an index beyond the three panels.
    m_panels.at(index)->setText(text);
}

QString DeskStatusBar::panel(int index) const
{
    return index == 0 ? m_hint : m_panels.at(index)->text();
}

void DeskStatusBar::setCustomerAddress(const QString &text)
{
    m_address = text;
    // Applies the panel 0 rule again with the hint unchanged: a hint on show stays, and the new
    // address appears once it is cleared.
    setPanel(0, m_hint);
}

namespace {

// The problem with the log file it is kept in.
QString wholeProblemText(const QString &text)
{
    const QString file = bv::common::log::ProblemLog::instance().file();
    return file.isEmpty() ? text
                          : text + QStringLiteral("\n（详见 ") + QDir::toNativeSeparators(file) + QStringLiteral("）");
}

} // namespace

void DeskStatusBar::showProblem(const QString &text)
{
    m_problemText = text;
    m_problem->setWhole(text);
    m_problem->setToolTip(wholeProblemText(text) + QStringLiteral("\n单击查看全文"));
    m_problem->setVisible(!text.isEmpty());
}

QLabel *DeskStatusBar::problemLabel() const { return m_problem; }

void DeskStatusBar::showStanding()
{
    // An empty answer from the log hides the label, since showProblem() shows it only for a text.
    showProblem(bv::common::log::ProblemLog::instance().standing());
}

void DeskStatusBar::showProblemWhole()
{
    if (!m_problemText.isEmpty())
        bv::common::ui::messages().info(wholeProblemText(m_problemText));
}

void DeskStatusBar::setWaitingRecords(int count)
{
    m_waiting->setText(bv::server::desk::DeskFeed::waitingCountText(count));
    m_waiting->setVisible(count > 0);
}

} // namespace bv::server::app
