#pragma once
// The one seam for message boxes. Headless code asks through Messages; the
// programs install the QMessageBox implementation (widgetmessages.h),
// tests install a scripted one. Titles: "错误" (error icon), "询问"
// (question icon, Yes/No or Yes/No/Cancel), "提示" (information icon).

#include <QList>
#include <QString>

namespace bv::common::ui {

enum class Answer { Yes, No, Cancel };

class Messages {
public:
    virtual ~Messages() = default;
    virtual void error(const QString &text) = 0;                   // "错误"
    virtual bool question(const QString &text) = 0;               // "询问", Yes/No; true = Yes
    virtual Answer questionCancel(const QString &text) = 0;       // "询问", Yes/No/Cancel
    virtual void info(const QString &text) = 0;                    // "提示"
};

// The installed implementation; a silent one (answers No) until a program or
// test installs its own. Not owned.
Messages &messages();
void setMessages(Messages *m);

// For tests: records every box and answers from a queue (default No).
class ScriptedMessages : public Messages {
public:
    struct Shown { QString kind; QString text; };
    QList<Shown> shown;
    QList<Answer> answers;
    void error(const QString &t) override { shown.append({"error", t}); }
    bool question(const QString &t) override { shown.append({"question", t}); return next() == Answer::Yes; }
    Answer questionCancel(const QString &t) override { shown.append({"question", t}); return next(); }
    void info(const QString &t) override { shown.append({"info", t}); }
private:
    Answer next() { return answers.isEmpty() ? Answer::No : answers.takeFirst(); }
};

} // namespace bv::common::ui
