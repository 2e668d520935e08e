/*
 * Builds an Excel BIFF8 workbook in memory and saves it as one stream of a compound file. Each
 * written cell becomes a finished record at once, appended to the last sheet's bytes, while its
 * text goes into a string table shared by the sheets and the cell keeps only the index.
 * workbookStream then joins global records, string table and one substream for each sheet, and
 * fills in the sheet offsets last. save writes through QSaveFile, so the target changes only on
 * commit.
 */
#include "server/export/xlswriter.h"

#include "server/export/compoundfilewriter.h"

#include <QSaveFile>
#include <QtEndian>
#include <cstring>

namespace bv::server::exporting {

namespace {

// Record types.
constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kCodePage = 0x0042;
constexpr quint16 kWindow1 = 0x003D;
constexpr quint16 kDateMode = 0x0022;
constexpr quint16 kFont = 0x0031;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kStyle = 0x0293;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kExtSst = 0x00FF;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kColInfo = 0x007D;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kWindow2 = 0x023E;
constexpr quint16 kLabelSst = 0x00FD;
constexpr quint16 kNumber = 0x0203;

// Largest data part of one BIFF8 record, without its 4-byte header. Only stringTable splits longer
// data; record() relies on its callers to stay within it.
constexpr int kMaxRecordData = 8224;
constexpr quint16 kXfCell = 15;      // first cell format after the 15 style formats
constexpr quint16 kXfCellBold = 16;

class Bytes {
public:
    QByteArray b;
    Bytes &u8(quint8 v) { b.append(char(v)); return *this; }
    Bytes &u16(quint16 v) { char r[2]; qToLittleEndian(v, r); b.append(r, 2); return *this; }
    Bytes &u32(quint32 v) { char r[4]; qToLittleEndian(v, r); b.append(r, 4); return *this; }
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        char r[8];
        qToLittleEndian(bits, r);
        b.append(r, 8);
        return *this;
    }
    Bytes &utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
        return *this;
    }
};

void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    Bytes h;
    h.u16(type).u16(quint16(data.size()));
    out += h.b;
    out += data;
}

QByteArray bof(quint16 kind)
{
    Bytes d;
    d.u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0x000080C1).u32(0x00000206);
    return d.b;
}

// ShortXLUnicodeString: one-byte length, flags, UTF-16 characters.
QByteArray shortString(const QString &s)
{
    Bytes d;
    d.u8(quint8(s.size())).u8(0x01).utf16(s);
    return d.b;
}

QByteArray font(bool bold)
{
    Bytes d;
    d.u16(240)                 // 12 points, in twips
        .u16(bold ? 1 : 0)     // old readers take bold from bit 0, not the weight
        .u16(0x7FFF)           // automatic colour
        .u16(bold ? 700 : 400) // weight
        .u16(0)                // no super/subscript
        .u8(0)                 // no underline
        .u8(0)                 // family
        .u8(134)               // GB2312 character set
        .u8(0);
    d.b += shortString(QStringLiteral("宋体"));
    return d.b;
}

QByteArray xf(quint16 fontIndex, bool style, quint8 attributes)
{
    Bytes d;
    d.u16(fontIndex)
        .u16(0)                                   // General number format
        .u16(style ? 0xFFF5 : 0x0001)             // locked; style: parent 0xFFF
        .u8(0x20)                                 // bottom aligned
        .u8(0)                                    // no rotation
        .u8(0)                                    // indent, shrink, reading order
        .u8(attributes)                           // which attributes this XF sets
        .u32(0)                                   // no borders
        .u32(0)                                   // border colours, no fill pattern
        .u16(0x20C0);                             // default pattern colours
    return d.b;
}

// The shared string table, split into SST and CONTINUE records, with the
// EXTSST index that points into it. streamOffset is where the SST record
// will start in the Workbook stream.
QByteArray stringTable(const QStringList &strings, quint32 refs, qint64 streamOffset)
{
    QByteArray out;
    Bytes cur;
    // refs counts the text cells, strings.size() the different texts: one text written in three
    // cells gives 3 and 1.
    cur.u32(refs).u32(quint32(strings.size()));

    // At least 8 strings to a bucket, and more when needed to keep the index to 128 entries: 2000
    // strings give 2127 / 128 = 16 per bucket, so 125 entries. At 8 bytes each the index fits one
    // record.
    const int perBucket = std::max(8, int((strings.size() + 127) / 128));
    Bytes ext;
    ext.u16(quint16(perBucket));

    auto flush = [&] {
        record(out, out.isEmpty() ? kSst : kContinue, cur.b);
        cur.b.clear();
    };

    for (int i = 0; i < strings.size(); ++i) {
        const QString &s = strings.at(i);
        // A string's 3-byte header must not be split, and its first character stays with it, so a
        // string with text starts a new record when fewer than 5 bytes are left.
        const int need = 3 + (s.isEmpty() ? 0 : 2); // header and one character
        if (cur.b.size() + need > kMaxRecordData)
            flush();
        if (i % perBucket == 0) {
            // Each bucket keeps two positions, in the stream and within the record, both counting
            // the 4-byte record header. The very first string sits behind the two counts, at 4 + 8
            // = 12. This must follow the flush above, or the entry would point into the wrong
            // record.
            const int inRecord = 4 + int(cur.b.size());
            ext.u32(quint32(streamOffset + out.size() + inRecord)).u16(quint16(inRecord)).u16(0);
        }
        cur.u16(quint16(s.size())).u8(0x01);
        int pos = 0;
        while (pos < s.size()) {
            const int room = int((kMaxRecordData - cur.b.size()) / 2);
            if (room == 0) {
                // A string split over records repeats its flags byte.
                flush();
                cur.u8(0x01);
                continue;
            }
            const int take = std::min<int>(room, int(s.size()) - pos);
            cur.utf16(s.mid(pos, take));
            pos += take;
        }
    }
    flush();
    record(out, kExtSst, ext.b);
    return out;
}

} // namespace

XlsWriter::XlsWriter(QString path) : m_path(std::move(path)) {}

// Cells written before any addSheet go to a sheet made here. The reference is good only until the
// next addSheet, since the list may move its elements.
XlsWriter::Sheet &XlsWriter::current()
{
    if (m_sheets.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    return m_sheets.last();
}

void XlsWriter::addSheet(const QString &name)
{
    Sheet s;
    s.name = uniqueSheetName(name, m_sheetNames);
    m_sheets.append(s);
}

// Columns outside 0 to 255 are ignored. 70 pixels give 70 * 256 / 7 = 2560, ten digits; the clamp
// keeps the result within 16 bits.
void XlsWriter::setColumnWidth(int col, int pixels)
{
    if (col < 0 || col >= kMaxCols)
        return;
    // Widths count in 1/256 of the width of a digit, about 7 pixels.
    current().widths[col] = quint16(std::clamp(pixels * 256 / 7, 0, 255 * 256));
}

// Checks the position and widens the sheet's used range, which workbookStream writes as
// DIMENSIONS. False means the cell is dropped, and the caller must then add no record.
bool XlsWriter::place(int row, int col)
{
    if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxCols)
        return false;
    Sheet &s = current();
    s.lastRow = std::max(s.lastRow, row);
    s.lastCol = std::max(s.lastCol, col);
    return true;
}

// Gives equal texts one index. m_strings holds the order and m_stringIndex finds the position, so
// both must grow together.
quint32 XlsWriter::stringIndex(const QString &text)
{
    auto it = m_stringIndex.constFind(text);
    if (it != m_stringIndex.constEnd())
        return it.value();
    const quint32 idx = quint32(m_strings.size());
    m_strings.append(text);
    m_stringIndex.insert(text, idx);
    return idx;
}

void XlsWriter::writeText(int row, int col, const QString &text, bool bold)
{
    if (!place(row, col))
        return;
    const quint32 idx = stringIndex(leftChars(text, kMaxCellText));
    ++m_stringRefs;
    Bytes d;
    d.u16(quint16(row)).u16(quint16(col)).u16(bold ? kXfCellBold : kXfCell).u32(idx);
    record(current().cells, kLabelSst, d.b);
}

void XlsWriter::writeNumber(int row, int col, double value, bool bold)
{
    if (!place(row, col))
        return;
    Bytes d;
    d.u16(quint16(row)).u16(quint16(col)).u16(bold ? kXfCellBold : kXfCell).f64(value);
    record(current().cells, kNumber, d.b);
}

QByteArray XlsWriter::workbookStream() const
{
    QList<Sheet> sheets = m_sheets;
    // A workbook needs a worksheet. The default goes into the copy, so this const method leaves
    // the members alone; last row and column -1 become an empty range with both ends 0.
    if (sheets.isEmpty())
        sheets.append(Sheet{QStringLiteral("Sheet1"), {}, {}, -1, -1});

    // Worksheet substreams first: their sizes fix the BOUNDSHEET offsets.
    QList<QByteArray> subs;
    for (int i = 0; i < sheets.size(); ++i) {
        const Sheet &s = sheets.at(i);
        QByteArray w;
        record(w, kBof, bof(0x0010));
        for (auto it = s.widths.constBegin(); it != s.widths.constEnd(); ++it) {
            Bytes c;
            c.u16(quint16(it.key())).u16(quint16(it.key())).u16(it.value()).u16(kXfCell).u16(0).u16(0);
            record(w, kColInfo, c.b);
        }
        Bytes dim;
        dim.u32(0).u32(quint32(s.lastRow + 1)).u16(0).u16(quint16(s.lastCol + 1)).u16(0);
        record(w, kDimensions, dim.b);
        w += s.cells;
        Bytes win;
        // grid lines, headers, zeros, default header colour, outline, paged;
        // the first sheet is the selected one.
        win.u16(i == 0 ? 0x06B6 : 0x00B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0);
        record(w, kWindow2, win.b);
        record(w, kEof, {});
        subs.append(w);
    }

    QByteArray g;
    record(g, kBof, bof(0x0005));
    record(g, kCodePage, Bytes().u16(1200).b); // UTF-16
    Bytes w1;
    w1.u16(0).u16(0).u16(0x4000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258);
    record(g, kWindow1, w1.b);
    record(g, kDateMode, Bytes().u16(0).b);    // 1900 date system
    // Font indexes 0-3, then 5 (index 4 does not exist in BIFF files).
    for (int i = 0; i < 4; ++i)
        record(g, kFont, font(false));
    record(g, kFont, font(true));
    // 15 style formats (the first is "Normal"), then the two cell formats.
    record(g, kXf, xf(0, true, 0x00));
    for (int i = 1; i < 15; ++i)
        record(g, kXf, xf(0, true, 0xF4));
    // These two land at indexes 15 and 16, as kXfCell and kXfCellBold expect; a format added
    // before them would shift the look of the cells. Font 5 is the bold one.
    record(g, kXf, xf(0, false, 0x00));
    record(g, kXf, xf(5, false, 0x08));
    record(g, kStyle, Bytes().u16(0x8000).u8(0).u8(0xFF).b);

    QList<int> sheetPosFields;
    for (const Sheet &s : sheets) {
        // Position of the offset field, the first 4 bytes after the record header. It is written
        // as 0 now, because the offsets are known only after the string table.
        sheetPosFields.append(int(g.size()) + 4);
        Bytes bs;
        bs.u32(0).u8(0).u8(0);
        bs.b += shortString(s.name);
        record(g, kBoundSheet, bs.b);
    }
    // g.size() is where the SST record will start. The patching below overwrites bytes in place
    // and moves nothing, so the index stays right.
    g += stringTable(m_strings, m_stringRefs, g.size());
    record(g, kEof, {});

    // Sheets follow the global part in the order of their BOUNDSHEET records: with 3000 bytes of
    // globals and a first sheet of 500, the offsets are 3000 and 3500.
    qint64 pos = g.size();
    for (int i = 0; i < subs.size(); ++i) {
        qToLittleEndian(quint32(pos), g.data() + sheetPosFields.at(i));
        pos += subs.at(i).size();
    }
    QByteArray stream = g;
    for (const QByteArray &w : subs)
        stream += w;
    return stream;
}

QString XlsWriter::save()
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return exportWriteError(m_path);
    if (!CompoundFileWriter::write(f, QStringLiteral("Workbook"), workbookStream())) {
        f.cancelWriting();
        return exportWriteError(m_path);
    }
    if (!f.commit())
        return exportWriteError(m_path);
    return {};
}

} // namespace bv::server::exporting
