/*
 * Carries closures to one thread as posted events and remembers the jobs whose callers are
 * blocked. A caller enters its job, posts the work, waits on the job's own condition variable and
 * leaves. Closing marks the remembered jobs done, which wakes their callers without an answer.
 */
#include "server/phone/deskqueue.h"

#include <QCoreApplication>
#include <QEvent>

namespace bv::server::phone {

namespace {

const QEvent::Type kWorkEvent = QEvent::Type(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(kWorkEvent), m_work(std::move(work)) {}
    void run() { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

// Runs the work it is sent on its own thread, the desk's. Work still
// queued when it goes is dropped with it.
class DeskQueue::Runner : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() != kWorkEvent)
            return QObject::event(e);
        static_cast<WorkEvent *>(e)->run();
        return true;
    }
};

DeskQueue::DeskQueue() : m_runner(std::make_unique<Runner>()) {}

DeskQueue::~DeskQueue()
{
    close();
}

void DeskQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lk(m_lock);
        if (!m_open)
            return;
    }
    QCoreApplication::postEvent(m_runner.get(), new WorkEvent(std::move(work)));
}

void DeskQueue::open()
{
    std::lock_guard lk(m_lock);
    m_open = true;
}

void DeskQueue::close()
{
    std::set<std::shared_ptr<JobBase>> jobs;
    {
        std::lock_guard lk(m_lock);
        m_open = false;
        // Swapped out so that m_lock is free again before a job's lock is taken: the two are never
        // held together.
        jobs.swap(m_jobs);
    }
    for (const auto &job : jobs) {
        std::lock_guard lk(job->lock);
        job->done = true;
        job->wake.notify_all();
    }
}

bool DeskQueue::enter(const std::shared_ptr<JobBase> &job)
{
    std::lock_guard lk(m_lock);
    if (!m_open)
        return false;
    // Checked and inserted under one lock, so close() either refuses the job or finds it here; in
    // between, its caller would wait forever.
    m_jobs.insert(job);
    return true;
}

void DeskQueue::leave(const std::shared_ptr<JobBase> &job)
{
    std::lock_guard lk(m_lock);
    m_jobs.erase(job);
}

} // namespace bv::server::phone
