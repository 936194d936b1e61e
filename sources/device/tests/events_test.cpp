// Unsolicited replies: the events manager alone, and a device whose jobs read
// them from the simulated modem.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <thread>

#include "ChannelFixture.h"
#include "handset/Device.h"
#include "testsupport/TestEnv.h"

using namespace Devices;
using namespace HandsetTest;
using Toolkit::smart_ptr;

namespace {

// Keeps the first line of each reply it gets and the thread it got it on.
class RecordingHandler : public ProtocolUnsolicitedReplyEventHandler {
public:
    explicit RecordingHandler(const char* token) : ProtocolUnsolicitedReplyEventHandler(token) {}
    void DoEvent(const ComCore::UnsolicitedReply& reply) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(reply.GetReplyLines().empty() ? "" : std::string(reply.GetReplyLines().front()));
        m_thread = Toolkit::Thread::GetCurrentId();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    unsigned long Thread() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    unsigned long m_thread = 0;
};

// Held in its call until its gate opens.
struct Held : ProtocolUnsolicitedReplyEventHandler {
    Held() : ProtocolUnsolicitedReplyEventHandler("HELD") {}
    void DoEvent(const ComCore::UnsolicitedReply&) override {
        entered = true;
        gate.Pass();
        left = true;
    }
    Gate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

ComCore::UnsolicitedReply Reply(const char* token, const char* line) {
    ComCore::UnsolicitedReply reply(token);
    reply.AddReplyLine(line);
    return reply;
}

size_t ThreadCount() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

const Detection::Features kEventsModemPort = 0x1000B;
const Detection::Features kEventsSecondPort = 0x10004;

class DeviceEventsTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        SetPort(1, 1, kEventsModemPort, 0, true);
        SetPort(2, 2, kEventsSecondPort, 1, false);
    }
    std::unique_ptr<Device> NewDevice() {
        return std::unique_ptr<Device>(new Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters));
    }
    // A device of both ports; a code put into the answer to `match` is read by
    // a job on the second port (no events), then another by a job on the modem
    // port (events). `passed`: the codes that reached a handler.
    void ReadACodeOnEachPort(const char* match, const char* onSecond, const char* onModem,
                             std::vector<std::string>& passed) {
        std::unique_ptr<Device> device = NewDevice();
        device->AddPortToCommunicationChannel(1, kEventsModemPort);
        device->AddPortToCommunicationChannel(2, kEventsSecondPort);
        EXPECT_EQ(2u, device->GetChannelCount());  // a multiplexed model: one channel per group
        smart_ptr<RecordingHandler> handler(new RecordingHandler("CIEV"));
        device->GetEventsManager()->AddEventHandler(handler.StaticCast<ProtocolUnsolicitedReplyEventHandler>());

        ASSERT_TRUE(m_sim->InjectInReply(match, 0, {onSecond}));
        smart_ptr<CommandJob> second = Command(CSQ, 0x4);
        ASSERT_TRUE(device->AddOperation(AsJob(second), true));
        ASSERT_TRUE(second->Wait(20000));
        EXPECT_EQ(2u, second->port.load());
        ASSERT_TRUE(m_sim->InjectInReply(match, 0, {onModem}));
        smart_ptr<CommandJob> first = Command(CSQ, 0x8);
        ASSERT_TRUE(device->AddOperation(AsJob(first), true));
        ASSERT_TRUE(first->Wait(20000));
        EXPECT_EQ(1u, first->port.load());
        EXPECT_TRUE(first->sent && second->sent);

        ASSERT_TRUE(TestSupport::WaitFor([&] { return handler->Lines().size() >= 1; }));
        passed = handler->Lines();
    }
};

}  // namespace

TEST(ProtocolEventsManager, RepliesReachTheirHandlerInOrderOnItsThread) {
    ProtocolEventsManager manager;
    smart_ptr<RecordingHandler> ring(new RecordingHandler("RING"));
    manager.AddEventHandler(ring.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(1u, manager.GetHandlersCount());
    manager.OnUnsolicitedReply(Reply("RING", "RING 1"));
    manager.OnUnsolicitedReply(Reply("CMTI", "+CMTI: \"SM\",1"));  // nobody's: dropped
    manager.OnUnsolicitedReply(Reply("RING", "RING 2"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return ring->Lines().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"RING 1", "RING 2"}), ring->Lines());
    EXPECT_EQ(manager.GetId(), ring->Thread());
}

// A handler replaced by a newer one of its token and removed later (its
// owner let go late) leaves the newer one in place: only the very handler
// that is registered is removed.
TEST(ProtocolEventsManager, OneHandlerPerTokenAndRemovalOfTheRegisteredOneOnly) {
    ProtocolEventsManager manager;
    smart_ptr<RecordingHandler> first(new RecordingHandler("CIEV"));
    smart_ptr<RecordingHandler> second(new RecordingHandler("CIEV"));
    smart_ptr<RecordingHandler> other(new RecordingHandler("CIEV"));
    manager.AddEventHandler(first.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    manager.AddEventHandler(second.StaticCast<ProtocolUnsolicitedReplyEventHandler>());  // replaces
    manager.AddEventHandler(smart_ptr<ProtocolUnsolicitedReplyEventHandler>());
    manager.AddEventHandler(smart_ptr<ProtocolUnsolicitedReplyEventHandler>(new RecordingHandler("")));
    EXPECT_EQ(1u, manager.GetHandlersCount());
    manager.OnUnsolicitedReply(Reply("CIEV", "+CIEV: 2,3"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return second->Lines().size() == 1; }));
    EXPECT_TRUE(first->Lines().empty());

    // The replaced one and a stranger of the same token remove nothing.
    manager.RemoveEventHandler(first.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    manager.RemoveEventHandler(other.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(1u, manager.GetHandlersCount());
    manager.OnUnsolicitedReply(Reply("CIEV", "+CIEV: 2,4"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return second->Lines().size() == 2; }))
        << "the registered handler was removed by another of its token";
    EXPECT_TRUE(first->Lines().empty());

    manager.RemoveEventHandler(second.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(0u, manager.GetHandlersCount());
}

TEST(ProtocolEventsManager, AHandlerRegisteredAfterTheReplyWasQueuedStillGetsIt) {
    smart_ptr<RecordingHandler> handler(new RecordingHandler("CIEV"));
    {
        ProtocolEventsManager manager;
        // Keep the thread busy in a handler of another token while the reply waits.
        struct Slow : ProtocolUnsolicitedReplyEventHandler {
            Slow() : ProtocolUnsolicitedReplyEventHandler("SLOW") {}
            void DoEvent(const ComCore::UnsolicitedReply&) override {
                entered = true;
                gate.Pass();
            }
            Gate gate;
            std::atomic<bool> entered{false};
        };
        smart_ptr<Slow> slow(new Slow());
        manager.AddEventHandler(slow.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
        manager.OnUnsolicitedReply(Reply("SLOW", "SLOW"));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return slow->entered.load(); }));
        manager.OnUnsolicitedReply(Reply("CIEV", "+CIEV: 1,5"));
        manager.AddEventHandler(handler.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
        slow->gate.Open();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return handler->Lines().size() == 1; }));
    }
    EXPECT_EQ(1u, handler->Lines().size());
}

// A device stops its events thread before it lets go of what the handlers
// call: the stop returns only once the call in progress has, and nothing
// queued or read later is delivered.
TEST(ProtocolEventsManager, StopWaitsForTheCallInProgressAndDropsTheRest) {
    ProtocolEventsManager manager;
    smart_ptr<Held> held(new Held());
    smart_ptr<RecordingHandler> later(new RecordingHandler("CIEV"));
    manager.AddEventHandler(held.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    manager.AddEventHandler(later.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    manager.OnUnsolicitedReply(Reply("HELD", "HELD"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return held->entered.load(); }));
    manager.OnUnsolicitedReply(Reply("CIEV", "+CIEV: 1,5"));

    std::atomic<bool> leftWhenStopped{false};
    std::thread stopper([&] {
        manager.Stop();
        leftWhenStopped = held->left.load();
    });
    const bool stopping = TestSupport::WaitFor([&] { return manager.IsStopping(); });
    held->gate.Open();
    stopper.join();
    EXPECT_TRUE(stopping);
    EXPECT_TRUE(leftWhenStopped) << "the stop returned while a handler was still in its call";
    EXPECT_FALSE(manager.IsRunning());
    manager.OnUnsolicitedReply(Reply("CIEV", "+CIEV: 1,4"));
    EXPECT_TRUE(later->Lines().empty());
}

TEST_F(DeviceEventsTest, AnUnsolicitedCodeReachesItsHandlerOnTheDispatcherThread) {
    std::unique_ptr<Device> device = NewDevice();
    device->AddPortToCommunicationChannel(1, kEventsModemPort);
    EXPECT_FALSE(device->GetPollingJob().IsValid());

    smart_ptr<RecordingHandler> handler(new RecordingHandler("CIEV"));
    device->AddProtocolEventHandler(handler.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    ASSERT_TRUE(device->GetPollingJob().IsValid());
    // The polling job keeps the port busy; the code arrives between two polls.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Count(1, "AT") >= 1; }));
    ASSERT_TRUE(m_sim->InjectUrc({"+CIEV: 2,3"}));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return handler->Lines().size() == 1; }));
    EXPECT_EQ("+CIEV: 2,3", handler->Lines().front());
    EXPECT_EQ(device->GetEventsManager()->GetId(), handler->Thread());
}

TEST_F(DeviceEventsTest, ThePollingJobLivesWhileHandlersExist) {
    std::unique_ptr<Device> device = NewDevice();
    device->AddPortToCommunicationChannel(1, kEventsModemPort);
    smart_ptr<RecordingHandler> a(new RecordingHandler("CIEV"));
    smart_ptr<RecordingHandler> b(new RecordingHandler("CMTI"));
    device->AddProtocolEventHandler(a.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    smart_ptr<CommunicationJob> poller = device->GetPollingJob();
    ASSERT_TRUE(poller.IsValid());
    EXPECT_EQ(1000u, poller->GetPeriodicity());
    device->AddProtocolEventHandler(b.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(poller.Get(), device->GetPollingJob().Get());  // still the one job
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Count(1, "AT") >= 2; }));

    device->RemoveProtocolEventHandler(a.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(poller.Get(), device->GetPollingJob().Get());
    EXPECT_FALSE(poller->IsOperationCanceled());

    device->RemoveProtocolEventHandler(b.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_FALSE(device->GetPollingJob().IsValid());
    EXPECT_TRUE(poller->IsOperationCanceled());
    // Dropped from the queue: only this test still holds it.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return poller.UseCount() == 1; }));

    // A new first handler starts a new polling job.
    device->AddProtocolEventHandler(a.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    ASSERT_TRUE(device->GetPollingJob().IsValid());
    EXPECT_NE(poller.Get(), device->GetPollingJob().Get());
}

TEST_F(DeviceEventsTest, OnlyPortsThatCarryEventsFeedTheDispatcher) {
    std::vector<std::string> passed;
    ASSERT_NO_FATAL_FAILURE(ReadACodeOnEachPort("^AT\\+CSQ$", "+CIEV: 9,9", "+CIEV: 2,4", passed));
    // Replies are dispatched in order: had the first one been passed on, it would be here first.
    EXPECT_EQ((std::vector<std::string>{"+CIEV: 2,4"}), passed);
}

// A modem may send a code while a port is being opened (its echo turned off
// there): on a port that carries events it is passed on like any other, or a
// report (a context's progress, a new message) would be lost for good.
TEST_F(DeviceEventsTest, ACodeReadWhileAPortIsOpenedIsPassedOnWhereThePortCarriesEvents) {
    std::vector<std::string> passed;
    ASSERT_NO_FATAL_FAILURE(ReadACodeOnEachPort("^ATE0Q0$", "+CIEV: 9,9", "+CIEV: 2,5", passed));
    EXPECT_EQ(1u, Count(1, "ATE0Q0"));
    EXPECT_EQ(1u, Count(2, "ATE0Q0"));
    EXPECT_EQ((std::vector<std::string>{"+CIEV: 2,5"}), passed);
}

TEST_F(DeviceEventsTest, DeviceJobsGoToTheFirstChannelThatCanRunThem) {
    std::unique_ptr<Device> device = NewDevice();
    device->AddPortToCommunicationChannel(1, kEventsModemPort);
    device->AddPortToCommunicationChannel(2, kEventsSecondPort);
    EXPECT_EQ(kEventsModemPort | kEventsSecondPort, device->GetChannelFeatures());
    EXPECT_FALSE(device->AddOperation(smart_ptr<CommunicationJob>(), false));
    EXPECT_FALSE(device->AddOperation(AsJob(Command(CSQ, 0x100000)), false));  // no NDIS port

    device->RemovePortFromCommunicationChannel(2);
    EXPECT_EQ(1u, device->GetChannelCount());
    EXPECT_EQ(kEventsModemPort, device->GetChannelFeatures());
    EXPECT_FALSE(device->AddOperation(AsJob(Command(CSQ, 0x4)), false));
    smart_ptr<CommandJob> job = Command(CSQ);
    ASSERT_TRUE(device->AddOperation(AsJob(job), false));
    ASSERT_TRUE(job->Wait(20000));
    EXPECT_TRUE(job->sent);
}

TEST_F(DeviceEventsTest, TeardownWakesEveryWaiterAndJoinsEveryThread) {
    const size_t before = ThreadCount();
    std::unique_ptr<Device> device = NewDevice();
    device->AddPortToCommunicationChannel(1, kEventsModemPort);
    device->AddPortToCommunicationChannel(2, kEventsSecondPort);
    smart_ptr<RecordingHandler> handler(new RecordingHandler("CIEV"));
    device->AddProtocolEventHandler(handler.StaticCast<ProtocolUnsolicitedReplyEventHandler>());
    EXPECT_EQ(before + 3, ThreadCount());  // two channel workers and the dispatcher

    // Each channel busy with a job the modem never answers, more jobs behind them.
    ASSERT_TRUE(m_sim->SetSilent(true));
    smart_ptr<CommandJob> scans[] = {Command(GetOperatorsList, 0x8), Command(GetOperatorsList, 0x4)};
    for (auto& scan : scans) ASSERT_TRUE(device->AddOperation(AsJob(scan), true));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scans[0]->runs == 1 && scans[1]->runs == 1; }));
    smart_ptr<CommandJob> queued[] = {Command(CSQ, 0x8), Command(CSQ, 0x4), Command(CIMI)};
    for (auto& job : queued) ASSERT_TRUE(device->AddOperation(AsJob(job), false));

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (auto& job : queued) waiters.emplace_back([&, job] {
        job->Wait();
        ++woken;
    });
    const auto start = std::chrono::steady_clock::now();
    device.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the scans wait 60 s
    EXPECT_TRUE(TestSupport::WaitFor([&] { return woken.load() == 3; }, std::chrono::seconds(20)));
    for (auto& w : waiters) w.join();
    for (auto& job : queued) EXPECT_EQ(0, job->runs.load());
    EXPECT_EQ(before, ThreadCount());
}
