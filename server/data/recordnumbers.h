#pragma once
// The CodeNum table: the last record number handed out per prefix ("C"
// calls, "S" orders, "G" goods, "T" timed announcements, "M" music).

#include "server/data/database.h"

namespace bv::server::data {

class RecordNumbers {
public:
    explicit RecordNumbers(Database &db) : m_db(db) {}

    // The next number of the prefix: the prefix and ten digits
    // ("C0000000001"), more digits past 9999999999. The counter is
    // committed before the number is returned, so no crash can make it come
    // round again; inside a caller's transaction a savepoint keeps the step
    // whole and the caller's commit makes it last. Throws DbError.
    QString next(const QString &prefix);

private:
    Database &m_db;
};

} // namespace bv::server::data
