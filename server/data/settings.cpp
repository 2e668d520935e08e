/*
 * Reads and writes named texts in SysSet, where the row with the lowest rowid speaks for its name,
 * so load() and save() use the same row even when a name occurs twice.
 */
#include "server/data/settings.h"

namespace bv::server::data {

bool switchOn(const QString &stored, const QString &defaultValue)
{
    // Trimming only decides whether the text is empty; the comparison sees it untrimmed, so " 0"
    // counts as on.
    const QString value = stored.trimmed().isEmpty() ? defaultValue : stored;
    return value != QLatin1String("0");
}

QString Settings::load(const QString &key) const
{
    const QVariant v = m_db.scalar(
        QStringLiteral("select SSCONTENT from SysSet where SSNAME=? order by rowid limit 1"), {key});
    return v.isNull() ? QString() : v.toString();
}

void Settings::save(const QString &key, const QString &value)
{
    const QVariant rowid =
        m_db.scalar(QStringLiteral("select rowid from SysSet where SSNAME=? order by rowid limit 1"), {key});
    if (rowid.isValid())
        m_db.exec(QStringLiteral("update SysSet set SSNAME=?, SSCONTENT=? where rowid=?"), {key, value, rowid});
    else
        m_db.exec(QStringLiteral("insert into SysSet (SSNAME, SSCONTENT) values (?, ?)"), {key, value});
}

} // namespace bv::server::data
