// The initializers a device runs on its first AT port: PIN and PUK entry
// through the device listeners, the subscriber identity, and what happens to
// the locks and to other ports while the user is asked for a code, and the
// initialisation withdrawn (its port lost, the program closing) while the
// modem holds an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChannelFixture.h"
#include "LockCrossing.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"

using namespace HandsetTest;
using Devices::Device;
using Devices::DeviceManager;
using Devices::SecurityCode;
using TestSupport::WaitFor;

namespace {

const unsigned long long kInitImei = 356938035643809ULL;

// One request for a code as the listener saw it.
struct Request {
    SecurityCode kind;
    unsigned attempts;
    bool previousRefused;
    bool operator==(const Request& o) const {
        return kind == o.kind && attempts == o.attempts && previousRefused == o.previousRefused;
    }
};

void PrintTo(const Request& r, std::ostream* os) {
    *os << "{" << std::hex << r.kind << std::dec << ", " << r.attempts << ", " << r.previousRefused << "}";
}

// The PIN screen: `answer(n)` fills in the n-th request (from 0).
class CodeScreen : public Devices::DeviceEvent {
public:
    struct Answer {
        std::string pin;
        std::string puk;
        bool cancel = false;
    };
    std::function<Answer(size_t)> answer = [](size_t) { return Answer(); };

    void OnPinCodeRequested(Device& d, SecurityCode kind, unsigned int attempts, TString<char>& pin,
                            bool& previousRefused, bool& cancel) override {
        device = &d;
        Answer a = Record(kind, attempts, previousRefused);
        pin = a.pin;
        cancel = a.cancel;
    }
    void OnPukCodeRequested(Device& d, SecurityCode kind, unsigned int attempts, TString<char>& puk,
                            TString<char>& newPin, bool& previousRefused, bool& cancel) override {
        device = &d;
        Answer a = Record(kind, attempts, previousRefused);
        puk = a.puk;
        newPin = a.pin;
        cancel = a.cancel;
    }
    void OnPinPukCodeRequestCancelled(Device&) override { ++cancelled; }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.size();
    }
    std::atomic<int> cancelled{0};
    // The device of the last request.
    std::atomic<Device*> device{nullptr};

private:
    Answer Record(SecurityCode kind, unsigned attempts, bool refused) {
        size_t n;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = m_requests.size();
            m_requests.push_back(Request{kind, attempts, refused});
        }
        return answer(n);
    }
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

class InitializersTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        if (HasFatalFailure()) return;
        DeviceManager::CreateInstance();
        m_manager = DeviceManager::GetInstance();
        m_screen = new CodeScreen();
        m_manager->AddListener(m_screen.StaticCast<Devices::DeviceEvent>());
    }
    void TearDown() override {
        m_manager = Toolkit::smart_ptr<DeviceManager>();
        DeviceManager::ReleaseInstance();
        ChannelFixture::TearDown();
    }
    void Announce(unsigned short id, int simPort) {
        SetPort(id, simPort, 0x10003, static_cast<uint8_t>(id), false);
        Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
        port->info.imei = kInitImei;
        port->info.manufacturer = L"ACME";
        port->info.model = L"UM3G";
        port->status.parentPath = L"/sys/devices/usb1/1-1";
    }
    void SimState(const char* state) { ASSERT_TRUE(m_sim->Set("sim", std::string("\"") + state + "\"")); }
    // Security commands the modem received, in order.
    std::vector<std::string> CodesSent() {
        std::vector<std::string> out;
        for (const auto& l : m_sim->Commands())
            if (l.rfind("AT+CPIN=", 0) == 0) out.push_back(l);
        return out;
    }

    Toolkit::smart_ptr<DeviceManager> m_manager;
    Toolkit::smart_ptr<CodeScreen> m_screen;
};

using Devices::SimPin;
using Devices::SimPuk;

TEST_F(InitializersTest, AReadySimAsksNothingAndTheIdentityIsRead) {
    Announce(5, 1);
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kInitImei);
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ(0u, m_screen->Count());
    EXPECT_EQ(208011234567890ULL, device->GetImsi());
    EXPECT_EQ(W(L"11.608.12.02.00"), device->GetCgmr());
    EXPECT_TRUE(CodesSent().empty());
}

// A modem that keeps sending a notice while its revision takes its time, so
// that the notice falls inside that answer: the firmware shown is its own
// revision, never the notice.
TEST_F(InitializersTest, TheRevisionReadAmidNoticesIsTheModemsOwn) {
    ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CGMR$", "builtin": true, "delay_ms": 1500}])"));
    const std::string notices =
        R"({"op": "urc_every", "lines": ["SMS Ready"], "min_ms": 300, "max_ms": 1500, "port": "all", "seed": 5})";
    ASSERT_NE(m_sim->Control(notices).find("\"ok\": true"), std::string::npos);
    Announce(5, 1);
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kInitImei);
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ(W(L"11.608.12.02.00"), device->GetCgmr());
    ASSERT_TRUE(m_sim->Control(R"({"op": "urc_every", "lines": []})").find("\"ok\": true") != std::string::npos);
}

TEST_F(InitializersTest, AWrongPinIsFlaggedOnTheNextRequestAndTheRightOneUnlocks) {
    SimState("pin");
    m_screen->answer = [](size_t n) {
        CodeScreen::Answer a;
        // Left empty once (the user is typing), then wrong, then right.
        a.pin = n == 0 ? "" : n == 1 ? "0000" : "1234";
        return a;
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    ASSERT_TRUE(m_manager->GetDevice(kInitImei).IsValid());
    EXPECT_EQ((std::vector<Request>{{SimPin, 3, false}, {SimPin, 3, false}, {SimPin, 2, true}}),
              m_screen->Requests());
    EXPECT_EQ((std::vector<std::string>{"AT+CPIN=\"0000\"", "AT+CPIN=\"1234\""}), CodesSent());
}

TEST_F(InitializersTest, ACodeTheModemDidNotAnswerIsAskedForAgainAsUnansweredNotRefused) {
    SimState("pin");
    ASSERT_TRUE(m_sim->AddRules(R"js([{"match": "^AT\\+CPIN=\"1234\"$", "silent": true, "times": 1}])js"));
    std::vector<bool> unanswered;  // as each request saw the device
    m_screen->answer = [&](size_t) {
        Device* device = m_screen->device.load();
        unanswered.push_back(device && device->IsCodeUnanswered());
        CodeScreen::Answer a;
        a.pin = "1234";
        return a;
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kInitImei);
    ASSERT_TRUE(device.IsValid());
    // The same attempts and no refusal: the SIM never saw the first code.
    EXPECT_EQ((std::vector<Request>{{SimPin, 3, false}, {SimPin, 3, false}}), m_screen->Requests());
    EXPECT_EQ((std::vector<bool>{false, true}), unanswered);
    EXPECT_FALSE(device->IsCodeUnanswered());
    EXPECT_EQ("\"1234\"", m_sim->Get("pin"));
    EXPECT_NE(0ULL, device->GetImsi());
}

TEST_F(InitializersTest, APukIsAnsweredOnlyWithItsNewPin) {
    TestSupport::ScopedCaptureLogger log;
    SimState("puk");
    m_screen->answer = [](size_t n) {
        CodeScreen::Answer a;
        a.puk = "12345678";
        if (n > 0) a.pin = "4321";  // the PUK alone does not answer the request
        return a;
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    ASSERT_TRUE(m_manager->GetDevice(kInitImei).IsValid());
    ASSERT_EQ(2u, m_screen->Count());
    EXPECT_EQ(SimPuk, m_screen->Requests()[0].kind);
    EXPECT_EQ((std::vector<std::string>{"AT+CPIN=\"12345678\",\"4321\""}), CodesSent());
    EXPECT_EQ("\"4321\"", m_sim->Get("pin"));
    // The start-up was logged, the codes were not (quoted as in the command
    // text: a bare number could be a tick count).
    EXPECT_TRUE(log->Has(L"Adding port 5"));
    EXPECT_FALSE(log->Has(L"\"12345678\""));
    EXPECT_FALSE(log->Has(L"\"4321\""));
}

TEST_F(InitializersTest, AMalformedCodeIsAskedAgainAndNeverSent) {
    SimState("pin");
    m_screen->answer = [](size_t n) {
        CodeScreen::Answer a;
        a.pin = n == 0 ? "12\"4" : n == 1 ? "12" : "1234";
        return a;
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    ASSERT_TRUE(m_manager->GetDevice(kInitImei).IsValid());
    ASSERT_EQ(3u, m_screen->Count());
    EXPECT_TRUE(m_screen->Requests()[1].previousRefused);
    EXPECT_TRUE(m_screen->Requests()[2].previousRefused);
    EXPECT_EQ((std::vector<std::string>{"AT+CPIN=\"1234\""}), CodesSent());
}

TEST_F(InitializersTest, ASimUnlockedElsewhereEndsTheRequest) {
    SimState("pin");
    m_screen->answer = [this](size_t n) {
        // The user typed the code in another program.
        if (n == 0) m_sim->Set("sim", "\"ready\"");
        return CodeScreen::Answer();
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    EXPECT_TRUE(m_manager->GetDevice(kInitImei).IsValid());
    EXPECT_EQ(1u, m_screen->Count());
    EXPECT_EQ(1, m_screen->cancelled.load());
}

TEST_F(InitializersTest, EachFailureReportsItsOwnStep) {
    // A device that failed once with a blocked SIM and is then cancelled on
    // its next port reports the cancel, not the old block.
    Toolkit::smart_ptr<Device> device(new Device(L"ACME", L"UM3G", kInitImei, m_parameters));
    // A modem that names the blocked state (the simulator answers +CME ERROR: 13).
    ASSERT_TRUE(m_sim->AddRules("[{\"match\":\"^AT\\\\+CPIN\\\\?$\",\"reply\":[\"+CPIN: SIM BLOCKED\"]}]"));
    Announce(5, 1);
    EXPECT_FALSE(device->AddPort(5));
    EXPECT_EQ(Devices::InitErrorSimBlocked, device->GetInitializationStatus());
    EXPECT_EQ(0u, m_screen->Count()) << "a blocked SIM asks for nothing";

    ASSERT_NE(std::string::npos, m_sim->Control("{\"op\":\"clear_rules\"}").find("true"));
    SimState("pin");
    m_screen->answer = [](size_t) {
        CodeScreen::Answer a;
        a.cancel = true;
        return a;
    };
    Announce(6, 2);
    EXPECT_FALSE(device->AddPort(6));
    EXPECT_EQ(Devices::InitErrorSimPin, device->GetInitializationStatus());
    device->ReleaseRetiredChannels();
}

TEST_F(InitializersTest, APortOfTheModemFoundDuringTheRequestWaitsThenJoins) {
    SimState("pin");
    std::atomic<bool> answer{false};
    m_screen->answer = [&answer](size_t) {
        CodeScreen::Answer a;
        if (answer) a.pin = "1234";
        return a;
    };
    Announce(5, 1);
    Announce(6, 2);
    std::thread first([&] { m_manager->TakePort(5); });
    ASSERT_TRUE(WaitFor([&] { return m_screen->Count() >= 1; }));
    // The manager is free while the user types: the second port is parked
    // instead of starting a second device of the same modem.
    m_manager->TakePort(6);
    EXPECT_EQ(std::set<unsigned short>{6}, m_manager->GetPortsParkedWhileInitialising());
    EXPECT_FALSE(m_manager->GetDevice(kInitImei).IsValid());
    answer = true;
    first.join();
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kInitImei);
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ((std::set<unsigned short>{5, 6}), device->GetPorts());
    EXPECT_TRUE(m_manager->GetPortsParkedWhileInitialising().empty());
}

TEST_F(InitializersTest, LosingThePortDuringTheRequestEndsItWithoutADeviceOrGhost) {
    SimState("pin");
    Announce(5, 1);
    std::thread first([&] { m_manager->TakePort(5); });
    ASSERT_TRUE(WaitFor([&] { return m_screen->Count() >= 1; }));
    m_manager->OnPortLost(5);
    first.join();
    EXPECT_FALSE(m_manager->GetDevice(kInitImei).IsValid());
    EXPECT_EQ(0u, m_manager->GetGhostCount());
    EXPECT_TRUE(CodesSent().empty());
}

// The PIN screen may wait for a thread that calls into the device while the
// code is asked for: the request is delivered without the device's lock.
TEST_F(InitializersTest, TheScreenMayWaitForAThreadThatCallsTheDeviceWhileAsked) {
    SimState("pin");
    LockCrossing crossing;
    bool crossed = false;
    m_screen->answer = [&](size_t n) {
        if (n == 0) crossed = crossing.Cross(*m_screen->device.load());
        CodeScreen::Answer a;
        a.pin = "1234";
        return a;
    };
    Announce(5, 1);
    m_manager->TakePort(5);
    crossing.Join();
    EXPECT_TRUE(crossed) << "the screen and the thread calling the device waited for each other";
    EXPECT_TRUE(crossing.Ports().empty());
    EXPECT_TRUE(m_manager->GetDevice(kInitImei).IsValid());
}

}  // namespace

namespace {

// A step of the initialisation whose answer the modem holds for two minutes,
// on a model that waits a minute for each of these answers (a slow SIM).
struct HeldStep {
    const char* name;
    const char* sim;       // the SIM's state at the start
    const char* held;      // the rule's pattern of the command whose answer is held
    const char* pin;       // what the PIN screen answers; empty: nothing asked
};

void PrintTo(const HeldStep& step, std::ostream* os) { *os << step.name; }

// How the initialisation is withdrawn: its port lost, or the program closing.
enum class Withdrawal { PortLost, Close };

void PrintTo(Withdrawal withdrawal, std::ostream* os) {
    *os << (withdrawal == Withdrawal::PortLost ? "port lost" : "close");
}

const HeldStep kHeldSteps[] = {
    {"StatusCheck", "pin", "^AT\\\\+CPIN\\\\?$", ""},
    {"PinEntry", "pin", "^AT\\\\+CPIN=", "1234"},
    {"Identity", "ready", "^AT\\\\+CIMI$", ""},
};

class HeldInitialisationTest : public InitializersTest,
                               public ::testing::WithParamInterface<std::tuple<HeldStep, Withdrawal>> {
protected:
    void SetUp() override {
        // The model's time-outs of the three answers become a minute: what
        // ends the initialisation then is its withdrawal, never the time-out.
        const std::string copy = m_config / "devicesParameters.db";
        ASSERT_TRUE(TestSupport::CopyFile(TestSupport::ConfigDir() + "/devicesParameters.db", copy));
        ASSERT_EQ("", TestSupport::RunSql(copy,
                                          "UPDATE DeviceSettings SET Value = (Value & 16777215) | 1006632960 | 4096 "
                                          "WHERE KeyIdx IN (SELECT KeyIndex FROM devicesettingskey WHERE KeyName IN "
                                          "('CPIN_Q_EXT', 'CPIN_S_EXT', 'CIMI_EXT'));"));
        UseConfigDir(m_config.Path());
        InitializersTest::SetUp();
    }
    TestSupport::TempDir m_config{"slow-sim-model"};
};

// Withdrawn while the modem holds the answer of its status check, of the PIN
// the user typed or of the subscriber identity, the initialisation ends at
// once (long before the answer or the model's time-out) and its job goes
// with it: nothing more is said to the modem, and no device or ghost stays.
TEST_P(HeldInitialisationTest, EndsAtOnceAndItsJobGoesWithIt) {
    const HeldStep& step = std::get<0>(GetParam());
    const Withdrawal withdrawal = std::get<1>(GetParam());
    SimState(step.sim);
    m_screen->answer = [&](size_t) {
        CodeScreen::Answer a;
        a.pin = step.pin;
        return a;
    };
    ASSERT_TRUE(m_sim->AddRules(std::string("[{\"match\": \"") + step.held + "\", \"delay_ms\": 120000}]"));
    Announce(5, 1);
    m_manager->OnPortFound(5);
    ASSERT_TRUE(WaitFor([&] { return m_sim->IsAnswering(); }, std::chrono::seconds(60))) << step.name;
    const std::vector<std::string> before = m_sim->Commands();

    const auto withdrawn = std::chrono::steady_clock::now();
    std::vector<std::string> running;
    bool stopped = false;
    if (withdrawal == Withdrawal::PortLost) {
        m_manager->OnPortLost(5);
        stopped = m_manager->StopIntake(std::chrono::seconds(50), running);
    } else {
        stopped = m_manager->StopIntake(std::chrono::seconds(50), running);
    }
    const auto took = std::chrono::steady_clock::now() - withdrawn;
    EXPECT_TRUE(stopped) << step.name << ": " << (running.empty() ? "" : running.front());
    // A minute is what the model would wait; half of it leaves room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(30))
        << step.name << " ended after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";
    EXPECT_EQ(before, m_sim->Commands()) << step.name << ": the modem was told more after the withdrawal";
    EXPECT_FALSE(m_manager->GetDevice(kInitImei).IsValid());
    EXPECT_EQ(0u, m_manager->GetGhostCount());
}

INSTANTIATE_TEST_SUITE_P(Steps, HeldInitialisationTest,
                         ::testing::Combine(::testing::ValuesIn(kHeldSteps),
                                            ::testing::Values(Withdrawal::PortLost, Withdrawal::Close)),
                         [](const ::testing::TestParamInfo<std::tuple<HeldStep, Withdrawal>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Withdrawal::PortLost ? "PortLost" : "Close");
                         });

// A device initializer that waits without heeding its withdrawal (a
// back-end's set-up stuck on the modem).
class HoldingInitializer : public Devices::DeviceInitializer {
public:
    HoldingInitializer(Gate& gate, std::atomic<bool>& entered)
        : DeviceInitializer(Devices::ATCommunicationJob::c_atFeature, Devices::InitDeviceInfo,
                            Devices::InitErrorSimLost, false),
          m_gate(gate),
          m_entered(entered) {}
    bool Initialize(Device& device) override {
        Device::Unlocked unlocked(device);
        m_entered = true;
        m_gate.Pass();
        return true;
    }

private:
    Gate& m_gate;
    std::atomic<bool>& m_entered;
};

// The close's stop of the ports' threads keeps its bound whatever an
// initialisation waits for, and says which one it left running; once that
// one ends, its thread is joined.
TEST_F(InitializersTest, StopIntakeKeepsItsBoundAndNamesTheInitialisationLeftRunning) {
    Gate gate;
    std::atomic<bool> entered{false};
    m_manager->SetInitializersFactory([&](Device&) {
        return std::vector<Toolkit::smart_ptr<Devices::DeviceInitializer>>{
            Toolkit::smart_ptr<Devices::DeviceInitializer>(new HoldingInitializer(gate, entered))};
    });
    Announce(5, 1);
    m_manager->OnPortFound(5);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }, std::chrono::seconds(60)));
    std::vector<std::string> running;
    EXPECT_FALSE(m_manager->StopIntake(std::chrono::milliseconds(300), running));
    EXPECT_EQ(std::vector<std::string>{"the initialisation of port 5"}, running);
    gate.Open();
    EXPECT_TRUE(m_manager->StopIntake(std::chrono::seconds(60), running));
    EXPECT_TRUE(running.empty());
}

}  // namespace
