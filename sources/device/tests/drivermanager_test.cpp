// Finding models in the device database: the built sample and copies of it
// that a test changes to show one case.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "handset/DriverManager.h"
#include "HandsetFixture.h"
#include "sqlwrap/DatabaseException.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/SqlFiles.h"

using namespace Devices;
using HandsetTest::W;
using Toolkit::smart_ptr;

namespace {

// Looks models up in the sample device database and checks the settings that come back, the log
// messages, and the cases that throw. A test that needs another case hands SQL to
// UseChangedSample, which alters a private copy and remakes the manager on it, then searches
// through Find. The manager is a process-wide singleton: the fixture creates it before each test
// body and releases it afterwards, and the plain tests at the end count on starting without one. A
// search without a usable match gives an invalid pointer, while a database that cannot be opened
// or queried throws.
class DriverManagerTest : public HandsetTest::PathsFixture {
protected:
    void SetUp() override { DriverManager::CreateInstance(); }
    // Leaves no instance behind, which the first check of DriverManagerSingleton.CreateGetRelease
    // depends on when it runs in the same process.
    void TearDown() override { DriverManager::ReleaseInstance(); }

    // The sample database copied into a private configuration directory and
    // changed by `sql`.
    void UseChangedSample(const std::string& sql) {
        const std::string copy = m_config / "devicesParameters.db";
        // ASSERT_* returns from the function it stands in, so this helper has to stay void. Each
        // call starts again from the sample, so changes from an earlier call are not meant to add
        // up.
        ASSERT_TRUE(TestSupport::CopyFile(TestSupport::ConfigDir() + "/devicesParameters.db", copy));
        // RunSql is expected to return an empty string on success; other text fails the assertion
        // and is printed with it.
        ASSERT_EQ("", TestSupport::RunSql(copy, sql));
        UseConfigDir(m_config.Path());
        DriverManager::ReleaseInstance();  // the path is taken at creation
        DriverManager::CreateInstance();
    }

    smart_ptr<Parameters> Find(const wchar_t* manufacturer, const wchar_t* model) {
        // The instance is fetched on each call and not kept, so a search after UseChangedSample
        // goes to the manager made on the changed copy.
        return DriverManager::GetInstance()->Find(manufacturer, model);
    }

    TestSupport::TempDir m_config;
    // As a member it is built before SetUp runs, and it covers the whole test, so a count taken
    // from it adds up the messages of all searches made so far.
    TestSupport::ScopedCaptureLogger m_log;
};

// A key's row of device 1 removed.
std::string WithoutKey(const std::string& key) {
    // Only the device's value row goes; the key stays defined in devicesettingskey. A misspelt key
    // makes the subquery NULL, which deletes nothing. The key is pasted in unescaped, so it must
    // hold no quote. The closing semicolon lets callers join several of these statements.
    return "DELETE FROM DeviceSettings WHERE DeviceIndex = 1 AND KeyIdx = "
           "(SELECT KeyIndex FROM devicesettingskey WHERE KeyName = '" + key + "');";
}

}  // namespace

TEST_F(DriverManagerTest, ExactModelOfTheSimulatedModem) {
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(W(L"ACME UM3G USB modem"), p->GetBrandedFullName());
    EXPECT_EQ(W(L"ACME"), p->GetManufacturerName());
    EXPECT_EQ(W(L"UM3G"), p->GetModelName());
    EXPECT_TRUE(p->IsMultiplex());
    EXPECT_EQ(0x1020Bu, p->GetFeatures());
    EXPECT_EQ("SM", p->GetSimMemoryName());
    EXPECT_EQ(3000u, p->GetCommunicationSettings().GetPortAccessTimeout());
    EXPECT_EQ("CIEV", p->GetInfoSettings().GetRefreshToken());
    EXPECT_EQ(10000u, p->GetInfoSettings().GetRefreshFrequency());
    EXPECT_TRUE(p->GetInfoSettings().HasNetworkModeSupport());
    EXPECT_EQ(4u, p->GetInfoSettings().GetNetworkModeMapping().at(NetworkModeFlight));
    // The mapping goes from the text a modem reports to a network type, so each text needs its own
    // entry.
    EXPECT_EQ(NetworkType3G, p->GetInfoSettings().GetNetworkTypeFromMapping("WCDMA"));
    EXPECT_EQ(NetworkTypeHsdpa, p->GetInfoSettings().GetNetworkTypeFromMapping("HSPA"));
    W dial;
    p->GetConnectionSettings().GetDefaultDialNumber(dial);
    EXPECT_EQ(W(L"*99***1#"), dial);
    EXPECT_EQ(W(L"ContactsAT.plugin"), p->GetContactsSettings().GetSimPluginLib());
    EXPECT_EQ("CMTI", p->GetMessagesSettings().GetAtSMSReceivedToken());
}

TEST_F(DriverManagerTest, EverySampleCommandIsConfiguredAndItsPatternCompiles) {
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    // The loop walks the enum by number and stops at GetSmsMemories inclusive; an id with a higher
    // value is not covered until this bound moves.
    for (unsigned int id = 0; id <= GetSmsMemories; ++id) {
        smart_ptr<ComCore::ATCommand> command = p->GetAtCmdSettings().GetCommand(static_cast<ATCmdId>(id));
        ASSERT_TRUE(command.IsValid()) << id;
        command->AddLine("no reply looks like this");
        // The result is dropped on purpose: the call is there to make the pattern run on a line. A
        // pattern that cannot be used shows in the log, which is checked once after both loops.
        command->IsReplyMatching();
    }
    for (unsigned int id = 0; id <= ExtRepOperatorData; ++id) {
        smart_ptr<Toolkit::RegExp> pattern =
            p->GetAtCmdSettings().GetExtendedReplyPattern(static_cast<ATCmdExtendedReply>(id));
        ASSERT_TRUE(pattern.IsValid()) << id;
        // Here the expression is run directly, without a command around it, so a broken one would
        // show as an exception and not as a log line.
        EXPECT_NO_THROW(pattern->IsMatch(TString<char>("x"))) << id;
    }
    EXPECT_FALSE(m_log->Has(L"Error while parsing AT response"));
}

// Replies of a 3GPP modem and what the sample command table reads from them.
struct ReplyCase {
    // Picks the command whose configured pattern has to read the line.
    ATCmdId id;
    const char* line;
    // Name of the capture group, as passed to GetParam.
    const char* group;
    const char* value;  // nullptr: the group is absent
};

TEST_F(DriverManagerTest, SampleReplyPatternsReadTheGroupsTheJobsAskFor) {
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    // A line is repeated when several of its groups matter: "+CBC: 1,80" must give bcs 1 and bcl
    // 80. Short and long forms of a reply stand side by side, as with CREG_Q, where stat is the
    // second field in both. GetAllPdu has to accept a header line as well as a bare line of hex
    // digits.
    const ReplyCase cases[] = {
        {CREG_Q, "+CREG: 0,5", "stat", "5"},
        {CREG_Q, "+CREG: 2,1,\"1A2B\",\"00C3D4E5\",2", "stat", "1"},
        {COPS_Q, "+COPS: 0,2,\"20801\",2", "name", "20801"},
        {COPS_Q, "+COPS: 0,2,\"20801\",2", "format", "2"},
        {COPS_Q, "+COPS: 1,0,\"Simnet\"", "act", nullptr},
        {COPS_Q, "+COPS: 0", "mode", "0"},
        {CPIN_Q, "+CPIN: SIM PIN", "result", "SIM PIN"},
        {CIMI, "208011234567890", "result", "208011234567890"},
        {CGMR, "11.608.12.02.00", "result", "11.608.12.02.00"},
        {CSQ, "+CSQ: 20,99", "rssi", "20"},
        {CBC_Q, "+CBC: 1,80", "bcl", "80"},
        {CBC_Q, "+CBC: 1,80", "bcs", "1"},
        {CIND_Q, "+CIND: 4,3,1,1,0,0,0,1", "battchg", "4"},
        {CIND_Q, "+CIND: 4,3,1,1,0,0,0,0", "roam", "1"},
        {CIND_Q, "+CIND: 4,3,1,0,0,0,0,1", "chargerconnected", "1"},
        {GetRetryCount, "$PINCNT: 3,2,10,9", "pin2", "2"},
        {GetRetryCount, "$PINCNT: 3,2,10,9", "puk2", "9"},
        {CheckPinCodeRequest, "+CLCK: 1", "mode", "1"},
        {GetNetworkType, "$NWTYPE: \"HSDPA\",\"WCDMA\",20", "network", "HSDPA"},
        {GetNetworkType, "$NWTYPE: \"HSDPA\",\"WCDMA\",20", "network_alt", "WCDMA"},
        {GetNetworkType, "$NWTYPE: \"NO SERVICE\",\"NONE\",99", "signal", "99"},
        {GetNetworkMode, "+CFUN: 4", "mode", "4"},
        {GetNetworkSelectionMode, "$NWMODE: 1,2", "mode", "1"},
        {GetNetworkSelectionMode, "$NWMODE: 1,2", "acqorder", "2"},
        {RequestFacilityLockCapacities, "+CLCK: (\"SC\",\"PS\",\"FD\")", "result", "(\"SC\",\"PS\",\"FD\")"},
        {SetSmsMemory, "+CPMS: 2,20,2,20,2,20", "max", "20"},
        {GetSmsMemories, "+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\")", "mem", "(\"SM\",\"ME\")"},
        {CPBR_L, "+CPBR: (1-250),20,14", "maxindex", "250"},
        {CPBR_S, "+CPBR: 3,\"+33611223344\",145,\"Alice\"", "tel", "+33611223344"},
        {CPBS_Q, "+CPBS: \"SM\",2,250", "count", "2"},
        {GetAllPdu, "+CMGL: 1,0,,23", "id", "1"},
        {GetAllPdu, "0791334690001310040B913366", "data", "0791334690001310040B913366"},
        {WritePdu2, "+CMGW: 4", "id", "4"},
    };
    for (const ReplyCase& c : cases) {
        // Asked for again on each row, as a row is meant to be judged by its own line alone;
        // COPS_Q, for one, comes up four times.
        smart_ptr<ComCore::ATCommand> command = p->GetAtCmdSettings().GetCommand(c.id);
        ASSERT_TRUE(command.IsValid()) << c.line;
        command->AddLine(c.line);
        EXPECT_TRUE(command->IsReplyMatching()) << c.line;
        // No row expects this text, so a GetParam that reports success without writing a value
        // fails the comparison below.
        TString<char> value = "unset";
        // Checks presence both ways. For +COPS: 1,0,"Simnet" the pattern must match, yet asking
        // for act must return false because the line ends before that field.
        EXPECT_EQ(c.value != nullptr, command->GetReply().GetParam(c.group, value)) << c.line << " " << c.group;
        if (c.value) {
            EXPECT_EQ(c.value, value) << c.line;
        }
    }

    const ATCmdSettings& table = p->GetAtCmdSettings();
    // This pattern reads one operator entry, without the reply prefix or the brackets around it.
    // The code group takes the fourth field, 20801.
    smart_ptr<Toolkit::MatchResult> item =
        table.GetExtendedReplyPattern(ExtRepOperatorData)->Match(TString<char>("2,\"Simnet\",\"SIMNET\",\"20801\",2"));
    ASSERT_TRUE(item.IsValid() && item->Success());
    EXPECT_EQ("20801", (*item)[TString<char>("code")]->Value());
    // Five bare numbers name no operator, so the pattern must refuse them.
    EXPECT_FALSE(table.GetExtendedReplyPattern(ExtRepOperatorData)->IsMatch(TString<char>("0,1,2,3,4")));
    EXPECT_TRUE(table.GetExtendedReplyPattern(ExtRepPhNetPin)->IsMatch(TString<char>("PH-NET PIN")));
    // A pattern that accepted mere prefixes would take SIM PIN2 for SIM PIN, which is a different
    // code.
    EXPECT_FALSE(table.GetExtendedReplyPattern(ExtRepSimPin)->IsMatch(TString<char>("SIM PIN2")));

    smart_ptr<ComCore::ATCommand> pin = table.GetCommand(CPIN_Q);
    EXPECT_EQ(3u, pin->GetRetryCount());
    EXPECT_TRUE(pin->IsErrorSupported("+CME ERROR: 14"));
    EXPECT_EQ(60000u, table.GetCommand(GetOperatorsList)->GetReadTimeout());
}

TEST_F(DriverManagerTest, RegexModelIsFoundByItsPattern) {
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G-X2");
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(W(L"ACME UM3G-X USB modem"), p->GetBrandedFullName());
    // The name comes from the database row, not from the text searched for: UM3G-X2 was asked,
    // UM3G-X is returned.
    EXPECT_EQ(W(L"UM3G-X"), p->GetModelName());
    EXPECT_EQ(0x11020Bu, p->GetFeatures());
    // This model names no network modes: it loads, without mode support.
    EXPECT_FALSE(p->GetInfoSettings().HasNetworkModeSupport());
    EXPECT_TRUE(p->GetInfoSettings().HasNetworkSelectionSupport());
    EXPECT_EQ("", p->GetInfoSettings().GetRefreshToken());
    EXPECT_EQ(5000u, p->GetInfoSettings().GetRefreshFrequency());
    EXPECT_TRUE(p->GetMessagesSettings().UseSinglePduRetrieval());
    EXPECT_TRUE(p->GetAtCmdSettings().GetCommand(CSQ).IsValid());

    EXPECT_FALSE(Find(L"ACME", L"UM3G-X").IsValid());  // the pattern needs digits
    // The message is compared as it is logged, "sutch" included; changing the wording in the
    // manager means changing it here and in the other tests that look for it.
    EXPECT_TRUE(m_log->Has(L"Looking for ACME UM3G-X : No sutch device references found in Database!"));
}

TEST_F(DriverManagerTest, NoMatchingManufacturerGivesNothing) {
    EXPECT_FALSE(Find(L"OTHER", L"UM3G").IsValid());
    EXPECT_FALSE(Find(L"acme", L"UM3G").IsValid());  // compared exactly
    // One message for each of the two failed searches above.
    EXPECT_EQ(2u, m_log->Count(L"No sutch device references found in Database!"));
}

TEST_F(DriverManagerTest, ExactModelWinsOverAMatchingPattern) {
    // Model 3's pattern ^UM fits UM3G too, so it competes with the exact model 1. Device 3 borrows
    // all settings of device 2, because a device lacking a required key would not be returned at
    // all.
    UseChangedSample(
        "INSERT INTO Models (MUID, Name, PatternIdentification, IsRegExp) VALUES (3, 'Any', '^UM', 1);"
        "INSERT INTO Devices (UID, Manufacturer_Id, Model_Id, FullName) VALUES (3, 1, 3, 'Any UM');"
        "INSERT INTO DeviceSettings SELECT 3, KeyIdx, Value FROM DeviceSettings WHERE DeviceIndex = 2;");
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(W(L"ACME UM3G USB modem"), p->GetBrandedFullName());
    // UM5 can only come from the added pattern, which proves that the rival row was in place and
    // loadable during the first search.
    p = Find(L"ACME", L"UM5");
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(W(L"Any UM"), p->GetBrandedFullName());
}

TEST_F(DriverManagerTest, DisabledModelsAreNeverFound) {
    UseChangedSample(
        "UPDATE Models SET PatternIdentification = '--UM3G' WHERE MUID = 1;"
        "UPDATE Models SET PatternIdentification = '--.*' WHERE MUID = 2;");
    EXPECT_FALSE(Find(L"ACME", L"UM3G").IsValid());
    // This text equals model 1's stored identification and also fits --.* read as an expression,
    // so only the special meaning of the leading dashes keeps both models out.
    EXPECT_FALSE(Find(L"ACME", L"--UM3G").IsValid());
    EXPECT_FALSE(Find(L"ACME", L"UM3G-X2").IsValid());
}

TEST_F(DriverManagerTest, ABrokenModelPatternIsLoggedAndSkipped) {
    // Model 2's pattern does not compile; model 3 after it matches the same text.
    UseChangedSample(
        "UPDATE Models SET PatternIdentification = '^UM3G-X(' WHERE MUID = 2;"
        "INSERT INTO Models (MUID, Name, PatternIdentification, IsRegExp) VALUES (3, 'UM3G-X2', 'X[0-9]$', 1);"
        "INSERT INTO Devices (UID, Manufacturer_Id, Model_Id, FullName) VALUES (3, 1, 3, 'Second X');"
        "INSERT INTO DeviceSettings SELECT 3, KeyIdx, Value FROM DeviceSettings WHERE DeviceIndex = 2;");
    // Declared outside the macro, whose statement runs in a block of its own, so that the result
    // can still be examined afterwards.
    smart_ptr<Parameters> p;
    EXPECT_NO_THROW(p = Find(L"ACME", L"UM3G-X2"));
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(W(L"Second X"), p->GetBrandedFullName());
    EXPECT_TRUE(m_log->Has(L"Model pattern '^UM3G-X(' of device 2 is not a valid expression"));

    // No pattern fits this name. The broken one is met again, and the search must still end as an
    // ordinary miss and not as an exception.
    EXPECT_NO_THROW(p = Find(L"ACME", L"UM3G-Y"));
    EXPECT_FALSE(p.IsValid());
    EXPECT_TRUE(m_log->Has(L"No sutch device references found in Database!"));
}

TEST_F(DriverManagerTest, AModelMissingARequiredKeyYieldsNoDevice) {
    // One key at a time: each pass changes a fresh copy, so the message can be tied to the key
    // that was removed.
    for (const char* key : {"Refresh", "CSQ_CMD", "ExtRepSimReady"}) {
        UseChangedSample(WithoutKey(key));
        // A new capture for each pass, so a message left by the previous key cannot satisfy the
        // checks below.
        TestSupport::ScopedCaptureLogger log;
        EXPECT_FALSE(Find(L"ACME", L"UM3G").IsValid()) << key;
        EXPECT_TRUE(log->Has(L"Big bazard!!!")) << key;
        // The message quotes the missing key; for Refresh the text sought is 'Refresh' #decType,
        // converted because the log holds wide text.
        EXPECT_TRUE(log->Has(Toolkit::UTF8::ToUNICODE(TString<char>("'") + key + "' #decType"))) << key;
        // The other model is untouched.
        EXPECT_TRUE(Find(L"ACME", L"UM3G-X7").IsValid()) << key;
    }
}

TEST_F(DriverManagerTest, OptionalKeysAbsentKeepTheirDefaults) {
    UseChangedSample(WithoutKey("Multiplex") + WithoutKey("MinPort") + WithoutKey("PortAccessTimeout") +
                     WithoutKey("CSQ_EXT") + WithoutKey("CSQ_REP"));
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    EXPECT_FALSE(p->IsMultiplex());
    EXPECT_EQ(1u, p->GetMinNumberOfPorts());
    EXPECT_EQ(3000u, p->GetCommunicationSettings().GetPortAccessTimeout());
    smart_ptr<ComCore::ATCommand> csq = p->GetAtCmdSettings().GetCommand(CSQ);
    // With the CSQ_EXT row gone the command still loads, with a read timeout of 0 and waiting for
    // both the reply and the OK.
    EXPECT_EQ(0u, csq->GetReadTimeout());
    EXPECT_TRUE(csq->WaitReply() && csq->WaitOkReply());
    // No line was added either, so a command without a pattern accepts even an empty reply.
    EXPECT_TRUE(csq->IsReplyMatching());  // no pattern
}

TEST_F(DriverManagerTest, OddRowsDuplicatesAndKeyTypes) {
    UseChangedSample(
        // a second row for Context: the first one read (1) stays
        "INSERT INTO DeviceSettings (DeviceIndex, KeyIdx, Value) SELECT 1, KeyIndex, 5 FROM devicesettingskey "
        "WHERE KeyName = 'Context';"
        // kind 4 reads as a signed number
        "UPDATE devicesettingskey SET KeyType = 4 WHERE KeyName = 'Context';"
        // an unknown kind: the row is skipped and Features falls back to 0
        "UPDATE devicesettingskey SET KeyType = 9 WHERE KeyName = 'Features';");
    smart_ptr<Parameters> p = Find(L"ACME", L"UM3G");
    ASSERT_TRUE(p.IsValid());
    // Context has two rows here, 1 from the sample and 5 from the insert. The later one is dropped
    // and logged as a duplicate, and the value read as signed still comes out as 1.
    EXPECT_EQ(1u, p->GetConnectionSettings().GetContext());
    // A row of unknown kind costs only its own value: the device is still found and the skipped
    // row is logged.
    EXPECT_EQ(0u, p->GetFeatures());
    EXPECT_TRUE(m_log->Has(L" : ChameleonData has duplicate value!"));
    EXPECT_TRUE(m_log->Has(L" : ChameleonData invalid type!"));
}

TEST_F(DriverManagerTest, AMissingDatabaseThrowsWithItsPath) {
    UseConfigDir(m_config.Path());  // empty: no database
    DriverManager::ReleaseInstance();
    // Must succeed without a database: the file is first needed by Find, so the exception is
    // expected there and creation stays outside the try block.
    DriverManager::CreateInstance();
    try {
        Find(L"ACME", L"UM3G");
        FAIL() << "no exception";
    } catch (smart_ptr<DB::DatabaseException>& e) {
        // The slash binds tighter than the plus signs, so the full path is built before it is
        // joined into the message.
        EXPECT_EQ("Find return error: The database '" + m_config / "devicesParameters.db" + "' can not be accessed!",
                  std::string(e->message()));
    }
}

TEST_F(DriverManagerTest, AFailingQueryThrows) {
    UseChangedSample("DROP TABLE DeviceSettingsShared;");
    // The smart pointer itself is what gets thrown, so the expected type is the pointer and not
    // DatabaseException. A failed query is thus kept apart from a model that is not found.
    EXPECT_THROW(Find(L"ACME", L"UM3G"), smart_ptr<DB::DatabaseException>);
}

TEST(DriverManagerSingleton, CreateGetRelease) {
    // Plain TEST is used because the fixture would already have created an instance at this point.
    EXPECT_FALSE(DriverManager::GetInstance().IsValid());
    DriverManager::ReleaseInstance();  // none: nothing happens
    DriverManager::CreateInstance();
    smart_ptr<DriverManager> first = DriverManager::GetInstance();
    DriverManager::CreateInstance();
    // A second creation keeps the existing instance; replacing it would leave earlier holders with
    // a different manager from later callers.
    EXPECT_EQ(first.Get(), DriverManager::GetInstance().Get());
    DriverManager::ReleaseInstance();
    EXPECT_FALSE(DriverManager::GetInstance().IsValid());
    EXPECT_TRUE(first.IsValid());  // a holder keeps it alive
}

TEST(DriverManagerSingleton, IsReadSafelyWhileItIsReleasedAndMadeAgain) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            // Takes its own reference while the other thread creates and releases. Either answer
            // from IsValid is right at this point, so nothing is checked; the test is that the
            // access itself holds up.
            smart_ptr<DriverManager> manager = DriverManager::GetInstance();
            (void)manager.IsValid();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        DriverManager::CreateInstance();
        // The reader may still hold a reference here, so the manager can end up being destroyed on
        // either thread.
        DriverManager::ReleaseInstance();
    }
    stop = true;
    // The reader uses stop by reference, so it has to end before this function returns.
    reader.join();
    // Each pass ends with a release, so none may be left, whatever the reader was doing.
    EXPECT_FALSE(DriverManager::GetInstance().IsValid());
}
