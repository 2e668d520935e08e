#pragma once
// The server's one database connection: SQLite file Data/BellVoice.db under
// the home, created with its tables on first start, with the Jet functions
// the statements use (now, datediff) registered. Main thread only.
//
// Storage: date-times as local "yyyy-MM-dd HH:mm:ss" text (DATETIME), money
// as INTEGER ten-thousandths (CURRENCY), yes/no as 0/1 (BOOLEAN), text UTF-8,
// pictures BLOB.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace bv::server::data {

// A database error; actions let it end them (nothing after the failing step).
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
    // The failure in the desk's words (Chinese), for its error boxes.
    QString deskText() const;
};

// Exact money: ten-thousandths of a yuan.
struct Money {
    qint64 units = 0; // 1 yuan = 10000 units
    static Money fromYuan(double y);                 // rounded to 4 places
    static std::optional<Money> parse(const QString &text); // "2.5", "-3", "0.0001"
    QString toString() const;                        // shortest decimal: "2.5", "3", "0.0001"
    double toDouble() const { return units / 10000.0; }
    Money operator*(qint64 n) const { return {units * n}; }
    Money operator+(Money o) const { return {units + o.units}; }
    bool operator==(const Money &) const = default;
};

enum class FieldType { Text, Integer, DateTime, Currency, Boolean, Blob };

// A value as a read row holds it in a field of the type: a date-time from
// its stored text or a date, money from its text ("2.5"), a double (yuan)
// or a whole number of yuan, yes/no from anything, whole numbers from text
// of digits. Throws DbError for a value that does not fit. Null stays null.
QVariant toFieldType(FieldType type, const QVariant &value);

// Local date-time <-> stored text.
QString dateTimeToStorage(const QDateTime &dt);   // "yyyy-MM-dd HH:mm:ss"
QDateTime storageToDateTime(const QString &text); // invalid when not that layout

// While it lives, commits on the connection are not flushed one by one
// (synchronous=NORMAL in WAL mode): a killed program still loses none, a
// power cut may lose the last of them. Only for the on-line list, which is
// rebuilt at every start; calls and orders never run under it, and their
// own flush (synchronous=FULL) carries any earlier commit to disk as well.
class RelaxedSync {
public:
    explicit RelaxedSync(sqlite3 *db);
    ~RelaxedSync();
    RelaxedSync(const RelaxedSync &) = delete;
    RelaxedSync &operator=(const RelaxedSync &) = delete;

private:
    sqlite3 *m_db;
};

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
    // Field type for a declared column type as sqlite3_column_decltype gives
    // it ("DATETIME", "CURRENCY", ...); Text for an empty or unknown one.
    static FieldType typeFromDecl(const char *declType);

    // The clock behind now() and datediff's "present"; tests set a fixed
    // one. An empty function restores the system clock.
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

    // Binds params to a prepared statement (1-based, "?" placeholders) and
    // reads one column of the current row typed by its declared type.
    static void bindAll(sqlite3_stmt *stmt, const QVariantList &params, sqlite3 *db);
    static QVariant columnValue(sqlite3_stmt *stmt, int col);
    // The same, typed as `type` whatever the column declares (an
    // expression's column, which declares nothing).
    static QVariant columnValue(sqlite3_stmt *stmt, int col, FieldType type);
    // Prepares exactly one statement; throws DbError (also for trailing
    // statements after a semicolon).
    sqlite3_stmt *prepare(const QString &sql) const;

    static constexpr int kSchemaVersion = 6;
    // How long a statement waits for another program's lock before it
    // fails with "database is locked".
    static constexpr int kBusyTimeoutMs = 5000;

private:
    explicit Database(sqlite3 *db, QString path);
    void configure();
    void createSchema();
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

Q_DECLARE_METATYPE(bv::server::data::Money)
