#include "server/export/gridcolumns.h"

namespace bv::server::exporting::columns {

namespace {

GridColumn col(const char16_t *title, const char *field, int width, Qt::Alignment align = {})
{
    GridColumn c;
    c.title = QString::fromUtf16(title);
    c.field = QString::fromLatin1(field);
    c.width = width;
    c.align = align;
    return c;
}

GridColumn withCount(GridColumn c, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    c.footer = FooterKind::Count;
    c.footerAlign = align;
    return c;
}

GridColumn withSum(GridColumn c)
{
    c.footer = FooterKind::Sum;
    return c;
}

GridColumn dateTime(GridColumn c)
{
    c.widest = kWidestDateTime;
    return c;
}

GridColumn givingWay(GridColumn c)
{
    c.givesWay = true;
    return c;
}

// An order's quantity, amount and the count of orders: a refused order
// is left out of the footers wherever it is listed.
GridColumn orderTotal(GridColumn c)
{
    c.footerUnless = QStringLiteral("SREFUSED");
    return c;
}

// The order grids differ only in the alignment of two columns and in the
// width of the last two.
QList<GridColumn> saleColumns(Qt::Alignment hostAlign, Qt::Alignment unitAlign, int dateWidth,
                              int remarkWidth, Qt::Alignment countAlign)
{
    return {number(),
            col(u"机号", "SHOST", 50, hostAlign),
            col(u"商品名称", "SGNAME", 120),
            col(u"价格", "SGPRICE", 40),
            col(u"单位", "SGUNIT", 40, unitAlign),
            orderTotal(withSum(col(u"数量", "SCOUNT", 40))),
            orderTotal(withSum(col(u"金额", "SSUM", 60))),
            orderTotal(withCount(dateTime(col(u"购买时间", "SDATE", dateWidth)), countAlign)),
            givingWay(col(u"备注", "SRemark", remarkWidth))};
}

} // namespace

GridColumn number(const QString &footerText)
{
    GridColumn c;
    c.title = QStringLiteral("序号");
    c.width = 30;
    c.footer = FooterKind::Text;
    c.footerText = footerText;
    return c;
}

QList<GridColumn> callToday()
{
    return {number(),
            // Narrow enough that who took a call and the reply stay in
            // sight beside the time.
            col(u"机号", "CHOST", 80),
            col(u"IP地址", "CIP", 110),
            col(u"呼叫类型", "CTYPE", 170),
            withCount(dateTime(col(u"呼叫时间", "CDATE", 150))),
            col(u"状态", "CSTATE", 60, Qt::AlignHCenter | Qt::AlignVCenter),
            col(u"处理人", "CBY", 80),
            givingWay(col(u"回复", "CREPLY", 120))};
}

QList<GridColumn> reject()
{
    return {number(QStringLiteral("合计")),
            col(u"机号", "RCHOST", 262),
            col(u"IP地址", "RCIP", 266),
            withCount(dateTime(col(u"屏蔽时间", "RCDATE", 187)))};
}

QList<GridColumn> saleNo()
{
    return saleColumns({}, Qt::AlignHCenter | Qt::AlignVCenter, 115, 250, Qt::AlignRight | Qt::AlignVCenter);
}

QList<GridColumn> saleYes()
{
    return saleColumns(Qt::AlignHCenter | Qt::AlignVCenter, {}, 115, 250, Qt::AlignRight | Qt::AlignVCenter);
}

QList<GridColumn> goods()
{
    return {number(QStringLiteral("合计")),
            col(u"名称", "GNAME", 120),
            col(u"类别", "GTYPE", 80),
            withCount(col(u"价格", "GPRICE", 40))};
}

QList<GridColumn> callHistory()
{
    return {number(),
            col(u"机号", "CHOST", 97),
            col(u"呼叫类型", "CTYPE", 187),
            withCount(dateTime(col(u"呼叫时间", "CDATE", 123)), {}),
            // Who took the call, when, and what the machine was answered;
            // empty for calls of earlier versions, which count as taken.
            col(u"状态", "CSTATE", 50, Qt::AlignHCenter | Qt::AlignVCenter),
            col(u"处理人", "CBY", 70),
            dateTime(col(u"处理时间", "CTAKENDATE", 123)),
            givingWay(col(u"回复", "CREPLY", 100))};
}

QList<GridColumn> saleHistory()
{
    // The history also says what became of each order: confirmed, refused
    // or still open.
    QList<GridColumn> cols = saleColumns({}, Qt::AlignHCenter | Qt::AlignVCenter, 120, 200, {});
    cols.insert(cols.size() - 1, col(u"状态", "SSTATE", 50, Qt::AlignHCenter | Qt::AlignVCenter));
    // Who confirmed or refused it: "服务台" or the staff member's name
    // from the phone page; empty for orders settled before that was kept.
    cols.insert(cols.size() - 1, col(u"处理人", "SBY", 60, Qt::AlignHCenter | Qt::AlignVCenter));
    return cols;
}

namespace {

GridColumn dayColumn()
{
    GridColumn c = col(u"日期", "DDAY", 80);
    c.widest = kWidestDate;
    c.footer = FooterKind::Text;
    c.footerText = QStringLiteral("共计");
    return c;
}

GridColumn dailySum(const char16_t *title, const char *field, int width)
{
    GridColumn c = withSum(col(title, field, width, Qt::AlignRight | Qt::AlignVCenter));
    c.footerAlign = Qt::AlignRight | Qt::AlignVCenter;
    return c;
}

} // namespace

QList<GridColumn> callDaily()
{
    return {dayColumn(),
            dailySum(u"呼叫网管", "DCWG", 70),
            dailySum(u"呼叫服务员", "DCFWY", 80),
            dailySum(u"文字呼叫", "DCTXT", 70),
            dailySum(u"合计", "DTOTAL", 60)};
}

QList<GridColumn> saleDaily()
{
    return {dayColumn(),
            dailySum(u"订单数", "DORDERS", 60),
            dailySum(u"数量", "DCOUNT", 60),
            dailySum(u"金额", "DAMOUNT", 80)};
}

QList<GridColumn> handover()
{
    return {number(),
            withCount(col(u"商品名称", "HGNAME", 160)),
            col(u"单位", "HGUNIT", 40, Qt::AlignHCenter | Qt::AlignVCenter),
            col(u"价格", "HGPRICE", 60),
            withSum(col(u"数量", "HCOUNT", 60)),
            withSum(col(u"金额", "HSUM", 80))};
}

} // namespace bv::server::exporting::columns
