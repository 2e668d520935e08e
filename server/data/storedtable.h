#pragma once
// What every table class shares: the connection, the table's name and
// columns, and the changed() signal.
//
// The table classes (CallTable, SaleTable, GoodsTable, RejectCallTable,
// OnLineTable, TimingTable, MusicTable) are the only code that writes rows;
// windows, pages and the listener call their methods, and the data sets
// the desk shows are read-only views. After every write that took effect a
// table class emits changed(); the views over the table follow it
// (DataSet::follow, or Tables for the lists that hang together), so a list
// always shows what was just written.
//
// A write runs in the caller's transaction when one is open, else it is
// committed at once (synchronous=FULL). Throws DbError.

#include "server/data/database.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace bv::server::data {

class StoredTable : public QObject {
    Q_OBJECT
public:
    Database &database() const { return m_db; }
    QString tableName() const { return m_table; }
    QStringList columns() const { return m_columns; }

    // Removes the record with this rowid (a row listed in a data set over
    // the table). A rowid that is no longer there removes nothing and is no
    // error: the row is gone either way.
    void remove(qint64 rowid);

signals:
    // A write through this object took effect.
    void changed();

protected:
    StoredTable(Database &db, QString table, QStringList columns, QObject *parent);

    // One new row with the given columns (names as in columns(), any case;
    // values converted as toFieldType does, a DbError for one that does not
    // fit); the others get their defaults. Returns its rowid.
    qint64 insertRow(const QVariantMap &values);
    // Sets only the given columns of the row. Throws DbError when the row
    // has gone meanwhile (deleted by someone else), so that an edit is never
    // reported as stored when it was not.
    void updateRow(qint64 rowid, const QVariantMap &changes);
    // The rowid of the row the connection inserted last.
    qint64 insertedRowid() const;
    // Announces a write that took effect.
    void written() { emit changed(); }
    // "(col >= date(now(), '-N days') and col < ...)": the calendar day N days
    // before the statement's now(), as a range of the stored date text that
    // an index on the column serves.
    static QString dayRange(const QString &column, int daysAgo);

private:
    QString columnName(const QString &name) const;
    QVariant typedFor(const QString &column, const QVariant &value) const;

    Database &m_db;
    QString m_table;
    QStringList m_columns;
    mutable QHash<QString, FieldType> m_types; // declared column types, as asked

};

} // namespace bv::server::data
