// Spreadsheet export: the files are read back with xlrd (another program's
// reader), so a record layout mistake shows up as a parse failure or a wrong
// cell, not as agreement between our writer and our own reader.

#include "server/data/database.h"
#include "server/export/compoundfilewriter.h"
#include "server/export/gridexport.h"
#include "server/export/xlswriter.h"
#include "server/export/workbookwriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace bv::server::exporting;
using bv::server::data::Money;

namespace {

// Runs the reader script; returns its JSON output (or fails the test).
QJsonDocument runReader(const QStringList &args)
{
    QProcess p;
    // BV_XLSDUMP comes from the build and names the reader script; the arguments that follow
    // choose what it prints.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(BV_XLSDUMP)} + args);
    // A reader that cannot start, runs past 60 seconds or exits with an error yields an empty
    // document. That becomes an empty array or object, so the caller's compare of size or cell is
    // what fails; the warning shows the reader's own message.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Given a path alone, the script prints an array with one object per sheet, holding its "name" and
// its "rows".
QJsonArray sheets(const QString &path) { return runReader({path}).array(); }

// Tells two kinds of absence apart. A row past the end gives Undefined, while a column past the
// end of an existing row gives Null, the same as a blank cell. So a check for Null passes on a
// short row but fails when the whole row is missing.
QJsonValue cell(const QJsonArray &book, int sheet, int row, int col)
{
    const QJsonArray rows = book.at(sheet).toObject().value("rows").toArray();
    if (row >= rows.size())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonArray r = rows.at(row).toArray();
    return col < r.size() ? r.at(col) : QJsonValue(QJsonValue::Null);
}

// The reader marks text as a pair, ["t", "007"], and gives numbers bare. Text that looks like a
// number can therefore not pass for one, and an empty text differs from a blank cell, which is
// Null.
QJsonValue text(const QString &s) { return QJsonArray{"t", s}; }

int rowCount(const QJsonArray &book, int sheet)
{
    // Counts title and footer rows too. A sheet that does not exist gives 0, since each missing
    // JSON value turns into an empty one.
    return int(book.at(sheet).toObject().value("rows").toArray().size());
}

// A writer that keeps cells in memory, to check how the export lays out
// rows without writing 65536 of them.
class MemoryWriter : public WorkbookWriter {
public:
    explicit MemoryWriter(int maxRows) : m_max(maxRows) {}
    // The key is {row, column}, both from 0. A cell that was not written is absent from the map,
    // and value() then gives a null QVariant.
    struct Sheet { QString name; QMap<QPair<int, int>, QVariant> cells; };
    QList<Sheet> books;
    int maxRows() const override { return m_max; }
    // The write methods put cells on the last sheet, so addSheet has to come before the first of
    // them.
    void addSheet(const QString &n) override { books.append({n, {}}); }
    void setColumnWidth(int, int) override {}
    void writeText(int r, int c, const QString &t, bool) override { books.last().cells[{r, c}] = t; }
    void writeNumber(int r, int c, double v, bool) override { books.last().cells[{r, c}] = v; }
    // An empty text is how a writer reports success.
    QString save() override { return {}; }
private:
    int m_max;
};

RowSource listSource(const QList<QVariantMap> &rows)
{
    // The rows are copied into the source, so it does not depend on the caller's list and can be
    // run more than once. The field getter refers to the current row and is valid only during its
    // visit; a field the row lacks comes back as a null QVariant.
    return [rows](const RowVisitor &visit) {
        for (const QVariantMap &r : rows)
            visit([&r](const QString &f) { return r.value(f); });
    };
}

QList<GridColumn> saleCols() { return columns::saleHistory(); }

QVariantMap saleRow(const char *host, const QString &name, const QString &price, int count,
                    const QDateTime &when, const QString &remark)
{
    // The parsed result is dereferenced unchecked, so a test must pass a price that parses.
    const Money p = *Money::parse(price);
    // The keys are the field names the columns ask for. The amount is worked out in Money, not in
    // double: 6.1 times 2 is 12.2.
    return {{"SHOST", QString::fromUtf8(host)}, {"SGNAME", name}, {"SGPRICE", QVariant::fromValue(p)},
            {"SGUNIT", QStringLiteral("瓶")}, {"SCOUNT", count},
            {"SSUM", QVariant::fromValue(p * count)}, {"SDATE", when}, {"SSTATE", QStringLiteral("已确认")},
            {"SBY", QStringLiteral("服务台")}, {"SRemark", remark}};
}

} // namespace

// Most of these tests write a real file and compare what the outside reader finds in it. The
// exceptions check paging with MemoryWriter and the conversion of single values with exportCell. A
// function ending in _data fills the table of cases for the test of the same name, which QtTest
// then runs once per row.
class TestXlsExport : public QObject {
    Q_OBJECT
private slots:
    void writerCells();
    void sharedStringsSplitOverRecords_data();
    void sharedStringsSplitOverRecords();
    void compoundFileStreams_data();
    void compoundFileStreams();
    void saveReplacesOnlyOnSuccess_data();
    void saveReplacesOnlyOnSuccess();
    void gridExportLayout_data();
    void gridExportLayout();
    void emptyListExportsTitlesAndZeroFooters();
    void longListContinuesOnNewSheets();
    void cellKinds_data();
    void cellKinds();
    void longTextCutAtCharacterBoundary_data();
    void longTextCutAtCharacterBoundary();
    void xlsxOfferedOnlyWhereWritable();
};

// Both formats run the same cases; .xlsx only where this build can write it.
static void formats()
{
    // The column name must match the name used in QFETCH by the tests that share these rows.
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << QStringLiteral(".xls");
    QTest::newRow("xlsx") << QStringLiteral(".xlsx");
}

// A macro and not a function, because QSKIP returns from the function it stands in and has to
// leave the test itself.
#define SKIP_UNLESS_WRITABLE(suffix)                                                                  \
    if ((suffix) == QLatin1String(".xlsx") && !canWriteXlsx())                                       \
        QSKIP("this build has no .xlsx writer (libxlsxwriter)");

void TestXlsExport::writerCells()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.xls");
    XlsWriter w(path);
    w.addSheet(QStringLiteral("呼叫记录"));
    w.writeText(0, 0, QStringLiteral("序号"), true);
    w.writeText(0, 1, QStringLiteral("机号"), true);
    w.writeText(1, 1, QStringLiteral("pc01"));
    w.writeNumber(1, 2, 2.5);
    // Ten thousand million, negative: too large for a 32-bit integer, next to the fraction above.
    w.writeNumber(2, 2, -1e10);
    w.writeText(2, 1, QStringLiteral("机号")); // a repeated string shares its entry
    // An empty text is still written as a text cell, and row 3 exists in the file only because of
    // it.
    w.writeText(3, 3, QString());
    QCOMPARE(w.save(), QString());

    const QJsonArray book = sheets(path);
    QCOMPARE(book.size(), 1);
    QCOMPARE(book.at(0).toObject().value("name").toString(), QStringLiteral("呼叫记录"));
    QCOMPARE(cell(book, 0, 0, 0), text("序号"));
    QCOMPARE(cell(book, 0, 0, 1), text("机号"));
    // This cell was not written, while its row has others, so it must read as Null and not as an
    // empty text.
    QCOMPARE(cell(book, 0, 1, 0), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(book, 0, 1, 1), text("pc01"));
    QCOMPARE(cell(book, 0, 1, 2).toDouble(), 2.5);
    QCOMPARE(cell(book, 0, 2, 2).toDouble(), -1e10);
    QCOMPARE(cell(book, 0, 2, 1), text("机号"));
    QCOMPARE(cell(book, 0, 3, 3), text(""));
}

void TestXlsExport::sharedStringsSplitOverRecords_data()
{
    // Lengths chosen so strings start near, and run across, the 8224-byte
    // record boundary, including one longer than a whole record.
    QTest::addColumn<QList<int>>("lengths");
    // The test text needs two bytes per character, so this is 20000 bytes and takes at least three
    // records.
    QTest::newRow("one long string") << QList<int>{10000};
    QTest::newRow("cell limit") << QList<int>{kMaxCellText};
    // The table begins with 8 bytes of counts, and a string has a 3-byte header. 8 + 3 + 4106 * 2
    // = 8223, which leaves one byte of the 8224, so the next string's header cannot fit and must
    // start in the following record.
    QTest::newRow("header at the boundary") << QList<int>{4106, 1, 2, 3, 4};
    // Texts of equal length repeat every 26 rows, so the 60 rows hold 26 different strings. At 3 +
    // 666 bytes each that is 17394 bytes, enough to cross the record boundary twice.
    QTest::newRow("many mid-size") << QList<int>(60, 333);
    QList<int> mixed;
    // As 7 and 41 share no factor, the lengths run through 0 to 40 in mixed order and start again
    // after 41 rows: 0, 7, 14, 21, 28, 35, 1 and so on. Rows 0, 41, 82 and so on are empty.
    for (int i = 0; i < 3000; ++i)
        mixed << (i * 7) % 41;
    QTest::newRow("many short, some empty") << mixed;
}

void TestXlsExport::sharedStringsSplitOverRecords()
{
    QFETCH(QList<int>, lengths);
    QTemporaryDir dir;
    const QString path = dir.filePath("sst.xls");
    XlsWriter w(path);
    QStringList expected;
    for (int i = 0; i < lengths.size(); ++i) {
        QString s;
        // A 呼 at each odd position keeps a string of two or more characters from being stored at
        // one byte per character. A string of length 1 has no 呼, so the narrow form can occur
        // between wide ones.
        for (int k = 0; k < lengths.at(i); ++k)
            s += QChar(k % 2 ? u'呼' : QChar(u'a' + (i + k) % 26));
        s = s.left(lengths.at(i));
        // The empty string has no first character to replace. For the others the letter goes by
        // row, A for row 0, B for row 1 and A again for row 26.
        if (!s.isEmpty())
            s[0] = QChar(u'A' + i % 26); // distinct strings mostly
        expected << s;
        w.writeText(i, 0, s);
    }
    QCOMPARE(w.save(), QString());
    const QJsonArray book = sheets(path);
    QCOMPARE(book.size(), 1);
    // Empty strings were written too and must come back as empty texts, not as blank cells.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(cell(book, 0, i, 0), text(expected.at(i)));
}

void TestXlsExport::compoundFileStreams_data()
{
    // A FAT sector lists 512 / 4 = 128 sectors. The largest case, 9437201 bytes, takes 18433
    // sectors for its data and so at least 145 FAT sectors, while the header has room for 109.
    QTest::addColumn<int>("size");
    QTest::newRow("smaller than a mini-stream cut-off") << 100;
    QTest::newRow("exactly one sector") << 512;
    // 70000 bytes fill 137 sectors, more than the 128 one FAT sector can list, so the FAT itself
    // needs a second sector.
    QTest::newRow("several sectors") << 70000;
    // More than 109 FAT sectors: the header alone cannot list them all.
    QTest::newRow("needs DIFAT sectors") << 9 * 1024 * 1024 + 17;
}

void TestXlsExport::compoundFileStreams()
{
    QFETCH(int, size);
    QByteArray stream(size, Qt::Uninitialized);
    // Seeded with the size, so a case has the same bytes in each run. Random content makes a
    // swapped, lost or repeated sector change the hash.
    QRandomGenerator rng(size);
    for (char &c : stream)
        c = char(rng.bounded(256));
    QTemporaryDir dir;
    const QString path = dir.filePath("c.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(CompoundFileWriter::write(f, QStringLiteral("Workbook"), stream));
    // Closing flushes the last bytes to disk before the size is taken and another process opens
    // the file.
    f.close();
    QCOMPARE(f.size() % CompoundFileWriter::kSectorSize, 0);

    const QJsonObject o = runReader({QStringLiteral("--stream"), path, QStringLiteral("Workbook")}).object();
    QByteArray padded = stream;
    // The writer brings a short stream up to the minimum size with zeros, so the expected size and
    // hash are taken over the padded bytes. The case of 100 bytes depends on this.
    if (padded.size() < CompoundFileWriter::kMinStreamSize)
        padded.append(QByteArray(CompoundFileWriter::kMinStreamSize - padded.size(), '\0'));
    QCOMPARE(o.value("size").toInt(), int(padded.size()));
    QCOMPARE(o.value("sha1").toString(),
             QString::fromLatin1(QCryptographicHash::hash(padded, QCryptographicHash::Sha1).toHex()));
}

void TestXlsExport::saveReplacesOnlyOnSuccess_data()
{
    formats();
}

void TestXlsExport::saveReplacesOnlyOnSuccess()
{
    QFETCH(QString, suffix);
    SKIP_UNLESS_WRITABLE(suffix);
    QTemporaryDir dir;
    const QString path = dir.filePath("out" + suffix);
    {
        // The inner block closes the old file before the writer has to replace it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    auto w = workbookWriterFor(path);
    QVERIFY(w);
    // No addSheet call comes first: a writer made by workbookWriterFor puts the cell on a first
    // sheet of its own, unlike MemoryWriter.
    w->writeText(0, 0, QStringLiteral("新"));
    QCOMPARE(w->save(), QString());
    QCOMPARE(cell(sheets(path), 0, 0, 0), text("新"));

    // A target that cannot be written (a folder that does not exist): an
    // error text, and nothing appears.
    const QString bad = dir.filePath("missing/out" + suffix);
    // Creating the writer and adding a cell give no sign of the bad path; the error comes from
    // save.
    auto w2 = workbookWriterFor(bad);
    w2->writeText(0, 0, QStringLiteral("x"));
    QCOMPARE(w2->save(), QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(bad));
    QVERIFY(!QFile::exists(bad));
    // The one file is the output of the first half. Hidden files are counted as well, so a
    // leftover temporary file would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temp left
}

void TestXlsExport::gridExportLayout_data()
{
    formats();
}

void TestXlsExport::gridExportLayout()
{
    QFETCH(QString, suffix);
    SKIP_UNLESS_WRITABLE(suffix);
    const QDateTime t1(QDate(2024, 3, 5), QTime(9, 30, 15));
    // Exactly midnight, to reach the case where the time part is left out.
    const QDateTime t2(QDate(2024, 3, 6), QTime(0, 0));
    QList<QVariantMap> rows{
        saleRow("pc01", QStringLiteral("可乐"), "2.5", 3, t1, QStringLiteral("加冰")),
        saleRow("pc02", QStringLiteral("红牛"), "6.1", 2, t2, QString()),
    };
    // The missing fields reach the export as null values, whereas the amount is present and zero.
    // The first must give blank cells, the second a number.
    rows << QVariantMap{{"SHOST", "pc03"}, {"SCOUNT", 1}, {"SSUM", QVariant::fromValue(Money{})},
                        {"SDATE", t1}}; // goods since deleted: no name, unit, price

    QTemporaryDir dir;
    const QString path = dir.filePath("sales" + suffix);
    QCOMPARE(exportGridToFile(path, saleCols(), listSource(rows), QStringLiteral("销售记录")), QString());
    const QJsonArray book = sheets(path);
    QCOMPARE(book.size(), 1);
    // One title row, three records and one footer row.
    QCOMPARE(rowCount(book, 0), 5);

    const QList<GridColumn> cols = saleCols();
    for (int c = 0; c < cols.size(); ++c)
        QCOMPARE(cell(book, 0, 0, c), text(cols.at(c).title));
    // Number column: the rows' numbers, as the grid shows them.
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(cell(book, 0, r, 0).toDouble(), double(r));
    QCOMPARE(cell(book, 0, 1, 1), text("pc01"));
    QCOMPARE(cell(book, 0, 1, 2), text("可乐"));
    QCOMPARE(cell(book, 0, 1, 3).toDouble(), 2.5);
    QCOMPARE(cell(book, 0, 1, 4), text("瓶"));
    QCOMPARE(cell(book, 0, 1, 5).toDouble(), 3.0);
    QCOMPARE(cell(book, 0, 1, 6).toDouble(), 7.5);
    QCOMPARE(cell(book, 0, 1, 7), text("2024-03-05 09:30:15"));
    QCOMPARE(cell(book, 0, 1, 8), text("已确认"));
    QCOMPARE(cell(book, 0, 1, 9), text("服务台"));
    QCOMPARE(cell(book, 0, 1, 10), text("加冰"));
    QCOMPARE(cell(book, 0, 2, 7), text("2024-03-06")); // midnight: date only
    // The remark was a null QString, which leaves the cell blank instead of storing an empty text.
    QCOMPARE(cell(book, 0, 2, 10), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(book, 0, 3, 2), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(book, 0, 3, 3), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(book, 0, 3, 6).toDouble(), 0.0);
    // Footer: static text, sums of quantity and amount, count of rows.
    QCOMPARE(cell(book, 0, 4, 0), text("共计"));
    // 3 + 2 + 1 pieces.
    QCOMPARE(cell(book, 0, 4, 5).toDouble(), 6.0);
    // 7.5 + 12.2 + 0; the record without a price still takes part with its zero amount.
    QCOMPARE(cell(book, 0, 4, 6).toDouble(), 19.7);
    // The count of records stands under the date column.
    QCOMPARE(cell(book, 0, 4, 7).toDouble(), 3.0);
    QCOMPARE(cell(book, 0, 4, 8), QJsonValue(QJsonValue::Null));
    QCOMPARE(cell(book, 0, 4, 9), QJsonValue(QJsonValue::Null));
}

void TestXlsExport::emptyListExportsTitlesAndZeroFooters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.xls");
    QCOMPARE(exportGridToFile(path, columns::goods(), listSource({}), QStringLiteral("商品")), QString());
    const QJsonArray book = sheets(path);
    // The title row, with the footer directly below it in row 1.
    QCOMPARE(rowCount(book, 0), 2);
    QCOMPARE(cell(book, 0, 0, 1), text("名称"));
    QCOMPARE(cell(book, 0, 1, 0), text("合计"));
    // A sum over no records is written as the number 0, not left blank.
    QCOMPARE(cell(book, 0, 1, 3).toDouble(), 0.0);
}

void TestXlsExport::longListContinuesOnNewSheets()
{
    // A sheet of 5 rows holds the title, 3 records, and room for the footer.
    MemoryWriter w(5);
    QList<QVariantMap> rows;
    // Seven records at three to a sheet give sheets of 3, 3 and 1.
    for (int i = 1; i <= 7; ++i)
        rows << QVariantMap{{"CHOST", QStringLiteral("pc%1").arg(i)}};
    exportGrid(w, columns::callHistory(), listSource(rows), QStringLiteral("呼叫"));
    QCOMPARE(w.books.size(), 3);
    QCOMPARE(w.books.at(0).name, QStringLiteral("呼叫"));
    QCOMPARE(w.books.at(1).name, QStringLiteral("呼叫 (2)"));
    // The titles are repeated at the top of each sheet, not just on the first.
    for (const auto &s : w.books)
        QCOMPARE(s.cells.value({0, 1}).toString(), QStringLiteral("机号"));
    QCOMPARE(w.books.at(0).cells.value({3, 1}).toString(), QStringLiteral("pc3"));
    QCOMPARE(w.books.at(1).cells.value({1, 1}).toString(), QStringLiteral("pc4"));
    QCOMPARE(w.books.at(2).cells.value({1, 1}).toString(), QStringLiteral("pc7"));
    // The numbers go on from sheet to sheet.
    QCOMPARE(w.books.at(0).cells.value({1, 0}).toDouble(), 1.0);
    // Sheet 1 begins with pc4, so its first number is 4 and not 1 again.
    QCOMPARE(w.books.at(1).cells.value({1, 0}).toDouble(), 4.0);
    QCOMPARE(w.books.at(2).cells.value({1, 0}).toDouble(), 7.0);
    // Footer after the last record, counting all of them.
    QCOMPARE(w.books.at(2).cells.value({2, 0}).toString(), QStringLiteral("共计"));
    // The footer sits in row 2, right below pc7 in row 1, and counts the records of all three
    // sheets.
    QCOMPARE(w.books.at(2).cells.value({2, 3}).toDouble(), 7.0);
    // Row 4 is the fifth and last row of the first sheet. It is held back while records are laid
    // out and stays empty here, because the footer belongs after the final record.
    QVERIFY(!w.books.at(0).cells.contains({4, 0}));
}

void TestXlsExport::cellKinds_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    using K = ExportCell::Kind;
    // A QVariant without a type and, in the next case, a null value of type QString must both
    // count as empty.
    QTest::newRow("null") << QVariant() << int(K::Empty) << 0.0 << QString();
    QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << int(K::Empty) << 0.0 << QString();
    QTest::newRow("int") << QVariant(42) << int(K::Number) << 42.0 << QString();
    // 2 to the power of 40 does not fit 32 bits, yet a double holds it exactly.
    QTest::newRow("qint64") << QVariant(qint64(1) << 40) << int(K::Number) << double(qint64(1) << 40) << QString();
    QTest::newRow("double") << QVariant(0.25) << int(K::Number) << 0.25 << QString();
    // Money keeps ten-thousandths as a whole number, so 12345 stands for 1.2345.
    QTest::newRow("money") << QVariant::fromValue(Money{12345}) << int(K::Number) << 1.2345 << QString();
    QTest::newRow("text") << QVariant(QStringLiteral("呼叫网管")) << int(K::Text) << 0.0 << QStringLiteral("呼叫网管");
    // Turned into a number, this would lose its leading zeros.
    QTest::newRow("digits as text stay text") << QVariant(QStringLiteral("007")) << int(K::Text) << 0.0
                                              << QStringLiteral("007");
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) << int(K::Text) << 0.0
                               << QStringLiteral("2024-01-02 03:04:05");
    // Qt can convert a bool to a number, so it has to be caught as text before it becomes 1.
    QTest::newRow("bool") << QVariant(true) << int(K::Text) << 0.0 << QStringLiteral("True");
}

void TestXlsExport::cellKinds()
{
    QFETCH(QVariant, value);
    QFETCH(int, kind);
    QFETCH(double, number);
    QFETCH(QString, text);
    const ExportCell c = exportCell(value);
    // The kind travels through the test table as a plain int, so both sides are compared as int.
    // The field that does not apply to a kind must keep its default, 0.0 or the empty text.
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.number, number);
    QCOMPARE(c.text, text);
}

void TestXlsExport::longTextCutAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QString>("expected");
    const QString pair = QStringLiteral("\U00020BB7"); // one character in two UTF-16 units
    // One unit short of the limit, so a pair added to it has its first half inside and its second
    // half outside. The other filler is two units short, which lets the whole pair in.
    const QString a = QString(kMaxCellText - 1, u'a');
    const QString b = QString(kMaxCellText - 2, u'b');
    for (const QString &suffix : {QStringLiteral(".xls"), QStringLiteral(".xlsx")}) {
        // Puts the format in front of the case name, as in "xls, pair up to the limit", so that
        // the two rounds of the loop give different row names.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(suffix.mid(1) + QStringLiteral(", ") + QLatin1String(name)));
        };
        // The pair's first unit is the last one a cell holds: the whole
        // character goes, not half of it.
        row("pair across the limit") << suffix << a + pair + QStringLiteral("tail") << a;
        // The pair ends exactly at the limit: it stays.
        row("pair up to the limit") << suffix << b + pair + QStringLiteral("tail") << b + pair;
        // Exactly as long as the limit, so nothing may be cut.
        row("pair at the limit, nothing after") << suffix << b + pair << b + pair;
        // The limit counts UTF-16 units, not bytes: of the kMaxCellText + 5 characters the first
        // kMaxCellText stay, though each takes more than one byte.
        row("Chinese past the limit")
            << suffix << QStringLiteral("呼").repeated(kMaxCellText + 5) << QStringLiteral("呼").repeated(kMaxCellText);
    }
}

void TestXlsExport::longTextCutAtCharacterBoundary()
{
    QFETCH(QString, suffix);
    QFETCH(QString, cellText);
    QFETCH(QString, expected);
    SKIP_UNLESS_WRITABLE(suffix);
    QTemporaryDir dir;
    const QString path = dir.filePath("long" + suffix);
    auto w = workbookWriterFor(path);
    QVERIFY(w);
    w->writeText(0, 0, cellText);
    // A second cell after the long one shows that the cut text's stored length agrees with its
    // data; otherwise the reader would lose its place here.
    w->writeText(1, 0, QStringLiteral("下一格"));
    QCOMPARE(w->save(), QString());
    const QJsonArray book = sheets(path);
    QCOMPARE(book.size(), 1);
    QCOMPARE(cell(book, 0, 0, 0), text(expected));
    QCOMPARE(cell(book, 0, 1, 0), text("下一格"));
}

// The save dialog offers .xlsx exactly when the build can write it; a build
// without it refuses an .xlsx name in Chinese instead of writing nothing.
void TestXlsExport::xlsxOfferedOnlyWhereWritable()
{
    const QStringList filters = exportNameFilters();
    QCOMPARE(filters.value(0), QStringLiteral("Excel文件(*.xls)")); // the default stays first
    const bool offered = filters.join(u';').contains(QLatin1String("*.xlsx"));
    // Compared with canWriteXlsx rather than a fixed value, so the test holds in a build with the
    // .xlsx writer and in one without it.
    QCOMPARE(offered, canWriteXlsx());
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    // Without the writer the factory gives a null pointer for this suffix, which is why the other
    // tests skip the case before they use the result.
    QCOMPARE(bool(workbookWriterFor(path)), canWriteXlsx());
    const QString error = exportGridToFile(path, columns::goods(), listSource({}), QStringLiteral("商品"));
    if (canWriteXlsx()) {
        QCOMPARE(error, QString());
    } else {
        QCOMPARE(error, QStringLiteral("此版本不能导出.xlsx文件，请选择Excel文件(*.xls)"));
        // The refusal must come before any file is created under the chosen name.
        QVERIFY(!QFile::exists(path));
    }
}

// No widgets are used here, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestXlsExport)
#include "tst_xlsexport.moc"
