// The NDIS-style back-end loaded by the connection module from the build's
// plug-ins folder, for a device of the sample's NDIS model on the simulated
// modem: its AT port carries the context commands and the modem's status
// reports (+IPDPACT), its network interface here is the loopback, which is
// always up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionFixture.h"
#include "DeviceFixture.h"
#include "Holds.h"
#include "atcore/Channel.h"
#include "connmgr/ConnectionModule.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"

using Connection::ConnectionModule;
using ConnectionTest::StatusRecorder;
using TestSupport::WaitFor;

namespace {

// What the stream log shows was written to the ports: the bytes of its
// "[port]  > hh hh ..." lines, in order.
std::string WrittenInLog(const std::string& log) {
    std::string out;
    size_t at = 0;
    while ((at = log.find(" > ", at)) != std::string::npos) {
        at += 3;
        while (at + 2 <= log.size() && std::isxdigit(static_cast<unsigned char>(log[at])) &&
               std::isxdigit(static_cast<unsigned char>(log[at + 1])) && (at + 2 == log.size() || log[at + 2] == ' ')) {
            out += static_cast<char>(std::stoi(log.substr(at, 2), nullptr, 16));
            at += 3;
        }
    }
    return out;
}

class NdisTest : public ConnectionTest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        const std::string plugins = TestSupport::PluginsDir();
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Toolkit::UTF8::ToUNICODE(plugins.substr(0, plugins.rfind('/'))));
        TestSupport::WriteFile(m_dir / "state.json", "{\"apns\": [\"internet\"], \"logins\": {\"someone\": \"secret\", \"guest\": \"\"}}");
        TestSupport::ModemSim::Options o;
        o.state = m_dir / "state.json";
        m_sim.reset(new TestSupport::ModemSim(o));
        ASSERT_TRUE(m_sim->Start());

        // The AT port (with the modem's reports) and the network interface,
        // in different multiplex groups as the back-end needs.
        SetPort(1, Detection::TransportSerial, m_sim->Path(), 0x1000B, 0, true, kModel);
        SetPort(2, Detection::TransportNdis, "lo", 0x100001, 2, false, kModel);
        m_device = NewDevice(kModel, Model(kModel));
        ASSERT_TRUE(m_device->AddPort(1));
        ASSERT_TRUE(m_device->AddPort(2));
        m_module.reset(new ConnectionModule(*m_device));
        m_heard = new StatusRecorder();
        m_module->AddListener(m_heard.StaticCast<Connection::ConnectionEvent>());
    }
    void TearDown() override {
        ComCore::ITransport::EnableStreamLogs(false);
        m_module.reset();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        DeviceFixture::TearDown();
    }

    Connection::ConnectionStatus ConnectWithin(Toolkit::smart_ptr<Connection::ConnectionProfile> profile) {
        return ConnectionTest::ConnectWithin(*m_module, *m_heard, profile, [&] {
            return "after " + testing::PrintToString(m_sim->Commands());
        });
    }

    bool Sent(const std::string& command) {
        const std::vector<std::string> commands = m_sim->Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    std::string Rows() const {
        return ConnectionTest::QueryText(StatisticsStore(), "select count(*) from ConnectionStatistics");
    }

    static constexpr const wchar_t* kModel = L"UM3G-X1";
    TestSupport::TempDir m_dir{"mdndis"};
    std::unique_ptr<TestSupport::ModemSim> m_sim;
    Toolkit::smart_ptr<Devices::Device> m_device;
    std::unique_ptr<ConnectionModule> m_module;
    Toolkit::smart_ptr<StatusRecorder> m_heard;
};

TEST_F(NdisTest, ConnectsAndDisconnectsAsTheModemReports) {
    ComCore::ITransport::EnableStreamLogs(true);
    ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("Simnet", "internet", true, "someone", "secret")));
    EXPECT_TRUE(Sent("AT+CGDCONT=1,\"IP\",\"internet\""));
    EXPECT_TRUE(Sent("AT+CGAUTH=1,1,\"someone\",\"secret\""));
    EXPECT_TRUE(Sent("AT+CGACT=1,1"));
    ASSERT_TRUE(m_module->GetStats().IsValid());
    // Connected is re-reported while it lasts: the module samples the interface.
    EXPECT_TRUE(WaitFor([&] { return m_heard->Count(Connection::StatusConnected) >= 3; }));

    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    EXPECT_TRUE(Sent("AT+CGACT=0,1"));
    EXPECT_EQ((std::vector<int>{0, 2, 4, 5, 6}), m_heard->Distinct());
    EXPECT_EQ("1", Rows());
    // The AT stream was logged, the password never.
    const std::string written = WrittenInLog(ConnectionTest::N(m_log->Text()));
    EXPECT_NE(std::string::npos, written.find("AT+CGAUTH=1,1,\"someone\",\"******\"")) << written;
    EXPECT_EQ(std::string::npos, written.find("secret"));
    EXPECT_FALSE(m_log->Has(L"secret"));
}

TEST_F(NdisTest, AuthenticationFollowsWhatTheProfileGives) {
    struct Case {
        const char* user;
        const char* password;
        const char* sent;
    };
    const Case cases[] = {
        {"", "", "AT+CGAUTH=1,0,\"\",\"\""},
        {"guest", "", "AT+CGAUTH=1,2,\"guest\",\"\""},
        {"someone", "secret", "AT+CGAUTH=1,1,\"someone\",\"secret\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("p", "internet", false, c.user, c.password)));
        EXPECT_TRUE(Sent(c.sent));
        EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    }
}

TEST_F(NdisTest, AValueThatWouldChangeTheCommandIsRefusedBeforeAnythingIsSent) {
    const char* const apns[] = {"internet\",\"x", "internet\r\nAT+CFUN=0", "internet\\"};
    for (const char* apn : apns) {
        SCOPED_TRACE(apn);
        m_heard = new StatusRecorder();
        m_module.reset(new ConnectionModule(*m_device));
        m_module->AddListener(m_heard.StaticCast<Connection::ConnectionEvent>());
        EXPECT_EQ(Connection::StatusModemInitError, m_module->Connect(Profile("p", apn)));
        EXPECT_EQ((std::vector<int>{0, 9}), m_heard->Distinct());
    }
    EXPECT_TRUE(m_log->Has(L"{apn}"));
    const std::vector<std::string> commands = m_sim->Commands();
    EXPECT_EQ(commands.end(), std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
                  return c.find("CGDCONT") != std::string::npos || c.find("CGACT") != std::string::npos;
              }));
}

TEST_F(NdisTest, AContextTheNetworkRefusesIsADiallingError) {
    // (Connect reads the job's own status every 200 ms and may see the 5 that
    // follows the 10 at once: the listeners hear every status.)
    ASSERT_EQ(Connection::StatusStarting,
              m_module->ConnectAsync(Profile("p", "internet", false, "someone", "wrong")));
    ASSERT_TRUE(WaitFor([&] { return m_heard->Saw(Connection::StatusDisconnected); }, std::chrono::seconds(30)));
    const std::vector<int> heard = m_heard->Distinct();
    EXPECT_EQ((std::vector<int>{0, 2, 10, 5, 6}), heard);
    EXPECT_TRUE(Rows().empty() || Rows() == "0");
}

TEST_F(NdisTest, TheNetworkEndingTheContextEndsTheConnection) {
    ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("p", "internet")));
    ASSERT_NE(std::string::npos, m_sim->Control("{\"op\": \"pdp_drop\"}").find("[1]"));
    ASSERT_TRUE(WaitFor([&] { return m_heard->Saw(Connection::StatusDisconnected); }))
        << "heard " << testing::PrintToString(m_heard->Distinct()) << " after "
        << testing::PrintToString(m_sim->Commands());
    EXPECT_EQ((std::vector<int>{0, 2, 4, 6}), m_heard->Distinct());
    EXPECT_FALSE(Sent("AT+CGACT=0,1"));   // nothing to stop
    const Connection::ConnectionStatus end = m_module->Disconnect();   // waits for the job's end
    EXPECT_TRUE(end == Connection::StatusTerminated || end == Connection::StatusStarting) << end;
    EXPECT_EQ("1", Rows());
}

TEST_F(NdisTest, AnUnreadableStatusReportIsAnErrorAndTheConnectionIsStopped) {
    ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("p", "internet")));
    ASSERT_TRUE(m_sim->InjectUrc({"+IPDPACT: 1,9"}));
    ASSERT_TRUE(WaitFor([&] { return m_heard->Saw(Connection::StatusDisconnected); }, std::chrono::seconds(20)));
    const std::vector<int> heard = m_heard->Distinct();
    EXPECT_EQ((std::vector<int>{4, 8, 5, 6}), std::vector<int>(heard.end() - 4, heard.end()));
    EXPECT_TRUE(m_log->Has(L"Invalid status received from device"));
    EXPECT_TRUE(Sent("AT+CGACT=0,1"));
}

TEST_F(NdisTest, UnplugWhileConnectedEndsWithoutHanging) {
    ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("p", "internet")));
    ASSERT_TRUE(m_sim->Unplug());
    std::atomic<bool> removed{false};
    std::thread unplug([&] {
        m_device->RemovePort(1);
        m_device->RemovePort(2);
        removed = true;
    });
    const bool ended = WaitFor([&] { return removed.load(); }, std::chrono::seconds(30));
    if (!ended) ADD_FAILURE() << "removing the ports waits for the connection for ever";
    unplug.join();
    // The run ends on whichever it meets first: the interface's state that
    // can no longer be read (6), or, once cancelled by the port's removal,
    // the stop job no port takes any more (8).
    EXPECT_TRUE(WaitFor([&] {
        return m_heard->Saw(Connection::StatusDisconnected) || m_heard->Saw(Connection::StatusError);
    })) << testing::PrintToString(m_heard->Distinct());
    EXPECT_EQ(Connection::StatusTerminated, m_module->Disconnect());
}


// A status report the events thread is about to hand over when the modem
// goes: the connection ends and its job, the back-end's last object, goes
// with it. The back-end's code must still be there for that call and for
// the handler's end, which the thread brings about by letting its handle go.
TEST_F(NdisTest, AStatusReportHeldPastTheConnectionsEndKeepsTheBackEndLoaded) {
    const std::string library = TestSupport::PluginsDir() + "/NdisAT.plugin";
    auto loaded = [&library] {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_EQ(Connection::StatusStarting, ConnectWithin(Profile("p", "internet")));
    ASSERT_TRUE(loaded());
    {
        HandsetTest::HeldCall held(m_device->GetParameters().GetConnectionSettings().GetNdisConnectionStatusToken());
        ASSERT_TRUE(m_sim->InjectUrc({"+IPDPACT: 1,1"}));
        ASSERT_TRUE(held.Entered());
        // Unplugged: the run ends on the interface it can no longer read,
        // without the events thread, and the ports' workers end.
        ASSERT_TRUE(m_sim->Unplug());
        m_device->RemovePort(1);
        m_device->RemovePort(2);
        EXPECT_EQ(Connection::StatusTerminated, m_module->Disconnect());
        m_module.reset();
        EXPECT_TRUE(loaded()) << "unloaded while the events thread holds its handler";
    }
    // Let on, the handler finds its run gone, and the back-end goes after it.
    EXPECT_TRUE(WaitFor([&] { return !loaded(); }));
}

}  // namespace
