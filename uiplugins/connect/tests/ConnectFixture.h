/*
 * Sets up the plug-in's controllers for tests, with a fake modem on port 1 and helpers that
 * observe connection statuses. A test typically calls UseScript to make a scripted profile the
 * default, Plug to make the device appear, and WaitForStatus or a StatusListener to follow the
 * connection. The singletons are created in SetUp and released in TearDown for each test, users
 * before the managers they rely on. The IMSI given to the device and the one the default profile
 * is stored under both come from m_imsi, which ties the two together.
 */
#pragma once

#include <gtest/gtest.h>
#include <wx/event.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionFixture.h"
#include "handset/DriverManager.h"
#include "portscan/Port.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScopedPaths.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include <memory>
#include <sys/stat.h>
#include <wx/init.h>
#include "connectui/CPControler.h"
#include "connectui/ICControler.h"
#include "connectui/IConnectSettings.h"
#include "connmgr/ConnectionProfilesManager.h"
#include "handset/BackEnd.h"
#include "handset/DeviceInitializer.h"
#include "handset/DeviceManager.h"
#include "handset/Operator.h"
#include "testsupport/TestEnv.h"

namespace ConnectUiTest {

using ConnectionTest::N;
using ConnectionTest::W;
using ProfilePtr = Toolkit::smart_ptr<Connection::ConnectionProfile>;

// Gives each new device the SIM's IMSI, as the PIN initializer would.
class ImsiInitializer : public Devices::DeviceInitializer {
public:
    explicit ImsiInitializer(unsigned long long imsi)
        : DeviceInitializer(0x10000, Devices::InitSimPin, Devices::InitErrorSimBlocked, true), m_imsi(imsi) {}
    bool Initialize(Devices::Device& device) override {
        device.SetImsi(m_imsi);
        return true;
    }

private:
    unsigned long long m_imsi;
};

// What a device's information job would have gathered from the network.
class NetworkInfo : public Devices::DeviceInfoPlugin {
public:
    explicit NetworkInfo(Devices::Device& device) : DeviceInfoPlugin(device) {}
    // Does nothing, so running the job leaves the values that Set put there.
    void DoOperation() override {}
    Detection::Features GetFeatures() const override { return 0x10000; }
    void Set(const char* operatorName, bool roaming) {
        m_operator = new Devices::Operator(TString<char>(operatorName), Devices::OperatorNameLong,
                                           Devices::OperatorModeAutomatic, Devices::PlmnUtran);
        m_roaming = roaming;
    }
};

// Window handler that keeps every connection status posted to it.
class StatusWindow : public wxEvtHandler {
public:
    StatusWindow() {
        Connect(UIIConnect::ICControler::EVT_CONNECTION_STATUS, wxCommandEventHandler(StatusWindow::OnStatus));
    }
    void OnStatus(wxCommandEvent& event) {
        // The cast holds because the handler is connected to this one event type. The list has no
        // lock: read it on the thread that delivers the events.
        statuses.push_back(static_cast<int>(static_cast<UIIConnect::ConnectionEvent&>(event).GetStatus()));
    }
    std::vector<int> statuses;
};

// Delivers what was posted to the handler, as the GUI thread's loop would.
template <class Base>
class Flushing : public Base {
public:
    // The queue may not exist before the first event is posted, hence the null test. Looping until
    // it is empty also delivers events that a handler posts meanwhile.
    void Flush() {
        while (this->m_pendingEvents && !this->m_pendingEvents->IsEmpty()) this->ProcessPendingEvents();
    }
};

// Every status a listener is called with, and on which thread.
class StatusListener : public Connection::ConnectionEvent {
public:
    void OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(static_cast<int>(status));
        m_threads.push_back(std::this_thread::get_id());
        // Only ever sets the flag and never clears it, so a cancellation already asked for stays.
        // The status is recorded before it is cancelled.
        if (static_cast<int>(status) == cancelAt) cancel = true;
    }
    std::vector<int> Statuses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    long Count(int status) {
        auto all = Statuses();
        return std::count(all.begin(), all.end(), status);
    }
    bool Saw(int status) {
        auto all = Statuses();
        return std::find(all.begin(), all.end(), status) != all.end();
    }
    // With the default of -1 no ordinary status matches and nothing is cancelled. Set it before
    // the connection starts, since the test writes it without the mutex.
    int cancelAt = -1;

private:
    std::mutex m_mutex;
    std::vector<int> m_statuses;
    std::vector<std::thread::id> m_threads;
};

// The plug-in's controllers over the real device layer and connection
// library: the sample device database's model on a port without traffic,
// the sample operator database, and the scripted back-end as the model's
// connection back-end. The controllers listen to the device manager.
class ConnectFixture : public ::testing::Test {
protected:
    static constexpr unsigned long long c_imei = 356938035643809ULL;
    static constexpr unsigned long long c_imsi = 208011234567890ULL;
    // Includes 0x10000, the value that ImsiInitializer and NetworkInfo use for their features, and
    // 1, which the scripted back-end returns.
    static constexpr Detection::Features c_modemFeatures = 0x10003;

    ConnectFixture() {
        // A test that runs the GUI has wx already; initialising it again
        // here would tear the GUI down when the fixture goes.
        if (!TestSupport::GuiStarted()) m_wx.reset(new wxInitializer());
        m_paths.reset(new TestSupport::ScopedPaths());
        m_log.reset(new TestSupport::ScopedCaptureLogger());
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(W(TestSupport::ConfigDir()));
        Toolkit::PathManager::GetInstance()->SetApplicationDataPath(W(DataDir()));
    }
    ~ConnectFixture() override {
        // Undone in the reverse order of the constructor: log, paths, then wx if this fixture
        // started it.
        m_log.reset();
        m_paths.reset();
        m_wx.reset();
    }

    std::string DataDir() const { return m_home.Home() + "/data"; }

    // A port of the table as discovery leaves it once probed.
    static void SetPort(unsigned short id, Detection::Features features) {
        // Holds the port until the function returns, so the fields below change together.
        Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
        port->status.present = true;
        port->status.devicePath = L"/dev/null";
        port->info.transport = Detection::TransportNull;
        port->info.protocol = Detection::PortProtocolNone;
        port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
        port->info.features = features;
        port->info.multiplexgroup = 0;
        port->info.protocolevents = false;
        // Must be the number that Plug asks the device manager for, or the device won't be found.
        port->info.imei = c_imei;
        port->info.manufacturer = L"ACME";
        port->info.model = L"UM3G";
    }

    // The APN argument carries the script when the scripted back-end makes the connection.
    static ProfilePtr Profile(const std::string& name, const std::string& apn, const std::string& user = "",
                              const std::string& password = "") {
        return ProfilePtr(new Connection::ConnectionProfile(W(name), W("Simnet"), W(apn), W(user), W(password),
                                                            W(""), W(""), W(""), false));
    }

    void SetUp() override {
        // The directory lies in the test's own home and has to exist before anything is written
        // there. An existing one does no harm, as the result isn't checked.
        mkdir(DataDir().c_str(), 0700);
        Devices::DriverManager::CreateInstance();
        Detection::PortManager::CreateInstance();
        Connection::ConnectionStatisticsManager::CreateInstance();
        // Set before the profiles manager is created, so that the path is in place from its start.
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(W(CONNECTUI_TEST_RESSOURCES));
        Connection::ConnectionProfilesManager::CreateInstance();
        Devices::DeviceManager::CreateInstance();
        // The lambda reads m_imsi when a device is initialised, not here, so a test can change the
        // number up to the moment it calls Plug. It captures the fixture, which must outlive the
        // device manager; TearDown releases the manager in time.
        Devices::DeviceManager::GetInstance()->SetInitializersFactory([this](Devices::Device&) {
            return std::vector<Toolkit::smart_ptr<Devices::DeviceInitializer>>{
                Toolkit::smart_ptr<Devices::DeviceInitializer>(new ImsiInitializer(m_imsi))};
        });
        UIIConnect::ICControler::CreateInstance();
        UIIConnect::CPControler::CreateInstance();
        UIIConnect::IConnectSettings::CreateInstance();
        // Started only once all the singletons exist, because the controllers listen to the device
        // manager and use the others.
        UIIConnect::CPControler::GetInstance()->Start();
        UIIConnect::ICControler::GetInstance()->Start();
    }

    void TearDown() override {
        // Both controllers stop before either is released, so neither is still listening while the
        // other goes away.
        UIIConnect::CPControler::GetInstance()->Stop();
        UIIConnect::ICControler::GetInstance()->Stop();
        UIIConnect::IConnectSettings::ReleaseInstance();
        UIIConnect::ICControler::ReleaseInstance();
        UIIConnect::CPControler::ReleaseInstance();
        // Dropped while the device manager still exists, since the job was built on one of its
        // devices.
        m_info = Toolkit::smart_ptr<NetworkInfo>();
        Devices::DeviceManager::ReleaseInstance();
        Connection::ConnectionProfilesManager::ReleaseInstance();
        Connection::ConnectionStatisticsManager::ReleaseInstance();
        Detection::PortManager::ReleaseInstance();
        Devices::DriverManager::ReleaseInstance();
    }

    // The modem is plugged in: the device layer reports it found.
    Toolkit::smart_ptr<Devices::Device> Plug(Detection::Features features = c_modemFeatures) {
        SetPort(1, features);
        Devices::DeviceManager::GetInstance()->TakePort(1);
        Toolkit::smart_ptr<Devices::Device> device = Devices::DeviceManager::GetInstance()->GetDevice(c_imei);
        EXPECT_TRUE(device.IsValid());
        return device;
    }

    void Unplug() { Devices::DeviceManager::GetInstance()->OnPortLost(1); }

    // The device's information job reports its operator and roaming state.
    void Network(Devices::Device& device, const char* operatorName, bool roaming) {
        if (!m_info.IsValid()) {
            m_info = new NetworkInfo(device);
            device.SetInformationJob(m_info.StaticCast<Devices::DeviceInfoPlugin>());
        }
        m_info->Set(operatorName, roaming);
        device.UpdateDeviceInformation();
    }

    Toolkit::smart_ptr<UIIConnect::ICControler> Controller() { return UIIConnect::ICControler::GetInstance(); }
    Toolkit::smart_ptr<UIIConnect::CPControler> Profiles() { return UIIConnect::CPControler::GetInstance(); }
    Toolkit::smart_ptr<UIIConnect::IConnectSettings> Settings() { return UIIConnect::IConnectSettings::GetInstance(); }

    // Makes a scripted profile the modem's default.
    void UseScript(const std::string& script, unsigned long long imei = c_imei) {
        Profiles()->SetDefaultProfile(imei, m_imsi, Profile("Scripted", script));
    }

    // Looks at the last status only, so one that is quickly replaced can be missed. End the script
    // with "w" to hold a status, or use a StatusListener, which records each one. Gives up with
    // false after 60 seconds.
    bool WaitForStatus(int status, unsigned long long imei = c_imei) {
        return TestSupport::WaitFor([&] { return static_cast<int>(Controller()->GetLastStatus(imei)) == status; },
                                    std::chrono::seconds(60));
    }

    std::string ConfigurationFile() const { return DataDir() + "/configuration.cvf"; }

    // Declared first, so it exists before the constructor body asks for DataDir and is destroyed
    // after the other members.
    TestSupport::ScopedHome m_home;
    std::unique_ptr<wxInitializer> m_wx;
    std::unique_ptr<TestSupport::ScopedPaths> m_paths;
    std::unique_ptr<TestSupport::ScopedCaptureLogger> m_log;
    unsigned long long m_imsi = c_imsi;
    Toolkit::smart_ptr<NetworkInfo> m_info;
};

}  // namespace ConnectUiTest
