#pragma once
// Money as the clients' SQL sees it: in yuan.
//
// The server stores money as whole ten-thousandths of a yuan (declared type
// CURRENCY). A client's statement may do anything with a money column:
// select it, sum it, take its minimum, multiply it, add one yuan to it,
// compare it with 2.5. Finding out afterwards which result columns came
// from money is not possible in SQLite (an expression has no declared type
// and no origin), so the money is turned into yuan before the statement
// sees it: on the service's own connection every table with a money column
// is shadowed by a temporary view of the same name and the same columns,
// the money columns divided by 10000. Unqualified names find the temporary
// view first, so every expression over money works in yuan, and the stored
// units cannot be read past the view (the authorizer asks isRawMoneyRead).
// The view of Goods also leaves out the goods marked sold out (GSOLDOUT),
// so no customer machine lists or orders them, whatever its statement.
//
// Amounts in yuan are binary floating point on the way through SQLite. To
// keep sums exact, sum(), total() and avg() are replaced on this connection
// by versions that add every input that is a whole number of
// ten-thousandths (within rounding) exactly, in 64-bit ten-thousandths;
// whole numbers are summed as SQLite does, and anything else falls back to
// a compensated sum. Results go out with at most 15 significant digits,
// which gives back the exact decimal of any amount of up to 15 digits.

#include <QByteArray>
#include <QSet>

struct sqlite3;

namespace bv::server::net {

class YuanViews {
public:
    // Creates the views and registers the aggregates on the connection.
    // Must run before the connection is made query-only and before the
    // authorizer is installed. Throws bv::server::data::DbError.
    void install(sqlite3 *conn);

    // For the authorizer's SQLITE_READ: a money column of a table of the
    // main database read directly by the statement, not through its view;
    // or any column of Goods so read, which would list sold-out goods.
    bool isRawMoneyRead(const char *table, const char *column, const char *database,
                        const char *view) const;

    bool hasMoney() const { return !m_money.isEmpty(); }

private:
    QSet<QByteArray> m_money; // "TABLE.COLUMN", upper case
    QSet<QByteArray> m_whole; // "TABLE": every column only through its view (Goods without the sold-out ones)
};

} // namespace bv::server::net
