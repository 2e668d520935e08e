#pragma once
// A short wait for another program's lock while client lines are handled.

struct sqlite3;

namespace bv::server::net {

// While it lives, a statement on the connection waits only a moment for
// another program's lock before it fails, instead of the connection's usual
// several seconds: a locked database must not freeze the desk at every
// client line. Short locks (a backup copying the file) are still waited out.
class ShortLockWait {
public:
    static constexpr int kWaitMs = 250;
    explicit ShortLockWait(sqlite3 *db);
    ~ShortLockWait();
    ShortLockWait(const ShortLockWait &) = delete;
    ShortLockWait &operator=(const ShortLockWait &) = delete;

private:
    sqlite3 *m_db;
};

} // namespace bv::server::net
