// DataSet: appending, editing, posting and deleting rows.

#include "server/data/dataset.h"
#include "server/data/dataset_p.h"

#include <algorithm>

namespace bv::data {

using detail::quoted;

bool DataSet::canModify() const
{
    return isOpen() && !m_table.isEmpty();
}

void DataSet::append()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    checkBrowseMode();
    m_rowBeforeInsert = m_row;
    m_buffer = QVector<QVariant>(m_columnCount);
    // post writes just the fields in m_modified, so the false values put in below show in the
    // buffer, while the table's own defaults decide what an untouched field stores.
    m_modified.clear();
    // Stored fields with a declared default start with it, as a new row
    // would have them (SCONFIRM, GHIDE are false).
    for (const Field &f : std::as_const(m_fields))
        if (f.kind == Field::Stored && f.type == FieldType::Boolean)
            m_buffer[f.column] = false;
    setState(DataSetState::Insert);
    emit dataChanged(QString());
}

void DataSet::edit()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    // A second call must not read the row again, or the values set so far would be lost.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    const Row *r = rowPtr(m_row);
    if (!r)
        return;
    // The values are copied out of the cached page, so cancel can drop the edit and leave the
    // cache as it was.
    m_buffer = r->values;
    m_modified.clear();
    setState(DataSetState::Edit);
}

// Takes the key from the values passed in, so a key still unsaved in m_buffer counts. An unknown
// key field or a null key gives an invalid value without a query. Where several rows match, the
// one with the lowest rowid wins.
QVariant DataSet::resolveLookup(const Field &f, const QVector<QVariant> &values) const
{
    const int key = fieldIndex(f.lookupKey);
    if (key < 0)
        return {};
    const QVariant k = fieldValue(values, key);
    if (k.isNull())
        return {};
    return m_db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY rowid LIMIT 1")
                           .arg(quoted(f.lookupResult), quoted(f.lookupTable), quoted(f.lookupTableKey)),
                       {k});
}

// Converts the value first and stores it last: one that cannot be converted throws before m_buffer
// or m_modified has changed.
void DataSet::setValue(const QString &name, const QVariant &value)
{
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        throw DbError("the data set is not being edited");
    const int fi = fieldIndex(name);
    if (fi < 0 || m_fields[fi].kind != Field::Stored)
        throw DbError("cannot set field " + name.toStdString());
    const Field &f = m_fields[fi];
    // Keep the buffer typed as a read row would be.
    QVariant v = value;
    if (!v.isNull()) {
        switch (f.type) {
        case FieldType::DateTime:
            if (v.metaType().id() == QMetaType::QString) {
                const QDateTime dt = storageToDateTime(v.toString());
                if (!dt.isValid())
                    throw DbError("not a date and time: " + v.toString().toStdString());
                v = dt;
            } else if (v.metaType().id() == QMetaType::QDate) {
                v = v.toDate().startOfDay();
            }
            break;
        case FieldType::Currency:
            if (v.metaType() != QMetaType::fromType<Money>()) {
                if (v.metaType().id() == QMetaType::QString) {
                    const auto m = Money::parse(v.toString());
                    if (!m)
                        throw DbError("not a money amount: " + v.toString().toStdString());
                    v = QVariant::fromValue(*m);
                } else if (v.metaType().id() == QMetaType::Double) {
                    v = QVariant::fromValue(Money::fromYuan(v.toDouble()));
                } else {
                    // A whole number 5 becomes Money{50000}; the factor has to match the unit
                    // Money counts in.
                    v = QVariant::fromValue(Money{v.toLongLong() * 10000});
                }
            }
            break;
        case FieldType::Boolean:
            v = v.toBool();
            break;
        case FieldType::Integer:
            if (v.metaType().id() != QMetaType::LongLong) {
                // Smaller integer types are widened, so an int 7 ends as a qint64 7, while text
                // such as 12a leaves ok false and throws.
                bool ok = false;
                const qint64 n = v.toLongLong(&ok);
                if (!ok)
                    throw DbError("not a whole number: " + v.toString().toStdString());
                v = QVariant::fromValue<qint64>(n);
            }
            break;
        case FieldType::Blob:
            v = v.toByteArray();
            break;
        case FieldType::Text:
            v = v.toString();
            break;
        }
    }
    m_buffer[f.column] = v;
    m_modified.insert(fi);
    emit dataChanged(f.name);
    // Lookups keyed on this field follow at once.
    for (const Field &l : std::as_const(m_fields)) {
        // The looked-up value goes into m_buffer but not into m_modified, so it is shown at once
        // and left out of what post writes.
        if (l.kind == Field::Lookup && l.lookupKey.compare(f.name, Qt::CaseInsensitive) == 0) {
            m_buffer[l.column] = resolveLookup(l, m_buffer);
            emit dataChanged(l.name);
        }
    }
}

// Writes the changed fields, then returns to Browse. Nothing is cleared until the statement has
// succeeded, so after a DbError from it the state, m_buffer and m_modified are as before and the
// caller can correct the values or cancel.
void DataSet::post()
{
    checkOpen();
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        return;
    QStringList cols;
    QVariantList params;
    for (int fi : std::as_const(m_modified)) {
        const Field &f = m_fields[fi];
        cols << quoted(f.name);
        params << m_buffer[f.column];
    }
    qint64 rowid = -1;
    if (m_state == DataSetState::Insert) {
        // SQLite takes no INSERT with an empty column list, so a row with no field set needs this
        // form.
        if (cols.isEmpty())
            m_db.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(writeTable())));
        else
            m_db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(writeTable()), cols.join(QStringLiteral(", ")),
                               QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                      params);
        // Has to be read before another INSERT runs on this connection, since SQLite keeps just
        // the latest rowid.
        rowid = sqlite3_last_insert_rowid(m_db.handle());
    } else {
        rowid = currentRowid();
        if (!cols.isEmpty()) {
            QStringList sets;
            for (const QString &c : std::as_const(cols))
                sets << c + QStringLiteral(" = ?");
            // The rowid goes last because its placeholder does: with A and B changed the text is
            // SET A = ?, B = ? WHERE rowid = ? and the values are a, b, rowid.
            params << rowid;
            if (m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                              .arg(quoted(writeTable()), sets.join(QStringLiteral(", "))),
                          params)
                == 0)
                throw DbError("the row was deleted by someone else");
        }
    }
    // Stored: leave the pending state, then read the rows again with the
    // posted row current where the order and filter still show it.
    const bool inserted = m_state == DataSetState::Insert;
    const int fallback = inserted ? m_rowBeforeInsert : m_row;
    m_buffer.clear();
    m_modified.clear();
    setState(DataSetState::Browse);
    if (!placePosted(rowid, inserted, fallback))
        reload(rowid, fallback);
    emit contentsReset();
    emit afterPost();
    scrolled();
}

void DataSet::cancel()
{
    if (m_state != DataSetState::Insert && m_state != DataSetState::Edit)
        return;
    const bool inserting = m_state == DataSetState::Insert;
    m_buffer.clear();
    m_modified.clear();
    // In an empty set m_count - 1 is -1, the value for no current row.
    if (inserting)
        m_row = std::min(m_rowBeforeInsert, m_count - 1);
    setState(DataSetState::Browse);
    emit dataChanged(QString());
}

void DataSet::deleteRecord()
{
    checkOpen();
    if (!canModify())
        throw DbError("the data set is read-only");
    // A row still being inserted is not in the table yet, so dropping the buffer is enough and
    // afterDelete is not emitted.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DataSetState::Edit)
        cancel();
    const qint64 rowid = currentRowid();
    if (rowid < 0)
        return;
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(writeTable())), {rowid});
    // With no rowid to keep, reload stays at the same row number, where the next row has moved up.
    // Deleting row 4, the last of five, leaves m_count 4 and the clamp gives row 3.
    reload(-1, m_row);
    emit contentsReset();
    emit afterDelete();
    scrolled();
}

} // namespace bv::data
