// The unlock plug-in loaded by the plug-in manager in a window under Xvfb:
// from its settings entry to the code entry of a lock of the simulated modem,
// with the code typed for real.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/uiaction.h>

#include <thread>

#include "handset/DeviceManager.h"
#include "portscan/Port.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDataSource.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/IDashboard.h"
#include "skinui/IDelegate.h"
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

std::string Narrow(const W& s) { return std::string(Toolkit::UTF8::ToUTF8(s)); }

// A main window that records the screens it is asked for and shows them.
class TestDashboard : public TestSupport::RecordingDashboardBase {
public:
    std::vector<std::string> messages;  // the status of every message screen, in order
    W current;

protected:
    void Present(const W& screen, UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource) override {
        if (delegate != nullptr) {
            if (Narrow(screen) == "UICommonCtrls::ErrorScreen") messages.push_back(lastStatus);
            delegate->SetPreviousScreen(current);
        }
        UIKit::ScreenCtrl* shown = UIKit::ScreenManager::GetInstance()->Get(screen);
        if (shown != nullptr) {
            if (m_currentScreen != nullptr && m_currentScreen != shown) m_currentScreen->Show(false);
            shown->SetDelegate(delegate);
            shown->SetDataSource(dataSource);
            shown->Show(true);
            m_currentScreen = shown;
            current = screen;
        }
    }
};

class UnlockGuiTest : public TestSupport::PluginGuiTest {
protected:
    void SetUp() override {
        PluginGuiTest::SetUp();
        ASSERT_TRUE(TestSupport::GuiStarted());
        StartModules(TestSupport::ConfigDir(), MD_STAGE_RESSOURCES_DIR);
        ASSERT_TRUE(StartModem());
        ASSERT_TRUE(AddPlugins(std::string(MD_STAGE_RESSOURCES_DIR) + "/plugins", {"unlock-ui.plugin"}));
        ASSERT_TRUE(LoadAppearance(L"standard"));
        m_dashboard = new TestDashboard();
        SetDashboard(m_dashboard);
        LoadPlugins();
        ASSERT_EQ(1u, UIKit::PluginManager::GetInstance()->Plugins().size());
    }

    void TearDown() override {
        // The entry goes with the modem gone, before the plug-ins are.
        ForgetModem();
        TestSupport::ProcessEvents();
        m_entry = Toolkit::smart_ptr<UIKit::IDelegate>();
        PluginGuiTest::TearDown();
    }

    // The modem's port as discovery leaves it, then found by the device layer.
    void PlugModem() { PluginGuiTest::PlugModem(0x1000B); }

    // The settings entry the settings screen lists, opened, and its one row picked.
    void OpenLockList() {
        UIKit::Plugin::SettingEntries entries;
        UIKit::PluginManager::GetInstance()->Plugins().begin()->second->GetSettingEntries(entries);
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(Str("LB_DEVICEUNLOCK_TITLE"), Narrow(entries[0]->Label()));
        m_entry = entries[0]->Delegate();
        m_entry->doMakeScreenAndDisplay(nullptr);
        auto* rows = dynamic_cast<UIKit::IDataSource*>(m_entry.Get());
        ASSERT_NE(nullptr, rows);
        ASSERT_EQ(1u, rows->getRowCount());
        rows->doSelectedIndex(0);
    }

    UIKit::ScreenCtrl* CodeScreen() {
        return UIKit::ScreenManager::GetInstance()->Get(L"UIDeviceUnlock::DeviceUnlockSettings");
    }

    void Lock(const char* facility, bool on) {
        Modem().Control(std::string("{\"op\":\"lock\",\"facility\":\"") + facility + "\",\"on\":" +
                      (on ? "true" : "false") + "}");
    }

    bool LockOn(const char* facility) {
        return Modem().Get("locks").find(std::string("\"") + facility + "\": {\"on\": true") != std::string::npos;
    }

    // Types `code` into the code field for real, then presses OK when it is enabled.
    void TypeCode(UIKit::ScreenCtrl* screen, const std::string& code) {
        auto* field = UIKit::Util::FindControl<UIKit::EditTextCtrl>(screen, L"PIN", true);
        ASSERT_NE(nullptr, field);
        field->GetTextControl()->SetFocus();
        TestSupport::ProcessEvents();
        wxUIActionSimulator input;
        input.Text(code.c_str());
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Narrow(field->GetControlLabel()) == code; }));
    }

    wxWindow* OkButton(UIKit::ScreenCtrl* screen) { return UIKit::Util::FindControl<wxWindow>(screen, 8014, true); }

    void Click(wxWindow* button) { ClickAt(button, wxPoint(20, 18)); }

    const TestSupport::TempDir& m_res = Ressources();
    TestDashboard* m_dashboard = nullptr;
    Toolkit::smart_ptr<UIKit::IDelegate> m_entry;
};

TEST_F(UnlockGuiTest, AWrongCodeIsRefusedAndTheRightOneLiftsTheLock) {
    Lock("PN", true);
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); },
                                        std::chrono::seconds(30)));

    // The only active lock's code entry opens at once.
    OpenLockList();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return !m_dashboard->slides.empty() && m_dashboard->slides.back() == "UIDeviceUnlock::DeviceUnlockSettings"; },
        std::chrono::seconds(30)));
    UIKit::ScreenCtrl* screen = CodeScreen();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(Str("LB_CODE_TITLE") + Str("LB_PH_NETPIN"), Text(screen, L"PINLabel"));
    wxWindow* ok = OkButton(screen);
    ASSERT_NE(nullptr, ok);
    EXPECT_FALSE(ok->IsEnabled());

    // Too short, then a wrong code the modem refuses.
    TypeCode(screen, "123");
    EXPECT_FALSE(ok->IsEnabled());
    auto* field = UIKit::Util::FindControl<UIKit::EditTextCtrl>(screen, L"PIN", true);
    field->SetControlLabel(W());
    TypeCode(screen, "87654321");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ok->IsEnabled(); }));
    wxImage shot = TestSupport::Screenshot(m_dashboard);
    if (const char* keep = getenv("MD_KEEP_SCREENSHOTS"))
        TestSupport::SaveScreenshot(shot, std::string(keep) + "/unlock_code.png");
    Click(ok);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return !m_dashboard->slides.empty() && m_dashboard->slides.back() == "UICommonCtrls::ErrorScreen"; },
        std::chrono::seconds(30)));
    EXPECT_EQ(Str("LB_DEVICEUNLOCK_FAILED"), m_dashboard->lastStatus);
    // The code left the cached screen.
    EXPECT_EQ("", Narrow(field->GetControlLabel()));
    EXPECT_TRUE(LockOn("PN"));

    // Again, with the right code: no message, and the lock is gone.
    OpenLockList();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return m_dashboard->slides.back() == "UIDeviceUnlock::DeviceUnlockSettings"; }, std::chrono::seconds(30)));
    TypeCode(screen, "12341234");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ok->IsEnabled(); }));
    const size_t messagesBefore = m_dashboard->messages.size();
    Click(ok);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !LockOn("PN"); }, std::chrono::seconds(30)));
    EXPECT_EQ("", Narrow(field->GetControlLabel()));

    // The next opening asks the modem again (once the result has come back):
    // no lock is left, and that is the only message shown since OK.
    ASSERT_TRUE(TestSupport::WaitForGui([&] {
        const std::string& last = m_dashboard->slides.back();
        if (last == "UICommonCtrls::ErrorScreen") return true;
        if (last != "UIDeviceUnlock::FacilityLocksScreen") OpenLockList();
        return false;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(Str("LB_DEVICEUNLOCK_NO_LOCK_FOUND"), m_dashboard->lastStatus);
    // Openings piled up while the list is asked may each say so; nothing else
    // was said since OK.
    ASSERT_LT(messagesBefore, m_dashboard->messages.size());
    for (size_t i = messagesBefore; i < m_dashboard->messages.size(); ++i)
        EXPECT_EQ(Str("LB_DEVICEUNLOCK_NO_LOCK_FOUND"), m_dashboard->messages[i]) << i;
}

// Closing while the modem holds the answer to the lock query: the list's
// screen goes and the plug-in stops without the GUI thread waiting for the
// modem.
TEST_F(UnlockGuiTest, TheLockListGoesWhileTheModemHoldsTheQuery) {
    Lock("PN", true);
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); },
                                        std::chrono::seconds(30)));
    TestSupport::ScopedCaptureLogger log;
    // Held until the test lets it go, however slow the machine; the query
    // itself gives up on a silent modem only after its limit.
    ASSERT_TRUE(Modem().AddRules(R"([{"match": "^AT\\+CLCK", "delay_ms": 600000, "times": 1}])"));
    auto ended = [&] { return log->Has(L"no reply line within"); };
    auto holding = [&] { return Modem().IsAnswering(); };
    auto guiAnswers = [] {
        auto ticked = std::make_shared<bool>(false);
        wxTheApp->CallAfter([ticked] { *ticked = true; });
        return TestSupport::WaitForGui([&] { return *ticked; });
    };
    OpenLockList();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return !m_dashboard->slides.empty() && m_dashboard->slides.back() == "UIDeviceUnlock::FacilityLocksScreen"; }));
    ASSERT_TRUE(TestSupport::WaitForGui(holding, std::chrono::seconds(30))) << "the query never reached the modem";

    UIKit::ScreenCtrl* list = UIKit::ScreenManager::GetInstance()->Get(L"UIDeviceUnlock::FacilityLocksScreen");
    ASSERT_NE(nullptr, list);
    list->Destroy();
    ASSERT_TRUE(guiAnswers());
    EXPECT_FALSE(ended()) << "the screen waited for the modem's answer when it went";
    UIKit::PluginManager::GetInstance()->Unload();
    ASSERT_TRUE(guiAnswers());
    EXPECT_FALSE(ended()) << "the plug-in's stop waited for the modem's answer";
    EXPECT_TRUE(holding());

    ASSERT_TRUE(Modem().Release());
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return !holding(); }, std::chrono::seconds(30)));
}

TEST_F(UnlockGuiTest, AModemWithoutLocksSaysSo) {
    PlugModem();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return UIKit::DCControler::GetInstance()->GetSelectedDevice().IsValid(); },
                                        std::chrono::seconds(30)));
    OpenLockList();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return !m_dashboard->slides.empty() && m_dashboard->slides.back() == "UICommonCtrls::ErrorScreen"; },
        std::chrono::seconds(30)));
    EXPECT_EQ(Str("LB_DEVICEUNLOCK_NO_LOCK_FOUND"), m_dashboard->lastStatus);
}

}  // namespace
