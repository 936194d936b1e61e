#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "handset/DeviceManager.h"
#include "portscan/Port.h"
#include "skinui/IDashboard.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"
#include "toolkit/SmartPtr.h"

class wxWindow;

namespace TestSupport {

// The main window of a plug-in test: the fixture may close it, as the
// program's own window closes itself.
class TestDashboardBase : public UIKit::IDashboard {
public:
    // The program's main window: 400 by 580, screens in a 400 by 408 place
    // under the 112 pixels of its head.
    TestDashboardBase();
    explicit TestDashboardBase(const wxRect& rect) : IDashboard(rect) {}
    void ExecuteMainThread(const TString<wchar_t>&) override {}
    void CloseApplication() override {}
    using IDashboard::SetClosing;
};

// A main window that records the screens it is asked for, in order ("back
// <screen>" for a return), and the status of the last one's delegate; a test's
// window shows them as far as its plug-in needs in Present and Return.
class RecordingDashboardBase : public TestDashboardBase {
public:
    using TestDashboardBase::TestDashboardBase;
    bool SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                       UIKit::IDataSource* dataSource) override;
    bool DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation animation) override;
    // The last screen asked for ("" before any).
    std::string Last() const { return slides.empty() ? std::string() : slides.back(); }

    std::vector<std::string> slides;
    std::string lastStatus;

protected:
    virtual void Present(const TString<wchar_t>& /*screen*/, UIKit::IDelegate* /*delegate*/,
                         UIKit::IDataSource* /*dataSource*/) {}
    virtual void Return(const TString<wchar_t>& /*screen*/) {}
};

// A UI plug-in loaded by the plug-in manager in a window under Xvfb, with
// what the dashboard's start-up does for it: the library modules, the paths
// (configuration, appearance packs, this test's own resources folder with its
// plug-ins), the appearance chosen as the command line chooses it, the
// built-in control generators and the main window; for the plug-ins that
// follow a modem, the simulated modem handed to the device layer. TearDown
// undoes it all in the program's order; a test's own TearDown releases what it
// holds of the plug-ins first, then calls this one.
class PluginGuiTest : public GuiTest {
protected:
    // The sample modem's serial number, as its port reports it.
    static constexpr unsigned long long kModemImei = 356938035643809ULL;

    // The modules' singletons and the paths; `appearances` holds the packs;
    // an empty `config` keeps the configuration path as it is.
    void StartModules(const std::string& config, const std::string& appearances);
    // Copies plug-in files (names in `dir`) into the resources' plug-in folder.
    ::testing::AssertionResult AddPlugins(const std::string& dir, std::initializer_list<const char*> names);
    // Copies one plug-in file, under `name` when one is given.
    ::testing::AssertionResult AddPlugin(const std::string& file, const std::string& name = std::string());
    // Selects the appearance (and the culture, when one is given) and loads
    // it; the built-in generators are registered after.
    ::testing::AssertionResult LoadAppearance(const TString<wchar_t>& appearance,
                                              const TString<wchar_t>& culture = TString<wchar_t>());
    // The window every screen goes to, as the program sets it; shown unless
    // a test wants it hidden. The fixture destroys it.
    void SetDashboard(TestDashboardBase* dashboard, bool show = true);
    // The program's own main window as the one every screen goes to; the
    // test closes it itself, the fixture forgets it.
    void SetMainWindow(UIKit::IDashboard* window);
    // The plug-in manager loads the plug-ins of the resources folder.
    void LoadPlugins();

    // The simulated modem started, the model database read where the
    // configuration path points (after StartModules, before the plug-ins
    // load), and the device layer's events going to the device controller as
    // the dashboard wires them.
    ::testing::AssertionResult StartModem(ModemSim::Options options = ModemSim::Options());
    // The modem's port as discovery leaves it, then taken by the device layer.
    void PlugModem(Detection::Features features);
    // The device layer loses the port and stops telling the controller; done
    // by TearDown when a test has not done it.
    void ForgetModem();
    ModemSim& Modem() { return *m_modem; }
    Devices::DeviceManager& DeviceLayer() { return *m_devices; }

    // What the screens show, as a user reads it (UTF-8): the appearance's
    // text for a label key, the label of the static text `name` inside
    // `screen` ("<missing>" without one), whether the control `name` is there
    // and shown.
    static std::string Str(const char* key);
    static std::string Text(wxWindow* screen, const wchar_t* name);
    static bool Shown(wxWindow* screen, const wchar_t* name);
    // A real click (XTest) at `at` in the window's own coordinates, the
    // pointer moved there first; what the click does is left to the event loop.
    static void ClickAt(wxWindow* window, const wxPoint& at);

    void TearDown() override;

    // The resources folder: plug-ins in its "plugins" folder.
    const TempDir& Ressources() const { return m_ressources; }

private:
    TempDir m_ressources{"pluginres"};
    std::unique_ptr<ModemSim> m_modem;
    Toolkit::smart_ptr<Devices::DeviceManager> m_devices;
    TestDashboardBase* m_window = nullptr;
    bool m_modules = false;
};

}  // namespace TestSupport
