#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "portscan/Port.h"
#include "testsupport/TestEnv.h"

using namespace Detection;
using W = TString<wchar_t>;

namespace {

class PortTableTest : public ::testing::Test {
protected:
    void SetUp() override { PortManager::CreateInstance(); }
    void TearDown() override { PortManager::ReleaseInstance(); }
    Toolkit::smart_ptr<PortManager> Table() { return PortManager::GetInstance(); }

    // Marks an id as present under a path, as the discovery thread would.
    void Present(uint16_t id, const W& path) {
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.present = true;
        locker.GetPort()->status.instancePath = path;
    }
};

const W kAcm0 = L"USB\\VID_ABCD&PID_1234&MI_00\\34816_ttyACM0";
const W kAcm1 = L"USB\\VID_ABCD&PID_1234&MI_02\\34817_ttyACM1";

}  // namespace

TEST_F(PortTableTest, RecordsAreIndexedByIdAndOutOfRangeIdsHaveNone) {
    for (uint16_t id : {0, 1, 499, 500, 899}) {
        PortLocker locker(id, 0);
        ASSERT_TRUE(locker.GetPort().IsValid()) << id;
        EXPECT_EQ(id, locker.GetPort()->id);
        EXPECT_FALSE(locker.GetPort()->status.present);
        EXPECT_EQ(0u, locker.GetPort()->info.features);
    }
    EXPECT_FALSE(Table()->Lock(900, 0).IsValid());
    EXPECT_FALSE(Table()->Lock(0xFFFF, Toolkit::INFINITE_TIMEOUT).IsValid());
    EXPECT_FALSE(Table()->RequestPortAccess(900, 0));
    Table()->Unlock(900);
    Table()->ReleasePortAccess(900);
}

TEST_F(PortTableTest, RangesAreInclusiveAndZeroBelongsToNone) {
    struct Case {
        uint16_t id;
        bool com, user;
    } cases[] = {{0, false, false}, {1, true, false}, {499, true, false}, {500, false, true}, {899, false, true},
                 {900, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.com, PortManager::IsPortInRange(c.id, PortManager::ComPortsRange)) << c.id;
        EXPECT_EQ(c.user, PortManager::IsPortInRange(c.id, PortManager::UserPortsRange)) << c.id;
    }
}

TEST_F(PortTableTest, KnownPathKeepsItsIdAndNewPathsGetTheLowestFreeOne) {
    uint16_t a = Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0);
    EXPECT_EQ(1, a);
    Present(a, kAcm0);
    // Same scan, same path: same id; a new path: the next unclaimed id.
    EXPECT_EQ(a, Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0));
    uint16_t b = Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm1);
    EXPECT_EQ(2, b);
    // A claimed but not yet written id is not handed out twice.
    EXPECT_EQ(3, Table()->FindFreePortInRange(PortManager::ComPortsRange, L"USB\\VID_0000&PID_0000&MI_00\\1088_ttyS0"));
    // Letter case does not matter for the match.
    W lower = kAcm0;
    lower.ToLower();
    EXPECT_EQ(a, Table()->FindFreePortInRange(PortManager::ComPortsRange, lower));
}

TEST_F(PortTableTest, UnpluggedDeviceGetsItsOldIdBack) {
    uint16_t a = Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0);
    Present(a, kAcm0);
    {
        // Lost: present and seen cleared, the path stays in the record.
        PortLocker locker(a, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.present = false;
        locker.GetPort()->status.seen = false;
    }
    EXPECT_EQ(a, Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0));
}

TEST_F(PortTableTest, FullRangeGivesZero) {
    for (unsigned id = 1; id <= 499; ++id) Present(static_cast<uint16_t>(id), W(L"p") + W(std::to_wstring(id)));
    EXPECT_EQ(0, Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0));
    EXPECT_EQ(17, Table()->FindFreePortInRange(PortManager::ComPortsRange, L"P17"));
}

TEST_F(PortTableTest, KnownPathSearchWaitsForABusyEntry) {
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        PortLocker locker(1, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.instancePath = kAcm0;
        locked = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return locked.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    // The path is written while the entry is locked: the search must wait for
    // it rather than hand out another id.
    EXPECT_EQ(1, Table()->FindFreePortInRange(PortManager::ComPortsRange, kAcm0));
    releaser.join();
    holder.join();
}

TEST_F(PortTableTest, AccessTokenIsExclusiveUntilReleased) {
    EXPECT_TRUE(Table()->RequestPortAccess(5, 0));
    EXPECT_FALSE(Table()->RequestPortAccess(5, 0));
    EXPECT_FALSE(Table()->RequestPortAccess(5, 250));
    // Another port's token and the record lock are independent.
    EXPECT_TRUE(Table()->RequestPortAccess(6, 0));
    EXPECT_TRUE(PortLocker(5, 0).GetPort().IsValid());
    Table()->ReleasePortAccess(5);
    EXPECT_TRUE(Table()->RequestPortAccess(5, 0));
    // A holder on another thread: the waiter gets it once it is given back.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Table()->ReleasePortAccess(5);
    });
    EXPECT_TRUE(Table()->RequestPortAccess(5, 5000));
    giver.join();
}

// A port given back and asked for again at once by its holder (a device
// channel between two jobs) goes first to whoever was already waiting for it
// (a port's probe): otherwise a busy channel keeps a port that no longer
// answers from ever being probed, and so from ever being declared lost.
TEST_F(PortTableTest, AccessGivenBackGoesToTheWaiterBeforeALaterRequest) {
    ASSERT_TRUE(Table()->RequestPortAccess(5, 0));
    std::atomic<bool> probed{false};
    std::thread probe([&] {
        probed = Table()->RequestPortAccess(5, 5000);
        if (probed) Table()->ReleasePortAccess(5);
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Table()->GetAccessWaiters(5) == 1; }, std::chrono::seconds(30)));
    Table()->ReleasePortAccess(5);
    const bool again = Table()->RequestPortAccess(5, 10000);
    const bool probeDone = probed.load();
    probe.join();
    EXPECT_TRUE(probed) << "the waiting probe never had the port";
    EXPECT_TRUE(again) << "the holder's request once the probe gave the port back";
    EXPECT_TRUE(probeDone) << "the later request was served first";
    EXPECT_EQ(0u, Table()->GetAccessWaiters(5));
    Table()->ReleasePortAccess(5);
}

// A waiter whose time ran out leaves the line: it keeps no later waiter from
// the token.
TEST_F(PortTableTest, AWaiterWhoseTimeRanOutLeavesTheLine) {
    ASSERT_TRUE(Table()->RequestPortAccess(5, 0));
    EXPECT_FALSE(Table()->RequestPortAccess(5, 250));
    EXPECT_EQ(0u, Table()->GetAccessWaiters(5));
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        waited = Table()->RequestPortAccess(5, 5000);
        if (waited) Table()->ReleasePortAccess(5);
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Table()->GetAccessWaiters(5) == 1; }, std::chrono::seconds(30)));
    Table()->ReleasePortAccess(5);
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(Table()->RequestPortAccess(5, 0)) << "the token after the waiter gave it back";
    Table()->ReleasePortAccess(5);
}

TEST_F(PortTableTest, TransportFollowsTheRecordsKind) {
    PortLocker locker(7, 0);
    Toolkit::smart_ptr<Port> port = locker.GetPort();
    port->status.devicePath = L"/nonexistent/ttyX";
    EXPECT_FALSE(port->GetTransport().IsValid());
    port->info.transport = TransportNull;
    Toolkit::smart_ptr<ComCore::ITransport> t = port->GetTransport();
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(W(L"/nonexistent/ttyX"), t->GetPortPath());
    // Every call gives a new, unopened transport.
    EXPECT_NE(t.Get(), port->GetTransport().Get());
    port->info.transport = TransportSerial;
    t = port->GetTransport();
    ASSERT_TRUE(t.IsValid());
    EXPECT_FALSE(t->Open());  // no such node, and no speed configured
    port->info.transport = 4;
    EXPECT_FALSE(port->GetTransport().IsValid());
}
