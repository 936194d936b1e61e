// The plug-in loaded for real by the plug-in manager, its screens and its
// tool-bar button, against the engine and the local update server.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "skinui/App.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/HotkeysManager.h"
#include "skinui/IDashboard.h"
#include "skinui/ListCtrl.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/ScreenManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/GuiTest.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/UpdateServer.h"
#include "toolkit/DateTime.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "updateui/DownloadScreen.h"
#include "updateui/LiveUpdatePlugin.h"
#include "updateui/LiveUpdateSettings.h"
#include "updateui/MainControler.h"
#include "updateui/SettingsScreens.h"

namespace {

using EngineTest::Bytes;
using EngineTest::Narrow;
using EngineTest::W;
using EngineTest::Wide;
using TestSupport::UpdateServer;
using TestSupport::WaitForGui;
using UILiveUpdate::DownloadScreen;
using UILiveUpdate::ILiveUpdateSettings;
using UILiveUpdate::MainControler;

const char* const c_prodPath = "quintar/prod/cv_tarnquill_dovrel/linux";

// A main window that shows the screens it is asked for in its placeholder.
class TestDashboard : public TestSupport::TestDashboardBase {
public:
    TestDashboard() : TestDashboardBase(wxRect(0, 0, 400, 408)) {
        m_placeholder = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(400, 408));
    }
    bool SlideToScreen(const W& screen, UIKit::Animation, UIKit::IDelegate*, UIKit::IDataSource*) override {
        CallAfter([this, screen] { ShowScreen(screen); });
        return true;
    }
    bool DismissToScreen(const W& screen, UIKit::Animation) override {
        CallAfter([this, screen] { ShowScreen(screen); });
        return true;
    }
    void ShowScreen(const W& key) {
        shown.push_back(Narrow(key));
        UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(key);
        if (screen == nullptr) return;
        if (m_currentScreen != nullptr && m_currentScreen != screen) m_currentScreen->Hide();
        m_currentScreen = screen;
        screen->Show();
    }
    std::vector<std::string> shown;
};

class Screens : public TestSupport::PluginGuiTest {
protected:
    void SetUp() override {
        PluginGuiTest::SetUp();
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        setenv("UPDATEINSTALLER_RECORD", m_record.c_str(), 1);
        unsetenv("UPDATEINSTALLER_EXIT");
        // What the application's start-up does: every library's singletons.
        StartModules(m_config.Path(), MD_SAMPLE_PACK_DIR);
        ASSERT_TRUE(AddPlugin(MD_UPDATE_PLUGIN));
        ASSERT_TRUE(LoadAppearance(L"standard", m_culture));
        m_dashboard = new TestDashboard();
        SetDashboard(m_dashboard);
    }

    void TearDown() override {
        PluginGuiTest::TearDown();
        unsetenv("UPDATEINSTALLER_RECORD");
        unsetenv("UPDATEINSTALLER_EXIT");
    }

    void WriteSettings(const std::string& address) {
        TestSupport::WriteFile(m_config / "liveupdate.ini", "[Signature]\nPublicKey=" +
                                                                EngineTest::Keys::Get().Public() +
                                                                "\n[Server]\nAddress=" + address + "\n");
    }

    void Publish(UpdateServer& server, const std::string& bytes, const std::string& version = "2.0") {
        std::string dir = server.Root() + "/" + c_prodPath;
        ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
        TestSupport::WriteFile(dir + "/pkg.bin", bytes);
        std::string description = EngineTest::Keys::Get().Sign(dir + "/pkg.bin", version);
        ASSERT_FALSE(description.empty());
        TestSupport::WriteFile(dir + "/update.txt", description);
    }

    // The plug-in manager loads the plug-in file; periodic checks stay off
    // unless a test wants them.
    void LoadPlugin(bool periodic = false) {
        ILiveUpdateSettings settings;
        settings.SetUpdateCheckValue(periodic);
        LoadPlugins();
        ASSERT_EQ(1u, UIKit::PluginManager::GetInstance()->Plugins().size());
        ASSERT_TRUE(MainControler::GetInstance().IsValid());
    }

    static Toolkit::smart_ptr<ILiveUpdateSettings> Store() { return ILiveUpdateSettings::GetInstance(); }

    // The plug-in reading from `mode` on the started server, its download
    // screen open and offering the update.
    void OpenOffer(UpdateServer& server, const std::string& mode, DownloadScreen*& screen) {
        ASSERT_TRUE(server.Start());
        WriteSettings(server.Url(mode));
        LoadPlugin();
        screen = OpenDownloadScreen();
        ASSERT_NE(nullptr, screen);
        ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_OK); }, std::chrono::seconds(30)));
    }

    DownloadScreen* OpenDownloadScreen() {
        auto transition = UIKit::TransitionManager::GetInstance()->Get(L"UILiveUpdate::TActivateMainState");
        if (!transition.IsValid()) return nullptr;
        m_state = transition->DoTransition();
        m_state->Activate(true, Toolkit::smart_ptr<UIKit::IStateParameter>());
        DownloadScreen* screen = nullptr;
        WaitForGui([&] {
            screen = dynamic_cast<DownloadScreen*>(m_dashboard->GetCurrentRunningScreen());
            return screen != nullptr && screen->IsShown();
        });
        return screen;
    }

    static W Text(wxWindow* screen, const wchar_t* name) {
        auto* text = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(screen, W(name), true);
        if (text == nullptr) return W(L"<missing>");
        // Multi-line labels come back wrapped.
        W label = text->GetControlLabel();
        for (auto& c : label)
            if (c == L'\n') c = L' ';
        return label;
    }
    static bool Shown(wxWindow* screen, int id) {
        wxWindow* w = wxWindow::FindWindowById(id, screen);
        return w != nullptr && w->IsShown() && w->IsEnabled();
    }
    static W Str(const char* key) { return UIKit::Appearance::GetInstance()->GetStr(TString<char>(key)); }

    // A real click in the middle of the window.
    static void Click(wxWindow* window) {
        wxUIActionSimulator sim;
        sim.MouseMove(window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y / 2)));
        WaitForGui([] { return false; }, std::chrono::milliseconds(150));
        sim.MouseClick();
        WaitForGui([] { return false; }, std::chrono::milliseconds(600));
    }
    static void ClickId(wxWindow* screen, int id) {
        wxWindow* w = wxWindow::FindWindowById(id, screen);
        ASSERT_NE(nullptr, w);
        Click(w);
    }

    // Screenshots go to the build tree, to be looked at.
    static std::string Shot(const std::string& name) {
        std::string dir = TestSupport::BinaryDir() + "/tests/updateui-shots";
        mkdir(dir.c_str(), 0755);
        return dir + "/" + name + ".png";
    }

    std::string PackagePath() {
        W path;
        LiveUpdateLib::Updater::GetInstance()->GetUpdateFullFileName(path);
        return Narrow(path);
    }

    const wchar_t* m_culture = L"en";
    TestSupport::TempDir m_config{"config"};
    const TestSupport::TempDir& m_ressources = Ressources();
    TestSupport::TempDir m_records{"records"};
    std::string m_record = m_records / "argv.txt";
    TestDashboard* m_dashboard = nullptr;
    Toolkit::smart_ptr<UIKit::IState> m_state;
};

TEST_F(Screens, ThePluginRegistersItsKeysAndEntriesAndRemovesThem) {
    WriteSettings("https://updates.example.org");
    LoadPlugin();
    auto factory = UIKit::CtrlFactory::GetInstance();
    const wchar_t* keys[] = {L"UILiveUpdate::CheckUpdateListItemCtrl", L"UILiveUpdate::ToolBarButton",
                             L"UILiveUpdate::ContainerListItemCtrl",   L"UILiveUpdate::Frequency",
                             L"UILiveUpdate::CheckUpdateScreen",       L"UILiveUpdate::DownloadScreen",
                             L"UILiveUpdate::FrequencyScreen",         L"UILiveUpdate::MainSettingScreen"};
    for (const wchar_t* key : keys) EXPECT_TRUE(factory->GetGenerator(key).IsValid()) << Narrow(key);
    EXPECT_TRUE(UIKit::TransitionManager::GetInstance()->Get(L"UILiveUpdate::TActivateMainState").IsValid());
    EXPECT_TRUE(MainControler::GetInstance()->IsReady());
    EXPECT_EQ(W(L"https://updates.example.org/quintar/prod/cv_tarnquill_dovrel/linux/"),
              MainControler::GetInstance()->CurrentBaseUrl());

    auto plugin = UIKit::PluginManager::GetInstance()->Plugins().begin()->second;
    UIKit::Plugin::SettingEntries entries;
    plugin->GetSettingEntries(entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(W(L"Software update"), entries[0]->Label());
    EXPECT_EQ(1u, entries[0]->Id());
    EXPECT_EQ(1u, plugin->GetToolbarButtonDescriptor().size());
    EXPECT_TRUE(plugin->GetThumbDescriptor().empty());
    EXPECT_EQ(357, UIKit::HotkeysManager::GetInstance()->GetHotkey(L"LiveUpdate", L"*", 8035).ToInt32());

    UIKit::PluginManager::GetInstance()->Unload();
    for (const wchar_t* key : keys) EXPECT_FALSE(factory->GetGenerator(key).IsValid()) << Narrow(key);
    EXPECT_FALSE(UIKit::TransitionManager::GetInstance()->Get(L"UILiveUpdate::TActivateMainState").IsValid());
}

// Found, downloaded with progress, paused, resumed, installed with the exact
// argument vector; the screen follows each step.
TEST_F(Screens, DownloadPauseResumeAndInstall) {
    // Slow enough (some 15 s in all) that the pause lands part way even when
    // a loaded machine takes seconds over the screenshot before it.
    UpdateServer::Options slow;
    slow.chunk = 8192;
    slow.intervalMs = 400;
    UpdateServer server(slow);
    const std::string data = Bytes(300000);
    Publish(server, data);
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "slow", screen));
    EXPECT_EQ(Str("LB_LIVEUPDATE_NEW_UPDATE_AVAILABLE"), Text(screen, L"Update state"));
    EXPECT_EQ(W(L"2.0"), Text(screen, L"Update version"));
    EXPECT_FALSE(Shown(screen, DownloadScreen::ID_RESUME));

    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update size").find(L" / ") != W::npos; },
                           std::chrono::seconds(30)));
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_PAUSE));
    W last;
    Store()->GetLastVersion(last);
    EXPECT_EQ(W(L"2.0"), last);
    wxImage shot = TestSupport::Screenshot(screen);
    TestSupport::SaveScreenshot(shot, Shot("downloading"));
    // The bar's filled start, a flat block of the palette's teal.
    EXPECT_TRUE(TestSupport::ColourNear(TestSupport::PixelAt(shot, 24, 203), wxColour(31, 168, 150), 24))
        << TestSupport::PixelAt(shot, 24, 203).GetAsString().ToStdString();

    ClickId(screen, DownloadScreen::ID_PAUSE);
    EXPECT_EQ(Str("LB_LIVEUPDATE_DOWNLOAD_PAUSED"), Text(screen, L"Update state"));
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_RESUME));
    ASSERT_TRUE(WaitForGui([] { return !MainControler::GetInstance()->IsDownloadRunning(); }));
    bool pending = false;
    Store()->GetDownloadPending(pending);
    EXPECT_TRUE(pending);
    const size_t partial = TestSupport::ReadFile(PackagePath()).size();
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, data.size());
    // Away and back: still the paused download, to be resumed.
    m_dashboard->ShowScreen(L"UILiveUpdate::MainSettingScreen");
    m_dashboard->ShowScreen(L"UILiveUpdate::DownloadScreen");
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_RESUME); }));
    EXPECT_FALSE(Shown(screen, DownloadScreen::ID_OK));
    EXPECT_EQ(Str("LB_LIVEUPDATE_DOWNLOAD_PAUSED"), Text(screen, L"Update state"));

    ClickId(screen, DownloadScreen::ID_RESUME);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_INSTALL_DONE"); },
                           std::chrono::seconds(60)))
        << Narrow(Text(screen, L"Update state"));
    EXPECT_EQ(data, TestSupport::ReadFile(PackagePath()));
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("bytes=" + std::to_string(partial) + "-", requests.back().range);
    std::string args = TestSupport::ReadFile(m_record);
    EXPECT_NE(std::string::npos, args.find("-filename\npkg.bin\n")) << args;
    EXPECT_NE(std::string::npos, args.find("-tmppath\n" + Narrow(LiveUpdateLib::Updater::GetInstance()->GetUpdatePath()) +
                                           "\n"))
        << args;
    Store()->GetLastVersion(last);
    EXPECT_TRUE(last.empty());
}

// The description's "size" shows only as a positive whole byte count: a
// sign, words, a blank, a fraction or a number past 64 bits show no size, not
// a made-up figure. A package described so is still downloaded, continued,
// checked and installed.
TEST_F(Screens, OnlyAPositiveWholeSizeIsShownAndAPackageWithoutOneIsStillInstalled) {
    UpdateServer server;
    const std::string data = Bytes(20000);
    const std::string dir = server.Root() + "/" + c_prodPath;
    const auto describe = [&](const std::string& size) {
        Publish(server, data);
        std::string description = TestSupport::ReadFile(dir + "/update.txt");
        const size_t at = description.find("size#");
        ASSERT_NE(std::string::npos, at);
        description.replace(at, description.find('\n', at) - at, "size#" + size);
        TestSupport::WriteFile(dir + "/update.txt", description);
    };
    describe("20000");
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "files", screen));
    auto* sizeText = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(screen, W(L"Update size"), true);
    ASSERT_NE(nullptr, sizeText);
    W whole;
    UIKit::Util::FormatDataVolume(whole, 20000);
    // The screen's answer to a check asked now: what stood there goes.
    const auto check = [&] {
        sizeText->SetControlLabel(W(L"<before>"));
        screen->CheckingStatus(true);
        return WaitForGui([&] { return Text(screen, L"Update size") != W(L"<before>"); }, std::chrono::seconds(30));
    };
    struct Case {
        const char* size;
        W shown;
    } cases[] = {
        {"20000", whole}, {"-5", W()}, {"abc", W()}, {"+20000", W()}, {" 20000", W()}, {"20000.5", W()},
        {"0", W()}, {"", W()}, {"18446744073709551621", W()}, {"99999999999999999999", W()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("size#") + c.size);
        describe(c.size);
        ASSERT_TRUE(check());
        EXPECT_EQ(c.shown, Text(screen, L"Update size"));
        EXPECT_EQ(Str("LB_LIVEUPDATE_NEW_UPDATE_AVAILABLE"), Text(screen, L"Update state"));
        EXPECT_TRUE(Shown(screen, DownloadScreen::ID_OK));
    }
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("nosize"));

    // A paused download of no stated size: what is there, of an unknown whole.
    TestSupport::WriteFile(PackagePath(), data.substr(0, 5000));
    Store()->SetDownloadPending(true);
    ASSERT_TRUE(check());
    W part;
    UIKit::Util::FormatDataVolume(part, 5000);
    EXPECT_EQ(part + L" / ?", Text(screen, L"Update size"));
    EXPECT_EQ(Str("LB_LIVEUPDATE_DOWNLOAD_PAUSED"), Text(screen, L"Update state"));
    ASSERT_TRUE(Shown(screen, DownloadScreen::ID_RESUME));
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("nosize-paused"));

    ClickId(screen, DownloadScreen::ID_RESUME);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_INSTALL_DONE"); },
                           std::chrono::seconds(60)))
        << Narrow(Text(screen, L"Update state"));
    EXPECT_EQ(data, TestSupport::ReadFile(PackagePath()));
    EXPECT_EQ("bytes=5000-", server.Requests().back().range);
    EXPECT_NE(std::string::npos, TestSupport::ReadFile(m_record).find("-filename\npkg.bin\n"));
}

// A check made while the screen was away (the periodic one) found that the
// offer was withdrawn: back on the screen, the offer is gone too.
TEST_F(Screens, AReopenedDownloadScreenShowsTheCurrentState) {
    UpdateServer server;
    Publish(server, Bytes(20000));
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "files", screen));

    m_dashboard->ShowScreen(L"UILiveUpdate::MainSettingScreen");
    ASSERT_TRUE(WaitForGui([&] { return !screen->IsShown(); }));
    Publish(server, Bytes(20000), "1.0");
    MainControler::GetInstance()->SetStep(LiveUpdateLib::LU_STEP_CHECK_PERIODIC);
    ASSERT_TRUE(WaitForGui([] { return !MainControler::GetInstance()->IsUpdateChecked(); }, std::chrono::seconds(30)));

    m_dashboard->ShowScreen(L"UILiveUpdate::DownloadScreen");
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_VERIFY); }, std::chrono::seconds(30)));
    EXPECT_FALSE(Shown(screen, DownloadScreen::ID_OK));
    // The no-update text with the date of the check in place of its mark.
    Toolkit::DateTime now;
    now.Now();
    W today;
    UIKit::Util::FormatDay(today, now);
    const W label = Text(screen, L"UpdateLabel");
    const W noUpdate = Str("LB_LIVEUPDATE_INFO_NO_UPDATE");
    const size_t mark = noUpdate.find(L"{date}");
    ASSERT_NE(W::npos, mark) << Narrow(noUpdate);
    EXPECT_EQ(noUpdate.substr(0, mark), label.substr(0, mark)) << Narrow(label);
    EXPECT_NE(W::npos, label.find(today, mark)) << Narrow(label);
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("reopened"));
}

// A check that fails is said as such and keeps a partial package; a package
// that fails its check is deleted and said so.
TEST_F(Screens, CheckErrorsKeepThePartialPackageAndRejectedPackagesGo) {
    UpdateServer server;
    const std::string data = Bytes(50000);
    Publish(server, data);
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "files", screen));
    // A partial package from an earlier session.
    TestSupport::WriteFile(PackagePath(), data.substr(0, 1000));
    std::remove((server.Root() + "/" + c_prodPath + "/update.txt").c_str());
    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"UpdateLabel") == Str("LB_LIVEUPDATE_CHECK_ERROR"); },
                           std::chrono::seconds(30)))
        << Narrow(Text(screen, L"UpdateLabel")) << " / " << Narrow(Text(screen, L"Update state"));
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_VERIFY));
    EXPECT_EQ(data.substr(0, 1000), TestSupport::ReadFile(PackagePath()));
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("checkerror"));

    // The description comes back but the package was changed after signing.
    Publish(server, data);
    TestSupport::WriteFile(server.Root() + "/" + c_prodPath + "/pkg.bin", Bytes(50000, 9));
    ClickId(screen, DownloadScreen::ID_VERIFY);
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_OK); }, std::chrono::seconds(30)));
    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_DOWNLOAD_ERROR"); },
                           std::chrono::seconds(30)));
    // Its own words: the file was refused and deleted, not a failed transfer.
    EXPECT_EQ(W(L"The downloaded file is damaged or not genuine and was deleted."), Text(screen, L"Update state"));
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_VERIFY));
    EXPECT_TRUE(WaitForGui([&] { return !Toolkit::PathManager::FileExists(Wide(PackagePath())); }));
    EXPECT_TRUE(TestSupport::ReadFile(m_record).empty()) << "no installer for a rejected package";
}

// A download folder that cannot be used is said as such, not as a server out
// of reach; once it can be used again, a new check goes through.
TEST_F(Screens, AnUnusableDownloadFolderIsSaidAsSuch) {
    UpdateServer server;
    Publish(server, Bytes(50000));
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "files", screen));
    const std::string package = PackagePath();
    const std::string folder = package.substr(0, package.rfind('/'));
    TestSupport::RemoveTree(folder);
    TestSupport::WriteFile(folder, "in the way");
    const size_t requests = server.Requests().size();

    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"UpdateLabel") == Str("LB_LIVEUPDATE_FOLDER_ERROR"); },
                           std::chrono::seconds(30)))
        << Narrow(Text(screen, L"UpdateLabel"));
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_VERIFY));
    EXPECT_EQ(requests, server.Requests().size()) << "nothing is fetched without a place to put it";
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("foldererror"));

    std::remove(folder.c_str());
    ClickId(screen, DownloadScreen::ID_VERIFY);
    EXPECT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_OK); }, std::chrono::seconds(30)))
        << Narrow(Text(screen, L"UpdateLabel"));
}

// A failed installer is said and Resume hands the same package to it again.
TEST_F(Screens, AFailedInstallOffersARetry) {
    setenv("UPDATEINSTALLER_EXIT", "5", 1);
    UpdateServer server;
    Publish(server, Bytes(20000));
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "files", screen));
    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_INSTALL_ERROR"); },
                           std::chrono::seconds(30)))
        << Narrow(Text(screen, L"Update state")) << " / " << TestSupport::ReadFile(m_record);
    EXPECT_TRUE(Shown(screen, DownloadScreen::ID_RESUME));
    unsetenv("UPDATEINSTALLER_EXIT");
    ClickId(screen, DownloadScreen::ID_RESUME);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_INSTALL_DONE"); },
                           std::chrono::seconds(30)))
        << Narrow(Text(screen, L"Update state"));
    std::string runs = TestSupport::ReadFile(m_record);
    size_t count = 0;
    for (size_t at = 0; (at = runs.find("-filename\npkg.bin\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(2u, count);
}

// The periodic check finds the version and the tool-bar button blinks until
// an event says there is none; without a modem it stays disabled.
TEST_F(Screens, TheToolBarButtonBlinksWhileAnUpdateIsAvailable) {
    UpdateServer server;
    Publish(server, Bytes(3000));
    ASSERT_TRUE(server.Start());
    WriteSettings(server.Url("files"));
    LoadPlugin(true);
    auto descriptors =
        UIKit::PluginManager::GetInstance()->Plugins().begin()->second->GetToolbarButtonDescriptor();
    ASSERT_EQ(1u, descriptors.size());
    auto* button = dynamic_cast<UILiveUpdate::ThumbTiny*>(
        UIKit::CtrlFactory::GetInstance()->CreateControl(descriptors[0], m_dashboard, -1));
    ASSERT_NE(nullptr, button);
    EXPECT_FALSE(button->IsEnabled()) << "no modem selected";
    // The check's own news and the schedule's announce after it: the "none"
    // below is given once both are in, or the announce could come after it.
    int availableNews = 0;
    wxEvtHandler news;
    news.Bind(wxEventTypeTag<UILiveUpdate::UINewUpdateEvent>(MainControler::EVT_NEWUPDATE_STATUS),
              [&](UILiveUpdate::UINewUpdateEvent& e) { availableNews += e.GetUpdateState() ? 1 : 0; });
    MainControler::GetInstance()->AddListener(&news);
    struct Unlisten {
        wxEvtHandler* handler;
        ~Unlisten() {
            if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->RemoveListener(handler);
        }
    } unlisten{&news};
    // Checking is on and no next-check time is stored: the first pass at
    // least ten seconds after the start checks.
    ASSERT_TRUE(WaitForGui([&] { return button->IsBlinking(); }, std::chrono::seconds(60)));
    bool seenSelected = false, seenUnselected = false;
    WaitForGui([&] {
        (button->IsSelected() ? seenSelected : seenUnselected) = true;
        return seenSelected && seenUnselected;
    });
    EXPECT_TRUE(seenSelected && seenUnselected);
    // The schedule's next pass stores the next check a day later.
    EXPECT_TRUE(WaitForGui(
        [&] {
            Toolkit::smart_ptr<Toolkit::DateTime> next;
            Store()->GetNextDateTime(next);
            Toolkit::DateTime now;
            now.Now();
            return (next->GetMilliseconds() - now.GetMilliseconds()) / 3600000 >= 23;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(WaitForGui([&] { return availableNews >= 2; }, std::chrono::seconds(30))) << availableNews;

    UILiveUpdate::UINewUpdateEvent none(MainControler::EVT_NEWUPDATE_STATUS, false);
    MainControler::GetInstance()->DispatchEvent(none);
    ASSERT_TRUE(WaitForGui([&] { return !button->IsBlinking(); }));
    EXPECT_FALSE(button->IsSelected());
    button->Destroy();
}

// Days shown from the stored hours, days stored as hours, and the hidden
// key switching to the configured test server, said on screen.
TEST_F(Screens, FrequencyScreenStoresDaysAndSwitchesServers) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    TestSupport::WriteFile(m_config / "liveupdate.ini", "[Signature]\nPublicKey=" + EngineTest::Keys::Get().Public() +
                                                            "\n[Server]\nAddress=" + server.Url("files") +
                                                            "\nTestAddress=" + server.Url("files") + "\n");
    ILiveUpdateSettings().SetUpdateFrequencyValue(48);
    LoadPlugin();
    UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(L"UILiveUpdate::FrequencyScreen");
    auto* frequency = dynamic_cast<UILiveUpdate::FrequencyScreen*>(screen);
    ASSERT_NE(nullptr, frequency);
    EXPECT_EQ(357, frequency->SwitchKeyCode());
    m_dashboard->ShowScreen(L"UILiveUpdate::FrequencyScreen");
    auto* days = UIKit::Util::FindControl<UIKit::NumericUpDownCtrl>(screen, W(L"Days"), true);
    ASSERT_NE(nullptr, days);
    EXPECT_EQ(2, days->GetValue());
    EXPECT_EQ(W(), Text(screen, L"Server")) << "the production server goes unsaid";

    ClickId(days, UIKit::NumericUpDownCtrl::IdUp);
    ASSERT_TRUE(WaitForGui([&] {
        int hours = 0;
        Store()->GetUpdateFrequencyValue(hours);
        return hours == 72;
    }));

    // Another key does nothing; the configured one switches to the test server.
    wxCommandEvent other(UIKit::PanelCtrl::EVT_KEYUP, -1);
    other.SetInt('U');
    other.SetExtraLong(wxMOD_CONTROL);
    screen->GetEventHandler()->ProcessEvent(other);
    bool test = true;
    Store()->GetTestUrlState(test);
    EXPECT_FALSE(test);
    wxCommandEvent key(UIKit::PanelCtrl::EVT_KEYUP, -1);
    key.SetInt(WXK_F12);
    key.SetExtraLong(wxMOD_CONTROL | wxMOD_SHIFT);
    screen->GetEventHandler()->ProcessEvent(key);
    Store()->GetTestUrlState(test);
    EXPECT_TRUE(test);
    EXPECT_EQ(Wide(server.Url("files")) + L"quintar/test/cv_tarnquill_dovrel/linux/",
              MainControler::GetInstance()->CurrentBaseUrl());
    EXPECT_EQ(Str("LB_LIVEUPDATE_SERVER_TEST"), Text(screen, L"Server"));
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("frequency"));
}

}  // namespace

namespace {

// The settings list and the frequency screen go back where they came from;
// the check box stores its state at once; the rows get their clients.
TEST_F(Screens, SettingsGoBackWhereTheyCameFromAndTheCheckBoxStores) {
    WriteSettings("https://updates.example.org");
    LoadPlugin(true);
    m_dashboard->ShowScreen(L"UILiveUpdate::DownloadScreen");
    auto plugin = UIKit::PluginManager::GetInstance()->Plugins().begin()->second;
    UIKit::Plugin::SettingEntries entries;
    plugin->GetSettingEntries(entries);
    ASSERT_EQ(1u, entries.size());
    auto* settings = dynamic_cast<UILiveUpdate::MainSettingsController*>(entries[0]->Delegate().Get());
    ASSERT_NE(nullptr, settings);
    auto shownLast = [&] { return m_dashboard->shown.empty() ? std::string() : m_dashboard->shown.back(); };
    settings->doMakeScreenAndDisplay(settings);
    ASSERT_TRUE(WaitForGui([&] { return shownLast() == "UILiveUpdate::MainSettingScreen"; }));
    settings->doSelectedIndex(1);
    ASSERT_TRUE(WaitForGui([&] { return shownLast() == "UILiveUpdate::FrequencyScreen"; }));
    settings->doRollback();
    ASSERT_TRUE(WaitForGui([&] { return shownLast() == "UILiveUpdate::MainSettingScreen"; }));
    settings->doRollback();
    ASSERT_TRUE(WaitForGui([&] { return shownLast() == "UILiveUpdate::DownloadScreen"; }));

    // The rows: the check box and the frequency row with its next indicator.
    auto templates = UIKit::TemplateManager::GetInstance();
    auto* parent = m_dashboard->GetControlPlaceholder();
    UIKit::Control* made[2] = {};
    for (unsigned row = 0; row < 2; ++row) {
        made[row] = UIKit::CtrlFactory::GetInstance()->CreateControl(
            templates->Get(L"UILiveUpdate::ContainerListItemCtrl"), parent, -1);
        ASSERT_NE(nullptr, made[row]);
        unsigned index = row;
        settings->decorateItemAtRowIndex(index, *made[row]);
    }
    auto* box = dynamic_cast<UILiveUpdate::CheckUpdateListItemCtrl*>(
        static_cast<UIKit::ContainerListItemCtrl*>(made[0])->GetClientControl());
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateChecked, box->GetState());
    EXPECT_NE(nullptr, dynamic_cast<UIKit::ListItemCtrl*>(
                           static_cast<UIKit::ContainerListItemCtrl*>(made[1])->GetClientControl()));

    m_dashboard->GetCurrentRunningScreen()->Hide();
    made[0]->Raise();
    // A store that takes nothing (a folder where its file is): the click's
    // mark goes back to what the store gives.
    int releases = 0;
    box->Bind(wxEVT_LEFT_UP, [&releases](wxMouseEvent& e) {
        ++releases;
        e.Skip();
    });
    {
        TString<wchar_t> wide;
        UIKit::Util::GetApplicationConfigurationFile(wide);
        const TestSupport::RefusingFile refusing(Narrow(wide));
        ASSERT_TRUE(refusing.Refusing());
        bool stored = false;
        Store()->GetUpdateCheckValue(stored);
        ASSERT_TRUE(stored) << "checking is what a store without the value gives";
        Click(box);
        ASSERT_TRUE(WaitForGui([&] { return releases == 1; }));
        TestSupport::ProcessEvents();
        EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateChecked, box->GetState()) << "the refused change is not shown";
    }
    Click(box);
    ASSERT_TRUE(WaitForGui([&] {
        bool checking = true;
        Store()->GetUpdateCheckValue(checking);
        return !checking;
    })) << "the click toggles the box and stores it";
    EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateUnchecked, box->GetState());

    for (auto* control : made) control->Destroy();
}

// Without its description in the pack the plug-in registers nothing and the
// controller never starts.
TEST_F(Screens, WithoutItsDescriptionThePluginStaysOut) {
    std::string pack = m_ressources.Path() + "/packs/bare.ar";
    ASSERT_EQ(0, std::system(("mkdir -p '" + pack + "/strings.en'").c_str()));
    TestSupport::WriteFile(pack + "/strings.en/main.txt", "LB_OK \"OK\"\n");
    Toolkit::PathManager::GetInstance()->SetApplicationAppearancesPath(Wide(m_ressources.Path() + "/packs"));
    TestSupport::SetAppearanceOption(L"bare");
    ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
    WriteSettings("https://updates.example.org");
    TestSupport::ScopedCaptureLogger log;
    UIKit::PluginManager::GetInstance()->Load();
    EXPECT_TRUE(UIKit::PluginManager::GetInstance()->Plugins().empty());
    EXPECT_FALSE(UIKit::CtrlFactory::GetInstance()->GetGenerator(L"UILiveUpdate::DownloadScreen").IsValid());
    EXPECT_FALSE(UIKit::TransitionManager::GetInstance()->Get(L"UILiveUpdate::TActivateMainState").IsValid());
    EXPECT_FALSE(log->Has(L"MainControler::Start()")) << "the controller never started";
}

}  // namespace

namespace {

// The settings list as the dashboard shows it (its delegate and data source
// given to the screen): a click on the frequency row opens the frequency screen.
TEST_F(Screens, AClickOnTheFrequencyRowOpensTheFrequencyScreen) {
    WriteSettings("https://updates.example.org");
    LoadPlugin();
    auto plugin = UIKit::PluginManager::GetInstance()->Plugins().begin()->second;
    UIKit::Plugin::SettingEntries entries;
    plugin->GetSettingEntries(entries);
    ASSERT_EQ(1u, entries.size());
    auto* settings = dynamic_cast<UILiveUpdate::MainSettingsController*>(entries[0]->Delegate().Get());
    ASSERT_NE(nullptr, settings);
    UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(L"UILiveUpdate::MainSettingScreen");
    ASSERT_NE(nullptr, screen);
    screen->SetDelegate(settings);
    screen->SetDataSource(settings);
    m_dashboard->ShowScreen(L"UILiveUpdate::MainSettingScreen");
    auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(screen, W(L"List"), true);
    ASSERT_NE(nullptr, list);
    std::vector<UIKit::ContainerListItemCtrl*> rows;
    ASSERT_TRUE(WaitForGui([&] {
        rows.clear();
        for (wxWindow* w = screen->FindWindow(UIKit::kFirstRowId); w != nullptr;
             w = screen->FindWindow(UIKit::kFirstRowId + static_cast<int>(rows.size())))
            if (auto* row = dynamic_cast<UIKit::ContainerListItemCtrl*>(w)) rows.push_back(row); else break;
        return rows.size() == 2 && rows[1]->GetClientControl() != nullptr;
    }));
    Click(rows[1]->GetClientControl());
    EXPECT_TRUE(WaitForGui([&] { return m_dashboard->shown.back() == "UILiveUpdate::FrequencyScreen"; }))
        << m_dashboard->shown.back();
}

// Check now, taken by Enter, hides while the check runs: at its end the
// focus is back on it, not passed on to the window's next stop (the tool
// bar in the program, a button of the window here).
TEST_F(Screens, AFinishedCheckGivesTheFocusBackToCheckNow) {
    // A description that is no update (bytes that are none), sent slowly: the
    // check takes seconds.
    UpdateServer::Options slow;
    slow.chunk = 40;
    slow.intervalMs = 300;
    UpdateServer server(slow);
    ASSERT_EQ(0, std::system(("mkdir -p '" + server.Root() + "/" + c_prodPath + "'").c_str()));
    TestSupport::WriteFile(server.Root() + "/" + c_prodPath + "/update.txt", std::string(400, 'x'));
    ASSERT_TRUE(server.Start());
    WriteSettings(server.Url("slow"));
    LoadPlugin();
    DownloadScreen* screen = OpenDownloadScreen();
    ASSERT_NE(nullptr, screen);
    // The window's walk: the screen, then a button, as the program's is the
    // screens' place, then the tool bar.
    auto* next = new UIKit::ButtonCtrl(m_dashboard, 9001, wxRect(300, 0, 80, 30));
    struct Remove {
        UIKit::ControlNavigation& walk;
        wxWindow* window;
        ~Remove() {
            walk.ClearTabOrder();
            window->Destroy();
        }
    } remove{m_dashboard->Navigation(), next};
    m_dashboard->Navigation().AppendControl(static_cast<unsigned int>(screen->GetId()));
    m_dashboard->Navigation().AppendControl(static_cast<unsigned int>(next->GetId()));
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_VERIFY); }, std::chrono::seconds(30)));
    wxWindow* checkNow = wxWindow::FindWindowById(DownloadScreen::ID_VERIFY, screen);
    m_dashboard->Raise();
    checkNow->SetFocus();
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == checkNow; }));

    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(WaitForGui([&] { return !Shown(screen, DownloadScreen::ID_VERIFY); }, std::chrono::seconds(30)))
        << "the check never started";
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_VERIFY); }, std::chrono::seconds(60)))
        << "the check never ended";
    EXPECT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == checkNow; }))
        << (wxWindow::FindFocus() == next ? "on the next stop" : "elsewhere");
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("check-now-focus"));
}

// A description that is no description (bytes from a broken server or a
// captive portal) is a failed check, said as such, on Resume and on Check
// now: the paused package stays and goes on once the description is back.
TEST_F(Screens, AnUnreadableDescriptionIsACheckErrorAndThePausedPackageStays) {
    UpdateServer::Options slow;
    slow.chunk = 8192;
    slow.intervalMs = 400;
    UpdateServer server(slow);
    const std::string data = Bytes(300000);
    Publish(server, data);
    DownloadScreen* screen = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOffer(server, "slow", screen));
    ClickId(screen, DownloadScreen::ID_OK);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update size").find(L" / ") != W::npos; },
                           std::chrono::seconds(30)));
    ClickId(screen, DownloadScreen::ID_PAUSE);
    ASSERT_TRUE(WaitForGui([] { return !MainControler::GetInstance()->IsDownloadRunning(); }));
    const std::string package = PackagePath();
    const std::string partial = TestSupport::ReadFile(package);
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), data.size());

    const std::string descriptionPath = server.Root() + "/" + c_prodPath + "/update.txt";
    const std::string description = TestSupport::ReadFile(descriptionPath);
    TestSupport::WriteFile(descriptionPath, EngineTest::Noise(400));
    const auto checks = [&] {
        size_t n = 0;
        for (const auto& r : server.Requests()) n += r.path.find("update.txt") != std::string::npos;
        return n;
    };
    // Resume, then Check now: each fails with its own words.
    for (int button : {DownloadScreen::ID_RESUME, DownloadScreen::ID_VERIFY}) {
        SCOPED_TRACE(button);
        const size_t before = checks();
        ASSERT_TRUE(Shown(screen, button));
        ClickId(screen, button);
        ASSERT_TRUE(WaitForGui([&] { return checks() > before && Shown(screen, DownloadScreen::ID_VERIFY); },
                               std::chrono::seconds(30)));
        EXPECT_EQ(Str("LB_LIVEUPDATE_CHECK_ERROR"), Text(screen, L"UpdateLabel"));
        const std::string kept = TestSupport::ReadFile(package);
        EXPECT_TRUE(kept == partial) << kept.size() << " bytes kept of " << partial.size();
        bool pending = false;
        Store()->GetDownloadPending(pending);
        EXPECT_TRUE(pending);
    }
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("unreadable-description"));

    // The description back: the paused download is offered and goes on.
    TestSupport::WriteFile(descriptionPath, description);
    ClickId(screen, DownloadScreen::ID_VERIFY);
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_RESUME); }, std::chrono::seconds(30)))
        << Narrow(Text(screen, L"UpdateLabel"));
    EXPECT_EQ(Str("LB_LIVEUPDATE_DOWNLOAD_PAUSED"), Text(screen, L"Update state"));
    ClickId(screen, DownloadScreen::ID_RESUME);
    ASSERT_TRUE(WaitForGui([&] { return Text(screen, L"Update state") == Str("LB_LIVEUPDATE_INSTALL_DONE"); },
                           std::chrono::seconds(60)))
        << Narrow(Text(screen, L"Update state"));
    EXPECT_TRUE(data == TestSupport::ReadFile(package));
    EXPECT_EQ("bytes=" + std::to_string(partial.size()) + "-", server.Requests().back().range);
}

// A language of the pack: its no-update text before the date, and whether
// it writes the day before the month.
struct Language {
    const wchar_t* culture;
    const char* noUpdate;
    bool dayFirst;
};
void PrintTo(const Language& language, std::ostream* os) { *os << Narrow(W(language.culture)); }

class ScreensInLanguage : public Screens, public ::testing::WithParamInterface<Language> {
protected:
    ScreensInLanguage() { m_culture = GetParam().culture; }
};

// The day of the last check is written as the rest of the dashboard writes
// days in its language, whatever the system's locale (here the C one).
TEST_P(ScreensInLanguage, TheLastCheckIsDatedInTheDashboardsLanguage) {
    struct CLocale {
        std::string saved;
        bool had = std::getenv("LANG") != nullptr;
        CLocale() {
            if (had) saved = std::getenv("LANG");
            setenv("LANG", "C", 1);
        }
        ~CLocale() {
            if (had)
                setenv("LANG", saved.c_str(), 1);
            else
                unsetenv("LANG");
        }
    } locale;
    UpdateServer server;
    Publish(server, Bytes(2000), "1.0");
    ASSERT_TRUE(server.Start());
    WriteSettings(server.Url("files"));
    LoadPlugin();
    // The day before and after the check: it may run over midnight.
    const Language& language = GetParam();
    auto today = [&] {
        Toolkit::DateTime now;
        now.Now();
        const unsigned first = language.dayFirst ? now.GetDay() : now.GetMonth();
        const unsigned second = language.dayFirst ? now.GetMonth() : now.GetDay();
        char text[16];
        std::snprintf(text, sizeof text, "%02u/%02u/%02u", first, second, now.GetYear() % 100);
        return std::string(language.noUpdate) + text + " ";
    };
    const std::string before = today();
    DownloadScreen* screen = OpenDownloadScreen();
    ASSERT_NE(nullptr, screen);
    ASSERT_TRUE(WaitForGui([&] { return Shown(screen, DownloadScreen::ID_VERIFY); }, std::chrono::seconds(30)));
    const std::string after = today();
    const std::string label = Narrow(Text(screen, L"UpdateLabel"));
    EXPECT_TRUE(label.rfind(before, 0) == 0 || label.rfind(after, 0) == 0) << label;
    EXPECT_GT(label.size(), after.size()) << "the time follows the day";
    TestSupport::SaveScreenshot(TestSupport::Screenshot(screen), Shot("up-to-date-" + Narrow(W(language.culture))));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ScreensInLanguage,
    ::testing::Values(Language{L"en", "Your software is up to date. Last check: ", false},
                      Language{L"fr", "Votre logiciel est \xC3\xA0 jour. Derni\xC3\xA8re v\xC3\xA9rification : ", true}),
    [](const ::testing::TestParamInfo<Language>& info) { return Narrow(W(info.param.culture)); });

}  // namespace

