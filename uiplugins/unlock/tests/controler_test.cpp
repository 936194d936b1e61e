// The facility-lock controller over the simulated modem, without a display:
// which locks are listed, for which modem, and unlocking off the caller's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelFixture.h"
#include "UnlockControler.h"
#include "handset/Device.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"

using namespace HandsetTest;
using namespace UIDeviceUnlock;

namespace {

const Detection::Features kModemPort = 0x1000B;

TString<wchar_t> Texts(const char* key) {
    const std::string k = key;
    if (k == "LB_CODE_TITLE") return L"Code: ";
    if (k == "LB_PH_NETPIN") return L"network";
    if (k == "LB_PH_SIMPIN") return L"SIM";
    if (k == "LB_PH_SPPIN") return L"provider";
    if (k == "LB_PH_CORPPIN") return L"corporate";
    return TString<wchar_t>();   // "LB_PH_NET_SUBPIN" has no text here
}

TEST(LockRowsTest, ActiveLocksOfTheTableInFacilityOrder) {
    const struct {
        const char* what;
        Locks locks;
        std::vector<std::wstring> labels;
        std::vector<Devices::FacilityLockCode> codes;
    } cases[] = {
        {"two active", {{"PS", true}, {"PN", true}, {"PP", false}}, {L"Code: network", L"Code: SIM"},
         {Devices::FacilityPhNet, Devices::FacilityPhSim}},
        {"the SIM PIN and unknown facilities add nothing", {{"SC", true}, {"XX", true}, {"PC", true}},
         {L"Code: corporate"}, {Devices::FacilityPhCorp}},
        {"a lock without a text adds nothing", {{"PU", true}}, {}, {}},
        {"nothing active", {{"PN", false}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LockRow> rows = LockRows(c.locks, Texts);
        ASSERT_EQ(c.labels.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(c.labels[i], std::wstring(rows[i].label.c_str()));
            EXPECT_EQ(c.codes[i], rows[i].code);
        }
    }
}

TEST(UnlockCodeTest, OnlyFourToEightDigits) {
    for (const wchar_t* good : {L"1234", L"12345678", L"0000"}) EXPECT_TRUE(IsUnlockCodeText(good)) << good;
    for (const wchar_t* bad : {L"", L"123", L"123456789", L"12a4", L"1234\"", L"12 34", L"١٢٣٤"})
        EXPECT_FALSE(IsUnlockCodeText(bad)) << bad;
}

class UnlockControlerTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        SetPort(1, 1, kModemPort, 0, true);
        MainControler::CreateInstance();
        m_controler = MainControler::GetInstance();
        m_controler->SetDeviceProvider([this] { return m_selected; });
    }
    void TearDown() override {
        m_controler->Stop();
        m_controler->SetDeviceProvider(nullptr);
        m_controler = Toolkit::smart_ptr<MainControler>();
        MainControler::ReleaseInstance();
        m_selected = Toolkit::smart_ptr<Devices::Device>();
        m_devices.clear();
        ChannelFixture::TearDown();
    }

    // On the modem's first port, or on its second one as a data port only
    // (no AT commands: its queries fail).
    Toolkit::smart_ptr<Devices::Device> AddDevice(unsigned long long imei, unsigned short port = 1) {
        const Detection::Features features = port == 1 ? kModemPort : 0x1;
        if (port != 1) SetPort(port, port, features, 0, false);
        Toolkit::smart_ptr<Devices::Device> device(new Devices::Device(L"ACME", L"UM3G", imei, m_parameters));
        device->AddPortToCommunicationChannel(port, features);
        m_devices.push_back(device);
        return device;
    }

    void Lock(const char* facility, bool on) {
        ASSERT_NE(std::string::npos, m_sim->Control(std::string("{\"op\":\"lock\",\"facility\":\"") + facility +
                                                    "\",\"on\":" + (on ? "true" : "false") + "}")
                                         .find("true"));
    }

    size_t LockSets() {
        size_t n = 0;
        for (const auto& l : m_sim->CommandsOn(1)) n += l.rfind("AT+CLCK=\"", 0) == 0 && l.find(",2") == std::string::npos;
        return n;
    }

    // Unlocks and waits for the result, which must come on another thread.
    Devices::PinCodeError UnlockAndWait(Devices::FacilityLockCode lock, const wchar_t* code) {
        std::promise<Devices::PinCodeError> result;
        std::atomic<bool> otherThread{false};
        const std::thread::id caller = std::this_thread::get_id();
        bool started = m_controler->Unlock(lock, code, [&](Devices::PinCodeError r) {
            otherThread = std::this_thread::get_id() != caller;
            result.set_value(r);
        });
        EXPECT_TRUE(started);
        if (!started) return Devices::PinCodeNotDone;
        Devices::PinCodeError r = result.get_future().get();
        m_controler->WaitForUnlock();
        EXPECT_TRUE(otherThread);
        return r;
    }

    Toolkit::smart_ptr<MainControler> m_controler;
    Toolkit::smart_ptr<Devices::Device> m_selected;
    std::vector<Toolkit::smart_ptr<Devices::Device>> m_devices;
};

TEST_F(UnlockControlerTest, TheListIsAskedOnceUntilTheNextAttempt) {
    Lock("PN", true);
    m_selected = AddDevice(356938035643809ULL);
    EXPECT_EQ((Locks{{"PC", false}, {"PN", true}, {"PP", false}, {"PS", false}, {"PU", false}}),
              m_controler->GetLockCodes());
    EXPECT_TRUE(m_controler->IsDeviceLocked());
    EXPECT_EQ(1u, m_controler->QueryCount());

    m_controler->SetErrorCode(Devices::PinCodeOk);
    Lock("PN", false);
    EXPECT_FALSE(m_controler->IsDeviceLocked());
    EXPECT_EQ(2u, m_controler->QueryCount());
}

TEST_F(UnlockControlerTest, AnotherModemNeverSeesTheLocksOfTheFirst) {
    Lock("PP", true);
    Toolkit::smart_ptr<Devices::Device> first = AddDevice(356938035643809ULL);
    Toolkit::smart_ptr<Devices::Device> second = AddDevice(490154203237518ULL, 2);
    m_selected = first;
    EXPECT_TRUE(m_controler->GetLockCodes()["PP"]);

    // The second modem's query fails: its list is empty, not the first one's.
    m_selected = second;
    EXPECT_TRUE(m_controler->GetLockCodes().empty());
    EXPECT_FALSE(m_controler->IsDeviceLocked());

    // No modem: nothing.
    m_selected = Toolkit::smart_ptr<Devices::Device>();
    EXPECT_TRUE(m_controler->GetLockCodes().empty());

    // Back to the first: asked again.
    m_selected = first;
    unsigned int before = m_controler->QueryCount();
    EXPECT_TRUE(m_controler->GetLockCodes()["PP"]);
    EXPECT_EQ(before + 1, m_controler->QueryCount());
}

TEST_F(UnlockControlerTest, AWrongCodeIsRefusedByTheModemAndTheRightOneClearsTheLock) {
    Lock("PN", true);
    m_selected = AddDevice(356938035643809ULL);
    TestSupport::ScopedCaptureLogger log;
    EXPECT_EQ(Devices::PinCodeDeviceError, UnlockAndWait(Devices::FacilityPhNet, L"87654321"));
    EXPECT_EQ(Devices::PinCodeOk, UnlockAndWait(Devices::FacilityPhNet, L"12341234"));
    m_controler->SetErrorCode(Devices::PinCodeOk);
    EXPECT_FALSE(m_controler->GetLockCodes()["PN"]);
    for (const wchar_t* code : {L"87654321", L"12341234"}) EXPECT_FALSE(log->Has(code)) << code;
}

// The lock list shown again once a code is sent asks while the unlock may
// still be on its way, before its result reaches the GUI thread: it waits
// for the unlock and asks the modem, never the locks from before.
TEST_F(UnlockControlerTest, AListAskedRightAfterAnUnlockShowsItsResult) {
    Lock("PN", true);
    Lock("PS", true);
    m_selected = AddDevice(356938035643809ULL);
    ASSERT_TRUE(m_controler->GetLockCodes()["PN"]);
    std::atomic<int> results{0};
    ASSERT_TRUE(m_controler->Unlock(Devices::FacilityPhNet, L"12341234", [&](Devices::PinCodeError) { ++results; }));
    Locks after = m_controler->GetLockCodes();
    EXPECT_EQ(1, results.load()) << "the list waited for the unlock";
    EXPECT_FALSE(after["PN"]);
    EXPECT_TRUE(after["PS"]);
}

// A code sent while the modem still holds its answer to the one before goes
// at once: the GUI thread sends codes and must not wait for the modem. The
// answers come in the order of the codes.
TEST_F(UnlockControlerTest, ACodeSentWhileTheModemHoldsThePreviousAnswerDoesNotWaitForIt) {
    Lock("PN", true);
    m_selected = AddDevice(356938035643809ULL);
    // Held until released, which comes well within the command's limit.
    ASSERT_TRUE(m_sim->AddRules(
        R"([{"match": "^AT\\+CLCK=\"PN\",0,\"87654321\"", "final": "+CME ERROR: 16", "delay_ms": 600000, "times": 1}])"));
    auto holding = [&] { return m_sim->IsAnswering(); };
    std::mutex lock;
    std::vector<Devices::PinCodeError> results;
    auto record = [&](Devices::PinCodeError r) {
        std::lock_guard<std::mutex> hold(lock);
        results.push_back(r);
    };
    ASSERT_TRUE(m_controler->Unlock(Devices::FacilityPhNet, L"87654321", record));
    ASSERT_TRUE(TestSupport::WaitFor(holding, std::chrono::seconds(30))) << "the first code never reached the modem";
    ASSERT_TRUE(m_controler->Unlock(Devices::FacilityPhNet, L"12341234", record));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(results.empty()) << "the second code waited for the first one's end";
    }
    EXPECT_TRUE(holding());
    ASSERT_TRUE(m_sim->Release());
    m_controler->WaitForUnlock();
    EXPECT_EQ((std::vector<Devices::PinCodeError>{Devices::PinCodeDeviceError, Devices::PinCodeOk}), results);
    EXPECT_FALSE(m_controler->GetLockCodes()["PN"]);
}

// The plug-in stops at close on the GUI thread: it does not wait for a code
// the modem still holds, and that code's result is no longer handed on (the
// application may be gone); started again, results come back.
TEST_F(UnlockControlerTest, StopDoesNotWaitForACodeTheModemHolds) {
    Lock("PN", true);
    m_selected = AddDevice(356938035643809ULL);
    TestSupport::ScopedCaptureLogger log;
    // Held until released, which comes well within the command's limit.
    ASSERT_TRUE(m_sim->AddRules(
        R"([{"match": "^AT\\+CLCK=\"PN\",0,\"87654321\"", "final": "+CME ERROR: 16", "delay_ms": 600000, "times": 1}])"));
    auto holding = [&] { return m_sim->IsAnswering(); };
    std::atomic<int> results{0};
    auto count = [&](Devices::PinCodeError) { ++results; };
    ASSERT_TRUE(m_controler->Unlock(Devices::FacilityPhNet, L"87654321", count));
    ASSERT_TRUE(TestSupport::WaitFor(holding, std::chrono::seconds(30))) << "the code never reached the modem";
    m_controler->Stop();
    // Had Stop waited, the code's exchange would have ended: only its limit
    // ends it while the modem holds the answer.
    EXPECT_FALSE(log->Has(L"no reply line within")) << "Stop waited for the modem's answer";
    EXPECT_TRUE(holding());
    ASSERT_TRUE(m_sim->Release());
    m_controler->WaitForUnlock();
    EXPECT_EQ(0, results.load()) << "a result was handed on after Stop";

    m_controler->Start();
    EXPECT_EQ(Devices::PinCodeOk, UnlockAndWait(Devices::FacilityPhNet, L"12341234"));
    EXPECT_FALSE(m_controler->GetLockCodes()["PN"]);
}

TEST_F(UnlockControlerTest, MalformedCodesNeverReachTheModem) {
    Lock("PN", true);
    m_selected = AddDevice(356938035643809ULL);
    size_t before = LockSets();
    for (const wchar_t* code : {L"123", L"123456789", L"12a4", L"1234\";+CFUN=0", L""}) {
        EXPECT_FALSE(m_controler->Unlock(Devices::FacilityPhNet, code, [](Devices::PinCodeError) { ADD_FAILURE(); }))
            << code;
    }
    m_selected = Toolkit::smart_ptr<Devices::Device>();
    EXPECT_FALSE(m_controler->Unlock(Devices::FacilityPhNet, L"12341234", [](Devices::PinCodeError) { ADD_FAILURE(); }));
    m_controler->WaitForUnlock();
    EXPECT_EQ(before, LockSets());
}

TEST_F(UnlockControlerTest, ErrorsPickTheirText) {
    const struct {
        Devices::PinCodeError code;
        const char* key;
    } cases[] = {
        {Devices::PinCodeOk, nullptr},
        {Devices::PinCodeNotDone, "LB_DEVICEUNLOCK_NO_LOCK_FOUND"},
        {Devices::PinCodeDeviceError, "LB_DEVICEUNLOCK_FAILED"},
        {Devices::PinCodeInvalidArgument, "LB_DEVICEUNLOCK_FAILED"},
    };
    for (const auto& c : cases) {
        m_controler->SetErrorCode(c.code);
        EXPECT_STREQ(c.key, m_controler->LastErrorKey()) << c.code;
    }
}

}  // namespace
