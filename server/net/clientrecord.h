#pragma once
// A call or an order from a client machine as it is to be stored: the row's
// values without its record number, which is drawn when the database takes
// the row.

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace bv::server::net {

struct ClientRecord {
    enum class Kind { Call, Sale };
    Kind kind = Kind::Call;
    QString host;       // CHOST / SHOST: the machine name, "" when not on line
    QString address;    // CIP / SIP
    QDateTime date;     // CDATE / SDATE: when it arrived
    QString ctype;      // call: CTYPE
    QString gid;        // order: SGID
    int quantity = 0;   // order: SCOUNT
    QString remark;     // order: SRemark
    QVariant price;     // order: SPRICE, the goods' unit price when it arrived (Money; null if not known)

    // What the desk is told on arrival, never journalled: the call's kind as
    // sent ("CWG", "CFWY", "CTXT" or another), the goods as the catalogue
    // named them.
    QString kindCode;
    QString goodsName;
    QString goodsUnit;

    // While it waits: its provisional id ("#n"), and the number it was last
    // written under in a transaction whose end is not known yet (a crash
    // between commit and journal).
    QString provisionalId;
    QString landingId;

    // The record number's prefix: "C" or "S".
    QString prefix() const { return kind == Kind::Call ? QStringLiteral("C") : QStringLiteral("S"); }
};

// A call or an order the database has not taken yet is known by a
// provisional id, "#1", "#2" ..., never a record number, until it is stored.
inline bool isProvisionalId(const QString &id)
{
    return id.startsWith(QLatin1Char('#'));
}

// "机号 pc07（IP地址 192.168.0.7）", or "IP地址 192.168.0.7" for a machine
// that never logged on.
inline QString machineText(const QString &host, const QString &address)
{
    return host.isEmpty() ? QStringLiteral("IP地址 %1 ").arg(address)
                          : QStringLiteral("机号 %1（IP地址 %2）").arg(host, address);
}

// For the problem log: "机号 pc07（IP地址 …）的呼叫“呼叫网管”",
// "… 的订单（商品 G0000000001，数量 2）".
inline QString describeRecord(const ClientRecord &r)
{
    const QString who = machineText(r.host, r.address);
    if (r.kind == ClientRecord::Kind::Call)
        return r.ctype.isEmpty() ? who + QStringLiteral("的呼叫")
                                 : who + QStringLiteral("的呼叫“%1”").arg(r.ctype.left(40));
    return who + QStringLiteral("的订单（商品 %1，数量 %2）").arg(r.gid.left(40)).arg(r.quantity);
}

} // namespace bv::server::net
