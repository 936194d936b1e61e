#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "DetectionFixture.h"
#include "portscan/Checking.h"
#include "portscan/DetectionModule.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/Port.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "toolkit/LibModule.h"

using namespace Detection;
using namespace DetectionTest;
using TestSupport::WaitFor;

namespace {

// An application listener: what the device layer or the launcher would hear.
class Application : public DiscoveryEvent {
public:
    void OnPortFound(uint16_t id) override {
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        std::lock_guard<std::mutex> l(m);
        events.push_back({true, id, locker.GetPort()->info.imei, locker.GetPort()->info.manufacturer,
                          locker.GetPort()->info.model});
    }
    void OnPortLost(uint16_t id) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back({false, id, 0, W(), W()});
    }
    struct Event {
        bool found;
        uint16_t id;
        uint64_t imei;
        W manufacturer, model;  // as found
    };
    size_t Count(bool found, uint16_t id) {
        std::lock_guard<std::mutex> l(m);
        return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.found == found && e.id == id; });
    }
    bool FoundWithImei(uint16_t id, uint64_t imei) {
        std::lock_guard<std::mutex> l(m);
        return std::any_of(events.begin(), events.end(),
                           [&](const Event& e) { return e.found && e.id == id && e.imei == imei; });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m);
        events.clear();
    }
    std::mutex m;
    std::vector<Event> events;
};

size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The names of this process's threads, for failure messages.
std::string ThreadNames() {
    std::string names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            names += TestSupport::ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm");
        }
        closedir(d);
    }
    return names;
}

bool PluginMapped(const char* name) {
    void* h = dlopen((TestSupport::PluginsDir() + "/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

const uint64_t kImei = 356938035643809ULL;

// A machine with the simulated modem plugged in: ttyACM0 (AT) and usb0.
class EndToEndTest : public FakeMachineFixture {
protected:
    void SetUp() override {
        FakeMachineFixture::SetUp();
        if (HasFatalFailure()) return;
        // Shorter periods so that periodic probes show within the test.
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1);
        ASSERT_TRUE(m_sim.Start());
        unsigned major = 0, minor = 0;
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim.Slave(), major, minor));
        m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
        m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
        m_sysfs.AddUsbNet("1-1", 4, "usb0");
        m_sysfs.AddVirtualNet("lo");
        m_dev.Link("ttyACM0", m_sim.Slave());
    }
    // The id of a port by its device path; 0 while it has none.
    static uint16_t IdOf(const W& devicePath) {
        for (uint16_t id = 1; id < 500; ++id) {
            PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
            if (locker.GetPort()->status.devicePath == devicePath) return id;
        }
        return 0;
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
        FakeMachineFixture::TearDown();
    }
    // Runs `body` with the fake tree as /sys and the library's module initialised.
    void InNamespace(const std::function<void(Application&)>& body) {
        int rc = m_sysfs.RunWithSysfs([&] {
            Toolkit::LibModuleManager::GetInstance()->Initialize(false);
            UsePaths();
            {
                Toolkit::smart_ptr<Application> app(new Application);
                DiscoveryControl::GetInstance()->AddEventListener(app.StaticCast<DiscoveryEvent>());
                body(*app);
                DiscoveryControl::GetInstance()->Stop();
                DiscoveryControl::GetInstance()->RemoveEventListener(app.StaticCast<DiscoveryEvent>());
            }
            Toolkit::LibModuleManager::GetInstance()->Release(false);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }

    // The modem's id: whichever plug-in the loader met first took the lowest ids.
    uint16_t ModemPort() {
        if (m_modemPort == 0) m_modemPort = IdOf(Wide(m_dev / "ttyACM0"));
        return m_modemPort;
    }

    uint16_t m_modemPort = 0;
    TestSupport::ModemSim m_sim;
};

}  // namespace

TEST_F(EndToEndTest, ModemIsProbedAnnouncedAndLostWhenUnplugged) {
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        {
            PortLocker locker(ModemPort(), Toolkit::INFINITE_TIMEOUT);
            EXPECT_EQ(W(L"ACME"), locker.GetPort()->info.manufacturer);
            EXPECT_EQ(W(L"UM3G"), locker.GetPort()->info.model);
        }
        std::vector<std::string> commands = m_sim.Commands();
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ("AT+CGSN", commands[0]);
        EXPECT_EQ("AT+CGMI", commands[1]);
        EXPECT_EQ("AT+CGMM", commands[2]);
        // The network interface has no checker: announced without a probe.
        ASSERT_TRUE(WaitFor([&] { return app.Count(true, IdOf(L"usb0")) >= 1; }));
        // Found again after every periodic probe.
        ASSERT_TRUE(WaitFor([&] { return app.Count(true, ModemPort()) >= 2; }, std::chrono::seconds(20)));

        m_dev.Remove("ttyACM0");
        ASSERT_TRUE(WaitFor([&] { return app.Count(false, ModemPort()) >= 1; }, std::chrono::seconds(20)));
        app.Clear();
        m_dev.Link("ttyACM0", m_sim.Slave());
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
    });
}

// Identity answers are free text: names that begin with "AT", in either
// case, are the modem's own and not an echo.
TEST_F(EndToEndTest, AModemWhoseNamesBeginWithATIsIdentified) {
    ASSERT_TRUE(m_sim.Set("manufacturer", "\"AThome\""));
    ASSERT_TRUE(m_sim.Set("model", "\"at-home 3G\""));
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        PortLocker locker(ModemPort(), Toolkit::INFINITE_TIMEOUT);
        EXPECT_EQ(W(L"AThome"), locker.GetPort()->info.manufacturer);
        EXPECT_EQ(W(L"at-home 3G"), locker.GetPort()->info.model);
    });
}

// A modem that sends notices of its own all the time, on every port, while
// its identity answers take their time, so that notices fall inside them:
// it is found within a few checks, and a notice is never taken for its maker
// or model, not even once (three notices, as a modem sends at boot).
TEST_F(EndToEndTest, AModemWhoseNoticesFallInsideItsAnswersIsIdentifiedByThem) {
    ASSERT_TRUE(m_sim.AddRules(R"([{"match": "^AT\\+CGM[IMR]", "builtin": true, "delay_ms": 1500}])"));
    const std::string notices =
        R"({"op": "urc_every", "lines": ["SMS Ready", "Call Ready", "PB DONE"], "min_ms": 300, "max_ms": 1500, )"
        R"("port": "all", "seed": 7})";
    ASSERT_NE(m_sim.Control(notices).find("\"ok\": true"), std::string::npos);
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(60)))
            << "never identified";
        for (const auto& e : app.Events()) {
            if (!e.found || e.id != ModemPort()) continue;
            EXPECT_EQ(W(L"ACME"), e.manufacturer);
            EXPECT_EQ(W(L"UM3G"), e.model);
        }
    });
    // The notices did come meanwhile.
    const std::string status = m_sim.Control(R"({"op": "status"})");
    const size_t sent = status.find("\"urc_every_sent\": ");
    ASSERT_NE(sent, std::string::npos) << status;
    EXPECT_GT(std::atoi(status.c_str() + sent + 18), 4) << status;
}

TEST_F(EndToEndTest, UnpluggedSimulatorIsLostAfterAFailedProbe) {
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        ASSERT_TRUE(m_sim.SetSilent(true));
        ASSERT_TRUE(WaitFor([&] { return app.Count(false, ModemPort()) >= 1; }, std::chrono::seconds(30)));
        app.Clear();
        ASSERT_TRUE(m_sim.SetSilent(false));
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(30)));
    });
}

TEST_F(EndToEndTest, LauncherMaskAnnouncesWithoutAnyATTraffic) {
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nLauncher);
        ASSERT_TRUE(WaitFor([&] { return app.Count(true, ModemPort()) >= 1; }, std::chrono::seconds(20)));
        EXPECT_TRUE(app.FoundWithImei(ModemPort(), 0));
        EXPECT_TRUE(m_sim.Commands().empty());
    });
}

TEST_F(EndToEndTest, APortWithoutACheckerIsAnnouncedOnceWhileItStays) {
    InNamespace([&](Application& app) {
        TestSupport::ScopedCaptureLogger log;
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        // The modem's periodic probes tell the periods passing: three of them
        // after its first announcement.
        ASSERT_TRUE(WaitFor([&] { return app.Count(true, ModemPort()) >= 4; }, std::chrono::seconds(60)));
        const uint16_t net = IdOf(L"usb0");
        ASSERT_NE(0, net);
        EXPECT_EQ(1u, app.Count(true, net));
        EXPECT_EQ(1u, log->Count(L"No checker for port ")) << Narrow(log->Text());

        // Unplugged and plugged again, it is announced once more, and once only.
        m_sysfs.RemoveClassDevice("net", "usb0");
        m_dev.Remove("ttyACM0");
        ASSERT_TRUE(WaitFor([&] { return app.Count(false, net) >= 1; }, std::chrono::seconds(20)));
        m_sysfs.AddUsbNet("1-1", 4, "usb0");
        m_dev.Link("ttyACM0", m_sim.Slave());
        ASSERT_TRUE(WaitFor([&] { return log->Count(L"No checker for port ") >= 2; }, std::chrono::seconds(20)));
        const uint16_t again = IdOf(L"usb0");
        const size_t modemFound = app.Count(true, ModemPort());
        ASSERT_TRUE(WaitFor([&] { return app.Count(true, ModemPort()) >= modemFound + 3; }, std::chrono::seconds(60)));
        EXPECT_EQ(2u, log->Count(L"No checker for port ")) << Narrow(log->Text());
        EXPECT_EQ(again == net ? 2u : 1u, app.Count(true, again));
    });
}

TEST_F(EndToEndTest, PortHeldForAnExchangeIsNeverProbed) {
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        // The device layer takes the port for a long exchange.
        ASSERT_TRUE(WaitFor([&] { return PortManager::GetInstance()->RequestPortAccess(ModemPort(), 0); }));
        size_t before = m_sim.Commands().size();
        app.Clear();
        // Several periods pass: no probe touches the port and nothing is announced.
        Toolkit::Thread::Sleep(4000);
        EXPECT_EQ(before, m_sim.Commands().size());
        EXPECT_EQ(0u, app.Count(false, ModemPort()));
        EXPECT_EQ(0u, app.Count(true, ModemPort()));
        PortManager::GetInstance()->ReleasePortAccess(ModemPort());
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        EXPECT_GT(m_sim.Commands().size(), before);
    });
}

TEST_F(EndToEndTest, StopJoinsUnloadsAndMatchesEveryFoundWithALostAndStartWorksAgain) {
    InNamespace([&](Application& app) {
        // A sanitizer may start a helper thread of its own at the first
        // thread a process makes: have it started before counting.
        std::thread([] {}).join();
        size_t threads = ThreadCount();
        EXPECT_FALSE(PluginMapped("SerialDiscovery.plugin"));
        for (int round = 0; round < 2; ++round) {
            app.Clear();
            DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
            EXPECT_TRUE(PluginMapped("SerialDiscovery.plugin"));
            EXPECT_TRUE(PluginMapped("NetifDiscovery.plugin"));
            ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)))
                << "round " << round;
            DiscoveryControl::GetInstance()->Stop();
            EXPECT_FALSE(DiscoveryControl::GetInstance()->IsStarted());
            EXPECT_EQ(threads, ThreadCount()) << ThreadNames();
            EXPECT_FALSE(PluginMapped("SerialDiscovery.plugin"));
            EXPECT_FALSE(PluginMapped("NetifDiscovery.plugin"));
            // The last word on each port is a loss.
            std::vector<Application::Event> events = app.Events();
            for (uint16_t id : {ModemPort(), IdOf(L"usb0")}) {
                auto last = std::find_if(events.rbegin(), events.rend(), [&](const Application::Event& e) { return e.id == id; });
                ASSERT_NE(events.rend(), last) << id;
                EXPECT_FALSE(last->found) << id;
            }
        }
    });
}

// A Start on one thread that lands while a Stop on another is still tearing
// down must not be undone by that Stop: the control ends started and working.
TEST_F(EndToEndTest, StartDuringAStopOnAnotherThreadLeavesDiscoveryWorking) {
    InNamespace([&](Application& app) {
        Toolkit::smart_ptr<DiscoveryControl> control = DiscoveryControl::GetInstance();
        for (int round = 0; round < 3; ++round) {
            control->Start(DiscoveryControl::c_nDashboard);
            std::thread stopper([&] { control->Stop(); });
            // Start as soon as the stop has begun, while it still joins and unloads.
            while (control->IsStarted()) std::this_thread::yield();
            control->Start(DiscoveryControl::c_nDashboard);
            stopper.join();
            ASSERT_TRUE(control->IsStarted()) << "round " << round;
            EXPECT_FALSE(DiscoveryPluginManager::GetInstance()->GetDiscoverers().empty()) << "round " << round;
            EXPECT_FALSE(DiscoveryPluginManager::GetInstance()->GetCheckers().empty()) << "round " << round;
            EXPECT_TRUE(PluginMapped("SerialDiscovery.plugin")) << "round " << round;
            app.Clear();
            ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)))
                << "round " << round;
            control->Stop();
        }
    });
}

TEST_F(EndToEndTest, RefreshProbesAtOnceAndTheUsualPeriodResumesAfterIt) {
    // A usual period far beyond the test: only the refresh can bring a probe.
    setenv("MOBILEDASH_CHECK_PERIODS_MS", "600000,400", 1);
    InNamespace([&](Application& app) {
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        const size_t commands = m_sim.Commands().size();
        app.Clear();
        DiscoveryControl::GetInstance()->Refresh();
        ASSERT_TRUE(WaitFor([&] { return app.FoundWithImei(ModemPort(), kImei); }, std::chrono::seconds(20)));
        EXPECT_EQ(commands + 3, m_sim.Commands().size());
        // The successful probe set the usual period back: nothing more comes.
        Toolkit::Thread::Sleep(2000);
        EXPECT_EQ(commands + 3, m_sim.Commands().size());
        EXPECT_EQ(1u, app.Count(true, ModemPort()));
    });
}
