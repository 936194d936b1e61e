// The firmware plug-in loaded by the plug-in manager in a window under Xvfb:
// its tool-bar button and screen follow a modem found over the simulated
// modem, the stand-in flasher picks a file, and the flashing shows its phases.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/panel.h>

#include <thread>

#include "handset/DeviceManager.h"
#include "portscan/Port.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/IDashboard.h"
#include "skinui/IDelegate.h"
#include "skinui/PanelCtrl.h"
#include "skinui/PluginManager.h"
#include "skinui/ScreenManager.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/GuiTest.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/ModemSim.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;

// A main window that records the screens it is asked for and shows them.
class TestDashboard : public TestSupport::RecordingDashboardBase {
protected:
    void Present(const W& screen, UIKit::IDelegate*, UIKit::IDataSource*) override {
        UIKit::ScreenCtrl* shown = UIKit::ScreenManager::GetInstance()->Get(screen);
        if (shown != nullptr) {
            shown->Show(true);
            m_currentScreen = shown;
        }
    }
};

class FirmwareGuiTest : public TestSupport::PluginGuiTest {
protected:
    void SetUp() override {
        PluginGuiTest::SetUp();
        ASSERT_TRUE(TestSupport::GuiStarted());
        unsetenv("MODEMFLASHER_RESULT");
        setenv("MODEMFLASHER_STEP_MS", "2", 1);
        StartModules(TestSupport::ConfigDir(), MD_STAGE_RESSOURCES_DIR);
        ASSERT_TRUE(StartModem());
        mkdir((m_res / "firmwares").c_str(), 0700);
        ASSERT_TRUE(AddPlugins(std::string(MD_STAGE_RESSOURCES_DIR) + "/plugins",
                               {"firmware-ui.plugin", "modemflasher.plugin"}));
        ASSERT_TRUE(TestSupport::CopyFile(std::string(MD_STAGE_RESSOURCES_DIR) + "/firmwares/UM3G_11.609.00.00.00.fw",
                                          FirmwareFile()));
        ASSERT_TRUE(LoadAppearance(L"standard"));
        m_dashboard = new TestDashboard();
        SetDashboard(m_dashboard);
        LoadPlugins();
        ASSERT_EQ(1u, UIKit::PluginManager::GetInstance()->Plugins().size());
    }

    void TearDown() override {
        PluginGuiTest::TearDown();
        unsetenv("MODEMFLASHER_STEP_MS");
        unsetenv("MODEMFLASHER_RESULT");
        unsetenv("MODEMFLASHER_HOLD");
    }

    // The modem's port as discovery leaves it, then found by the device layer.
    void PlugModem() { PluginGuiTest::PlugModem(0x1020B); }

    // The tool-bar button as the dashboard's tool bar makes it.
    UIKit::Control* MakeButton() {
        auto descriptors = UIKit::PluginManager::GetInstance()->Plugins().begin()->second->GetToolbarButtonDescriptor();
        if (descriptors.size() != 1) return nullptr;
        return UIKit::CtrlFactory::GetInstance()->CreateControl(descriptors[0], m_dashboard, -1);
    }

    UIKit::ScreenCtrl* Screen() { return UIKit::ScreenManager::GetInstance()->Get(L"UIFirmwareUpgrade::MainScreen"); }

    // The button alternates between its images.
    bool Blinks(UIKit::Control* button) {
        int changes = 0;
        bool last = button->IsSelected();
        TestSupport::WaitForGui([&] {
            if (button->IsSelected() != last) {
                last = !last;
                ++changes;
            }
            return changes >= 2;
        });
        return changes >= 2;
    }

    std::string Transcript() {
        std::string all;
        for (const auto& l : Modem().CommandsOn(1)) all += l + "\n";
        return all;
    }

    // How often the modem was asked for its firmware version.
    size_t Checks() {
        std::vector<std::string> lines = Modem().CommandsOn(1);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string("AT%IFWR")));
    }

    void ClickOk(wxWindow* screen) {
        wxWindow* ok = UIKit::Util::FindControl<wxWindow>(screen, L"ButtonOk", true);
        ASSERT_NE(nullptr, ok);
        ClickAt(ok, wxPoint(20, 18));
    }

    std::string FirmwareFile() const { return m_res / "firmwares/UM3G_11.609.00.00.00.fw"; }

    const TestSupport::TempDir& m_res = Ressources();
    TestDashboard* m_dashboard = nullptr;
};

TEST_F(FirmwareGuiTest, AnAvailableUpgradeIsFlashedWithItsPhasesShown) {
    UIKit::Control* button = MakeButton();
    ASSERT_NE(nullptr, button);
    EXPECT_FALSE(button->IsShown());
    UIKit::ScreenCtrl* screen = Screen();
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    EXPECT_EQ(Str("LB_SEARCH_DEVICE"), Text(screen, L"LabelInfo"));

    // The background check at the modem's arrival finds the shipped file.
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return button->IsShown(); }, std::chrono::seconds(30)))
        << Transcript();
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_TRUE(Blinks(button));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Shown(screen, L"ButtonOk"); }));
    EXPECT_EQ(Str("LB_FIRMWARE_NEWFIRM"), Text(screen, L"InfoText"));
    // The background check; and the shown screen's own, when the modem's
    // arrival reached the screen before the background check's answer did
    // (on a loaded machine it may).
    const size_t checks = Checks();
    EXPECT_TRUE(checks == 1u || checks == 2u) << checks << "\n" << Transcript();

    // Pressing OK for real starts the flashing; it waits at the flashing phase.
    std::string hold = m_res / "hold";
    TestSupport::WriteFile(hold, "");
    setenv("MODEMFLASHER_HOLD", hold.c_str(), 1);
    ClickOk(screen);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Text(screen, L"LabelInfo") == Str("LB_FIRMWARE_PROGRESS_FLASH"); },
                                        std::chrono::seconds(30)));
    EXPECT_TRUE(Shown(screen, L"progressBar"));
    EXPECT_FALSE(Shown(screen, L"ButtonOk"));
    EXPECT_EQ(Str("LB_FIRMWARE_NOUNPLUG"), Text(screen, L"InfoText"));
    wxImage shot = TestSupport::Screenshot(m_dashboard);
    if (const char* keep = getenv("MD_KEEP_SCREENSHOTS"))
        TestSupport::SaveScreenshot(shot, std::string(keep) + "/firmware_flashing.png");

    // The modem goes while the library flashes: the button goes, the progress stays.
    std::thread unplug([&] { DeviceLayer().OnPortLost(1); });
    bool hidden = TestSupport::WaitForGui([&] { return !button->IsShown(); }, std::chrono::seconds(30));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(Str("LB_FIRMWARE_PROGRESS_FLASH"), Text(screen, L"LabelInfo"));
    EXPECT_TRUE(Shown(screen, L"progressBar"));

    unlink(hold.c_str());
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return Text(screen, L"InfoText") == Str("LB_FIRMWARE_FINISH"); },
                                        std::chrono::seconds(30)));
    EXPECT_FALSE(Shown(screen, L"ButtonOk"));
    unplug.join();
}

// A flash run to its end with the modem in place: each phase is shown on the
// way, the finished text at the end, and the button no longer calls for an
// upgrade that was made.
TEST_F(FirmwareGuiTest, AFinishedFlashShowsItsPhasesAndStopsTheButtonBlinking) {
    setenv("MODEMFLASHER_STEP_MS", "150", 1);  // 1.65 s a phase, beside the screen's 500 ms polls
    UIKit::Control* button = MakeButton();
    ASSERT_NE(nullptr, button);
    UIKit::ScreenCtrl* screen = Screen();
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Shown(screen, L"ButtonOk"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(Blinks(button));
    ClickOk(screen);
    std::set<std::string> seen;
    const bool finished = TestSupport::WaitForGui(
        [&] {
            if (Shown(screen, L"progressBar")) seen.insert(Text(screen, L"LabelInfo"));
            return Text(screen, L"InfoText") == Str("LB_FIRMWARE_FINISH");
        },
        std::chrono::seconds(60));
    unsetenv("MODEMFLASHER_STEP_MS");
    ASSERT_TRUE(finished) << Text(screen, L"InfoText");
    for (const char* phase : {"LB_FIRMWARE_PROGRESS_INIT", "LB_FIRMWARE_PROGRESS_DOWNLOAD", "LB_FIRMWARE_PROGRESS_FLASH",
                              "LB_FIRMWARE_PROGRESS_FINALIZE"})
        EXPECT_EQ(1u, seen.count(Str(phase))) << phase;
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !button->IsShown(); }));
    EXPECT_FALSE(Blinks(button));

    // Enter on the finished screen (the OK button hidden) starts nothing: it
    // showed an update running for good.
    wxCommandEvent enter(UIKit::PanelCtrl::EVT_KEYPRESSED_ENTER);
    screen->GetEventHandler()->ProcessEvent(enter);
    TestSupport::ProcessEvents();
    EXPECT_EQ(Str("LB_FIRMWARE_FINISH"), Text(screen, L"InfoText"));
    EXPECT_FALSE(Shown(screen, L"progressBar"));
}

// The screen's own check (shown with a modem whose firmware it has not seen)
// waits on the modem's answer off the screen: the screen can go meanwhile
// without the GUI thread waiting for the modem.
TEST_F(FirmwareGuiTest, TheScreenGoesWhileTheModemHoldsItsCheck) {
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); },
                                        std::chrono::seconds(30)));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Checks() == 1; }, std::chrono::seconds(30))) << Transcript();
    TestSupport::ScopedCaptureLogger log;
    // Held until the test lets it go, however slow the machine.
    ASSERT_TRUE(Modem().AddRules(R"([{"match": "^AT%IFWR$", "delay_ms": 600000, "times": 1}])"));
    auto holding = [&] { return Modem().IsAnswering(); };
    UIKit::ScreenCtrl* screen = Screen();
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    EXPECT_EQ(Str("LB_FIRMWARE_SEARCH"), Text(screen, L"LabelInfo"));
    ASSERT_TRUE(TestSupport::WaitForGui(holding, std::chrono::seconds(30))) << "the check never reached the modem";

    screen->Destroy();
    auto ticked = std::make_shared<bool>(false);
    wxTheApp->CallAfter([ticked] { *ticked = true; });
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return *ticked; }));
    // The check gives up on a silent modem after a while of its own: had the
    // screen waited for it, it would have ended by now.
    EXPECT_FALSE(log->Has(L"Error during send AT%IFWR")) << "the screen waited for the modem's answer when it went";
    EXPECT_TRUE(holding());
    ASSERT_TRUE(Modem().Release());
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !holding(); }, std::chrono::seconds(30)));
    EXPECT_EQ(2u, Checks());
}

TEST_F(FirmwareGuiTest, AFailingFlashShowsItsErrorText) {
    UIKit::ScreenCtrl* screen = Screen();
    ASSERT_NE(nullptr, screen);
    screen->Show(true);
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Shown(screen, L"ButtonOk"); }, std::chrono::seconds(30)));
    setenv("MODEMFLASHER_RESULT", "5", 1);
    ClickOk(screen);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return !m_dashboard->slides.empty() && m_dashboard->slides.back() == "UICommonCtrls::ErrorScreen"; },
        std::chrono::seconds(30)));
    EXPECT_EQ(Str("LB_FIRMWARE_ERROR_DOWNLOAD"), m_dashboard->lastStatus);
    // The file was forgotten: showing the screen again (once the update's
    // worker has returned) checks anew.
    size_t checks = Checks();
    EXPECT_TRUE(TestSupport::WaitForGui([&] {
        if (Checks() > checks) return true;
        screen->Show(false);
        screen->Show(true);
        return false;
    }, std::chrono::seconds(30)));
}

}  // namespace
