/*
 * Keeps the playlist rows. add inserts whatever it is given, so a caller that wants no duplicates
 * asks contains first. removeEntry runs its own SQL and therefore calls written() itself.
 */
#include "server/data/musictable.h"

namespace bv::server::data {

MusicTable::MusicTable(Database &db, QObject *parent)
    : StoredTable(db, QStringLiteral("Music"),
                  {QStringLiteral("MID"), QStringLiteral("MTITLE"), QStringLiteral("MARTIST"), QStringLiteral("MALBUM"),
                   QStringLiteral("MFILE")},
                  parent)
{
}

qint64 MusicTable::add(const QString &mid, const QString &title, const QString &artist, const QString &album,
                       const QString &file)
{
    return insertRow({{QStringLiteral("MID"), mid},
                      {QStringLiteral("MTITLE"), title},
                      {QStringLiteral("MARTIST"), artist},
                      {QStringLiteral("MALBUM"), album},
                      {QStringLiteral("MFILE"), file}});
}

bool MusicTable::contains(const QString &file) const
{
    // count(*) yields a row even when nothing matches, so an unlisted file gives 0.
    return database().scalar(QStringLiteral("select count(*) from Music where MFILE=?"), {file}).toInt() > 0;
}

void MusicTable::removeEntry(const QString &mid)
{
    // All rows with the number go; an unknown number is no error, and written() still runs.
    database().exec(QStringLiteral("delete from Music where MID=?"), {mid});
    written();
}

} // namespace bv::server::data
