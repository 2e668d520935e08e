/*
 * Picks the workbook writer from the file extension and turns wanted sheet names into valid ones
 * that are unique within a workbook.
 */
#include "server/desk/workbookwriter.h"

#include "server/desk/xlsexport.h"
#ifdef BV_HAVE_XLSX
#include "server/desk/xlsxexport.h"
#endif

namespace bv::desk {

std::unique_ptr<WorkbookWriter> workbookWriterFor(const QString &path)
{
    // Without BV_HAVE_XLSX an .xlsx path gives null, which the caller must handle. Any other path,
    // even one without an extension, gets an XlsWriter.
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
#ifdef BV_HAVE_XLSX
        return std::make_unique<XlsxWriter>(path);
#else
        return nullptr;
#endif
    }
    return std::make_unique<XlsWriter>(path);
}

QString uniqueSheetName(const QString &wanted, QSet<QString> &usedLower)
{
    static const QString bad = QStringLiteral("[]:*?/\\");
    QString base = wanted;
    for (QChar &c : base)
        if (bad.contains(c))
            c = u'_';
    base = base.trimmed().left(31);
    if (base.isEmpty())
        base = QStringLiteral("Sheet");
    QString name = base;
    // Names are compared in lower case: with "day" taken, "Day" becomes "Day (2)". The base is
    // shortened to make room, so 31 characters are cut to 27 before " (2)".
    for (int k = 2; usedLower.contains(name.toLower()); ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        name = base.left(31 - suffix.size()) + suffix;
    }
    usedLower.insert(name.toLower());
    return name;
}

} // namespace bv::desk
