/*
 * Keeps a bounded list of timestamped messages for one calendar day, pruned on each append and
 * filtered again on reading.
 */
#include "client/core/messagelog.h"

namespace bv::client {

MessageLog::MessageLog(std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

void MessageLog::append(const QString &title, const QString &text)
{
    const QDateTime now = m_clock();
    m_entries.removeIf([&now](const Entry &e) { return e.when.date() != now.date(); });
    if (m_entries.size() >= kMaxEntries)
        m_entries.removeFirst();
    m_entries.append({now, title, text});
    emit changed();
}

QList<MessageLog::Entry> MessageLog::today() const
{
    // Entries of an earlier day stay stored until the next append(), so they are left out here.
    const QDate day = m_clock().date();
    QList<Entry> out;
    for (const Entry &e : m_entries)
        if (e.when.date() == day)
            out.append(e);
    return out;
}

} // namespace bv::client
