#pragma once
// The main window's status bar: panel 0 the hint of the control under the
// mouse, and while there is none the address customer machines reach the
// desk at; panel 1 the listener state, panel 2 the number on line; at the
// right the calls and orders still waiting for the database ("待保存记录：n",
// hidden at 0) and the latest problem still standing in red (gone once its
// cause is mended, bv::common::log::mend), cut with "…" to the room it has
// and shown whole with a click.

#include <QStatusBar>
#include <QString>

#include <array>

class QLabel;

namespace bv::server::app {

class DeskStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit DeskStatusBar(QWidget *parent = nullptr);

    // Panel 0 takes the hint; panel(0) gives the hint alone.
    void setPanel(int index, const QString &text);
    QString panel(int index) const;
    // Shown in panel 0 while no hint is; empty: nothing.
    void setCustomerAddress(const QString &text);
    QString customerAddress() const { return m_address; }

    // Shown in red until a newer problem replaces it; the full text and the
    // log file are in its tool tip and in the box a click on it opens.
    void showProblem(const QString &text);
    QString problemText() const { return m_problemText; }
    // Shows the problem log's latest standing problem, or none.
    void showStanding();
    // The box a click on the problem opens: the whole text and the log.
    void showProblemWhole();
    QLabel *problemLabel() const;

    void setWaitingRecords(int count);
    QLabel *waitingLabel() const { return m_waiting; }

private:
    std::array<QLabel *, 3> m_panels{};
    QLabel *m_waiting = nullptr;
    class ProblemLabel;
    ProblemLabel *m_problem = nullptr;
    QString m_problemText;
    QString m_hint;
    QString m_address;
};

} // namespace bv::server::app
