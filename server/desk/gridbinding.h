#pragma once
// Puts a record grid over a data set with one of the desk's column lists:
// the table model, titles, widths, alignments, the footer (caption, count,
// sums) and the current row kept in step both ways.

#include "server/export/gridcolumns.h"

namespace bv::server::data { class DataSet; class DataSetModel; class RowDraft; }

namespace bv::server::desk {

using exporting::GridColumn;

class RecordGrid;

// The model is parented to the grid. Returns it. draft: the row a window
// adds or changes in this data set, shown in the grid as it is typed.
bv::server::data::DataSetModel *bindGrid(RecordGrid *grid, bv::server::data::DataSet &ds, const QList<GridColumn> &cols,
                                 const bv::server::data::RowDraft *draft = nullptr);

} // namespace bv::server::desk
