#pragma once
// QMessageBox behind the Messages seam, titled as the desk expects.
//
// Non-interactive mode, for scripts and tests that drive the real programs:
// when BV_MESSAGEBOX_ECHO is set (to a file path, or "-" for standard
// error), no box is shown; each box becomes one line "错误: <text>",
// "询问: <text>" or "提示: <text>" (UTF-8, line breaks in the text written
// as \n) appended to that file, and questions are answered by
// BV_MESSAGEBOX_ANSWER: "yes" answers Yes, "no" answers No, anything else
// (or unset) answers No to a Yes/No question and Cancel to Yes/No/Cancel.
#include "common/ui/messages.h"

class QWidget;

namespace bv::common {

using ui::Answer;
class WidgetMessages : public ui::Messages {
public:
    // Reads BV_MESSAGEBOX_ECHO and BV_MESSAGEBOX_ANSWER once, here.
    explicit WidgetMessages(QWidget *parent = nullptr);
    void setParent(QWidget *p) { m_parent = p; }
    void error(const QString &text) override;
    bool question(const QString &text) override;
    Answer questionCancel(const QString &text) override;
    void info(const QString &text) override;

    bool echoing() const { return !m_echoTarget.isEmpty(); }

    // One echo line without its line end: "<title>: <text>", line breaks of
    // the text (CR LF, CR, LF) written as the two characters \n.
    static QString echoLine(const QString &title, const QString &text);

private:
    void echo(const QString &title, const QString &text) const;

    QWidget *m_parent;
    QString m_echoTarget;     // empty: show real boxes; "-": standard error
    QString m_answer;         // lower-cased BV_MESSAGEBOX_ANSWER
};
} // namespace bv::common
