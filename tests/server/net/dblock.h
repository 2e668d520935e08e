#pragma once
// Another program holding the database's write lock: BEGIN EXCLUSIVE on a
// connection of its own, until release() or destruction. Writes of the
// server's connection are then refused as "database is locked"; reads go on
// (the file is in WAL mode).

#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace bv::server::net::test {

class DbLock {
public:
    explicit DbLock(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~DbLock()
    {
        release();
        sqlite3_close(m_db);
    }
    DbLock(const DbLock &) = delete;
    DbLock &operator=(const DbLock &) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

} // namespace bv::server::net::test
