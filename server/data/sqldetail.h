#pragma once
// What the data layer's classes share when they talk to SQLite directly:
// name quoting and a statement that finalizes itself. Not for use outside
// server/data.

#include <QString>

#include <sqlite3.h>

namespace bv::server::data::detail {

inline QString quoted(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

struct Stmt {
    sqlite3_stmt *s = nullptr;
    Stmt() = default;
    explicit Stmt(sqlite3_stmt *st) : s(st) {}
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    ~Stmt() { sqlite3_finalize(s); }
    operator sqlite3_stmt *() const { return s; }
};

} // namespace bv::server::data::detail
