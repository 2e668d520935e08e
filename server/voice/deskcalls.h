#pragma once
// The desk's own announcements on the main page: the desk pages (calling a
// supervisor, an administrator, a waiter or a cleaner to the desk) and the
// empty-machine reminder. Their buttons are the desk's (DeskCallPanel).

#include "server/voice/announcer.h"

#include <QString>

namespace bv::server::voice {

// The request kinds of the desk pages, in button order: supervisor,
// network administrator, waiter, cleaner.
inline const QStringList kDeskPageKinds{QStringLiteral("PZG"), QStringLiteral("PWG"), QStringLiteral("PFWY"),
                                        QStringLiteral("PQJG")};

class DeskCalls {
public:
    explicit DeskCalls(bv::server::voice::Announcer &announcer) : m_announcer(announcer) {}

    // A desk page; played whether or not voice calls are switched on.
    void announcePage(const QString &kind);
    // The reminder: refused (false, nothing asked) when the text is blank,
    // else the text as typed (not trimmed) is read between the opening and
    // closing clips.
    bool announceEmptyMachines(const QString &text);

private:
    bv::server::voice::Announcer &m_announcer;
};

} // namespace bv::server::voice
