// The worker thread: runs on request, collapses requests, stops cleanly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "skinui/Runner.h"
#include "skinui/WorkerCtrl.h"

namespace {

using namespace std::chrono_literals;

template <class F>
bool Eventually(F condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::atomic<int> g_completed{0};

// A worker whose runs wait for a gate, counting them; it stops itself in its
// destructor because OnDoWork uses its members.
class GatedWorker : public UIKit::WorkerCtrl {
public:
    ~GatedWorker() override {
        Open();
        Stop();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    std::atomic<int> runs{0};
    std::atomic<int> entered{0};
    std::string text = "member used by the work";

protected:
    void OnDoWork() override {
        ++entered;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
        text += ".";  // touches a member of the derived part
        ++runs;
        ++g_completed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

TEST(Worker, NoThreadUntilTheFirstRequest) {
    GatedWorker worker;
    EXPECT_FALSE(worker.HasThread());
    worker.Open();
    worker.RequestDoWork();
    EXPECT_TRUE(worker.HasThread());
    EXPECT_TRUE(Eventually([&] { return worker.runs == 1; }));
}

TEST(Worker, RequestsDuringARunCollapseIntoOneMore) {
    GatedWorker worker;
    worker.RequestDoWork();
    ASSERT_TRUE(Eventually([&] { return worker.entered == 1; }));
    EXPECT_TRUE(worker.IsRunning());
    worker.RequestDoWork();
    worker.RequestDoWork();
    worker.RequestDoWork();
    worker.Open();
    ASSERT_TRUE(Eventually([&] { return worker.runs == 2 && !worker.IsRunning(); }));
    std::this_thread::sleep_for(50ms);  // a third run would have started by now
    EXPECT_EQ(worker.runs, 2);
}

TEST(Worker, StopOnAnIdleWorkerReturnsAtOnceAndEndsRequests) {
    GatedWorker worker;
    worker.Open();
    worker.RequestDoWork();
    ASSERT_TRUE(Eventually([&] { return worker.runs == 1 && !worker.IsRunning(); }));
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    // Woken, not polled: far below one 200 ms slice even on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
    worker.RequestDoWork();
    worker.Stop();
    EXPECT_EQ(worker.runs, 1);
    EXPECT_FALSE(worker.HasThread());
}

TEST(Worker, DestroyedDuringARunFinishesTheRunBeforeItsMembersGo) {
    const int before = g_completed;
    auto worker = std::make_unique<GatedWorker>();
    worker->RequestDoWork();
    ASSERT_TRUE(Eventually([&] { return worker->entered == 1; }));
    worker.reset();  // the run completes, touching the member, before it is destroyed (ASan would see it)
    EXPECT_EQ(g_completed, before + 1);
}

// Work that holds only a gate of its own, handed over in place of OnDoWork.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    std::atomic<int> done{0};
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

class DetachedWorker : public UIKit::WorkerCtrl {
public:
    explicit DetachedWorker(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    std::atomic<int> attachedRuns{0};

protected:
    void OnDoWork() override { ++attachedRuns; }
    std::function<void()> DetachedWork() override {
        return [gate = m_gate] {
            ++gate->entered;
            std::unique_lock<std::mutex> lock(gate->mutex);
            // Bounded, so that a worker that waits for it fails the test
            // instead of hanging it.
            gate->cv.wait_for(lock, 60s, [&] { return gate->open; });
            ++gate->done;
        };
    }

private:
    std::shared_ptr<Gate> m_gate;
};

TEST(Worker, DestroyedDuringDetachedWorkGoesWithoutWaitingForIt) {
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_unique<DetachedWorker>(gate);
    worker->RequestDoWork();
    ASSERT_TRUE(Eventually([&] { return gate->entered == 1; }));
    EXPECT_TRUE(worker->IsRunning());
    worker.reset();
    EXPECT_EQ(0, gate->done) << "the worker waited for its detached work";
    gate->Open();
    EXPECT_TRUE(Eventually([&] { return gate->done == 1; }));
    UIKit::Runner::JoinAll();
}

TEST(Worker, DetachedWorkRunsInPlaceOfOnDoWorkAndCollapsesLikeIt) {
    auto gate = std::make_shared<Gate>();
    DetachedWorker worker(gate);
    worker.RequestDoWork();
    ASSERT_TRUE(Eventually([&] { return gate->entered == 1; }));
    worker.RequestDoWork();
    worker.RequestDoWork();
    gate->Open();
    ASSERT_TRUE(Eventually([&] { return gate->done == 2 && !worker.IsRunning(); }));
    EXPECT_EQ(0, worker.attachedRuns);
    worker.Stop();
    UIKit::Runner::JoinAll();
    EXPECT_EQ(2, gate->done);
}

}  // namespace
