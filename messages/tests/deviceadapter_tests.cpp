// The device SMS store base and its operations, on a device over the simulated modem.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ChannelFixture.h"
#include "handset/Device.h"
#include "SmsPdus.h"
#include "textmsg/SmsDeviceAdapter.h"
#include "textmsg/SmsDeviceAdapterOperation.h"

using namespace Messages;
using namespace HandsetTest;
using Data::DataAdapterError;

namespace {

// Contains the bits 0x10008 that Operation asks for by default, but not 0x100000, which the
// refusal test uses to find no port.
const Detection::Features kModemPort = 0x1000B;

// A device store whose data operations are not the point here.
class TestStore : public SmsDeviceAdapter {
public:
    using SmsDeviceAdapter::SmsDeviceAdapter;

protected:
    // The data operations answer at once without going to the device, so what the tests see comes
    // from the base class and its operations.
    DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoImport(Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoExport(const Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoClear() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoClear(const Records&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoUpdate(const UpdateList&) override { return Data::DATA_ADAPTER_NOT_SUPPORTED; }
    DataAdapterError DoGetDataCount(unsigned long long&, unsigned long long&) override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoGetDataCount(SmsMemory, unsigned long long&, unsigned long long&) override {
        return Data::DATA_ADAPTER_OK;
    }
    DataAdapterError DoEnableReceivedSmsMonitoring(bool) override { return Data::DATA_ADAPTER_OK; }
};

// An operation that runs a body given by the test.
class TestOperation : public SmsDeviceAdapterOperation {
public:
    // The body may be empty. DoOperation then does nothing and the code stays the one the
    // operation started with.
    TestOperation(SmsDeviceAdapter& adapter, Detection::Features features, std::function<void(TestOperation&)> body)
        : SmsDeviceAdapterOperation(adapter, 0), m_features(features), m_body(std::move(body)) {}
    // Decides where the job can run: the device refuses it when no port offers these features.
    Detection::Features GetFeatures() const override { return m_features; }
    void DoOperation() override {
        if (m_body) m_body(*this);
    }
    // Called from the body, before the job ends, since ExecuteOperation reads the code once the
    // end is signalled.
    void SetCode(DataAdapterError code) { m_errorCode = code; }
    // Gives a reference, so the body sees what a listener wrote to the state.
    Data::DataProgressionState& State() { return m_state; }

private:
    Detection::Features m_features;
    // Lives as long as the operation. Locals that a body captures by reference must still exist
    // when the channel runs it.
    std::function<void(TestOperation&)> m_body;
};

// Asks for cancelling on each spinning report, by writing to the state it was given.
class CancellingListener : public Data::IDataProgression<Sms> {
public:
    void OnProgressSpinning(Data::DataProgressionState& state, const SmsHandle&) override {
        state = Data::DATA_PROGRESSION_CANCEL;
    }
};

// Keeps both messages of an update in the order they came, so that swapped arguments would show.
class UpdateListener : public Data::IDataAsyncEvent<Sms> {
public:
    void OnDataUpdated(SmsHandle first, SmsHandle second) override {
        order.push_back(first);
        order.push_back(second);
    }
    // Filled while the job runs and read after ExecuteOperation has returned, so it needs no lock.
    std::vector<SmsHandle> order;
};

// Gives each test a device with one simulated port and a store on top of it. The store refers to
// the device and the operations refer to the store, which fixes the order of teardown.
class DeviceAdapterTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        // The port is set up before the device is told to use it on the next lines.
        SetPort(1, 1, kModemPort, 0, true);
        m_device.reset(new Devices::Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters));
        m_device->AddPortToCommunicationChannel(1, kModemPort);
        m_store = Toolkit::smart_ptr<TestStore>(new TestStore(*m_device));
    }
    void TearDown() override {
        // The store goes before the device it refers to. Its destructor waits for operations still
        // alive; those held by locals of the test body are gone by now.
        m_store = Toolkit::smart_ptr<TestStore>();
        m_device.reset();
        ChannelFixture::TearDown();
    }

    // The operation keeps a reference to the store, not a handle, so it does not keep the store
    // alive by itself.
    Toolkit::smart_ptr<SmsDeviceAdapterOperation> Operation(std::function<void(TestOperation&)> body,
                                                            Detection::Features features = 0x10008) {
        return Toolkit::smart_ptr<SmsDeviceAdapterOperation>(new TestOperation(*m_store, features, std::move(body)));
    }

    std::unique_ptr<Devices::Device> m_device;
    Toolkit::smart_ptr<TestStore> m_store;
};

// Adding a memory again replaces its capacity. 30 + 100 gives 130; with DEVICE set to 0 the sum is
// 30. A capacity of 0 is still an entry, so the table counts as filled until it is cleared.
TEST_F(DeviceAdapterTest, MemoryTable) {
    EXPECT_FALSE(m_store->HasSupportedMemory());
    EXPECT_EQ(0u, m_store->SupportMemory(PDU_MEMORY_DEVICE));
    m_store->AddSupportedMemory(PDU_MEMORY_SIM, 30);
    m_store->AddSupportedMemory(PDU_MEMORY_DEVICE, 100);
    EXPECT_EQ(130u, m_store->SupportMemory(PDU_MEMORY_NONE));
    m_store->AddSupportedMemory(PDU_MEMORY_DEVICE, 0);
    EXPECT_TRUE(m_store->HasSupportedMemory());
    EXPECT_EQ(0u, m_store->SupportMemory(PDU_MEMORY_DEVICE));
    EXPECT_EQ(30u, m_store->SupportMemory(PDU_MEMORY_NONE));
    m_store->ClearSupportedMemories();
    EXPECT_FALSE(m_store->HasSupportedMemory());
}

TEST_F(DeviceAdapterTest, AnOperationRunsOnTheDeviceAndGivesItsCode) {
    // Written on the channel's thread and read on the test's. It starts at 0, so a body that did
    // not run would show.
    std::atomic<unsigned long> thread{0};
    auto op = Operation([&](TestOperation& o) {
        thread = Toolkit::Thread::GetCurrentId();
        o.SetCode(Data::DATA_ADAPTER_PARTIAL);
    });
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, m_store->ExecuteOperation(op));
    EXPECT_NE(0u, thread.load());
    // A different id shows that the job ran on the channel and not inside the caller.
    EXPECT_NE(Toolkit::Thread::GetCurrentId(), thread.load());
}

TEST_F(DeviceAdapterTest, CodesWhenNothingRuns) {
    // Nothing set by the body: the communication failure it starts with.
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, m_store->ExecuteOperation(Operation(nullptr)));
    // An empty handle is turned away before it is counted or queued.
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED,
              m_store->ExecuteOperation(Toolkit::smart_ptr<SmsDeviceAdapterOperation>()));
    // No port offers the feature asked for: refused at once, not waited for.
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, m_store->ExecuteOperation(Operation(nullptr, 0x100000)));
    // The refused operation was counted too, before the device turned it down, so its release has
    // to bring the count back. The wait allows for a channel that lets go of a finished job a
    // little later.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return m_store->GetLiveOperations() == 0; }));
}

// The listeners sit on the store, not on the operation, so what they receive has passed through
// the operation's forwarders.
TEST_F(DeviceAdapterTest, ForwardersReachTheStoreListeners) {
    Toolkit::smart_ptr<CancellingListener> canceller(new CancellingListener);
    Toolkit::smart_ptr<UpdateListener> updates(new UpdateListener);
    m_store->AddListener(canceller.StaticCast<Data::IDataProgression<Sms>>());
    m_store->AddListener(updates.StaticCast<Data::IDataAsyncEvent<Sms>>());
    PduHandle A = SmsTest::Part(L"a", 0, 0, 0).At(PDU_MEMORY_SIM, 1);
    PduHandle B = SmsTest::Part(L"b", 0, 0, 0).At(PDU_MEMORY_SIM, 2);
    SmsHandle first = Sms::Create(A, SmsTest::Decode(A));
    SmsHandle second = Sms::Create(B, SmsTest::Decode(B));
    // Starts as running, so a cancel found here can only have come through the listener.
    Data::DataProgressionState seen = Data::DATA_PROGRESSION_RUNNING;
    auto op = Operation([&](TestOperation& o) {
        o.State() = Data::DATA_PROGRESSION_RUNNING;
        o.SendProgressSpinning(o.State(), SmsHandle());
        seen = o.State();
        o.SendDataUpdated(first, second);
        o.SetCode(Data::DATA_ADAPTER_OK);
    });
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->ExecuteOperation(op));
    EXPECT_EQ(Data::DATA_PROGRESSION_CANCEL, seen);
    // One update leaves two entries, the first argument ahead of the second.
    ASSERT_EQ(2u, updates->order.size());
    EXPECT_EQ(first.Get(), updates->order[0].Get());
    EXPECT_EQ(second.Get(), updates->order[1].Get());
}

TEST_F(DeviceAdapterTest, AJobDroppedUnrunEndsItsWaiter) {
    // A job holds the channel; the store's operation waits in the queue.
    Toolkit::smart_ptr<BlockerJob> blocker(new BlockerJob(0x10000));
    ASSERT_TRUE(m_device->AddOperation(AsJob(blocker), true));
    // Waits until the blocker really runs; merely queued, it would not yet hold the channel.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return blocker->started.load(); }));
    std::atomic<bool> ran{false};
    auto op = Operation([&](TestOperation& o) {
        ran = true;
        o.SetCode(Data::DATA_ADAPTER_OK);
    });
    // ExecuteOperation blocks until the job ends or is dropped, so it gets a thread of its own.
    auto waiter = std::async(std::launch::async, [&] { return m_store->ExecuteOperation(op); });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_store->GetLiveOperations() == 1; }));
    // Cancelled while queued: the channel drops it without running it.
    op->CancelOperation();
    // Lets the blocker finish, so that the channel can go on to the cancelled operation.
    blocker->gate.Open();
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(30)));
    // The body would have set OK. The communication code together with the flag below shows that
    // it did not run.
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, waiter.get());
    EXPECT_FALSE(ran.load());
}

TEST_F(DeviceAdapterTest, AJobLeftWithoutAPortEndsItsWaiter) {
    Toolkit::smart_ptr<BlockerJob> blocker(new BlockerJob(0x10000));
    ASSERT_TRUE(m_device->AddOperation(AsJob(blocker), true));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return blocker->started.load(); }));
    auto op = Operation([](TestOperation& o) { o.SetCode(Data::DATA_ADAPTER_OK); });
    auto waiter = std::async(std::launch::async, [&] { return m_store->ExecuteOperation(op); });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_store->GetLiveOperations() == 1; }));
    // Runs beside the test, because taking the port away may have to wait for the blocker, which
    // is still held at its gate.
    std::thread unplug([&] { m_device->RemovePortFromCommunicationChannel(1); });
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(30)));
    // The store counts the job just before it queues it: an unplug in between
    // refuses the job (not supported), one after it drops it unrun.
    const Data::DataAdapterError code = waiter.get();
    EXPECT_TRUE(code == Data::DATA_ADAPTER_COMMUNICATION || code == Data::DATA_ADAPTER_NOT_SUPPORTED) << code;
    // Opened only after the waiter has its answer, which shows that the waiter does not depend on
    // the running job. The join has to come after this, or it could wait for the closed gate.
    blocker->gate.Open();
    unplug.join();
}

// The job has ended, but op still holds the operation, whose reference to the store would dangle
// if the store went first.
TEST_F(DeviceAdapterTest, DestructionWaitsForOperationsStillHeld) {
    auto op = Operation([](TestOperation& o) { o.SetCode(Data::DATA_ADAPTER_OK); });
    EXPECT_EQ(Data::DATA_ADAPTER_OK, m_store->ExecuteOperation(op));
    // The count goes down when an operation is released, not when it ends, so it is still 1.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return m_store->GetLiveOperations() == 1; }));
    std::atomic<bool> destroyed{false};
    // The destructor is expected to block, so it runs on another thread while the test goes on.
    std::thread destroyer([&] {
        m_store = Toolkit::smart_ptr<TestStore>();
        destroyed = true;
    });
    // Gives a destructor that does not wait the time to finish and set the flag, which the next
    // check would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(destroyed.load());
    // Dropping the last handle calls OperationDeleted, which takes the count to 0 and wakes the
    // destructor.
    op = Toolkit::smart_ptr<SmsDeviceAdapterOperation>();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return destroyed.load(); }));
    // Joined before the flag goes out of scope. TearDown then finds m_store already empty.
    destroyer.join();
}

}  // namespace
