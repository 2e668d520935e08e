#pragma once
// The ORDER BY clause that ends a SELECT, found without parsing the whole
// statement: literals, quoted names, comments and parentheses are stepped
// over, so only the statement's own top-level clause counts.
//
// The data sets use it to make every order total: rows that tie on the
// order's terms are put in record order as well (see DataSet).

#include <QString>

#include <optional>

namespace bv::server::data {

class SqlOrderBy {
public:
    // The top-level ORDER BY of the statement, if any. A LIMIT or OFFSET
    // after it is allowed (see hasLimit()).
    static std::optional<SqlOrderBy> find(const QString &sql);

    // True when the last term is sorted descending ("cdate desc",
    // "chost, cdate DESC NULLS LAST").
    static bool lastTermDescending(const QString &terms);

    qsizetype start = 0;    // the word ORDER
    qsizetype termsBegin = 0;
    qsizetype termsEnd = 0; // end of the terms: a LIMIT, a semicolon or the end
    QString terms;          // as written, trimmed
    bool hasLimit = false;  // LIMIT / OFFSET follows the terms
    // The terms hold a parameter or a column number ("order by 2"); such
    // terms mean something else outside the statement.
    bool positional = false;
};

} // namespace bv::server::data
