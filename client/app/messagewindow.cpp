/*
 * Fills a word-wrapped list with the day's messages and refills it whenever the log reports a
 * change. The constructor builds the widgets, connects MessageLog::changed to reload and then
 * calls reload once itself, so messages logged before the window existed appear too. The window
 * stores no messages, only a reference to the log, which must therefore outlive it.
 */
#include "client/app/messagewindow.h"

#include "client/core/messagelog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace bv::client {

MessageWindow::MessageWindow(MessageLog &log, QWidget *parent)
    : QDialog(parent), m_log(log)
{
    setObjectName(QStringLiteral("frmMessages"));
    setWindowTitle(QStringLiteral("消息记录"));
    auto *note = new QLabel(QStringLiteral("今天收到的服务台消息（最新的在最上面）："), this);
    m_lstMessages = new QListWidget(this);
    m_lstMessages->setObjectName(QStringLiteral("lstMessages"));
    m_lstMessages->setWordWrap(true);
    m_lstMessages->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstMessages->setAlternatingRowColors(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(note);
    lay->addWidget(m_lstMessages, 1);
    lay->addWidget(buttons);
    resize(420, 320);
    connect(&m_log, &MessageLog::changed, this, &MessageWindow::reload);
    reload();
}

void MessageWindow::reload()
{
    // The whole day is added again below, so rows left in place would appear twice after a change.
    m_lstMessages->clear();
    const QList<MessageLog::Entry> entries = m_log.today();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        // A CR (the desk's receipts) starts a new line, as in the pop-up.
        QString text = it->text;
        // CR LF has to go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb" and
        // show an empty line.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_lstMessages->addItem(it->when.toString(QStringLiteral("HH:mm:ss ")) + it->title + u'\n' + text);
    }
    if (entries.isEmpty())
        m_lstMessages->addItem(QStringLiteral("今天还没有收到消息。"));
}

} // namespace bv::client
