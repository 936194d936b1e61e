#include <gtest/gtest.h>

#include <atomic>

#include "DetectionFixture.h"
#include "portscan/Checking.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/Port.h"

using namespace Detection;
using namespace DetectionTest;

namespace {

// The table, the manager and the checking; discovery is not started, so the
// jobs never probe and the pool and pinning can be looked at in peace.
class CheckingTest : public ::testing::Test {
protected:
    void SetUp() override {
        PortManager::CreateInstance();
        DiscoveryPluginManager::CreateInstance();
        Checking::CreateInstance();
        DiscoveryControl::CreateInstance();
    }
    void TearDown() override {
        // The workers read the control's singleton in every probe: join them
        // before it goes (a started control would do this in its Stop).
        Checking::GetInstance()->OnDiscoveryRunning(false);
        DiscoveryControl::ReleaseInstance();
        Checking::ReleaseInstance();
        DiscoveryPluginManager::ReleaseInstance();
        PortManager::ReleaseInstance();
    }
    void Port(uint16_t id, const W& instancePath, Features features, bool single, bool power = false) {
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.instancePath = instancePath;
        locker.GetPort()->info.features = features;
        locker.GetPort()->info.singlethreadchecking = single;
        locker.GetPort()->info.powerport = power;
    }
};

}  // namespace

TEST_F(CheckingTest, PortsWithoutCapabilitiesOrPowerPortsGetNoJob) {
    Toolkit::smart_ptr<Checking> checking = Checking::GetInstance();
    Port(1, L"USB\\VID_1234&PID_5678&MI_00\\1_a", 0, false);
    Port(2, L"USB\\VID_1234&PID_5678&MI_01\\2_b", 0x10000, false, true);
    checking->OnPortFound(1);
    checking->OnPortFound(2);
    checking->OnPortFound(900);
    EXPECT_EQ(0u, checking->GetJobCount());
    EXPECT_EQ(0u, checking->GetWorkerCount());
}

TEST_F(CheckingTest, PoolGrowsWithJobsAndDevicesArePinnedToOneWorker) {
    Toolkit::smart_ptr<Checking> checking = Checking::GetInstance();
    Port(1, L"USB\\VID_1234&PID_5678&MI_00\\42496_ttyACM0", 0x10000, true);
    checking->OnPortFound(1);
    EXPECT_EQ(2u, checking->GetWorkerCount());  // never fewer than two
    Port(2, L"USB\\VID_1234&PID_5678&MI_02\\42497_ttyACM1", 0x10000, true);
    Port(3, L"USB\\VID_AAAA&PID_0001&MI_00\\42498_ttyACM2", 0x10000, true);
    Port(4, L"/dev/ttyS0", 0x10000, true);
    Port(5, L"USB\\VID_AAAA&PID_0001&MI_01\\42499_ttyACM3", 0x10000, false);
    for (uint16_t id : {2, 3, 4, 5}) checking->OnPortFound(id);
    EXPECT_EQ(5u, checking->GetJobCount());
    EXPECT_EQ(5u, checking->GetWorkerCount());

    unsigned w1 = checking->GetJobWorker(1);
    EXPECT_EQ(1u, w1);                            // fewest hosts, lowest id
    EXPECT_EQ(w1, checking->GetJobWorker(2));     // same device, same worker
    EXPECT_EQ(2u, checking->GetJobWorker(3));     // another device: the next least busy
    EXPECT_EQ(3u, checking->GetJobWorker(4));     // no vendor: pinned under "DispatchError"
    EXPECT_EQ(0u, checking->GetJobWorker(5));     // not single-thread: any worker

    // A second announcement keeps the job; a lost port drops it.
    checking->OnPortFound(2);
    EXPECT_EQ(5u, checking->GetJobCount());
    checking->OnPortLost(2);
    checking->OnPortLost(77);
    EXPECT_EQ(4u, checking->GetJobCount());
    EXPECT_EQ(0u, checking->GetJobWorker(2));
}

TEST_F(CheckingTest, StoppingEmptiesThePoolAndTheJobs) {
    Toolkit::smart_ptr<Checking> checking = Checking::GetInstance();
    Port(1, L"USB\\VID_1234&PID_5678&MI_00\\42496_ttyACM0", 0x10000, false);
    checking->OnPortFound(1);
    checking->OnDiscoveryRunning(false);
    EXPECT_EQ(0u, checking->GetWorkerCount());
    EXPECT_EQ(0u, checking->GetJobCount());
    // Found again after a restart: a new job and a new pool.
    checking->OnDiscoveryRunning(true);
    checking->OnPortFound(1);
    EXPECT_EQ(1u, checking->GetJobCount());
    EXPECT_EQ(2u, checking->GetWorkerCount());
}

namespace {

class StartCounter : public Toolkit::BackgroundOperationHandler {
public:
    void OnOperationStarted() override { ++started; }
    void OnOperationEnded() override { ++ended; }
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
};

Toolkit::smart_ptr<StartCounter> CountStarts(Toolkit::smart_ptr<CheckingOperation> job) {
    Toolkit::smart_ptr<StartCounter> counter(new StartCounter);
    job->Toolkit::EventNotifier<Toolkit::BackgroundOperationHandler>::AddListener(
        counter.StaticCast<Toolkit::BackgroundOperationHandler>());
    return counter;
}

}  // namespace

// A due job pinned to a worker that is busy elsewhere (here: to none of the
// running ones) stays queued; the other workers neither take nor start it.
TEST_F(CheckingTest, WorkersLeaveAJobPinnedToAnotherWorkerInTheQueue) {
    Toolkit::smart_ptr<CheckingProcess> first(new CheckingProcess(1));
    Toolkit::smart_ptr<CheckingProcess> second(new CheckingProcess(*first, 2));

    Toolkit::smart_ptr<CheckingOperation> pinned(new CheckingOperation(801, 3));
    Toolkit::smart_ptr<StartCounter> pinnedStarts = CountStarts(pinned);
    Toolkit::smart_ptr<CheckingOperation> unpinned(new CheckingOperation(802, 0));
    unpinned->SetPeriodicity(20);
    Toolkit::smart_ptr<StartCounter> unpinnedRuns = CountStarts(unpinned);
    first->AddOperation(pinned, true);
    first->AddOperation(unpinned, true);

    // Each run of the unpinned job is a pass of some worker over the pinned one.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return unpinnedRuns->ended >= 8; }, std::chrono::seconds(20)));
    EXPECT_EQ(0, pinnedStarts->started);

    first->Stop();
    second->Stop();
    pinned->CancelOperation();
    unpinned->CancelOperation();
}
