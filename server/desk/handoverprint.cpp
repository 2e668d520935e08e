#include "server/desk/handoverprint.h"

#include "server/export/handoverexport.h"
#include "server/export/workbookwriter.h"

#include <QFileInfo>
#include <QPrinter>
#include <QTextDocument>

namespace bv::server::desk {

using namespace bv::server::exporting;

void printHandover(const bv::server::data::Handover &h, QPrinter &printer)
{
    QTextDocument doc;
    doc.setHtml(handoverHtml(h));
    doc.print(&printer);
}

QString writeHandoverPdf(const QString &path, const bv::server::data::Handover &h)
{
    // The printer does not say when it cannot write its file: the folder
    // is checked first and the file afterwards.
    const QFileInfo target(path);
    if (!QFileInfo(target.absolutePath()).isDir())
        return exportWriteError(path);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("交班报表"));
    printer.setOutputFileName(path);
    printHandover(h, printer);
    if (printer.printerState() == QPrinter::Error || !QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return exportWriteError(path);
    return {};
}

} // namespace bv::server::desk
