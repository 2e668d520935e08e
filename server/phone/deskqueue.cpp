#include "server/phone/deskqueue.h"

#include <QMetaObject>

namespace bv::server::phone {

void DeskQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lk(m_lock);
        if (!m_open)
            return;
    }
    // The desk object is the call's context: were it gone, Qt drops the
    // call.
    QMetaObject::invokeMethod(m_desk, std::move(work), Qt::QueuedConnection);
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
    m_jobs.insert(job);
    return true;
}

void DeskQueue::leave(const std::shared_ptr<JobBase> &job)
{
    std::lock_guard lk(m_lock);
    m_jobs.erase(job);
}

} // namespace bv::server::phone
