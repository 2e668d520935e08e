#pragma once
// The SysSet table: the desk's settings, one text per name.

#include "server/data/database.h"

namespace bv::server::data {

class Settings {
public:
    explicit Settings(Database &db) : m_db(db) {}

    // The text stored under the name; "" when there is none or it is null.
    QString load(const QString &key) const;
    // Stores the text under the name (the first row of the name, or a new
    // one). Throws DbError.
    void save(const QString &key, const QString &value);

private:
    Database &m_db;
};

} // namespace bv::server::data
