#include "server/net/reachrefusallog.h"

#include "common/log/problemlog.h"

namespace bv::server::net {

QString ReachRefusalLog::text(const QString &address)
{
    return QStringLiteral("客户端 %1 查询了商品以外的数据，已拒绝（可在系统设置中允许）").arg(address);
}

bool ReachRefusalLog::refused(const QString &address)
{
    const QDateTime now = m_clock();
    auto quiet = [&now](const QDateTime &last) {
        // A clock set back counts as a new hour rather than a long silence.
        return last <= now && last.secsTo(now) < kQuietSeconds;
    };
    const auto it = m_lastReported.constFind(address);
    if (it != m_lastReported.constEnd() && quiet(it.value()))
        return false;
    // Forget addresses whose hour is over; the table stays small.
    if (m_lastReported.size() >= 4096)
        m_lastReported.removeIf([&quiet](const auto &entry) { return !quiet(entry.value()); });
    m_lastReported.insert(address, now);
    bv::common::log::report(text(address));
    return true;
}

} // namespace bv::server::net
