#pragma once
// The server's one database connection: SQLite file Data/BellVoice.db under
// the home, opened and brought to the program's schema by DatabaseFile,
// with the Jet functions the statements use (now, datediff) registered.
// Main thread only.
//
// Values travel as SqlValues binds and reads them: date-times as local
// "yyyy-MM-dd HH:mm:ss" text (DATETIME), money as INTEGER ten-thousandths
// (CURRENCY, Money), yes/no as 0/1 (BOOLEAN), text UTF-8, pictures BLOB.

#include "server/data/databasefile.h"
#include "server/data/dberror.h"
#include "server/data/money.h"
#include "server/data/sqlvalues.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace bv::server::data {

class Database {
public:
    // Creates the folder, the file and the tables when missing (one
    // transaction), opens an existing file as it is, WAL. Throws DbError.
    static std::unique_ptr<Database> open(const QString &filePath);
    // Same for "<home>/Data/BellVoice.db".
    static std::unique_ptr<Database> openHome(const QString &homeDir);
    ~Database();

    sqlite3 *handle() const { return m_db; }
    QString filePath() const { return m_path; }

    // Runs one statement with bound parameters ("?"); returns rows changed.
    // QDateTime params are stored as text, Money as units, bool as 0/1.
    int exec(const QString &sql, const QVariantList &params = {});
    // Runs a query and returns all rows (values typed by declared column type:
    // DATETIME -> QDateTime, CURRENCY -> Money, BOOLEAN -> bool, BLOB -> QByteArray).
    QList<QVariantList> select(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql, const QVariantList &params = {});

    void begin();
    void commit();
    void rollback();

    // Short ways to what the table classes do, for the many callers:
    // Settings::load / save, RecordNumbers::next ("C0000000001", never
    // handed out twice), and the clean-up when the listener starts (days =
    // content of the history box): the on-line list emptied, ended blocks,
    // that day's calls and unconfirmed orders removed, each committed on
    // its own.
    QString loadSysSet(const QString &key);
    void saveSysSet(const QString &key, const QString &value);
    QString newId(const QString &prefix);
    void cleanUp(int days);

    // Declared type of a column of a table (case-insensitive names).
    // Throws DbError for an unknown table or column.
    FieldType fieldType(const QString &table, const QString &column) const;

    // The clock behind now() and datediff's "present"; tests set a fixed
    // one. An empty function restores the system clock.
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

    // Prepares exactly one statement; throws DbError (also for trailing
    // statements after a semicolon).
    sqlite3_stmt *prepare(const QString &sql) const;

    // The file's facts (see DatabaseFile), where callers of the connection
    // look for them.
    static constexpr int kSchemaVersion = DatabaseFile::kSchemaVersion;
    static constexpr int kBusyTimeoutMs = DatabaseFile::kBusyTimeoutMs;

private:
    explicit Database(sqlite3 *db, QString path);
    void registerFunctions();
    [[noreturn]] void fail() const;
    QByteArray nowText() const; // what now() gives inside SQL
    sqlite3 *m_db = nullptr;
    QString m_path;
    std::function<QDateTime()> m_clock;
    mutable qint64 m_nowSecond = -1; // cache of the now() text per second
    mutable QByteArray m_nowText;
    friend struct DatabaseFunctions;
};

} // namespace bv::server::data
