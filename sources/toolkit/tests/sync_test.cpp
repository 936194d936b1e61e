#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/TestEnv.h"
#include "toolkit/EventObject.h"
#include "toolkit/LingeringThreads.h"
#include "toolkit/Mutex.h"
#include "toolkit/Thread.h"

using namespace std::chrono;
using Toolkit::EventObject;
using Toolkit::INFINITE_TIMEOUT;
using Toolkit::Mutex;
using Toolkit::MutexLocker;

namespace {

long long MsSince(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
}

// Holds a mutex on another thread until released.
class ForeignHolder {
public:
    explicit ForeignHolder(Mutex& m) : m_thread([this, &m] {
        m.Lock(INFINITE_TIMEOUT);
        m_held = true;
        while (!m_release) std::this_thread::sleep_for(milliseconds(1));
        m.Unlock();
    }) {
        EXPECT_TRUE(TestSupport::WaitFor([this] { return m_held.load(); }));
    }
    ~ForeignHolder() {
        m_release = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_held{false}, m_release{false};
    std::thread m_thread;
};

class ValueThread : public Toolkit::Thread {
public:
    explicit ValueThread(int v) : m_value(v) {}
    ~ValueThread() override { Release(); }
    void Release() { m_go = true; }
    std::atomic<bool> ran{false};
    std::atomic<bool> wasMain{true};
    std::atomic<pid_t> tid{0};

protected:
    int DoWork() override {
        // Before `ran`: the test reads these as soon as it sees `ran`.
        wasMain = Toolkit::Thread::IsMainThread();
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        ran = true;
        while (!m_go) Toolkit::Thread::Sleep(1);
        return m_value;
    }

private:
    int m_value;
    std::atomic<bool> m_go{false};
};

// Whether one of this process's threads is blocked joining the thread
// `joined`: a join sleeps in a futex wait on the joined thread's id, which
// the kernel shows as the call's third argument. Sleeping alone is not enough:
// a loaded machine can put the thread to sleep on its way to the join.
bool BlockedJoining(pid_t tid, pid_t joined) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string address, operation, value;
    in >> number >> address >> operation >> value;
    return in && number == SYS_futex && std::strtoll(value.c_str(), nullptr, 16) == joined;
}

}  // namespace

TEST(Mutex, TimedLockOnForeignMutexPollsThenFails) {
    Mutex m;
    ForeignHolder holder(m);
    auto t0 = steady_clock::now();
    EXPECT_FALSE(m.Lock(25));  // attempts at 0, 10, 20 ms, each followed by a 10 ms sleep
    EXPECT_GE(MsSince(t0), 30);
    t0 = steady_clock::now();
    EXPECT_FALSE(m.Lock(0));  // one attempt, then the sleep
    EXPECT_GE(MsSince(t0), 10);
    {
        MutexLocker locker(m, 0);  // failed: its destructor must not unlock
    }
}

TEST(Mutex, TimedLockSucceedsOnceReleased) {
    Mutex m;
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread t([&] {
        MutexLocker lock(m);
        held = true;
        while (!release) std::this_thread::sleep_for(milliseconds(1));
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return held.load(); }));
    release = true;
    EXPECT_TRUE(m.Lock(10000));
    EXPECT_TRUE(m.Unlock());
    t.join();
}

TEST(Mutex, RecursiveLockNeedsOneUnlockPerLock) {
    Mutex m(true);  // made locked by this thread
    ASSERT_TRUE(m.Lock(INFINITE_TIMEOUT));
    std::atomic<int> tries{0};
    auto tryFromOther = [&] {
        bool got = false;
        std::thread t([&] {
            got = m.Lock(0);
            if (got) m.Unlock();
            ++tries;
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(tryFromOther());
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(tryFromOther());  // still held once
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(tryFromOther());
    EXPECT_EQ(3, tries.load());
}

TEST(Mutex, LockerOverConstMutexLocksAndUnlocks) {
    const Mutex m;
    {
        MutexLocker lock(m);
        bool got = true;
        std::thread([&] { got = m.Lock(0); }).join();
        EXPECT_FALSE(got);
    }
    bool got = false;
    std::thread([&] {
        got = m.Lock(0);
        if (got) m.Unlock();
    }).join();
    EXPECT_TRUE(got);
}

TEST(Mutex, ReleaserGivesUpEveryHoldAndTakesThemBack) {
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    EXPECT_EQ(2u, mutex.HeldByCaller());
    std::atomic<bool> taken{false};
    {
        Toolkit::MutexReleaser release(mutex);
        EXPECT_EQ(2u, release.Holds());
        EXPECT_EQ(0u, mutex.HeldByCaller());
        // Another thread can take the lock while it is released.
        std::thread other([&] {
            MutexLocker lock(mutex);
            EXPECT_EQ(1u, mutex.HeldByCaller());
            taken = true;
        });
        other.join();
    }
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(2u, mutex.HeldByCaller());
    // Back to two holds: two unlocks free it for another thread.
    mutex.Unlock();
    mutex.Unlock();
    std::thread probe([&] { EXPECT_TRUE(mutex.Lock(0)); mutex.Unlock(); });
    probe.join();
}

TEST(Mutex, ReleaserOnALockHeldByAnotherThreadLeavesItAlone) {
    Mutex mutex;
    std::atomic<bool> held{false}, done{false};
    std::thread owner([&] {
        MutexLocker lock(mutex);
        held = true;
        while (!done.load()) std::this_thread::sleep_for(milliseconds(1));
    });
    while (!held.load()) std::this_thread::sleep_for(milliseconds(1));
    {
        Toolkit::MutexReleaser release(mutex);
        EXPECT_EQ(0u, release.Holds());
        EXPECT_FALSE(mutex.Lock(0));
    }
    done = true;
    owner.join();
    EXPECT_EQ(0u, mutex.HeldByCaller());
}

TEST(EventObject, ZeroWaitIsAPureTest) {
    EventObject autoEv(true, false);
    auto t0 = steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(autoEv.Wait(0));
    EXPECT_LT(MsSince(t0), 1000);  // five 200 ms slices would take 1 s
    autoEv.Signal();
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));  // auto-reset cleared it

    EventObject manual(false, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(EventObject, TimedWaitRunsItsSlicesOut) {
    EventObject ev(true, false);
    auto t0 = steady_clock::now();
    EXPECT_FALSE(ev.Wait(450));
    EXPECT_GE(MsSince(t0), 450);
}

TEST(EventObject, SignalFromAnotherThreadWakesAnInfiniteWait) {
    EventObject ev(false, false);
    std::thread t([&] {
        std::this_thread::sleep_for(milliseconds(50));
        ev.Signal();
    });
    EXPECT_TRUE(ev.Wait(INFINITE_TIMEOUT));
    t.join();
}

TEST(EventObject, OneSignalReachesOneWaiterOfAnAutoResetEvent) {
    EventObject ev(true, false);
    std::atomic<int> woken{0};
    std::atomic<int> done{0};
    std::thread a([&] { woken += ev.Wait(1500) ? 1 : 0; ++done; });
    std::thread b([&] { woken += ev.Wait(1500) ? 1 : 0; ++done; });
    ev.Signal();
    a.join();
    b.join();
    EXPECT_EQ(2, done.load());
    EXPECT_EQ(1, woken.load());
}

TEST(Thread, WaitReturnsTheWorkResultAndRunsOnce) {
    ValueThread t(42);
    EXPECT_TRUE(t.Run());
    EXPECT_FALSE(t.Run());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return t.ran.load(); }));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.wasMain.load());
    // Release the work only once this thread is blocked inside Wait: a thread
    // that ended before Wait is called gives 0 instead of its result.
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread releaser([&] {
        TestSupport::WaitFor([&] { return BlockedJoining(self, t.tid.load()); }, std::chrono::seconds(60));
        t.Release();
    });
    EXPECT_EQ(42, t.Wait());
    releaser.join();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(0, t.Wait());  // already joined
    EXPECT_TRUE(Toolkit::Thread::IsMainThread());
}

// A worker a class of another namespace derives, with a long name.
namespace workers {
class ModemStatusPollingWorker : public ValueThread {
public:
    ModemStatusPollingWorker() : ValueThread(0) {}
};
}  // namespace workers

std::string ThreadName(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Per-thread tools show a worker by its class, without namespaces, cut to
// the system's 15 characters.
TEST(Thread, RunsUnderItsClassName) {
    ValueThread plain(1);
    workers::ModemStatusPollingWorker named;
    struct Case {
        ValueThread* thread;
        const char* name;
    };
    for (const Case& c : {Case{&plain, "ValueThread"}, Case{&named, "ModemStatusPoll"}}) {
        ASSERT_TRUE(c.thread->Run());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return c.thread->ran.load(); }));
        EXPECT_EQ(c.name, ThreadName(c.thread->tid.load()));
        c.thread->Release();
        c.thread->Wait();
    }
    std::string own;
    std::thread other([&] {
        Toolkit::Thread::SetCurrentName("port intake of the first modem");
        own = ThreadName(static_cast<pid_t>(syscall(SYS_gettid)));
    });
    other.join();
    EXPECT_EQ("port intake of ", own);
}

TEST(Thread, WaitOnAnEndedThreadGivesZero) {
    ValueThread t(7);
    t.Release();
    ASSERT_TRUE(t.Run());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !t.IsRunning(); }));
    EXPECT_EQ(0, t.Wait());
}

TEST(Thread, NeverRunThreadDoesNoWork) {
    std::atomic<bool>* ran = nullptr;
    {
        ValueThread t(1);
        ran = &t.ran;
        EXPECT_FALSE(t.IsRunning());
        EXPECT_EQ(0, t.Wait());
        EXPECT_FALSE(ran->load());
    }
}

TEST(Thread, DestroyingARunningThreadJoinsIt) {
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    class Worker : public Toolkit::Thread {
    public:
        Worker(std::atomic<bool>& f, std::atomic<bool>& s) : m_finished(f), m_started(s) {}
        ~Worker() override { m_stop = true; }

    protected:
        int DoWork() override {
            // Only locals after start-up: the subclass part is gone while the base joins.
            std::atomic<bool>& stop = m_stop;
            std::atomic<bool>& finished = m_finished;
            m_started = true;
            while (!stop) Toolkit::Thread::Sleep(1);
            Toolkit::Thread::Sleep(20);
            finished = true;
            return 0;
        }

    private:
        std::atomic<bool>& m_finished;
        std::atomic<bool>& m_started;
        std::atomic<bool> m_stop{false};
    };
    {
        // The body must be running before the subclass part goes (its contract).
        Worker w(finished, started);
        ASSERT_TRUE(w.Run());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished.load());
}

// Work that blocks until the test lets it go, whatever else happens.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool finished = false;
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
        finished = true;
        changed.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitFinished() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, seconds(30), [this] { return finished; });
    }
};

TEST(LingeringThreads, ABoundedJoinJoinsTheWorkThatEndsAndReportsTheOneThatDoesNot) {
    auto gate = std::make_shared<Gate>();
    std::atomic<int> quick{0};
    {
        Toolkit::LingeringThreads threads;
        threads.Start([&quick] { ++quick; });
        EXPECT_TRUE(threads.JoinAllWithin(seconds(30)));
        EXPECT_EQ(1, quick.load());

        threads.Start([gate] { gate->Pass(); });
        threads.Start([&quick] { ++quick; });
        EXPECT_TRUE(TestSupport::WaitFor([&] { return quick.load() == 2; }));
        EXPECT_FALSE(threads.JoinAllWithin(milliseconds(200)));
        // Let go, the stuck one no longer holds its owner's end.
        threads.LetGo();
        EXPECT_TRUE(threads.JoinAllWithin(milliseconds(0)));
    }
    gate->Open();
    EXPECT_TRUE(gate->WaitFinished());
}

