#pragma once
// How values travel between Qt and SQLite: the field types the declared
// column types stand for, the stored date-time text, binding parameters and
// typing the columns read.
//
// Storage: date-times as local "yyyy-MM-dd HH:mm:ss" text (DATETIME), money
// as INTEGER ten-thousandths (CURRENCY), yes/no as 0/1 (BOOLEAN), text UTF-8,
// pictures BLOB. NULL is an invalid QVariant.

#include "server/data/dberror.h"
#include "server/data/money.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace bv::server::data {

enum class FieldType { Text, Integer, DateTime, Currency, Boolean, Blob };

// A value as a read row holds it in a field of the type: a date-time from
// its stored text or a date, money from its text ("2.5"), a double (yuan)
// or a whole number of yuan, yes/no from anything, whole numbers from text
// of digits. Throws DbError for a value that does not fit. Null stays null.
QVariant toFieldType(FieldType type, const QVariant &value);

// Local date-time <-> stored text.
QString dateTimeToStorage(const QDateTime &dt);   // "yyyy-MM-dd HH:mm:ss"
QDateTime storageToDateTime(const QString &text); // invalid when not that layout

class SqlValues {
public:
    // Binds params to a prepared statement (1-based, "?" placeholders):
    // QDateTime (and QDate) as the stored text, Money as units, bool as
    // 0/1, a null QByteArray as NULL. Throws DbError, with db's message
    // when SQLite refuses, and when the count of params does not fit.
    static void bindAll(sqlite3_stmt *stmt, const QVariantList &params, sqlite3 *db);
    // One column of the current row typed by its declared type (an
    // expression's column, which declares none, by what is stored).
    static QVariant columnValue(sqlite3_stmt *stmt, int col);
    // The same, typed as `type` whatever the column declares (an
    // expression's column, which declares nothing).
    static QVariant columnValue(sqlite3_stmt *stmt, int col, FieldType type);
    // Field type for a declared column type as sqlite3_column_decltype gives
    // it ("DATETIME", "CURRENCY", ...); Text for an empty or unknown one.
    static FieldType typeFromDecl(const char *declType);
};

} // namespace bv::server::data
