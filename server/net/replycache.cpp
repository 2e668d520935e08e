/*
 * Keeps replies in one list, ordered from least to most recently used, with m_bytes as the running
 * total of their sizes. find() and keep() call forgetIfStale() before they touch the list, so its
 * entries all belong to one data version. isStableFunction() is a separate check by name.
 */
#include "server/net/replycache.h"

#include <QByteArrayView>

#include <algorithm>
#include <iterator>

namespace bv::server::net {

QByteArray ReplyCache::find(const QByteArray &key, std::int64_t dataVersion)
{
    forgetIfStale(dataVersion);
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).key != key)
            continue;
        // A hit moves to the end, out of reach of eviction for longest; constLast() is then the
        // hit in either case.
        if (i != m_entries.size() - 1)
            m_entries.move(i, m_entries.size() - 1);
        return m_entries.constLast().reply;
    }
    return {};
}

void ReplyCache::keep(const QByteArray &key, std::int64_t dataVersion, const QByteArray &reply)
{
    if (reply.size() < kMinReply || reply.size() > kBudget)
        return;
    forgetIfStale(dataVersion);
    // An older reply under the same key goes first, so keys stay unique and m_bytes doesn't count
    // both.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == key) {
            m_bytes -= m_entries.at(i).reply.size();
            m_entries.removeAt(i);
            break;
        }
    }
    // With 7 MiB kept and 2 MiB coming, the oldest go until at most 6 MiB remain. The size check
    // above ensures an emptied list has room.
    while (!m_entries.isEmpty() && m_bytes + reply.size() > kBudget) {
        m_bytes -= m_entries.constFirst().reply.size();
        m_entries.removeFirst();
    }
    m_entries.append({key, reply});
    m_bytes += reply.size();
}

void ReplyCache::clear()
{
    m_entries.clear();
    m_entries.squeeze();
    m_bytes = 0;
    m_version = -1;
}

void ReplyCache::forgetIfStale(std::int64_t dataVersion)
{
    if (dataVersion == m_version)
        return;
    // clear() resets m_version to -1, so the new version must be set after it.
    clear();
    m_version = dataVersion;
}

bool isStableFunction(const char *name)
{
    // SQLite's own functions that read nothing but their arguments (sum,
    // total and avg are this connection's exact yuan sums), and datediff. The clock (now, date, time, datetime,
    // julianday, strftime, unixepoch), random numbers and the change
    // counters are left out, as is anything unknown.
    static constexpr const char *kStable[] = {
        "abs", "avg", "char", "coalesce", "count", "format", "glob", "group_concat", "hex", "ifnull",
        "iif", "instr", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min",
        "nullif", "octet_length", "printf", "quote", "replace", "round", "rtrim", "sign", "string_agg",
        "substr", "substring", "sum", "total", "trim", "typeof", "unhex", "unicode", "unlikely", "upper",
        "zeroblob", "datediff"};
    if (!name)
        return false;
    const QByteArrayView n(name);
    return std::any_of(std::begin(kStable), std::end(kStable),
                       [&n](const char *s) { return n.compare(QByteArrayView(s), Qt::CaseInsensitive) == 0; });
}

} // namespace bv::server::net
