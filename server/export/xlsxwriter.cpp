/*
 * Writes a workbook through libxlsxwriter into a temporary file beside the target and moves it
 * into place when saved. The constructor opens the library's workbook; the write methods fetch the
 * current sheet, which is made on first need, and do nothing when no workbook is open. The first
 * failure is kept in m_error and reported by save, since the write methods return nothing.
 */
#include "server/export/xlsxwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <xlsxwriter.h>

namespace bv::server::exporting {

// A cell the library refused: the file is not written, and the desk is told
// in its own words; the library's text goes along for whoever looks closer.
QString XlsxWriter::cellError(int err) const
{
    return exportWriteError(m_path) + QStringLiteral("（%1）").arg(QString::fromUtf8(lxw_strerror(lxw_error(err))));
}

XlsxWriter::XlsxWriter(QString path) : m_path(std::move(path))
{
    const QFileInfo fi(m_path);
    // The same directory keeps the rename within one file system. The random part, 8 hex digits,
    // keeps two exports to one target apart: list.xlsx becomes .list.xlsx.0012ab34.tmp.
    m_tempPath = fi.absolutePath() + QStringLiteral("/.%1.%2.tmp")
                     .arg(fi.fileName())
                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray name = QFile::encodeName(m_tempPath);
    lxw_workbook_options opt{};
    opt.constant_memory = LXW_TRUE;
    opt.use_zip64 = LXW_TRUE; // long exports may pass 4 GiB of XML
    m_book = workbook_new_opt(name.constData(), &opt);
    if (!m_book) {
        m_error = exportWriteError(m_path);
        return;
    }
    m_bold = workbook_add_format(m_book);
    format_set_bold(m_bold);
}

// m_book is null here after save, so only an unsaved workbook is freed; no target file is written
// for it.
XlsxWriter::~XlsxWriter()
{
    if (m_book)
        lxw_workbook_free(m_book);
}

void XlsxWriter::addSheet(const QString &name)
{
    if (!m_book)
        return;
    const QByteArray n = uniqueSheetName(name, m_names).toUtf8();
    m_sheet = workbook_add_worksheet(m_book, n.constData());
}

// Null when the constructor could not open the workbook, and after save; the write methods test
// for it.
lxw_worksheet *XlsxWriter::sheet()
{
    if (!m_sheet)
        addSheet(QStringLiteral("Sheet1"));
    return m_sheet;
}

void XlsxWriter::setColumnWidth(int col, int pixels)
{
    if (lxw_worksheet *ws = sheet(); ws && col >= 0 && col < 16384)
        worksheet_set_column_pixels(ws, lxw_col_t(col), lxw_col_t(col), uint32_t(std::max(pixels, 0)), nullptr);
}

void XlsxWriter::writeText(int row, int col, const QString &text, bool bold)
{
    lxw_worksheet *ws = sheet();
    if (!ws || row < 0 || row >= kMaxRows || col < 0 || col >= 16384)
        return;
    const QByteArray utf8 = leftChars(text, kMaxCellText).toUtf8();
    const lxw_error err = worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                                 bold ? m_bold : nullptr);
    // Only the first error is kept; later cells are still tried, but save will refuse the file.
    if (err != LXW_NO_ERROR && m_error.isEmpty())
        m_error = cellError(err);
}

void XlsxWriter::writeNumber(int row, int col, double value, bool bold)
{
    lxw_worksheet *ws = sheet();
    if (!ws || row < 0 || row >= kMaxRows || col < 0 || col >= 16384)
        return;
    const lxw_error err = worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(col), value,
                                                 bold ? m_bold : nullptr);
    if (err != LXW_NO_ERROR && m_error.isEmpty())
        m_error = cellError(err);
}

QString XlsxWriter::save()
{
    if (!m_book)
        return m_error;
    sheet(); // a workbook needs one worksheet
    // Called even when a cell failed, because it frees the library's data. The pointers are
    // cleared at once so that the destructor does not free it twice.
    const lxw_error err = workbook_close(m_book); // frees the workbook
    m_book = nullptr;
    m_sheet = nullptr;
    if (!m_error.isEmpty() || err != LXW_NO_ERROR) {
        QFile::remove(m_tempPath);
        return m_error.isEmpty() ? exportWriteError(m_path) : m_error;
    }
    const QByteArray from = QFile::encodeName(m_tempPath);
    const QByteArray to = QFile::encodeName(m_path);
    if (std::rename(from.constData(), to.constData()) != 0) {
        // Platforms whose rename does not replace: drop the old file first.
        QFile::remove(m_path);
        if (std::rename(from.constData(), to.constData()) != 0) {
            QFile::remove(m_tempPath);
            return exportWriteError(m_path);
        }
    }
    return {};
}

} // namespace bv::server::exporting
