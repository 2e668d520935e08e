#pragma once
// A row being typed in a window before it is stored: a new row (adding) or
// changes to the listed row that was current when it started (changing).
//
// Values are typed as the data set reads them (a date-time from its text,
// money from "2.5", ...), lookups follow their key at once and calculated
// fields are computed from the draft, so editors and the grid's pending row
// (DataSetModel::setDraft) show the row as it will be stored. Storing is
// the table class's: the owner hands changes() to it and clears the draft.
// The draft is dropped when its data set closes.

#include "server/data/dataset.h"

#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <QVector>

namespace bv::server::data {

class RowDraft : public QObject {
    Q_OBJECT
public:
    explicit RowDraft(DataSet &ds, QObject *parent = nullptr);

    DataSet &dataSet() const { return m_ds; }

    bool isActive() const { return m_kind != Kind::None; }
    bool isAdding() const { return m_kind == Kind::Adding; }
    bool isChanging() const { return m_kind == Kind::Changing; }
    // The listed row being changed; -1 otherwise.
    qint64 rowid() const { return m_kind == Kind::Changing ? m_rowid : -1; }

    // A new row: every field empty, stored yes/no fields false as the
    // table's defaults have them. A draft that was active is dropped.
    // Throws DbError when the data set is closed or not a table's.
    void startAdding();
    // The current row of the data set (nothing when it is empty). Throws
    // DbError when the data set is closed or not a table's.
    void startChanging();
    // Drops the draft.
    void clear();

    // Sets a stored field. Throws DbError for an unknown field, a lookup or
    // calculated one, a value that does not fit the field's type (nothing
    // is set then), and when no row is drafted.
    void setValue(const QString &field, const QVariant &value);
    // A field of the draft while it is active, else of the current row.
    QVariant value(const QString &field) const;
    QVariant value(int field) const;
    // A field was set since the draft started.
    bool isModified() const { return !m_modified.isEmpty(); }
    // The stored fields set, by name: what the table class writes.
    QVariantMap changes() const;

signals:
    // Started or cleared.
    void stateChanged();
    // A field of the draft changed (also a lookup that followed its key).
    void valueChanged(const QString &field);

private:
    enum class Kind { None, Adding, Changing };
    void checkWritable() const;
    void start(Kind kind, QVector<QVariant> values, qint64 rowid);
    QVariant resolveLookup(const DataSetField &f) const;

    DataSet &m_ds;
    Kind m_kind = Kind::None;
    qint64 m_rowid = -1;
    QVector<QVariant> m_values; // the data set's stored and lookup columns
    QSet<int> m_modified;       // fields set
};

} // namespace bv::server::data
