/*
 * Hands out consecutive numbers from one counter row per prefix in CodeNum. Reading and raising
 * the counter form one unit, in a transaction of its own or in a savepoint within the caller's; on
 * an exception the step is undone and the exception passed on.
 */
#include "server/data/recordnumbers.h"

#include <sqlite3.h>

namespace bv::server::data {

QString RecordNumbers::next(const QString &prefix)
{
    sqlite3 *h = m_db.handle();
    // Autocommit is off while a transaction is open, and SQLite does not nest BEGIN.
    const bool own = sqlite3_get_autocommit(h) != 0;
    if (own)
        m_db.begin();
    else if (sqlite3_exec(h, "SAVEPOINT newid", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(sqlite3_errmsg(h));
    try {
        const auto rows = m_db.select(
            QStringLiteral("select rowid, CNVALUE from CodeNum where CNTYPE=? order by rowid limit 1"), {prefix});
        qint64 n = 0;
        if (rows.isEmpty()) {
            m_db.exec(QStringLiteral("insert into CodeNum (CNTYPE, CNVALUE) values (?, 1)"), {prefix});
            n = 1;
        } else {
            // If the caller rolls back later, this step goes too and the number is handed out
            // again.
            n = rows.first().at(1).toLongLong() + 1;
            m_db.exec(QStringLiteral("update CodeNum set CNVALUE=? where rowid=?"), {n, rows.first().at(0)});
        }
        if (own)
            m_db.commit();
        else if (sqlite3_exec(h, "RELEASE newid", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw DbError(sqlite3_errmsg(h));
        return prefix + QString::number(n).rightJustified(10, QLatin1Char('0'));
    } catch (...) {
        // ROLLBACK TO leaves the savepoint open, hence the RELEASE. The results are ignored so
        // that the first error reaches the caller.
        if (own)
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        else
            sqlite3_exec(h, "ROLLBACK TO newid; RELEASE newid", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace bv::server::data
