#include "server/data/database.h"

#include "server/data/jetfunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace bv::data {

// ---------------------------------------------------------------- Money

Money Money::fromYuan(double y)
{
    return {static_cast<qint64>(std::llround(y * 10000.0))};
}

std::optional<Money> Money::parse(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QString t = text.trimmed();
    const auto m = re.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(2);
    QString frac = m.captured(3);
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;
    // Digits past the fourth place are accepted only when they are zeros,
    // so a parsed amount is always exact.
    while (frac.size() > 4 && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (frac.size() > 4 || whole.size() > 14)
        return std::nullopt;
    qint64 units = 0;
    for (QChar c : whole)
        units = units * 10 + (c.unicode() - '0');
    frac = frac.leftJustified(4, QLatin1Char('0'));
    units = units * 10000 + frac.toLongLong();
    if (m.captured(1) == QLatin1String("-"))
        units = -units;
    return Money{units};
}

QString Money::toString() const
{
    const bool neg = units < 0;
    const quint64 a = neg ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    QString s = QString::number(a / 10000);
    quint64 frac = a % 10000;
    if (frac) {
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

// ---------------------------------------------------------------- dates

namespace {

// Every local date-time Qt builds or converts goes through the C library's
// tzset(). While TZ is unset, glibc's tzset() checks /etc/localtime again
// (a stat of the file) on each call; that check was most of the cost of
// reading a list with dates, about 5 microseconds a value. With TZ naming
// the same file glibc reads it once and then only compares the variable,
// so the zone is the same as before and conversions give the same results.
// What changes: a new system time zone set while the desk runs is taken up
// at its next start. Done once, when the first database opens, on the GUI
// thread before the desk starts any other thread (setenv is not safe
// against a concurrent getenv). A TZ the user set is left alone.
void pinLocalTimeZone()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("TZ") != nullptr)
            return;
        if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
            return;
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    });
#endif
}

inline void put2(char16_t *p, int v)
{
    p[0] = char16_t(u'0' + v / 10);
    p[1] = char16_t(u'0' + v % 10);
}

} // namespace

// Formatted by hand: QDateTime::toString reads its format text again for
// every value, which showed when a long list is read or bound.
QString dateTimeToStorage(const QDateTime &dt)
{
    if (!dt.isValid())
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    int y = 0, m = 0, d = 0;
    dt.date().getDate(&y, &m, &d);
    if (y < 1 || y > 9999) // outside four plain digits: Qt's own rendering
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QTime t = dt.time();
    char16_t buf[19];
    put2(buf, y / 100);
    put2(buf + 2, y % 100);
    buf[4] = u'-';
    put2(buf + 5, m);
    buf[7] = u'-';
    put2(buf + 8, d);
    buf[10] = u' ';
    put2(buf + 11, t.hour());
    buf[13] = u':';
    put2(buf + 14, t.minute());
    buf[16] = u':';
    put2(buf + 17, t.second());
    return QString(reinterpret_cast<const QChar *>(buf), 19);
}

QDateTime storageToDateTime(const QString &text)
{
    const QByteArray b = text.toLatin1();
    jet::CivilTime t;
    if (!jet::parseCivil(b.constData(), b.size(), t))
        return {};
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

// ---------------------------------------------------------------- SQL functions

struct DatabaseFunctions {
    static void now(sqlite3_context *ctx, int, sqlite3_value **)
    {
        auto *self = static_cast<Database *>(sqlite3_user_data(ctx));
        const QByteArray text = self->nowText();
        sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    static void datediff(sqlite3_context *ctx, int, sqlite3_value **argv)
    {
        const auto *interval = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        if (!interval) {
            sqlite3_result_null(ctx);
            return;
        }
        const auto unit = jet::parseInterval(interval);
        if (!unit) {
            sqlite3_result_error(ctx, "datediff: unknown interval", -1);
            return;
        }
        jet::CivilTime a, b;
        if (!valueToCivil(argv[1], a) || !cachedCivil(argv[2], b)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int64(ctx, jet::dateDiff(*unit, a, b));
    }

    // The last argument is now() in every statement of the desk: the same
    // text row after row, parsed once.
    static bool cachedCivil(sqlite3_value *v, jet::CivilTime &out)
    {
        thread_local char text[40];
        thread_local int len = -1;
        thread_local bool ok = false;
        thread_local jet::CivilTime parsed;
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        if (!p || n >= int(sizeof text))
            return p && jet::parseCivil(p, n, out);
        if (n != len || std::memcmp(p, text, size_t(n)) != 0) {
            std::memcpy(text, p, size_t(n));
            len = n;
            ok = jet::parseCivil(p, n, parsed);
        }
        out = parsed;
        return ok;
    }

    static bool valueToCivil(sqlite3_value *v, jet::CivilTime &out)
    {
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return p && jet::parseCivil(p, sqlite3_value_bytes(v), out);
    }
};

QByteArray Database::nowText() const
{
    if (m_clock)
        return dateTimeToStorage(m_clock()).toLatin1();
    // now() may be evaluated once per row; format the local time only when
    // the second changes.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 sec = ms / 1000;
    if (sec != m_nowSecond) {
        m_nowSecond = sec;
        m_nowText = dateTimeToStorage(QDateTime::fromSecsSinceEpoch(sec)).toLatin1();
    }
    return m_nowText;
}

// ---------------------------------------------------------------- Database

namespace {

// Declared types are what the data-set layer and the SQL service use to
// type values; keep these words when editing the schema.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS OnLine (OLHOST TEXT, OLIP TEXT, OLPORT TEXT, OLDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Call (CID TEXT, CHOST TEXT, CIP TEXT, CTYPE TEXT, CDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Sale (SID TEXT, SGID TEXT, SCOUNT INTEGER, SIP TEXT, SHOST TEXT,"
    " SDATE DATETIME, SCONFIRM BOOLEAN NOT NULL DEFAULT 0, SRemark TEXT)",
    "CREATE TABLE IF NOT EXISTS Goods (GID TEXT, GTYPE TEXT, GNAME TEXT, GPRICE CURRENCY,"
    " GUNIT TEXT, GHIDE BOOLEAN NOT NULL DEFAULT 0, GPHOTO BLOB)",
    "CREATE TABLE IF NOT EXISTS RejectCall (RCIP TEXT, RCHOST TEXT, RCDATE DATETIME)",
    "CREATE TABLE IF NOT EXISTS Timing (TID TEXT, TNAME TEXT, THOUR TEXT, TMINUTE TEXT, TSOUND TEXT)",
    "CREATE TABLE IF NOT EXISTS Music (MID TEXT, MTITLE TEXT, MARTIST TEXT, MALBUM TEXT, MFILE TEXT)",
    "CREATE TABLE IF NOT EXISTS SysSet (SSNAME TEXT, SSCONTENT TEXT)",
    "CREATE TABLE IF NOT EXISTS CodeNum (CNTYPE TEXT, CNVALUE INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS CallDate ON Call (CDATE)",
    "CREATE INDEX IF NOT EXISTS SaleDate ON Sale (SDATE)",
    "CREATE INDEX IF NOT EXISTS GoodsId ON Goods (GID)",
    "CREATE INDEX IF NOT EXISTS SaleId ON Sale (SID)",
    "CREATE INDEX IF NOT EXISTS OnLineIp ON OnLine (OLIP)",
    "CREATE INDEX IF NOT EXISTS RejectCallIp ON RejectCall (RCIP)",
    "CREATE UNIQUE INDEX IF NOT EXISTS SysSetName ON SysSet (SSNAME)",
    "CREATE UNIQUE INDEX IF NOT EXISTS CodeNumType ON CodeNum (CNTYPE)",
};

// Finalizes a statement when it goes out of scope.
struct Stmt {
    sqlite3_stmt *s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
    operator sqlite3_stmt *() const { return s; }
};

bool onlyBlanks(const char *p)
{
    for (; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';'))
            return false;
    }
    return true;
}

} // namespace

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

Database::Database(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Database::fail() const
{
    throw DbError(sqlite3_errmsg(m_db));
}

std::unique_ptr<Database> Database::openHome(const QString &homeDir)
{
    return open(QDir(homeDir).filePath(QStringLiteral("Data/BellVoice.db")));
}

std::unique_ptr<Database> Database::open(const QString &filePath)
{
    const QFileInfo fi(filePath);
    if (!QDir().mkpath(fi.absolutePath()))
        throw DbError("cannot create the folder " + fi.absolutePath().toStdString());
    pinLocalTimeZone();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(fi.absoluteFilePath()).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        throw DbError(msg);
    }
    std::unique_ptr<Database> db(new Database(raw, fi.absoluteFilePath()));
    db->configure();
    db->createSchema();
    return db;
}

void Database::configure()
{
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The desk's statements write string literals in double quotes
    // (GTYPE="饮料"); keep that legacy reading on whatever the build default.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    // WAL with FULL sync: each commit is on the platter before it returns,
    // so a record number handed out survives a power cut, not only a crash.
    {
        Stmt st;
        if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr) != SQLITE_OK)
            fail();
        if (sqlite3_step(st) != SQLITE_ROW)
            fail();
        const auto *mode = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        if (!mode || qstricmp(mode, "wal") != 0)
            throw DbError("cannot switch the database to WAL mode");
    }
    if (sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();

    // now() is one moment for a whole statement, as in Jet: flagged
    // deterministic, SQLite evaluates it once per run instead of per row.
    if (sqlite3_create_function_v2(m_db, "now", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this,
                                   &DatabaseFunctions::now,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    if (sqlite3_create_function_v2(m_db, "datediff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, &DatabaseFunctions::datediff, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        fail();
}

void Database::createSchema()
{
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kSchemaVersion)
        throw DbError("the database file was made by a newer version of the program");
    if (version == kSchemaVersion)
        return; // an existing file is used as it is
    begin();
    try {
        for (const char *sql : kSchema)
            if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                fail();
        exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
        commit();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

sqlite3_stmt *Database::prepare(const QString &sql) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        fail();
    if (!stmt)
        throw DbError("empty statement");
    if (!onlyBlanks(tail)) {
        sqlite3_finalize(stmt);
        throw DbError("only one statement may be run at a time");
    }
    return stmt;
}

void Database::bindAll(sqlite3_stmt *stmt, const QVariantList &params, sqlite3 *db)
{
    if (params.size() != sqlite3_bind_parameter_count(stmt))
        throw DbError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt))
                      + " parameters, got " + std::to_string(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        const int n = i + 1;
        int rc = SQLITE_OK;
        if (v.isNull() && v.metaType().id() != QMetaType::QByteArray) {
            rc = sqlite3_bind_null(stmt, n);
        } else if (v.metaType() == QMetaType::fromType<Money>()) {
            rc = sqlite3_bind_int64(stmt, n, v.value<Money>().units);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt, n, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(stmt, n, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, n, v.toDouble());
                break;
            case QMetaType::QDateTime: {
                const QByteArray t = dateTimeToStorage(v.toDateTime()).toLatin1();
                rc = sqlite3_bind_text(stmt, n, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray t = dateTimeToStorage(v.toDate().startOfDay()).toLatin1();
                rc = sqlite3_bind_text(stmt, n, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                if (b.isNull()) // no picture, as opposed to an empty one
                    rc = sqlite3_bind_null(stmt, n);
                else
                    rc = sqlite3_bind_blob64(stmt, n, b.constData(), sqlite3_uint64(b.size()),
                                             SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, n, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(sqlite3_errmsg(db));
    }
}

FieldType Database::typeFromDecl(const char *declType)
{
    if (!declType)
        return FieldType::Text;
    const QByteArray d = QByteArray(declType).toUpper();
    if (d.contains("DATE") || d.contains("TIME"))
        return FieldType::DateTime;
    if (d.contains("CURRENCY") || d.contains("MONEY"))
        return FieldType::Currency;
    if (d.contains("BOOL"))
        return FieldType::Boolean;
    if (d.contains("BLOB") || d.contains("BINARY"))
        return FieldType::Blob;
    if (d.contains("INT"))
        return FieldType::Integer;
    return FieldType::Text;
}

namespace {
// A column value typed by its storage class alone.
QVariant storedValue(sqlite3_stmt *stmt, int col, int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, col);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)),
                          sqlite3_column_bytes(stmt, col));
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)),
                                 sqlite3_column_bytes(stmt, col));
    }
}
} // namespace

QVariant Database::columnValue(sqlite3_stmt *stmt, int col)
{
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL)
        return {};
    const char *decl = sqlite3_column_decltype(stmt, col);
    if (!decl)
        return storedValue(stmt, col, storage); // an expression: typed by what is stored
    switch (typeFromDecl(decl)) {
    case FieldType::DateTime: {
        if (storage == SQLITE_TEXT) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
            const int n = sqlite3_column_bytes(stmt, col);
            jet::CivilTime t;
            if (jet::parseCivil(p, n, t))
                return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
            return QString::fromUtf8(p, n);
        }
        break;
    }
    case FieldType::Currency:
        if (storage == SQLITE_INTEGER)
            return QVariant::fromValue(Money{sqlite3_column_int64(stmt, col)});
        if (storage == SQLITE_FLOAT)
            return QVariant::fromValue(Money{std::llround(sqlite3_column_double(stmt, col))});
        if (storage == SQLITE_TEXT) {
            const auto m = Money::parse(QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, col))));
            if (m)
                return QVariant::fromValue(*m);
        }
        break;
    case FieldType::Boolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_int64(stmt, col) != 0;
        break;
    case FieldType::Integer:
        if (storage == SQLITE_INTEGER)
            return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, col));
        break;
    case FieldType::Blob:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)),
                          sqlite3_column_bytes(stmt, col));
    case FieldType::Text:
        break;
    }
    // A value that does not fit its declared type is handed back as stored.
    return storedValue(stmt, col, storage);
}

int Database::exec(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail();
    return sqlite3_changes(m_db);
}

QList<QVariantList> Database::select(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    QList<QVariantList> rows;
    const int cols = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c)
            row.append(columnValue(st, c));
        rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail();
    return rows;
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Stmt st{prepare(sql)};
    bindAll(st, params, m_db);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return sqlite3_column_count(st) > 0 ? columnValue(st, 0) : QVariant();
    if (rc != SQLITE_DONE)
        fail();
    return {};
}

void Database::begin()
{
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void Database::commit()
{
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void Database::rollback()
{
    if (sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

QString Database::LoadSysSet(const QString &key)
{
    const QVariant v = scalar(
        QStringLiteral("select SSCONTENT from SysSet where SSNAME=? order by rowid limit 1"), {key});
    return v.isNull() ? QString() : v.toString();
}

void Database::SaveSysSet(const QString &key, const QString &value)
{
    const QVariant rowid =
        scalar(QStringLiteral("select rowid from SysSet where SSNAME=? order by rowid limit 1"), {key});
    if (rowid.isValid())
        exec(QStringLiteral("update SysSet set SSNAME=?, SSCONTENT=? where rowid=?"),
             {key, value, rowid});
    else
        exec(QStringLiteral("insert into SysSet (SSNAME, SSCONTENT) values (?, ?)"), {key, value});
}

QString Database::NewID(const QString &prefix)
{
    // The number is committed before it is handed out, so no crash can make
    // it come round again. Inside a caller's transaction a savepoint keeps
    // the step atomic and the caller's commit makes it last.
    const bool own = sqlite3_get_autocommit(m_db) != 0;
    if (own)
        begin();
    else if (sqlite3_exec(m_db, "SAVEPOINT newid", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    try {
        const auto rows = select(
            QStringLiteral("select rowid, CNVALUE from CodeNum where CNTYPE=? order by rowid limit 1"),
            {prefix});
        qint64 n = 0;
        if (rows.isEmpty()) {
            exec(QStringLiteral("insert into CodeNum (CNTYPE, CNVALUE) values (?, 1)"), {prefix});
            n = 1;
        } else {
            n = rows.first().at(1).toLongLong() + 1;
            exec(QStringLiteral("update CodeNum set CNVALUE=? where rowid=?"),
                 {n, rows.first().at(0)});
        }
        if (own)
            commit();
        else if (sqlite3_exec(m_db, "RELEASE newid", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
        return prefix + QString::number(n).rightJustified(10, QLatin1Char('0'));
    } catch (...) {
        if (own)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        else
            sqlite3_exec(m_db, "ROLLBACK TO newid; RELEASE newid", nullptr, nullptr, nullptr);
        throw;
    }
}

void Database::CleanUp(int days)
{
    const QString n = QString::number(days);
    exec(QStringLiteral("delete from online"));
    exec(QStringLiteral("delete from RejectCall where RCDATE<=NOW()"));
    exec(QStringLiteral("Delete from call where datediff('d', cdate, NOW()) =") + n);
    exec(QStringLiteral("Delete from sale where (datediff('d', sdate, NOW()) =") + n
         + QStringLiteral(") and (not sconfirm)"));
}

FieldType Database::fieldType(const QString &table, const QString &column) const
{
    const char *decl = nullptr;
    const QByteArray t = table.toUtf8(), c = column.toUtf8();
    if (sqlite3_table_column_metadata(m_db, "main", t.constData(), c.constData(), &decl, nullptr,
                                      nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    return typeFromDecl(decl);
}

void Database::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    m_nowSecond = -1;
}

QDateTime Database::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

} // namespace bv::data
