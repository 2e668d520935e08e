/*
 * Delivers each message either as a modal QMessageBox or, when an echo target is set, as one line
 * of text with a preset answer. Each public message method asks echoing() first; the target and
 * the answer are read by the constructor, so the mode holds for the object's life. echo() writes
 * out what echoLine() formats.
 */
#include "common/messagebox/widgetmessages.h"

#include <QFile>
#include <QMessageBox>

#include <cstdio>

namespace bv::common {

namespace {
const QString kError = QStringLiteral("错误");
const QString kQuestion = QStringLiteral("询问");
const QString kInfo = QStringLiteral("提示");
} // namespace

// The answer is normalised once, so " YES " matches the "yes" that the question methods compare
// with.
WidgetMessages::WidgetMessages(QWidget *parent)
    : m_parent(parent)
    , m_echoTarget(qEnvironmentVariable("BV_MESSAGEBOX_ECHO"))
    , m_answer(qEnvironmentVariable("BV_MESSAGEBOX_ANSWER").trimmed().toLower())
{
}

QString WidgetMessages::echoLine(const QString &title, const QString &text)
{
    QString body = text;
    // CR LF has to go first: replaced one character at a time, it would give two \n marks for a
    // single line break.
    body.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    body.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    body.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return title + QLatin1String(": ") + body;
}

void WidgetMessages::echo(const QString &title, const QString &text) const
{
    const QByteArray line = echoLine(title, text).toUtf8() + '\n';
    if (m_echoTarget == QLatin1String("-")) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    // Opened per line and closed at once: the program may end right after
    // the box (a refused second start), and several programs may share the
    // file.
    QFile f(m_echoTarget);
    // Opened without QIODevice::Text, so the line end stays a single LF on every platform. When
    // opening fails, the reason and the line itself go to standard error, so the message is not
    // lost.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "BV_MESSAGEBOX_ECHO: cannot open %s: %s\n",
                     qPrintable(m_echoTarget), qPrintable(f.errorString()));
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    f.write(line);
}

void WidgetMessages::error(const QString &text)
{
    if (echoing()) {
        echo(kError, text);
        return;
    }
    QMessageBox::critical(m_parent, kError, text);
}

bool WidgetMessages::question(const QString &text)
{
    if (echoing()) {
        echo(kQuestion, text);
        // Anything but "yes" counts as No, in line with the real box below, where No is the
        // default button.
        return m_answer == QLatin1String("yes");
    }
    return QMessageBox::question(m_parent, kQuestion, text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

Answer WidgetMessages::questionCancel(const QString &text)
{
    if (echoing()) {
        echo(kQuestion, text);
        if (m_answer == QLatin1String("yes"))
            return Answer::Yes;
        if (m_answer == QLatin1String("no"))
            return Answer::No;
        return Answer::Cancel;
    }
    // Cancel is the default button and also the result of closing the box, so dismissing it is not
    // taken as a Yes or a No.
    switch (QMessageBox::question(m_parent, kQuestion, text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Cancel)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

void WidgetMessages::info(const QString &text)
{
    if (echoing()) {
        echo(kInfo, text);
        return;
    }
    QMessageBox::information(m_parent, kInfo, text);
}

} // namespace bv::common
