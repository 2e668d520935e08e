/*
 * Holds one row's unsaved values and keeps its lookups in step with the keys typed into it.
 * Starting a draft fills a value list laid out by the data set's columns; setValue() types and
 * stores one field, then works out again the lookups that depend on it; changes() gives back just
 * the fields that were set. Nothing here writes to the database: the one query it runs reads a
 * lookup's result.
 */
#include "server/data/rowdraft.h"

#include "server/data/sqldetail.h"

namespace bv::server::data {

using detail::quoted;

RowDraft::RowDraft(DataSet &ds, QObject *parent) : QObject(parent), m_ds(ds)
{
    connect(&m_ds, &DataSet::afterClose, this, &RowDraft::clear);
}

void RowDraft::checkWritable() const
{
    if (!m_ds.isOpen())
        throw DbError("the data set is closed");
    if (m_ds.tableName().isEmpty())
        throw DbError("the data set is not a table's: its rows cannot be written");
}

void RowDraft::start(Kind kind, QVector<QVariant> values, qint64 rowid)
{
    m_kind = kind;
    m_rowid = rowid;
    m_values = std::move(values);
    m_modified.clear();
    emit stateChanged();
}

void RowDraft::startAdding()
{
    checkWritable();
    QVector<QVariant> values(m_ds.m_fields.columnCount());
    for (const DataSetField &f : m_ds.m_fields)
        if (f.kind == DataSetField::Stored && f.type == FieldType::Boolean)
            values[f.column] = false;
    // The false values are not marked as modified, so changes() leaves them out unless setValue()
    // sets those fields.
    start(Kind::Adding, std::move(values), -1);
}

void RowDraft::startChanging()
{
    checkWritable();
    const DataSetPages::Row *r = m_ds.rowPtr(m_ds.row());
    // With no current row nothing starts, and a draft that was already active stays as it was.
    if (!r)
        return;
    start(Kind::Changing, r->values, r->rowid);
}

void RowDraft::clear()
{
    // Returning here keeps stateChanged() from being sent when no draft was active.
    if (m_kind == Kind::None)
        return;
    m_kind = Kind::None;
    m_rowid = -1;
    m_values.clear();
    m_modified.clear();
    emit stateChanged();
}

QVariant RowDraft::resolveLookup(const DataSetField &f) const
{
    // A value in the row's own field wins over the lookup table; the query below runs only when
    // that field is missing or null.
    if (!f.lookupOwn.isEmpty()) {
        const int own = m_ds.fieldIndex(f.lookupOwn);
        if (own >= 0 && !m_ds.fieldValue(m_values, own).isNull())
            return m_ds.fieldValue(m_values, own);
    }
    const int key = m_ds.fieldIndex(f.lookupKey);
    if (key < 0)
        return {};
    const QVariant k = m_ds.fieldValue(m_values, key);
    if (k.isNull())
        return {};
    return m_ds.database().scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY rowid LIMIT 1")
                                      .arg(quoted(f.lookupResult), quoted(f.lookupTable), quoted(f.lookupTableKey)),
                                  {k});
}


void RowDraft::setValue(const QString &name, const QVariant &value)
{
    if (m_kind == Kind::None)
        throw DbError("no row is being added or changed");
    const int fi = m_ds.fieldIndex(name);
    if (fi < 0 || m_ds.m_fields.at(fi).kind != DataSetField::Stored)
        throw DbError("cannot set field " + name.toStdString());
    const DataSetField &f = m_ds.m_fields.at(fi);
    // toFieldType() throws before anything is assigned, so a value that does not fit leaves the
    // field, the modified set and the signals untouched.
    m_values[f.column] = toFieldType(f.type, value);
    m_modified.insert(fi);
    emit valueChanged(f.name);
    // Lookups keyed on this field follow at once.
    for (const DataSetField &l : m_ds.m_fields) {
        if (l.kind == DataSetField::Lookup && (l.lookupKey.compare(f.name, Qt::CaseInsensitive) == 0
                                               || l.lookupOwn.compare(f.name, Qt::CaseInsensitive) == 0)) {
            // The lookup's column is not added to m_modified, so changes() holds stored fields
            // only.
            m_values[l.column] = resolveLookup(l);
            emit valueChanged(l.name);
        }
    }
}

QVariant RowDraft::value(int field) const
{
    if (m_kind == Kind::None)
        return m_ds.value(field);
    return m_ds.fieldValue(m_values, field);
}

QVariant RowDraft::value(const QString &field) const
{
    return value(m_ds.fieldIndex(field));
}

QVariantMap RowDraft::changes() const
{
    QVariantMap m;
    for (int fi : m_modified) {
        const DataSetField &f = m_ds.m_fields.at(fi);
        m.insert(f.name, m_values[f.column]);
    }
    return m;
}

} // namespace bv::server::data
