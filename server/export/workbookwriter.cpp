/*
 * Picks the writer for a file by its extension and supplies the file filters, error text and sheet
 * names that go with it. The build switch BV_HAVE_XLSX decides both whether a .xlsx writer is made
 * and whether that format is offered, so the two must stay in step.
 */
#include "server/export/workbookwriter.h"

#include "server/export/xlswriter.h"
#ifdef BV_HAVE_XLSX
#include "server/export/xlsxwriter.h"
#endif

#include <QDir>

namespace bv::server::exporting {

std::unique_ptr<WorkbookWriter> workbookWriterFor(const QString &path)
{
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
#ifdef BV_HAVE_XLSX
        return std::make_unique<XlsxWriter>(path);
#else
        return nullptr;
#endif
    }
    return std::make_unique<XlsWriter>(path);
}

bool canWriteXlsx()
{
#ifdef BV_HAVE_XLSX
    return true;
#else
    return false;
#endif
}

QStringList exportNameFilters()
{
    QStringList filters{QStringLiteral("Excel文件(*.xls)")};
    if (canWriteXlsx())
        filters << QStringLiteral("Excel 2007文件(*.xlsx)");
    return filters;
}

QString exportWriteError(const QString &path)
{
    return QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(path);
}

QString leftChars(const QString &text, int units)
{
    if (text.size() <= units)
        return text;
    // Never cuts a surrogate pair in half: if the limit falls inside one, the whole character
    // goes.
    if (units > 0 && text.at(units - 1).isHighSurrogate() && text.at(units).isLowSurrogate())
        --units;
    return text.left(units);
}

// The caller keeps one set per workbook; names are compared in lower case.
QString uniqueSheetName(const QString &wanted, QSet<QString> &usedLower)
{
    static const QString bad = QStringLiteral("[]:*?/\\");
    QString base = wanted;
    for (QChar &c : base)
        if (bad.contains(c))
            c = u'_';
    base = leftChars(base.trimmed(), 31);
    if (base.isEmpty())
        base = QStringLiteral("Sheet");
    QString name = base;
    for (int k = 2; usedLower.contains(name.toLower()); ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        // The base is shortened to fit the suffix: 27 units plus " (2)" make 31.
        name = leftChars(base, 31 - int(suffix.size())) + suffix;
    }
    usedLower.insert(name.toLower());
    return name;
}

} // namespace bv::server::exporting
