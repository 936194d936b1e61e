// SIM security and facility locks of a device over the simulated modem.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ChannelFixture.h"
#include "handset/Device.h"
#include "handset/FacilityLock.h"
#include "handset/PinCodes.h"
#include "handset/DriverManager.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"

using namespace Devices;
using namespace HandsetTest;

namespace {

const Detection::Features kPinModemPort = 0x1000B;

using Locks = std::map<TString<char>, bool>;

// Runs PinCodeAdapter against a Device whose port 1 is the simulated modem. A test puts the SIM
// into a state through m_sim, acts through an adapter, then compares the returned code with the
// modem's state and the command lines it recorded. Status and Retries build a fresh adapter on
// each call, so what they report does not depend on the adapter under test.
class PinCodesTest : public ChannelFixture {
protected:
    // The base fixture goes first because m_sim and m_parameters come from it. The port is
    // described before the device is told about it, with the same feature value in both places.
    void SetUp() override {
        ChannelFixture::SetUp();
        SetPort(1, 1, kPinModemPort, 0, true);
        m_device.reset(new Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters));
        m_device->AddPortToCommunicationChannel(1, kPinModemPort);
    }
    // The device goes before the base fixture, whose modem and parameters it works with. A test
    // may already have emptied m_device; resetting it again does nothing.
    void TearDown() override {
        m_device.reset();
        ChannelFixture::TearDown();
    }

    // The value needs its own quotes because it is text: ready is passed as "ready", whereas true
    // or 3 is passed bare. A failed ASSERT here leaves only this helper, and the calling test runs
    // on.
    void SimState(const std::string& sim) { ASSERT_TRUE(m_sim->Set("sim", "\"" + sim + "\"")); }

    // Lines of the SIM security commands the modem received.
    size_t SecurityCommands() {
        // The patterns pick out commands that carry a code or name a facility. "+CPIN=" skips the
        // status query AT+CPIN?, and the quote after "+CLCK=" skips the capability query
        // AT+CLCK=?, but a lock state query such as AT+CLCK="SC",2 is counted. A line counts once
        // even if several patterns match.
        size_t n = 0;
        for (const auto& l : m_sim->CommandsOn(1))
            n += l.find("+CPIN=") != std::string::npos || l.find("+CLCK=\"") != std::string::npos ||
                 l.find("+CPWD") != std::string::npos;
        return n;
    }

    SecurityCode Status() {
        // No caller expects SimBlocked, so a query that reports success without writing the code
        // still fails the caller's comparison.
        SecurityCode code = SimBlocked;
        EXPECT_EQ(PinCodeOk, PinCodeAdapter(*m_device).GetStatus(code));
        return code;
    }

    PinRetryCount Retries() {
        // 99 is a marker: the tests expect counts from 0 to 10, so a counter the query did not
        // fill stands out.
        PinRetryCount counts(99);
        EXPECT_EQ(PinCodeOk, PinCodeAdapter(*m_device).GetRetryCount(counts));
        return counts;
    }

    std::unique_ptr<Device> m_device;
};

TEST_F(PinCodesTest, StatusFollowsTheSim) {
    const struct {
        const char* sim;
        SecurityCode code;
    } cases[] = {{"ready", SimReady}, {"pin", SimPin},          {"puk", SimPuk},
                 {"ph-net", PhNetPin}, {"ph-sp", PhSpPin},       {"ph-sim", PhSimPin}};
    // One device goes through all the states in turn, so the status has to be read from the modem
    // each time and not remembered from the previous round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sim);
        SimState(c.sim);
        EXPECT_EQ(c.code, Status());
    }
}

TEST_F(PinCodesTest, AFailedStatusQueryLeavesTheCodeAlone) {
    // A blocked SIM answers +CPIN? with an error: nothing to classify.
    SimState("blocked");
    SecurityCode code = PhCorpPuk;
    EXPECT_EQ(PinCodeDeviceError, PinCodeAdapter(*m_device).GetStatus(code));
    EXPECT_EQ(PhCorpPuk, code);
}

TEST_F(PinCodesTest, WrongPinLowersTheCounterAndTheRightOneUnlocks) {
    SimState("pin");
    PinCodeAdapter adapter(*m_device);
    EXPECT_EQ(3u, Retries().pin);
    // The simulated SIM's PIN is 1234, so this costs one attempt: pin goes from 3 to 2 while the
    // other three counters keep their values. The correct entry further down brings pin back to 3.
    EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(SimPin, "0000", ""));
    PinRetryCount after = Retries();
    EXPECT_EQ(2u, after.pin);
    EXPECT_EQ(3u, after.pin2);
    EXPECT_EQ(10u, after.puk);
    EXPECT_EQ(10u, after.puk2);
    EXPECT_EQ(SimPin, Status());

    EXPECT_EQ(PinCodeOk, adapter.SetPinCode(SimPin, "1234", ""));
    EXPECT_EQ(SimReady, Status());
    EXPECT_EQ(3u, Retries().pin);
    EXPECT_EQ(1u, Count(1, "AT+CPIN=\"1234\""));
}

TEST_F(PinCodesTest, ThreeWrongPinsAskForThePukWhichSetsANewPin) {
    SimState("pin");
    PinCodeAdapter adapter(*m_device);
    // Repeating the same wrong PIN still costs an attempt each time. The third one takes the
    // counter from 3 to 0, and the SIM then asks for the PUK.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(SimPin, "9999", ""));
    EXPECT_EQ(SimPuk, Status());
    EXPECT_EQ(0u, Retries().pin);

    // With a PUK kind the second argument is the new PIN and the third is the PUK, but the command
    // sends the PUK first: AT+CPIN="12345678","4321". A wrong PUK lowers its counter from 10 to 9;
    // the right one restores both counters.
    EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(SimPuk, "4321", "00000000"));
    EXPECT_EQ(9u, Retries().puk);
    EXPECT_EQ(PinCodeOk, adapter.SetPinCode(SimPuk, "4321", "12345678"));
    EXPECT_EQ(1u, Count(1, "AT+CPIN=\"12345678\",\"4321\""));
    EXPECT_EQ(SimReady, Status());
    PinRetryCount counts = Retries();
    EXPECT_EQ(3u, counts.pin);
    EXPECT_EQ(10u, counts.puk);

    // The new PIN is the SIM's PIN now.
    ASSERT_EQ(PinCodeOk, adapter.EnablePinRequest("4321"));
    EXPECT_EQ(PinCodeDeviceError, adapter.DisablePinRequest("1234"));
}

TEST_F(PinCodesTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
    PinCodeAdapter adapter(*m_device);
    // Each entry breaks a rule on length, characters or kind. Three and nine digits are refused as
    // a PIN, and seven as a PUK. A PUK is checked even when the kind is a PIN and would not need
    // one. Quotes and line breaks matter most, since the codes are placed between quotes in the
    // command text.
    const struct {
        const char* what;
        SecurityCode code;
        const char* pin;
        const char* puk;
    } entries[] = {
        {"empty pin", SimPin, "", ""},
        {"short pin", SimPin, "123", ""},
        {"long pin", SimPin, "123456789", ""},
        {"letter", SimPin, "12a4", ""},
        {"quote ends the text", SimPin, "1234\"", ""},
        {"chained command", SimPin, "1234\";+CFUN=0;\"", ""},
        {"line break", SimPin, "1234\r", ""},
        {"puk too short", SimPuk, "1234", "1234567"},
        {"puk not digits", SimPuk, "1234", "1234567x"},
        {"puk kind without puk", SimPuk, "1234", ""},
        {"new pin malformed", SimPuk, "12 4", "12345678"},
        {"malformed puk with a pin kind", SimPin, "1234", "1234\",\"1"},
        {"lock code too long", PhNetPin, "12345678901234567", ""},
        {"not enterable: ready", SimReady, "1234", ""},
        {"not enterable: blocked", SimBlocked, "1234", ""},
        {"not enterable: PH-FSIM PUK", PhFSimPuk, "1234", "12345678"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(PinCodeInvalidArgument, adapter.SetPinCode(e.code, e.pin, e.puk));
    }

    // The results tell the reasons apart: malformed text in either the old or the new code, two
    // equal codes, and a kind that has no change operation, such as PhNetPin.
    EXPECT_EQ(PinCodeInvalidArgument, adapter.ChangePinCode("", "4321", SimPin));
    EXPECT_EQ(PinCodeSameCode, adapter.ChangePinCode("1234", "1234", SimPin));
    EXPECT_EQ(PinCodeNotDone, adapter.ChangePinCode("1234", "4321", PhNetPin));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.ChangePinCode("1234", "43\"21", SimPin));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.ChangePinCode("123", "4321", SimPin2));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.EnablePinRequest(""));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.DisablePinRequest("1234\",1,\"1"));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.SetFacilityLock(FacilityPhNet, ""));
    EXPECT_EQ(PinCodeInvalidArgument, adapter.SetFacilityLock(FacilityPhNet, "1234\";+CFUN=0"));

    // A single check at the end covers every call above, because nothing earlier in this test
    // sends a security command.
    EXPECT_EQ(0u, SecurityCommands());
}

TEST_F(PinCodesTest, ChangesThePinWithTheOldOne) {
    // The simulated SIM accepts a change only while its PIN request is on.
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    PinCodeAdapter adapter(*m_device);
    EXPECT_EQ(PinCodeOk, adapter.ChangePinCode("1234", "4321", SimPin));
    EXPECT_EQ(1u, Count(1, "AT+CPWD=\"SC\",\"1234\",\"4321\""));
    // The first change made 4321 the current PIN, so 1234 is now refused and takes the counter
    // from 3 to 2. PIN2 is changed separately, with its own old code and under the facility name
    // "P2".
    EXPECT_EQ(PinCodeDeviceError, adapter.ChangePinCode("1234", "5555", SimPin));
    EXPECT_EQ(2u, Retries().pin);
    EXPECT_EQ(PinCodeOk, adapter.ChangePinCode("4321", "5555", SimPin));
    EXPECT_EQ(PinCodeOk, adapter.ChangePinCode("5678", "8765", SimPin2));
    EXPECT_EQ(1u, Count(1, "AT+CPWD=\"P2\",\"5678\",\"8765\""));
}

TEST_F(PinCodesTest, SwitchesThePinRequestOnAndOff) {
    PinCodeAdapter adapter(*m_device);
    // Starts as the opposite of the expected answer, so the false below must have been written by
    // the query.
    bool enabled = true;
    EXPECT_EQ(PinCodeOk, adapter.IsPinRequestEnabled(enabled));
    EXPECT_FALSE(enabled);

    EXPECT_EQ(PinCodeOk, adapter.EnablePinRequest("1234"));
    EXPECT_EQ(PinCodeOk, adapter.IsPinRequestEnabled(enabled));
    EXPECT_TRUE(enabled);

    // A refused code must leave the request on. The count at the end is still one because this
    // attempt was sent with a different code.
    EXPECT_EQ(PinCodeDeviceError, adapter.DisablePinRequest("0000"));
    EXPECT_EQ(PinCodeOk, adapter.IsPinRequestEnabled(enabled));
    EXPECT_TRUE(enabled);

    EXPECT_EQ(PinCodeOk, adapter.DisablePinRequest("1234"));
    EXPECT_EQ(PinCodeOk, adapter.IsPinRequestEnabled(enabled));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(1u, Count(1, "AT+CLCK=\"SC\",0,\"1234\""));
}

TEST_F(PinCodesTest, ADeviceWithoutAnATPortDoesNothing) {
    // No port is added to this device, so there is nothing to send on. Every query returns
    // PinCodeNotDone, not PinCodeDeviceError, and the preset values must survive.
    Device bare(L"ACME", L"UM3G", 1ULL, m_parameters);
    PinCodeAdapter adapter(bare);
    SecurityCode code = PhSpPuk;
    EXPECT_EQ(PinCodeNotDone, adapter.GetStatus(code));
    EXPECT_EQ(PhSpPuk, code);
    Locks locks{{"PN", true}};
    EXPECT_EQ(PinCodeNotDone, adapter.QueryFacilityLockCapacities(locks));
    EXPECT_EQ((Locks{{"PN", true}}), locks);
    bool enabled = true;
    EXPECT_EQ(PinCodeNotDone, adapter.IsPinRequestEnabled(enabled));
    EXPECT_TRUE(enabled);
}

TEST_F(PinCodesTest, QueriesAndClearsAFacilityLockWithItsCode) {
    ASSERT_NE(std::string::npos, m_sim->Control("{\"op\":\"lock\",\"facility\":\"PN\",\"on\":true}").find("true"));
    PinCodeAdapter adapter(*m_device);
    // "XX" is no real facility; its absence afterwards shows that the query replaces the map's
    // contents and does not merge into them.
    Locks locks{{"XX", true}};
    EXPECT_EQ(PinCodeOk, adapter.QueryFacilityLockCapacities(locks));
    EXPECT_EQ((Locks{{"PC", false}, {"PN", true}, {"PP", false}, {"PS", false}, {"PU", false}}), locks);

    EXPECT_EQ(PinCodeDeviceError, adapter.SetFacilityLock(FacilityPhNet, "00000000"));
    // SetFacilityLock takes a lock off: the command carries mode 0 along with the code. The wrong
    // code before it leaves the lock on.
    EXPECT_EQ(PinCodeOk, adapter.SetFacilityLock(FacilityPhNet, "12341234"));
    EXPECT_EQ(1u, Count(1, "AT+CLCK=\"PN\",0,\"12341234\""));
    EXPECT_EQ(PinCodeOk, adapter.QueryFacilityLockCapacities(locks));
    EXPECT_FALSE(locks["PN"]);

    // No command for a facility outside the list: nothing sent.
    size_t before = SecurityCommands();
    // The code is well formed here, so the result comes from the facility value and not from the
    // argument check.
    EXPECT_EQ(PinCodeCommandMissing, adapter.SetFacilityLock(static_cast<FacilityLockCode>(0), "12341234"));
    EXPECT_EQ(PinCodeCommandMissing, adapter.SetFacilityLock(static_cast<FacilityLockCode>(22), "12341234"));
    EXPECT_EQ(before, SecurityCommands());
}

TEST_F(PinCodesTest, ANetworkLockedModemAsksForItsCodeAtStartUp) {
    SimState("ph-net");
    PinCodeAdapter adapter(*m_device);
    EXPECT_EQ(PhNetPin, Status());
    // A lock that the modem asks about at start-up is answered through SetPinCode, like a PIN, and
    // not through SetFacilityLock. A wrong code leaves the modem asking for the same one.
    EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(PhNetPin, "11112222", ""));
    EXPECT_EQ(PhNetPin, Status());
    EXPECT_EQ(PinCodeOk, adapter.SetPinCode(PhNetPin, "12341234", ""));
    EXPECT_EQ(SimReady, Status());
}

TEST_F(PinCodesTest, RepliesWithoutWhatIsNeededLeaveTheCallersValues) {
    // Each rule replaces the modem's own answer once. The first gives three counts where four are
    // needed, the second names a state that has no matching code, and the third gives a lock state
    // other than 0 or 1.
    ASSERT_TRUE(m_sim->AddRules(
        R"js([{"match": "^AT\\$PINCNT\\?$", "reply": ["$PINCNT: 2,3,10"], "times": 1},)js"
        R"js({"match": "^AT\\+CPIN\\?$", "reply": ["+CPIN: SIM PIN3"], "times": 1},)js"
        R"js({"match": "^AT\\+CLCK=\"SC\",2$", "reply": ["+CLCK: 2"], "times": 1}])js"));
    PinCodeAdapter adapter(*m_device);
    // None of the counts may change, not even those that the short reply did contain: pin stays 7
    // although the reply begins with 2.
    PinRetryCount counts(7);
    EXPECT_EQ(PinCodeDeviceError, adapter.GetRetryCount(counts));
    EXPECT_EQ(7u, counts.pin);
    EXPECT_EQ(7u, counts.puk2);

    SecurityCode code = PhCorpPuk;
    EXPECT_EQ(PinCodeDeviceError, adapter.GetStatus(code));
    EXPECT_EQ(PhCorpPuk, code);

    // Only "1" means the request is on.
    bool enabled = true;
    EXPECT_EQ(PinCodeOk, adapter.IsPinRequestEnabled(enabled));
    EXPECT_FALSE(enabled);
}

TEST_F(PinCodesTest, LockNamesAreFoundAnywhereInTheCapabilityText) {
    // "PS" only inside a longer word still counts; a failing check is "not active".
    ASSERT_TRUE(m_sim->AddRules(
        R"js([{"match": "^AT\\+CLCK=\\?$", "reply": ["+CLCK: (\"SC\",\"XPSX\",\"PN\")"]},)js"
        R"js({"match": "^AT\\+CLCK=\"PS\",2$", "reply": ["+CLCK: 1"]},)js"
        R"js({"match": "^AT\\+CLCK=\"PN\",2$", "final": "+CME ERROR: 3"}])js"));
    // "PC" is missing from the capability text, so its old entry must vanish. "PN" is listed but
    // its check fails, which gives false without failing the whole query. "SC" is listed too, yet
    // it is not one of the facilities reported.
    Locks locks{{"PC", true}};
    EXPECT_EQ(PinCodeOk, PinCodeAdapter(*m_device).QueryFacilityLockCapacities(locks));
    EXPECT_EQ((Locks{{"PN", false}, {"PS", true}}), locks);
}

TEST_F(PinCodesTest, NoCodeReachesTheLog) {
    // The codes in this test all differ, so a hit in the log would point to the one call that
    // leaked it.
    ASSERT_TRUE(m_sim->Set("pin", "\"7319\""));
    ASSERT_TRUE(m_sim->Set("puk", "\"86420975\""));
    m_sim->Control("{\"op\":\"lock\",\"facility\":\"PP\",\"on\":true,\"code\":\"55443322\"}");
    SimState("pin");
    TestSupport::ScopedCaptureLogger log;
    PinCodeAdapter adapter(*m_device);
    EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(SimPin, "6284", ""));      // refused
    EXPECT_EQ(PinCodeOk, adapter.SetPinCode(SimPin, "7319", ""));
    EXPECT_EQ(PinCodeOk, adapter.EnablePinRequest("7319"));
    EXPECT_EQ(PinCodeOk, adapter.ChangePinCode("7319", "2468", SimPin));
    // Puts the SIM straight into the PUK state, without spending three wrong PINs first.
    SimState("puk");
    EXPECT_EQ(PinCodeDeviceError, adapter.SetPinCode(SimPuk, "1357", "13571357"));
    EXPECT_EQ(PinCodeOk, adapter.SetPinCode(SimPuk, "9753", "86420975"));
    EXPECT_EQ(PinCodeDeviceError, adapter.SetFacilityLock(FacilityPhSp, "99887766"));
    EXPECT_EQ(PinCodeOk, adapter.SetFacilityLock(FacilityPhSp, "55443322"));
    Locks locks;
    EXPECT_EQ(PinCodeOk, adapter.QueryFacilityLockCapacities(locks));

    // These two checks show that the capture did record the operations; without them an empty log
    // would satisfy the searches below.
    EXPECT_TRUE(log->Has(L"lock code : PP -> 0"));
    EXPECT_TRUE(log->Has(L"CPIN"));
    // Quoted as in the command text: a bare number could be a tick count.
    for (const char* code : {"7319", "6284", "2468", "1357", "9753", "13571357", "86420975", "99887766",
                             "55443322"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(log->Has(Wide(std::string("\"") + code + "\"")));
    }
}

}  // namespace

// Entering the PIN, changing it and switching its request each tell the
// modem's refusal (an attempt spent) from its silence (none spent).
TEST_F(PinCodesTest, ACodeTheModemNeverAnsweredIsNotReportedAsRefused) {
    PinCodeAdapter adapter(*m_device);
    const struct {
        const char* what;
        const char* sim;
        const char* command;  // the rule's pattern for the operation's command
        std::function<PinCodeError()> run;
    } operations[] = {
        {"PIN entry", "pin", R"(^AT\\+CPIN=)", [&] { return adapter.SetPinCode(SimPin, "0000", ""); }},
        {"PIN change", "ready", R"(^AT\\+CPWD=)", [&] { return adapter.ChangePinCode("0000", "4321", SimPin); }},
        {"PIN request switch", "ready", R"(^AT\\+CLCK=\"SC\")",
         [&] { return adapter.EnablePinRequest("0000", false); }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.what);
        // Every operation starts from three attempts, whatever the one before it used up. All use
        // the wrong code 0000, so a run that reaches the modem and is answered must be refused.
        ASSERT_TRUE(m_sim->Set("pin_retries", "3"));
        ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));  // a PIN asked for can be changed
        SimState(op.sim);
        const unsigned int before = Retries().pin;  // the port is open from here on
        // The order matters: the modem is unplugged while the port is open, then plugged in again
        // for the refusal, and silenced last. The three runs share one counter, so ending at 2
        // after starting at 3 proves that the unplugged and silent runs cost nothing.
        const struct {
            const char* what;
            std::function<void()> fault;
            PinCodeError expected;
        } cases[] = {
            {"modem gone under the open port", [&] { ASSERT_TRUE(m_sim->Unplug()); }, PinCodeNoAnswer},
            {"refused",
             [&] {
                 ASSERT_TRUE(m_sim->Replug());
                 SimState(op.sim);  // plugged again, the SIM asks for its PIN
             },
             PinCodeDeviceError},
            {"no answer",
             [&] {
                 // The pattern is spliced into JSON text, which is why its backslashes and quotes
                 // are already escaped: \\+ in the table reaches the matcher as \+. The rule
                 // applies once, so later commands get their normal answers.
                 ASSERT_TRUE(m_sim->AddRules(std::string(R"js([{"match": ")js") + op.command +
                                             R"js(", "silent": true, "times": 1}])js"));
             },
             PinCodeNoAnswer},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.fault();
            EXPECT_EQ(c.expected, op.run());
        }
        // Only the refusal cost an attempt.
        EXPECT_EQ(before - 1, Retries().pin);
    }
}

TEST_F(PinCodesTest, AMalformedStatusPatternFailsTheStatusQueryAlone) {
    // The pattern is broken in a copy, so the shared database stays intact for other tests.
    TestSupport::TempDir config;
    const std::string copy = config / "devicesParameters.db";
    ASSERT_TRUE(TestSupport::CopyFile(TestSupport::ConfigDir() + "/devicesParameters.db", copy));
    // RunSql gives back an empty text on success. The statement finds the shared value through its
    // key name and stores a pattern with an unclosed group.
    ASSERT_EQ("", TestSupport::RunSql(copy,
                                      "UPDATE DeviceSettingsShared SET StrValue = '^PH-SIM PIN($' WHERE DataIndex IN "
                                      "(SELECT DS.Value FROM DeviceSettings DS JOIN devicesettingskey K ON "
                                      "K.KeyIndex = DS.KeyIdx WHERE K.KeyName = 'ExtRepPhSimPin');"));
    // The directory has to change before the driver manager is created again, so that the new
    // instance reads the altered copy.
    UseConfigDir(config.Path());
    DriverManager::ReleaseInstance();
    DriverManager::CreateInstance();
    Toolkit::smart_ptr<Parameters> broken = DriverManager::GetInstance()->Find(L"ACME", L"UM3G");
    ASSERT_TRUE(broken.IsValid());
    Device device(L"ACME", L"UM3G", 356938035643809ULL, broken);
    // The fixture's device is released before port 1 is handed to the one built from the altered
    // parameters.
    m_device.reset();
    device.AddPortToCommunicationChannel(1, kPinModemPort);
    SimState("pin");

    TestSupport::ScopedCaptureLogger log;
    PinCodeAdapter adapter(device);
    SecurityCode code = PhCorpPuk;
    // The looser plain-PIN pattern comes later: it must not answer in the broken one's place.
    EXPECT_EQ(PinCodeDeviceError, adapter.GetStatus(code));
    EXPECT_EQ(PhCorpPuk, code);
    EXPECT_TRUE(log->Has(L"malformed pattern"));
    // The device's worker lives on.
    PinRetryCount counts(99);
    // The retry query does not depend on the broken pattern, so it must still succeed on the same
    // device after the failure.
    EXPECT_EQ(PinCodeOk, adapter.GetRetryCount(counts));
    EXPECT_EQ(3u, counts.pin);
}
