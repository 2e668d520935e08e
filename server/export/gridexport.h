#pragma once
// Export of a record grid to a spreadsheet file: one title row with the
// column titles, one row per record of the data set as filtered (all of
// them, not only those on screen), then the footer row computed afresh over
// the exported rows. The number column has no field and holds the rows'
// numbers, 1 for the first, on as the list continues on further sheets.
//
// Cells: empty for no field or a null value; numbers for integer,
// floating-point and money values; text (the display text) for the rest.
// A list longer than a worksheet continues on further worksheets, each with
// the title row; the footer follows the last row.

#include "server/export/gridcolumns.h"

#include <QString>
#include <QVariant>
#include <functional>

namespace bv::server::data { class DataSet; }

namespace bv::server::exporting {

class WorkbookWriter;

using FieldGetter = std::function<QVariant(const QString &field)>;
using RowVisitor = std::function<void(const FieldGetter &row)>;
// Calls the visitor once per record, first to last.
using RowSource = std::function<void(const RowVisitor &visit)>;

struct ExportCell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
};

// How one field value is written.
ExportCell exportCell(const QVariant &value);
// The text a grid shows for a value (date-times without seconds' fraction,
// midnight without the time, money as its decimal text).
QString displayText(const QVariant &value);

// Every record of the data set in its current order and filter, read
// through its page cache without moving its current row.
RowSource dataSetRows(const bv::server::data::DataSet &ds);

// Writes into an open writer (tests use this with any writer).
void exportGrid(WorkbookWriter &writer, const QList<GridColumn> &cols, const RowSource &rows,
                const QString &sheetName);

// Chooses the format by the file's extension (.xlsx or else .xls), writes
// and saves. Returns an error text, empty on success; on failure an
// existing file is left as it was.
QString exportGridToFile(const QString &path, const QList<GridColumn> &cols, const RowSource &rows,
                         const QString &sheetName);

// One grid of a workbook of several: each is written as exportGrid does,
// starting on a sheet of its own, in the order given.
struct ExportSheet {
    QList<GridColumn> columns;
    RowSource rows;
    QString name;
};
QString exportGridsToFile(const QString &path, const QList<ExportSheet> &grids);

} // namespace bv::server::exporting
