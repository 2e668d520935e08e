#include "server/data/dbfailure.h"

#include "server/data/database.h"

#include <sqlite3.h>

#include <cstring>

namespace bv::data {

namespace {

QString reasonForCode(int primary)
{
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库被其他程序锁定");
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_IOERR:
        return QStringLiteral("磁盘读写错误");
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件只读");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有写入数据库的权限");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("数据库文件已损坏");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开数据库文件");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("数据不符合数据库的约束");
    default:
        return {};
    }
}

// SQLite's messages for the codes above, for when the code has been reset.
int codeForMessage(const char *message)
{
    if (!message)
        return SQLITE_ERROR;
    for (int code : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_FULL, SQLITE_IOERR, SQLITE_READONLY, SQLITE_PERM,
                     SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_CANTOPEN, SQLITE_NOMEM, SQLITE_CONSTRAINT})
        if (std::strncmp(message, sqlite3_errstr(code), std::strlen(sqlite3_errstr(code))) == 0)
            return code;
    return SQLITE_ERROR;
}

} // namespace

QString dbFailureText(int extendedCode, const char *message)
{
    int primary = extendedCode & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE)
        primary = codeForMessage(message);
    const QString reason = reasonForCode(primary);
    if (!reason.isEmpty())
        return reason;
    return QStringLiteral("数据库错误（代码 %1）").arg(primary);
}

QString dbFailureText(sqlite3 *db, const std::exception &e)
{
    return dbFailureText(db ? sqlite3_extended_errcode(db) : SQLITE_ERROR, e.what());
}

QString DbError::deskText() const
{
    const QString reason = dbFailureText(SQLITE_OK, what());
    // A refusal SQLite names gets its Chinese reason; any other failure
    // keeps its own detail, which is what a support call needs.
    if (reason.startsWith(QStringLiteral("数据库错误（")))
        return QStringLiteral("数据库操作失败（%1）").arg(QString::fromUtf8(what()));
    return QStringLiteral("数据库操作失败：") + reason;
}

} // namespace bv::data
