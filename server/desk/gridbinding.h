#pragma once
// Puts a record grid over a data set with one of the desk's column lists:
// the table model, titles, widths, alignments, the footer (caption, count,
// sums) and the current row kept in step both ways.

#include "server/export/gridcolumns.h"

namespace bv::data { class DataSet; class DataSetModel; class RowDraft; }

namespace bv::desk {

class TRecordGrid;

// The model is parented to the grid. Returns it. draft: the row a window
// adds or changes in this data set, shown in the grid as it is typed.
bv::data::DataSetModel *bindGrid(TRecordGrid *grid, bv::data::DataSet &ds, const QList<GridColumn> &cols,
                                 const bv::data::RowDraft *draft = nullptr);

} // namespace bv::desk
