#pragma once
// Opening the desk's SQLite file and bringing it to the program's schema:
// the folder and the file made when missing, the connection's settings
// (busy timeout, double-quoted literals, WAL with FULL sync), the first
// version's tables and indexes and the steps of every later version, and
// the planner's statistics. Database opens through it; nothing else does.
//
// PRAGMA user_version is the schema version. A file at the current version
// is used exactly as it is; a file at version 0 gets the tables and indexes
// it lacks; an older file gets the first version's tables and indexes it
// lacks and runs the steps of the versions after its own, in one
// transaction with the version change; a newer version is refused. The
// steps only add (a column with its default, a table), so what a file
// holds keeps its meaning.

#include <QString>

struct sqlite3;

namespace bv::server::data {

class Database;

class DatabaseFile {
public:
    // The version this program writes and reads.
    static constexpr int kSchemaVersion = 6;
    // How long a statement waits for another program's lock before it
    // fails with "database is locked".
    static constexpr int kBusyTimeoutMs = 5000;

    // Creates the folder, opens the file (creating it when missing) and
    // sets the connection up: extended result codes, the busy timeout,
    // double-quoted string literals in statements (not in the schema), WAL,
    // synchronous=FULL. Throws DbError; nothing stays open then.
    static sqlite3 *open(const QString &filePath);
    // Brings the file to kSchemaVersion (see above), or leaves a file of
    // that version as it is. Throws DbError: for a newer file, or a step
    // that fails (everything of the upgrade is rolled back).
    static void upgrade(Database &db);
    // Sampled planner statistics, taken again at every start. The desk
    // works without them: a failure goes to the problem log only.
    static void analyze(sqlite3 *db);
};

} // namespace bv::server::data
