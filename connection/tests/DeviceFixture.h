#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connmgr/ConnectionEvent.h"
#include "connmgr/ConnectionModule.h"
#include "connmgr/ConnectionProfile.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include "handset/ChameleonData.h"
#include "handset/Device.h"
#include "handset/DriverManager.h"
#include "portscan/Port.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace ConnectionTest {

// Every status a module hands its listeners, in order; optionally sets the
// cancel flag when a given status arrives.
class StatusRecorder : public Connection::ConnectionEvent {
public:
    void OnConnectionProgress(Connection::ConnectionStatus status, bool& cancel) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_all.push_back(status);
        if (static_cast<int>(status) == cancelAt) cancel = true;
    }
    // Repeats of one status collapsed.
    std::vector<int> Distinct() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        for (int s : m_all)
            if (out.empty() || out.back() != s) out.push_back(s);
        return out;
    }
    size_t Count(int status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count(m_all.begin(), m_all.end(), status);
    }
    bool Saw(int status) { return Count(status) > 0; }
    int cancelAt = -1;

private:
    std::mutex m_mutex;
    std::vector<int> m_all;
};

// Connects with a bound: StatusStarting once connected (as Connect says it),
// else the status the attempt ended on. A modem report never heard fails the
// test within the bound, saying what was heard and what `sent` tells,
// instead of holding it as Connect would.
inline Connection::ConnectionStatus ConnectWithin(Connection::ConnectionModule& module, StatusRecorder& heard,
                                                  Toolkit::smart_ptr<Connection::ConnectionProfile> profile,
                                                  const std::function<std::string()>& sent) {
    // Counts of what ends an attempt: up, or over (6 and the errors).
    auto counts = [&] {
        size_t over = heard.Count(Connection::StatusDisconnected);
        for (int s = Connection::StatusError; s <= static_cast<int>(Connection::StatusRoamingRefused); ++s)
            over += heard.Count(s);
        return std::make_pair(heard.Count(Connection::StatusConnected), over);
    };
    const auto before = counts();
    const Connection::ConnectionStatus queued = module.ConnectAsync(profile);
    if (queued != Connection::StatusStarting) return queued;
    if (!TestSupport::WaitFor([&] { return counts() != before; }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "neither connected nor ended within 60 s: heard " << testing::PrintToString(heard.Distinct())
                      << "\n" << sent();
        module.DisconnectAsync();
        return Connection::StatusError;
    }
    return counts().first != before.first ? Connection::StatusStarting : module.GetLastStatus();
}

// The sample device database's model, one port of it in the port table, a
// private home with the application data (statistics.cvf) in it, and the
// statistics store open.
class DeviceFixture : public ::testing::Test {
protected:
    static constexpr unsigned long long c_imei = 356938035643809ULL;
    static constexpr unsigned long long c_imsi = 208011234567890ULL;

    DeviceFixture() {
        Toolkit::PathManager::GetInstance()->SetConfigurationPath(Toolkit::UTF8::ToUNICODE(TestSupport::ConfigDir()));
        Toolkit::PathManager::GetInstance()->SetApplicationDataPath(Toolkit::UTF8::ToUNICODE(DataDir()));
    }

    void SetUp() override {
        Devices::DriverManager::CreateInstance();
        Detection::PortManager::CreateInstance();
        Connection::ConnectionStatisticsManager::CreateInstance();
    }

    void TearDown() override {
        Connection::ConnectionStatisticsManager::ReleaseInstance();
        Detection::PortManager::ReleaseInstance();
        Devices::DriverManager::ReleaseInstance();
    }

    std::string DataDir() const { return m_home.Home() + "/data"; }
    std::string StatisticsStore() const { return DataDir() + "/statistics.cvf"; }

    // The model's configuration; `connection` settings (key, text) replace its own.
    Toolkit::smart_ptr<Devices::Parameters> Model(const wchar_t* model,
                                                   const std::vector<std::pair<const char*, std::string>>& connection = {}) {
        Toolkit::smart_ptr<Devices::Parameters> parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", model);
        if (!parameters.IsValid() || connection.empty()) return parameters;
        Devices::DeviceSettingsDataBag bag;
        for (const auto& setting : connection)
            bag.Insert(setting.first, Toolkit::smart_ptr<Devices::ChameleonData>(
                                          new Devices::ChameleonData(TString<char>(setting.second.c_str()))));
        for (auto& group : *parameters)
            if (group.first == Devices::SettingConnection) group.second->LoadFromDataBag(bag);
        return parameters;
    }

    // A port of the table as discovery leaves it.
    static void SetPort(unsigned short id, Detection::TransportKind transport, const std::string& path,
                        Detection::Features features, uint8_t group, bool events,
                        const wchar_t* model = L"UM3G") {
        Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
        port->status.present = true;
        port->status.devicePath = Toolkit::UTF8::ToUNICODE(path);
        port->info.transport = transport;
        port->info.protocol = transport == Detection::TransportSerial ? Detection::PortProtocolAT : Detection::PortProtocolNone;
        port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
        port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
        port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
        port->info.features = features;
        port->info.multiplexgroup = group;
        port->info.protocolevents = events;
        port->info.imei = c_imei;
        port->info.manufacturer = L"ACME";
        port->info.model = model;
    }

    // A device of the model without initializers: the tests give it what
    // they need (its IMSI) themselves.
    static Toolkit::smart_ptr<Devices::Device> NewDevice(const wchar_t* model,
                                                         Toolkit::smart_ptr<Devices::Parameters> parameters) {
        Toolkit::smart_ptr<Devices::Device> device(new Devices::Device(L"ACME", model, c_imei, parameters));
        device->SetInitializers({});
        device->SetImsi(c_imsi);
        return device;
    }

    static Toolkit::smart_ptr<Connection::ConnectionProfile> Profile(const std::string& name, const std::string& apn,
                                                                     bool readOnly = false,
                                                                     const std::string& user = "",
                                                                     const std::string& password = "") {
        auto w = [](const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); };
        return Toolkit::smart_ptr<Connection::ConnectionProfile>(new Connection::ConnectionProfile(
            w(name), w("Simnet"), w(apn), w(user), w(password), w(""), w(""), w(""), readOnly));
    }

    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    TestSupport::ScopedPaths m_paths;
    TestSupport::ScopedCaptureLogger m_log;
};

}  // namespace ConnectionTest
