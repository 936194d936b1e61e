// The connection module over a real device object, with the scripted test
// back-ends (tests/backend) loaded as plug-ins through the model's settings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionFixture.h"
#include "DeviceFixture.h"
#include "HeldJobs.h"
#include "connmgr/ConnectionJob.h"
#include "connmgr/ConnectionModule.h"
#include "testsupport/TestEnv.h"

using Connection::ConnectionModule;
using Connection::ConnectionStatus;
using TestSupport::WaitFor;

namespace ConnectionTest {
namespace {

const std::string kPlugins = std::string(CONN_TEST_RESSOURCES) + "/plugins";

bool Loaded(const std::string& file) {
    void* handle = dlopen((kPlugins + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

class ConnectionModuleTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(W(CONN_TEST_RESSOURCES));
        UseDevice(L"UM3G", "ConnTestA.plugin");
    }
    void TearDown() override {
        m_module.reset();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        DeviceFixture::TearDown();
    }

    // A device of `model` whose back-end files match `pattern`, with one port
    // that offers `features` (a port without traffic: the test back-ends never
    // talk to it).
    void UseDevice(const wchar_t* model, const std::string& pattern, Detection::Features features = 0x1000B) {
        m_module.reset();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        m_parameters = Model(model, {{"PluginLib", pattern}, {"PluginEntry", "GetConnectionPlugin"},
                                     {"NdisPluginLib", "ConnTestB.plugin"}, {"NdisPluginEntry", "GetConnectionPlugin"}});
        ASSERT_TRUE(m_parameters.IsValid());
        SetPort(1, Detection::TransportNull, "/dev/null", features, 0, false, model);
        m_device = NewDevice(model, m_parameters);
        ASSERT_TRUE(m_device->AddPort(1));
        m_module.reset(new ConnectionModule(*m_device));
        m_recorder = new StatusRecorder();
        m_module->AddListener(m_recorder.StaticCast<Connection::ConnectionEvent>());
    }

    // Waits until the listeners have received `status`.
    bool WaitForStatus(int status) {
        return WaitFor([&] { return m_recorder->Saw(status); }, std::chrono::seconds(20));
    }

    std::string StoreCount() {
        return QueryText(StatisticsStore(), "select count(*) from ConnectionStatistics");
    }

    Toolkit::smart_ptr<Devices::Parameters> m_parameters;
    Toolkit::smart_ptr<Devices::Device> m_device;
    std::unique_ptr<ConnectionModule> m_module;
    Toolkit::smart_ptr<StatusRecorder> m_recorder;
};

// A run that ends on its own: what the listeners receive, and the module's last
// status (the log shows the replaced value).
TEST_F(ConnectionModuleTest, StatusesReachListenersInOrderWithDisconnectsRemappedByWhatFailed) {
    struct Case {
        const char* script;
        std::vector<int> heard;
    };
    const Case cases[] = {
        {"1,6", {0, 1, 9}},            // gave up initialising
        {"1,2,6", {0, 1, 2, 10}},      // gave up dialling
        {"1,2,3,6", {0, 1, 2, 3, 11}}, // gave up authenticating
        {"1,2,13,6", {0, 1, 2, 13, 6}},
        {"6", {0, 6}},                 // a 6 after 0 stays 6
        {"1,2,3,4,6", {0, 1, 2, 3, 4, 6}},
        {"n", {8}},                    // ended without a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        m_recorder = new StatusRecorder();
        m_module.reset(new ConnectionModule(*m_device));
        m_module->AddListener(m_recorder.StaticCast<Connection::ConnectionEvent>());
        ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", c.script)));
        ASSERT_TRUE(WaitForStatus(c.heard.back()));
        // The job is over, or about to be: nothing is left to stop.
        const ConnectionStatus end = m_module->Disconnect();
        EXPECT_TRUE(end == Connection::StatusTerminated || end == Connection::StatusStarting) << end;
        EXPECT_EQ(c.heard, m_recorder->Distinct());
        EXPECT_EQ(c.heard.back(), static_cast<int>(m_module->GetLastStatus()));
    }
    EXPECT_TRUE(m_log->Has(L"Connection status : 10"));
}

TEST_F(ConnectionModuleTest, AStatusEqualToTheLastIsDeliveredButNotLoggedAgain) {
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "2,2,2,6")));
    ASSERT_TRUE(WaitForStatus(10));
    EXPECT_EQ(3u, m_recorder->Count(2));
    const std::string log = N(m_log->Text());
    size_t lines = 0;
    for (size_t at = log.find("Connection status : 2"); at != std::string::npos;
         at = log.find("Connection status : 2", at + 1))
        ++lines;
    EXPECT_EQ(1u, lines);
}

TEST_F(ConnectionModuleTest, ConnectReturnsOnceConnectedAndDisconnectStopsTheJob) {
    EXPECT_EQ(Connection::StatusStarting, m_module->Connect(Profile("p", "1,2,3,4,w,5,6")));
    EXPECT_EQ(Connection::StatusConnected, m_module->GetLastStatus());
    // Busy while it runs.
    EXPECT_EQ(Connection::StatusBusy, m_module->ConnectAsync(Profile("p", "6")));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), m_recorder->Distinct());
    EXPECT_EQ(Connection::StatusTerminated, m_module->Disconnect());
}

TEST_F(ConnectionModuleTest, ConnectReportsHowTheAttemptEnded) {
    // A final result before connecting is returned as it is, once the job is over.
    EXPECT_EQ(Connection::StatusDialError, m_module->Connect(Profile("p", "1,2,10,p1500,6")));
    EXPECT_TRUE(m_recorder->Saw(6));
    // Disconnected before ever connecting: an error, and no live record.
    EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("p", "6")));
    EXPECT_FALSE(m_module->GetStats().IsValid());
    // A job that ended without reporting anything does not leave Connect waiting.
    EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("p", "n")));
}

TEST_F(ConnectionModuleTest, ACancelWhileDiallingEndsAsDisconnectedNotAsADialError) {
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "1,2,w,6")));
    ASSERT_TRUE(WaitForStatus(2));
    m_module->DisconnectAsync();
    ASSERT_TRUE(WaitForStatus(6));
    EXPECT_FALSE(m_recorder->Saw(10));
    EXPECT_EQ(Connection::StatusDisconnected, m_module->GetLastStatus());
}

TEST_F(ConnectionModuleTest, AListenerSettingTheCancelFlagStopsTheJob) {
    m_recorder->cancelAt = Connection::StatusNegotiating;
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "1,2,3,w,6")));
    ASSERT_TRUE(WaitForStatus(6));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 6}), m_recorder->Distinct());   // 6, not 11: it was cancelled
}

// The program closing while connected loses every port before the device goes:
// the connection ends instead of holding the port's channel for ever.
TEST_F(ConnectionModuleTest, LosingThePortWhileConnectedEndsTheConnection) {
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "1,2,3,4,w,6")));
    ASSERT_TRUE(WaitForStatus(4));
    std::atomic<bool> removed{false};
    std::thread remove([&] {
        m_device->RemovePort(1);
        removed = true;
    });
    const bool ended = WaitForStatus(6) && WaitFor([&] { return removed.load(); }, std::chrono::seconds(30));
    if (!ended) m_module->DisconnectAsync();  // lets a broken run end
    remove.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(Connection::StatusDisconnected, m_module->GetLastStatus());
}

TEST_F(ConnectionModuleTest, AJobCancelledBeforeItRunsReportsStartingThenDisconnected) {
    m_recorder->cancelAt = Connection::StatusStarting;
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "1,2,3,4,w,6")));
    ASSERT_TRUE(WaitForStatus(6));
    EXPECT_EQ((std::vector<int>{0, 6}), m_recorder->Distinct());
}

TEST_F(ConnectionModuleTest, ConnectAsyncRefusals) {
    // No profile.
    EXPECT_EQ(Connection::StatusAuthenticationError,
              m_module->ConnectAsync(Toolkit::smart_ptr<Connection::ConnectionProfile>()));
    // No port of the device covers the job's features.
    EXPECT_EQ(Connection::StatusDialError, m_module->ConnectAsync(Profile("p", "f80000000,4,w,6")));
    EXPECT_EQ(Connection::StatusTerminated, m_module->Disconnect()) << "no job is kept";
    EXPECT_FALSE(Loaded("ConnTestA.plugin")) << "the refused job's library is gone";
    // No back-end file.
    UseDevice(L"UM3G", "NoSuchBackend*.plugin");
    EXPECT_EQ(Connection::StatusModemInitError, m_module->ConnectAsync(Profile("p", "6")));
    EXPECT_TRUE(m_recorder->Distinct().empty());
}

// While the modem is being updated a connection is refused at once, and
// nothing of it runs once the update has ended (queued, it would have waited
// behind the flash and dialled then, long after the user was told nothing).
TEST_F(ConnectionModuleTest, AConnectionWhileTheModemIsBeingUpdatedIsRefusedAndNeverRunsLater) {
    Toolkit::smart_ptr<FlashJob> flash(new FlashJob());
    ASSERT_TRUE(m_device->AddUpdateOperation(flash.StaticCast<Devices::CommunicationJob>()));
    ASSERT_TRUE(WaitFor([&] { return flash->started.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(m_device->IsBeingUpdated());
    EXPECT_EQ(Connection::StatusModemUpdating, m_module->ConnectAsync(Profile("p", "1,2,3,4,w,6")));
    EXPECT_EQ(Connection::StatusModemUpdating, m_module->Connect(Profile("p", "1,2,3,4,w,6")));

    flash->Release();
    flash->Wait();
    m_device->EndUpdate();
    EXPECT_FALSE(m_device->IsBeingUpdated());
    // A job queued after the flash runs, and no connection ran before it.
    Toolkit::smart_ptr<MarkJob> mark(new MarkJob());
    ASSERT_TRUE(m_device->AddOperation(mark.StaticCast<Devices::CommunicationJob>(), true));
    ASSERT_TRUE(WaitFor([&] { return mark->ran.load(); }, std::chrono::seconds(20)))
        << "the channel is held: " << testing::PrintToString(m_recorder->Distinct());
    EXPECT_TRUE(m_recorder->Distinct().empty());
    EXPECT_EQ(Connection::StatusDisconnected, m_module->GetLastStatus());

    // Once updated the modem connects as before.
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "1,2,3,4,w,6")));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
}

// An update whose job no channel takes leaves the modem usable.
TEST_F(ConnectionModuleTest, AnUpdateTheDeviceRefusesMarksNothing) {
    // A port without the job's feature.
    UseDevice(L"UM3G", "ConnTestA.plugin", 0x10008);
    ASSERT_FALSE(m_device->AddUpdateOperation(Toolkit::smart_ptr<Devices::CommunicationJob>(new FlashJob())));
    EXPECT_FALSE(m_device->IsBeingUpdated());
    // Refused for what it is, not as an update under way.
    EXPECT_EQ(Connection::StatusDialError, m_module->ConnectAsync(Profile("p", "1,2,3,4,w,6")));
}

TEST_F(ConnectionModuleTest, LoaderStopsAtTheFirstFileThatMakesAJob) {
    // ConnTest0Empty sorts first and makes nothing; ConnTestA makes the job;
    // ConnTestB is never loaded.
    UseDevice(L"UM3G", "ConnTest*.plugin");
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "4,w,6")));
    EXPECT_TRUE(m_log->Has(L"Not Found symbol SYMBOL[GetConnectionPlugin] PLUGIN[ConnTest0Empty.plugin]"));
    EXPECT_FALSE(m_log->Has(L"PLUGIN[ConnTestA.plugin]"));
    EXPECT_TRUE(Loaded("ConnTestA.plugin"));
    EXPECT_FALSE(Loaded("ConnTestB.plugin"));
    EXPECT_FALSE(Loaded("ConnTest0Empty.plugin"));
    ASSERT_TRUE(WaitForStatus(4));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    // The job was the library's last object (the device's worker lets its
    // handle go when it looks for the next job).
    EXPECT_TRUE(WaitFor([] { return !Loaded("ConnTestA.plugin"); }));
}

TEST_F(ConnectionModuleTest, WrongEntrySymbolLoadsNothing) {
    m_parameters = Model(L"UM3G", {{"PluginLib", "ConnTestA.plugin"}, {"PluginEntry", "NoSuchEntry"}});
    m_device = NewDevice(L"UM3G", m_parameters);
    ASSERT_TRUE(m_device->AddPort(1));
    ConnectionModule module(*m_device);
    EXPECT_EQ(Connection::StatusModemInitError, module.ConnectAsync(Profile("p", "6")));
    EXPECT_TRUE(m_log->Has(L"Not Found symbol SYMBOL[NoSuchEntry] PLUGIN[ConnTestA.plugin]"));
    EXPECT_FALSE(Loaded("ConnTestA.plugin"));
}

TEST_F(ConnectionModuleTest, ADeviceWithTheNdisFeatureLoadsTheNdisBackEnd) {
    // "NdisPluginLib" names ConnTestB, "PluginLib" a file that does not exist.
    UseDevice(L"UM3G-X1", "NoSuchBackend*.plugin", 0x11000B);
    ASSERT_NE(0u, m_device->GetFeatures() & 0x100000);
    ASSERT_EQ(Connection::StatusStarting, m_module->ConnectAsync(Profile("p", "4,w,6")));
    EXPECT_TRUE(Loaded("ConnTestB.plugin"));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
}

TEST_F(ConnectionModuleTest, OneStatisticsRowPerConnectedRunWithItsTotals) {
    using namespace std::chrono;
    ASSERT_EQ(Connection::StatusStarting,
              m_module->Connect(Profile("Work", "4,c1000/400,4,c3000/1200,4,w,5,6", /*readOnly=*/false)));
    EXPECT_TRUE(WaitFor([&] { return m_recorder->Count(4) >= 4; }));
    Toolkit::smart_ptr<Connection::ConnectionStatistic> live = m_module->GetStats();
    ASSERT_TRUE(live.IsValid());
    EXPECT_TRUE(WaitFor([&] { return live->GetReceivedBytes() == 3000; }));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    EXPECT_FALSE(m_module->GetStats().IsValid());

    ASSERT_EQ("1", StoreCount());
    const std::string row = " from ConnectionStatistics";
    EXPECT_EQ("3000", QueryText(StatisticsStore(), "select BytesIn" + row));
    EXPECT_EQ("1200", QueryText(StatisticsStore(), "select BytesOut" + row));
    EXPECT_EQ(std::to_string(c_imei), QueryText(StatisticsStore(), "select Imei" + row));
    EXPECT_EQ(std::to_string(c_imsi), QueryText(StatisticsStore(), "select Imsi" + row));
    EXPECT_EQ("UM3G", QueryText(StatisticsStore(), "select Device" + row));
    EXPECT_EQ("Work", QueryText(StatisticsStore(), "select Profile" + row));
    EXPECT_EQ("1", QueryText(StatisticsStore(), "select User" + row));
    EXPECT_GE(std::stoll(QueryText(StatisticsStore(), "select Duration" + row)), 300);

    // Runs that never connected leave no row. (Connect reads the job's own
    // status: a job that gives up dialling ends "disconnected" for it.)
    EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("Work", "1,2,6")));
    EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("Work", "6")));
    EXPECT_EQ("1", StoreCount());
}

TEST_F(ConnectionModuleTest, CountersGoingBackwardsLeaveNoAbsurdSpeed) {
    // The back-end's read failed once (0, 0) in the middle of the connection.
    ASSERT_EQ(Connection::StatusStarting,
              m_module->Connect(Profile("p", "4,c5000/5000,4,c0/0,4,c0/0,4,c6000/6000,4,w,5,6")));
    EXPECT_TRUE(WaitFor([&] { return m_recorder->Count(4) >= 6; }));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    ASSERT_EQ("1", StoreCount());
    EXPECT_EQ("6000", QueryText(StatisticsStore(), "select BytesIn from ConnectionStatistics"));
    // Anything near 2^64 would be the wrapped difference.
    EXPECT_LT(std::stoull(QueryText(StatisticsStore(), "select SpeedInMax from ConnectionStatistics")), 1ULL << 40);
    EXPECT_LT(std::stoull(QueryText(StatisticsStore(), "select SpeedOutMax from ConnectionStatistics")), 1ULL << 40);
}

TEST_F(ConnectionModuleTest, AConnectedRunEndingOnAnErrorStillLeavesItsRow) {
    ASSERT_EQ(Connection::StatusStarting, m_module->Connect(Profile("p", "4,c10/20,4,w,5,8")));
    EXPECT_EQ(Connection::StatusError, m_module->Disconnect());
    ASSERT_EQ("1", StoreCount());
    // The next connection starts its own record.
    ASSERT_EQ(Connection::StatusStarting, m_module->Connect(Profile("p", "4,c7/9,4,w,6")));
    EXPECT_TRUE(WaitFor([&] { return m_recorder->Count(4) >= 5; }));
    EXPECT_EQ(Connection::StatusStarting, m_module->Disconnect());
    ASSERT_EQ("2", StoreCount());
    EXPECT_EQ("7", QueryText(StatisticsStore(), "select BytesIn from ConnectionStatistics order by BytesIn"));
}

// Whoever hears that a call ended (its disconnect, or an error result) and
// reads the history then finds the call's row there: Home's month is read
// again on that status.
TEST_F(ConnectionModuleTest, ACallsRowIsInTheHistoryWhenItsEndIsTold) {
    class RowsAtTheEnd : public Connection::ConnectionEvent {
    public:
        RowsAtTheEnd(std::function<std::string()> count, int end) : m_count(std::move(count)), m_end(end) {}
        void OnConnectionProgress(Connection::ConnectionStatus status, bool&) override {
            if (static_cast<int>(status) == m_end && rows.empty()) rows = m_count();
        }
        std::string rows;

    private:
        const std::function<std::string()> m_count;
        const int m_end;
    };
    const struct {
        const char* script;
        int end;
        const char* rows;
    } cases[] = {
        {"4,c10/20,4,w,5,6", 6, "1"},
        {"4,c10/20,4,w,5,8", 8, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Toolkit::smart_ptr<RowsAtTheEnd> reader(new RowsAtTheEnd([this] { return StoreCount(); }, c.end));
        m_module->AddListener(reader.StaticCast<Connection::ConnectionEvent>());
        ASSERT_EQ(Connection::StatusStarting, m_module->Connect(Profile("p", c.script)));
        m_module->Disconnect();
        m_module->RemoveListener(reader.StaticCast<Connection::ConnectionEvent>());
        EXPECT_EQ(c.rows, reader->rows);
        EXPECT_EQ(c.rows, StoreCount());
    }
}

// A back-end may still wind down after its last 6 (its dialler process
// exits): the attempt Connect reports as over is over, and the next one is
// not refused as busy.
TEST_F(ConnectionModuleTest, ARunThatEndedDisconnectedIsOverWhenConnectReturns) {
    for (const char* script : {"1,2,6,p400", "6,p400"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("p", script)));
        EXPECT_EQ(Connection::StatusError, m_module->Connect(Profile("p", "6")));
        EXPECT_EQ(Connection::StatusTerminated, m_module->Disconnect());
    }
}

TEST_F(ConnectionModuleTest, DestroyingTheModuleWaitsForItsRunningJob) {
    ASSERT_EQ(Connection::StatusStarting, m_module->Connect(Profile("p", "4,w,5,6")));
    m_module.reset();
    EXPECT_TRUE(m_recorder->Saw(6));
}

}  // namespace
}  // namespace ConnectionTest
