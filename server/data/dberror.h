#pragma once
// The error every part of the data layer throws.

#include <QString>

#include <stdexcept>

namespace bv::server::data {

// A database error; actions let it end them (nothing after the failing step).
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
    // The failure in the desk's words (Chinese), for its error boxes
    // (dbfailure.cpp, with the other texts of SQLite's refusals).
    QString deskText() const;
};

} // namespace bv::server::data
