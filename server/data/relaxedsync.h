#pragma once
// While it lives, commits on the connection are not flushed one by one
// (synchronous=NORMAL in WAL mode): a killed program still loses none, a
// power cut may lose the last of them. Only for the on-line list, which is
// rebuilt at every start; calls and orders never run under it, and their
// own flush (synchronous=FULL) carries any earlier commit to disk as well.

struct sqlite3;

namespace bv::server::data {

class RelaxedSync {
public:
    explicit RelaxedSync(sqlite3 *db);
    ~RelaxedSync();
    RelaxedSync(const RelaxedSync &) = delete;
    RelaxedSync &operator=(const RelaxedSync &) = delete;

private:
    sqlite3 *m_db;
};

} // namespace bv::server::data
