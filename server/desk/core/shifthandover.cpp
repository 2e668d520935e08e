/*
 * Groups the confirmed orders no handover has taken into a report, and turns a report the desk
 * accepts into a stored handover. currentReport sums the orders by goods and by confirmer and
 * keeps the row ids it counted; the caller holds that report while the desk reads it. actConfirm
 * asks first and then calls confirm, which stamps exactly those rows and adds the handover in one
 * transaction. Since orders can change in between, confirm compares the number of rows stamped
 * with the number counted.
 */
#include "server/desk/core/shifthandover.h"

#include "common/ui/messages.h"
#include "server/data/recordnumbers.h"
#include "server/data/tables.h"
#include "server/desk/core/deskcore.h"
#include "server/export/handoverexport.h"

#include <QHash>

#include <algorithm>

namespace bv::server::desk {

using namespace bv::server::exporting;

using bv::server::data::DbError;
using bv::server::data::Handover;
using bv::server::data::HandoverLine;
using bv::server::data::Money;

namespace {

// Times are stored to the second; the report on screen reads the same.
QDateTime wholeSeconds(const QDateTime &dt)
{
    // Cuts the fraction off rather than rounding: 12:30:05.700 becomes 12:30:05.000.
    return dt.addMSecs(-dt.time().msec());
}

} // namespace

ShiftHandover::ShiftHandover(bv::server::data::Tables &tables)
    : m_tables(tables), m_handovers(tables.database()), m_history(tables.database())
{
    m_history.setTable(QStringLiteral("Handover"));
    // Dates are stored in whole seconds, so two handovers can share one; the number then decides
    // their order.
    m_history.setOrder(QStringLiteral("HDATE desc, HID desc"));
    m_history.follow(m_handovers);
}

QString ShiftHandover::timeText(const QDateTime &dt)
{
    return handoverTimeText(dt);
}

QString ShiftHandover::periodText(const Handover &h)
{
    return handoverPeriodText(h);
}

QString ShiftHandover::question(const Handover &h)
{
    const QChar nl(u'\n');
    return QStringLiteral("是否确认交班？") + nl + QStringLiteral("时段：") + periodText(h) + nl
           + QStringLiteral("订单数：") + QString::number(h.orders) + nl + QStringLiteral("金额合计：")
           + h.amount.toString();
}

QString ShiftHandover::emptyText()
{
    return QStringLiteral("本班没有已确认的订单，无需交班。");
}

QString ShiftHandover::staleText()
{
    return QStringLiteral("报表中的订单已经交班或被删除，未保存本次交班，请查看新的报表。");
}

ShiftReport ShiftHandover::currentReport() const
{
    ShiftReport report;
    Handover &h = report.handover;
    h.date = wholeSeconds(m_tables.database().now());
    // May be invalid when there is no earlier handover; the end of this method then fills in the
    // earliest order's date.
    h.start = m_handovers.lastDate();
    const auto orders = m_tables.sales.unhandedOrders();

    // One line per goods number and unit price, its name and unit as the
    // lists look them up; the price each order kept (orders stored before
    // prices were kept: the goods' present one), so a price changed during
    // the shift gives two lines of the goods, each at its own price. The
    // amount in exact money; no price (a deleted goods): amount 0.
    QHash<QString, qsizetype> lineOf;
    // Both hashes hold positions in the report's lists, not pointers, because an append may move
    // the elements.
    QHash<QString, qsizetype> staffOf;
    QDateTime earliest;
    for (const auto &o : orders) {
        report.orderRowids.append(o.rowid);
        // While earliest is invalid it takes whatever date comes, so an undated first order is
        // replaced by the next one; once valid, only an earlier valid date replaces it.
        if (!earliest.isValid() || (o.date.isValid() && o.date < earliest))
            earliest = o.date;
        // The separator keeps number and price apart. "-" marks a missing price, so such orders do
        // not merge with those priced at 0 units, whose key ends in "0".
        const QString key = o.gid + QChar(u'\x1f')
                            + (o.goodsPrice.isNull() ? QStringLiteral("-")
                                                     : QString::number(o.goodsPrice.value<Money>().units));
        auto it = lineOf.constFind(key);
        if (it == lineOf.cend()) {
            HandoverLine l;
            l.gid = o.gid;
            l.name = o.goodsName;
            l.unit = o.goodsUnit;
            l.price = o.goodsPrice;
            it = lineOf.insert(key, h.lines.size());
            h.lines.append(l);
        }
        h.lines[*it].quantity += o.count;

        // Who confirmed it.
        auto st = staffOf.constFind(o.by);
        if (st == staffOf.cend()) {
            bv::server::data::HandoverStaffLine s;
            s.by = o.by;
            st = staffOf.insert(o.by, h.staff.size());
            h.staff.append(s);
        }
        auto &s = h.staff[*st];
        s.orders += 1;
        s.quantity += o.count;
        // An order without a price still counts in orders and quantity, but adds nothing to the
        // amount.
        s.amount = s.amount + (o.goodsPrice.isNull() ? Money{} : o.goodsPrice.value<Money>() * o.count);
    }
    std::stable_sort(h.staff.begin(), h.staff.end(), [](const auto &a, const auto &b) {
        // Orders with no confirmer's name go last: when just one of the two is empty, a comes
        // first only if b is the empty one.
        if (a.by.isEmpty() != b.by.isEmpty())
            return b.by.isEmpty();
        return a.by < b.by;
    });
    for (HandoverLine &l : h.lines) {
        // Needs the complete quantity, hence a second loop: orders of 2 and 3 at 500 units give 5
        // × 500 = 2500.
        l.amount = l.price.isNull() ? Money{} : l.price.value<Money>() * l.quantity;
        h.quantity += l.quantity;
        h.amount = h.amount + l.amount;
    }
    h.orders = orders.size();
    std::stable_sort(h.lines.begin(), h.lines.end(), [](const HandoverLine &a, const HandoverLine &b) {
        if (a.name != b.name)
            return a.name < b.name;
        if (a.gid != b.gid)
            return a.gid < b.gid;
        // A missing price sorts as -1, ahead of a price of 0.
        const qint64 pa = a.price.isNull() ? -1 : a.price.value<Money>().units;
        const qint64 pb = b.price.isNull() ? -1 : b.price.value<Money>().units;
        return pa < pb;
    });
    if (!h.start.isValid())
        h.start = earliest;
    return report;
}

std::optional<Handover> ShiftHandover::storedHandover(const QString &hid) const
{
    return m_handovers.find(hid);
}

ShiftHandover::Outcome ShiftHandover::confirm(const ShiftReport &report, Handover *stored)
{
    // Comes before the empty check because a stored handover carries no row ids and would
    // otherwise be answered with Empty.
    if (report.handover.isStored())
        return Outcome::Stale;
    if (report.orderRowids.isEmpty())
        return Outcome::Empty;
    bv::server::data::Database &db = m_tables.database();
    Handover h = report.handover;
    // The handover is dated at confirmation, not when the report was drawn; its start, lines and
    // totals stay as the desk saw them.
    h.date = wholeSeconds(db.now());
    bool added = false;
    db.begin();
    try {
        // Drawn before the stamping, which writes this number into the orders.
        h.hid = bv::server::data::RecordNumbers(db).next(QStringLiteral("H"));
        // The orders first: a report whose orders went meanwhile (taken by
        // another handover, deleted in the history) is not stored at all.
        if (m_tables.sales.stampHandover(report.orderRowids, h.hid) != report.orderRowids.size()) {
            // With 12 orders counted and 11 stamped, this undoes the 11 stamps, so those orders
            // appear in the next report.
            db.rollback();
            return Outcome::Stale;
        }
        m_handovers.add(h);
        added = true;
        db.commit();
    } catch (...) {
        try {
            db.rollback();
        } catch (const DbError &) {
            // A failed commit may have ended the transaction already.
        }
        // Only after add() has run does m_handovers have to be told that the transaction was
        // undone.
        if (added)
            m_handovers.rolledBack();
        // The inner handler is finished here, so this rethrows the original failure, not the
        // DbError of the rollback.
        throw;
    }
    // Written only after the commit; with any other outcome the caller's object is untouched.
    if (stored)
        *stored = h;
    return Outcome::Done;
}

ShiftHandover::Outcome ShiftHandover::actConfirm(const ShiftReport &report, Handover *stored)
{
    // Both checks of confirm are made here too, so that the question is not asked for a report
    // that cannot be stored.
    if (report.handover.isStored())
        return Outcome::Stale;
    if (report.orderRowids.isEmpty()) {
        bv::common::ui::messages().info(emptyText());
        return Outcome::Empty;
    }
    if (!bv::common::ui::messages().question(question(report.handover)))
        return Outcome::Declined;
    Outcome outcome = Outcome::Failed;
    // outcome is set only when confirm returns, and reports orders lost while the question was
    // open as Stale.
    if (!guarded([&] { outcome = confirm(report, stored); }))
        return Outcome::Failed;
    if (outcome == Outcome::Stale)
        bv::common::ui::messages().info(staleText());
    return outcome;
}

void ShiftHandover::openHistory()
{
    if (m_history.isOpen())
        m_history.refresh();
    else
        m_history.open();
}

} // namespace bv::server::desk
