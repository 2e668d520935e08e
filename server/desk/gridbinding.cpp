/*
 * Turns one column list into both the table model over a data set and the set-up of the grid that
 * shows it. The list is first split into model columns and a grid-to-model map; titles, widths and
 * footers are then applied by grid position, once the model is on the grid. The footer and
 * numbering callbacks keep references to the data set and the model, so both must be alive
 * whenever the grid calls them. Last, the current row is tied both ways and started from the data
 * set's own position.
 */
#include "server/desk/gridbinding.h"

#include "server/data/datasetmodel.h"
#include "server/desk/grid/recordgrid.h"

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::DataSet;
using bv::server::data::DataSetModel;

DataSetModel *bindGrid(RecordGrid *grid, DataSet &ds, const QList<GridColumn> &cols,
                       const bv::server::data::RowDraft *draft)
{
    auto *model = new DataSetModel(ds, grid);
    model->setDraft(draft);
    QList<DataSetModel::Column> modelCols;
    QList<int> gridCols;
    for (const GridColumn &c : cols) {
        // A column without a field gets no model column, so grid and model indexes drift apart:
        // fields "", HID, HDATE give gridCols kNumberColumn, 0, 1.
        if (c.field.isEmpty()) {
            gridCols << RecordGrid::kNumberColumn;
            continue;
        }
        gridCols << int(modelCols.size());
        modelCols.append({c.field, c.title, {}, c.align ? c.align : Qt::AlignLeft | Qt::AlignVCenter});
    }
    model->setColumns(modelCols);
    grid->setModel(model, gridCols);

    for (int i = 0; i < cols.size(); ++i) {
        const GridColumn &c = cols.at(i);
        grid->setColumnTitle(i, c.title);
        grid->setColumnWidth(i, c.width);
        if (!c.widest.isEmpty())
            grid->setColumnFitText(i, c.widest);
        if (c.givesWay)
            grid->setGivingColumn(i);
        switch (c.footer) {
        case FooterKind::Text:
            if (c.field.isEmpty())
                grid->setFooterCaption(c.footerText);
            break;
        case FooterKind::Count: {
            // Copied, because the lambda outlives the caller's column list.
            const QString unless = c.footerUnless;
            if (unless.isEmpty())
                grid->setFooterCount(i, [&ds] { return qint64(ds.isOpen() ? ds.recordCount() : 0); });
            else // counted in SQL, shown as a sum's text
                grid->setFooterSum(i, [model, unless] { return model->footerCountText(unless); });
            break;
        }
        case FooterKind::Sum: {
            const QString field = c.field;
            const QString unless = c.footerUnless;
            grid->setFooterSum(i, [model, &ds, field, unless] {
                return ds.isOpen() ? model->footerSumText(field, unless) : QStringLiteral("0");
            });
            break;
        }
        case FooterKind::None:
            break;
        }
        if (c.footer == FooterKind::Count || c.footer == FooterKind::Sum)
            grid->setFooterAlignment(i, c.footerAlign ? c.footerAlign : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // While a record is being added its record numbers are undefined; the
    // grid numbers by position then.
    grid->setInsertingProbe([&ds, draft] {
        return std::pair<bool, int>(draft && draft->isAdding(), ds.isOpen() ? ds.recordCount() : 0);
    });

    QObject::connect(grid, &RecordGrid::currentRowChanged, model, [model](int row) {
        // Row -1 means the grid has no current row; the model then keeps its own.
        if (row >= 0)
            model->setCurrentRow(row);
    });
    QObject::connect(model, &DataSetModel::currentRowChanged, grid, [grid](int row) {
        // Ends the echo: a move that began in the grid comes back with the row it already has.
        if (grid->currentRow() != row)
            grid->setCurrentRow(row);
    });
    QObject::connect(model, &DataSetModel::footersChanged, grid, &RecordGrid::refreshFooter);
    grid->setCurrentRow(ds.isOpen() ? ds.row() : -1);
    return model;
}

} // namespace bv::server::desk
