#pragma once
// "消息记录": the day's messages from the desk, opened from the tray menu,
// so that a broadcast or a receipt whose pop-up has gone can be read again,
// whole. Newest first; it follows the log while it is open.

#include <QDialog>

class QListWidget;

namespace bv::client {

class MessageLog;

class MessageWindow : public QDialog {
    Q_OBJECT
public:
    explicit MessageWindow(MessageLog &log, QWidget *parent = nullptr);

private:
    void reload();

    MessageLog &m_log;
    // Its rows: "HH:mm:ss 标题" and the whole text below it.
    QListWidget *m_lstMessages = nullptr;
};

} // namespace bv::client
