#pragma once
// Work handed from the web server's threads to the desk's thread, where
// the database and the network core live, and the answer handed back.
//
// run() queues the work as a call on the desk object's thread and waits
// for it. close() (on the desk's thread, before the web server stops and
// joins its threads) wakes every waiting thread with no answer, and work
// still queued is then skipped: the desk never waits for a web thread that
// waits for the desk.
//
// The work travels as an event posted to an object of the desk's thread:
// posting asks nothing of the sending thread, whereas a queued call has Qt
// look up the caller's QThread, adopting the web server's thread for it,
// and on Windows a program with adopted threads that have ended does not
// end when its main function returns.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace bv::server::phone {

class DeskQueue {
public:
    // Made on the desk's thread, where the work then runs.
    DeskQueue();
    ~DeskQueue();

    template <typename T>
    std::optional<T> run(std::function<T()> work)
    {
        auto job = std::make_shared<Job<T>>();
        if (!enter(job))
            return std::nullopt;
        post([job, work = std::move(work)] {
            {
                std::lock_guard lk(job->lock);
                if (job->done)
                    return;   // the queue closed meanwhile
            }
            T answer = work();
            std::lock_guard lk(job->lock);
            if (!job->done) {
                job->answer = std::move(answer);
                job->done = true;
            }
            job->wake.notify_all();
        });
        std::unique_lock lk(job->lock);
        job->wake.wait(lk, [&] { return job->done; });
        std::optional<T> answer = std::move(job->answer);
        lk.unlock();
        leave(job);
        return answer;
    }

    // Queued on the desk's thread; nothing waits for it.
    void post(std::function<void()> work);

    void open();
    void close();

private:
    struct JobBase {
        virtual ~JobBase() = default;
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
    };
    template <typename T>
    struct Job : JobBase {
        std::optional<T> answer;
    };

    bool enter(const std::shared_ptr<JobBase> &job);
    void leave(const std::shared_ptr<JobBase> &job);

    class Runner;
    std::unique_ptr<Runner> m_runner;
    std::mutex m_lock;
    bool m_open = false;
    std::set<std::shared_ptr<JobBase>> m_jobs;
};

} // namespace bv::server::phone
