#pragma once
// Column lists of the desk's record grids, shared by the grids on screen and
// by the export, so both always show the same columns in the same order.

#include <QList>
#include <QString>
#include <Qt>

namespace bv::server::exporting {

enum class FooterKind { None, Text, Count, Sum };

struct GridColumn {
    QString title;
    QString field;                 // empty: the number column "序号"
    int width = 64;                // pixels
    Qt::Alignment align = {};      // cell alignment; default: the grid's
    FooterKind footer = FooterKind::None;
    QString footerText;            // FooterKind::Text
    Qt::Alignment footerAlign = {};
    // Count and Sum: a boolean field whose true rows are left out (a
    // refused order is listed, but it never was money).
    QString footerUnless;
    // On screen: the widest text the column shows (date-times), which the
    // column always has room for; and whether it gives way (the wide
    // remark), taking what room the others leave.
    QString widest;
    bool givesWay = false;
};

// The widest texts of a date-time and a date as the lists show them.
inline const QString kWidestDateTime = QStringLiteral("0000-00-00 00:00:00");
inline const QString kWidestDate = QStringLiteral("0000-00-00");

namespace columns {

// The number column with its footer text ("共计", or "合计").
GridColumn number(const QString &footerText = QStringLiteral("共计"));

QList<GridColumn> callToday();      // dbgCallToday
QList<GridColumn> reject();         // dbgReject
QList<GridColumn> saleNo();         // dbgSaleNo
QList<GridColumn> saleYes();        // dbgSaleYes
QList<GridColumn> goods();          // dbgGoods
QList<GridColumn> callHistory();    // dbgCallHistory
QList<GridColumn> saleHistory();    // dbgSaleHistory
// The per-day totals under the histories (and their exported sheet): the
// date, then counts or sums, no number column.
QList<GridColumn> callDaily();      // 日期, 呼叫网管, 呼叫服务员, 文字呼叫, 合计
QList<GridColumn> saleDaily();      // 日期, 订单数, 数量, 金额
// dbgHandover, the shift report's goods lines: its count footer (under the
// goods name) counts orders, not lines.
QList<GridColumn> handover();

} // namespace columns
} // namespace bv::server::exporting
