#pragma once
// A minimal spreadsheet writer interface: sheets of text and number cells,
// written row by row, then saved as a whole. Two formats implement it: the
// Excel 97-2003 .xls (our own BIFF8 writer) and .xlsx (libxlsxwriter).

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace bv::server::exporting {

class WorkbookWriter {
public:
    virtual ~WorkbookWriter() = default;

    // Rows one worksheet can hold in this format.
    virtual int maxRows() const = 0;
    // Starts a new worksheet; cells go to the last one started. Names are
    // cut to 31 characters and must be unique within the workbook.
    virtual void addSheet(const QString &name) = 0;
    virtual void setColumnWidth(int col, int pixels) = 0;
    virtual void writeText(int row, int col, const QString &text, bool bold = false) = 0;
    virtual void writeNumber(int row, int col, double value, bool bold = false) = 0;
    // Writes the file. The target is replaced only when the whole file was
    // written; on failure it is left as it was. Returns an error text, or
    // the empty text on success.
    virtual QString save() = 0;
};

// Formats by file extension: ".xlsx" (any case) gives the xlsx writer,
// everything else the .xls writer. Null when the xlsx library is missing
// from this build and ".xlsx" was asked for.
std::unique_ptr<WorkbookWriter> workbookWriterFor(const QString &path);

// Whether this build writes .xlsx (built with libxlsxwriter, BV_HAVE_XLSX).
bool canWriteXlsx();
// The save dialog's choices: "Excel文件(*.xls)" first (the default), then
// .xlsx where this build can write it.
QStringList exportNameFilters();

// The desk's message for a file the export could not write.
QString exportWriteError(const QString &path);

// Longest text a cell may hold in either format, in UTF-16 units.
constexpr int kMaxCellText = 32767;
// Text cut to at most `units` UTF-16 units without splitting a character
// (a surrogate pair is kept whole or left out whole).
QString leftChars(const QString &text, int units);

// A worksheet name both formats accept: the characters []:*?/\ replaced,
// at most 31 characters, never empty, and unique (case-insensitive) among
// usedLower, which receives the new name in lower case.
QString uniqueSheetName(const QString &wanted, QSet<QString> &usedLower);

} // namespace bv::server::exporting
