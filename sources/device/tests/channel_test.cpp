// Jobs, channels and slots against the simulated modem's two ports.
#include <gtest/gtest.h>

#include <thread>

#include "ChannelFixture.h"
#include "atcore/DialupProtocol.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/RegExp.h"

using namespace Devices;
using namespace HandsetTest;
using Toolkit::smart_ptr;

namespace {

const Detection::Features kModemPort = 0x1000B;   // AT, dial-up, SIM phonebook, SMS
const Detection::Features kSecondPort = 0x10004;  // AT, device phonebook

class ChannelTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        SetPort(1, 1, kModemPort, 0, true);
        SetPort(2, 2, kSecondPort, 1, false);
    }

    // Waits (generously) for a job queued on a channel to end.
    static bool Ended(const smart_ptr<CommunicationJob>& job) {
        return TestSupport::WaitFor([&] { return job->HasOperationEnded(); }, std::chrono::seconds(20));
    }
};

}  // namespace

TEST(CommunicationJob, AtJobsAlwaysAskForTheAtPort) {
    CommunicationSettings settings;
    struct Job : ATCommunicationJob {
        using ATCommunicationJob::ATCommunicationJob;
        void DoOperation() override {}
    };
    EXPECT_EQ(0x10008u, Job(settings, 0x8, 0).GetFeatures());
    EXPECT_EQ(0x10000u, Job(settings, 0).GetFeatures());
    Job job(settings, 500);
    EXPECT_EQ(500u, job.GetPeriodicity());
    EXPECT_FALSE(job.GetCommunicationSlot().IsValid());
    EXPECT_EQ(static_cast<ComCore::IProtocol*>(job.GetATProtocol().Get()), job.GetProtocol().Get());
}

TEST_F(ChannelTest, AtJobRunsItsCommandFromTheModelTable) {
    ASSERT_TRUE(m_sim->Set("rssi", "17"));
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<CommandJob> job = Command(CSQ, 0, 0, "rssi");
    ASSERT_TRUE(channel.AddOperation(AsJob(job), true));
    ASSERT_TRUE(job->Wait(20000));
    EXPECT_EQ(1, job->runs.load());
    EXPECT_TRUE(job->sent);
    EXPECT_EQ("17", job->value);
    EXPECT_EQ(1u, job->port.load());
    EXPECT_FALSE(job->GetCommunicationSlot().IsValid());  // only during the run
    EXPECT_EQ(1u, Count(1, "AT+CSQ"));
}

TEST_F(ChannelTest, EchoIsTurnedOffOncePerOpeningOfTheAtPort) {
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    for (int i = 0; i < 2; ++i) {
        smart_ptr<CommandJob> job = Command(CSQ);
        ASSERT_TRUE(channel.AddOperation(AsJob(job), false));
        ASSERT_TRUE(job->Wait(20000));
        EXPECT_TRUE(job->sent);
    }
    // The port stayed open between the two jobs.
    EXPECT_EQ(1u, Count(1, "ATE0Q0"));
    EXPECT_EQ(2u, Count(1, "AT+CSQ"));
    ASSERT_TRUE(channel.GetCurrentSlot().IsValid());
    EXPECT_EQ(1u, channel.GetCurrentSlot()->port);
}

TEST_F(ChannelTest, APortFlaggedForRechecksIsReopenedForEveryJob) {
    SetPort(1, 1, kModemPort, 0, true, /*releaseAfterJob=*/true);
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    for (int i = 0; i < 2; ++i) {
        smart_ptr<CommandJob> job = Command(CSQ);
        ASSERT_TRUE(channel.AddOperation(AsJob(job), false));
        ASSERT_TRUE(job->Wait(20000));
        EXPECT_TRUE(job->sent);
        EXPECT_FALSE(channel.GetCurrentSlot().IsValid());
        // Released: anyone may take the port now.
        ASSERT_TRUE(Detection::PortManager::GetInstance()->RequestPortAccess(1, 0));
        Detection::PortManager::GetInstance()->ReleasePortAccess(1);
    }
    EXPECT_EQ(2u, Count(1, "ATE0Q0"));
}

// The dial-up's job hands the port to wvdial, which resets the modem and
// turns its echo on: the AT job after it finds the echo off again.
TEST_F(ChannelTest, AfterAJobThatHandedThePortAwayEchoIsTurnedOffAgain) {
    struct HandOver : CommunicationJob {
        explicit HandOver(TestSupport::ModemSim& sim) : CommunicationJob(0), m_sim(sim) {
            SetProtocol(m_handOver.StaticCast<ComCore::IProtocol>());
        }
        Detection::Features GetFeatures() const override { return 0x1; }
        void DoOperation() override {
            handedOver = m_handOver->Open();
            m_sim.Set("echo", "true");  // the other program's "ATE1"
            m_handOver->Close();
        }
        bool handedOver = false;

    private:
        TestSupport::ModemSim& m_sim;
        smart_ptr<ComCore::DialupProtocol> m_handOver{new ComCore::DialupProtocol()};
    };
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<CommandJob> before = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(before), false));
    ASSERT_TRUE(before->Wait(20000));
    smart_ptr<HandOver> dial(new HandOver(*m_sim));
    ASSERT_TRUE(channel.AddOperation(AsJob(dial), false));
    ASSERT_TRUE(Ended(AsJob(dial)));
    EXPECT_TRUE(dial->handedOver);
    smart_ptr<CommandJob> after = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(after), false));
    ASSERT_TRUE(after->Wait(20000));
    EXPECT_TRUE(after->sent);
    EXPECT_EQ(2u, Count(1, "ATE0Q0"));
    EXPECT_EQ("false", m_sim->Get("echo"));
}

TEST_F(ChannelTest, JobsGoToTheSlotWhoseFeaturesCoverThem) {
    // One channel holding both ports of the modem.
    CommunicationChannel channel(Params(), m_events);
    EXPECT_TRUE(channel.CreateSlot(1, kModemPort));
    EXPECT_TRUE(channel.CreateSlot(2, kSecondPort));
    EXPECT_EQ(kModemPort | kSecondPort, channel.GetFeatures());

    struct Step {
        Detection::Features features;
        unsigned short port;
    } steps[] = {
        {0x8, 1},  // SMS: only the modem port
        {0x0, 1},  // plain AT: the open port fits, it stays
        {0x4, 2},  // device phonebook: switch to the second port
        {0x0, 2},
        {0x2, 1},  // SIM phonebook: back to the modem port
    };
    for (const Step& step : steps) {
        smart_ptr<CommandJob> job = Command(CSQ, step.features);
        ASSERT_TRUE(channel.AddOperation(AsJob(job), false));
        ASSERT_TRUE(job->Wait(20000));
        EXPECT_EQ(step.port, job->port.load()) << std::hex << step.features;
        EXPECT_TRUE(job->sent);
    }
    // Opened twice, once: each opening of an AT port turned echo off.
    EXPECT_EQ(2u, Count(1, "ATE0Q0"));
    EXPECT_EQ(1u, Count(2, "ATE0Q0"));
    EXPECT_EQ(3u, Count(1, "AT+CSQ"));
    EXPECT_EQ(2u, Count(2, "AT+CSQ"));

    // Nothing covers a job that needs both ports' extras.
    EXPECT_FALSE(channel.AddOperation(AsJob(Command(CSQ, 0xC)), false));
    EXPECT_FALSE(channel.AddOperation(smart_ptr<CommunicationJob>(), false));
}

TEST_F(ChannelTest, PriorityJobsRunBeforeNormalOnesInQueueOrder) {
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<BlockerJob> blocker(new BlockerJob(0x10000));
    ASSERT_TRUE(channel.AddOperation(AsJob(blocker), false));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return blocker->started.load(); }));

    RunLog log;
    std::vector<smart_ptr<CommandJob>> jobs;
    const std::pair<const char*, bool> queued[] = {{"n1", false}, {"p1", true}, {"n2", false}, {"p2", true}};
    for (const auto& q : queued) {
        smart_ptr<CommandJob> job = Command(AT);
        job->name = q.first;
        job->log = &log;
        ASSERT_TRUE(channel.AddOperation(AsJob(job), q.second));
        jobs.push_back(job);
    }
    blocker->gate.Open();
    for (auto& job : jobs) ASSERT_TRUE(job->Wait(20000));
    EXPECT_EQ((std::vector<std::string>{"p1", "p2", "n1", "n2"}), log.Names());
}

TEST_F(ChannelTest, PeriodicJobsWaitForTheirPeriodUnlessReset) {
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<CommandJob> periodic = Command(AT, 0, 600000);
    smart_ptr<CommandJob> once = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(periodic), false));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return periodic->runs.load() == 1; }));
    // A one-shot job behind it runs, and the periodic one is not due again.
    ASSERT_TRUE(channel.AddOperation(AsJob(once), false));
    ASSERT_TRUE(once->Wait(20000));
    EXPECT_EQ(1, periodic->runs.load());
    EXPECT_EQ(1, once->runs.load());

    periodic->ResetLastOperationDate();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return periodic->runs.load() == 2; }));

    // Cancelled while queued: dropped at the next scan, never run again.
    periodic->CancelOperation();
    periodic->ResetLastOperationDate();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return periodic.UseCount() == 1; }));
    EXPECT_EQ(2, periodic->runs.load());
}

TEST_F(ChannelTest, AChannelMadeFromAnotherServesTheSameQueues) {
    CommunicationChannel first(Params(), m_events);
    first.CreateSlot(1, kModemPort);
    CommunicationChannel second(Params(), first, m_events);
    second.CreateSlot(2, kSecondPort);
    // Queued through the first channel, which cannot serve it: the second does.
    smart_ptr<CommandJob> phonebook = Command(CSQ, 0x4);
    EXPECT_FALSE(first.AddOperation(AsJob(phonebook), false));
    ASSERT_TRUE(second.AddOperation(AsJob(phonebook), false));
    smart_ptr<CommandJob> sms = Command(CSQ, 0x8);
    ASSERT_TRUE(first.AddOperation(AsJob(sms), false));
    ASSERT_TRUE(phonebook->Wait(20000));
    ASSERT_TRUE(sms->Wait(20000));
    EXPECT_EQ(2u, phonebook->port.load());
    EXPECT_EQ(1u, sms->port.load());
    EXPECT_NE(phonebook->thread.load(), sms->thread.load());  // one worker per channel
}

TEST_F(ChannelTest, CreatingASlotAgainReplacesIt) {
    CommunicationChannel channel(Params(), m_events);
    EXPECT_TRUE(channel.CreateSlot(1, 0x10000));
    EXPECT_TRUE(channel.CreateSlot(2, kSecondPort));
    EXPECT_FALSE(channel.CreateSlot(1, kModemPort));
    EXPECT_EQ(kModemPort | kSecondPort, channel.GetFeatures());
    EXPECT_TRUE(channel.RemoveSlot(2));
    EXPECT_FALSE(channel.RemoveSlot(2));
    EXPECT_EQ(kModemPort, channel.GetFeatures());
    EXPECT_TRUE(channel.RemoveSlot(1));
    EXPECT_FALSE(channel.HasSlots());
    EXPECT_EQ(0u, channel.GetFeatures());
}

TEST_F(ChannelTest, APortLostUnderAQueuedJobEndsItUnrun) {
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    channel.CreateSlot(2, kSecondPort);
    smart_ptr<BlockerJob> blocker(new BlockerJob(0x10008));
    ASSERT_TRUE(channel.AddOperation(AsJob(blocker), false));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return blocker->started.load(); }));

    smart_ptr<CommandJob> onSecond = Command(CSQ, 0x4);
    smart_ptr<CommandJob> onAny = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(onSecond), true));
    ASSERT_TRUE(channel.AddOperation(AsJob(onAny), true));
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        onSecond->Wait();
        woke = true;
    });
    EXPECT_TRUE(channel.RemoveSlot(2));
    // The waiter wakes although nothing can run the job any more.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return woke.load(); }, std::chrono::seconds(20)));
    waiter.join();
    EXPECT_EQ(0, onSecond->runs.load());
    EXPECT_FALSE(onAny->HasOperationEnded());  // still coverable: still queued
    EXPECT_FALSE(channel.AddOperation(AsJob(Command(CSQ, 0x4)), false));

    blocker->gate.Open();
    ASSERT_TRUE(onAny->Wait(20000));
    EXPECT_EQ(1, onAny->runs.load());
}

TEST_F(ChannelTest, DestroyingOneChannelKeepsTheJobsTheOthersCanRun) {
    smart_ptr<CommandJob> onlySecond = Command(CSQ, 0x4);
    smart_ptr<CommandJob> shared = Command(CSQ);
    smart_ptr<CommandJob> periodic = Command(AT, 0, 600000);
    smart_ptr<BlockerJob> blockFirst(new BlockerJob(0x10008));
    smart_ptr<BlockerJob> blockSecond(new BlockerJob(0x10004));
    {
        CommunicationChannel first(Params(), m_events);
        first.CreateSlot(1, kModemPort);
        std::unique_ptr<CommunicationChannel> second(new CommunicationChannel(Params(), first, m_events));
        second->CreateSlot(2, kSecondPort);

        // Both workers busy, three jobs left in the shared queues.
        ASSERT_TRUE(first.AddOperation(AsJob(blockFirst), false));
        ASSERT_TRUE(second->AddOperation(AsJob(blockSecond), false));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return blockFirst->started && blockSecond->started; }));
        ASSERT_TRUE(second->AddOperation(AsJob(onlySecond), false));
        ASSERT_TRUE(first.AddOperation(AsJob(shared), false));
        ASSERT_TRUE(first.AddOperation(AsJob(periodic), false));

        smart_ptr<Devices::CommunicationSlot> busySlot = blockSecond->GetCommunicationSlot();
        std::thread destroy([&] { second.reset(); });
        // The running job is let go only once the channel has stopped taking
        // jobs (its stop cancels the running job's port): earlier, the second
        // channel could still rightly take its own job.
        EXPECT_TRUE(busySlot.IsValid() && busySlot->transport.IsValid() &&
                    TestSupport::WaitFor([&] { return busySlot->transport->IsIOCanceled(); }));
        blockSecond->gate.Open();
        destroy.join();

        EXPECT_TRUE(onlySecond->HasOperationEnded());
        EXPECT_EQ(0, onlySecond->runs.load());
        EXPECT_FALSE(shared->HasOperationEnded());
        EXPECT_FALSE(periodic->HasOperationEnded());

        blockFirst->gate.Open();
        ASSERT_TRUE(shared->Wait(20000));
        EXPECT_EQ(1, shared->runs.load());
        EXPECT_TRUE(shared->sent);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return periodic->runs.load() == 1; }));
        EXPECT_EQ(1u, periodic->port.load());
    }
    // The last channel gone, the periodic job is ended too: its waiter wakes.
    EXPECT_TRUE(periodic->HasOperationEnded());
}

// A lost port's channel still ending its running job (an answer the modem
// holds) keeps no job waiting once the device has no slot left: a periodic
// job queued behind is ended at once, so whoever waits for its end (a store
// being destroyed) is not held by the other job's answer.
TEST_F(ChannelTest, TheLastSlotGoneEndsTheQueuedJobsWhileTheRunningOneStillRuns) {
    smart_ptr<BlockerJob> held(new BlockerJob(0x10000));
    smart_ptr<CommandJob> periodic = Command(AT, 0, 600000);
    smart_ptr<CommandJob> oneShot = Command(CSQ);
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    ASSERT_TRUE(channel.AddOperation(AsJob(held), true));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return held->started.load(); }));
    ASSERT_TRUE(channel.AddOperation(AsJob(periodic), false));
    ASSERT_TRUE(channel.AddOperation(AsJob(oneShot), false));

    ASSERT_TRUE(channel.RemoveSlot(1));
    EXPECT_TRUE(periodic->HasOperationEnded());
    EXPECT_TRUE(oneShot->HasOperationEnded());
    EXPECT_EQ(0, periodic->runs.load());
    EXPECT_FALSE(held->HasOperationEnded()) << "the running job was not meant to end first";
    // Out of the queue: the last handles are the test's.
    EXPECT_EQ(1u, periodic.UseCount());
    held->gate.Open();
}

TEST_F(ChannelTest, TeardownCutsARunningJobShortAndEndsTheQueuedOnes) {
    std::unique_ptr<CommunicationChannel> channel(new CommunicationChannel(Params(), m_events));
    channel->CreateSlot(1, kModemPort);
    ASSERT_TRUE(m_sim->SetSilent(true));
    // The operator scan waits up to 60 s for an answer that never comes.
    smart_ptr<CommandJob> scan = Command(GetOperatorsList);
    smart_ptr<CommandJob> queued[] = {Command(CSQ), Command(CSQ, 0, 1000), Command(CIMI)};
    ASSERT_TRUE(channel->AddOperation(AsJob(scan), true));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scan->runs.load() == 1; }));
    for (auto& job : queued) ASSERT_TRUE(channel->AddOperation(AsJob(job), false));

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (auto& job : queued) waiters.emplace_back([&, job] {
        job->Wait();
        ++woken;
    });
    const auto start = std::chrono::steady_clock::now();
    channel.reset();
    // Well before the scan's own time-out: the read was cancelled.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return woken.load() == 3; }, std::chrono::seconds(20)));
    for (auto& w : waiters) w.join();
    EXPECT_FALSE(scan->sent);
    for (auto& job : queued) EXPECT_EQ(0, job->runs.load());
    // The port was closed and its access given back.
    ASSERT_TRUE(Detection::PortManager::GetInstance()->RequestPortAccess(1, 0));
    Detection::PortManager::GetInstance()->ReleasePortAccess(1);
}

// Runs until it is cancelled, without touching the transport, as a data call
// does while the link is up (a generous limit ends a broken test).
class HoldUntilCancelledJob : public CommunicationJob {
public:
    explicit HoldUntilCancelledJob(unsigned int periodicity) : CommunicationJob(periodicity) {}
    Detection::Features GetFeatures() const override { return 0x10002; }
    void DoOperation() override {
        started = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!IsOperationCanceled() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelled = IsOperationCanceled();
    }
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
};

TEST_F(ChannelTest, TeardownTellsARunningOneShotJobToStopButNotAPeriodicOne) {
    for (const unsigned int periodicity : {0u, 600000u}) {
        SCOPED_TRACE(periodicity);
        smart_ptr<HoldUntilCancelledJob> job(new HoldUntilCancelledJob(periodicity));
        std::unique_ptr<CommunicationChannel> channel(new CommunicationChannel(Params(), m_events));
        channel->CreateSlot(1, kModemPort);
        ASSERT_TRUE(channel->AddOperation(AsJob(job), false));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return job->started.load(); }));
        if (periodicity != 0) {
            // Another channel of the device may run it again: it stays uncancelled,
            // so the test lets it go by hand.
            std::thread destroy([&] { channel.reset(); });
            EXPECT_FALSE(TestSupport::WaitFor([&] { return job->IsOperationCanceled(); }, std::chrono::seconds(2)));
            job->CancelOperation();
            destroy.join();
            EXPECT_TRUE(job->cancelled);
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        channel.reset();
        // Well before the job's own limit: the teardown cancelled it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(job->cancelled);
        EXPECT_TRUE(job->HasOperationEnded());
    }
}

TEST_F(ChannelTest, APortIsReopenedAfterAnIoError) {
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<CommandJob> before = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(before), false));
    ASSERT_TRUE(before->Wait(20000));
    ASSERT_TRUE(before->sent);

    ASSERT_TRUE(m_sim->Unplug());
    smart_ptr<CommandJob> unplugged = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(unplugged), false));
    ASSERT_TRUE(unplugged->Wait(20000));
    EXPECT_FALSE(unplugged->sent);
    // The failed port was closed and released rather than kept.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !channel.GetCurrentSlot().IsValid(); }));

    ASSERT_TRUE(m_sim->Replug());
    smart_ptr<CommandJob> after = Command(CSQ, 0, 0, "rssi");
    ASSERT_TRUE(channel.AddOperation(AsJob(after), false));
    ASSERT_TRUE(after->Wait(20000));
    EXPECT_TRUE(after->sent);
    EXPECT_FALSE(after->value.empty());
    // The replugged modem was told again to drop its echo.
    std::vector<std::string> lines = m_sim->CommandsOn(1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("ATE0Q0", lines[lines.size() - 2]);
    EXPECT_EQ("AT+CSQ", lines.back());
}

namespace {

// When each try of a job began, and whether its port opened for it.
class Tries : public Toolkit::BackgroundOperationHandler {
public:
    using Clock = std::chrono::steady_clock;
    struct Try {
        Clock::time_point start;
        bool ran = false;
    };
    void OnOperationStarted() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tries.push_back({Clock::now(), false});
    }
    void Ran() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tries.empty()) m_tries.back().ran = true;
    }
    std::vector<Try> Get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tries;
    }
    // Gaps in ms between consecutive tries that found the port closed, from `from` on.
    std::vector<long> FailedGaps(size_t from) {
        std::vector<Try> tries = Get();
        std::vector<long> gaps;
        for (size_t i = from + 1; i < tries.size(); ++i) {
            if (tries[i - 1].ran || tries[i].ran) continue;
            gaps.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(tries[i].start - tries[i - 1].start).count()));
        }
        return gaps;
    }

private:
    std::mutex m_mutex;
    std::vector<Try> m_tries;
};

class ProbeJob : public ATCommunicationJob {
public:
    ProbeJob(const Parameters& parameters, Tries& tries)
        : ATCommunicationJob(parameters.GetCommunicationSettings(), 1), m_tries(tries) {}
    void DoOperation() override { m_tries.Ran(); }

private:
    Tries& m_tries;
};

}  // namespace

TEST_F(ChannelTest, APortThatWillNotOpenIsTriedLessAndLessOftenUntilItOpens) {
    // Closed after every job, so each try opens the port anew.
    SetPort(1, 1, kModemPort, 0, true, true);
    ASSERT_TRUE(m_sim->Unplug());
    smart_ptr<Tries> tries(new Tries);
    smart_ptr<ProbeJob> job(new ProbeJob(Params(), *tries));
    job->AddListener(tries.StaticCast<Toolkit::BackgroundOperationHandler>());
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    ASSERT_TRUE(channel.AddOperation(AsJob(job), false));

    // 10 ms after the first failure, doubling up to a second.
    const std::vector<long> least = {10, 20, 40, 80, 160, 320, 640, 1000, 1000};
    ASSERT_TRUE(TestSupport::WaitFor([&] { return tries->FailedGaps(0).size() >= least.size(); },
                                     std::chrono::seconds(60)));
    std::vector<long> gaps = tries->FailedGaps(0);
    for (size_t i = 0; i < least.size(); ++i) EXPECT_GE(gaps[i], least[i] - 2) << "gap " << i;

    // A port that opens again ends the waiting: it runs at its own period...
    ASSERT_TRUE(m_sim->Replug());
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        std::vector<Tries::Try> all = tries->Get();
        return all.size() >= 3 && all.back().ran && all[all.size() - 2].ran;
    }, std::chrono::seconds(30)));
    // ...and the next failure starts again from the shortest wait.
    const size_t before = tries->Get().size();
    ASSERT_TRUE(m_sim->Unplug());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return tries->FailedGaps(before).size() >= 2; },
                                     std::chrono::seconds(30)));
    gaps = tries->FailedGaps(before);
    EXPECT_LT(gaps[0], 500);
    EXPECT_GE(gaps[0], 8);
    channel.RemoveSlot(1);
}

TEST_F(ChannelTest, AJobThatThrowsOnABadPatternFailsAloneAndTheWorkerGoesOn) {
    struct BadPatternJob : CommunicationJob {
        BadPatternJob() : CommunicationJob(0) {}
        Detection::Features GetFeatures() const override { return kModemPort; }
        void DoOperation() override { Toolkit::RegExp("+CSQ: (").IsMatch(TString<char>("+CSQ: 17,99")); }
    };
    TestSupport::ScopedCaptureLogger log;
    CommunicationChannel channel(Params(), m_events);
    channel.CreateSlot(1, kModemPort);
    smart_ptr<CommunicationJob> bad(new BadPatternJob);
    ASSERT_TRUE(channel.AddOperation(bad, true));
    EXPECT_TRUE(Ended(bad));
    smart_ptr<CommandJob> next = Command(CSQ);
    ASSERT_TRUE(channel.AddOperation(AsJob(next), true));
    ASSERT_TRUE(Ended(AsJob(next)));
    EXPECT_TRUE(next->sent);
    EXPECT_TRUE(log->Has(L"malformed pattern"));
}
