#pragma once
// Why the database refused: the desk's words for SQLite's failures. The
// desk reads these in the problem log, so they are Chinese; SQLite's own
// messages are English.

#include <QString>

#include <exception>

struct sqlite3;

namespace bv::net {

// The reason for an extended result code; `message` (SQLite's text) is the
// fallback when the code no longer tells (a rollback ran in between).
QString dbFailureText(int extendedCode, const char *message);

// The same for a failure just caught: the connection's latest code first.
QString dbFailureText(sqlite3 *db, const std::exception &e);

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

} // namespace bv::net
