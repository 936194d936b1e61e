/*
 * Gives channel tests jobs that record how they ran, and a fixture with a sample model, a port
 * table and a simulated modem. A test describes its ports with SetPort, builds jobs with Command
 * and passes them on through AsJob. It then looks at the public fields of the jobs, the run log or
 * the lines the simulator received. Jobs may run on another thread than the test, so the state
 * meant to be watched meanwhile is atomic or behind a mutex.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "handset/ATCmdSettings.h"
#include "handset/CommunicationChannel.h"
#include "handset/CommunicationJob.h"
#include "handset/DriverManager.h"
#include "handset/ProtocolEvents.h"
#include "Holds.h"
#include "HandsetFixture.h"
#include "portscan/Port.h"
#include "testsupport/ModemSim.h"
#include "toolkit/Thread.h"

namespace HandsetTest {

// Names of the jobs in the order they ran.
class RunLog {
public:
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.push_back(name);
    }
    // Returns a copy, so that a test can go through the names while jobs are still adding to the
    // log.
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// An AT job that sends one command of the model's table and keeps what it saw.
class CommandJob : public Devices::ATCommunicationJob {
public:
    CommandJob(const Devices::Parameters& parameters, Devices::ATCmdId id, Detection::Features features = 0,
               unsigned int periodicity = 0, const char* group = "")
        : ATCommunicationJob(parameters.GetCommunicationSettings(), features, periodicity),
          m_parameters(parameters),
          m_id(id),
          m_group(group) {}

    void DoOperation() override {
        // Counted before anything can fail, so this is the number of attempts, including those
        // whose port did not open.
        ++runs;
        thread = Toolkit::Thread::GetCurrentId();
        Toolkit::smart_ptr<Devices::CommunicationSlot> slot = GetCommunicationSlot();
        // Zero stands for a run without a slot.
        port = slot.IsValid() ? slot->port : 0;
        if (log) log->Add(name);
        Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(m_id);
        if (command.IsValid()) {
            sent = protocol->SendCommand(*command);
            TString<char> text;
            // An empty group name means that the reply is not read. When nothing is read, value
            // keeps what an earlier run left in it.
            if (sent && *m_group && command->HasReply() && command->GetReply().GetParam(m_group, text))
                value = text;
        }
        protocol->Close();
    }

    std::atomic<int> runs{0};
    std::atomic<unsigned short> port{0};
    std::atomic<unsigned long> thread{0};
    // These fields have no lock: set name and log before the job is queued, and read sent and
    // value once it has finished.
    bool sent = false;
    std::string value;
    std::string name;
    // Not owned; the log has to outlive the job's runs.
    RunLog* log = nullptr;

private:
    // Held by reference, so the parameters must outlive the job; the fixture's m_parameters handle
    // serves that purpose.
    const Devices::Parameters& m_parameters;
    Devices::ATCmdId m_id;
    // Only the pointer is kept, which suits string literals but not the text of a temporary
    // string.
    const char* m_group;
};

// A job that holds its channel's worker until its gate opens.
class BlockerJob : public Devices::CommunicationJob {
public:
    explicit BlockerJob(Detection::Features features) : CommunicationJob(0), m_features(features) {}
    Detection::Features GetFeatures() const override { return m_features; }
    void DoOperation() override {
        // Set before the gate, so a test can wait for it and know that the worker is occupied
        // before it queues further jobs.
        started = true;
        gate.Pass();
    }
    Gate gate;
    std::atomic<bool> started{false};

private:
    Detection::Features m_features;
};

// The sample model, a port table and the simulated modem with two ports.
class ChannelFixture : public PathsFixture {
protected:
    // The model is found through the configuration directory, which the PathsFixture constructor
    // has already set by now.
    void SetUp() override {
        Devices::DriverManager::CreateInstance();
        m_parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
        ASSERT_TRUE(m_parameters.IsValid());
        Detection::PortManager::CreateInstance();
        TestSupport::ModemSim::Options options;
        // Path2 is needed by each SetPort call whose simPort is not 1.
        options.secondPort = true;
        m_sim.reset(new TestSupport::ModemSim(options));
        ASSERT_TRUE(m_sim->Start());
        m_events = new Devices::ProtocolEventsManager();
    }

    // Takes things down in the reverse order of SetUp. The events manager goes first, since its
    // destructor waits for its thread.
    void TearDown() override {
        m_events = Toolkit::smart_ptr<Devices::ProtocolEventsManager>();
        m_sim.reset();
        Detection::PortManager::ReleaseInstance();
        Devices::DriverManager::ReleaseInstance();
    }

    // A serial port of the table on the modem's first or second pty.
    void SetPort(unsigned short id, int simPort, Detection::Features features, uint8_t group, bool events,
                 bool releaseAfterJob = false) {
        // Holds the port until the function returns, so that nobody who locks it sees a
        // half-filled entry. The wait for it has no time limit.
        Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
        port->status.present = true;
        port->status.devicePath = Wide(simPort == 1 ? m_sim->Path() : m_sim->Path2());
        port->info.transport = Detection::TransportSerial;
        port->info.protocol = Detection::PortProtocolAT;
        port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
        port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
        port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
        port->info.features = features;
        port->info.multiplexgroup = group;
        port->info.protocolevents = events;
        port->info.forcerecheck = releaseAfterJob;
    }

    // Compares whole lines, so counting "AT" does not include "AT+CPIN?".
    size_t Count(int simPort, const std::string& line) {
        size_t n = 0;
        for (const auto& l : m_sim->CommandsOn(simPort)) n += l == line ? 1 : 0;
        return n;
    }

    // Usable only after SetUp has found the model, since the handle is dereferenced here.
    Toolkit::smart_ptr<CommandJob> Command(Devices::ATCmdId id, Detection::Features features = 0,
                                           unsigned int periodicity = 0, const char* group = "") {
        return Toolkit::smart_ptr<CommandJob>(new CommandJob(*m_parameters, id, features, periodicity, group));
    }

    const Devices::Parameters& Params() const { return *m_parameters; }

    Toolkit::smart_ptr<Devices::Parameters> m_parameters;
    std::unique_ptr<TestSupport::ModemSim> m_sim;
    Toolkit::smart_ptr<Devices::ProtocolEventsManager> m_events;
};

// Lets a test keep its typed handle for reading the fields while the channel gets the same job as
// its base type. The inner word template is required because the handle's type depends on T.
template <class T>
Toolkit::smart_ptr<Devices::CommunicationJob> AsJob(const Toolkit::smart_ptr<T>& job) {
    return job.template StaticCast<Devices::CommunicationJob>();
}

}  // namespace HandsetTest
