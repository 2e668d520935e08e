#pragma once
// Small pieces shared by the desk's record pages.

#include <QString>
#include <functional>
#include <stdexcept>

namespace bv::server::data { class DataSet; }

namespace bv::server::desk {

// Sends a datagram of the given type and payload to the first connection
// accepted from the address (nothing when none is connected), or to every
// connection when the address is empty. The program binds it to the server
// core's SendMsg; tests record the calls.
using SendMsgFn = std::function<void(const QString &type, const QString &text, const QString &address)>;

// Datagram types the record pages send.
inline const QString kSendRejectCall = QStringLiteral("SendRejectCall");
inline const QString kSendUnRejectCall = QStringLiteral("SendUnRejectCall");
inline const QString kSendSaleConfirm = QStringLiteral("SendSaleConfirm");
// A text the machine shows in its "广播消息" pop-up: the settings page's
// broadcast to all, and the refusal of an order to the one machine.
inline const QString kSendGB = QStringLiteral("SendGB");

// Runs an action the way the desk runs every action that is not guarded by
// its own message: a database error (or any other exception) ends it and is
// shown through the general error box. Returns false when it was ended so.
bool guarded(const std::function<void()> &action);

// What the desk typed does not fit (a price of letters, say): thrown with
// the desk's own words (UTF-8), which guarded() shows as they are; nothing
// is stored.
class InputRefused : public std::runtime_error {
public:
    explicit InputRefused(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// True when the data set is open and holds at least one row: the actions
// that work on a selected row do nothing, without a message, otherwise.
bool hasRows(const bv::server::data::DataSet &ds);

} // namespace bv::server::desk
