/*
 * Drives Inotify against the kernel with real files and directories. The usual path is to register
 * a watch, change the file system, let ReadEvents poll until enough events are queued, and take
 * them out with Drain. The fixture holds the directory, the watches and a non-blocking instance,
 * in an order that closes the instance first. Errors go through Expect, which compares exact
 * messages; these contain method signatures, so renaming a method or changing its parameters
 * changes the expected text. The remaining tests cover mask names, the limits under /proc and
 * descriptor inheritance.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <list>

#include "testsupport/TestEnv.h"
#include "toolkit/Inotify.h"

using Toolkit::Inotify;
using Toolkit::InotifyEvent;
using Toolkit::InotifyException;
using Toolkit::InotifyWatch;

namespace {

// Runs `action`, which must throw an InotifyException with this exact message.
template <class F>
InotifyException Expect(F action, const std::string& message, int error) {
    try {
        action();
    } catch (const InotifyException& e) {
        EXPECT_EQ(e.GetMessage(), message);
        EXPECT_EQ(e.GetErrorNumber(), error) << message;
        // Handed back so that callers can also check the source of the exception.
        return e;
    }
    // Reached only when the action did not throw. ADD_FAILURE records the failure without leaving
    // the function, so a placeholder is returned below.
    ADD_FAILURE() << "no exception; expected " << message;
    return InotifyException("", 0);
}

// Reads until `count` events are queued (the reads do not block).
bool ReadEvents(Inotify& in, unsigned count) {
    return TestSupport::WaitFor([&] {
        in.WaitForEvents(true);
        // The count covers the whole queue, so events that arrive in separate reads add up. One
        // read may also bring more than asked for, hence the comparison with >=.
        return in.GetEventCount() >= count;
    });
}

// Takes events out in queue order until GetEvent returns false, so the queue is empty afterwards.
std::vector<std::pair<uint32_t, std::string>> Drain(Inotify& in) {
    std::vector<std::pair<uint32_t, std::string>> out;
    InotifyEvent e;
    while (in.GetEvent(&e)) out.emplace_back(e.GetMask(), e.GetName());
    return out;
}

class InotifyTest : public ::testing::Test {
protected:
    // Several tests read with nothing pending; on a blocking descriptor they would hang.
    void SetUp() override { in.SetNonBlock(true); }
    // Writing the file also opens, modifies and closes it; a watch on the directory with only
    // IN_CREATE in its mask still gets just one event.
    std::string Touch(const std::string& name) {
        const std::string path = dir / name;
        TestSupport::WriteFile(path, "x");
        return path;
    }
    // Added watches must outlive the instance (or be removed): they live here,
    // declared before it, so it is closed first.
    InotifyWatch& Watch(const std::string& path, int32_t mask, bool enabled = true) {
        watches.emplace_back(path, mask, enabled);
        return watches.back();
    }
    TestSupport::TempDir dir;
    // A list, because the instance refers to watches by address and some tests create a second
    // watch while the first is registered; growing a vector would move them.
    std::list<InotifyWatch> watches;
    Inotify in;
};

}  // namespace

TEST_F(InotifyTest, ReportsCreatedAndDeletedFilesInOrder) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE | IN_DELETE);
    in.Add(&watch);
    EXPECT_NE(watch.GetDescriptor(), -1);
    EXPECT_EQ(watch.GetInotify(), &in);
    EXPECT_EQ(in.FindWatch(watch.GetDescriptor()), &watch);
    EXPECT_EQ(in.FindWatch(dir.Path()), &watch);

    unlink(Touch("ttyACM0").c_str());
    ASSERT_TRUE(ReadEvents(in, 2));
    InotifyEvent first;
    // Peeking leaves the event in the queue, so Drain below still finds both.
    ASSERT_TRUE(in.PeekEvent(&first));
    EXPECT_EQ(first.GetDescriptor(), watch.GetDescriptor());
    EXPECT_EQ(first.GetWatch(), &watch);
    auto events = Drain(in);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], std::make_pair(uint32_t(IN_CREATE), std::string("ttyACM0")));
    EXPECT_EQ(events[1], std::make_pair(uint32_t(IN_DELETE), std::string("ttyACM0")));
}

TEST_F(InotifyTest, SamePathTwiceAndTheSameDirectoryByAnotherName) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    InotifyWatch& again = Watch(dir.Path(), IN_DELETE);
    auto e = Expect([&] { in.Add(&again); }, "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*): path already watched",
                    EBUSY);
    EXPECT_EQ(e.GetSource(), &in);

    // The slash makes the path text differ, so the lookup by path finds nothing. The kernel then
    // returns the existing descriptor for the same directory and replaces its mask, here with
    // IN_DELETE, so Add has to put the old mask back before it throws.
    InotifyWatch& slash = Watch(dir.Path() + "/", IN_DELETE);
    Expect([&] { in.Add(&slash); },
           "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*): path already watched (but defined another way)", EBUSY);
    EXPECT_EQ(slash.GetInotify(), nullptr);
    EXPECT_EQ(in.FindWatch(dir.Path() + "/"), nullptr);

    // The first watch's mask is back in force: creations seen, deletions not.
    unlink(Touch("a").c_str());
    Touch("b");
    ASSERT_TRUE(ReadEvents(in, 2));
    auto events = Drain(in);
    // Had the mask stayed IN_DELETE, the queue would hold the deletion of "a" instead of the two
    // creations.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, uint32_t(IN_CREATE));
    EXPECT_EQ(events[1], std::make_pair(uint32_t(IN_CREATE), std::string("b")));
}

TEST_F(InotifyTest, MissingPathCannotBeWatched) {
    InotifyWatch& watch = Watch(dir / "missing", IN_CREATE);
    // The error number is the kernel's own, passed on in the exception.
    Expect([&] { in.Add(&watch); }, "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*): adding watch failed", ENOENT);
    EXPECT_EQ(in.FindWatch(dir / "missing"), nullptr);
}

TEST_F(InotifyTest, DisabledWatchCountsAsWatchedButSeesNothingUntilEnabled) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE, false);
    // Registers the path without a kernel watch, so the descriptor stays -1 although lookups by
    // path succeed.
    in.Add(&watch);
    EXPECT_EQ(watch.GetDescriptor(), -1);
    EXPECT_EQ(in.FindWatch(dir.Path()), &watch);
    InotifyWatch& again = Watch(dir.Path(), IN_CREATE);
    Expect([&] { in.Add(&again); }, "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*): path already watched", EBUSY);

    Touch("unseen");
    in.WaitForEvents(true);
    EXPECT_EQ(in.GetEventCount(), 0u);

    // On a registered watch this creates the kernel watch. Changes made before it are lost, so
    // "unseen" does not turn up later.
    watch.SetEnabled(true);
    EXPECT_NE(watch.GetDescriptor(), -1);
    Touch("seen");
    ASSERT_TRUE(ReadEvents(in, 1));
    EXPECT_EQ(Drain(in)[0].second, "seen");

    // Drops the kernel watch but keeps the registration, so the path stays taken.
    watch.SetEnabled(false);
    EXPECT_EQ(watch.GetDescriptor(), -1);
    EXPECT_EQ(in.FindWatch(dir.Path()), &watch);
}

TEST_F(InotifyTest, NonBlockingReadWithNothingPendingReturnsAtOnce) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    // With nothing pending a non-blocking read fails with EAGAIN; this has to end as an empty
    // queue and not as an exception.
    in.WaitForEvents(false);
    EXPECT_EQ(in.GetEventCount(), 0u);
    // O_NONBLOCK is a status flag read with F_GETFL, while close-on-exec is a descriptor flag read
    // with F_GETFD.
    EXPECT_NE(fcntl(in.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
    in.SetNonBlock(false);
    EXPECT_EQ(fcntl(in.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
    in.SetCloseOnExec(true);
    EXPECT_NE(fcntl(in.GetDescriptor(), F_GETFD) & FD_CLOEXEC, 0);
    in.SetCloseOnExec(false);
    EXPECT_EQ(fcntl(in.GetDescriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(InotifyTest, OneShotWatchIsDisabledByItsFirstEvent) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE | IN_ONESHOT);
    in.Add(&watch);
    Touch("one");
    // The kernel drops a one-shot watch after its first event, so this file is not reported.
    Touch("two");
    ASSERT_TRUE(ReadEvents(in, 1));
    in.WaitForEvents(true);  // the kernel's IN_IGNORED for the spent watch is skipped
    EXPECT_EQ(in.GetEventCount(), 1u);
    EXPECT_FALSE(watch.IsEnabled());
    EXPECT_EQ(watch.GetDescriptor(), -1);
    EXPECT_EQ(in.FindWatch(dir.Path()), &watch) << "its path stays taken until removed";
    Expect([&] { watch.__Disable(); }, "void Toolkit::InotifyWatch::__Disable(): event cannot occur on disabled watch",
           EINVAL);
    // Removal has to work although the kernel watch is already gone and the descriptor is -1.
    in.Remove(&watch);
    EXPECT_EQ(in.FindWatch(dir.Path()), nullptr);
}

TEST_F(InotifyTest, RemovedDirectoryDisablesItsWatch) {
    const std::string sub = dir / "sub";
    mkdir(sub.c_str(), 0700);
    InotifyWatch& watch = Watch(sub, IN_DELETE_SELF);
    in.Add(&watch);
    rmdir(sub.c_str());
    ASSERT_TRUE(ReadEvents(in, 2));
    auto events = Drain(in);
    EXPECT_EQ(events[0].first, uint32_t(IN_DELETE_SELF));
    // Unlike the IN_IGNORED after a one-shot event, this one is queued for the caller, and the
    // watch ends up disabled.
    EXPECT_EQ(events[1].first, uint32_t(IN_IGNORED));
    EXPECT_FALSE(watch.IsEnabled());
}

TEST_F(InotifyTest, EventOnAWatchedFileHasAnEmptyName) {
    // Created before the watch is added, because the kernel can only watch a path that exists.
    const std::string file = Touch("file");
    InotifyWatch& watch = Watch(file, IN_MODIFY);
    in.Add(&watch);
    // The temporary stream is destroyed at the end of the statement, which flushes the text, so
    // the change has happened before the read.
    std::ofstream(file, std::ios::app) << "more";
    ASSERT_TRUE(ReadEvents(in, 1));
    InotifyEvent e;
    ASSERT_TRUE(in.GetEvent(&e));
    EXPECT_EQ(e.GetMask(), uint32_t(IN_MODIFY));
    // The kernel supplies a name only for entries inside a watched directory.
    EXPECT_TRUE(e.GetName().empty());
}

TEST_F(InotifyTest, RemoveStopsEventsAndFreesTheWatch) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    in.Remove(&watch);
    EXPECT_EQ(watch.GetDescriptor(), -1);
    EXPECT_EQ(watch.GetInotify(), nullptr);
    EXPECT_EQ(in.FindWatch(dir.Path()), nullptr);
    Touch("after");
    // The kernel answers a removed watch with IN_IGNORED; it must not reach the queue, so the
    // count stays 0.
    in.WaitForEvents(true);
    EXPECT_EQ(in.GetEventCount(), 0u);
    in.Add(&watch);  // free again, so it can be added again
    EXPECT_EQ(watch.GetInotify(), &in);
}

TEST_F(InotifyTest, SetMaskChangesWhatAnActiveWatchSees) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    // Takes effect in the kernel at once, so creating x goes unreported and only its deletion
    // arrives.
    watch.SetMask(IN_DELETE);
    EXPECT_EQ(watch.GetMask(), uint32_t(IN_DELETE));
    unlink(Touch("x").c_str());
    ASSERT_TRUE(ReadEvents(in, 1));
    EXPECT_EQ(Drain(in), (std::vector<std::pair<uint32_t, std::string>>{{IN_DELETE, "x"}}));

    // Building a watch does not check the path; a missing one matters only when the watch is
    // added.
    InotifyWatch free("/nonexistent", IN_CREATE);
    free.SetMask(IN_DELETE);  // not active: only stored
    EXPECT_EQ(free.GetMask(), uint32_t(IN_DELETE));
}

TEST_F(InotifyTest, EventQueueAccess) {
    InotifyEvent e;
    EXPECT_FALSE(in.GetEvent(&e));
    EXPECT_FALSE(in.PeekEvent(&e));
    // A failed call leaves the event with its initial values, mask 0 and descriptor -1.
    EXPECT_EQ(e.GetMask(), 0u);
    EXPECT_EQ(e.GetDescriptor(), -1);
    // The null check comes before the look at the queue, which is still empty here.
    Expect([&] { in.GetEvent(nullptr); },
           "bool Toolkit::Inotify::GetEvent(Toolkit::InotifyEvent*): null pointer to event", EINVAL);
    Expect([&] { in.PeekEvent(nullptr); },
           "bool Toolkit::Inotify::PeekEvent(Toolkit::InotifyEvent*): null pointer to event", EINVAL);

    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    Touch("p");
    ASSERT_TRUE(ReadEvents(in, 1));
    InotifyEvent a, b;
    ASSERT_TRUE(in.PeekEvent(&a));
    ASSERT_TRUE(in.PeekEvent(&b));
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(in.GetEventCount(), 1u);
}

TEST_F(InotifyTest, AfterCloseOperationsFailButQueuedEventsRemain) {
    InotifyWatch& watch = Watch(dir.Path(), IN_CREATE);
    in.Add(&watch);
    Touch("before");
    // Moves the event from the kernel into the instance's own queue, which is why it survives the
    // close.
    ASSERT_TRUE(ReadEvents(in, 1));
    in.Close();
    // A second Close must do nothing and must not throw.
    in.Close();
    EXPECT_EQ(in.GetDescriptor(), -1);
    // Closing also detaches the registered watches, so none of them keeps a pointer to the
    // instance.
    EXPECT_EQ(watch.GetInotify(), nullptr);
    EXPECT_EQ(watch.GetDescriptor(), -1);
    const std::string add = "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*): invalid file descriptor";
    Expect([&] { in.Add(&watch); }, add, EBUSY);
    Expect([&] { in.Remove(&watch); }, "void Toolkit::Inotify::Remove(Toolkit::InotifyWatch*): invalid file descriptor",
           EBUSY);
    Expect([&] { in.SetNonBlock(true); }, "void Toolkit::Inotify::SetNonBlock(bool): invalid file descriptor", EBUSY);
    Expect([&] { in.SetCloseOnExec(true); }, "void Toolkit::Inotify::SetCloseOnExec(bool): invalid file descriptor",
           EBUSY);
    // Here the failure comes from the read itself, hence EBADF and not the EBUSY of the calls
    // above.
    Expect([&] { in.WaitForEvents(true); }, "void Toolkit::Inotify::WaitForEvents(bool): reading events failed", EBADF);
    InotifyEvent e;
    EXPECT_TRUE(in.GetEvent(&e));
    EXPECT_EQ(e.GetName(), "before");
}

TEST(InotifyEvent, IsType) {
    // All bits of the second argument must be set in the first: 0x18 contains 0x8, but 0x8 lacks
    // the 0x10 of 0x18. A second argument of 0 never matches.
    EXPECT_TRUE(InotifyEvent::IsType(0x18, 0x8));
    EXPECT_FALSE(InotifyEvent::IsType(0x8, 0x18));
    EXPECT_FALSE(InotifyEvent::IsType(0xFFFFFFFF, 0));
    EXPECT_FALSE(InotifyEvent::IsType(0, 0));
}

TEST(InotifyEvent, DumpTypes) {
    // A combined name replaces its parts when all of them are set: 0x18 is 0x8 and 0x10 and gives
    // IN_CLOSE. The names follow a fixed order and not the bit values, so IN_CREATE (0x100) comes
    // before IN_CLOSE_WRITE (0x8).
    struct Case {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0x108, "IN_CREATE,IN_CLOSE_WRITE"},
        {IN_CREATE | IN_ISDIR, "IN_CREATE,IN_ISDIR"},
        {0xFFF, "IN_ALL_EVENTS"},
        {0x18, "IN_CLOSE"},
        {0xC0, "IN_MOVE"},
        {IN_MOVED_TO | IN_MOVE_SELF, "IN_MOVE_SELF,IN_MOVED_TO"},
        {IN_ALL_EVENTS | IN_IGNORED | IN_ONESHOT, "IN_ALL_EVENTS,IN_IGNORED,IN_ONESHOT"},
        {IN_Q_OVERFLOW | IN_UNMOUNT | IN_DONT_FOLLOW | IN_ONLYDIR, "IN_UNMOUNT,IN_Q_OVERFLOW,IN_DONT_FOLLOW,IN_ONLYDIR"},
        {0, ""},
    };
    for (const auto& c : cases) {
        // The old text must be replaced even for mask 0, which yields an empty string.
        std::string text = "stale";
        InotifyEvent::DumpTypes(c.mask, text);
        EXPECT_EQ(text, c.text) << std::hex << c.mask;
    }
}

TEST(InotifyEvent, GetMaskByName) {
    EXPECT_EQ(InotifyEvent::GetMaskByName("IN_MOVE"), 0xC0u);
    // Names are matched with case, and an unknown name gives 0.
    EXPECT_EQ(InotifyEvent::GetMaskByName("in_move"), 0u);
    EXPECT_EQ(InotifyEvent::GetMaskByName("IN_ALL_EVENTS"), 0xFFFu);
    EXPECT_EQ(InotifyEvent::GetMaskByName("IN_MOVE_SELF"), 0x800u);
    EXPECT_EQ(InotifyEvent::GetMaskByName(""), 0u);
}

TEST(InotifyCapabilities, PathsAndLimitsFromProc) {
    EXPECT_EQ(Inotify::GetCapabilityPath(Toolkit::MaxQueuedEvents), "/proc/sys/fs/inotify/max_queued_events");
    EXPECT_EQ(Inotify::GetCapabilityPath(Toolkit::MaxUserInstances), "/proc/sys/fs/inotify/max_user_instances");
    EXPECT_EQ(Inotify::GetCapabilityPath(Toolkit::MaxUserWatches), "/proc/sys/fs/inotify/max_user_watches");
    auto e = Expect([] { Inotify::GetCapabilityPath(static_cast<Toolkit::InotifyCapability_t>(3)); },
                    "static std::string Toolkit::Inotify::GetCapabilityPath(Toolkit::InotifyCapability_t): unknown "
                    "capability type",
                    EINVAL);
    // The function is static, so there is no instance to name as the source.
    EXPECT_EQ(e.GetSource(), nullptr);

    for (auto cap : {Toolkit::MaxQueuedEvents, Toolkit::MaxUserInstances, Toolkit::MaxUserWatches}) {
        unsigned expected = 0;
        // Reads the number directly from /proc, so the test does not depend on the limits of the
        // machine.
        std::ifstream(Inotify::GetCapabilityPath(cap)) >> expected;
        EXPECT_EQ(Inotify::GetCapability(cap), expected);
    }
}

TEST(InotifyCapabilities, WritingALimitSucceedsOrReportsWhy) {
    const uint32_t current = Inotify::GetCapability(Toolkit::MaxUserWatches);
    try {
        Inotify::SetCapability(Toolkit::MaxUserWatches, current);  // no change either way
        EXPECT_EQ(Inotify::GetCapability(Toolkit::MaxUserWatches), current);
    } catch (const InotifyException& e) {
        // Without administrator rights, or with /proc/sys read-only.
        EXPECT_EQ(e.GetMessage(),
                  "static void Toolkit::Inotify::SetCapability(Toolkit::InotifyCapability_t, uint32_t): cannot set "
                  "capability");
        // The number depends on what prevented the write, so only its presence is checked.
        EXPECT_NE(e.GetErrorNumber(), 0);
    }
}

// The /dev watch lives as long as discovery: started programs must not hold it.
TEST(Inotify, DescriptorIsNotInheritedByStartedPrograms) {
    // Nothing here calls SetCloseOnExec, so the descriptor has to be closed to started programs
    // from construction on.
    Inotify notify;
    const std::string seen = TestSupport::DescriptorsOfAStartedProgram();
    ASSERT_NE(std::string::npos, seen.find("/proc/")) << seen;
    // Under /proc an inotify descriptor links to a name containing "inotify", which is what the
    // search relies on.
    EXPECT_EQ(std::string::npos, seen.find("inotify")) << seen;
}
