/*
 * Sets up a simulated modem, a port that points at it and a device on that port, so that tests run
 * the real phonebook plug-in against a book given as JSON. Start must come first, and StartSecond
 * may then add a second modem of the same model. Store makes the contact store on first use,
 * Phonebook returns the phonebook commands sent since its last call, and Entries shows what the
 * simulated SIM holds. TearDown releases all of it in dependency order, and a test may call it
 * itself to begin again with Start.
 */
#pragma once

#include <gtest/gtest.h>
#include <wx/init.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "handset/Device.h"
#include "handset/DriverManager.h"
#include "phonebook/ContactAdapter.h"
#include "portscan/Port.h"
#include "testsupport/ModemSim.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace PhonebookTest {

using W = TString<wchar_t>;
using Contacts::Contact;
using ContactHandle = Toolkit::smart_ptr<Contact>;
using Contacts_ = std::vector<ContactHandle>;

inline W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }
inline std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// A port with the AT, SMS, SIM phonebook and dial-up features.
const Detection::Features kModemPort = 0x1000B;
const unsigned long long kImei = 356938035643809ULL;
// The second modem's, when a test plugs one in beside the first.
const unsigned long long kImei2 = 356938035643817ULL;

// The first number gets type 0 and each later one the second-number type. No id is set, so the
// contact counts as new until a store gives it an index.
inline ContactHandle MakeContact(const std::wstring& name, const std::vector<std::wstring>& numbers) {
    ContactHandle c = Contact::Create();
    c->GetName()->SetFullName(W(name));
    for (size_t i = 0; i < numbers.size(); ++i)
        c->GetTelephones()->Add(Contacts::Telephone::Create(i == 0 ? 0 : Contacts::Telephone::c_secondNumber,
                                                            W(numbers[i])));
    return c;
}

inline std::string FullName(const ContactHandle& c) {
    W name;
    c->GetName()->GetFullName(name);
    return Narrow(name);
}

// The contact must have at least one number, as front() on an empty list is undefined.
inline std::string FirstNumber(const ContactHandle& c) {
    return Narrow(c->GetTelephones()->GetList().front()->GetValue());
}

// The sample model in a private copy of the device database (so a test may
// change its settings), the simulated modem with a phonebook given as JSON,
// and a device on its port, with the back-ends of the build's plug-ins.
class SimPhonebookFixture : public ::testing::Test {
protected:
    struct Setup {
        std::string phonebook = "[]";  // entries of "SM": {"index", "number", "text", ...}
        std::string extra;             // more state keys, as ',"key": value'
        bool ucs2 = false;             // the model's SimUseUCS2
        bool single = false;           // the model's SingleContactRetrieval
        Detection::Features portFeatures = kModemPort;
    };

    // A failed ASSERT returns from here with the rest not set up, while the calling test carries
    // on.
    void Start(const Setup& setup) {
        m_paths.reset(new TestSupport::ScopedPaths());
        const std::string db = m_config.Path() + "/devicesParameters.db";
        ASSERT_TRUE(TestSupport::CopyFile(TestSupport::ConfigDir() + "/devicesParameters.db", db));
        const std::string set =
            "UPDATE DeviceSettings SET Value = %v WHERE DeviceIndex = 1 AND KeyIdx = "
            "(SELECT KeyIndex FROM devicesettingskey WHERE KeyName = '%k');";
        // An ASSERT inside a lambda leaves the lambda only: a failed statement marks the test as
        // failed, but Start goes on.
        auto setting = [&](const std::string& key, int value) {
            std::string sql = set;
            sql.replace(sql.find("%v"), 2, std::to_string(value));
            sql.replace(sql.find("%k"), 2, key);
            ASSERT_EQ("", TestSupport::RunSql(db, sql));
        };
        setting("SimUseUCS2", setup.ucs2 ? 1 : 0);
        setting("SingleContactRetrieval", setup.single ? 1 : 0);
        setting("ReadyRetryDelay", 50);
        Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
        paths->SetConfigurationPath(Wide(m_config.Path()));
        const std::string plugins = TestSupport::PluginsDir();
        // Cuts the last path component, so the resources path is the folder that holds the
        // plug-ins folder.
        paths->SetApplicationRessourcesPath(Wide(plugins.substr(0, plugins.rfind('/'))));

        // The configuration path must be set by now, as the model has to come from the edited copy
        // of the database.
        Devices::DriverManager::CreateInstance();
        m_parameters = Devices::DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
        ASSERT_TRUE(m_parameters.IsValid());
        Detection::PortManager::CreateInstance();

        const std::string state = m_config.Path() + "/state.json";
        // The stream is a temporary, closed at the end of the statement, so the file is whole
        // before the modem starts. setup.extra goes in behind the phonebook object and therefore
        // brings its own leading comma.
        std::ofstream(state) << "{\"phonebook\": {\"SM\": " << setup.phonebook << "}" << setup.extra << "}";
        TestSupport::ModemSim::Options options;
        options.state = state;
        m_sim.reset(new TestSupport::ModemSim(options));
        ASSERT_TRUE(m_sim->Start());

        {
            // The block gives the port back before AddPort(1) uses it.
            Detection::PortLocker locker(1, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
            port->status.present = true;
            port->status.devicePath = Wide(m_sim->Path());
            port->info.transport = Detection::TransportSerial;
            port->info.protocol = Detection::PortProtocolAT;
            port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
            port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
            port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
            port->info.features = setup.portFeatures;
        }
        m_device = new Devices::Device(L"ACME", L"UM3G", kImei, m_parameters);
        ASSERT_TRUE(m_device->AddPort(1));
    }

    // A second modem of the same model with its own SIM phonebook, on port 2.
    void StartSecond(const std::string& phonebook) {
        // A state file of its own keeps this book apart from the first modem's. The model in
        // m_parameters comes from Start.
        const std::string state = m_config.Path() + "/state2.json";
        std::ofstream(state) << "{\"phonebook\": {\"SM\": " << phonebook << "}}";
        TestSupport::ModemSim::Options options;
        options.state = state;
        m_sim2.reset(new TestSupport::ModemSim(options));
        ASSERT_TRUE(m_sim2->Start());
        {
            Detection::PortLocker locker(2, Toolkit::INFINITE_TIMEOUT);
            Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
            port->status.present = true;
            port->status.devicePath = Wide(m_sim2->Path());
            port->info.transport = Detection::TransportSerial;
            port->info.protocol = Detection::PortProtocolAT;
            port->info.serialConfiguration.speeds = {ComCore::SerialSpeed115200};
            port->info.serialConfiguration.readtotaltimeoutconstant = 2000;
            port->info.serialConfiguration.writetotaltimeoutconstant = 1000;
            port->info.features = kModemPort;
        }
        m_device2 = new Devices::Device(L"ACME", L"UM3G", kImei2, m_parameters);
        ASSERT_TRUE(m_device2->AddPort(2));
    }

    // Tests that loop call this after each turn and the framework calls it once more, so it has to
    // work on members already released. The store goes before its device, the devices before their
    // modems, and the managers after them all.
    void TearDown() override {
        m_store = Toolkit::smart_ptr<Contacts::ContactAdapter>();
        // A new modem starts with an empty command list; an old count would hide its first
        // commands from Phonebook.
        m_taken = 0;
        m_device = Toolkit::smart_ptr<Devices::Device>();
        m_device2 = Toolkit::smart_ptr<Devices::Device>();
        m_sim.reset();
        m_sim2.reset();
        Detection::PortManager::ReleaseInstance();
        Devices::DriverManager::ReleaseInstance();
        m_paths.reset();
    }

    // The SIM store of the device, from the real plug-in.
    Contacts::ContactAdapter& Store() {
        // Made late on purpose of order: rules a test adds to the modem beforehand already apply
        // to the commands that set the store up.
        if (!m_store.IsValid()) m_store = Contacts::ContactAdapter::CreateInstance(m_device, false);
        EXPECT_TRUE(m_store.IsValid());
        return *m_store;
    }

    // Phonebook commands the modem received since the last call.
    std::vector<std::string> Phonebook() {
        // m_taken counts the filtered lines, not all commands. With five matching lines so far and
        // three taken, the last two are returned; std::min keeps the start inside the vector.
        std::vector<std::string> out;
        for (const std::string& line : m_sim->Commands())
            if (line.find("+CPB") != std::string::npos || line.find("+CSCS") != std::string::npos) out.push_back(line);
        std::vector<std::string> fresh(out.begin() + std::min(m_taken, out.size()), out.end());
        m_taken = out.size();
        return fresh;
    }

    // The simulated SIM's entries as JSON text.
    std::string Entries() { return m_sim->Get("phonebook"); }
    // Gives an empty text when StartSecond was not called.
    std::string Entries2() { return m_sim2 ? m_sim2->Get("phonebook") : std::string(); }

    // Members are destroyed in reverse order, so the home folder, the library initialiser and the
    // temporary folder outlast the modems, devices and store declared below them.
    TestSupport::ScopedHome m_home;
    wxInitializer m_wx;
    TestSupport::TempDir m_config{"pbconfig"};
    std::unique_ptr<TestSupport::ScopedPaths> m_paths;
    Toolkit::smart_ptr<Devices::Parameters> m_parameters;
    std::unique_ptr<TestSupport::ModemSim> m_sim;
    Toolkit::smart_ptr<Devices::Device> m_device;
    std::unique_ptr<TestSupport::ModemSim> m_sim2;
    Toolkit::smart_ptr<Devices::Device> m_device2;
    Toolkit::smart_ptr<Contacts::ContactAdapter> m_store;
    size_t m_taken = 0;
};

}  // namespace PhonebookTest
