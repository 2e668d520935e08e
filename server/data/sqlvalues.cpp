/*
 * Converts between Qt values and what SQLite stores. bindAll() puts a parameter list into a
 * prepared statement, columnValue() reads a result column by its declared type, and toFieldType()
 * brings a value from elsewhere to the type a field is read as. Dates are stored as text in the
 * form yyyy-MM-dd HH:mm:ss and money as a whole number of ten-thousandths. Reading is lenient and
 * hands back a misfit as stored, while toFieldType() throws on text it cannot read as a date, an
 * amount or a whole number.
 */
#include "server/data/sqlvalues.h"

#include "server/data/jetfunctions.h"

#include <sqlite3.h>

#include <cmath>
#include <string>

namespace bv::server::data {

// ---------------------------------------------------------------- dates

namespace {

// Writes v as two digits, 7 as "07". v must lie between 0 and 99, as a larger one would give a
// character past '9'.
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
    // Exactly the 19 characters of the format with no terminator, which is why the length is
    // passed to QString below. Milliseconds are dropped.
    char16_t buf[19];
    // The year goes in as two pairs: 2024 gives 20 and 24.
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

// The parts are taken as local time. Text that parseCivil() refuses gives an invalid QDateTime,
// which toFieldType() turns into an error.
QDateTime storageToDateTime(const QString &text)
{
    const QByteArray b = text.toLatin1();
    jet::CivilTime t;
    if (!jet::parseCivil(b.constData(), b.size(), t))
        return {};
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

// ---------------------------------------------------------------- statements

void SqlValues::bindAll(sqlite3_stmt *stmt, const QVariantList &params, sqlite3 *db)
{
    // Checked up front because SQLite treats a parameter that was never bound as null and reports
    // nothing.
    if (params.size() != sqlite3_bind_parameter_count(stmt))
        throw DbError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt))
                      + " parameters, got " + std::to_string(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        // SQLite numbers its parameters from 1.
        const int n = i + 1;
        int rc = SQLITE_OK;
        // Byte arrays are left to their own case below, which asks the array itself whether it is
        // null or merely empty.
        if (v.isNull() && v.metaType().id() != QMetaType::QByteArray) {
            rc = sqlite3_bind_null(stmt, n);
        } else if (v.metaType() == QMetaType::fromType<Money>()) {
            // Bound as units, the form columnValue() reads back: 2.5 is stored as 25000. Without
            // this branch Money would reach the default case and be bound as text.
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
                // t ends with this case, before the statement is stepped, so SQLITE_TRANSIENT
                // makes SQLite take its own copy.
                rc = sqlite3_bind_text(stmt, n, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                // A plain date is stored with the time its day starts, normally 00:00:00, so it
                // has the same form as a date-time and sorts among them.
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

// Looks for parts of the declaration, and the first match wins. A type none of the tests knows,
// such as REAL, counts as Text; columnValue() hands such a column back as stored, so a REAL still
// reads as a double.
FieldType SqlValues::typeFromDecl(const char *declType)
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
    // Both columnValue() overloads return on null before they come here, so the default case is
    // left with text.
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

QVariant SqlValues::columnValue(sqlite3_stmt *stmt, int col)
{
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL)
        return {};
    const char *decl = sqlite3_column_decltype(stmt, col);
    if (!decl)
        return storedValue(stmt, col, storage); // an expression: typed by what is stored
    return columnValue(stmt, col, typeFromDecl(decl));
}

QVariant SqlValues::columnValue(sqlite3_stmt *stmt, int col, FieldType type)
{
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::DateTime: {
        if (storage == SQLITE_TEXT) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
            const int n = sqlite3_column_bytes(stmt, col);
            jet::CivilTime t;
            if (jet::parseCivil(p, n, t))
                return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
            // Text that is no date is shown as it stands, not turned into null.
            return QString::fromUtf8(p, n);
        }
        break;
    }
    case FieldType::Currency:
        if (storage == SQLITE_INTEGER)
            return QVariant::fromValue(Money{sqlite3_column_int64(stmt, col)});
        // A float counts units just as an integer does, so 25000.0 is 2.5; text, by contrast, is
        // read as a written amount.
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
        // Every whole number but 0 is true, -1 as well as 1. A float is cut to a whole number
        // first, so 0.5 reads as false.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_int64(stmt, col) != 0;
        break;
    case FieldType::Integer:
        if (storage == SQLITE_INTEGER)
            return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, col));
        break;
    case FieldType::Blob:
        // The storage class is not looked at: SQLite gives text as its bytes here, and a number as
        // the bytes of its text.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)),
                          sqlite3_column_bytes(stmt, col));
    case FieldType::Text:
        break;
    }
    // A value that does not fit its declared type is handed back as stored.
    return storedValue(stmt, col, storage);
}

QVariant toFieldType(FieldType type, const QVariant &value)
{
    QVariant v = value;
    // Null fits every type, which is how a field is emptied.
    if (v.isNull())
        return v;
    switch (type) {
    case FieldType::DateTime:
        if (v.metaType().id() == QMetaType::QString) {
            const QDateTime dt = storageToDateTime(v.toString());
            if (!dt.isValid())
                throw DbError("not a date and time: " + v.toString().toStdString());
            return dt;
        }
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().startOfDay();
        return v;
    case FieldType::Currency:
        if (v.metaType() == QMetaType::fromType<Money>())
            return v;
        if (v.metaType().id() == QMetaType::QString) {
            const auto m = Money::parse(v.toString());
            if (!m)
                throw DbError("not a money amount: " + v.toString().toStdString());
            return QVariant::fromValue(*m);
        }
        if (v.metaType().id() == QMetaType::Double)
            return QVariant::fromValue(Money::fromYuan(v.toDouble()));
        // Other values are taken as whole yuan: 3 becomes 30000 units. This differs from
        // columnValue(), where a stored integer already counts units.
        return QVariant::fromValue(Money{v.toLongLong() * 10000});
    case FieldType::Boolean:
        // Text follows QVariant's rule: empty text, "0" and "false" are false, other text is true.
        return v.toBool();
    case FieldType::Integer: {
        // Anything else goes through toLongLong(), so the field ends up as the qint64 that
        // columnValue() gives: an int 5 or the text "5" becomes 5, and "abc" throws.
        if (v.metaType().id() == QMetaType::LongLong)
            return v;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            throw DbError("not a whole number: " + v.toString().toStdString());
        return QVariant::fromValue<qint64>(n);
    }
    case FieldType::Blob:
        return v.toByteArray();
    case FieldType::Text:
        return v.toString();
    }
    return v;
}

} // namespace bv::server::data
