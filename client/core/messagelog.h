#pragma once
// The day's messages from the desk (broadcasts, receipts, refused orders,
// call blocks), for the tray menu's "消息记录": a pop-up closes by itself
// after a few seconds, the message stays here until the day is over. Kept
// in memory only; a new day (by the core's clock) starts an empty list.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace bv::client {

class MessageLog : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QDateTime when;
        QString title;
        QString text;
    };
    // A day's list at most: a desk broadcasting in a loop cannot fill memory.
    static constexpr int kMaxEntries = 500;

    explicit MessageLog(std::function<QDateTime()> clock, QObject *parent = nullptr);

    void append(const QString &title, const QString &text);
    // Today's messages, oldest first.
    QList<Entry> today() const;

signals:
    void changed();

private:
    std::function<QDateTime()> m_clock;
    QList<Entry> m_entries;
};

} // namespace bv::client
