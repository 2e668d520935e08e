#pragma once
// Taking a call: every call is open ("未处理") until someone takes it, at
// the desk ("服务台") or on a phone (the staff member's name). Taking it
// tells the calling machine, and only that one, with a broadcast pop-up
// ("SendGB", which every client shows): the standard acknowledgement, or a
// quick reply in its place.

#include "server/desk/core/deskcore.h"

#include <QStringList>

namespace bv::server::data { class DataSet; class Tables; }

namespace bv::server::desk {

class CallTaking {
public:
    enum class Outcome { Done, NotFound, TakenAlready };
    struct Result {
        Outcome outcome = Outcome::NotFound;
        QString by; // who holds the call (TakenAlready: who took it first)
    };

    // What the machine is told when its call is taken without a reply.
    static inline const QString kAckText = QStringLiteral("服务员已收到您的呼叫，请稍候");
    // Who took a call at the desk itself.
    static inline const QString kByDesk = QStringLiteral("服务台");
    // Shown in the state column of the lists.
    static inline const QString kOpenText = QStringLiteral("未处理");
    static inline const QString kTakenText = QStringLiteral("已处理");
    // A reply of one's own: at most this many characters.
    static constexpr int kMaxReplyChars = 30;

    // What the desk (or the phone) is told when its taking did nothing.
    static QString outcomeText(const Result &result);
    // The reply as it will be sent (trimmed), or the refusal in *refusal
    // ("回复不能超过30个字符！"); an empty reply is the acknowledgement.
    static QString checkedReply(const QString &text, QString *refusal);

    CallTaking(bv::server::data::Tables &tables, SendMsgFn send);

    // Takes the call with this number for `by` (empty: the desk), with an
    // optional reply that replaces the acknowledgement. The first taker
    // wins; a later one is told who took it, and nothing is sent for it. The
    // one who took a call may still answer it with a reply, which replaces
    // the stored one and is sent too. Throws DbError (nothing sent) and
    // InputRefused for a reply that does not fit.
    Result takeCall(const QString &cid, const QString &by = {}, const QString &reply = {});

    // "已处理" (and a double-click on the row): takes the call selected in
    // today's list at the desk; reply as above. Nothing happens, without a
    // message, when the list is empty; a call taken elsewhere is told in a
    // box. True when the call was taken (or answered) now.
    bool actTakeCall(const QString &reply = {});

    // Today's open calls.
    int openCount() const;
    // Today's list, whose selected call the desk's actions take.
    bv::server::data::DataSet &todayList() const;

private:
    bv::server::data::Tables &m_tables;
    SendMsgFn m_send;
};

} // namespace bv::server::desk
