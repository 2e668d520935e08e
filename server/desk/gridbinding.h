#pragma once
// Puts a record grid over a data set with one of the desk's column lists:
// the table model, titles, widths, alignments, the footer (caption, count,
// sums) and the current row kept in step both ways.

#include "server/export/gridcolumns.h"

namespace bv::data { class DataSet; class DataSetModel; }

namespace bv::desk {

class TRecordGrid;

// The model is parented to the grid. Returns it.
bv::data::DataSetModel *bindGrid(TRecordGrid *grid, bv::data::DataSet &ds, const QList<GridColumn> &cols);

} // namespace bv::desk
