#pragma once
// The last large replies of the query service, kept while the database file
// is unchanged. A customer machine opening its goods window asks for every
// picture, and a room of them asks for the same few pictures again and
// again: reading a picture of a megabyte out of the file and escaping it
// for the wire costs the desk's thread several times what sending it does.
// A reply is kept only when it is large, when the statement's result cannot
// depend on anything but the stored data (no clock, no random numbers), and
// only until the file's data version moves: any commit, by the desk or by
// another program, forgets every reply.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace bv::server::net {

class ReplyCache {
public:
    // Replies from this size on are worth keeping; all kept replies together
    // stay under the budget, the least recently used going first.
    static constexpr qsizetype kMinReply = 64 << 10;
    static constexpr qsizetype kBudget = 8 << 20;

    // The reply kept for this statement and reach under this data version,
    // or a null array. A different version forgets everything first.
    QByteArray find(const QByteArray &key, std::int64_t dataVersion);
    void keep(const QByteArray &key, std::int64_t dataVersion, const QByteArray &reply);
    void clear();

    qsizetype bytes() const { return m_bytes; }
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        QByteArray key;
        QByteArray reply;
    };
    void forgetIfStale(std::int64_t dataVersion);

    QList<Entry> m_entries; // most recently used last
    qsizetype m_bytes = 0;
    std::int64_t m_version = -1;
};

// The statement may be answered from the cache when every function it calls
// is one of these: they depend on their arguments only.
bool isStableFunction(const char *name);

} // namespace bv::server::net
