// The profile flows and the settings lists against the real connection
// library and the sample operator database, with a main window that
// records the screens it is asked for.
#include <gtest/gtest.h>

#include "ConnectFixture.h"
#include "RecordingDashboard.h"
#include "connectui/ConnectionDelegate.h"
#include "connectui/ProfileFlows.h"
#include "connectui/Screens.h"
#include "connectui/UsageFigures.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/PanelCtrl.h"
#include <wx/frame.h>
#include "connectui/SettingsControllers.h"
#include "settings/Dictionary.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/ListItemCtrl.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"

namespace ConnectUiTest {
namespace {

using UIIConnect::AddNewProfileController;
using UIIConnect::CPControler;
using UIIConnect::EditProfileController;

// Gives FlowsTest, which derives from ConnectFixture and not from GuiTest, a way to run GuiTest's
// suite set-up. The using-declaration makes that static function public here, so it can be called
// from outside the GuiTest hierarchy.
struct GuiStarter : TestSupport::GuiTest {
    using GuiTest::SetUpTestSuite;
    // Test's TestBody is pure virtual, so an empty body keeps this struct concrete. No test runs
    // through it.
    void TestBody() override {}
};

// The line the recording dashboard keeps when a yes/no question slides in. Recorded lines read as
// the action, the screen's class and a number, and tests compare them as whole strings.
const std::string kQuestion = "slide UICommonCtrls::QuestionScreen 3";

// Fixture for the flow tests: ConnectFixture supplies the modem, settings and profiles, and this
// class adds the GUI, DCControler and a recording main window. Tests drive a controller directly,
// then compare what the dashboard recorded. Take() hands over the recorded lines and empties the
// record, so an expectation covers just what happened since the previous Take().
class FlowsTest : public ConnectFixture {
protected:
    // Hides the base fixture's function of the same name. GoogleTest calls it once before the
    // first test of the suite, so the GUI is up before SetUp checks for it.
    static void SetUpTestSuite() { GuiStarter::SetUpTestSuite(); }

    void SetUp() override {
        // A fatal failure here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs. That is why TearDown checks m_dashboard for null.
        ASSERT_TRUE(TestSupport::GuiStarted()) << "no display: run under scripts/with-xvfb.sh";
        ConnectFixture::SetUp();
        UIKit::DCControler::CreateInstance();
        m_dashboard = new RecordingDashboard();
        TestSupport::SetMainWindow(m_dashboard);
    }
    // Undoes SetUp in reverse order. The global main window is cleared before the dashboard is
    // destroyed, so nothing can be sent to a dying window, and pending events are processed before
    // DCControler and the base fixture go away.
    void TearDown() override {
        TestSupport::SetMainWindow(nullptr);
        if (m_dashboard) m_dashboard->Destroy();
        TestSupport::ProcessEvents();
        UIKit::DCControler::ReleaseInstance();
        ConnectFixture::TearDown();
    }
    // Plugs the fixture's modem and reports it to DCControler directly, in the same call. If Plug
    // gives back no device, nothing is reported.
    void PlugSelected() {
        Toolkit::smart_ptr<Devices::Device> device = Plug();
        if (device.IsValid()) UIKit::DCControler::GetInstance()->OnDeviceFound(*device);
    }
    // The codes of the countries and operators, the names of the profiles.
    std::vector<std::string> Rows(UIKit::IDataSource& source) {
        std::vector<std::string> out;
        // A source of another type makes the cast null, and the loop condition then stops at once,
        // so the result is an empty list and not a crash.
        auto* add = dynamic_cast<AddNewProfileController*>(&source);
        for (unsigned int i = 0; add && i < source.getRowCount(); ++i) out.push_back(N(add->RowKey(i)));
        return out;
    }
    // Chooses the row of that label at the flow's current level.
    void Pick(AddNewProfileController& add, const std::string& label) {
        // Looks the row up by label, so tests do not depend on positions: with rows 208, 234, 262,
        // 310 the label "234" selects index 1. A missing label fails the test, but the assertion
        // returns from this helper only and the caller carries on.
        const std::vector<std::string> rows = Rows(add);
        auto at = std::find(rows.begin(), rows.end(), label);
        ASSERT_NE(rows.end(), at) << label;
        add.doSelectedIndex(static_cast<unsigned int>(at - rows.begin()));
    }
    std::string Default() {
        ProfilePtr p = Profiles()->GetDefaultProfile(c_imei);
        // "-" stands for no default profile, so a comparison fails with a readable value where an
        // invalid pointer would be dereferenced.
        return p.IsValid() ? N(p->GetName()) : "-";
    }
    // Reads the APN back from the stored user profiles, not from an editor's working profile. "-"
    // means no user profile has that name, and tests use it to prove absence.
    std::string UserApn(const std::string& name) {
        ProfilePtr p = Profiles()->FindUserProfile(W(name));
        return p.IsValid() ? N(p->GetAPN()) : "-";
    }

    RecordingDashboard* m_dashboard = nullptr;
};

TEST_F(FlowsTest, TheAddFlowWalksCountriesOperatorsAndProfilesAndAdoptsTheChoice) {
    PlugSelected();
    AddNewProfileController add;
    add.doMakeScreenAndDisplay(nullptr);
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::CountryListScreen 1"}, m_dashboard->Take());
    // Countries only, the countries that have profiles, all of them sorted.
    EXPECT_EQ((std::vector<std::string>{"208", "234", "262", "310"}), Rows(add));
    EXPECT_FALSE(add.shouldRefresh());
    // Starts at 1 so that the 0 expected below can only come from the call itself.
    unsigned int start = 1;
    bool ascending = true;
    EXPECT_TRUE(add.shouldSortAtIndex(start, ascending));
    EXPECT_EQ(0u, start);

    // The first row is a country like the others.
    add.doSelectedIndex(0);
    // No editor means row 0 opened a country and did not start a new profile.
    EXPECT_FALSE(add.GetEditor().IsValid());
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::OperatorListScreen 1"}, m_dashboard->Take());
    EXPECT_EQ((std::vector<std::string>{"01", "02"}), Rows(add));
    add.doAddItem();  // no blank profile from inside a country
    EXPECT_FALSE(add.GetEditor().IsValid());
    // Returns to the country level. The line this records is dropped by the Take() below, because
    // the next expectation wants the editor's slide alone.
    add.doRollback();
    m_dashboard->Take();
    // The screen's add button starts a blank profile in the editor.
    add.doAddItem();
    ASSERT_TRUE(add.GetEditor().IsValid());
    EXPECT_EQ(EditProfileController::ModeNewProfile, add.GetEditor()->GetEditMode());
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::ProfileEditScreen 3"}, m_dashboard->Take());
    auto pick = [&](const std::string& label) { Pick(add, label); };
    // Opening the blank profile's editor left the flow at its country level, so the country labels
    // can still be picked here.
    pick("234");
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::OperatorListScreen 1"}, m_dashboard->Take());
    EXPECT_EQ((std::vector<std::string>{"10", "15"}), Rows(add));
    add.doRollback();
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::CountryListScreen 2"}, m_dashboard->Take());
    // Another country replaces the operators.
    pick("208");
    // Country 234 gave operators 10 and 15, so any left over from it would show up in this list.
    EXPECT_EQ((std::vector<std::string>{"01", "02"}), Rows(add));
    m_dashboard->Take();
    EXPECT_TRUE(add.shouldRefresh());
    pick("01");
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::ProfileListScreen 1"}, m_dashboard->Take());
    // Highest merit first; the operator's MMS-only profile is not offered.
    EXPECT_EQ((std::vector<std::string>{"Simnet Internet", "Simnet WAP"}), Rows(add));
    pick("Simnet WAP");
    // The two spaces are an empty screen name: this dismissal names no screen, while saving from
    // the editor names the favourites list.
    EXPECT_EQ(std::vector<std::string>{"dismiss  2"}, m_dashboard->Take());
    EXPECT_EQ("Simnet WAP", Default());
    EXPECT_EQ("wap.simnet", UserApn("Simnet WAP"));
    // The adopted profile is stored as a user profile that can be edited afterwards.
    EXPECT_FALSE(Profiles()->FindUserProfile(W("Simnet WAP"))->ReadOnly());
}

// Adopting or saving under the name of a different user profile asks
// first: No keeps the user's profile, Yes replaces it.
TEST_F(FlowsTest, ReplacingADifferentUserProfileOfTheSameNameIsAskedFirst) {
    PlugSelected();
    Profiles()->SaveUserProfile(Profile("Simnet WAP", "my.apn"));
    // The order matters. "No" leaves my.apn stored, so the second pass starts from the same
    // conflict; after "Yes" the stored profile already equals the operator's.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        AddNewProfileController add;
        add.doMakeScreenAndDisplay(nullptr);
        Pick(add, "208");
        Pick(add, "01");
        m_dashboard->Take();
        Pick(add, "Simnet WAP");
        EXPECT_EQ(std::vector<std::string>{kQuestion}, m_dashboard->Take());
        ASSERT_TRUE(add.GetQuestion().IsValid());
        // Nothing is written while the question is open; the stored APN changes only on the
        // answer.
        EXPECT_EQ("my.apn", UserApn("Simnet WAP"));
        if (yes) {
            // On the question, doFlush is Yes and doRollback is No.
            add.GetQuestion()->doFlush();
            EXPECT_EQ("wap.simnet", UserApn("Simnet WAP"));
            EXPECT_EQ("Simnet WAP", Default());
            EXPECT_EQ(std::vector<std::string>{"dismiss  2"}, m_dashboard->Take());
        } else {
            add.GetQuestion()->doRollback();
            EXPECT_EQ("my.apn", UserApn("Simnet WAP"));
            // No also leaves the default alone, although a user profile of that very name exists.
            EXPECT_NE("Simnet WAP", Default());
        }
    }
    // A new profile typed under an existing name: asked as well.
    m_dashboard->Take();
    EditProfileController editor(ProfilePtr(new Connection::ConnectionProfile(W("New profile"))));
    editor.SetEditProfileMode(EditProfileController::ModeNewProfile);
    editor.GetProfile()->SetName(W("Simnet WAP"));
    editor.GetProfile()->SetAPN(W("typed.apn"));
    // Saving stops at the question: the store still holds wap.simnet from the loop's "yes" pass
    // until the question's own doFlush.
    editor.doFlush();
    EXPECT_EQ(std::vector<std::string>{kQuestion}, m_dashboard->Take());
    EXPECT_EQ("wap.simnet", UserApn("Simnet WAP"));
    editor.GetQuestion()->doFlush();
    EXPECT_EQ("typed.apn", UserApn("Simnet WAP"));
    EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::FavoriteListScreen 4"}, m_dashboard->Take());
}

TEST_F(FlowsTest, EditingKeepsTheNameAndTheDefaultFollowsTheRules) {
    PlugSelected();
    Profiles()->SaveUserProfile(Profile("Home", "home.apn"));
    Profiles()->SaveUserProfile(Profile("Work", "work.apn"));
    Profiles()->SetDefaultProfile(c_imei, c_imsi, Profiles()->FindUserProfile(W("Home")));
    // One row per save: the name typed in the editor, the name it ends up stored under, and the
    // default expected afterwards. The rows share one profile store, so their order counts: the
    // last row moves the default to "Fresh one", which would break the "Home" expected by the
    // others.
    struct Case {
        const char* profile;
        int mode;
        const char* typedName;
        const char* savedAs;
        const char* defaultAfter;
    };
    const Case cases[] = {
        {"Home", EditProfileController::ModeExisting, "Renamed", "Home", "Home"},   // the default, saved again
        {"Work", EditProfileController::ModeExisting, "Other", "Work", "Home"},     // not the default: left alone
        {"Fresh", EditProfileController::ModeNewProfile, "Fresh one", "Fresh one", "Fresh one"},  // new: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ProfilePtr stored = Profiles()->FindUserProfile(W(c.profile));
        // "Fresh" is not stored, so the lookup fails and the editor gets a newly made profile; the
        // other two rows edit the stored one.
        EditProfileController editor(stored.IsValid() ? stored : ProfilePtr(new Connection::ConnectionProfile(W(c.profile))));
        editor.SetEditProfileMode(static_cast<EditProfileController::EditProfileMode>(c.mode));
        editor.GetProfile()->SetName(W(c.typedName));
        editor.GetProfile()->SetAPN(W("edited.apn"));
        editor.GetProfile()->SetPassword(W("secret"));
        editor.doFlush();
        EXPECT_EQ("edited.apn", UserApn(c.savedAs));
        // Checks that an ignored typed name created no second profile: "Renamed" must not exist
        // after "Home" is saved. Where the typed name is the saved one, a name that does not exist
        // is looked up and the check passes trivially. The std::string makes this compare
        // contents, not pointers.
        EXPECT_EQ("-", UserApn(c.typedName == std::string(c.savedAs) ? "no such" : c.typedName));
        EXPECT_EQ(W("secret"), Profiles()->FindUserProfile(W(c.savedAs))->GetPassword());
        EXPECT_EQ(c.defaultAfter, Default());
        EXPECT_EQ(std::vector<std::string>{"dismiss UIIConnect::FavoriteListScreen 4"}, m_dashboard->Take());
    }
    // Cancelling drops the changes.
    EditProfileController editor(Profiles()->FindUserProfile(W("Work")));
    editor.GetProfile()->SetAPN(W("dropped.apn"));
    editor.doRollback();
    // The value is the one saved by the "Work" row above, so the editor's changes do not touch the
    // stored profile before doFlush.
    EXPECT_EQ("edited.apn", UserApn("Work"));
}

TEST_F(FlowsTest, TheFavouritesListChoosesEditsAndDeletes) {
    PlugSelected();
    // Saved out of name order, so the sorted list below cannot come from insertion order.
    for (const char* name : {"Zulu", "Alpha", "Mike"}) Profiles()->SaveUserProfile(Profile(name, "x.apn"));
    UIIConnect::FavoriteController favorites;
    EXPECT_TRUE(favorites.shouldRefresh());
    std::vector<std::string> names;
    for (const auto& p : favorites.Rows()) names.push_back(N(p->GetName()));
    // Name order, with the operator's profile chosen when the modem came.
    ASSERT_EQ(4u, names.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names[0] << names[1] << names[2] << names[3];

    const unsigned int mike = static_cast<unsigned int>(std::find(names.begin(), names.end(), "Mike") - names.begin());
    favorites.doSelectedIndex(mike);
    EXPECT_EQ("Mike", Default());
    // Reads the choice back from the configuration file itself: it is kept per modem and per SIM,
    // under the IMEI and then the IMSI.
    auto hive = Preferences::Dictionary::Open(W(ConfigurationFile()), "CPControler", false);
    TString<wchar_t> stored;
    ASSERT_TRUE(hive.IsValid());
    ASSERT_TRUE(hive->Get(TString<char>(c_imei))->Get(TString<char>(c_imsi), stored));
    EXPECT_EQ(W("Mike"), stored);

    // Edit and delete with no row given act on the selected one.
    favorites.doEditItemFromRowIndex(static_cast<unsigned int>(-1));
    ASSERT_TRUE(favorites.GetEditFlow().IsValid());
    EXPECT_EQ(W("Mike"), favorites.GetEditFlow()->GetProfile()->GetName());
    EXPECT_EQ(std::vector<std::string>{"slide UIIConnect::ProfileEditScreen 3"}, m_dashboard->Take());
    favorites.doDeleteItemFromRowIndex(0);
    EXPECT_EQ(std::vector<std::string>{kQuestion}, m_dashboard->Take());
    // No: nothing deleted.
    favorites.GetDeleteFlow()->doRollback();
    EXPECT_EQ("x.apn", UserApn(names[0]));
    favorites.doDeleteItemFromRowIndex(0);
    favorites.GetDeleteFlow()->doFlush();
    EXPECT_EQ("-", UserApn(names[0]));
    // A row beyond the list: nothing.
    m_dashboard->Take();
    favorites.doEditItemFromRowIndex(99);
    favorites.doDeleteItemFromRowIndex(99);
    EXPECT_TRUE(m_dashboard->Take().empty());
}

TEST_F(FlowsTest, TheSettingsListOffersFourRowsAndTogglesTheSwitches) {
    UIIConnect::MainSettingsController settings;
    ASSERT_EQ(4u, settings.getRowCount());
    // The ids have a gap, so a row number is not an id: row 1 has id 3, and the two switches
    // toggled below are rows 2 and 3.
    const unsigned int ids[] = {1, 3, 4, 5};
    for (unsigned int row = 0; row < 4; ++row) EXPECT_EQ(ids[row], settings.Entries()[row]->Id());
    EXPECT_TRUE(settings.Entries()[0]->Delegate().IsValid());
    EXPECT_TRUE(settings.Entries()[1]->Delegate().IsValid());
    EXPECT_FALSE(settings.Entries()[2]->Delegate().IsValid());
    EXPECT_TRUE(settings.shouldDoMultiSelection());

    EXPECT_FALSE(Settings()->IsAutoConnectEnabled());
    settings.doSelectedIndex(2);
    EXPECT_TRUE(Settings()->IsAutoConnectEnabled());
    settings.doDeselectedIndex(2);
    EXPECT_FALSE(Settings()->IsAutoConnectEnabled());
    settings.doSelectedIndex(3);
    EXPECT_TRUE(Settings()->IsConnectionInRoamingEnabled());
    // The switches are independent: turning roaming on leaves automatic connection off.
    EXPECT_FALSE(Settings()->IsAutoConnectEnabled());

    // The favourites row opens the same controller each time.
    settings.doSelectedIndex(0);
    settings.doSelectedIndex(0);
    EXPECT_EQ((std::vector<std::string>{"slide UIIConnect::FavoriteListScreen 1",
                                        "slide UIIConnect::FavoriteListScreen 1"}),
              m_dashboard->Take());
}

// The connected screen with the named controls it fills, over a real
// connection (scripted back-end: 1000 bytes in, 500 out).
TEST_F(FlowsTest, TheConnectedScreenShowsLiveFiguresAndWarnsOnceAboveALimit) {
    PlugSelected();
    UseScript("1,2,3,4,w");
    ASSERT_EQ(Connection::StatusStarting, Controller()->Connect(c_imei));
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    // The limit arithmetic below counts on exactly 1000 + 500 = 1500 live bytes, so the test waits
    // until the statistics show them.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        auto live = Controller()->GetStats(c_imei);
        return live.IsValid() && live->GetVolume() == 1500;
    }, std::chrono::seconds(60)));

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "connected");
    auto* screen = new UIIConnect::ConnectedScreen(frame, wxID_ANY, wxRect(0, 0, 400, 408));
    // Plain controls keep the label they are given.
    std::map<std::string, UIKit::PanelCtrl*> texts;
    // The controls are created and named after the screen exists, so the screen has to find them
    // by name later, not in its constructor.
    for (const char* name : {"Volume", "Duration", "SpeedInText", "SpeedOutText", "DurationText", "VolumeText"}) {
        texts[name] = new UIKit::PanelCtrl(screen, wxID_ANY, wxRect(0, 0, 100, 20));
        texts[name]->SetName(name);
    }
    std::map<std::string, UIKit::ProgressBarCtrl*> bars;
    for (const char* name : {"SpeedInBar", "SpeedOutBar", "DurationBar", "VolumeBar"}) {
        bars[name] = new UIKit::ProgressBarCtrl(screen, wxID_ANY, wxRect(0, 30, 100, 14));
        bars[name]->SetName(name);
    }
    UIIConnect::ConnectionDelegate delegate;
    screen->SetDelegate(&delegate);

    // Limits: 1 MiB with its warning; the month so far brings the total to
    // exactly the limit.
    Settings()->SetStatisticsMaximums(1, 240);
    Settings()->SetWarningOnVolumeOverflow(true);
    // Adds a history row dated now, so it counts towards this month, with the given received
    // bytes. HistoryChanged must follow the write, because refreshes otherwise keep using the
    // history figures already read.
    auto addRow = [&](unsigned long long received) {
        Toolkit::DateTime now;
        now.Now();
        Connection::ConnectionStatistic row(c_imei, W("UM3G"), c_imsi, W("p"), true, 0, false, 1000, received, 0, 0,
                                            0, now);
        ASSERT_EQ(0u, Connection::ConnectionStatisticsManager::GetInstance()->RegisterStatistic(row));
        UIIConnect::UsageFigures::HistoryChanged();
    };
    // The month's figures are read off the GUI thread: the bars fill when the read ends.
    const auto slides = [&] {
        std::vector<std::string> taken;
        TestSupport::WaitForGui([&] {
            for (auto& line : m_dashboard->Take()) taken.push_back(line);
            return !taken.empty();
        }, std::chrono::seconds(30));
        return taken;
    };
    // 1048576 - 1500 = 1047076 bytes of history, plus the 1500 live bytes, gives exactly the 1 MiB
    // limit.
    addRow((1ULL << 20) - 1500);
    screen->Refresh();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return bars["VolumeBar"]->GetMaximum() == (1LL << 20); },
                                        std::chrono::seconds(30)));
    EXPECT_EQ(1LL << 20, bars["VolumeBar"]->GetMaximum());
    EXPECT_EQ(1LL << 20, bars["VolumeBar"]->GetValue());
    // The limit is set in minutes and the bar counts milliseconds: 240 * 60000 = 14400000.
    EXPECT_EQ(240LL * 60000, bars["DurationBar"]->GetMaximum());
    // A find result of 0 means the label begins with "00:00:", a call of less than a minute.
    EXPECT_EQ(0u, texts["Duration"]->GetControlLabel().find(W("00:00:"))) << N(texts["Duration"]->GetControlLabel());
    EXPECT_FALSE(texts["Volume"]->GetControlLabel().empty());
    EXPECT_EQ(texts["Volume"]->GetControlLabel(), texts["VolumeText"]->GetControlLabel());
    EXPECT_TRUE(m_dashboard->Take().empty()) << "a total equal to the limit warns";

    // One byte more: the warning, once; confirmed, it is not asked again.
    addRow(1);
    screen->Refresh();
    EXPECT_EQ(std::vector<std::string>{"slide UICommonCtrls::ErrorScreen 3"}, slides());
    EXPECT_TRUE(delegate.IsDisplayingWarningScreen());
    delegate.doFlush();
    m_dashboard->Take();
    // Every refresh reads no file while nothing changed.
    UIIConnect::UsageFigures& figures = UIIConnect::UsageFigures::Instance();
    // Both read counters must stand still over the refreshes below. This matters because a visible
    // screen refreshes several times a second.
    const unsigned long settingsReads = figures.SettingsReads(), historyReads = figures.HistoryReads();
    for (int i = 0; i < 20; ++i) screen->Refresh();
    EXPECT_TRUE(m_dashboard->Take().empty());
    EXPECT_EQ(settingsReads, figures.SettingsReads());
    EXPECT_EQ(historyReads, figures.HistoryReads());

    // The duration limit passed too, with its warning: asked now.
    Settings()->SetStatisticsMaximums(1, 0);
    Settings()->SetWarningOnDurationOverflow(true);
    screen->Refresh();
    EXPECT_EQ(std::vector<std::string>{"slide UICommonCtrls::ErrorScreen 3"}, slides());

    // Shown, it refreshes every 300 ms; hidden, it stops.
    frame->Show();
    screen->Show(true);
    EXPECT_TRUE(screen->IsRefreshing());
    screen->Show(false);
    EXPECT_FALSE(screen->IsRefreshing());

    // The connection ends: the texts empty and the bars drop to zero.
    Controller()->Disconnect(c_imei, true);
    screen->Refresh();
    EXPECT_TRUE(texts["Volume"]->GetControlLabel().empty());
    EXPECT_EQ(0, bars["SpeedInBar"]->GetValue());
    EXPECT_EQ(0, bars["VolumeBar"]->GetValue());
    EXPECT_FALSE(texts["VolumeText"]->GetControlLabel().empty()) << "kept from the last refresh";
    // Destroy on a frame only schedules its deletion; processing events here carries it out while
    // the delegate the screen points to is still in scope.
    frame->Destroy();
    TestSupport::ProcessEvents();
}

}  // namespace
}  // namespace ConnectUiTest
