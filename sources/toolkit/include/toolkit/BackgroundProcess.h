#pragma once

#include <list>
#include <optional>

#include "toolkit/BackgroundOperation.h"
#include "toolkit/BenchKnobs.h"
#include "toolkit/EventObject.h"
#include "toolkit/Mutex.h"
#include "toolkit/Process.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Thread.h"

namespace Toolkit {

// A worker thread serving a priority queue and a normal queue of jobs of type T
// (a BackgroundOperation). It polls: 100 ms when idle, 10 ms after each job.
// Workers made with the sharing constructor serve the same queues.
//
// Subclasses that override the hooks call Stop() in their own destructor, so
// the thread never runs a hook of a half-destroyed object.
template <class T>
class BackgroundProcess : public Thread {
public:
    using Queue = std::list<smart_ptr<T>>;

    explicit BackgroundProcess(bool start = true)
        : m_priority(new Queue()), m_normal(new Queue()), m_lock(new Mutex()), m_run(new EventObject(false, false)) {
        if (start) Start();
    }

    BackgroundProcess(const BackgroundProcess& other, bool start)
        : Thread(),
          m_priority(other.m_priority),
          m_normal(other.m_normal),
          m_lock(other.m_lock),
          m_run(new EventObject(false, false)) {
        if (start) Start();
    }

    ~BackgroundProcess() override {
        Stop();
        ClearQueue(*m_priority);
        ClearQueue(*m_normal);
    }

    bool Start() {
        m_run->Signal();
        return Run();
    }

    void Stop() {
        m_run->Reset();
        Thread::Wait();
    }

    void AddOperation(const smart_ptr<T>& job, bool priority) {
        MutexLocker lock(*m_lock);
        (priority ? *m_priority : *m_normal).push_back(job);
    }

    // Ends every job of `queue` without running it, so its waiters wake.
    void ClearQueue(Queue& queue) {
        MutexLocker lock(*m_lock);
        while (!queue.empty()) {
            smart_ptr<T> job = queue.front();
            queue.pop_front();
            job->SendOperationEnded();
        }
    }

    // The next job of `queue` that may run now, or an empty handle.
    smart_ptr<T> GetOperation(Queue& queue) {
        std::optional<smart_ptr<T>> job;
        TakeOperation(queue, job);
        return job ? *job : smart_ptr<T>();
    }

    Queue& GetPriorityQueue() { return *m_priority; }
    Queue& GetNormalQueue() { return *m_normal; }

protected:
    virtual bool BeforeOperation(smart_ptr<T>) { return true; }
    virtual void AfterOperation(smart_ptr<T>) {}
    virtual bool IsOperationSupported(smart_ptr<T>) const { return true; }

    int DoWork() override {
        // The last job is held until the next search, so a finished job lives
        // at least until the worker looks for the next one.
        std::optional<smart_ptr<T>> job;
        for (;;) {
            if (!m_run->Wait(0)) return 0;
            job.reset();
            bool fromPriority = TakeOperation(*m_priority, job);
            if (!fromPriority && !TakeOperation(*m_normal, job)) {
                Thread::Sleep(BenchPollMs(100));
                continue;
            }
            smart_ptr<T>& op = *job;
            op->SendOperationStarted();
            if (BeforeOperation(op)) {
                op->DoOperation();
                op->UpdateLastOperationDate();
            }
            AfterOperation(op);
            op->SendOperationEnded();
            if (op->GetPeriodicity() != 0 && !op->IsOperationCanceled()) {
                MutexLocker lock(*m_lock);
                (fromPriority ? *m_priority : *m_normal).push_back(op);
            }
            Thread::Sleep(10);
        }
    }

private:
    // Scans `queue` once under the lock. Cancelled jobs are dropped without an
    // ended signal; jobs passed over (unsupported, not yet due) move behind the
    // ones that followed the job taken. Allocates nothing when nothing runs.
    bool TakeOperation(Queue& queue, std::optional<smart_ptr<T>>& out) {
        MutexLocker lock(*m_lock);
        for (size_t n = queue.size(); n > 0; --n) {
            smart_ptr<T>& job = queue.front();
            if (job->IsOperationCanceled()) {
                queue.pop_front();
                continue;
            }
            if (IsOperationSupported(job)) {
                const unsigned period = job->GetPeriodicity();
                const uint32_t last = job->GetLastOperationDate();
                if (period == 0 || last == 0 || IsOperationDue(last, period, GetTickCount())) {
                    out.emplace(job);
                    queue.pop_front();
                    return true;
                }
            }
            queue.splice(queue.end(), queue, queue.begin());
        }
        return false;
    }

    smart_ptr<Queue> m_priority;
    smart_ptr<Queue> m_normal;
    smart_ptr<Mutex> m_lock;
    smart_ptr<EventObject> m_run;
};

}  // namespace Toolkit
