/*
 * Turns desk actions into announcer requests: a page sends only its kind, the reminder its text
 * and a fixed kind.
 */
#include "server/voice/deskcalls.h"

namespace bv::server::voice {

void DeskCalls::announcePage(const QString &kind)
{
    m_announcer.announce(QString(), kind, QString());
}

bool DeskCalls::announceEmptyMachines(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    m_announcer.announce(text, QStringLiteral("PKJ"), QString());
    return true;
}

} // namespace bv::server::voice
