#pragma once
// Blocking a machine from calling, and lifting the block.
//
// A block is one RejectCall row per client address whose RCDATE is the
// moment it ends; the client enforces it, so every change is pushed to the
// machine at once (SendRejectCall with the end, SendUnRejectCall with the
// present time, which ends the block there).

#include "server/desk/core/deskcore.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

class CallBlocking {
public:
    // The block durations offered, "1小时" ... "12小时"; entry i is i + 1 hours.
    static QStringList hourEntries();
    // The end of a block of `hours` hours started at `now` (whole seconds,
    // as stored).
    static QDateTime blockEnd(const QDateTime &now, int hours);

    // The question of "屏蔽呼叫", naming the machine it will block.
    static QString blockQuestion(const QString &host, const QString &ip);

    // Asks for the number of hours (1..12); nullopt when cancelled.
    using HoursChooser = std::function<std::optional<int>()>;

    CallBlocking(bv::server::data::Tables &tables, SendMsgFn send);

    // "屏蔽呼叫": blocks the machine of the call selected in today's list
    // when it is run, after the question (which names that machine) and the
    // duration dialog; a call arriving meanwhile does not change the machine.
    // Nothing happens, without a message, when the list is empty. True when
    // a block was stored.
    bool actRejectCall(const HoursChooser &chooseHours);
    // Stores or renews the block of the address (one row per address; a new
    // block replaces the old end, earlier or later) and sends the end to
    // the machine. Throws DbError; nothing is sent then. Returns the end.
    QDateTime rejectCall(const QString &host, const QString &ip, int hours);

    // "取消呼叫屏蔽": lifts the block selected in the blocked list after the
    // question, and tells the machine. True when a block was removed.
    bool actUnRejectCall();

private:
    bv::server::data::Tables &m_tables;
    SendMsgFn m_send;
};

} // namespace bv::server::desk
