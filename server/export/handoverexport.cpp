/*
 * Lays out one shift report in two forms, as worksheet rows and as an HTML page. Both take their
 * columns from columns::handover() and their goods cells from handoverLineValue, which finds a
 * value by the column's field name, and both use the same small text functions for period, order
 * count and staff name. The totals come from the Handover itself and are not added up from the
 * lines. The staff table follows the goods table and is left out when there are no staff lines.
 */
#include "server/export/handoverexport.h"

#include "server/export/gridcolumns.h"
#include "server/export/gridexport.h"
#include "server/export/workbookwriter.h"

namespace bv::server::exporting {

using bv::server::data::Handover;
using bv::server::data::HandoverLine;
using bv::server::data::Money;

namespace {

// Used as sheet name, as the first row of the sheet and as the HTML heading.
const QString kTitle = QStringLiteral("交班报表");

const QString kStaffTitle = QStringLiteral("按处理人统计");
// Both layouts write the staff values in this order, so a change here must be made in
// exportHandover and handoverHtml too.
const QStringList kStaffTitles = {QStringLiteral("处理人"), QStringLiteral("订单数"), QStringLiteral("数量"),
                                  QStringLiteral("金额")};

// Both callers ask isStored() first, as the text quotes the report's number.
QString storedText(const Handover &h)
{
    return QStringLiteral("交班单号：") + h.hid + QStringLiteral("　交班时间：") + handoverTimeText(h.date);
}

} // namespace

QString handoverTimeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString handoverPeriodText(const Handover &h)
{
    // Only the start has a substitute text; an invalid end time leaves nothing after the "至".
    const QString from = h.start.isValid() ? handoverTimeText(h.start) : QStringLiteral("首笔订单");
    return from + QStringLiteral(" 至 ") + handoverTimeText(h.date);
}

QString handoverOrdersText(qint64 orders)
{
    return QString::number(orders) + QStringLiteral("笔订单");
}

QString handoverStaffName(const bv::server::data::HandoverStaffLine &s)
{
    return s.by.isEmpty() ? QStringLiteral("（未记录）") : s.by;
}

// The names compared here must match the fields in columns::handover(); a column added there stays
// blank until it gets a branch here.
QVariant handoverLineValue(const HandoverLine &l, const QString &field)
{
    if (field == QLatin1String("HGNAME"))
        return l.name;
    if (field == QLatin1String("HGUNIT"))
        return l.unit;
    if (field == QLatin1String("HGPRICE"))
        return l.price;
    if (field == QLatin1String("HCOUNT"))
        return l.quantity;
    // Wrapped as Money so that exportCell recognises the type and writes a number, while
    // displayText gives its decimal text.
    if (field == QLatin1String("HSUM"))
        return QVariant::fromValue(l.amount);
    // An unknown field gives an invalid variant, which becomes a blank cell in both layouts.
    return {};
}

void exportHandover(WorkbookWriter &w, const Handover &h)
{
    const QList<GridColumn> cols = columns::handover();
    w.addSheet(kTitle);
    for (int c = 0; c < cols.size(); ++c)
        w.setColumnWidth(c, cols.at(c).width);
    int row = 0;
    w.writeText(row++, 0, kTitle, true);
    w.writeText(row++, 0, QStringLiteral("时段：") + handoverPeriodText(h));
    if (h.isStored())
        w.writeText(row++, 0, storedText(h));
    for (int c = 0; c < cols.size(); ++c)
        w.writeText(row, c, cols.at(c).title, true);
    ++row;
    int number = 0;
    for (const HandoverLine &l : h.lines) {
        w.writeNumber(row, 0, ++number);
        // Starts at 1 because column 0 is the number column, which has no field to look up and is
        // written above.
        for (int c = 1; c < cols.size(); ++c) {
            const ExportCell cell = exportCell(handoverLineValue(l, cols.at(c).field));
            if (cell.kind == ExportCell::Kind::Number)
                w.writeNumber(row, c, cell.number);
            else if (cell.kind == ExportCell::Kind::Text)
                w.writeText(row, c, cell.text);
        }
        ++row;
    }
    // The sum columns are told apart by field name, since each takes a different total of the
    // report; a further sum column would need its own branch. The order count is written as text
    // because it carries its unit.
    for (int c = 0; c < cols.size(); ++c) {
        const GridColumn &col = cols.at(c);
        if (col.footer == FooterKind::Text)
            w.writeText(row, c, col.footerText, true);
        else if (col.footer == FooterKind::Count)
            w.writeText(row, c, handoverOrdersText(h.orders), true);
        else if (col.field == QLatin1String("HCOUNT"))
            w.writeNumber(row, c, double(h.quantity), true);
        else if (col.field == QLatin1String("HSUM"))
            w.writeNumber(row, c, h.amount.toDouble(), true);
    }
    ++row;
    // Below, with a row between, who confirmed how many of the orders.
    if (h.staff.isEmpty())
        return;
    ++row;
    // Shares columns 0 to 3 with the goods table, and so the widths set for that.
    w.writeText(row++, 0, kStaffTitle, true);
    for (int c = 0; c < kStaffTitles.size(); ++c)
        w.writeText(row, c, kStaffTitles.at(c), true);
    ++row;
    for (const auto &s : h.staff) {
        w.writeText(row, 0, handoverStaffName(s));
        w.writeNumber(row, 1, double(s.orders));
        w.writeNumber(row, 2, double(s.quantity));
        w.writeNumber(row, 3, s.amount.toDouble());
        ++row;
    }
}

QString exportHandoverToFile(const QString &path, const Handover &h)
{
    // Chosen first, so that an unsupported format returns before anything is laid out.
    std::unique_ptr<WorkbookWriter> w = workbookWriterFor(path);
    if (!w)
        return QStringLiteral("此版本不能导出.xlsx文件，请选择Excel文件(*.xls)");
    exportHandover(*w, h);
    return w->save();
}

QString handoverHtml(const Handover &h)
{
    const QList<GridColumn> cols = columns::handover();
    const auto esc = [](const QString &s) { return s.toHtmlEscaped(); };
    // Text is escaped here, so callers pass it plain. The three values go into one arg() call,
    // which replaces them in a single pass: a goods name containing "%1" stays as it is.
    const auto cell = [&](const QString &tag, const QString &text, const char *align) {
        return QStringLiteral("<%1 align=\"%2\">%3</%1>").arg(tag, QLatin1String(align), esc(text));
    };
    const auto alignOf = [](const GridColumn &c) {
        return c.field == QLatin1String("HGNAME") ? "left"
               : c.field == QLatin1String("HGUNIT") ? "center"
                                                     : "right";
    };
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    html += QStringLiteral("<h2 align=\"center\">") + esc(kTitle) + QStringLiteral("</h2>");
    html += QStringLiteral("<p>时段：") + esc(handoverPeriodText(h)) + QStringLiteral("</p>");
    if (h.isStored())
        html += QStringLiteral("<p>") + esc(storedText(h)) + QStringLiteral("</p>");
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><tr>");
    for (const GridColumn &c : cols)
        html += cell(QStringLiteral("th"), c.title, "center");
    html += QStringLiteral("</tr>");
    int number = 0;
    for (const HandoverLine &l : h.lines) {
        html += QStringLiteral("<tr>") + cell(QStringLiteral("td"), QString::number(++number), "right");
        for (int c = 1; c < cols.size(); ++c)
            html += cell(QStringLiteral("td"), displayText(handoverLineValue(l, cols.at(c).field)), alignOf(cols.at(c)));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("<tr>");
    // Columns without a total still get an empty cell, which keeps the later totals under their
    // own columns.
    for (const GridColumn &c : cols) {
        QString text;
        if (c.footer == FooterKind::Text)
            text = c.footerText;
        else if (c.footer == FooterKind::Count)
            text = handoverOrdersText(h.orders);
        else if (c.field == QLatin1String("HCOUNT"))
            text = QString::number(h.quantity);
        else if (c.field == QLatin1String("HSUM"))
            text = h.amount.toString();
        // The number column has no field, and alignOf would put its "共计" to the right.
        html += cell(QStringLiteral("th"), text, c.field.isEmpty() ? "center" : alignOf(c));
    }
    html += QStringLiteral("</tr></table>");
    if (!h.staff.isEmpty()) {
        html += QStringLiteral("<h3>") + esc(kStaffTitle) + QStringLiteral("</h3>");
        html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"60%\"><tr>");
        for (const QString &t : kStaffTitles)
            html += cell(QStringLiteral("th"), t, "center");
        html += QStringLiteral("</tr>");
        for (const auto &s : h.staff)
            html += QStringLiteral("<tr>") + cell(QStringLiteral("td"), handoverStaffName(s), "left")
                    + cell(QStringLiteral("td"), QString::number(s.orders), "right")
                    + cell(QStringLiteral("td"), QString::number(s.quantity), "right")
                    + cell(QStringLiteral("td"), s.amount.toString(), "right") + QStringLiteral("</tr>");
        html += QStringLiteral("</table>");
    }
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace bv::server::exporting
