/*
 * Checks the ownership rules of smart_ptr: when the object dies, when a custom action runs and
 * which handles count on the same block. Destructors and action hooks of the helper types append
 * lines to a vector reached through g_log, and the tests compare that sequence, so the order of
 * events is checked as well as the events. LogScope connects g_log to one test's local vector and
 * must be declared after the vector and before the handles.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/SmartPtr.h"

using Toolkit::smart_ptr;

namespace {

// Null outside a LogScope; the hooks test for that, so helper objects can also be used without a
// log.
std::vector<std::string>* g_log = nullptr;

struct Counted {
    explicit Counted(int v = 0) : value(v) {}
    virtual ~Counted() {
        if (g_log) g_log->push_back("object " + std::to_string(value));
    }
    int value;
};

// The two hooks log different words, so a test can tell an action that ran from one that was
// merely destroyed.
struct NamedAction : Toolkit::smart_ptr_custom_action {
    explicit NamedAction(std::string n) : name(std::move(n)) {}
    ~NamedAction() override {
        if (g_log) g_log->push_back("destroy " + name);
    }
    void AfterRelease() override {
        if (g_log) g_log->push_back("after " + name);
    }
    std::string name;
};

// An object whose destructor copies a handle of its own block while the release runs.
struct SelfCopier {
    // The handle that owns this object. While it is null the destructor makes no copy.
    smart_ptr<SelfCopier>* outer = nullptr;
    uint32_t seenCount = 99;
    ~SelfCopier() {
        if (outer) {
            // This copy dies while the release is still running. Had it counted itself, its own
            // end would bring the count back to zero and delete the object again.
            smart_ptr<SelfCopier> copy(*outer);
            seenCount = copy.UseCount();
            if (g_log) g_log->push_back("copy during release count " + std::to_string(seenCount));
        }
    }
};

// Locals are destroyed in reverse order, so handles declared after the scope still log at the end
// of a test, into a vector that still exists.
struct LogScope {
    explicit LogScope(std::vector<std::string>& v) { g_log = &v; }
    ~LogScope() { g_log = nullptr; }
};

}  // namespace

TEST(Handle, SelfAssignmentAndSameBlockAssignmentKeepTheObject) {
    std::vector<std::string> log;
    LogScope scope(log);
    smart_ptr<Counted> a(new Counted(1));
    smart_ptr<Counted>& alias = a;
    // With a count of 1, releasing the left side before taking the right one would delete the
    // object both refer to.
    a = alias;
    EXPECT_EQ(1u, a.UseCount());
    smart_ptr<Counted> b(a);
    a = b;  // same block: the count drops and rises, the object stays
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(2u, a.UseCount());
    EXPECT_EQ(1, a->value);
}

TEST(Handle, AssigningARawPointerAdoptsWithANewBlock) {
    std::vector<std::string> log;
    LogScope scope(log);
    smart_ptr<Counted> a(new Counted(1));
    smart_ptr<Counted> keep(a);
    // The handle leaves the shared block, whose count falls from 2 to 1, so object 1 lives on
    // through keep.
    a = new Counted(2);
    EXPECT_NE(keep.GetInner(), a.GetInner());
    EXPECT_EQ(1u, a.UseCount());
    EXPECT_EQ(1u, keep.UseCount());
    a = nullptr;
    EXPECT_FALSE(a.IsValid());
    // A handle without an object still has a block that counts it, so the count is 1 and not 0.
    EXPECT_EQ(1u, a.UseCount());
    EXPECT_EQ((std::vector<std::string>{"object 2"}), log);
}

TEST(Handle, ReplacingTheActionDestroysTheOldOneAtOnce) {
    std::vector<std::string> log;
    LogScope scope(log);
    {
        smart_ptr<Counted> p(new Counted(7));
        p.SetCustomAction(new NamedAction("first"));
        smart_ptr<Counted> copy(p);
        copy.SetCustomAction(new NamedAction("second"));  // same block
        // Checked while both handles are alive, so the old action was destroyed by the replacement
        // and not by the release.
        EXPECT_EQ((std::vector<std::string>{"destroy first"}), log);
    }
    // The object goes first, then AfterRelease runs, then the action itself is destroyed. No
    // "after first" appears: a replaced action never runs.
    EXPECT_EQ((std::vector<std::string>{"destroy first", "object 7", "after second", "destroy second"}), log);
}

TEST(Handle, ActionRunsOnlyWhenTheLastOfAllCastsGoes) {
    struct Base {
        virtual ~Base() {
            if (g_log) g_log->push_back("object");
        }
    };
    struct Derived : Base {};
    std::vector<std::string> log;
    LogScope scope(log);
    // Declared outside the block so that it outlives b and s and holds the last reference.
    smart_ptr<Derived> d;
    {
        smart_ptr<Base> b(new Derived);
        b.SetCustomAction(new NamedAction("unload"));
        d = b.DynamicCast<Derived>();
        smart_ptr<Base> s = d.StaticCast<Base>();
        EXPECT_EQ(3u, b.UseCount());
    }
    EXPECT_TRUE(log.empty());
    // The release happens here, through a Derived handle, although the action was set through a
    // Base handle: it belongs to the shared block.
    d = smart_ptr<Derived>();
    EXPECT_EQ((std::vector<std::string>{"object", "after unload", "destroy unload"}), log);
}

TEST(Handle, StaticCastOfNullSharesTheBlock) {
    smart_ptr<Counted> empty;
    smart_ptr<const Counted> c = empty.StaticCast<const Counted>();
    EXPECT_FALSE(c.IsValid());
    // The cast serves only to compare addresses, since the two handles give pointers of different
    // types.
    EXPECT_EQ(empty.GetInner(), reinterpret_cast<decltype(empty.GetInner())>(c.GetInner()));
    EXPECT_EQ(2u, empty.UseCount());
    // DynamicCast of null: a new block of its own, the source untouched.
    smart_ptr<Counted> d = empty.DynamicCast<Counted>();
    EXPECT_NE(empty.GetInner(), d.GetInner());
    EXPECT_EQ(2u, empty.UseCount());
}

TEST(Handle, CopiesMadeDuringReleaseAddNoReference) {
    std::vector<std::string> log;
    LogScope scope(log);
    // Lives on the heap so that its memory can be freed with ::operator delete, which runs no
    // destructor. ReleaseRef has already dropped the last reference; a destructor would drop it a
    // second time.
    auto* holder = new smart_ptr<SelfCopier>(new SelfCopier);
    (*holder)->outer = holder;
    holder->ReleaseRef();  // last reference; the destructor copies the handle it is released through
    ::operator delete(static_cast<void*>(holder));
    EXPECT_EQ((std::vector<std::string>{"copy during release count 0"}), log);
}

TEST(Handle, EqualityLooksAtPointersOnly) {
    // a and b hold objects with the same value 0 and still compare unequal, while the empty e1 and
    // e2 compare equal.
    smart_ptr<Counted> a(new Counted), b(new Counted), e1, e2;
    smart_ptr<Counted> a2(a);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 != e2);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(e1 == nullptr);
    EXPECT_TRUE(a != nullptr);
}

TEST(Handle, AHandleOfAnotherTypeIsNeverAdoptedThroughItsRawPointer) {
    // Through the raw-pointer conversion such a copy would open a second block
    // and delete the object twice; only the casts share the block.
    struct Base {
        virtual ~Base() = default;
    };
    struct Derived : Base {};
    // These checks run at compile time: a conversion that becomes possible again stops the build.
    static_assert(!std::is_constructible<smart_ptr<Base>, const smart_ptr<Derived>&>::value, "copy across types");
    static_assert(!std::is_assignable<smart_ptr<Base>&, const smart_ptr<Derived>&>::value, "assign across types");
    static_assert(!std::is_assignable<smart_ptr<const Base>&, const smart_ptr<Base>&>::value, "assign to const");
    static_assert(std::is_assignable<smart_ptr<Base>&, Base*>::value, "raw adoption stays");
    smart_ptr<Derived> d(new Derived);
    smart_ptr<Base> b = d.StaticCast<Base>();
    EXPECT_EQ(2u, d.UseCount());
}
