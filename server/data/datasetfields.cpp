/*
 * Collects the declared fields of a data set and fits them to the columns its statement returns.
 * Declaring a field just appends it to the list; describe then prepares the statement, puts the
 * stored columns in front, gives the declared fields their columns and builds the name index.
 * Declarations have to come first, as a field added after describe is missing from the index.
 */
#include "server/data/datasetfields.h"

#include "server/data/sqldetail.h"

namespace bv::server::data {

using detail::Stmt;

void DataSetFields::addLookup(const QString &name, const QString &keyField, const QString &lookupTable,
                              const QString &lookupKey, const QString &resultField, const QString &ownField)
{
    DataSetField f;
    f.name = name;
    f.kind = DataSetField::Lookup;
    f.lookupOwn = ownField;
    f.lookupKey = keyField;
    f.lookupTable = lookupTable;
    f.lookupTableKey = lookupKey;
    f.lookupResult = resultField;
    m_fields.append(f);
}

void DataSetFields::addCalc(const QString &name, FieldType type, CalcFunction fn, const QString &sqlExpr)
{
    DataSetField f;
    f.name = name;
    f.kind = DataSetField::Calc;
    f.type = type;
    f.calc = std::move(fn);
    f.sqlExpr = sqlExpr;
    m_fields.append(f);
}

// The stored columns, the lookups, the SQL-backed calculated fields (as
// the view statement puts them), then the C++-only calculated fields.
void DataSetFields::describe(const Database &db, const QString &emptySelect, bool rowidFirst)
{
    // Stored fields left from an earlier describe fit none of these branches and drop out, so
    // describing again does not double them.
    QVector<DataSetField> sqlExtra, sqlCalc, cppCalc;
    for (const DataSetField &f : std::as_const(m_fields)) {
        if (f.kind == DataSetField::Lookup)
            sqlExtra.append(f);
        else if (f.kind == DataSetField::Calc && !f.sqlExpr.isEmpty())
            sqlCalc.append(f);
        else if (f.kind == DataSetField::Calc)
            cppCalc.append(f);
    }
    sqlExtra += sqlCalc;

    Stmt st{db.prepare(emptySelect)};
    const int first = rowidFirst ? 1 : 0;
    const int n = sqlite3_column_count(st);
    // With the rowid first, 8 columns, two lookups and one SQL calculation leave 8 - 1 - 3 = 4
    // stored columns, 0 to 3; the lookups get 4 and 5, the calculation 6.
    const int stored = n - first - int(sqlExtra.size());
    QVector<DataSetField> fields;
    for (int c = 0; c < stored; ++c) {
        DataSetField f;
        f.name = QString::fromUtf8(sqlite3_column_name(st, first + c));
        f.type = SqlValues::typeFromDecl(sqlite3_column_decltype(st, first + c));
        f.column = c;
        fields.append(f);
    }
    int col = stored;
    for (DataSetField f : std::as_const(sqlExtra)) {
        if (f.kind == DataSetField::Lookup)
            f.type = db.fieldType(f.lookupTable, f.lookupResult);
        f.column = col++;
        fields.append(f);
    }
    for (const DataSetField &f : std::as_const(cppCalc))
        fields.append(f);
    m_columnCount = col;
    m_fields = fields;
    m_index.clear();
    // Where names differ just in case, the first one keeps the entry, so a stored column hides a
    // declared field.
    for (int i = 0; i < m_fields.size(); ++i)
        if (!m_index.contains(m_fields[i].name.toUpper()))
            m_index.insert(m_fields[i].name.toUpper(), i);
}

QStringList DataSetFields::names() const
{
    QStringList names;
    for (const DataSetField &f : m_fields)
        names << f.name;
    return names;
}

} // namespace bv::server::data
