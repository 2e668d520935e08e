#include "server/desk/core/callblocking.h"

#include "common/protocol/protocol.h"
#include "common/ui/messages.h"
#include "server/data/tables.h"

namespace bv::server::desk {

using bv::server::data::DataSet;

QStringList CallBlocking::hourEntries()
{
    QStringList l;
    for (int h = 1; h <= 12; ++h)
        l << QStringLiteral("%1小时").arg(h);
    return l;
}

QDateTime CallBlocking::blockEnd(const QDateTime &now, int hours)
{
    QDateTime start = now;
    start.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return start.addSecs(qint64(hours) * 3600);
}

QString CallBlocking::blockQuestion(const QString &host, const QString &ip)
{
    const QChar nl(u'\n');
    return QStringLiteral("是否确认屏蔽所选机号的呼叫？") + nl + QStringLiteral("机号：") + host + nl
           + QStringLiteral("IP地址：") + ip;
}

CallBlocking::CallBlocking(bv::server::data::Tables &tables, SendMsgFn send)
    : m_tables(tables), m_send(std::move(send))
{
}

bool CallBlocking::actRejectCall(const HoursChooser &chooseHours)
{
    DataSet &calls = m_tables.qCallToday;
    if (!hasRows(calls))
        return false;
    // The machine is the one selected when the button is pressed and named
    // in the question. A call arriving while the question or the duration
    // dialog is open moves the list to the newest call; the block still goes
    // to the machine the desk agreed to.
    const QString ip = calls.value(QStringLiteral("CIP")).toString();
    const QString host = calls.value(QStringLiteral("CHOST")).toString();
    if (!bv::common::ui::messages().question(blockQuestion(host, ip)))
        return false;
    const std::optional<int> hours = chooseHours ? chooseHours() : std::nullopt;
    if (!hours || *hours < 1 || *hours > 12)
        return false;
    return guarded([&] { rejectCall(host, ip, *hours); });
}

QDateTime CallBlocking::rejectCall(const QString &host, const QString &ip, int hours)
{
    const QDateTime end = blockEnd(m_tables.database().now(), hours);
    m_tables.rejectCalls.block(ip, host, end);
    if (m_send)
        m_send(kSendRejectCall, bv::common::proto::dateTimeToText(end), ip);
    return end;
}

bool CallBlocking::actUnRejectCall()
{
    DataSet &blocks = m_tables.tRejectCall;
    if (!hasRows(blocks))
        return false;
    if (!bv::common::ui::messages().question(QStringLiteral("是否确认取消所选机号的呼叫屏蔽？")))
        return false;
    return guarded([&] {
        const QString ip = blocks.value(QStringLiteral("RCIP")).toString();
        m_tables.rejectCalls.lift(blocks.currentRowid());
        if (m_send)
            m_send(kSendUnRejectCall, bv::common::proto::dateTimeToText(blocks.database().now()), ip);
    });
}

} // namespace bv::server::desk
