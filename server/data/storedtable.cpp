#include "server/data/storedtable.h"

#include "server/data/sqldetail.h"

#include <sqlite3.h>

namespace bv::server::data {

using detail::quoted;

StoredTable::StoredTable(Database &db, QString table, QStringList columns, QObject *parent)
    : QObject(parent), m_db(db), m_table(std::move(table)), m_columns(std::move(columns))
{
}

// Column names are put into the statements, so only the table's own are
// taken, spelled as the schema spells them.
QString StoredTable::columnName(const QString &name) const
{
    for (const QString &c : m_columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    throw DbError("no column " + name.toStdString() + " in table " + m_table.toStdString());
}

// Values are stored as their column's type has them (money as
// ten-thousandths, date-times as text): "2.5" for a price is 2.5 yuan,
// never the text "2.5" in a money column.
QVariant StoredTable::typedFor(const QString &column, const QVariant &value) const
{
    auto it = m_types.constFind(column);
    if (it == m_types.cend())
        it = m_types.insert(column, m_db.fieldType(m_table, column));
    return toFieldType(*it, value);
}

qint64 StoredTable::insertRow(const QVariantMap &values)
{
    QStringList cols;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString col = columnName(it.key());
        cols << quoted(col);
        params << typedFor(col, it.value());
    }
    if (cols.isEmpty())
        m_db.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(m_table)));
    else
        m_db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(m_table), cols.join(QStringLiteral(", ")),
                           QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                  params);
    const qint64 rowid = insertedRowid();
    written();
    return rowid;
}

QString StoredTable::dayRange(const QString &column, int daysAgo)
{
    // now() is one moment per statement, so both ends and datediff agree
    // even across midnight; date() counts calendar days on the local text.
    const QString day = QStringLiteral("date(now(), '-%1 days')").arg(daysAgo);
    return QStringLiteral("(%1 >= %2 and %1 < date(now(), '-%3 days', '+1 days'))").arg(column, day).arg(daysAgo);
}

qint64 StoredTable::insertedRowid() const
{
    return sqlite3_last_insert_rowid(m_db.handle());
}

void StoredTable::updateRow(qint64 rowid, const QVariantMap &changes)
{
    if (changes.isEmpty())
        return;
    QStringList sets;
    QVariantList params;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QString col = columnName(it.key());
        sets << quoted(col) + QStringLiteral(" = ?");
        params << typedFor(col, it.value());
    }
    params << rowid;
    if (m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(m_table), sets.join(QStringLiteral(", "))),
                  params)
        == 0)
        throw DbError("the row was deleted by someone else");
    written();
}

void StoredTable::remove(qint64 rowid)
{
    if (rowid < 0)
        return;
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(m_table)), {rowid});
    written();
}

} // namespace bv::server::data
