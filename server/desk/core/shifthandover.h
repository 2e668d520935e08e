#pragma once
// The shift handover "交班": a report of the orders confirmed since the last
// handover (or since the first order), per goods, and confirming it.
//
// Which orders: every confirmed order no handover has taken yet. A handover
// stamps the orders it took with its number, so an order that arrived
// before a handover and was confirmed after it is in the next report;
// refused and open orders never count. Confirming stores the report exactly
// as the desk saw it (the handover, its goods lines as a snapshot, and the
// stamps of exactly the orders it counted) in one transaction: an order
// confirmed while the report was open is left for the next shift.

#include "server/data/dataset.h"
#include "server/data/handovertable.h"

#include <QString>

namespace bv::server::data { class Tables; }

namespace bv::server::desk {

// The report on screen with the orders it counted.
struct ShiftReport {
    bv::server::data::Handover handover;
    QList<qint64> orderRowids; // the Sale rows counted (empty for a stored handover)
};

class ShiftHandover {
public:
    enum class Outcome { Done, Empty, Stale, Declined, Failed };

    explicit ShiftHandover(bv::server::data::Tables &tables);

    // The report of the orders not yet handed over, drawn now: its lines
    // sorted by name, its period starting at the last handover (or, before
    // the first one, at the earliest order it holds) and ending now.
    // Throws DbError.
    ShiftReport currentReport() const;
    // A stored handover as it was handed over; nullopt when there is none.
    std::optional<bv::server::data::Handover> storedHandover(const QString &hid) const;

    // "确认交班": asks the question naming the period, the order count and
    // the total, then stores the report. An empty report is refused with an
    // information box; a failed write shows the general error box and
    // leaves nothing stored or stamped; a report whose orders were taken or
    // deleted meanwhile stores nothing and says so. On Done, *stored (when
    // given) receives the stored handover.
    Outcome actConfirm(const ShiftReport &report, bv::server::data::Handover *stored = nullptr);
    // Stores the report without asking: Done, Empty, or Stale (nothing
    // stored). Throws DbError, with everything rolled back.
    Outcome confirm(const ShiftReport &report, bv::server::data::Handover *stored = nullptr);

    // The stored handovers, newest first, for "历次交班" (opened by
    // openHistory, which reads it again when it is open already).
    bv::server::data::DataSet &history() { return m_history; }
    void openHistory();

    static QString periodText(const bv::server::data::Handover &h);
    static QString question(const bv::server::data::Handover &h);
    static QString emptyText();
    static QString staleText();
    // The layout of every time the report shows.
    static QString timeText(const QDateTime &dt);

private:
    bv::server::data::Tables &m_tables;
    bv::server::data::HandoverTable m_handovers;
    bv::server::data::DataSet m_history;
};

} // namespace bv::server::desk
