#include "server/net/shortlockwait.h"

#include "server/data/database.h"

#include <sqlite3.h>


namespace bv::server::net {

namespace {
// Nested waits (a line handler storing a record) keep the outer one's.
thread_local int shortWaitDepth = 0;
} // namespace

ShortLockWait::ShortLockWait(sqlite3 *db)
    : m_db(db)
{
    if (shortWaitDepth++ == 0)
        sqlite3_busy_timeout(m_db, kWaitMs);
}

ShortLockWait::~ShortLockWait()
{
    if (--shortWaitDepth == 0)
        sqlite3_busy_timeout(m_db, data::Database::kBusyTimeoutMs);
}

} // namespace bv::server::net
