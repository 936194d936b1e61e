/*
 * Exercises worker threads that take jobs from a priority queue and a normal queue, run them and
 * signal their start and end. A default-built worker runs at once; one built with false waits for
 * Start, which lets a test fill the queues first. Workers of one group share their queues. The
 * tests synchronise through Wait, atomic counters and polling with WaitFor, and read a job's plain
 * containers only once its run has ended or the workers have stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TestEnv.h"
#include "toolkit/BackgroundProcess.h"

using Toolkit::BackgroundOperation;
using Toolkit::BackgroundOperationHandler;
using Toolkit::BackgroundProcess;
using Toolkit::smart_ptr;
using namespace std::chrono_literals;

namespace {

// Records its runs (name, thread, tick) in a shared journal.
struct Journal {
    Toolkit::Mutex mutex;
    std::vector<std::string> runs;
    void Add(const std::string& s) {
        Toolkit::MutexLocker lock(mutex);
        runs.push_back(s);
    }
    // Returns a copy made under the lock, so a test can compare it while workers go on adding.
    std::vector<std::string> Get() {
        Toolkit::MutexLocker lock(mutex);
        return runs;
    }
};

// A job that records each run before calling an optional body, with which a test can block or act
// inside the run. The journal is not owned, may be null and must outlive the job. Only runs is
// atomic; threads and ticks are written on the worker thread without a lock.
class Job : public BackgroundOperation {
public:
    Job(std::string name, Journal* journal, unsigned period = 0)
        : BackgroundOperation(period), name(std::move(name)), journal(journal) {}
    void DoOperation() override {
        if (journal) journal->Add(name);
        threads.insert(Toolkit::Thread::GetCurrentId());
        ticks.push_back(Toolkit::GetTickCount());
        // Raised before the body is called, so runs == 1 tells a test that the job has begun, not
        // that it has finished.
        ++runs;
        if (body) body();
    }
    std::string name;
    Journal* journal;
    std::atomic<int> runs{0};
    std::set<unsigned long> threads;
    std::vector<uint32_t> ticks;
    std::function<void()> body;
};

using Worker = BackgroundProcess<Job>;

// Counts notifications; the counters are atomic because the worker thread raises them while the
// test thread reads.
struct CountingHandler : BackgroundOperationHandler {
    void OnOperationStarted() override { ++started; }
    void OnOperationEnded() override { ++ended; }
    std::atomic<int> started{0}, ended{0};
};

// Takes only the jobs whose name starts with its prefix; may refuse to run them.
class PickyWorker : public Worker {
public:
    PickyWorker(std::string prefix, bool refuse = false) : Worker(false), prefix(std::move(prefix)), refuse(refuse) {}
    // Joins the group of the given worker and so serves the same queues, with a prefix of its own.
    PickyWorker(const PickyWorker& group, std::string prefix) : Worker(group, false), prefix(std::move(prefix)) {}
    // Stops the thread while this class is still whole: it calls the overrides below and uses
    // prefix and refuse, which are gone once this destructor ends.
    ~PickyWorker() override { Stop(); }
    std::string prefix;
    bool refuse = false;
    std::atomic<int> afters{0};

protected:
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // an empty prefix takes every job.
    bool IsOperationSupported(smart_ptr<Job> job) const override { return job->name.rfind(prefix, 0) == 0; }
    bool BeforeOperation(smart_ptr<Job>) override { return !refuse; }
    void AfterOperation(smart_ptr<Job>) override { ++afters; }
};

}  // namespace

TEST(BackgroundOperation, DueTestComparesElapsedTimeAcrossTheTickWrap) {
    // Unsigned subtraction keeps the elapsed time right across the wrap: 0x50 - 0xFFFFFF00 is
    // 0x150, below 0x200, while 0x101 - 0xFFFFFF00 is 0x201 and therefore due. Comparing now with
    // last + period would fail in the fourth row, where that sum wraps to 0x100.
    struct Case {
        uint32_t last, period, now;
        bool due;
    } cases[] = {
        {1000, 500, 1400, false},
        {1000, 500, 1500, false},  // strictly more than the period
        {1000, 500, 1501, true},
        {0xFFFFFF00u, 0x200, 0xFFFFFF80u, false},  // last + period wraps; not due yet
        {0xFFFFFF00u, 0x200, 0x00000050u, false},  // the tick has wrapped; 0x150 elapsed
        {0xFFFFFF00u, 0x200, 0x00000101u, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Toolkit::IsOperationDue(c.last, c.period, c.now), c.due) << c.last << "+" << c.period << " at " << c.now;
}

TEST(BackgroundOperation, EventsAndDates) {
    Job job("j", nullptr, 100);
    EXPECT_FALSE(job.HasOperationEnded());
    EXPECT_FALSE(job.Wait(0));
    job.SendOperationStarted();
    job.SendOperationEnded();
    EXPECT_TRUE(job.HasOperationEnded());
    EXPECT_TRUE(job.Wait()) << "an ended job's wait returns at once";
    // A new start has to withdraw the earlier end signal, or a waiter would return during the
    // second run.
    job.SendOperationStarted();
    EXPECT_FALSE(job.HasOperationEnded());

    // A date of 0 stands for a job with no run recorded, and resetting goes back to it.
    EXPECT_EQ(job.GetLastOperationDate(), 0u);
    job.UpdateLastOperationDate();
    EXPECT_NE(job.GetLastOperationDate(), 0u);
    job.ResetLastOperationDate();
    EXPECT_EQ(job.GetLastOperationDate(), 0u);
    job.SetPeriodicity(7);
    EXPECT_EQ(job.GetPeriodicity(), 7u);

    EXPECT_FALSE(job.IsOperationCanceled());
    job.CancelOperation();
    EXPECT_TRUE(job.IsOperationCanceled());
}

TEST(BackgroundProcess, PriorityJobsRunBeforeNormalOnes) {
    Journal journal;
    smart_ptr<Job> n1(new Job("n1", &journal)), n2(new Job("n2", &journal)), p1(new Job("p1", &journal));
    // Not started yet: a running worker could take n1 before p1 is even queued.
    Worker worker(false);
    worker.AddOperation(n1, false);
    worker.AddOperation(n2, false);
    worker.AddOperation(p1, true);
    ASSERT_TRUE(worker.Start());
    // n2 is expected last, so its end means that all three are in the journal.
    ASSERT_TRUE(n2->Wait(10000));
    EXPECT_EQ(journal.Get(), (std::vector<std::string>{"p1", "n1", "n2"}));
}

TEST(BackgroundProcess, PeriodicJobRunsAtOnceThenOnlyAfterItsPeriod) {
    const unsigned period = 150;
    smart_ptr<Job> job(new Job("p", nullptr, period));
    Worker worker;
    worker.AddOperation(job, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return job->runs >= 3; }));
    job->CancelOperation();
    // The worker thread writes ticks, so it has to be stopped before the loop reads them.
    worker.Stop();
    // The gap must exceed the period, not just reach it: after a run at 1000 the next may come at
    // 1151 at the earliest.
    for (size_t i = 1; i < job->ticks.size(); ++i) EXPECT_GT(job->ticks[i] - job->ticks[i - 1], period);
}

TEST(BackgroundProcess, ResetLastOperationDateMakesAWaitingJobDue) {
    // With a period of an hour, a second run within the test can only come from the reset.
    smart_ptr<Job> job(new Job("hourly", nullptr, 3600 * 1000));
    Worker worker;
    worker.AddOperation(job, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return job->runs == 1; }));
    // Lets the first run finish, so that the reset does not fall in the middle of it.
    EXPECT_TRUE(job->Wait(10000));
    job->ResetLastOperationDate();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return job->runs == 2; }));
}

TEST(BackgroundProcess, JobCancelledWhileQueuedIsDroppedWithoutEndSignal) {
    Journal journal;
    // Declared before the worker, and therefore destroyed after it, because the blocker's body
    // refers to it.
    std::atomic<bool> release{false};
    smart_ptr<Job> blocker(new Job("blocker", &journal));
    blocker->body = [&] { TestSupport::WaitFor([&] { return release.load(); }); };
    smart_ptr<Job> cancelled(new Job("cancelled", &journal)), after(new Job("after", &journal));
    smart_ptr<CountingHandler> handler(new CountingHandler());
    cancelled->AddListener(handler.StaticCast<BackgroundOperationHandler>());

    Worker worker;
    worker.AddOperation(blocker, false);
    worker.AddOperation(cancelled, false);
    worker.AddOperation(after, false);
    // From here the only worker is held in the blocker, so the cancel below surely meets a job
    // that is still queued.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return blocker->runs == 1; }));
    cancelled->CancelOperation();
    release = true;

    ASSERT_TRUE(after->Wait(10000)) << "the worker goes on past the dropped job";
    EXPECT_EQ(journal.Get(), (std::vector<std::string>{"blocker", "after"}));
    EXPECT_FALSE(cancelled->Wait(300)) << "no end signal: a timed waiter returns false";
    // Neither notification may reach the listeners of a dropped job.
    EXPECT_EQ(handler->started + handler->ended, 0);
    EXPECT_TRUE(worker.GetNormalQueue().empty());
}

TEST(BackgroundProcess, WaiterOfAJobCancelledWhileRunningReturns) {
    std::atomic<bool> running{false};
    smart_ptr<Job> job(new Job("long", nullptr, 50));
    // Runs until cancelled, so the cancel always falls inside the run. A job cancelled there still
    // signals its end, unlike one cancelled in the queue.
    job->body = [&] {
        running = true;
        TestSupport::WaitFor([&] { return job->IsOperationCanceled(); });
    };
    Worker worker;
    worker.AddOperation(job, false);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return running.load(); }));
    job->CancelOperation();
    EXPECT_TRUE(job->Wait());
    // Polled, because the end signal may come before the worker has finished with the queues.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return worker.GetNormalQueue().empty(); }))
        << "a cancelled periodic job is not queued again";
    EXPECT_EQ(job->runs, 1);
}

TEST(BackgroundProcess, RefusedJobIsNotRunButStillNotified) {
    PickyWorker worker("", true);
    // The long period shows that the repeated offers come from the date staying 0, not from the
    // period running out.
    smart_ptr<Job> job(new Job("job", nullptr, 100000));
    smart_ptr<CountingHandler> handler(new CountingHandler());
    job->AddListener(handler.StaticCast<BackgroundOperationHandler>());
    worker.AddOperation(job, false);
    worker.Start();
    // Refused, so its date stays 0 and it is offered again after every pause.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return handler->ended >= 3; }));
    // Stopping first keeps the comparisons below from catching a started count whose matching end
    // is still to come.
    worker.Stop();
    EXPECT_EQ(job->runs, 0);
    EXPECT_EQ(job->GetLastOperationDate(), 0u);
    EXPECT_EQ(handler->started.load(), handler->ended.load());
    EXPECT_EQ(worker.afters.load(), handler->ended.load());
}

TEST(BackgroundProcess, UnsupportedJobWaitsForAWorkerOfTheGroupThatTakesIt) {
    PickyWorker a("a");
    PickyWorker b(a, "b");
    smart_ptr<Job> forB(new Job("b-job", nullptr)), forA(new Job("a-job", nullptr));
    // Queued ahead of a's own job, so a must pass over it to reach forA.
    a.AddOperation(forB, false);
    a.AddOperation(forA, false);
    a.Start();
    ASSERT_TRUE(forA->Wait(10000));
    EXPECT_FALSE(forB->Wait(300)) << "a never takes b's job";
    // The job that a passed over went back to the shared queue instead of being lost.
    EXPECT_EQ(a.GetNormalQueue().size(), 1u);
    b.Start();
    ASSERT_TRUE(forB->Wait(10000));
    EXPECT_EQ(forB->threads, std::set<unsigned long>{b.GetId()});
    EXPECT_EQ(forA->threads, std::set<unsigned long>{a.GetId()});
}

// The case: a periodic job keeps running on the shared queues while
// another worker of the group is busy with a long job.
TEST(BackgroundProcess, PeriodicJobRunsOnTwoWorkersSharingQueues) {
    smart_ptr<Job> periodic(new Job("periodic", nullptr, 20));
    smart_ptr<Job> longJob(new Job("long", nullptr));
    // Ends only after five periodic runs, which the worker held here cannot perform itself; the
    // other one has to.
    longJob->body = [&] { TestSupport::WaitFor([&] { return periodic->runs >= 5; }); };

    Worker first;
    Worker second(first, true);
    first.AddOperation(longJob, false);
    first.AddOperation(periodic, false);
    ASSERT_TRUE(longJob->Wait(20000));
    EXPECT_GE(periodic->runs, 5) << "served by the worker that was not blocked";
    periodic->CancelOperation();
    first.Stop();
    second.Stop();
    // Either worker may have taken the long job, so the check works out which one was blocked and
    // looks for the other's thread id.
    const unsigned long longThread = *longJob->threads.begin();
    EXPECT_TRUE(periodic->threads.count(longThread == first.GetId() ? second.GetId() : first.GetId()));
}

TEST(BackgroundProcess, HandlerAddedDuringARunGetsOnlyItsEnd) {
    smart_ptr<CountingHandler> handler(new CountingHandler());
    smart_ptr<Job> job(new Job("j", nullptr));
    job->body = [&] { job->AddListener(handler.StaticCast<BackgroundOperationHandler>()); };
    Worker worker;
    worker.AddOperation(job, false);
    ASSERT_TRUE(job->Wait(10000));
    // Polled because Wait may return before the listeners have been told.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return handler->ended == 1; }));
    EXPECT_EQ(handler->started, 0);
}

TEST(BackgroundProcess, StopWaitsForTheRunningJobAndCannotRestart) {
    std::atomic<bool> running{false};
    smart_ptr<Job> job(new Job("slow", nullptr));
    job->body = [&] {
        running = true;
        Toolkit::Thread::Sleep(300);
    };
    Worker worker;
    worker.AddOperation(job, false);
    // Makes sure Stop is called in the middle of the job, not before it was taken.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return running.load(); }));
    worker.Stop();
    // Checked without waiting: Stop itself must have lasted until the job was over.
    EXPECT_TRUE(job->HasOperationEnded());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_FALSE(worker.Start()) << "a worker's thread runs once";
}

TEST(BackgroundProcess, DestroyingAWorkerEndsItsQueuedJobsWithoutRunningThem) {
    smart_ptr<Job> p(new Job("p", nullptr)), n(new Job("n", nullptr));
    {
        // Never started, so the jobs are still queued when the scope ends. The destructor must
        // signal their end in both queues, or threads waiting for them would hang.
        Worker worker(false);
        worker.AddOperation(p, true);
        worker.AddOperation(n, false);
    }
    EXPECT_TRUE(p->HasOperationEnded());
    EXPECT_TRUE(n->HasOperationEnded());
    EXPECT_EQ(p->runs + n->runs, 0);
}

TEST(BackgroundProcess, GetOperationRotatesPassedOverJobsBehindTheOthers) {
    Worker worker(false);
    smart_ptr<Job> notDue(new Job("notDue", nullptr, 3600 * 1000)), a(new Job("a", nullptr)), b(new Job("b", nullptr));
    // Without a recorded run the job would count as due at once and be returned first.
    notDue->UpdateLastOperationDate();
    smart_ptr<Job> gone(new Job("gone", nullptr));
    gone->CancelOperation();
    worker.AddOperation(notDue, false);
    worker.AddOperation(gone, false);
    worker.AddOperation(a, false);
    worker.AddOperation(b, false);

    // Called directly on a worker that is not running, so nothing else touches the queue. From
    // notDue, gone, a, b the call moves notDue to the back, drops gone and takes out a, leaving b,
    // notDue.
    EXPECT_EQ(worker.GetOperation(worker.GetNormalQueue()), a);
    std::vector<Job*> left;
    for (auto& j : worker.GetNormalQueue()) left.push_back(j.Get());
    EXPECT_EQ(left, (std::vector<Job*>{b.Get(), notDue.Get()}));
    // An empty queue gives an empty handle.
    EXPECT_FALSE(worker.GetOperation(worker.GetPriorityQueue()).IsValid());
}
