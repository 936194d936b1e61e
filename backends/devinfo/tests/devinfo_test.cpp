// The device-information and network back-end, loaded for real from the
// installation's plug-ins folder of the build tree, over the simulated modem.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelFixture.h"
#include "handset/BackEnd.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"

using namespace HandsetTest;
using Devices::Device;
using Devices::DeviceManager;
using Devices::Operator;
using TestSupport::WaitFor;

namespace {

const unsigned long long kImei = 356938035643809ULL;

// The device information as the dashboard sees it at each update.
class InfoWatcher : public Devices::DeviceEvent {
public:
    struct Seen {
        int battery;
        int signal;
        bool roaming;
        bool charger;
        std::string operatorName;
        uint32_t networkType;
    };
    void OnDeviceInformationUpdated(Device& d) override {
        Toolkit::smart_ptr<Operator> op = d.GetOperator();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(Seen{d.GetBatteryLevel(), d.GetSignalLevel(), d.IsRoaming(), d.IsChargerConnected(),
                              op.IsValid() ? std::string(op->GetName()) : std::string(), d.GetNetworkType()});
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.size();
    }
    Seen Last() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.back();
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Takes one token's replies and counts them.
class Marker : public Devices::ProtocolUnsolicitedReplyEventHandler {
public:
    Marker() : ProtocolUnsolicitedReplyEventHandler("MARK") {}
    void DoEvent(const ComCore::UnsolicitedReply&) override { ++calls; }
    std::atomic<int> calls{0};
};

class DevInfoTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        if (HasFatalFailure()) return;
        UsePlugins(TestSupport::PluginsDir());
        DeviceManager::CreateInstance();
        m_manager = DeviceManager::GetInstance();
        m_info = new InfoWatcher();
        m_manager->AddListener(m_info.StaticCast<Devices::DeviceEvent>());
    }
    void TearDown() override {
        m_device = Toolkit::smart_ptr<Device>();
        m_manager = Toolkit::smart_ptr<DeviceManager>();
        DeviceManager::ReleaseInstance();
        ChannelFixture::TearDown();
    }
    // The plug-ins folder is <ressources>/plugins.
    void UsePlugins(const std::string& plugins) {
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Wide(plugins.substr(0, plugins.rfind('/'))));
    }
    void Plug() {
        SetPort(5, 1, 0x10003, 0, true);
        {
            Detection::PortLocker locker(5, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
            port->info.imei = kImei;
            port->info.manufacturer = L"ACME";
            port->info.model = L"UM3G";
            port->status.parentPath = L"/sys/devices/usb1/1-1";
        }
        m_manager->TakePort(5);
        m_device = m_manager->GetDevice(kImei);
        ASSERT_TRUE(m_device.IsValid());
    }
    Toolkit::smart_ptr<Devices::NetworkManager> Network() { return m_device->GetNetworkManager(); }
    size_t Sent(const std::string& line) { return Count(1, line); }

    Toolkit::smart_ptr<DeviceManager> m_manager;
    Toolkit::smart_ptr<InfoWatcher> m_info;
    Toolkit::smart_ptr<Device> m_device;
};

TEST_F(DevInfoTest, InformationReachesListenersAndFollowsTheModem) {
    Plug();
    ASSERT_TRUE(WaitFor([&] { return m_info->Count() >= 1; }, std::chrono::seconds(20)));
    InfoWatcher::Seen first = m_info->Last();
    EXPECT_EQ(80, first.battery);
    EXPECT_FALSE(first.charger);
    EXPECT_FALSE(first.roaming);
    EXPECT_EQ(75, first.signal) << "rssi 20 lies between the third and fourth thresholds";
    EXPECT_EQ("Simnet", first.operatorName);
    EXPECT_EQ(static_cast<uint32_t>(Devices::NetworkType3G), first.networkType);
    EXPECT_EQ(208011234567890ULL, m_device->GetImsi());
    EXPECT_EQ(W(L"11.608.12.02.00"), m_device->GetCgmr());

    // Roaming on another network with a weak signal and the charger in.
    ASSERT_TRUE(m_sim->Set("rssi", "4"));
    ASSERT_TRUE(m_sim->Set("bcs", "1"));
    ASSERT_TRUE(m_sim->Set("operator", "\"20802\""));
    ASSERT_TRUE(m_sim->Set("reg", "5"));
    const size_t before = m_info->Count();
    m_device->AskForInformationRefresh();
    ASSERT_TRUE(WaitFor([&] {
        if (m_info->Count() == before) return false;
        InfoWatcher::Seen s = m_info->Last();
        return s.roaming && s.operatorName == "Othernet" && s.signal == 25 && s.charger;
    }, std::chrono::seconds(20)));
}

TEST_F(DevInfoTest, TheModemsRefreshCodeRunsTheGatheringAtOnce) {
    Plug();
    ASSERT_TRUE(WaitFor([&] { return m_info->Count() >= 1; }, std::chrono::seconds(20)));
    // The first run asked the modem for indicator events, once.
    ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == 1; }));
    ASSERT_TRUE(m_sim->Set("rssi", "2"));
    const size_t before = m_info->Count();
    // The period is ten refresh periods (10 s) with a refresh code: the
    // update must come from the code, well before that.
    ASSERT_TRUE(m_sim->Refresh());
    EXPECT_TRUE(WaitFor([&] { return m_info->Count() > before && m_info->Last().signal == 0; },
                        std::chrono::seconds(7)));
    EXPECT_EQ(1u, Sent("AT+CMER=3,0,0,1"));
}

TEST_F(DevInfoTest, OperatorsAreScannedAndOneChosenThenAutomaticAgain) {
    Plug();
    Toolkit::smart_ptr<Devices::NetworkManager> network = Network();
    ASSERT_TRUE(network.IsValid());

    std::vector<Toolkit::smart_ptr<Operator>> operators;
    ASSERT_EQ(0, network->GetOperators(operators));
    ASSERT_EQ(3u, operators.size());
    EXPECT_EQ("Simnet", std::string(operators[0]->GetName()));
    EXPECT_EQ(Devices::OperatorCurrent, operators[0]->GetStatus());
    EXPECT_EQ("OTHER", std::string(operators[1]->GetShortName()));
    EXPECT_EQ("20802", std::string(operators[1]->GetCode()));
    EXPECT_EQ(Devices::PlmnUtran, operators[1]->GetPlmnMode());
    EXPECT_EQ(Devices::OperatorForbidden, operators[2]->GetStatus());

    ASSERT_EQ(0, network->SetOperator(operators[1]));
    EXPECT_EQ(1u, Sent("AT+COPS=1,2,\"20802\",2"));
    EXPECT_EQ("\"20802\"", m_sim->Get("operator"));
    Toolkit::smart_ptr<Operator> current;
    ASSERT_EQ(0, network->GetOperator(current));
    ASSERT_TRUE(current.IsValid());
    EXPECT_EQ("Othernet", std::string(current->GetName()));
    EXPECT_EQ(Devices::OperatorModeManual, current->GetOperatorMode());

    ASSERT_EQ(0, network->SetOperator(Toolkit::smart_ptr<Operator>()));
    EXPECT_EQ(1u, Sent("AT+COPS=0"));
    EXPECT_EQ("\"20801\"", m_sim->Get("operator"));
    ASSERT_EQ(0, network->GetOperator(current));
    EXPECT_EQ(Devices::OperatorModeAutomatic, current->GetOperatorMode());
}

TEST_F(DevInfoTest, AnOperatorCodeOtherThanFiveOrSixDigitsNeverReachesTheModem) {
    Plug();
    Toolkit::smart_ptr<Devices::NetworkManager> network = Network();
    ASSERT_TRUE(network.IsValid());
    for (const char* code : {"", "2080", "2080123", "2080a", "20801\",0;+CFUN=0", "20801\r"}) {
        Toolkit::smart_ptr<Operator> op(
            new Operator("Evil", "EVIL", code, Devices::OperatorAvailable, Devices::PlmnUtran));
        EXPECT_EQ(1, network->SetOperator(op)) << code;
    }
    for (const auto& line : m_sim->Commands()) EXPECT_EQ(std::string::npos, line.find("AT+COPS=1")) << line;
    // A six-digit code does go through.
    Toolkit::smart_ptr<Operator> six(new Operator("Six", "SIX", "208015", Devices::OperatorAvailable,
                                                  Devices::PlmnNone));
    network->SetOperator(six);
    EXPECT_EQ(1u, Sent("AT+COPS=1,2,\"208015\""));
}

TEST_F(DevInfoTest, OperatorNamesAreDecodedOnlyWhenTheyAreUcs2Text) {
    Plug();
    ASSERT_TRUE(WaitFor([&] { return m_info->Count() >= 1; }, std::chrono::seconds(20)));
    struct Case {
        const char* reply;
        const char* name;
    } cases[] = {
        // numeric format: a network code, never UCS2, whatever it starts with;
        // the operator database names it
        {"+COPS: 0,2,\\\"00101\\\",2", "Test operator"},
        {"+COPS: 0,2,\\\"001010\\\",2", "001010"},
        // alphanumeric in UCS2 hex: decoded
        {"+COPS: 0,0,\\\"00410042\\\",2", "AB"},
        // alphanumeric that only starts like it: kept
        {"+COPS: 0,0,\\\"00Net\\\",2", "00Net"},
        {"+COPS: 0,0,\\\"004100\\\",2", "004100"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_sim->Control("{\"op\":\"clear_rules\"}").find("true") != std::string::npos);
        ASSERT_TRUE(m_sim->AddRules(std::string("[{\"match\":\"^AT\\\\+COPS\\\\?$\",\"reply\":[\"") + c.reply +
                                    "\"]}]"));
        const size_t before = m_info->Count();
        m_device->AskForInformationRefresh();
        EXPECT_TRUE(WaitFor([&] { return m_info->Count() > before && m_info->Last().operatorName == c.name; },
                            std::chrono::seconds(20)))
            << c.reply << " gave " << m_info->Last().operatorName;
    }
}

TEST_F(DevInfoTest, NetworkModeAndSelectionGoThroughTheModelsValues) {
    Plug();
    Toolkit::smart_ptr<Devices::NetworkManager> network = Network();
    ASSERT_TRUE(network.IsValid());
    ASSERT_EQ(0, network->SetMode(Devices::NetworkModeFlight));
    EXPECT_EQ("4", m_sim->Get("cfun"));
    Devices::NetworkMode mode = Devices::NetworkModeUnknown;
    ASSERT_EQ(0, network->GetMode(mode));
    EXPECT_EQ(Devices::NetworkModeFlight, mode);
    ASSERT_EQ(0, network->SetMode(Devices::NetworkModeFull));
    EXPECT_EQ("1", m_sim->Get("cfun"));

    ASSERT_EQ(0, network->SetNetworkSelection(Devices::NetworkSelection2G, Devices::NetworkAcquisitionAutomatic));
    EXPECT_EQ(1u, Sent("AT$NWMODE=2,0"));
    Devices::NetworkSelectionMode selection = Devices::NetworkSelectionAutomatic;
    Devices::NetworkAcquisitionMode acquisition = Devices::NetworkAcquisition3G;
    ASSERT_EQ(0, network->GetNetworkSelection(selection, acquisition));
    EXPECT_EQ(Devices::NetworkSelection2G, selection);
    EXPECT_EQ(Devices::NetworkAcquisitionAutomatic, acquisition);
}

// A gathering cancelled before its first turn leaves its queue without an end
// signal, and one never queued (no channel could run it) has none either: its
// last handle must still go without waiting for an end that never comes.
TEST_F(DevInfoTest, AGatheringThatNeverRanIsReleasedWithoutWaiting) {
    Plug();
    // A second gathering of the device from the back-end, never queued. Held
    // by the releasing thread alone, which may never come back.
    struct Held {
        Toolkit::smart_ptr<Devices::DeviceInfoPlugin> job;
        std::atomic<bool> released{false};
    };
    auto held = std::make_shared<Held>();
    {
        Devices::DeviceInfoPluginLoader loader(*m_device);
        ASSERT_EQ(1u, loader.GetPlugins().size());
        held->job = loader.GetPlugins().front();
    }
    std::thread releaser([held] {
        held->job = Toolkit::smart_ptr<Devices::DeviceInfoPlugin>();
        held->released = true;
    });
    if (!WaitFor([&] { return held->released.load(); }, std::chrono::seconds(20))) {
        releaser.detach();
        FAIL() << "releasing a gathering that never ran did not return";
    }
    releaser.join();
}

// The gathering's refresh trigger holds the gathering by reference, and the
// events thread calls it with the manager's lock let go: a gathering let go
// while its refresh code is being handled must not be called.
TEST_F(DevInfoTest, AGatheringLetGoWhileItsRefreshCodeIsHandledIsNotCalled) {
    Plug();
    ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == 1; }, std::chrono::seconds(20)));
    // A second gathering of the device, held by this test alone once it ran:
    // its trigger takes the refresh code over from the device's own.
    Toolkit::smart_ptr<Devices::DeviceInfoPlugin> job;
    {
        Devices::DeviceInfoPluginLoader loader(*m_device);
        ASSERT_EQ(1u, loader.GetPlugins().size());
        job = loader.GetPlugins().front();
    }
    ASSERT_TRUE(m_device->AddOperation(job.StaticCast<Devices::CommunicationJob>(), true));
    ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == 2; }, std::chrono::seconds(20)));
    job->CancelOperation();
    ASSERT_TRUE(WaitFor([&] { return job.UseCount() == 1; }, std::chrono::seconds(20)));

    HeldCall held("CIEV");
    ASSERT_TRUE(m_sim->Refresh());
    ASSERT_TRUE(held.Entered());
    job = Toolkit::smart_ptr<Devices::DeviceInfoPlugin>();
    held.Release();

    // Replies are handled in order: the marker's comes after the held call.
    Toolkit::smart_ptr<Devices::ProtocolEventsManager> events = m_device->GetEventsManager();
    Toolkit::smart_ptr<Marker> marker(new Marker());
    events->AddEventHandler(marker.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
    events->OnUnsolicitedReply(ComCore::UnsolicitedReply("MARK"));
    EXPECT_TRUE(WaitFor([&] { return marker->calls.load() == 1; }, std::chrono::seconds(20)));
    events->RemoveEventHandler(marker.StaticCast<Devices::ProtocolUnsolicitedReplyEventHandler>());
}

// A gathering replaced by a newer one (whose trigger took the refresh code
// over) and let go only afterwards leaves the newer one's trigger in place.
TEST_F(DevInfoTest, AReplacedGatheringLetGoLateLeavesItsSuccessorsTrigger) {
    Plug();
    ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == 1; }, std::chrono::seconds(20)));
    // Two more gatherings of the device, each run once in turn: the second's
    // trigger replaces the first's.
    std::vector<Toolkit::smart_ptr<Devices::DeviceInfoPlugin>> jobs;
    for (size_t run = 2; run <= 3; ++run) {
        {
            Devices::DeviceInfoPluginLoader loader(*m_device);
            ASSERT_EQ(1u, loader.GetPlugins().size());
            jobs.push_back(loader.GetPlugins().front());
        }
        ASSERT_TRUE(m_device->AddOperation(jobs.back().StaticCast<Devices::CommunicationJob>(), true));
        ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == run; }, std::chrono::seconds(20)));
    }
    for (auto& job : jobs) {
        job->CancelOperation();
        ASSERT_TRUE(WaitFor([&] { return job.UseCount() == 1; }, std::chrono::seconds(20)));
    }
    Toolkit::smart_ptr<Devices::ProtocolEventsManager> events = m_device->GetEventsManager();
    ASSERT_EQ(1u, events->GetHandlersCount());

    jobs.front() = Toolkit::smart_ptr<Devices::DeviceInfoPlugin>();  // the replaced one, late
    EXPECT_EQ(1u, events->GetHandlersCount()) << "the successor's trigger went with the replaced gathering";
    HeldCall held("CIEV");
    ASSERT_TRUE(m_sim->Refresh());
    EXPECT_TRUE(held.Entered()) << "the refresh code reached no trigger";
    held.Release();
}

// A modem unplugged or closed while its refresh code is being handled: the
// device lets its gathering go only once its events thread has ended.
TEST_F(DevInfoTest, ADeviceGoingWhileItsRefreshCodeIsHandledKeepsItsGatheringUntilTheCallEnds) {
    SetPort(5, 1, 0x10003, 0, true);
    // Made here rather than by the manager, so that this test holds its last handle.
    Toolkit::smart_ptr<Device> device(new Device(L"ACME", L"UM3G", kImei, m_parameters));
    ASSERT_TRUE(device->Init(5));
    ASSERT_TRUE(WaitFor([&] { return Sent("AT+CMER=3,0,0,1") == 1; }, std::chrono::seconds(20)));
    Toolkit::smart_ptr<Devices::ProtocolEventsManager> events = device->GetEventsManager();
    ASSERT_EQ(1u, events->GetHandlersCount());

    HeldCall held("CIEV");
    ASSERT_TRUE(m_sim->Refresh());
    ASSERT_TRUE(held.Entered());
    std::atomic<bool> gone{false};
    std::thread releaser([&device, &gone] {
        device = Toolkit::smart_ptr<Device>();
        gone = true;
    });
    // The teardown goes as far as it can while the call is held.
    const bool reached = WaitFor([&] { return gone.load() || events->IsStopping(); }, std::chrono::seconds(20));
    const bool goneEarly = gone.load();
    const size_t handlers = events->GetHandlersCount();
    held.Release();
    releaser.join();
    EXPECT_TRUE(reached);
    EXPECT_FALSE(goneEarly) << "the device went while its events thread was in a call";
    EXPECT_EQ(1u, handlers) << "the gathering and its trigger went before the events thread ended";
    EXPECT_FALSE(events->IsRunning());
}

TEST_F(DevInfoTest, WithoutTheBackEndFileTheDeviceStillComesUpWithoutInformation) {
    TestSupport::TempDir empty;
    ASSERT_EQ(0, mkdir((empty / "plugins").c_str(), 0700));
    TestSupport::WriteFile(empty / "plugins/Other.plugin", "not the named file");
    UsePlugins(empty / "plugins");
    Plug();
    EXPECT_FALSE(m_device->GetNetworkManager().IsValid());
    EXPECT_EQ(208011234567890ULL, m_device->GetImsi());
    EXPECT_EQ(Devices::InitDone, m_device->GetInitializationStatus());
    EXPECT_EQ(0u, m_info->Count());
}

}  // namespace
