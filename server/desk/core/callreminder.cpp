/*
 * Finds today's open calls that have waited a whole interval and announces them again, by polling.
 * Each check() reads the interval, the open calls and the database's clock, works out which calls
 * are due, schedules the next check and then emits the signals. The time of each call's last
 * reminder is held in memory only, so a new reminder object counts from the arrival times.
 */
#include "server/desk/core/callreminder.h"

#include "common/log/problemlog.h"

#include <QTimer>

#include <algorithm>

namespace bv::server::desk {

CallReminder::CallReminder(bv::server::data::CallTable &calls, std::function<int()> interval, QObject *parent)
    : QObject(parent), m_calls(calls), m_interval(std::move(interval)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CallReminder::check);
    // Starting a running timer restarts it, so one check at most is pending.
    m_schedule = [this](int ms) {
        if (ms < 0)
            m_timer->stop();
        else
            m_timer->start(ms);
    };
}

void CallReminder::setScheduler(Scheduler scheduler)
{
    // A check already pending on the timer must not run beside those of the new scheduler. The
    // scheduler has to be callable, as check() and stop() call it untested.
    m_timer->stop();
    m_schedule = std::move(scheduler);
}

void CallReminder::stop()
{
    m_stopped = true;
    m_schedule(-1);
}

void CallReminder::check()
{
    if (m_stopped)
        return;
    int seconds = 0;
    QList<bv::server::data::CallTable::Open> open;
    QDateTime now;
    try {
        seconds = m_interval ? m_interval() : 0;
        // With the interval at 0 the database is not asked for calls at all.
        if (seconds > 0) {
            open = m_calls.openTodayTimes();
            now = m_calls.database().now();
        }
        m_failing = false;
    } catch (const bv::server::data::DbError &e) {
        // Only the first failure of a row is logged; the flag falls again after a successful read.
        if (!m_failing)
            bv::common::log::report(QStringLiteral("检查未处理呼叫失败：") + e.deskText());
        m_failing = true;
        m_schedule(kIdleCheckMs);
        return;
    }
    if (seconds <= 0) {
        m_lastAnnounced.clear();
        // A setting saved later runs check() again.
        m_schedule(-1);
        return;
    }
    QHash<QString, QDateTime> still;
    QList<qint64> due;
    qint64 nextMs = kIdleCheckMs;
    for (const auto &call : open) {
        // A call was announced when it arrived.
        QDateTime last = m_lastAnnounced.value(call.cid, call.date);
        // With an interval of 60, a call of 12:00:00 is not due at 12:00:45 and is due at
        // 12:01:00; its next reminder then counts from that check.
        if (last.secsTo(now) >= seconds) {
            due.append(call.rowid);
            last = now;
        }
        still.insert(call.cid, last);
        // The wait is that of the soonest call, capped by kIdleCheckMs: 15 seconds left still
        // means a look in 5. It is kept from going below zero because a negative value would
        // cancel the checks.
        nextMs = std::min(nextMs, std::max<qint64>(0, now.msecsTo(last.addSecs(seconds))));
    }
    // Taken calls and those of an earlier day are forgotten.
    m_lastAnnounced = std::move(still);
    // With a few calls open each is reminded on its second; with many they
    // are gathered.
    if (!due.isEmpty() && open.size() > kSingleReminders)
        nextMs = std::max<qint64>(nextMs, kBurstGapMs);
    // Scheduled before the calls are read in full, so an error there does not end the checks.
    m_schedule(int(nextMs));
    if (due.isEmpty())
        return;
    QList<bv::server::data::CallTable::Call> calls;
    try {
        calls = m_calls.inRows(due);
    } catch (const bv::server::data::DbError &e) {
        bv::common::log::report(QStringLiteral("检查未处理呼叫失败：") + e.deskText());
        return;
    }
    if (calls.size() > kSingleReminders) {
        emit remindMany(calls);
    } else {
        for (const auto &call : std::as_const(calls))
            emit remind(call);
    }
}

} // namespace bv::server::desk
