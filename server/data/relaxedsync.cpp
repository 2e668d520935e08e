#include "server/data/relaxedsync.h"

#include <sqlite3.h>

namespace bv::server::data {

namespace {
// Nested scopes keep the outer one's setting.
thread_local int relaxedDepth = 0;
} // namespace

RelaxedSync::RelaxedSync(sqlite3 *db) : m_db(db)
{
    if (relaxedDepth++ == 0)
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

RelaxedSync::~RelaxedSync()
{
    if (--relaxedDepth == 0)
        sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

} // namespace bv::server::data
