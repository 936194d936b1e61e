// One device against the simulated modem (two ports, two channels, the
// dispatcher and the polling job): its CPU time while idle, and the latency of
// a one-command job from AddOperation to its end next to a bare SendCommand of
// the same command in the same run.
//
//   handset_bench [idle seconds] [round trips]     (default 30 and 200)

#include <sys/resource.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "atcore/ATProtocol.h"
#include "atcore/SerialTransport.h"
#include "handset/Device.h"
#include "handset/DriverManager.h"
#include "testsupport/ModemSim.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using Clock = std::chrono::steady_clock;
using Toolkit::smart_ptr;

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

// User and system time of the whole process with all its threads, in seconds: 1 s and 250000 us
// give 1.25. The difference of two calls therefore counts everything the process did in between,
// not the device alone.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Fills in a port record by hand, as if the port had been detected, and holds its lock while doing
// so. It must run before the device is given the port by its number.
void SetPort(unsigned short id, const std::string& path, Detection::Features features, uint8_t group, bool events) {
    Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
    smart_ptr<Detection::Port> port = locker.GetPort();
    port->status.present = true;
    port->status.devicePath = Wide(path);
    port->info.transport = Detection::TransportSerial;
    port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
    port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
    port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
    port->info.features = features;
    port->info.multiplexgroup = group;
    port->info.protocolevents = events;
}

// Tells the bench the moment a job has ended (the job's own end, before any
// waiter's poll notices it).
class EndSignal : public Toolkit::BackgroundOperationHandler {
public:
    // The flag is set under the lock and stays set, so a job that ends before WaitEnded is called
    // is not missed. It is not reset either, which is why each timed job gets an EndSignal of its
    // own.
    void OnOperationEnded() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_cv.notify_all();
    }
    void WaitEnded() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ended = false;
};

// Looks its command up in the constructor, before the clock starts, so the lookup is not part of
// the measured time. Opening and closing the protocol is, because DoOperation does both, whereas
// the bare engine it is compared with stays open for the whole loop.
class OneCommandJob : public Devices::ATCommunicationJob {
public:
    OneCommandJob(const Devices::Parameters& parameters, Devices::ATCmdId id)
        : ATCommunicationJob(parameters.GetCommunicationSettings(), 0x8, 0),
          m_command(parameters.GetAtCmdSettings().GetCommand(id)) {}
    void DoOperation() override {
        smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        ok = m_command.IsValid() && protocol->SendCommand(*m_command);
        protocol->Close();
    }
    // Stays false when the protocol does not open, the command is missing or the send fails. The
    // bench reads it after WaitEnded, once the job has finished with it.
    bool ok = false;

private:
    smart_ptr<ComCore::ATCommand> m_command;
};

// Does nothing with the events; having it registered is what keeps the device polling, and
// removing it ends the polling before the latency runs.
class NoopHandler : public Devices::ProtocolUnsolicitedReplyEventHandler {
public:
    NoopHandler() : ProtocolUnsolicitedReplyEventHandler("CIEV") {}
    void DoEvent(const ComCore::UnsolicitedReply&) override {}
};

// Takes a copy, as it sorts. With an even count it gives the upper of the two middle values: for
// 200 samples the one at index 100.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / v.size();
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned idleSeconds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 30;
    const unsigned trips = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 200;

    TestSupport::ScopedHome home;
    wxInitializer wx;
    TestSupport::ScopedPaths paths;
    // The configuration path has to be set before the driver manager is created and asked for the
    // sample model, which comes from that directory.
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(TestSupport::ConfigDir()));
    Devices::DriverManager::CreateInstance();
    smart_ptr<Devices::Parameters> parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
    if (!parameters.IsValid()) {
        std::fprintf(stderr, "the sample model is missing from %s\n", TestSupport::ConfigDir().c_str());
        return 1;
    }
    Detection::PortManager::CreateInstance();
    TestSupport::ModemSim::Options options;
    options.secondPort = true;
    options.echo = false;
    TestSupport::ModemSim sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulated modem did not start\n");
        return 1;
    }
    SetPort(1, sim.Path(), 0x1000B, 0, true);
    SetPort(2, sim.Path2(), 0x10004, 1, false);

    int result = 0;
    {
        // The inner block destroys the device, and the bare engine with it, before the managers
        // are released at the end.
        Devices::Device device(L"ACME", L"UM3G", 356938035643809ULL, parameters);
        device.AddPortToCommunicationChannel(1, 0x1000B);
        device.AddPortToCommunicationChannel(2, 0x10004);
        smart_ptr<Devices::ProtocolUnsolicitedReplyEventHandler> handler(new NoopHandler());
        device.AddProtocolEventHandler(handler);
        // Commands on both ports are added up, so the count does not depend on which of them
        // carries the polling.
        auto polls = [&] { return sim.CommandsOn(1).size() + sim.CommandsOn(2).size(); };
        // The first command shows that the device has come up; the second of sleep after it keeps
        // the start-up work out of the idle figures.
        TestSupport::WaitFor([&] { return polls() != 0; });
        Toolkit::Thread::Sleep(1000);

        // Idle: two channel workers, the dispatcher and the polling job.
        const size_t pollsBefore = polls();
        const double cpuBefore = CpuSeconds();
        const Clock::time_point idleStart = Clock::now();
        Toolkit::Thread::Sleep(idleSeconds * 1000);
        const double idleCpu = CpuSeconds() - cpuBefore;
        // The elapsed time is measured, since a sleep may last longer than asked. The load is CPU
        // time over this: 15 ms in 30 s is 0.05 %.
        const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
        const size_t polled = polls() - pollsBefore;
        std::printf("idle device (2 channels, dispatcher, polling every %u ms): %.1f ms CPU in %.1f s = %.3f %% of one core, %zu polls\n",
                    parameters->GetCommunicationSettings().GetProtocolEventsPoolingPeriod(), idleCpu * 1000, idleWall,
                    100.0 * idleCpu / idleWall, polled);

        // Latency: no polling, so the port is the jobs' alone. Jobs run on the
        // modem port; the bare commands go through their own engine on the second.
        device.RemoveProtocolEventHandler(handler);
        smart_ptr<ComCore::ITransport> transport;
        {
            // The lock is held just long enough to fetch the transport; the block ends before the
            // bare engine opens the port.
            Detection::PortLocker locker(2, Toolkit::INFINITE_TIMEOUT);
            transport = locker.GetPort()->GetTransport();
        }
        ComCore::ATProtocol bare(parameters->GetCommunicationSettings().GetATProtocolConfiguration());
        bare.SetParent(transport);
        if (!bare.Open()) {
            std::fprintf(stderr, "the second port did not open\n");
            return 1;
        }
        std::vector<double> jobMs, bareMs;
        unsigned failures = 0;
        // Ten rounds come on top of the requested ones and their times are dropped, so 200 trips
        // mean 210 rounds. A failure during warm-up still counts.
        for (unsigned i = 0; i < trips + 10; ++i) {
            smart_ptr<OneCommandJob> job(new OneCommandJob(*parameters, Devices::CSQ));
            smart_ptr<EndSignal> ended(new EndSignal());
            // Registered before the job is queued, or a quick job could end with nobody listening.
            job->AddListener(ended.StaticCast<Toolkit::BackgroundOperationHandler>());
            Clock::time_point start = Clock::now();
            if (!device.AddOperation(job.StaticCast<Devices::CommunicationJob>(), true)) ++failures;
            ended->WaitEnded();
            const Clock::duration jobTime = Clock::now() - start;
            failures += job->ok ? 0 : 1;

            smart_ptr<ComCore::ATCommand> command = parameters->GetAtCmdSettings().GetCommand(Devices::CSQ);
            start = Clock::now();
            failures += bare.SendCommand(*command) ? 0 : 1;
            const Clock::duration bareTime = Clock::now() - start;
            if (i < 10) continue;  // warm-up
            jobMs.push_back(Ms(jobTime));
            bareMs.push_back(Ms(bareTime));
        }
        // What a caller that blocks in Wait() sees: the ended event is polled.
        std::vector<double> waitMs;
        // No listener here: the time runs until Wait() returns, so it includes the delay of the
        // polled event that the loop above avoids.
        for (unsigned i = 0; i < 20; ++i) {
            smart_ptr<OneCommandJob> job(new OneCommandJob(*parameters, Devices::CSQ));
            const Clock::time_point start = Clock::now();
            if (!device.AddOperation(job.StaticCast<Devices::CommunicationJob>(), true)) ++failures;
            job->Wait();
            waitMs.push_back(Ms(Clock::now() - start));
        }
        bare.Close();
        // The ratio is taken from the medians, so a few slow rounds hardly move it: 3 ms for the
        // job against 2 ms bare prints 1.50x.
        std::printf("AT+CSQ, %u round trips: bare SendCommand median %.2f ms (mean %.2f); job AddOperation->end median %.2f ms (mean %.2f); ratio %.2fx\n",
                    trips, Median(bareMs), Mean(bareMs), Median(jobMs), Mean(jobMs), Median(jobMs) / Median(bareMs));
        std::printf("job AddOperation->Wait() returned, 20 jobs: median %.2f ms (the ended event is polled in 200 ms steps)\n",
                    Median(waitMs));
        // The timings are printed even when commands failed; the exit code then tells a caller not
        // to rely on them.
        if (failures) {
            std::printf("%u commands failed\n", failures);
            result = 1;
        }
    }
    // Released in the reverse order of creation.
    Detection::PortManager::ReleaseInstance();
    Devices::DriverManager::ReleaseInstance();
    return result;
}
