// The dial-up plug-in loaded by the connection module from the build's
// plug-ins folder, dialling the simulated modem through the real wvdial in
// the dial rig (see TestSupport::DialRig). Each run happens in the rig's
// child; its failures are printed there and fail the test here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "DeviceFixture.h"
#include "connmgr/ConnectionModule.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include "testsupport/DialRig.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"

using Connection::ConnectionModule;
using ConnectionTest::StatusRecorder;
using TestSupport::DialRig;
using TestSupport::WaitFor;

namespace {

// Holds the simulated modem, the rig and a temporary folder for one test. SetUp runs in the
// parent, while the body given to InRig runs in a child process on its own copy of members and
// locals. What the parent checks afterwards has to reach it through the statistics store and the
// simulator's list of commands.
class DialupPluginTest : public ConnectionTest::DeviceFixture {
protected:
    void SetUp() override {
        std::string why;
        // A fatal failure in SetUp keeps the test body from running, so a machine without the rig
        // fails the test and shows the reason.
        ASSERT_TRUE(DialRig::Available(&why)) << why;
        DeviceFixture::SetUp();
        const std::string plugins = TestSupport::PluginsDir();
        // The resources path is the parent of the plug-ins folder: everything from the last '/' on
        // is cut, so /build/x/plugins gives /build/x. A trailing slash would make this cut the
        // slash alone.
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Toolkit::UTF8::ToUNICODE(plugins.substr(0, plugins.rfind('/'))));
        TestSupport::WriteFile(m_dir / "state.json", "{\"ppp_peer\": true, \"apns\": [\"internet\"]}");
        TestSupport::ModemSim::Options o;
        o.state = m_dir / "state.json";
        m_sim.reset(new TestSupport::ModemSim(o));
        ASSERT_TRUE(m_sim->Start());
    }

    // Runs `body` in the rig with a device of the sample model on the
    // simulated modem's port and a connection module for it.
    void InRig(const std::function<void(ConnectionModule&, StatusRecorder&)>& body,
               const DialRig::Options& options = DialRig::Options()) {
        const int rc = m_rig.Run(
            [&]() -> int {
                SetPort(1, Detection::TransportSerial, m_sim->Path(), 0x1000B, 0, false);
                Toolkit::smart_ptr<Devices::Device> device = NewDevice(L"UM3G", Model(L"UM3G"));
                // Code 2 sets a device that could not take its port apart from 1, which stands for
                // failed checks.
                if (!device->AddPort(1)) return 2;
                {
                    // The inner block destroys the module before the exit code is worked out, so a
                    // check that fails while it shuts down still counts.
                    ConnectionModule module(*device);
                    Toolkit::smart_ptr<StatusRecorder> recorder(new StatusRecorder());
                    module.AddListener(recorder.StaticCast<Connection::ConnectionEvent>());
                    body(module, *recorder);
                }
                // Failures recorded by gtest in the child do not exist in the parent and have to
                // travel as the exit code. An ASSERT inside body returns from body alone, so
                // control still arrives here.
                return ::testing::Test::HasFailure() ? 1 : 0;
            },
            options);
        EXPECT_EQ(0, rc) << "failures reported by the rig's child above";
    }

    // Gives the count as text; the test of failed attempts accepts an empty string as no row too.
    std::string Rows() const {
        return ConnectionTest::QueryText(StatisticsStore(), "select count(*) from ConnectionStatistics");
    }
    static std::string ConfigFile() {
        return Toolkit::UTF8::ToUTF8(Toolkit::PathManager::GetInstance()->GetUserLocalDataDir()).c_str() +
               std::string("/.wvdial_tq.conf");
    }

    // Declared first and so destroyed last: the simulator's state file lies in this folder.
    TestSupport::TempDir m_dir{"mddialplugin"};
    DialRig m_rig;
    std::unique_ptr<TestSupport::ModemSim> m_sim;
};

TEST_F(DialupPluginTest, ConnectsCountsAndHangsUpThroughTheModule) {
    InRig([&](ConnectionModule& module, StatusRecorder& heard) {
        ASSERT_EQ(Connection::StatusStarting, module.Connect(Profile("Simnet", "internet", true)));
        Toolkit::smart_ptr<Connection::ConnectionStatistic> live = module.GetStats();
        ASSERT_TRUE(live.IsValid());
        // Traffic over the link: the module's samples follow its counters.
        ASSERT_TRUE(WaitFor([&] { return heard.Count(4) >= 2; }));
        // The baseline is taken once status 4 has been heard twice, so the link is up. 20 packets
        // of 500 bytes make 10,000; the check is a lower bound because other traffic on the link
        // counts as well.
        const unsigned long long before = live->GetReceivedBytes();
        ASSERT_TRUE(DialRig::SendThrough("ppp0", 20, 500));
        EXPECT_TRUE(WaitFor([&] { return live->GetReceivedBytes() >= before + 20 * 500; }));
        EXPECT_GT(live->GetEmittedBytes(), 0u);

        // The checks after this call do not wait, so Disconnect may return only when the run is
        // over and 6 has been heard.
        EXPECT_EQ(Connection::StatusStarting, module.Disconnect());
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), heard.Distinct());
        EXPECT_FALSE(module.GetStats().IsValid());
    });
    // One row, with what went over the link.
    EXPECT_EQ("1", Rows());
    EXPECT_GE(std::stoull(ConnectionTest::QueryText(StatisticsStore(), "select BytesIn from ConnectionStatistics")),
              10000u);
    EXPECT_EQ("0", ConnectionTest::QueryText(StatisticsStore(), "select User from ConnectionStatistics"));
    // wvdial dialled with the model's context and dial string.
    const std::vector<std::string> commands = m_sim->Commands();
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "AT+CGDCONT=1,\"IP\",\"internet\""));
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "ATDT*99***1#"));
}

TEST_F(DialupPluginTest, FailedAttemptsEndInTheirErrorStatusWithoutARow) {
    struct Case {
        const char* name;
        std::string apn;
        std::string user;
        DialRig::Options options;
        std::vector<int> ending;   // the last statuses the listeners hear
        const char* registration;  // the simulator's "reg" during the run
    };
    DialRig::Options authFail;
    authFail.pppd = DialRig::Pppd::AuthFail;
    DialRig::Options noWvdial;
    noWvdial.hideWvdial = true;
    // The endings show how far a run got: 2, 10, 6 is a dial that was tried and failed, while 0, 9
    // stops at the start and has no 6 after it.
    const Case cases[] = {
        {"NO CARRIER (no network)", "internet", "", DialRig::Options(), {2, 10, 6}, "0"},
        {"unknown APN", "other.example", "", DialRig::Options(), {2, 10, 6}, "1"},
        {"refused login", "internet", "someone", authFail, {11, 6}, "1"},
        {"no wvdial", "internet", "", noWvdial, {0, 9}, "1"},
        {"line break in the APN", "internet\nPPPD Path = /tmp/x", "", DialRig::Options(), {0, 9}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since one simulator serves the whole loop and would keep the "0"
        // of the first case.
        ASSERT_TRUE(m_sim->Set("reg", c.registration));
        InRig(
            [&](ConnectionModule& module, StatusRecorder& heard) {
                ASSERT_EQ(Connection::StatusStarting,
                          module.ConnectAsync(Profile("p", c.apn, false, c.user, c.user.empty() ? "" : "pw")));
                // Waits for the case's own last status: a fixed 6 would time out in the two cases
                // that end in 9.
                ASSERT_TRUE(WaitFor([&] { return heard.Saw(c.ending.back()); }, std::chrono::seconds(60)));
                module.Disconnect();   // waits for the job's end
                const std::vector<int> all = heard.Distinct();
                // Guards the iterator arithmetic below, which must not reach back past the first
                // element.
                ASSERT_GE(all.size(), c.ending.size());
                EXPECT_EQ(c.ending, std::vector<int>(all.end() - c.ending.size(), all.end()));
                EXPECT_FALSE(heard.Saw(Connection::StatusConnected));
                // Disconnect has waited for the job, so a file found now was left behind and not
                // merely about to be removed; access returns 0 when it exists.
                EXPECT_NE(0, access(ConfigFile().c_str(), F_OK)) << "the configuration file outlived the run";
            },
            c.options);
        // The count covers the whole table, so a row written by an earlier case would show up here
        // as well.
        const std::string rows = Rows();
        EXPECT_TRUE(rows.empty() || rows == "0") << rows;
    }
}

}  // namespace
