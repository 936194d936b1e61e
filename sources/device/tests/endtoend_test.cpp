#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DetectionFixture.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/ProtocolEvents.h"
#include "portscan/DiscoveryControl.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"

using namespace DetectionTest;
using Devices::Device;
using Devices::DeviceManager;
using TestSupport::WaitFor;

namespace {

const unsigned long long kImei = 356938035643809ULL;

// What the dashboard hears of devices.
class Watcher : public Devices::DeviceEvent {
public:
    void OnDeviceFound(Device&) override { Add("found"); }
    void OnDeviceLost(Device&) override { Add("lost"); }
    void OnDeviceUpdated(Device&) override { Add("updated"); }
    void OnPortLost(Device&, unsigned short) override { Add("portlost"); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }
    size_t Count(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count(m_events.begin(), m_events.end(), e);
    }

private:
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Talks to the modem until its port goes (or sends `id` `times` times).
class TalkingJob : public Devices::ATCommunicationJob {
public:
    explicit TalkingJob(const Devices::Parameters& p, Devices::ATCmdId id = Devices::AT, int times = 5000)
        : ATCommunicationJob(p.GetCommunicationSettings(), 0x10000, 0), m_parameters(p), m_id(id), m_times(times) {}
    void DoOperation() override {
        Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(m_id);
        for (int i = 0; i < m_times && !IsOperationCanceled(); ++i) {
            if (!protocol->SendCommand(*command)) break;
            ++sent;
        }
        protocol->Close();
    }
    std::atomic<int> sent{0};

private:
    const Devices::Parameters& m_parameters;
    Devices::ATCmdId m_id;
    int m_times;
};

size_t Entries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TestSupport::ModemSim::Options TwoPorts() {
    TestSupport::ModemSim::Options o;
    o.secondPort = true;
    return o;
}

// The simulated modem with two ttys of one USB device (and, with `net`, its
// network interface, which no probe checks), on a fake machine, with
// discovery and the device layer running.
class DeviceEndToEndTest : public FakeMachineFixture {
protected:
    explicit DeviceEndToEndTest(TestSupport::ModemSim::Options options = TwoPorts(), bool net = false)
        : m_sim(options), m_net(net) {}
    void SetUp() override {
        FakeMachineFixture::SetUp();
        if (HasFatalFailure()) return;
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1);
        ASSERT_TRUE(m_sim.Start());
        unsigned major = 0, minor = 0, major2 = 0, minor2 = 0;
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim.Slave(), major, minor));
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim.Slave2(), major2, minor2));
        m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
        m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
        m_sysfs.AddUsbTty("1-1", 2, "ttyACM1", major2, minor2);
        Plug();
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
        FakeMachineFixture::TearDown();
    }
    void Plug() {
        if (m_net) m_sysfs.AddUsbNet("1-1", 4, "usb0");
        m_dev.Link("ttyACM0", m_sim.Slave());
        m_dev.Link("ttyACM1", m_sim.Slave2());
    }
    void Unplug() {
        if (m_net) m_sysfs.RemoveClassDevice("net", "usb0");
        m_dev.Remove("ttyACM0");
        m_dev.Remove("ttyACM1");
    }
    // The modem's device once it holds all its ports.
    Toolkit::smart_ptr<Device> TwoPortDevice() {
        Toolkit::smart_ptr<Device> device = DeviceManager::GetInstance()->GetDevice(kImei);
        return device.IsValid() && device->GetPorts().size() == (m_net ? 3u : 2u) ? device
                                                                                   : Toolkit::smart_ptr<Device>();
    }
    // Every port of the modem lost: no device, ghost or parked port is left.
    static bool NothingLeft() {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        return !manager->GetDevice(kImei).IsValid() && manager->GetGhostCount() == 0 &&
               manager->GetWaitingPorts().empty() && manager->GetPortsParkedWhileInitialising().empty();
    }
    // Runs `body` with the fake tree as /sys, every module initialised and the
    // device manager listening to discovery.
    void InNamespace(const std::function<void(Watcher&)>& body) {
        int rc = m_sysfs.RunWithSysfs([&] {
            Toolkit::LibModuleManager::GetInstance()->Initialize(false);
            UsePaths();
            {
                Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
                Toolkit::smart_ptr<Watcher> watcher(new Watcher);
                manager->AddListener(watcher.StaticCast<Devices::DeviceEvent>());
                Toolkit::smart_ptr<Detection::DiscoveryEvent> listener =
                    manager.StaticCast<Detection::DiscoveryEvent>();
                auto control = Detection::DiscoveryControl::GetInstance();
                control->AddEventListener(listener);
                control->Start(Detection::DiscoveryControl::c_nDashboard);
                body(*watcher);
                control->Stop();
                control->RemoveEventListener(listener);
                manager->RemoveListener(watcher.StaticCast<Devices::DeviceEvent>());
            }
            Toolkit::LibModuleManager::GetInstance()->Release(false);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }

    TestSupport::ModemSim m_sim;
    bool m_net;
};

TEST_F(DeviceEndToEndTest, PluggedModemBecomesOneDeviceAndUnplugEndsIt) {
    InNamespace([&](Watcher& watcher) {
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)));
        Toolkit::smart_ptr<Device> device = TwoPortDevice();
        EXPECT_EQ(kImei, device->GetImei());
        EXPECT_EQ(W(L"ACME"), device->GetManufacturer());
        EXPECT_EQ(W(L"UM3G"), device->GetModel());
        EXPECT_EQ(1u, watcher.Count("found"));

        // Unplugged in the middle of a job.
        Toolkit::smart_ptr<TalkingJob> job(new TalkingJob(device->GetParameters()));
        ASSERT_TRUE(device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), false));
        ASSERT_TRUE(WaitFor([&] { return job->sent.load() > 0; }));
        device = Toolkit::smart_ptr<Device>();
        watcher.Take();
        Unplug();
        ASSERT_TRUE(WaitFor([&] { return watcher.Count("lost") == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ((std::vector<std::string>{"portlost", "updated", "portlost", "updated", "lost"}), watcher.Take());
        EXPECT_FALSE(DeviceManager::GetInstance()->GetDevice(kImei).IsValid());

        Plug();
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)));
    });
}

TEST_F(DeviceEndToEndTest, FiftyUnplugsMidJobLeaveNoThreadOrDescriptor) {
    InNamespace([&](Watcher& watcher) {
        size_t threads = 0, fds = 0;
        for (int cycle = 0; cycle <= 50; ++cycle) {
            ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)))
                << "cycle " << cycle;
            Toolkit::smart_ptr<Device> device = TwoPortDevice();
            Toolkit::smart_ptr<TalkingJob> job(new TalkingJob(device->GetParameters()));
            ASSERT_TRUE(device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), false));
            device = Toolkit::smart_ptr<Device>();
            ASSERT_TRUE(WaitFor([&] { return job->sent.load() > 0; })) << "cycle " << cycle;
            watcher.Take();
            Unplug();
            ASSERT_TRUE(WaitFor([&] { return watcher.Count("lost") == 1; }, std::chrono::seconds(30)))
                << "cycle " << cycle;
            EXPECT_LT(job->sent.load(), 5000) << "the job ended before the unplug, cycle " << cycle;
            watcher.Take();
            // The first cycle starts what the process keeps for good.
            if (cycle == 0) {
                threads = Entries("/proc/self/task");
                fds = Entries("/proc/self/fd");
            }
            Plug();
        }
        EXPECT_TRUE(WaitFor([&] { return Entries("/proc/self/task") <= threads; }));
        EXPECT_TRUE(WaitFor([&] { return Entries("/proc/self/fd") <= fds; }));
    });
}

// One command on a port that offers `features`; with `hold`, the port is
// kept until `release` or a cancel, as a data call keeps the modem port.
class FeatureJob : public Devices::ATCommunicationJob {
public:
    FeatureJob(const Devices::Parameters& p, Detection::Features features, Devices::ATCmdId id, bool hold = false)
        : ATCommunicationJob(p.GetCommunicationSettings(), features, 0), m_parameters(p), m_id(id), m_hold(hold) {}
    void DoOperation() override {
        Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        sent = protocol->SendCommand(*m_parameters.GetAtCmdSettings().GetCommand(m_id));
        port = GetCommunicationSlot()->port;
        while (m_hold && !release && !IsOperationCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        protocol->Close();
    }
    std::atomic<bool> sent{false};
    std::atomic<bool> release{false};
    std::atomic<unsigned> port{0};

private:
    const Devices::Parameters& m_parameters;
    Devices::ATCmdId m_id;
    bool m_hold;
};

class NewMessages : public Devices::ProtocolUnsolicitedReplyEventHandler {
public:
    NewMessages() : ProtocolUnsolicitedReplyEventHandler("CMTI") {}
    void DoEvent(const ComCore::UnsolicitedReply& reply) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!reply.GetReplyLines().empty()) m_lines.push_back(std::string(reply.GetReplyLines().front()));
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The modem as the sample database describes it: the modem port (interface
// 00) for the call and flashing, the application port (02) for SMS, the
// phonebook and the unsolicited events, where the modem sends them.
class ApplicationPortEndToEndTest : public DeviceEndToEndTest {
protected:
    static TestSupport::ModemSim::Options WithApplicationPort() {
        TestSupport::ModemSim::Options o = TwoPorts();
        o.urcPort = 2;
        return o;
    }
    ApplicationPortEndToEndTest() : DeviceEndToEndTest(WithApplicationPort()) {}
};

TEST_F(ApplicationPortEndToEndTest, SmsPhonebookAndEventsGoOnBesideACallHoldingTheModemPort) {
    InNamespace([&](Watcher&) {
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)));
        Toolkit::smart_ptr<Device> device = TwoPortDevice();
        const Devices::Parameters& parameters = device->GetParameters();
        Toolkit::smart_ptr<NewMessages> messages(new NewMessages);
        device->AddProtocolEventHandler(messages.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());

        // Commands nothing else sends here, so that the modem's log tells them apart.
        Toolkit::smart_ptr<FeatureJob> call(new FeatureJob(parameters, 0x1, Devices::CPBR_L, true));
        ASSERT_TRUE(device->AddOperation(call.StaticCast<Devices::CommunicationJob>(), false));
        ASSERT_TRUE(WaitFor([&] { return call->sent.load(); }));
        // While the call holds its port: an SMS job, a phonebook job and a new message.
        Toolkit::smart_ptr<FeatureJob> sms(new FeatureJob(parameters, 0x8, Devices::CPBS_L));
        Toolkit::smart_ptr<FeatureJob> book(new FeatureJob(parameters, 0x2, Devices::CPBS_Q));
        ASSERT_TRUE(device->AddOperation(sms.StaticCast<Devices::CommunicationJob>(), false));
        ASSERT_TRUE(device->AddOperation(book.StaticCast<Devices::CommunicationJob>(), false));
        const bool ran = sms->Wait(30000) && book->Wait(30000);
        ASSERT_GE(m_sim.DeliverSms("+33611223344", "during the call"), 0);
        const bool heard = WaitFor([&] { return !messages->Lines().empty(); }, std::chrono::seconds(30));
        call->release = true;
        ASSERT_TRUE(call->Wait(30000));
        device->RemoveProtocolEventHandler(messages.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
        EXPECT_TRUE(ran) << "SMS or phonebook waited for the modem port";
        EXPECT_TRUE(sms->sent && book->sent);
        EXPECT_TRUE(heard) << "the new message was not heard during the call";

        // What the modem heard on each port.
        const auto on = [&](int port, const std::string& line) {
            const std::vector<std::string> heardOn = m_sim.CommandsOn(port);
            return std::count(heardOn.begin(), heardOn.end(), line);
        };
        EXPECT_EQ((std::vector<long>{1, 0, 0}), (std::vector<long>{on(1, "AT+CPBR=?"), on(1, "AT+CPBS=?"), on(1, "AT+CPBS?")}));
        EXPECT_EQ((std::vector<long>{0, 1, 1}), (std::vector<long>{on(2, "AT+CPBR=?"), on(2, "AT+CPBS=?"), on(2, "AT+CPBS?")}));
        EXPECT_EQ(std::vector<std::string>{"+CMTI: \"SM\",1"}, messages->Lines());
    });
}

// The user in front of the PIN screen: answers only once told to.
class PinScreen : public Devices::DeviceEvent {
public:
    void OnPinCodeRequested(Device&, Devices::SecurityCode kind, unsigned int attempts, TString<char>& pin,
                            bool& previousRefused, bool&) override {
        lastKind = kind;
        lastAttempts = attempts;
        refused = previousRefused;
        ++requests;
        if (answer) pin = "1234";
    }
    void OnPinPukCodeRequestCancelled(Device&) override { ++cancelled; }
    std::atomic<int> requests{0};
    std::atomic<int> cancelled{0};
    std::atomic<bool> answer{false};
    std::atomic<uint32_t> lastKind{0};
    std::atomic<unsigned> lastAttempts{0};
    std::atomic<bool> refused{false};
};

TestSupport::ModemSim::Options PinLocked() {
    TestSupport::ModemSim::Options o = TwoPorts();
    o.state = TestSupport::SourceDir() + "/tools/modemsim/states/pin-locked.json";
    return o;
}

size_t Sent(TestSupport::ModemSim& sim, const std::string& line) {
    size_t n = 0;
    for (const auto& l : sim.Commands()) n += l == line ? 1 : 0;
    return n;
}

class PinLockedEndToEndTest : public DeviceEndToEndTest {
protected:
    PinLockedEndToEndTest() : DeviceEndToEndTest(PinLocked()) {}
};

TEST_F(PinLockedEndToEndTest, TheSimAsksAListenerForItsPinWhileTheManagerStaysAvailable) {
    InNamespace([&](Watcher&) {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        Toolkit::smart_ptr<PinScreen> screen(new PinScreen);
        manager->AddListener(screen.StaticCast<Devices::DeviceEvent>());
        // Asked twice: the device waited between the two requests.
        ASSERT_TRUE(WaitFor([&] { return screen->requests.load() >= 2; }, std::chrono::seconds(30)));
        EXPECT_EQ(Devices::SimPin, screen->lastKind.load());
        EXPECT_EQ(3u, screen->lastAttempts.load());
        EXPECT_FALSE(screen->refused.load());

        // While the user types, the manager serves its callers.
        auto probe = std::async(std::launch::async, [&] {
            DeviceManager::DevicesMap devices;
            manager->GetDevicesMap(devices);
            return devices.size() + (manager->GetDevice(kImei).IsValid() ? 1 : 0);
        });
        const bool served = probe.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        screen->answer = true;  // frees a manager that kept its lock, so the test ends either way
        ASSERT_TRUE(served) << "the manager lock was held while the PIN was asked";
        EXPECT_EQ(0u, probe.get()) << "no device before its SIM is unlocked";

        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)));
        Toolkit::smart_ptr<Device> device = TwoPortDevice();
        EXPECT_EQ(208011234567890ULL, device->GetImsi());
        EXPECT_EQ(W(L"11.608.12.02.00"), device->GetCgmr());
        // Both back-ends came from the installation's plug-ins folder.
        EXPECT_TRUE(device->GetNetworkManager().IsValid());
        EXPECT_EQ(1u, Sent(m_sim, "AT+CPIN=\"1234\"")) << "the code reached the modem once";
        EXPECT_EQ("\"ready\"", m_sim.Get("sim"));
        manager->RemoveListener(screen.StaticCast<Devices::DeviceEvent>());
    });
}

TEST_F(PinLockedEndToEndTest, UnplugWhileThePinIsAskedEndsTheRequestCleanly) {
    InNamespace([&](Watcher& watcher) {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        Toolkit::smart_ptr<PinScreen> screen(new PinScreen);
        manager->AddListener(screen.StaticCast<Devices::DeviceEvent>());
        ASSERT_TRUE(WaitFor([&] { return screen->requests.load() >= 1; }, std::chrono::seconds(30)));
        Unplug();
        ASSERT_TRUE(WaitFor([&] { return screen->cancelled.load() >= 1; }, std::chrono::seconds(30)));
        // Neither a device nor a ghost is left of a port that went.
        EXPECT_TRUE(WaitFor([&] {
            return !manager->GetDevice(kImei).IsValid() && manager->GetGhostCount() == 0 &&
                   manager->GetPortsParkedWhileInitialising().empty();
        }));
        EXPECT_EQ(0u, watcher.Count("found"));
        EXPECT_EQ(0u, Sent(m_sim, "AT+CPIN=\"1234\""));

        // Nothing stuck: plugged again, the PIN is asked and given.
        screen->answer = true;
        Plug();
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(30)));
        EXPECT_EQ(1u, Sent(m_sim, "AT+CPIN=\"1234\""));
        manager->RemoveListener(screen.StaticCast<Devices::DeviceEvent>());
    });
}

// The modem as the dashboard's rig shows it: two ttys and a network interface.
class NetEndToEndTest : public DeviceEndToEndTest {
protected:
    explicit NetEndToEndTest(TestSupport::ModemSim::Options options = TwoPorts())
        : DeviceEndToEndTest(options, true) {}
};

class PinLockedNetEndToEndTest : public NetEndToEndTest {
protected:
    PinLockedNetEndToEndTest() : NetEndToEndTest(PinLocked()) {}
};

// Unplugged while the PIN is asked: discovery announces every port lost at
// once (it used to wait on the notification that was asking for the code),
// the request is withdrawn, and the modem plugged again is found.
TEST_F(PinLockedNetEndToEndTest, UnplugWhileThePinIsAskedLosesEveryPortAndTheModemIsFoundAgain) {
    InNamespace([&](Watcher&) {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        Toolkit::smart_ptr<PinScreen> screen(new PinScreen);
        manager->AddListener(screen.StaticCast<Devices::DeviceEvent>());
        ASSERT_TRUE(WaitFor([&] { return screen->requests.load() >= 1; }, std::chrono::seconds(60)));
        Unplug();
        const bool ended =
            WaitFor([&] { return screen->cancelled.load() >= 1 && NothingLeft(); }, std::chrono::seconds(30));
        screen->answer = true;  // frees a layer still waiting for the code, so that the test ends either way
        ASSERT_TRUE(ended) << "the ports were not all lost, or the request stayed";
        EXPECT_EQ(0u, Sent(m_sim, "AT+CPIN=\"1234\""));

        Plug();
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(60)));
        manager->RemoveListener(screen.StaticCast<Devices::DeviceEvent>());
    });
}

// The AT ports go silent while the network interface stays: the device, which
// nothing can talk to any more, is lost; they come back while the modem is
// slow to give its subscriber identity (the initialisation waits for it while
// the information job runs and announces a change): the device is made anew,
// and a later unplug and the end of discovery still go through.
TEST_F(NetEndToEndTest, AtPortsSilentThenBackWhileTheNetworkInterfaceStays) {
    InNamespace([&](Watcher& watcher) {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(60)));
        watcher.Take();
        ASSERT_TRUE(m_sim.AddRules(
            R"([{"match": "^AT\\+CIMI$", "reply": ["208011234567890"], "delay_ms": 1500}])"));
        ASSERT_TRUE(m_sim.SetSilent(true));
        ASSERT_TRUE(WaitFor([&] { return !manager->GetDevice(kImei).IsValid(); }, std::chrono::seconds(90)))
            << "a device left with its network interface alone";
        EXPECT_EQ(1u, watcher.Count("lost"));
        EXPECT_EQ(1u, manager->GetWaitingPorts().size()) << "the network interface waits for its modem";

        ASSERT_TRUE(m_sim.Set("rssi", "5"));
        ASSERT_TRUE(m_sim.SetSilent(false));
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(90)));
        EXPECT_EQ(208011234567890ULL, TwoPortDevice()->GetImsi());
        EXPECT_GE(Sent(m_sim, "AT+CIMI"), 2u);

        watcher.Take();
        Unplug();
        ASSERT_TRUE(WaitFor([&] { return NothingLeft(); }, std::chrono::seconds(30)));
        EXPECT_EQ(1u, watcher.Count("lost"));
    });
}

// Thirty unplugs, each in the middle of something that waits for the modem
// (held open by a slow reply): a PIN request, the initialisation, an
// information gathering, an SMS listing. Each time every port is lost and the
// modem is found again once plugged.
TEST_F(PinLockedNetEndToEndTest, ThirtyUnplugsDuringRequestsInitialisationGatheringsAndListings) {
    InNamespace([&](Watcher&) {
        Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
        Toolkit::smart_ptr<PinScreen> screen(new PinScreen);
        manager->AddListener(screen.StaticCast<Devices::DeviceEvent>());
        const char* const phases[] = {"a PIN request", "the initialisation", "a gathering", "an SMS listing"};
        // The first cycle finds the modem plugged by the fixture.
        bool plugged = true;
        for (int cycle = 0; cycle < 30; ++cycle) {
            const int phase = cycle % 4;
            SCOPED_TRACE(std::string("cycle ") + std::to_string(cycle) + ", during " + phases[phase]);
            ASSERT_NE(std::string::npos, m_sim.Control("{\"op\": \"clear_rules\"}").find("true"));
            ASSERT_TRUE(m_sim.Set("sim", phase == 0 ? "\"pin\"" : "\"ready\""));
            // Each slow reply holds its step open well past the unplug.
            const char* const slow[] = {
                nullptr,
                R"([{"match": "^AT\\+CIMI$", "reply": ["208011234567890"], "delay_ms": 1500}])",
                R"([{"match": "^AT\\+CSQ$", "reply": ["+CSQ: 20,99"], "delay_ms": 1500}])",
                R"([{"match": "^AT\\+CMGL=4$", "reply": [], "delay_ms": 1500}])"};
            if (slow[phase] != nullptr) {
                ASSERT_TRUE(m_sim.AddRules(slow[phase]));
            }
            const int requests = screen->requests.load();
            const size_t cimi = Sent(m_sim, "AT+CIMI"), csq = Sent(m_sim, "AT+CSQ"), cmgl = Sent(m_sim, "AT+CMGL=4");
            if (!plugged) Plug();
            plugged = false;
            if (phase == 0) {
                ASSERT_TRUE(WaitFor([&] { return screen->requests.load() > requests; }, std::chrono::seconds(60)));
            } else if (phase == 1) {
                ASSERT_TRUE(WaitFor([&] { return Sent(m_sim, "AT+CIMI") > cimi; }, std::chrono::seconds(60)));
            } else {
                ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(60)));
                Toolkit::smart_ptr<Device> device = TwoPortDevice();
                Toolkit::smart_ptr<TalkingJob> listing(new TalkingJob(device->GetParameters(), Devices::GetAllPdu, 1));
                if (phase == 2) {
                    device->AskForInformationRefresh();
                } else {
                    ASSERT_TRUE(device->AddOperation(listing.StaticCast<Devices::CommunicationJob>(), false));
                }
                device = Toolkit::smart_ptr<Device>();
                const char* command = phase == 2 ? "AT+CSQ" : "AT+CMGL=4";
                const size_t before = phase == 2 ? csq : cmgl;
                ASSERT_TRUE(WaitFor([&] { return Sent(m_sim, command) > before; }, std::chrono::seconds(60)));
            }
            Unplug();
            ASSERT_TRUE(WaitFor([&] { return NothingLeft(); }, std::chrono::seconds(30)));
        }
        screen->answer = true;
        ASSERT_NE(std::string::npos, m_sim.Control("{\"op\": \"clear_rules\"}").find("true"));
        ASSERT_TRUE(m_sim.Set("sim", "\"ready\""));
        Plug();
        ASSERT_TRUE(WaitFor([&] { return TwoPortDevice().IsValid(); }, std::chrono::seconds(60)));
        manager->RemoveListener(screen.StaticCast<Devices::DeviceEvent>());
    });
}

}  // namespace
