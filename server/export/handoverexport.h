#pragma once
// The shift report written out: to a spreadsheet (one sheet "交班报表": the
// title, the period, the stored handover's number and time, then the goods
// lines under the grid's column titles and the totals row) and as HTML for
// printing and PDF. Both follow the grid on screen (handover columns):
// numbered lines, totals "共计", the order count, quantity and amount;
// below them, "按处理人统计": the confirmed orders per person who confirmed
// them (orders, quantity, amount).

#include "server/data/handovertable.h"

#include <QString>

namespace bv::server::exporting {

class WorkbookWriter;

// "2024-03-05 08:00:00 至 2024-03-05 20:00:00"; before the first order of
// the first shift the start reads "首笔订单".
QString handoverPeriodText(const bv::server::data::Handover &h);
// A time as every part of the report shows it.
QString handoverTimeText(const QDateTime &dt);
// "3笔订单": the footer under the goods name.
QString handoverOrdersText(qint64 orders);
// Who confirmed, as the report names them: "（未记录）" for orders settled
// before that was kept.
QString handoverStaffName(const bv::server::data::HandoverStaffLine &s);
// The cells of one line, as the grid shows them (empty price for a
// deleted goods).
QVariant handoverLineValue(const bv::server::data::HandoverLine &line, const QString &field);

// Writes into an open writer (tests use any writer).
void exportHandover(WorkbookWriter &w, const bv::server::data::Handover &h);
// .xlsx by the file's extension, else .xls. Returns an error text, empty
// on success; an existing file is left as it was on failure.
QString exportHandoverToFile(const QString &path, const bv::server::data::Handover &h);

// The report as an HTML page for QTextDocument.
QString handoverHtml(const bv::server::data::Handover &h);

} // namespace bv::server::exporting
