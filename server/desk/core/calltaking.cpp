/*
 * Gives an open call to its first taker and tells the calling machine. takeCall() checks the
 * reply, looks the call up, stores the taking or a later reply, and sends the message last.
 * actTakeCall() runs the same path for the row selected at the desk and shows a box when another
 * taker was first or the call is gone.
 */
#include "server/desk/core/calltaking.h"

#include "common/ui/messages.h"
#include "server/data/tables.h"
#include "server/desk/core/settingsactions.h"

namespace bv::server::desk {

QString CallTaking::outcomeText(const Result &result)
{
    switch (result.outcome) {
    case Outcome::NotFound:
        return QStringLiteral("找不到这个呼叫，它可能已被删除。");
    case Outcome::TakenAlready:
        return result.by.isEmpty() ? QStringLiteral("这个呼叫已经处理过了。")
                                   : QStringLiteral("这个呼叫已由 %1 处理了。").arg(result.by);
    case Outcome::Done:
        break;
    }
    return {};
}

QString CallTaking::checkedReply(const QString &text, QString *refusal)
{
    const QString reply = text.trimmed();
    // Counted after trimming, so spaces around a reply of 30 characters do not make it too long.
    if (characterCount(reply) > kMaxReplyChars) {
        if (refusal)
            *refusal = QStringLiteral("回复不能超过%1个字符！").arg(kMaxReplyChars);
        return {};
    }
    // Cleared on success because callers judge by this text, and one they reuse could still hold
    // an earlier refusal.
    if (refusal)
        refusal->clear();
    return reply;
}

CallTaking::CallTaking(bv::server::data::Tables &tables, SendMsgFn send) : m_tables(tables), m_send(std::move(send))
{
}

CallTaking::Result CallTaking::takeCall(const QString &cid, const QString &byWho, const QString &replyText)
{
    QString refusal;
    const QString reply = checkedReply(replyText, &refusal);
    // Thrown before the call is looked up, so a reply that is too long neither takes the call nor
    // sends anything.
    if (!refusal.isEmpty())
        throw InputRefused(refusal);
    const QString by = byWho.isEmpty() ? kByDesk : byWho;
    auto &calls = m_tables.calls;
    const auto call = calls.find(cid);
    if (!call)
        return {Outcome::NotFound, {}};
    bool done = false;
    if (!call->taken) {
        // The call was open when read, but take() may still return false if another taker came
        // between; the result decides, not the earlier read.
        done = calls.take(call->rowid, by, m_tables.database().now(), reply);
    } else if (!reply.isEmpty() && call->by == by) {
        // Only the same taker with a reply gets here. Taking one's own call again without a reply
        // ends as TakenAlready, naming oneself.
        done = calls.setReply(call->rowid, by, reply);
    }
    if (!done) {
        // Taken by someone else meanwhile (or just now, by the other phone).
        const auto now = calls.find(cid);
        // The row can also have been deleted since the first lookup.
        if (!now)
            return {Outcome::NotFound, {}};
        return {Outcome::TakenAlready, now->by};
    }
    // Sent only after the change was stored, so a database error above leaves the machine untold.
    // The message goes to the address in the call's row.
    if (m_send)
        m_send(kSendGB, reply.isEmpty() ? kAckText : reply, call->ip);
    return {Outcome::Done, by};
}

bool CallTaking::actTakeCall(const QString &reply)
{
    auto &today = m_tables.qCallToday;
    if (!hasRows(today))
        return false;
    // The call selected now: a call arriving later moves the list, not this.
    const QString cid = today.value(QStringLiteral("CID")).toString();
    Result result;
    if (!guarded([&] { result = takeCall(cid, {}, reply); }))
        return false;
    // An outcome other than Done is no error: the call was gone or already taken, and the desk is
    // told which.
    if (result.outcome != Outcome::Done) {
        bv::common::ui::messages().info(outcomeText(result));
        return false;
    }
    return true;
}

bv::server::data::DataSet &CallTaking::todayList() const
{
    return m_tables.qCallToday;
}

int CallTaking::openCount() const
{
    return m_tables.calls.openTodayCount();
}

} // namespace bv::server::desk
