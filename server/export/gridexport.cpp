/*
 * Turns field values into spreadsheet cells and lays a column list and its records out as titled
 * sheets with a footer at the end. Records are pushed: a row source calls a visitor once per
 * record and hands it a getter, through which exportGrid pulls the fields it needs while it writes
 * the row and adds to the totals. Counts and sums outlive a change of sheet, so the footer covers
 * the whole list. The file functions pick a writer, fill it and save last.
 */
#include "server/export/gridexport.h"

#include "common/protocol/protocol.h"
#include "server/data/database.h"
#include "server/data/dataset.h"
#include "server/export/workbookwriter.h"

#include <QDateTime>

namespace bv::server::exporting {

using bv::server::data::Money;

namespace {

// Bool is not in the list, so exportCell writes it as text and Sum skips it.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isFloat(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isMoney(const QVariant &v) { return v.typeId() == qMetaTypeId<Money>(); }

// Footer sums stay exact for money and whole numbers.
struct Sum {
    // Each kind adds up in its own type and only value() goes over to double. Text or an invalid
    // variant adds nothing.
    Money money;
    qint64 whole = 0;
    double real = 0;
    void add(const QVariant &v)
    {
        if (isMoney(v))
            money = money + v.value<Money>();
        else if (isInteger(v))
            whole += v.toLongLong();
        else if (isFloat(v))
            real += v.toDouble();
    }
    double value() const { return money.toDouble() + double(whole) + real; }
};

void writeCell(WorkbookWriter &w, int row, int col, const ExportCell &c, bool bold = false)
{
    if (c.kind == ExportCell::Kind::Number)
        w.writeNumber(row, col, c.number, bold);
    else if (c.kind == ExportCell::Kind::Text)
        w.writeText(row, col, c.text, bold);
}

} // namespace

QString displayText(const QVariant &value)
{
    // Tested before the types, because a typed null would otherwise convert to a value such as 0.
    if (!value.isValid() || value.isNull())
        return {};
    if (isMoney(value))
        return value.value<Money>().toString();
    if (value.typeId() == QMetaType::QDateTime)
        return bv::common::proto::dateTimeToText(value.toDateTime());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Binary data has no text to show; exportCell turns this into an empty cell.
    if (value.typeId() == QMetaType::QByteArray)
        return {};
    return value.toString();
}

ExportCell exportCell(const QVariant &value)
{
    ExportCell c;
    if (!value.isValid() || value.isNull())
        return c;
    if (isMoney(value)) {
        c.kind = ExportCell::Kind::Number;
        c.number = value.value<Money>().toDouble();
    } else if (isInteger(value) || isFloat(value)) {
        c.kind = ExportCell::Kind::Number;
        c.number = value.toDouble();
    } else {
        c.text = displayText(value);
        c.kind = c.text.isEmpty() ? ExportCell::Kind::Empty : ExportCell::Kind::Text;
    }
    return c;
}

// The source keeps a reference, so the data set must outlive it. A closed set yields no rows.
RowSource dataSetRows(const bv::server::data::DataSet &ds)
{
    return [&ds](const RowVisitor &visit) {
        if (!ds.isOpen())
            return;
        const int n = ds.recordCount();
        for (int r = 0; r < n; ++r)
            visit([&ds, r](const QString &field) { return ds.valueAt(r, field); });
    };
}

void exportGrid(WorkbookWriter &w, const QList<GridColumn> &cols, const RowSource &rows,
                const QString &sheetName)
{
    // With maxRows() 10 this is 8: records fill rows 1 to 8, and the footer lands on row 9 at the
    // latest.
    const int perSheet = w.maxRows() - 2; // room for the title and the footer
    int sheetNo = 0;
    int row = 0;
    auto startSheet = [&] {
        ++sheetNo;
        w.addSheet(sheetNo == 1 ? sheetName : QStringLiteral("%1 (%2)").arg(sheetName).arg(sheetNo));
        for (int c = 0; c < cols.size(); ++c) {
            w.setColumnWidth(c, cols.at(c).width);
            w.writeText(0, c, cols.at(c).title, true);
        }
        row = 1;
    };
    // Opened before the first record arrives, so an empty source still gives titles and a footer.
    startSheet();

    QList<qint64> counts(cols.size(), 0);
    QList<Sum> sums(cols.size());
    qint64 number = 0;
    // The check for a full sheet comes before a record is written, so a list that exactly fills a
    // sheet starts no further one. The running number is not reset there.
    rows([&](const FieldGetter &get) {
        if (row > perSheet)
            startSheet();
        ++number;
        for (int c = 0; c < cols.size(); ++c) {
            const GridColumn &col = cols.at(c);
            if (col.field.isEmpty()) {
                // The number column: the row's number, as the grid shows it.
                writeCell(w, row, c, exportCell(QVariant::fromValue(number)));
                continue;
            }
            const QVariant v = get(col.field);
            // A null flag converts to false, so the row counts. A flagged row is still written
            // below, only its footer share is dropped.
            const bool counted = col.footerUnless.isEmpty() || !get(col.footerUnless).toBool();
            if (col.footer == FooterKind::Sum && counted)
                sums[c].add(v);
            if (col.footer == FooterKind::Count && counted)
                ++counts[c];
            writeCell(w, row, c, exportCell(v));
        }
        ++row;
    });

    for (int c = 0; c < cols.size(); ++c) {
        const GridColumn &col = cols.at(c);
        switch (col.footer) {
        case FooterKind::Text:
            if (!col.footerText.isEmpty())
                w.writeText(row, c, col.footerText, true);
            break;
        case FooterKind::Count:
            w.writeNumber(row, c, double(counts.at(c)), true);
            break;
        case FooterKind::Sum:
            w.writeNumber(row, c, sums.at(c).value(), true);
            break;
        case FooterKind::None:
            break;
        }
    }
}

QString exportGridToFile(const QString &path, const QList<GridColumn> &cols, const RowSource &rows,
                         const QString &sheetName)
{
    // Null means a .xlsx path in a build without that format; returning here leaves the file
    // untouched.
    std::unique_ptr<WorkbookWriter> w = workbookWriterFor(path);
    if (!w)
        return QStringLiteral("此版本不能导出.xlsx文件，请选择Excel文件(*.xls)");
    exportGrid(*w, cols, rows, sheetName);
    return w->save();
}

QString exportGridsToFile(const QString &path, const QList<ExportSheet> &grids)
{
    std::unique_ptr<WorkbookWriter> w = workbookWriterFor(path);
    if (!w)
        return QStringLiteral("此版本不能导出.xlsx文件，请选择Excel文件(*.xls)");
    // The grids share one writer and a single save, so they end up in one workbook.
    for (const ExportSheet &g : grids)
        exportGrid(*w, g.columns, g.rows, g.name);
    return w->save();
}

} // namespace bv::server::exporting
