/*
 * Checks when the handle smart_ptr lets go of its object and its custom action, in which order,
 * and how the use count moves through copies, casts and assignments. Tracked and RecordingAction
 * append a word to the vector behind g_order when they are destroyed or called, so a release can
 * be compared as a list of strings. A recording test points g_order at a local vector, lets its
 * handles die in an inner block and clears the pointer before the final comparison. The
 * static_asserts settle at compile time which conversions from raw pointers exist.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "toolkit/SmartPtr.h"

using Toolkit::smart_ptr;

namespace {

// Null means nothing is recorded. There is no lock: the threaded tests set it before the threads
// start and clear it after the join, and only the thread that runs the final release appends.
std::vector<std::string>* g_order = nullptr;

struct Tracked {
    virtual ~Tracked() {
        if (g_order) g_order->push_back("object");
    }
};

struct RecordingAction : Toolkit::smart_ptr_custom_action {
    ~RecordingAction() override {
        if (g_order) g_order->push_back("action-destroyed");
    }
    // Recorded apart from the destructor, so the tests can tell the call on the action from its
    // deletion, which has to come later.
    void AfterRelease() override {
        if (g_order) g_order->push_back("after-release");
    }
};

// An object that holds the handle it is assigned from: releasing the old object
// must not free the source before it has been copied.
struct Holder {
    smart_ptr<Holder> next;
};

}  // namespace

TEST(SmartPtr, NullHandleHasItsOwnBlockAndRunsAction) {
    std::vector<std::string> order;
    g_order = &order;
    {
        smart_ptr<Tracked> p;
        EXPECT_FALSE(p.IsValid());
        // An empty handle counts itself, so an action can be attached without an object. The
        // handle owns that action and deletes it at the end; the expected list has no "object"
        // because there was none to delete.
        EXPECT_EQ(1u, p.UseCount());
        p.SetCustomAction(new RecordingAction);
    }
    g_order = nullptr;
    EXPECT_EQ((std::vector<std::string>{"after-release", "action-destroyed"}), order);
}

TEST(SmartPtr, ReleaseOrderHoldsUnderConcurrentCopies) {
    std::vector<std::string> order;
    g_order = &order;
    {
        smart_ptr<Tracked> p(new Tracked);
        p.SetCustomAction(new RecordingAction);
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int t = 0; t < 8; ++t) {
            // Capturing p by value gives each thread a handle of its own on the shared block; a
            // reference would leave the count untouched here.
            threads.emplace_back([p, &ready]() mutable {
                ++ready;
                for (int i = 0; i < 2000; ++i) {
                    smart_ptr<Tracked> a(p);
                    smart_ptr<Tracked> b;
                    b = a;
                    EXPECT_TRUE(b.IsValid());
                }
            });
        }
        for (auto& t : threads) t.join();
        // The captured copies end with their threads, so after the join only p is left.
        EXPECT_EQ(1u, p.UseCount());
    }
    g_order = nullptr;
    EXPECT_EQ((std::vector<std::string>{"object", "after-release", "action-destroyed"}), order);
}

TEST(SmartPtr, LastReleaseOnAnyThreadKeepsTheOrder) {
    // Every thread drops its handles in a race; whichever lets go last runs the
    // release, and the sequence happens once, in order.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> order;
        g_order = &order;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        {
            // This handle goes at the end of the block, before go is set, so the final release is
            // left to the copies held by the six threads.
            smart_ptr<Tracked> p(new Tracked);
            p.SetCustomAction(new RecordingAction);
            for (int t = 0; t < 6; ++t) {
                threads.emplace_back([p, &go]() mutable {
                    while (!go) std::this_thread::yield();
                    for (int i = 0; i < 200; ++i) {
                        smart_ptr<Tracked> a;
                        a = p;
                        smart_ptr<Tracked> b(a);
                    }
                    p = smart_ptr<Tracked>();
                });
            }
        }
        go = true;
        for (auto& t : threads) t.join();
        g_order = nullptr;
        EXPECT_EQ((std::vector<std::string>{"object", "after-release", "action-destroyed"}), order) << round;
    }
}

TEST(SmartPtr, AssignFromHandleHeldByReleasedObject) {
    smart_ptr<Holder> outer(new Holder);
    outer->next = smart_ptr<Holder>(new Holder);
    Holder* inner = outer->next.Get();
    // The source lives inside the object that this assignment releases.
    outer = outer->next;
    EXPECT_EQ(inner, outer.Get());
    // The inner Holder is held by next and, once copied, by outer, which makes 2; deleting the old
    // Holder takes next with it and leaves 1.
    EXPECT_EQ(1u, outer.UseCount());
}

TEST(SmartPtr, CastsShareTheBlock) {
    struct Base {
        virtual ~Base() = default;
    };
    struct Derived : Base {};
    struct Other : Base {};
    smart_ptr<Base> b(new Derived);
    smart_ptr<Derived> d = b.DynamicCast<Derived>();
    EXPECT_TRUE(d.IsValid());
    EXPECT_EQ(2u, b.UseCount());
    smart_ptr<Other> o = b.DynamicCast<Other>();
    // A cast that does not fit gives an empty handle and adds no use: the count stays at the 2
    // held by b and d.
    EXPECT_FALSE(o.IsValid());
    EXPECT_EQ(2u, b.UseCount());
    smart_ptr<Base> e1, e2;
    EXPECT_TRUE(e1 == e2);
    EXPECT_TRUE(b == d);
}

TEST(SmartPtr, ArrayPolicyReleasesElementsInReverse) {
    std::vector<std::string> order;
    g_order = &order;
    struct Named {
        std::string name;
        ~Named() {
            if (g_order) g_order->push_back(name);
        }
    };
    {
        // Array elements are destroyed from the last to the first, and each element is itself a
        // handle that takes its Named with it, hence "2", "1", "0".
        smart_ptr<smart_ptr<Named>, Toolkit::smart_ptr_array_policy> arr(new smart_ptr<Named>[3]);
        for (int i = 0; i < 3; ++i) {
            arr.Get()[i] = new Named{std::to_string(i)};
        }
    }
    g_order = nullptr;
    EXPECT_EQ((std::vector<std::string>{"2", "1", "0"}), order);
}

// A raw pointer never becomes a handle behind the caller's back: a second
// implicit handle would adopt it again and delete it twice. Spelled-out
// construction, assignment and the empty handle stay as they were.
static_assert(!std::is_convertible<Tracked*, smart_ptr<Tracked>>::value, "raw pointer adopted implicitly");
static_assert(std::is_constructible<smart_ptr<Tracked>, Tracked*>::value, "raw pointer not adoptable");
static_assert(std::is_assignable<smart_ptr<Tracked>&, Tracked*>::value, "raw pointer not assignable");
static_assert(std::is_convertible<std::nullptr_t, smart_ptr<Tracked>>::value, "null is no empty handle");

TEST(SmartPtr, AssignmentFromARawPointerAdoptsItOnce) {
    std::vector<std::string> order;
    g_order = &order;
    {
        smart_ptr<Tracked> p(new Tracked);
        Tracked* second = new Tracked;
        p = second;  // the first object goes, the second is adopted with a new block
        EXPECT_EQ((std::vector<std::string>{"object"}), order);
        EXPECT_EQ(second, p.Get());
        EXPECT_EQ(1u, p.UseCount());
        smart_ptr<Tracked> copy = p;
        EXPECT_EQ(2u, p.UseCount());
        // Only p lets go here: the count falls from 2 to 1 and the object lives on in copy, so its
        // "object" entry is added when the block ends.
        p = nullptr;
        EXPECT_FALSE(p.IsValid());
        EXPECT_EQ(1u, copy.UseCount());
        EXPECT_EQ(1u, order.size());
    }
    g_order = nullptr;
    EXPECT_EQ((std::vector<std::string>{"object", "object"}), order);
}
