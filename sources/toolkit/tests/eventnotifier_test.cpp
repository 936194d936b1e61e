/*
 * Checks how a notifier keeps its listeners and how changes to the list interact with a walk in
 * progress. Sender exposes the protected Notify as Ping, and the recorders append to a shared log
 * whose order shows who was called and when. The later tests change the list during a walk, from
 * the walking thread and from another one: the first must get through, the second must wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestEnv.h"
#include "toolkit/EventNotifier.h"

using Toolkit::smart_ptr;

namespace {

// The virtual destructor matters because listeners are owned, and may be destroyed, through
// handles to this base.
class IPing {
public:
    virtual ~IPing() = default;
    virtual void OnPing(int n) = 0;
};

class Sender : public Toolkit::EventNotifier<IPing> {
public:
    void Ping(int n) {
        Notify([n](smart_ptr<IPing>& l) { l->OnPing(n); });
    }
    size_t Size() {
        Toolkit::MutexLocker lock(m_mutex);
        return m_listeners.size();
    }
};

// Keeps a reference to the log, so the log must outlive any ping.
class Recorder : public IPing {
public:
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnPing(int n) override { m_log.push_back(m_name + std::to_string(n)); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

}  // namespace

// Identity is the object, not the handle: aCopy adds nothing. Adding b again does not move it
// behind a either, hence "b1" before "a1".
TEST(EventNotifier, OneEntryPerObjectInFirstAddedOrder) {
    std::vector<std::string> log;
    Sender s;
    smart_ptr<IPing> a(new Recorder(log, "a")), b(new Recorder(log, "b"));
    smart_ptr<IPing> aCopy(a);
    s.AddListener(b);
    s.AddListener(a);
    s.AddListener(aCopy);
    s.AddListener(b);
    EXPECT_EQ(2u, s.Size());
    s.Ping(1);
    EXPECT_EQ((std::vector<std::string>{"b1", "a1"}), log);
}

TEST(EventNotifier, RemoveByAnotherHandleOfTheSameObject) {
    std::vector<std::string> log;
    Sender s;
    smart_ptr<IPing> a(new Recorder(log, "a"));
    s.AddListener(a);
    s.AddListener(smart_ptr<IPing>(new Recorder(log, "b")));
    smart_ptr<IPing> other(a);
    s.RemoveListener(other);
    // Removing an object that was not added must leave the list as it is.
    s.RemoveListener(smart_ptr<IPing>(new Recorder(log, "never added")));
    s.Ping(2);
    EXPECT_EQ((std::vector<std::string>{"b2"}), log);
}

TEST(EventNotifier, ListHoldsItsListenersAlive) {
    struct Alive : IPing {
        explicit Alive(std::atomic<int>& c) : count(c) { ++count; }
        ~Alive() override { --count; }
        void OnPing(int) override {}
        std::atomic<int>& count;
    };
    std::atomic<int> alive{0};
    {
        Sender s;
        s.AddListener(smart_ptr<IPing>(new Alive(alive)));
        // The temporary handle is gone by now, so the count of 1 is the list's own hold on the
        // object.
        EXPECT_EQ(1, alive.load());
    }
    EXPECT_EQ(0, alive.load());
}

TEST(EventNotifier, ListenerAddedDuringTheWalkIsReachedInTheSameWalk) {
    std::vector<std::string> log;
    Sender s;
    struct Adder : IPing {
        Adder(Sender& s, smart_ptr<IPing> next) : sender(s), next(next) {}
        // Runs inside the walk on the same thread, so adding must neither deadlock on the
        // notifier's lock nor upset the walk as the list grows from one entry to two.
        void OnPing(int) override { sender.AddListener(next); }
        Sender& sender;
        smart_ptr<IPing> next;
    };
    s.AddListener(smart_ptr<IPing>(new Adder(s, smart_ptr<IPing>(new Recorder(log, "late")))));
    s.Ping(3);
    EXPECT_EQ((std::vector<std::string>{"late3"}), log);
}

TEST(EventNotifier, RemovalWaitsForARunningNotification) {
    std::atomic<bool> inside{false}, release{false};
    std::atomic<int> calls{0};
    struct Slow : IPing {
        Slow(std::atomic<bool>& in, std::atomic<bool>& rel, std::atomic<int>& c) : inside(in), release(rel), calls(c) {}
        void OnPing(int) override {
            ++calls;
            inside = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::atomic<bool>&inside, &release;
        std::atomic<int>& calls;
    };
    Sender s;
    smart_ptr<IPing> slow(new Slow(inside, release, calls));
    s.AddListener(slow);
    std::thread notifier([&] { s.Ping(1); });
    // Removal must start only once OnPing is running, or there would be no walk to wait for.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return inside.load(); }));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        s.RemoveListener(slow);
        removed = true;
    });
    // Gives a removal that does not block time to finish and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());  // blocked behind the walk
    release = true;
    notifier.join();
    remover.join();
    // Once RemoveListener has returned, no further call may arrive, so the count stays at 1.
    s.Ping(2);
    EXPECT_EQ(1, calls.load());
}
