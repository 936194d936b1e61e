/*
 * Tests the lookup of read-only operator profiles in a prepared SQLite database and the storing of
 * editable user profiles in a separate file. Most tests drive an SQLProfilesAdapter directly; one
 * goes through the ConnectionProfilesManager singleton to span a release and a new instance. The
 * fixture supplies the directories and the log, and a test that needs operators must build their
 * database first. User profiles are written through the adapter and read back, so a check covers
 * both directions. Failures are told apart by the manager's error codes, and the log is searched
 * for passwords after failed saves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "connmgr/ConnectionProfilesManager.h"
#include "connmgr/SQLProfilesAdapter.h"

using namespace ConnectionTest;
using Connection::ConnectionProfile;
using Connection::ConnectionProfilesManager;
using Connection::ProfileList;
using Connection::SQLProfilesAdapter;
using Toolkit::smart_ptr;

namespace {

// The operator database's tables as the library reads them, with operators
// whose network codes overlap: in 208 a two-digit "01" beside "010" and "101";
// in 310 three-digit codes "010" and "101" beside a two-digit "01"; in 262 a
// three-digit operator with only an MMS profile beside a two-digit one.
const char* const c_operatorDatabase = R"SQL(
CREATE TABLE Country (CountryNetworkCode text PRIMARY KEY NOT NULL);
CREATE TABLE Operator (OperatorID integer PRIMARY KEY NOT NULL, Name text, CountryNetworkCode text,
                       OperatorNetworkCode text);
CREATE TABLE ConnectionProfiles (OperatorID integer, Name text, RasInfoID integer, UmtsEdgeGprsInfoID integer,
                                 MmscProfileInfoId integer, Merit integer);
CREATE TABLE RasProfileInfo (RasProfileInfoID integer PRIMARY KEY NOT NULL, Login text, Password text,
                             DnsAddress text, DnsAddressAlt text, ProxyHttp text);
CREATE TABLE UmtsEdgeGprsProfileInfo (UmtsEdgeGprsProfileInfoID integer PRIMARY KEY NOT NULL, AccessPointName text);

INSERT INTO Country VALUES ('208'), ('262'), ('310'), ('999');
INSERT INTO Operator VALUES
  (1, 'Cobalt', '208', '010'), (2, 'Delta', '208', '101'), (3, 'Azur', '208', '01'),
  (10, 'Nord Twin', '310', '01'), (11, 'Nord Ten', '310', '010'), (12, 'Nord Hundred', '310', '101'),
  (20, 'Rhein Media', '262', '070'), (21, 'Rhein', '262', '07'),
  (30, 'Nowhere', '999', '99');
INSERT INTO RasProfileInfo VALUES
  (1, 'cobalt', 'cpw', '10.0.0.1', '10.0.0.2', NULL),
  (2, 'delta', 'dpw', NULL, NULL, NULL),
  (3, NULL, NULL, '192.0.2.1', '192.0.2.2', NULL),
  (4, 'pro', 'secret', '192.0.2.3', NULL, 'proxy.azur:8080'),
  (5, 'twin', '', NULL, NULL, NULL),
  (6, 'ten', '', NULL, NULL, NULL),
  (7, 'hundred', '', NULL, NULL, NULL),
  (8, 'mms', '', NULL, NULL, NULL),
  (9, 'rhein', '', NULL, NULL, NULL);
INSERT INTO UmtsEdgeGprsProfileInfo VALUES
  (1, 'apn.cobalt'), (2, 'apn.delta'), (3, 'web.azur'), (4, 'pro.azur'), (5, 'apn.twin'),
  (6, 'apn.ten'), (7, 'apn.hundred'), (8, 'mms.rhein'), (9, 'apn.rhein');
INSERT INTO ConnectionProfiles VALUES
  (1, 'Cobalt Web', 1, 1, NULL, 5),
  (2, 'Delta Web', 2, 2, NULL, 5),
  (3, 'Azur Web', 3, 3, NULL, 10),
  (3, 'Azur Pro', 4, 4, NULL, 20),
  (3, 'Azur MMS', 3, 3, 1, 99),
  (10, 'Twin Web', 5, 5, NULL, 1),
  (11, 'Ten Web', 6, 6, NULL, 1),
  (12, 'Hundred Web', 7, 7, NULL, 1),
  (20, 'Rhein MMS', 8, 8, 1, 1),
  (21, 'Rhein Web', 9, 9, NULL, 1),
  (30, 'Nowhere MMS', 8, 8, 2, 1);
)SQL";

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> Names(const ProfileList& list) {
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(N(p->GetName()));
    return names;
}

// Builds an editable profile. Tests vary the name, the APN to tell two versions of one name apart,
// and the password to search for it in the log.
smart_ptr<ConnectionProfile> UserProfile(const std::string& name, const std::string& apn = "apn",
                                         const std::string& password = "pw") {
    return smart_ptr<ConnectionProfile>(new ConnectionProfile(W(name), W("Operator"), W(apn), W("user"), W(password),
                                                              W("192.0.2.53"), W("192.0.2.54"), W("")));
}

// The operator database is not built in a SetUp, so a test can also run without one. Both path
// helpers work out the expected paths independently of the adapter.
class ProfilesTest : public PathsFixture {
protected:
    void MakeOperatorDatabase() { RunSql(OperatorDatabase(), c_operatorDatabase); }
    std::string OperatorDatabase() const { return ConfigDir() + "/profils.db"; }
    std::string UserStore() const { return DataDir() + "/User Profiles.cvf"; }
};

TEST_F(ProfilesTest, StoresLiveWhereThePathsSay) {
    SQLProfilesAdapter adapter;
    EXPECT_EQ(OperatorDatabase(), N(adapter.GetOperatorDatabasePath()));
    EXPECT_EQ(UserStore(), N(adapter.GetUserProfilesFilePath()));
    // A new file name replaces the last part of the path; the data directory stays.
    adapter.SetUserProfilesFileName(W("Other.cvf"));
    EXPECT_EQ(DataDir() + "/Other.cvf", N(adapter.GetUserProfilesFilePath()));
    adapter.SetUserProfilesFileName(W(""));
    EXPECT_EQ(UserStore(), N(adapter.GetUserProfilesFilePath()));
}

// The network code is compared exactly at each operator's own length; the
// longest code that matches and has profiles wins.
TEST_F(ProfilesTest, ImsiFindsItsOperatorByExactNetworkCode) {
    MakeOperatorDatabase();
    SQLProfilesAdapter adapter;
    // An IMSI starts with a three-digit country code, followed by the network code. For
    // 208011234567890 the rest starts with "011", which no operator has, then "01" finds Azur. Its
    // MMS profile is left out although its Merit of 99 is the highest. For 310015555000111, "015"
    // matches nothing and "01" gives Nord Twin.
    struct Case {
        unsigned long long imsi;
        std::vector<std::string> profiles;
    } cases[] = {
        // Two-digit "01": a LIKE '%01%' would also take "010" or "101".
        {208011234567890ull, {"Azur Pro", "Azur Web"}},
        {208010234567890ull, {"Cobalt Web"}},
        {208101234567890ull, {"Delta Web"}},
        // Both "010" and "01" match: the longer code wins.
        {310010555000111ull, {"Ten Web"}},
        {310101555000111ull, {"Hundred Web"}},
        {310015555000111ull, {"Twin Web"}},
        // "070" has only an MMS profile: the two-digit "07" is used.
        {262070123456789ull, {"Rhein Web"}},
    };
    for (const Case& c : cases) {
        ProfileList out;
        EXPECT_EQ(ConnectionProfilesManager::c_success, adapter.GetProfiles(c.imsi, out)) << c.imsi;
        EXPECT_EQ(c.profiles, Names(out)) << c.imsi;
        // Profiles from the operator database are marked read-only, which is what later makes the
        // user store refuse them.
        for (const auto& p : out) EXPECT_TRUE(p->ReadOnly());
    }
}

TEST_F(ProfilesTest, ImsiWithoutProfilesIsAnError) {
    MakeOperatorDatabase();
    SQLProfilesAdapter adapter;
    // In turn: country 208 without an operator "991" or "99"; operator 999 99, whose single
    // profile is for MMS; a country that is not in the database; and two numbers too short to hold
    // a country and a network code.
    for (unsigned long long imsi : {208991234567890ull, 999991234567890ull, 123451234567890ull, 2080ull, 0ull}) {
        // The list starts with an old entry to show that a failed lookup clears it too, so a
        // caller cannot take earlier results for new ones.
        ProfileList out{UserProfile("stale")};
        EXPECT_EQ(ConnectionProfilesManager::c_operatorDatabaseError, adapter.GetProfiles(imsi, out)) << imsi;
        EXPECT_TRUE(out.empty()) << imsi;
    }
}

TEST_F(ProfilesTest, OperatorProfilesCarryTheirFieldsAndNullsBecomeEmpty) {
    MakeOperatorDatabase();
    SQLProfilesAdapter adapter;
    ProfileList out;
    ASSERT_EQ(0u, adapter.GetProfiles(W("208"), W("01"), out));
    // The order matters below: out[0] must be Azur Pro and out[1] Azur Web. The assert also guards
    // both indexes.
    ASSERT_EQ((std::vector<std::string>{"Azur Pro", "Azur Web"}), Names(out));
    // This refers to an object held through the list, so it must not be used after out is filled
    // again at the end of the test.
    const ConnectionProfile& pro = *out[0];
    EXPECT_EQ("Azur", N(pro.GetOperator()));
    EXPECT_EQ("pro.azur", N(pro.GetAPN()));
    EXPECT_EQ("pro", N(pro.GetUser()));
    EXPECT_EQ("secret", N(pro.GetPassword()));
    EXPECT_EQ("192.0.2.3", N(pro.GetDns()));
    EXPECT_EQ("", N(pro.GetSecondaryDns()));
    EXPECT_EQ("proxy.azur:8080", N(pro.GetProxy()));
    const ConnectionProfile& web = *out[1];
    EXPECT_EQ("", N(web.GetUser()));
    EXPECT_EQ("", N(web.GetPassword()));
    EXPECT_EQ("", N(web.GetProxy()));

    // Nothing of an operator profile can be changed.
    ConnectionProfile copy(pro);
    // A copy of a read-only profile is read-only as well: each setter returns false, and the APN
    // read afterwards is still the old one.
    EXPECT_FALSE(copy.SetAPN(W("other")));
    EXPECT_FALSE(copy.SetName(W("other")));
    EXPECT_FALSE(copy.SetPassword(W("other")));
    EXPECT_EQ("pro.azur", N(copy.GetAPN()));
    // "0" begins both "01" and "010" but equals neither, so nothing is found. Unlike the lookup by
    // IMSI, this one reports success with an empty list when no operator matches.
    EXPECT_EQ(0u, adapter.GetProfiles(W("208"), W("0"), out));
    EXPECT_TRUE(out.empty());
}

TEST_F(ProfilesTest, CountriesAndOperatorsAreThoseWithConnectionProfiles) {
    MakeOperatorDatabase();
    SQLProfilesAdapter adapter;
    std::vector<TString<wchar_t>> countries;
    ASSERT_EQ(0u, adapter.GetCountries(countries));
    std::vector<std::string> codes;
    for (const auto& c : countries) codes.push_back(N(c));
    // Country 999 is missing because its one operator has just an MMS profile.
    EXPECT_EQ((std::vector<std::string>{"208", "262", "310"}), codes);

    std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>> operators;
    ASSERT_EQ(0u, adapter.GetOperators(W("208"), operators));
    std::vector<std::string> found;
    // Each pair holds the operator's name first and its network code second.
    for (const auto& o : operators) found.push_back(N(o.first) + "=" + N(o.second));
    // The rows were inserted as Cobalt, Delta, Azur, so the adapter must sort them itself.
    EXPECT_EQ((std::vector<std::string>{"Azur=01", "Cobalt=010", "Delta=101"}), found);
    ASSERT_EQ(0u, adapter.GetOperators(W("262"), operators));
    // Rhein Media, code "070", is dropped because its one profile is for MMS.
    ASSERT_EQ(1u, operators.size());
    EXPECT_EQ("Rhein", N(operators[0].first));
}

TEST_F(ProfilesTest, MissingOperatorDatabaseIsReportedAndNotCreated) {
    SQLProfilesAdapter adapter;
    ProfileList out;
    std::vector<TString<wchar_t>> countries;
    std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>> operators;
    EXPECT_EQ(ConnectionProfilesManager::c_operatorDatabaseError, adapter.GetProfiles(208011234567890ull, out));
    EXPECT_EQ(ConnectionProfilesManager::c_operatorDatabaseError, adapter.GetCountries(countries));
    EXPECT_EQ(ConnectionProfilesManager::c_operatorDatabaseError, adapter.GetOperators(W("208"), operators));
    EXPECT_EQ(ConnectionProfilesManager::c_operatorDatabaseError, adapter.GetProfiles(W("208"), W("01"), out));
    // SQLite creates a missing file on a plain open, so the adapter has to open this database
    // without that. An empty file left here would hide the fact that the database is missing.
    EXPECT_FALSE(FileExists(OperatorDatabase()));
}

TEST_F(ProfilesTest, UserProfilesAreCreatedListedByNameAndDeleted) {
    SQLProfilesAdapter adapter;
    ProfileList out{UserProfile("stale")};
    // Nothing stored yet: an empty list, and reading creates no file.
    EXPECT_EQ(0u, adapter.GetUserProfiles(out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(FileExists(UserStore()));

    // Each field has its own value, so two swapped columns would show up when the profile is read
    // back. The accents check that text outside ASCII survives the trip through the store.
    smart_ptr<ConnectionProfile> home(new ConnectionProfile(W("Maison été"), W("Azur"), W("web.azur"), W("moi"),
                                                            W("mot de passe"), W("192.0.2.1"), W("192.0.2.2"),
                                                            W("proxy:3128")));
    // Stored in an order other than the alphabetical one, so that the listing below proves the
    // sort by name.
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Work")));
    ASSERT_EQ(0u, adapter.CreateUserProfile(home));
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Alpha")));
    // The store holds passwords, so its file may be read and written by its owner alone.
    EXPECT_EQ(0600u, FileMode(UserStore()));

    ASSERT_EQ(0u, adapter.GetUserProfiles(out));
    ASSERT_EQ((std::vector<std::string>{"Alpha", "Maison été", "Work"}), Names(out));
    // Index 1 is "Maison été", between Alpha and Work.
    const ConnectionProfile& read = *out[1];
    EXPECT_FALSE(read.ReadOnly());
    EXPECT_EQ("Azur", N(read.GetOperator()));
    EXPECT_EQ("web.azur", N(read.GetAPN()));
    EXPECT_EQ("moi", N(read.GetUser()));
    EXPECT_EQ("mot de passe", N(read.GetPassword()));
    EXPECT_EQ("192.0.2.1", N(read.GetDns()));
    EXPECT_EQ("192.0.2.2", N(read.GetSecondaryDns()));
    EXPECT_EQ("proxy:3128", N(read.GetProxy()));

    EXPECT_EQ(0u, adapter.DeleteUserProfile(UserProfile("Work")));
    // Deleting a name that was never stored counts as success, so callers need not check for it
    // first.
    EXPECT_EQ(0u, adapter.DeleteUserProfile(UserProfile("Never stored")));
    ASSERT_EQ(0u, adapter.GetUserProfiles(out));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Maison été"}), Names(out));
}

TEST_F(ProfilesTest, CreatingAnExistingNameFailsAndKeepsTheStoredProfile) {
    SQLProfilesAdapter adapter;
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Home", "first.apn")));
    // Create refuses a name that is already taken; overwriting is left to ReplaceUserProfile.
    EXPECT_EQ(ConnectionProfilesManager::c_insertFailed, adapter.CreateUserProfile(UserProfile("Home", "second.apn")));
    ProfileList out;
    adapter.GetUserProfiles(out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("first.apn", N(out[0]->GetAPN()));
}

TEST_F(ProfilesTest, OperatorAndEmptyProfilesAreNeverWritten) {
    MakeOperatorDatabase();
    SQLProfilesAdapter adapter;
    ProfileList operatorProfiles;
    ASSERT_EQ(0u, adapter.GetProfiles(208011234567890ull, operatorProfiles));
    smart_ptr<ConnectionProfile> none;
    // One read-only profile and one null pointer go through the three writing calls. Each must be
    // refused as invalid, and the check after the loop shows that a refused call does not even
    // create the store file.
    for (const auto& p : {operatorProfiles[0], none}) {
        EXPECT_EQ(ConnectionProfilesManager::c_invalidProfile, adapter.CreateUserProfile(p));
        EXPECT_EQ(ConnectionProfilesManager::c_invalidProfile, adapter.ReplaceUserProfile(p));
        EXPECT_EQ(ConnectionProfilesManager::c_invalidProfile, adapter.DeleteUserProfile(p));
    }
    EXPECT_FALSE(FileExists(UserStore()));
}

TEST_F(ProfilesTest, ReplaceStoresOrOverwritesUnderTheName) {
    SQLProfilesAdapter adapter;
    // With nothing stored yet, replace works like create and makes the store as well.
    ASSERT_EQ(0u, adapter.ReplaceUserProfile(UserProfile("Home", "first.apn")));
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Other", "other.apn")));
    ASSERT_EQ(0u, adapter.ReplaceUserProfile(UserProfile("Home", "second.apn")));
    ProfileList out;
    adapter.GetUserProfiles(out);
    // Two names, not three: the second save of Home took the place of the first and left Other
    // alone.
    ASSERT_EQ((std::vector<std::string>{"Home", "Other"}), Names(out));
    EXPECT_EQ("second.apn", N(out[0]->GetAPN()));
    EXPECT_EQ("other.apn", N(out[1]->GetAPN()));
}

// A save whose insert fails (here refused by a trigger of the store) must not
// lose the profile stored before, as a delete followed by a create would.
TEST_F(ProfilesTest, FailedReplaceKeepsTheStoredProfile) {
    SQLProfilesAdapter adapter;
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Home", "good.apn", "old-secret")));
    // The create above had to come first, since the trigger needs the UserProfiles table. It names
    // that table and its Apn column, so it must follow changes to the schema. ABORT undoes just
    // the failing statement; an earlier delete in the same transaction would stand unless the
    // adapter rolls back. Other APNs pass, which lets the last replace succeed.
    RunSql(UserStore(),
           "CREATE TRIGGER refuse BEFORE INSERT ON UserProfiles WHEN NEW.Apn = 'refused.apn' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(ConnectionProfilesManager::c_insertFailed,
              adapter.ReplaceUserProfile(UserProfile("Home", "refused.apn", "new-secret")));
    ProfileList out;
    adapter.GetUserProfiles(out);
    // Exactly one row: the old profile was neither lost nor doubled by the failed save.
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("good.apn", N(out[0]->GetAPN()));
    EXPECT_EQ("old-secret", N(out[0]->GetPassword()));
    // The store is left usable: no transaction stays open.
    EXPECT_EQ(0u, adapter.ReplaceUserProfile(UserProfile("Home", "better.apn")));
    adapter.GetUserProfiles(out);
    EXPECT_EQ("better.apn", N(out[0]->GetAPN()));
    // Both the stored and the refused password must stay out of the log, even though a save
    // failed.
    EXPECT_FALSE(m_log->Has(L"old-secret"));
    EXPECT_FALSE(m_log->Has(L"new-secret"));
}

TEST_F(ProfilesTest, UserProfilesSurviveARestartOfTheLibrary) {
    ConnectionProfilesManager::CreateInstance();
    ASSERT_TRUE(ConnectionProfilesManager::GetInstance().IsValid());
    ASSERT_EQ(0u, ConnectionProfilesManager::GetInstance()->CreateUserProfile(UserProfile("Kept")));
    // Releasing drops the first instance, so the second one can know the profile just from the
    // file.
    ConnectionProfilesManager::ReleaseInstance();
    EXPECT_FALSE(ConnectionProfilesManager::GetInstance().IsValid());

    ConnectionProfilesManager::CreateInstance();
    ProfileList out;
    ConnectionProfilesManager::GetInstance()->GetUserProfiles(out);
    // Released before the comparison, so no instance is left for later tests even if the names
    // differ.
    ConnectionProfilesManager::ReleaseInstance();
    EXPECT_EQ((std::vector<std::string>{"Kept"}), Names(out));
}

TEST_F(ProfilesTest, StoreIsNarrowedToItsOwnerWhenWritten) {
    mkdir(DataDir().c_str(), 0700);
    // Makes a store file that has no tables yet. The create below must therefore add its table to
    // an existing file, not just to one it made itself.
    RunSql(UserStore(), "select 1;");
    // Others may read the file now. The mode must be corrected on the next write, not merely set
    // when the file is created.
    chmod(UserStore().c_str(), 0644);
    SQLProfilesAdapter adapter;
    ASSERT_EQ(0u, adapter.CreateUserProfile(UserProfile("Home")));
    EXPECT_EQ(0600u, FileMode(UserStore()));
}

TEST_F(ProfilesTest, UnusableStoreFailsWithoutLoggingThePassword) {
    // A directory where the store should be: it cannot be opened.
    mkdir(DataDir().c_str(), 0700);
    mkdir(UserStore().c_str(), 0700);
    SQLProfilesAdapter adapter;
    // A password unlike any other text here, so finding it in the log could only mean that it
    // leaked from this profile.
    auto profile = UserProfile("Home", "apn", "hunter2-secret");
    EXPECT_EQ(ConnectionProfilesManager::c_userStoreError, adapter.CreateUserProfile(profile));
    EXPECT_EQ(ConnectionProfilesManager::c_userStoreError, adapter.ReplaceUserProfile(profile));
    EXPECT_EQ(ConnectionProfilesManager::c_userStoreError, adapter.DeleteUserProfile(profile));
    ProfileList out;
    // Reading gives success and an empty list, just as when no store exists yet, so the two cases
    // look alike to a caller. The writing calls above do report the error.
    EXPECT_EQ(0u, adapter.GetUserProfiles(out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(m_log->Has(L"hunter2-secret"));
}

}  // namespace

namespace {

// The shipped operator database the build makes: the simulated
// modem's SIM finds the profiles of the operator whose code is exactly its own.
TEST_F(ProfilesTest, SampleOperatorDatabaseKnowsTheSimulatedSim) {
    // The qualified ConfigDir is the one holding the built sample, not the fixture's own directory
    // of the same name.
    const std::string sample = TestSupport::ConfigDir() + "/profils.db";
    ASSERT_TRUE(FileExists(sample)) << "the build made no sample operator database";
    // Points the library at the sample's directory before the adapter is made and used.
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(W(TestSupport::ConfigDir()));
    const unsigned long long imsi = 208011234567890ull;  // the simulated modem's SIM
    // The operator's name is read from the sample itself, so the test holds if the sample calls it
    // something else. The codes are fixed, because the IMSI splits into 208, 01 and the
    // subscriber's digits.
    const std::string expected =
        QueryText(sample, "select Name from Operator where CountryNetworkCode='208' and OperatorNetworkCode='01'");
    ASSERT_FALSE(expected.empty()) << "the sample has no operator 208 01";
    SQLProfilesAdapter adapter;
    ProfileList out;
    ASSERT_EQ(0u, adapter.GetProfiles(imsi, out));
    // Without this check an empty list would skip the loop and the test would pass without
    // comparing anything.
    ASSERT_FALSE(out.empty());
    for (const auto& p : out) {
        EXPECT_EQ(expected, N(p->GetOperator()));
        EXPECT_TRUE(p->ReadOnly());
    }
}

}  // namespace
