// The main, statistics and favourites screens built from the sample pack by
// the plug-in's own generators, shown in a window of their own and driven
// with real clicks, over the real connection library (scripted back-end).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "ConnectFixture.h"
#include "connectui/ConnectionDelegate.h"
#include "connectui/Controls.h"
#include "connectui/ICControler.h"
#include "connectui/IConnect.h"
#include "connectui/ProfileFlows.h"
#include "connectui/Screens.h"
#include "connectui/UsageFigures.h"
#include "connectui/SettingsControllers.h"
#include "connmgr/ConnectionStatistic.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/EventManager.h"
#include "skinui/IDashboard.h"
#include "skinui/ScreenManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "toolkit/DateTime.h"
#include "toolkit/PathManager.h"

namespace ConnectUiTest {
namespace {

using TestSupport::WaitForGui;

struct ScreensGuiStarter : TestSupport::GuiTest {
    using GuiTest::SetUpTestSuite;
    void TestBody() override {}
};

// A main window that shows the screens it is asked for, as the dashboard
// does: the screen takes the delegate and data source given with it.
class ScreenDashboard : public UIKit::IDashboard {
public:
    ScreenDashboard() : IDashboard(wxRect(0, 0, 400, 408)) {
        m_placeholder = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(400, 408));
    }
    bool SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation, UIKit::IDelegate* delegate,
                       UIKit::IDataSource* source) override {
        CallAfter([this, screen, delegate, source] { Show(screen, delegate, source); });
        return true;
    }
    bool DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation) override {
        CallAfter([this, screen] { Show(screen, nullptr, nullptr, false); });
        return true;
    }
    void ExecuteMainThread(const TString<wchar_t>&) override {}
    void CloseApplication() override {}
    void Show(const TString<wchar_t>& key, UIKit::IDelegate* delegate, UIKit::IDataSource* source, bool set = true) {
        shown.push_back(N(key));
        UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(key);
        if (screen == nullptr) return;
        if (set) {
            screen->SetDelegate(delegate);
            screen->SetDataSource(source);
        }
        if (current != nullptr && current != screen) current->Hide();
        current = screen;
        screen->Move(0, 0);
        screen->Show(true);
    }
    using IDashboard::SetClosing;
    std::vector<std::string> shown;
    UIKit::ScreenCtrl* current = nullptr;
};

// Another connection to a store, holding it in an exclusive transaction
// until Release() or its end.
class HeldStore {
public:
    explicit HeldStore(const std::string& path) {
        m_held = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                 sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldStore() { sqlite3_close(m_db); }
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;
    bool Held() const { return m_held; }
    bool Release() { return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

class ScreensTest : public ConnectFixture {
protected:
    static void SetUpTestSuite() { ScreensGuiStarter::SetUpTestSuite(); }

    void SetUp() override {
        ASSERT_TRUE(TestSupport::GuiStarted()) << "no display: run under scripts/with-xvfb.sh";
        ConnectFixture::SetUp();
        Toolkit::PathManager::GetInstance()->SetApplicationAppearancesPath(W(MD_SAMPLE_PACK_DIR));
        TestSupport::SetAppearanceOption(L"standard");
        TestSupport::SetCultureOption(L"en");
        UIKit::Appearance::CreateInstance();
        ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
        UIKit::ScreenManager::CreateInstance();
        UIKit::CtrlFactory::CreateInstance();
        UIKit::TemplateManager::CreateInstance();
        UIKit::EventManager::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
        UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
        UIKit::DCControler::CreateInstance();
        m_dashboard = new ScreenDashboard();
        TestSupport::SetMainWindow(m_dashboard);
        m_dashboard->wxFrame::Show();
        m_plugin.reset(new UIIConnect::IConnect(L"iconnect"));
        ASSERT_TRUE(m_plugin->Activate());
    }

    void TearDown() override {
        if (m_dashboard) {
            m_dashboard->SetClosing();
            UIKit::ScreenManager::GetInstance()->Close();
            m_dashboard->Destroy();
            TestSupport::ProcessEvents();
        }
        TestSupport::SetMainWindow(nullptr);
        if (m_plugin) m_plugin->Deactivate();
        m_plugin.reset();
        UIKit::DCControler::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
        UIKit::EventManager::ReleaseInstance();
        UIKit::TemplateManager::ReleaseInstance();
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::ScreenManager::ReleaseInstance();
        UIKit::Appearance::ReleaseInstance();
        ConnectFixture::TearDown();
    }

    void PlugSelected() {
        Toolkit::smart_ptr<Devices::Device> device = Plug();
        if (device.IsValid()) UIKit::DCControler::GetInstance()->OnDeviceFound(*device);
    }
    // Shows a screen and waits until it is the one on display.
    UIKit::ScreenCtrl* ShowScreen(const char* key, UIKit::IDelegate* delegate, UIKit::IDataSource* source) {
        m_dashboard->SlideToScreen(W(key), UIKit::AnimationNone, delegate, source);
        EXPECT_TRUE(WaitForGui([&] { return Current() == key; }));
        return m_dashboard->current;
    }
    std::string Current() const {
        return m_dashboard->shown.empty() || !m_dashboard->current || !m_dashboard->current->IsShown()
                   ? std::string()
                   : m_dashboard->shown.back();
    }
    // A real click at the screen's own coordinates.
    void ClickAt(wxWindow* screen, int x, int y) {
        TestSupport::ProcessEvents();
        const wxPoint at = screen->ClientToScreen(wxPoint(x, y));
        wxUIActionSimulator input;
        input.MouseMove(at.x, at.y);
        TestSupport::ProcessEvents();
        input.MouseClick();
        TestSupport::ProcessEvents();
    }
    UIKit::ButtonCtrl* Button(wxWindow* screen, const wchar_t* name) {
        return UIKit::Util::FindControl<UIKit::ButtonCtrl>(screen, TString<wchar_t>(name), true);
    }
    void History(const Toolkit::DateTime& date, unsigned long long duration, unsigned long long received,
                 unsigned long long sent) {
        Connection::ConnectionStatistic row(c_imei, W("UM3G"), m_imsi, W("Simnet Internet"), false, 0, false, duration,
                                            received, sent, 0, 0, date);
        ASSERT_EQ(0u, Connection::ConnectionStatisticsManager::GetInstance()->RegisterStatistic(row));
    }

    ScreenDashboard* m_dashboard = nullptr;
    std::unique_ptr<UIIConnect::IConnect> m_plugin;
};

// Connect is offered once the modem is there; clicking it connects with the
// default profile; Statistics opens the month's figures.
TEST_F(ScreensTest, TheMainScreenConnectsAndOpensTheStatistics) {
    UIIConnect::ConnectionDelegate delegate;
    UIKit::ScreenCtrl* main = ShowScreen("UIIConnect::MainScreen", &delegate, nullptr);
    ASSERT_NE(nullptr, main);
    UIKit::ButtonCtrl* connect = Button(main, L"Connect");
    ASSERT_NE(nullptr, connect);
    EXPECT_FALSE(connect->IsEnabled()) << "no modem yet";
    PlugSelected();
    UseScript("1,2,3,4,w");
    ASSERT_TRUE(WaitForGui([&] { return connect->IsEnabled(); })) << "the modem came";
    ClickAt(main, 200, 344);
    ASSERT_TRUE(WaitForStatus(Connection::StatusConnected));
    Controller()->Disconnect(c_imei, true);
    ASSERT_TRUE(WaitForStatus(Connection::StatusDisconnected));

    ClickAt(main, 200, 268);
    EXPECT_TRUE(WaitForGui([&] { return Current() == "UIIConnect::Statistics"; })) << Current();
}

// The main screen does not wait for the month's history: while another
// connection holds the statistics store, the window goes on handling events,
// and the sums show once the store is free.
TEST_F(ScreensTest, TheMainScreenHandlesEventsWhileTheHistoryIsHeld) {
    Toolkit::DateTime today;
    today.Now();
    History(Toolkit::DateTime(today.GetYear(), today.GetMonth(), 1, 12, 0, 0), 60000, 3000, 1000);
    UIIConnect::UsageFigures::HistoryChanged();
    HeldStore held(DataDir() + "/statistics.cvf");
    ASSERT_TRUE(held.Held());

    UIIConnect::ConnectionDelegate delegate;
    UIKit::ScreenCtrl* main = ShowScreen("UIIConnect::MainScreen", &delegate, nullptr);
    ASSERT_NE(nullptr, main);
    bool ticked = false;
    main->CallAfter([&] { ticked = true; });
    ASSERT_TRUE(WaitForGui([&] { return ticked; }));
    ASSERT_TRUE(held.Release());

    TString<wchar_t> expected, shown;
    UIKit::Util::FormatDataVolume(expected, 4000);
    EXPECT_TRUE(WaitForGui([&] {
        return UIKit::Util::GetWindowLabel(main, TString<wchar_t>(L"VolumeText"), shown) && shown == expected;
    })) << "shown: " << N(shown) << " (a read that waited on the GUI thread gave up on the held store)";
}

// The tool-bar button takes the connected look when the connection comes up
// and is not drawn again for each repeated report of a live connection.
TEST_F(ScreensTest, TheToolBarButtonIsRedrawnOnlyWhenTheConnectionChanges) {
    auto* button = new UIIConnect::ThumbTiny(m_dashboard, wxID_ANY, wxRect(8, 8, 40, 40));
    int paints = 0;
    button->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    auto report = [&](Connection::ConnectionStatus status) {
        UIIConnect::ConnectionEvent event(UIIConnect::ICControler::EVT_CONNECTION_STATUS, status);
        button->GetEventHandler()->ProcessEvent(event);
    };
    auto settle = [] { WaitForGui([] { return false; }, std::chrono::milliseconds(300)); };
    report(Connection::StatusConnected);
    EXPECT_TRUE(button->IsSelected());
    ASSERT_TRUE(WaitForGui([&] { return paints > 0; }));
    settle();
    const int drawn = paints;
    for (int i = 0; i < 10; ++i) report(Connection::StatusConnected);
    settle();
    EXPECT_EQ(drawn, paints);
    EXPECT_TRUE(button->IsSelected());
    report(Connection::StatusDisconnecting);
    EXPECT_FALSE(button->IsSelected());
    EXPECT_TRUE(WaitForGui([&] { return paints > drawn; }));
    button->Destroy();
}

// The month's sums are this month's rows only; the picker's buttons walk
// to the month before and back.
TEST_F(ScreensTest, TheStatisticsScreenSumsTheChosenMonth) {
    Toolkit::DateTime today;
    today.Now();
    const Toolkit::DateTime now(today.GetYear(), today.GetMonth(), 1, 12, 0, 0);
    Toolkit::DateTime before = now;
    before.Remove(0, 1, 0, 0);
    History(now, 60000, 3000, 1000);
    History(now, 120000, 5000, 2000);
    History(before, 30000, 700, 300);
    UIIConnect::ConnectionStatisticsController controller(UIIConnect::ConnectionStatisticsController::ModeStatistics);
    auto* screen = dynamic_cast<UIIConnect::StatisticsScreen*>(
        ShowScreen("UIIConnect::Statistics", &controller, &controller));
    ASSERT_NE(nullptr, screen);
    auto figures = [&] { return screen->Shown(); };
    ASSERT_TRUE(WaitForGui([&] { return figures().count == 2; })) << figures().count;
    EXPECT_EQ(180000u, figures().duration);
    EXPECT_EQ(8000u, figures().received);
    EXPECT_EQ(3000u, figures().emitted);
    EXPECT_EQ(11000u, figures().volume);

    ClickAt(screen, 96, 64);  // the month before
    ASSERT_TRUE(WaitForGui([&] { return figures().count == 1; })) << figures().count;
    EXPECT_EQ(1000u, figures().volume);
    ClickAt(screen, 304, 64);  // and back
    ASSERT_TRUE(WaitForGui([&] { return figures().count == 2; })) << figures().count;
    EXPECT_EQ(11000u, figures().volume);
}

// The statistics screen opens and answers while another connection holds the
// store: the history's months and sums are read off the GUI thread and come
// once the store is free, so the picker can then walk back to the older row.
TEST_F(ScreensTest, TheStatisticsScreenOpensWhileTheHistoryIsHeld) {
    Toolkit::DateTime today;
    today.Now();
    const Toolkit::DateTime now(today.GetYear(), today.GetMonth(), 1, 12, 0, 0);
    Toolkit::DateTime before = now;
    before.Remove(0, 1, 0, 0);
    History(now, 60000, 3000, 1000);
    History(before, 30000, 700, 300);
    HeldStore held(DataDir() + "/statistics.cvf");
    ASSERT_TRUE(held.Held());

    UIIConnect::ConnectionStatisticsController controller(UIIConnect::ConnectionStatisticsController::ModeStatistics);
    auto* screen = dynamic_cast<UIIConnect::StatisticsScreen*>(
        ShowScreen("UIIConnect::Statistics", &controller, &controller));
    ASSERT_NE(nullptr, screen);
    bool ticked = false;
    screen->CallAfter([&] { ticked = true; });
    ASSERT_TRUE(WaitForGui([&] { return ticked; }));
    EXPECT_EQ(0u, screen->Shown().count) << "summed while the store was held";
    ASSERT_TRUE(held.Release());

    auto figures = [&] { return screen->Shown(); };
    ASSERT_TRUE(WaitForGui([&] { return figures().count == 1 && figures().volume == 4000u; }))
        << figures().count << " rows, " << figures().volume << " bytes";
    ClickAt(screen, 96, 64);  // the month before
    EXPECT_TRUE(WaitForGui([&] { return figures().count == 1 && figures().volume == 1000u; }))
        << "the picker did not get the history's range: " << figures().volume << " bytes";
}

// A warning switch shows what the settings store holds after the click: the
// change when it is taken, the old mark when the store refuses it.
TEST_F(ScreensTest, TheWarningSwitchesShowWhatTheStoreTook) {
    UIIConnect::ConnectionStatisticsController controller(UIIConnect::ConnectionStatisticsController::ModeSettings);
    UIKit::ScreenCtrl* screen = ShowScreen("UIIConnect::StatisticsSettings", &controller, &controller);
    ASSERT_NE(nullptr, screen);
    UIKit::ButtonCtrl* volume = Button(screen, L"CheckBox");  // the volume panel's, the first
    ASSERT_NE(nullptr, volume);
    ASSERT_FALSE(Settings()->GetWarningOnVolumeOverflow());
    EXPECT_FALSE(volume->IsSelected());
    const wxPoint box(190, 146);
    ClickAt(screen, box.x, box.y);
    ASSERT_TRUE(WaitForGui([&] { return Settings()->GetWarningOnVolumeOverflow(); }));
    EXPECT_TRUE(WaitForGui([&] { return volume->IsSelected(); }));
    ClickAt(screen, box.x, box.y);
    ASSERT_TRUE(WaitForGui([&] { return !Settings()->GetWarningOnVolumeOverflow(); }));
    EXPECT_TRUE(WaitForGui([&] { return !volume->IsSelected(); }));

    // A store that takes nothing: a folder where its file is.
    TString<wchar_t> wide;
    UIKit::Util::GetApplicationConfigurationFile(wide);
    const TestSupport::RefusingFile refusing(N(wide));
    ASSERT_TRUE(refusing.Refusing());
    int clicks = 0;
    screen->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent& e) {
        ++clicks;
        e.Skip();
    });
    ClickAt(screen, box.x, box.y);
    ASSERT_TRUE(WaitForGui([&] { return clicks == 1; }));
    TestSupport::ProcessEvents();
    EXPECT_FALSE(volume->IsSelected()) << "the refused change is not shown";
}

// A row clicked becomes the modem's default profile; Add opens the countries.
TEST_F(ScreensTest, TheFavouritesScreenChoosesTheDefaultAndAdds) {
    PlugSelected();
    Profiles()->SaveUserProfile(Profile("First", "internet"));
    Profiles()->SaveUserProfile(Profile("Second", "wap.simnet"));
    UIIConnect::FavoriteController controller;
    UIKit::ScreenCtrl* screen = ShowScreen("UIIConnect::FavoriteListScreen", &controller, &controller);
    ASSERT_NE(nullptr, screen);
    ASSERT_TRUE(WaitForGui([&] { return controller.getRowCount() >= 2; })) << controller.getRowCount();
    // The rows in the order the controller lists them.
    std::vector<ProfilePtr> listed;
    Profiles()->GetUserProfiles(listed);
    std::vector<std::string> names;
    for (const ProfilePtr& p : listed) names.push_back(N(p->GetName()));
    ASSERT_GE(names.size(), 2u);
    for (unsigned int row : {1u, 0u}) {
        SCOPED_TRACE(row);
        ClickAt(screen, 150, 52 + 56 * static_cast<int>(row) + 28);
        EXPECT_TRUE(WaitForGui([&] {
            ProfilePtr p = Profiles()->GetDefaultProfile(c_imei);
            return p.IsValid() && N(p->GetName()) == names[row];
        })) << names[row];
    }
    ClickAt(screen, 125, 374);
    ASSERT_TRUE(WaitForGui([&] { return Current() == "UIIConnect::CountryListScreen"; })) << Current();

    // The country list lists countries only; its own button starts a blank profile.
    UIKit::ScreenCtrl* countries = m_dashboard->current;
    auto* add = dynamic_cast<UIIConnect::AddNewProfileController*>(countries->GetDataSource());
    ASSERT_NE(nullptr, add);
    std::vector<std::string> rows;
    for (unsigned int i = 0; i < add->getRowCount(); ++i) rows.push_back(N(add->RowLabel(i)));
    EXPECT_EQ((std::vector<std::string>{"France", "United Kingdom", "Germany", "United States"}), rows);
    UIKit::ButtonCtrl* blank = Button(countries, L"New");
    ASSERT_NE(nullptr, blank);
    EXPECT_EQ("New profile…", N(blank->GetControlLabel()));
    ClickAt(countries, 125, 374);
    ASSERT_TRUE(WaitForGui([&] { return Current() == "UIIConnect::ProfileEditScreen"; })) << Current();
    // The form has its title, the name field below it.
    UIKit::Control* title = UIKit::Util::RecursiveFindControl(m_dashboard->current, L"NewTitle");
    ASSERT_NE(nullptr, title);
    EXPECT_TRUE(WaitForGui([&] { return title->IsShownOnScreen(); }));
    EXPECT_EQ("New profile", N(title->GetControlLabel()));
    UIKit::Control* name = UIKit::Util::RecursiveFindControl(m_dashboard->current, L"Name");
    ASSERT_NE(nullptr, name);
    EXPECT_TRUE(name->IsShownOnScreen());
    EXPECT_GE(name->GetPosition().y, title->GetPosition().y + title->GetSize().y);
    TestSupport::ProcessEvents();
    mkdir(MD_TEST_OUTPUT_DIR, 0755);
    TestSupport::SaveScreenshot(TestSupport::Screenshot(m_dashboard->current),
                                std::string(MD_TEST_OUTPUT_DIR) + "/connect-new-profile.png");
}

}  // namespace
}  // namespace ConnectUiTest
