#pragma once
// Announces open calls again: every call of today that nobody has taken is
// announced once more each N seconds ("未处理呼叫重复提醒（秒）", 0 = never)
// after its arrival or its last reminder, until it is taken or its day
// ends. What an announcement is (the desk's voice and pop-up, the phones'
// tone) is the listeners' business: remind() is the whole contract.
//
// A busy evening can leave hundreds of calls open: each of them reminded
// on its own would be a pop-up and a voice each, every interval, and the
// check would read them all again for every one. So while more than
// kSingleReminders calls are open, a check that reminds anything looks
// again no sooner than kBurstGapMs later (the calls due meanwhile wait for
// it, at most that long), and more than kSingleReminders calls due at once
// are reminded together (remindMany). With a few open, each is reminded on
// its second.
//
// Time is the database's clock (which tests set), and the next check is
// asked of a scheduler (a single-shot timer unless replaced), so the
// timing is tested without waiting.

#include "server/data/calltable.h"

#include <QHash>
#include <QObject>

#include <functional>

class QTimer;

namespace bv::server::desk {

class CallReminder : public QObject {
    Q_OBJECT
public:
    // How long the reminder waits to look again when nothing is open or
    // due sooner: a call stored meanwhile is seen within this time.
    static constexpr int kIdleCheckMs = 5000;
    static constexpr int kBurstGapMs = 5000;
    static constexpr int kSingleReminders = 3;

    // interval: the seconds between reminders as stored now (read at every
    // check, so a change applies at once).
    CallReminder(bv::server::data::CallTable &calls, std::function<int()> interval, QObject *parent = nullptr);

    // Asks for the next check in `ms` milliseconds (a later request
    // replaces an earlier one); a negative value: none. Default: a timer.
    using Scheduler = std::function<void(int ms)>;
    void setScheduler(Scheduler scheduler);

    // Looks now: announces every open call that is due, then schedules the
    // next check. Also run when something changed (a call stored, a
    // setting saved). A database error goes to the problem log once until
    // a check succeeds again; the checks go on.
    void check();
    // No more checks.
    void stop();

signals:
    void remind(const bv::server::data::CallTable::Call &call);
    // More than kSingleReminders calls are due at once, oldest first.
    void remindMany(const QList<bv::server::data::CallTable::Call> &calls);

private:
    bv::server::data::CallTable &m_calls;
    std::function<int()> m_interval;
    Scheduler m_schedule;
    QTimer *m_timer = nullptr;
    QHash<QString, QDateTime> m_lastAnnounced; // by call number
    bool m_stopped = false;
    bool m_failing = false;
};

} // namespace bv::server::desk
