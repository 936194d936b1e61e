/*
 * Drives plug-in screens in a GUI test against a recording dashboard and a simulated modem, then
 * takes it all down again. A test sets up modules and paths first, then copies plug-ins into the
 * folder below the resources path, loads an appearance, sets a dashboard and loads the plug-ins.
 * The modem is optional and is started before it is plugged. Much of this state is process-wide
 * (singletons, the main window, the appearance options), so TearDown() undoes it in a fixed order
 * for the next test.
 */
#include "testsupport/PluginGuiTest.h"

#include <sys/stat.h>

#include <wx/panel.h>
#include <wx/uiaction.h>

#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginManager.h"
#include "skinui/ScreenManager.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"
#include "handset/DeviceManager.h"
#include "handset/DriverManager.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/FoundModemPort.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace TestSupport {

namespace {

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(TString<char>(s)); }

std::string Narrow(const TString<wchar_t>& s) { return std::string(Toolkit::UTF8::ToUTF8(s)); }

}  // namespace

TestDashboardBase::TestDashboardBase() : IDashboard(wxRect(0, 0, 400, 580)) {
    // The panel spans y 112 to 520 (112 + 408) of the 580 high window, which leaves 60 pixels
    // below it. As a child window it is deleted with the dashboard.
    m_placeholder = new wxPanel(this, wxID_ANY, wxPoint(0, 112), wxSize(400, 408));
}

bool RecordingDashboardBase::SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation, UIKit::IDelegate* delegate,
                                           UIKit::IDataSource* dataSource) {
    slides.push_back(Narrow(screen));
    // Without a delegate, lastStatus keeps the text of an earlier slide.
    if (delegate != nullptr) lastStatus = Narrow(delegate->Status());
    Present(screen, delegate, dataSource);
    return true;
}

bool RecordingDashboardBase::DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation) {
    // Both directions share one list in call order; the prefix tells a return from a forward
    // slide.
    slides.push_back("back " + Narrow(screen));
    Return(screen);
    return true;
}

void PluginGuiTest::StartModules(const std::string& config, const std::string& appearances) {
    Toolkit::LibModuleManager::GetInstance()->Initialize(false);
    m_modules = true;
    auto paths = Toolkit::PathManager::GetInstance();
    // An empty config leaves the configuration path as it was.
    if (!config.empty()) paths->SetConfigurationPath(Wide(config));
    paths->SetApplicationAppearancesPath(Wide(appearances));
    paths->SetApplicationRessourcesPath(Wide(m_ressources.Path()));
    mkdir((m_ressources / "plugins").c_str(), 0700);
}

::testing::AssertionResult PluginGuiTest::AddPlugins(const std::string& dir, std::initializer_list<const char*> names) {
    // Stops at the first failure; plug-ins copied before it stay in the folder.
    for (const char* name : names) {
        auto copied = AddPlugin(dir + "/" + name, name);
        if (!copied) return copied;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PluginGuiTest::AddPlugin(const std::string& file, const std::string& name) {
    mkdir((m_ressources / "plugins").c_str(), 0700);
    // "build/sms.so" gives "sms.so". Without a slash, rfind() returns npos and npos + 1 wraps to
    // 0, so the whole string is the name.
    const std::string as = name.empty() ? file.substr(file.rfind('/') + 1) : name;
    if (!CopyFile(file, m_ressources / ("plugins/" + as)))
        return ::testing::AssertionFailure() << "cannot copy the plug-in " << file;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PluginGuiTest::LoadAppearance(const TString<wchar_t>& appearance,
                                                         const TString<wchar_t>& culture) {
    SetAppearanceOption(appearance);
    SetCultureOption(culture);
    if (!UIKit::Appearance::GetInstance()->Init())
        return ::testing::AssertionFailure() << "the appearance does not load";
    UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
    return ::testing::AssertionSuccess();
}

// Only a window given here is closed and destroyed by TearDown(); one passed to SetMainWindow()
// stays the caller's to delete.
void PluginGuiTest::SetDashboard(TestDashboardBase* dashboard, bool show) {
    m_window = dashboard;
    TestSupport::SetMainWindow(dashboard);
    if (show) dashboard->Show();
}

void PluginGuiTest::SetMainWindow(UIKit::IDashboard* window) { TestSupport::SetMainWindow(window); }

void PluginGuiTest::LoadPlugins() { UIKit::PluginManager::GetInstance()->Load(); }

::testing::AssertionResult PluginGuiTest::StartModem(ModemSim::Options options) {
    // The model database is found where the configuration path now points.
    Devices::DriverManager::ReleaseInstance();
    Devices::DriverManager::CreateInstance();
    m_modem.reset(new ModemSim(std::move(options)));
    if (!m_modem->Start()) return ::testing::AssertionFailure() << "the simulated modem does not start";
    m_devices = Devices::DeviceManager::GetInstance();
    m_devices->AddListener(UIKit::DCControler::GetInstance().StaticCast<Devices::DeviceEvent>());
    return ::testing::AssertionSuccess();
}

// Needs a successful StartModem() first, since it uses both m_modem and m_devices. ForgetModem()
// reports the same port number, 1, as lost.
void PluginGuiTest::PlugModem(Detection::Features features) {
    MarkModemPortFound(1, m_modem->Path(), kModemImei, features);
    m_devices->TakePort(1);
}

void PluginGuiTest::ForgetModem() {
    if (!m_devices.IsValid()) return;
    m_devices->OnPortLost(1);
    m_devices->RemoveListener(UIKit::DCControler::GetInstance().StaticCast<Devices::DeviceEvent>());
    // Dropping the pointer makes a second call return at once, so a test may call this before
    // TearDown() does.
    m_devices = Toolkit::smart_ptr<Devices::DeviceManager>();
}

std::string PluginGuiTest::Str(const char* key) {
    return Narrow(UIKit::Appearance::GetInstance()->GetStr(TString<char>(key)));
}

std::string PluginGuiTest::Text(wxWindow* screen, const wchar_t* name) {
    auto* text = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(screen, name, true);
    // The marker lets a test tell an absent control from one with an empty label.
    return text != nullptr ? Narrow(text->GetControlLabel()) : "<missing>";
}

bool PluginGuiTest::Shown(wxWindow* screen, const wchar_t* name) {
    wxWindow* w = UIKit::Util::FindControl<wxWindow>(screen, name, true);
    // IsShown() tells the window's own state: it can be true while a parent is hidden.
    return w != nullptr && w->IsShown();
}

void PluginGuiTest::ClickAt(wxWindow* window, const wxPoint& at) {
    wxUIActionSimulator input;
    // The point is relative to the window: (10, 5) in a window at (100, 50) moves the pointer to
    // (110, 55).
    input.MouseMove(window->GetScreenPosition() + at);
    // Lets the window handle the move before the button goes down. The click itself is still to be
    // processed when this returns.
    ProcessEvents();
    input.MouseClick();
}

void PluginGuiTest::TearDown() {
    ForgetModem();
    // A lost port's channel may still hold a job of the plug-in under test.
    if (auto manager = Devices::DeviceManager::GetInstance(); manager.IsValid()) manager->JoinRetired();
    // Handles events still queued while the plug-ins' code is loaded; after Unload() their
    // handlers would be gone.
    ProcessEvents();
    if (auto plugins = UIKit::PluginManager::GetInstance(); plugins.IsValid()) plugins->Unload();
    if (m_window != nullptr) {
        m_window->SetClosing();
        UIKit::ScreenManager::GetInstance()->Close();
        m_window->Destroy();
        // Destroy() may only schedule the deletion of a top-level window, so events run once more
        // before the modules are released.
        ProcessEvents();
        m_window = nullptr;
    }
    // The global pointer would otherwise outlive the window destroyed above.
    TestSupport::SetMainWindow(nullptr);
    if (m_modules) Toolkit::LibModuleManager::GetInstance()->Release(false);
    m_modules = false;
    SetAppearanceOption(TString<wchar_t>());
    SetCultureOption(TString<wchar_t>());
    m_modem.reset();
    GuiTest::TearDown();
}

}  // namespace TestSupport
