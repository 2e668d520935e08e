#pragma once
// The desk's own announcements on the main page: the four desk pages and the
// empty-machine reminder.

#include "server/voice/announcer.h"

#include <QString>

namespace bv::server::voice {

struct DeskPage {
    const char *action;  // actPZG ...
    QString caption;     // button text
    QString hint;
    QString kind;        // request kind
};
// In button order: supervisor, network administrator, waiter, cleaner.
const QList<DeskPage> &deskPages();

class DeskCalls {
public:
    explicit DeskCalls(bv::server::voice::Announcer &announcer) : m_announcer(announcer) {}

    // A desk page; played whether or not voice calls are switched on.
    void actPage(const QString &kind);
    // The reminder: refused with "空机提醒的内容不能为空！" when the text is
    // blank, else the text as typed (not trimmed) is read between the
    // opening and closing clips. True when a request was made.
    bool actEmpty(const QString &text);

private:
    bv::server::voice::Announcer &m_announcer;
};

} // namespace bv::server::voice
