#pragma once
// The fields of a data set, in the order fieldNames() gives them: the
// stored columns its statement selects, the lookup fields (a value read
// from another table), the calculated fields with an SQL form, then those
// computed in C++ only. Found by name without regard to case. The stored
// ones are known once the statement has been described (open); the lookup
// and calculated ones are declared before.

#include "server/data/database.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

namespace bv::server::data {

class RecordView;

using CalcFunction = std::function<QVariant(const RecordView &)>;

struct DataSetField {
    QString name;
    FieldType type = FieldType::Text;
    enum Kind { Stored, Lookup, Calc } kind = Stored;
    int column = -1; // column in fetched rows (stored and lookup)
    QString lookupKey, lookupTable, lookupTableKey, lookupResult, lookupOwn;
    CalcFunction calc;
    QString sqlExpr;
};

class DataSetFields {
public:
    // Declared fields (see DataSet::addLookupField, addCalcField).
    void addLookup(const QString &name, const QString &keyField, const QString &lookupTable,
                   const QString &lookupKey, const QString &resultField, const QString &ownField);
    void addCalc(const QString &name, FieldType type, CalcFunction fn, const QString &sqlExpr);

    // Reads the stored columns from `emptySelect` (the data set's view
    // statement selecting no row: stored columns, lookups, SQL-backed
    // calculated fields, after the rowid when rowidFirst) and puts every
    // field in its place and column. Throws DbError.
    void describe(const Database &db, const QString &emptySelect, bool rowidFirst);

    int size() const { return int(m_fields.size()); }
    const DataSetField &at(int i) const { return m_fields[i]; }
    auto begin() const { return m_fields.cbegin(); }
    auto end() const { return m_fields.cend(); }
    // Case-insensitive; -1 if unknown (every field until described).
    int indexOf(const QString &name) const { return m_index.value(name.toUpper(), -1); }
    QStringList names() const;
    // Stored and lookup columns of a fetched row.
    int columnCount() const { return m_columnCount; }

private:
    QVector<DataSetField> m_fields;
    QHash<QString, int> m_index; // upper-case name -> field
    int m_columnCount = 0;       // stored + lookup columns fetched
};

} // namespace bv::server::data
