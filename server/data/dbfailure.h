#pragma once
// Why the database refused: the desk's words for SQLite's failures. The
// desk reads these in its boxes and in the problem log, so they are
// Chinese; SQLite's own messages are English.

#include <QString>

#include <exception>

struct sqlite3;

namespace bv::server::data {

// The reason for an extended result code; `message` (SQLite's text) is the
// fallback when the code no longer tells (a rollback ran in between).
QString dbFailureText(int extendedCode, const char *message);

// The same for a failure just caught: the connection's latest code first.
QString dbFailureText(sqlite3 *db, const std::exception &e);

} // namespace bv::server::data
