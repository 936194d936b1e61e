#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "skinui/IDashboard.h"
#include "testsupport/GuiTest.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/TestEnv.h"

namespace TestSupport {

// The main window of a plug-in test: the fixture may close it, as the
// program's own window closes itself.
class TestDashboardBase : public UIKit::IDashboard {
public:
    explicit TestDashboardBase(const wxRect& rect) : IDashboard(rect) {}
    void ExecuteMainThread(const TString<wchar_t>&) override {}
    void CloseApplication() override {}
    using IDashboard::SetClosing;
};

// A UI plug-in loaded by the plug-in manager in a window under Xvfb, with
// what the dashboard's start-up does for it: the library modules, the paths
// (configuration, appearance packs, this test's own resources folder with its
// plug-ins), the appearance chosen as the command line chooses it, the
// built-in control generators and the main window. TearDown undoes it all in
// the program's order; a test's own TearDown releases what it holds of the
// plug-ins first, then calls this one.
class PluginGuiTest : public GuiTest {
protected:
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
    void TearDown() override;

    // The resources folder: plug-ins in its "plugins" folder.
    const TempDir& Ressources() const { return m_ressources; }

private:
    TempDir m_ressources{"pluginres"};
    TestDashboardBase* m_window = nullptr;
    bool m_modules = false;
};

}  // namespace TestSupport
