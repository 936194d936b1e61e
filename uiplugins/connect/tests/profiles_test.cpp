// The default profile of each modem and SIM, chosen when the device layer
// reports the modem, against the sample operator database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "ConnectFixture.h"
#include "settings/Dictionary.h"

namespace ConnectUiTest {
namespace {

using UIIConnect::CPControler;

// Window handler that keeps the profile events posted to it.
class ProfileWindow : public wxEvtHandler {
public:
    ProfileWindow() {
        // One handler serves all three types, so entries land in a single list in order of arrival
        // and a test can compare a sequence that mixes kinds.
        for (wxEventType type : {CPControler::EVT_PROFILE_HAS_HANGED, CPControler::EVT_PROFILE_NEW,
                                 CPControler::EVT_PROFILE_DELETE})
            Connect(type, wxCommandEventHandler(ProfileWindow::OnProfile));
    }
    void OnProfile(wxCommandEvent& event) {
        // The cast is unchecked. It holds because the constructor connects this handler to profile
        // events only; another type connected here must carry a ProfileEvent too.
        ProfilePtr profile = static_cast<UIIConnect::ProfileEvent&>(event).GetProfile();
        const char* kind = event.GetEventType() == CPControler::EVT_PROFILE_HAS_HANGED ? "default"
                           : event.GetEventType() == CPControler::EVT_PROFILE_NEW       ? "new"
                                                                                        : "delete";
        // An entry is the kind, a space and the profile's name, such as "new Office". An event
        // without a profile gives "-" for the name, as in "default -".
        events.push_back(std::string(kind) + " " + (profile.IsValid() ? std::string(N(profile->GetName())) : "-"));
    }
    std::vector<std::string> events;
};

// Listens to the profile controller for the length of a test, and reads and writes the stored
// choices directly in the configuration file, so that what is in memory and what is on disk can be
// checked separately.
class ProfilesTest : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        Profiles()->AddListener(&m_window);
        Profiles()->GetProfiles(c_imsi, m_operatorProfiles);
        // Best() takes the front of this list, which is undefined when the list is empty. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_FALSE(m_operatorProfiles.empty());
    }
    void TearDown() override {
        // The controller was given the address of m_window, a member of this fixture, so it must
        // let go of it before the fixture is destroyed.
        Profiles()->RemoveListener(&m_window);
        ConnectFixture::TearDown();
    }
    // Handles what is still pending, then empties the list by swapping it out. Each call therefore
    // returns only the events since the previous one, and a call whose result is ignored serves to
    // discard them.
    std::vector<std::string> Events() {
        m_window.Flush();
        std::vector<std::string> out;
        out.swap(m_window.events);
        return out;
    }
    // The name stored for the modem and SIM ("" when none).
    std::string Stored(unsigned long long imsi) {
        // The choice is kept on two levels, the modem's key and then the SIM's, with the profile's
        // name as the value. A missing level reads as "".
        auto hive = Preferences::Dictionary::Open(W(ConfigurationFile()), "CPControler", false);
        if (!hive.IsValid()) return "";
        auto modem = hive->Get(TString<char>(c_imei));
        TString<wchar_t> name;
        if (!modem.IsValid() || !modem->Get(TString<char>(imsi), name)) return "";
        return N(name).c_str();
    }
    // Goes around the controller, so a test can prepare a remembered choice. Call it before
    // Plug(), since the choice is made when the modem is reported.
    void Store(unsigned long long imsi, const std::string& name) {
        auto hive = Preferences::Dictionary::Open(W(ConfigurationFile()), "CPControler", true);
        hive->Set(TString<char>(c_imei))->Set(TString<char>(imsi), W(name));
    }
    std::vector<std::string> UserNames() {
        CPControler::ProfileList users;
        Profiles()->GetUserProfiles(users);
        std::vector<std::string> names;
        for (auto& p : users) names.push_back(N(p->GetName()).c_str());
        return names;
    }
    std::string Best() const { return N(m_operatorProfiles.front()->GetName()).c_str(); }

    Flushing<ProfileWindow> m_window;
    CPControler::ProfileList m_operatorProfiles;
};

TEST_F(ProfilesTest, AFreshSimGetsItsOperatorsBestProfileSavedAsAUserProfile) {
    Plug();
    ProfilePtr chosen = Profiles()->GetDefaultProfile(c_imei);
    ASSERT_TRUE(chosen.IsValid());
    EXPECT_EQ(Best(), N(chosen->GetName()).c_str());
    EXPECT_EQ(m_operatorProfiles.front()->GetAPN(), chosen->GetAPN());
    // A user profile now, kept under its own name.
    EXPECT_EQ(std::vector<std::string>{Best()}, UserNames());
    EXPECT_EQ(Best(), Stored(c_imsi));
    // Exactly one event: saving the operator's profile among the user's is not announced as "new".
    EXPECT_EQ(std::vector<std::string>{"default " + Best()}, Events());
}

TEST_F(ProfilesTest, EachSimOfAModemKeepsItsOwnChoice) {
    Profiles()->CreateUserProfile(Profile("Work", "work.apn"));
    Store(c_imsi, "Work");
    Plug();
    EXPECT_EQ("Work", std::string(N(Profiles()->GetDefaultProfile(c_imei)->GetName()).c_str()));
    Unplug();

    // Another SIM of the same network in the same modem.
    m_imsi = 208019999999999ULL;
    Plug();
    EXPECT_EQ(Best(), std::string(N(Profiles()->GetDefaultProfile(c_imei)->GetName()).c_str()));
    // The second SIM's entry is added beside the first one's, under the same modem, and does not
    // replace it.
    EXPECT_EQ("Work", Stored(c_imsi));
    EXPECT_EQ(Best(), Stored(m_imsi));
}

// A name without an exact match is not only passed over but overwritten. With "mine" stored and
// "Mine" created, the default is Best() and the stored name becomes Best() as well.
TEST_F(ProfilesTest, AStoredNameMustMatchAUserProfileExactly) {
    struct Case {
        const char* stored;
        const char* user;
        bool chosen;
    };
    const Case cases[] = {
        {"Mine", "Mine", true},
        {"mine", "Mine", false},     // letter case differs
        {"Deleted", nullptr, false}, // the user deleted it since
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.user) Profiles()->CreateUserProfile(Profile(c.user, "my.apn"));
        Store(c_imsi, c.stored);
        Plug();
        const std::string expected = c.chosen ? c.user : Best();
        ASSERT_TRUE(Profiles()->GetDefaultProfile(c_imei).IsValid());
        EXPECT_EQ(expected, std::string(N(Profiles()->GetDefaultProfile(c_imei)->GetName()).c_str()));
        EXPECT_EQ(expected, Stored(c_imsi));
        Unplug();
        // The profile passed has an empty APN, unlike the one created, because the name is enough
        // to delete by.
        if (c.user) Profiles()->DeleteUserProfile(Profile(c.user, ""));
        // Discards this round's events.
        Events();
    }
}

TEST_F(ProfilesTest, AnUnknownOperatorLeavesTheModemWithoutDefault) {
    m_imsi = 999991234567890ULL;
    Plug();
    EXPECT_FALSE(Profiles()->GetDefaultProfile(c_imei).IsValid());
    // No choice means no event at all, not a "default -", which is what unplugging ends with.
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(UserNames().empty());
}

TEST_F(ProfilesTest, UnpluggingForgetsTheDefaultInMemoryOnly) {
    Plug();
    // Drops the events of plugging in, so that those read below come from Unplug() alone.
    Events();
    Unplug();
    EXPECT_FALSE(Profiles()->GetDefaultProfile(c_imei).IsValid());
    // The port going is an update of the device (chosen again), then the device goes.
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("default -", events.back());
    EXPECT_EQ(Best(), Stored(c_imsi));
    // Found again on the next plug.
    Plug();
    EXPECT_EQ(Best(), std::string(N(Profiles()->GetDefaultProfile(c_imei)->GetName()).c_str()));
}

TEST_F(ProfilesTest, TheDefaultIsACopyAndReplacesTheUserProfileOfItsName) {
    Profiles()->CreateUserProfile(Profile("Office", "old.apn"));
    ProfilePtr mine = Profile("Office", "new.apn");
    Profiles()->SetDefaultProfile(c_imei, c_imsi, mine);
    // Changes the caller's object after it was handed over; both the default and the saved user
    // profile must still hold "new.apn".
    mine->SetAPN(L"changed.apn");
    EXPECT_EQ(W("new.apn"), Profiles()->GetDefaultProfile(c_imei)->GetAPN());
    CPControler::ProfileList users;
    Profiles()->GetUserProfiles(users);
    ASSERT_EQ(1u, users.size());
    EXPECT_EQ(W("new.apn"), users.front()->GetAPN());
    // A read-only operator profile becomes an ordinary user profile.
    Profiles()->SetDefaultProfile(c_imei, c_imsi, m_operatorProfiles.front());
    // "Office" and the operator's profile; replacing the default does not remove the earlier one
    // from the user's list.
    EXPECT_EQ(2u, UserNames().size());
    // Only the explicit creation was announced as new.
    EXPECT_EQ((std::vector<std::string>{"new Office", "default Office", "default " + Best()}), Events());
}

TEST_F(ProfilesTest, CreationAndDeletionAreAnnouncedWhateverTheirOutcome) {
    EXPECT_TRUE(Profiles()->CreateUserProfile(Profile("A", "a")));
    EXPECT_FALSE(Profiles()->CreateUserProfile(Profile("A", "b")));  // the name exists
    EXPECT_FALSE(Profiles()->CreateUserProfile(ProfilePtr()));
    EXPECT_TRUE(Profiles()->DeleteUserProfile(Profile("A", "")));
    // Four calls give four events. The refused duplicate still posts "new A", and the null profile
    // posts "new -".
    EXPECT_EQ((std::vector<std::string>{"new A", "new A", "new -", "delete A"}), Events());
}

// Defaults set on the device thread never swallow the GUI thread's events.
TEST_F(ProfilesTest, SettingDefaultsMeanwhileSuppressesNoOtherEvent) {
    const int rounds = 40;
    auto device = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; ++i) Profiles()->SetDefaultProfile(c_imei, c_imsi, Profile("D", "d"));
    });
    for (int i = 0; i < rounds; ++i) Profiles()->CreateUserProfile(Profile("U" + std::to_string(i), "u"));
    // Waits for the device thread, so all its events have been posted before they are read. It
    // would also rethrow an exception raised there.
    device.get();
    const std::vector<std::string> events = Events();
    // The two threads interleave differently on each run, so events are counted by kind, not
    // compared in sequence. Exactly 40 "new" entries also shows that saving "D" is not announced
    // as one.
    EXPECT_EQ(rounds, std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("new ", 0) == 0; }));
    EXPECT_EQ(rounds, std::count(events.begin(), events.end(), std::string("default D")));
}

TEST_F(ProfilesTest, APasswordNeverReachesTheLog) {
    ProfilePtr secret = Profile("Secret", "1,2,3,4,w", "user", "s3cr3t-pw");
    Profiles()->CreateUserProfile(secret);
    Plug();
    // Plugging in has already chosen a default, so the profile with the password is set explicitly
    // before connecting.
    Profiles()->SetDefaultProfile(c_imei, c_imsi, secret);
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    Controller()->Disconnect(c_imei, true);
    Unplug();
    // Searched last, so the log covers creating, choosing, connecting, disconnecting and
    // unplugging.
    EXPECT_EQ(std::string::npos, N((*m_log)->Text()).find("s3cr3t-pw"));
}

TEST_F(ProfilesTest, SavingReplacesTheProfileOfItsNameAndSkipsAnUnchangedOne) {
    Profiles()->CreateUserProfile(Profile("Office", "old.apn"));
    Events();
    EXPECT_EQ(CPControler::Saved, Profiles()->SaveUserProfile(Profile("Office", "new.apn", "me", "pw")));
    ASSERT_TRUE(Profiles()->FindUserProfile(W("Office")).IsValid());
    EXPECT_EQ(W("new.apn"), Profiles()->FindUserProfile(W("Office"))->GetAPN());
    // Replacing an existing profile is announced as "new" too, just like a creation.
    EXPECT_EQ(std::vector<std::string>{"new Office"}, Events());
    // The same again: nothing written, nothing announced.
    EXPECT_EQ(CPControler::Unchanged, Profiles()->SaveUserProfile(Profile("Office", "new.apn", "me", "pw")));
    EXPECT_TRUE(Events().empty());
    // One field differs: written.
    EXPECT_EQ(CPControler::Saved, Profiles()->SaveUserProfile(Profile("Office", "new.apn", "me", "other")));
    // Still one entry after two saves under the same name; a different password alone was enough
    // to count as a change.
    EXPECT_EQ(std::vector<std::string>{"Office"}, UserNames());
    EXPECT_EQ(CPControler::SaveFailed, Profiles()->SaveUserProfile(Profile("", "x")));
    EXPECT_EQ(CPControler::SaveFailed, Profiles()->SaveUserProfile(ProfilePtr()));
}

// The modem's operator profile bears the name of one the user made: the
// user's stays as it is, and becomes the default; reports of the modem
// coming and going write nothing more.
TEST_F(ProfilesTest, TheDeviceLayerNeverOverwritesTheUsersProfileOfTheSameName) {
    Profiles()->CreateUserProfile(Profile(Best(), "my.own.apn", "me", "pw"));
    Plug();
    ASSERT_TRUE(Profiles()->GetDefaultProfile(c_imei).IsValid());
    EXPECT_EQ(W("my.own.apn"), Profiles()->GetDefaultProfile(c_imei)->GetAPN());
    EXPECT_EQ(W("my.own.apn"), Profiles()->FindUserProfile(W(Best()))->GetAPN());
    EXPECT_EQ(Best(), Stored(c_imsi));

    // Includes the nanoseconds, since a rewrite within the same second would not show in the
    // seconds alone.
    auto modified = [] {
        struct stat st {};
        stat(N(Connection::ConnectionProfilesManager::GetInstance()->GetUserProfilesFilePath()).c_str(), &st);
        return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    // Taken after the first plug, so only writes made by the repeated cycles below can alter it.
    const auto before = modified();
    for (int i = 0; i < 3; ++i) {
        Unplug();
        Plug();
    }
    EXPECT_EQ(before, modified()) << "the user profiles were written again";
    EXPECT_EQ(W("my.own.apn"), Profiles()->GetDefaultProfile(c_imei)->GetAPN());
}

}  // namespace
}  // namespace ConnectUiTest
