#include "server/data/dbfailure.h"

#include "server/data/database.h"

#include <sqlite3.h>

#include <cstring>

namespace bv::server::data {

namespace {

struct Reason {
    int code;
    const char *text;
};

// SQLite's primary codes the desk names, with its words for them.
constexpr Reason kReasons[] = {
    {SQLITE_BUSY, "数据库被其他程序锁定"},
    {SQLITE_LOCKED, "数据库被其他程序锁定"},
    {SQLITE_FULL, "磁盘已满"},
    {SQLITE_IOERR, "磁盘读写错误"},
    {SQLITE_READONLY, "数据库文件只读"},
    {SQLITE_PERM, "没有写入数据库的权限"},
    {SQLITE_AUTH, "没有写入数据库的权限"},
    {SQLITE_CORRUPT, "数据库文件已损坏"},
    {SQLITE_NOTADB, "数据库文件已损坏"},
    {SQLITE_CANTOPEN, "无法打开数据库文件"},
    {SQLITE_NOMEM, "内存不足"},
    {SQLITE_CONSTRAINT, "数据不符合数据库的约束"},
};

QString reasonForCode(int primary)
{
    for (const Reason &r : kReasons)
        if (r.code == primary)
            return QString::fromUtf8(r.text);
    return {};
}

// The code of SQLite's message for one of the codes above, for when the
// code itself has been reset.
int codeForMessage(const char *message)
{
    if (!message)
        return SQLITE_ERROR;
    for (const Reason &r : kReasons) {
        const char *known = sqlite3_errstr(r.code);
        if (std::strncmp(message, known, std::strlen(known)) == 0)
            return r.code;
    }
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

} // namespace bv::server::data
