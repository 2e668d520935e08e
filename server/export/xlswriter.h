#pragma once
// Excel 97-2003 workbook writer (BIFF8 records in an OLE2 compound file).
//
// Texts go to the shared string table as UTF-16, so Chinese needs no code
// page; numbers are IEEE doubles. The title and footer rows can use a bold
// font. Everything is kept in memory until save(): a worksheet holds at most
// 65536 rows and the callers split longer lists over several worksheets.

#include "server/export/workbookwriter.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace bv::server::exporting {

class XlsWriter : public WorkbookWriter {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxCols = 256;

    explicit XlsWriter(QString path);

    int maxRows() const override { return kMaxRows; }
    void addSheet(const QString &name) override;
    void setColumnWidth(int col, int pixels) override;
    void writeText(int row, int col, const QString &text, bool bold = false) override;
    void writeNumber(int row, int col, double value, bool bold = false) override;
    QString save() override;

    // The Workbook stream as it would be saved (for tests of the records).
    QByteArray workbookStream() const;
    int sheetCount() const { return int(m_sheets.size()); }

private:
    struct Sheet {
        QString name;
        QByteArray cells;            // LABELSST / NUMBER records
        QMap<int, quint16> widths;   // column -> width in 1/256 characters
        int lastRow = -1;
        int lastCol = -1;
    };
    Sheet &current();
    bool place(int row, int col);
    quint32 stringIndex(const QString &text);

    QString m_path;
    QList<Sheet> m_sheets;
    QSet<QString> m_sheetNames;
    QStringList m_strings;
    QHash<QString, quint32> m_stringIndex;
    quint32 m_stringRefs = 0;
};

} // namespace bv::server::exporting
