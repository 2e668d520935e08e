#pragma once
// The SysSet table: the desk's settings, one text per name.

#include "server/data/database.h"
#include "server/data/settingkeys.h"

namespace bv::server::data {

// The rule of every on/off setting: on unless the stored text is exactly
// "0"; a text that is empty after trimming takes the default first.
bool switchOn(const QString &stored, const QString &defaultValue);

class Settings {
public:
    explicit Settings(Database &db) : m_db(db) {}

    // The text stored under the name; "" when there is none or it is null.
    QString load(const QString &key) const;
    // Stores the text under the name (the first row of the name, or a new
    // one). Throws DbError.
    void save(const QString &key, const QString &value);
    // The switch stored under the name, by switchOn(). Throws DbError.
    bool isOn(const QString &key, const QString &defaultValue) const { return switchOn(load(key), defaultValue); }

private:
    Database &m_db;
};

} // namespace bv::server::data
