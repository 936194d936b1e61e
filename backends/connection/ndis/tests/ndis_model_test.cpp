// The sample database's NDIS-style model (UM3G-X, USB ABCD:1235) plugged into a
// fake machine: discovery decorates its ports from the database, the device
// layer makes one device of them, and the connection module connects it
// through the NDIS-style back-end. Its network interface is named after one
// the test machine has (the loopback), which the back-end reads.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "DetectionFixture.h"
#include "DeviceFixture.h"
#include "atcore/Channel.h"
#include "connmgr/ConnectionModule.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "portscan/DiscoveryControl.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"
#include "toolkit/UTF8.h"

using namespace DetectionTest;
using TestSupport::WaitFor;

namespace {

const unsigned long long kImei = 356938035643809ULL;

// Where the modem sends its reports (+IPDPACT among them).
struct ReportPort {
    const char* name;
    int urcPort;  // the simulator's: 1, 2, or 0 for the first port open
};

void PrintTo(const ReportPort& port, std::ostream* os) { *os << port.name; }

TestSupport::ModemSim::Options SampleModem(const std::string& state, int urcPort) {
    TestSupport::ModemSim::Options o;
    o.secondPort = true;
    o.urcPort = urcPort;
    o.state = state;
    return o;
}

class NdisModelTest : public DetectionTest::FakeMachineFixture, public ::testing::WithParamInterface<ReportPort> {
protected:
    NdisModelTest() : m_sim(SampleModem(WriteState(), GetParam().urcPort)) {}
    void SetUp() override {
        FakeMachineFixture::SetUp();
        if (HasFatalFailure()) return;
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1);
        Toolkit::PathManager::GetInstance()->SetApplicationDataPath(Wide(m_home.Home() + "/data"));
        ASSERT_TRUE(m_sim.Start());
        ASSERT_TRUE(m_sim.Set("model", "\"UM3G-X1\""));
        unsigned major = 0, minor = 0, major2 = 0, minor2 = 0;
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim.Slave(), major, minor));
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim.Slave2(), major2, minor2));
        m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1235);
        m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
        m_sysfs.AddUsbTty("1-1", 2, "ttyACM1", major2, minor2);
        m_sysfs.AddUsbNet("1-1", 4, "lo");
        m_dev.Link("ttyACM0", m_sim.Slave());
        m_dev.Link("ttyACM1", m_sim.Slave2());
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
        FakeMachineFixture::TearDown();
    }
    std::string WriteState() {
        const std::string path = m_state / "state.json";
        TestSupport::WriteFile(path, "{\"apns\": [\"internet\"]}");
        return path;
    }
    // The modem's device once it holds its three ports.
    static Toolkit::smart_ptr<Devices::Device> WholeDevice() {
        Toolkit::smart_ptr<Devices::Device> device = Devices::DeviceManager::GetInstance()->GetDevice(kImei);
        return device.IsValid() && device->GetPorts().size() == 3 ? device : Toolkit::smart_ptr<Devices::Device>();
    }
    bool Sent(const std::string& command) {
        for (const std::string& line : m_sim.Commands())
            if (line == command) return true;
        return false;
    }
    // Runs `body` with the fake tree as /sys, every module initialised and the
    // device manager listening to discovery.
    void InNamespace(const std::function<void()>& body) {
        int rc = m_sysfs.RunWithSysfs([&] {
            Toolkit::LibModuleManager::GetInstance()->Initialize(false);
            UsePaths();
            {
                Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
                Toolkit::smart_ptr<Detection::DiscoveryEvent> listener =
                    manager.StaticCast<Detection::DiscoveryEvent>();
                auto control = Detection::DiscoveryControl::GetInstance();
                control->AddEventListener(listener);
                control->Start(Detection::DiscoveryControl::c_nDashboard);
                body();
                control->Stop();
                control->RemoveEventListener(listener);
            }
            Toolkit::LibModuleManager::GetInstance()->Release(false);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }

    TestSupport::TempDir m_state{"mdndismodel"};
    TestSupport::ModemSim m_sim;
};

// Whichever of its AT ports the modem reports on, the connection hears it: a
// report on a port the model says carries none would hold it at "dialling".
TEST_P(NdisModelTest, TheSampleNdisModelConnectsThroughItsNetworkInterface) {
    InNamespace([&] {
        ASSERT_TRUE(WaitFor([&] { return WholeDevice().IsValid(); }, std::chrono::seconds(30)));
        Toolkit::smart_ptr<Devices::Device> device = WholeDevice();
        EXPECT_EQ(W(L"UM3G-X1"), device->GetModel());
        EXPECT_NE(0u, device->GetFeatures() & 0x100000u);
        // The interface is the only port that can take the connection.
        EXPECT_EQ(0x100001u, device->GetChannelFeatures() & 0x100001u);
        device->SetImsi(208011234567890ULL);

        Toolkit::smart_ptr<ConnectionTest::StatusRecorder> heard(new ConnectionTest::StatusRecorder());
        TestSupport::ScopedCaptureLogger log;
        ComCore::ITransport::EnableStreamLogs(true);
        {
            Connection::ConnectionModule module(*device);
            module.AddListener(heard.StaticCast<Connection::ConnectionEvent>());
            ASSERT_EQ(Connection::StatusStarting,
                      ConnectionTest::ConnectWithin(
                          module, *heard,
                          Toolkit::smart_ptr<Connection::ConnectionProfile>(new Connection::ConnectionProfile(
                              L"Simnet", L"Simnet", L"internet", L"", L"", L"", L"", L"", false)),
                          [&] {
                              return "port 1 heard " + testing::PrintToString(m_sim.CommandsOn(1)) +
                                     "\nport 2 heard " + testing::PrintToString(m_sim.CommandsOn(2)) + "\nlog:\n" +
                                     Toolkit::UTF8::ToUTF8(log->Text());
                          }));
            EXPECT_TRUE(Sent("AT+CGDCONT=1,\"IP\",\"internet\""));
            EXPECT_TRUE(Sent("AT+CGACT=1,1"));
            EXPECT_FALSE(heard->Saw(Connection::StatusDialError));
            EXPECT_EQ(Connection::StatusStarting, module.Disconnect());
            EXPECT_TRUE(Sent("AT+CGACT=0,1"));
            EXPECT_TRUE(WaitFor([&] { return heard->Saw(Connection::StatusDisconnected); }));
            module.RemoveListener(heard.StaticCast<Connection::ConnectionEvent>());
        }
        ComCore::ITransport::EnableStreamLogs(false);
    });
}

INSTANTIATE_TEST_SUITE_P(
    ReportsOn, NdisModelTest,
    ::testing::Values(ReportPort{"ApplicationPort", 2}, ReportPort{"ModemPort", 1}, ReportPort{"FirstPortOpen", 0}),
    [](const ::testing::TestParamInfo<ReportPort>& info) { return std::string(info.param.name); });

}  // namespace
