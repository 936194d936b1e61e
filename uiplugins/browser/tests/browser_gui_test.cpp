// The plug-in browser over plug-ins really loaded by the plug-in manager:
// which plug-ins' thumbnails it lists and in which order, how its screen is
// entered, and what its activation registers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "PackFixture.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/ListCtrl.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/TransitionManager.h"
#include "skinui/UIUtil.h"
#include "testsupport/GuiTest.h"
#include "testsupport/PluginGuiTest.h"
#include "testsupport/SqlFiles.h"
#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;

// The names passed here are plain ASCII, so the locale conversion inside ToStdString cannot change
// them before they are compared.
std::string Narrow(const wxString& s) { return s.ToStdString(); }

// One string serves as namespace, plug-in name and prefix of the thumbnail's name, so
// Feature("alpha", ..., true) yields a control called alpha::Thumb. With thumb false the Templates
// element stays empty, which is the case of a loaded plug-in that has nothing to list.
std::string Feature(const std::string& name, const std::string& id, bool thumb) {
    std::string xml = "<Plugin namespace=\"" + name + "\" name=\"" + name + "\" id=\"" + id + "\"><Templates>";
    if (thumb)
        xml += "<Control class=\"" + name + "::Thumb\" name=\"" + name + "::Thumb\" bounds=\"0,0,390,40\"/>";
    return xml + "</Templates></Plugin>";
}

// The number goes into the class, the name and the link's label, so 3 gives UIShortcut::Thumb3.
// The shared id on each control is what later puts these rows together when the list sorts by
// identifier.
std::string ShortcutThumb(int n) {
    const std::string i = std::to_string(n);
    return "<Control class=\"UIShortcut::Thumb" + i + "\" name=\"UIShortcut::Thumb" + i + "\" id=\"PIdUIShortCut\" bounds=\"0,0,390,64\">"
           "<Template class=\"UIKit::StaticTextCtrl\" name=\"Link\" bounds=\"0,0,0,0\">"
           "<Label>https://site" + i + ".example.com/</Label></Template></Control>";
}

// The inner list must keep the name List, because the first test finds it below the screen by that
// name.
const char* const kBrowser =
    "<Plugin namespace=\"UIBrowser\" name=\"browser\" id=\"PIdBrowser\"><Templates>"
    "<Control class=\"UIBrowser::ToolBarButton\" name=\"UIBrowser::ToolBarButton\" id=\"ID_BROWSE\" bounds=\"76,8,44,44\"/>"
    "<Control class=\"UIBrowser::MainScreen\" name=\"UIBrowser::MainScreen\" bounds=\"0,0,400,408\">"
    "<Control class=\"UIKit::ListCtrl\" name=\"List\" bounds=\"0,0,400,408\"/></Control>"
    "<Control class=\"UIBrowser::ContainerListItemCtrl\" name=\"Row\" bounds=\"0,0,390,64\"/>"
    "</Templates></Plugin>";

// A main window that records the screens it is asked for.
class RecordingDashboard : public TestSupport::TestDashboardBase {
public:
    // Nothing is shown here: the call is noted as name and animation number, for example
    // "UIBrowser::MainScreen 0", and reported as done. A test that needs the real screen has to
    // hand over the delegate and data source and show it itself.
    bool SlideToScreen(const W& screen, UIKit::Animation animation, UIKit::IDelegate* d,
                       UIKit::IDataSource* source) override {
        slides.push_back(std::string(Toolkit::UTF8::ToUTF8(screen).c_str()) + " " + std::to_string(animation));
        delegate = d;
        dataSource = source;
        return true;
    }
    // Leaving a screen succeeds without a note, so slides counts entries alone.
    bool DismissToScreen(const W&, UIKit::Animation) override { return true; }
    std::vector<std::string> slides;
    // Both pointers are borrowed from the state that asked for the screen and are overwritten by
    // its next request. They may be used only while that state's controller lives.
    UIKit::IDelegate* delegate = nullptr;
    UIKit::IDataSource* dataSource = nullptr;
};

class BrowserTest : public TestSupport::PluginGuiTest {
protected:
    // The order matters: the skin pack is on disk before the modules are given its folder, and the
    // plug-in files and the appearance are in place before LoadPlugins runs.
    void SetUp() override {
        PluginGuiTest::SetUp();
        ASSERT_TRUE(TestSupport::GuiStarted());
        // Number 2 is left out on purpose of the data: a lookup that stopped at the first gap
        // would find Thumb1 and lose Thumb3.
        std::string shortcut = "<Plugin namespace=\"UIShortcut\" name=\"shortcut\" id=\"PIdUIShortCut\"><Templates>" +
                               ShortcutThumb(1) + ShortcutThumb(3) + "</Templates></Plugin>";
        // Each feature plug-in stands for one case. gamma does have a thumbnail, so its absence
        // from the list can come only from its identifier, while delta is absent because its skin
        // defines no thumbnail.
        SkinTest::WriteDirectoryPack(m_packs / "test.ar",
                                     {{"strings.en/", ""},
                                      {"strings.en/main.txt", "LB_UNUSED \"x\"\n"},
                                      {"alpha.xml", Feature("alpha", "PIdIContact", true)},
                                      {"beta.xml", Feature("beta", "PIdNothingKnown", true)},
                                      {"gamma.xml", Feature("gamma", "PIdLiveUpdate", true)},
                                      {"delta.xml", Feature("delta", "PIdIConnect", false)},
                                      {"browser.xml", kBrowser},
                                      {"shortcut.xml", shortcut}});
        StartModules(std::string(), m_packs.Path());
        // These four with the browser and the shortcut plug-in make the six plug-ins the first
        // test counts.
        ASSERT_TRUE(AddPlugins(BROWSERUI_TEST_PLUGINS, {"alpha.plugin", "beta.plugin", "gamma.plugin", "delta.plugin"}));
        ASSERT_TRUE(AddPlugin(BROWSERUI_PLUGIN_FILE, "browser-ui.plugin"));
        ASSERT_TRUE(AddPlugin(SHORTCUTUI_PLUGIN_FILE, "shortcut-ui.plugin"));
        ASSERT_TRUE(LoadAppearance(L"test"));
        m_dashboard = new RecordingDashboard();
        SetDashboard(m_dashboard, false);
        LoadPlugins();
    }

    // Takes the same path as a real entry, through the sequence manager, with an empty parameter
    // handle. Because it is recorded as a sequence, PreviousSequence can leave the browser again.
    bool EnterBrowser() {
        return UIKit::SequenceManager::GetInstance()->DoTransition(L"Browser", L"UIBrowser::TActivateMainState",
                                                                   Toolkit::smart_ptr<UIKit::IStateParameter>());
    }

    // What the data source gives each row, in row order.
    std::vector<std::string> Rows(UIKit::IDataSource& source) {
        std::vector<std::string> names;
        for (unsigned int i = 0; i < source.getRowCount(); ++i) {
            auto* row = new UIKit::ContainerListItemCtrl(m_dashboard, -1, wxRect(0, 0, 390, 64));
            // decorateItemAtRowIndex takes the index by non-const reference, so it gets a copy and
            // cannot disturb the loop.
            unsigned int index = i;
            source.decorateItemAtRowIndex(index, *row);
            // The name is copied before the row is destroyed. A row left without a client control
            // shows up as "<empty>" in the comparison instead of crashing the test.
            names.push_back(row->GetClientControl() ? Narrow(row->GetClientControl()->GetName()) : "<empty>");
            row->Destroy();
        }
        return names;
    }

    // A member, so that the folder lasts for the whole test and not just for SetUp.
    TestSupport::TempDir m_packs{"browserpacks"};
    RecordingDashboard* m_dashboard = nullptr;
};

TEST_F(BrowserTest, ListsTheThumbnailsOfFeaturePluginsInTheManagersOrder) {
    // The rows follow the manager's order of plug-ins, whatever its keys make of it.
    const std::map<std::string, std::vector<std::string>> thumbs = {
        {"alpha", {"alpha::Thumb"}},
        {"beta", {"beta::Thumb"}},
        {"shortcut", {"UIShortcut::Thumb1", "UIShortcut::Thumb3"}}};
    std::vector<std::string> expected;
    // gamma, delta and browser have no key in the map and add nothing, so the total is 1 + 1 + 2 =
    // 4 wherever the manager places them.
    for (const auto& entry : UIKit::PluginManager::GetInstance()->Plugins()) {
        auto it = thumbs.find(std::string(Toolkit::UTF8::ToUTF8(entry.second->Name()).c_str()));
        if (it != thumbs.end()) expected.insert(expected.end(), it->second.begin(), it->second.end());
    }
    // Checked before the comparison: if a plug-in failed to load, the expected and the listed rows
    // could shrink together and still agree.
    ASSERT_EQ(6u, UIKit::PluginManager::GetInstance()->Plugins().size());
    ASSERT_EQ(4u, expected.size());

    ASSERT_TRUE(EnterBrowser());
    ASSERT_EQ(std::vector<std::string>{"UIBrowser::MainScreen 0"}, m_dashboard->slides);
    ASSERT_NE(nullptr, m_dashboard->dataSource);
    // One controller is the screen's delegate and its data source.
    EXPECT_NE(nullptr, dynamic_cast<UIKit::ListCtrlDelegate*>(m_dashboard->delegate));
    // A cast to void* gives the start of the complete object. The two pointers are to different
    // bases of it and may hold different addresses, so they cannot be compared as they are.
    EXPECT_EQ(dynamic_cast<void*>(m_dashboard->delegate), dynamic_cast<void*>(m_dashboard->dataSource));
    // An identifier no symbolic name gives (-1) is listed; above 4 is not; a
    // plug-in without thumbnails and the browser itself give no row; the
    // shortcut plug-in gives the thumbnails its skin defines, in order.
    EXPECT_EQ(expected, Rows(*m_dashboard->dataSource));

    // The screen's list as the main window fills it: one row per thumbnail.
    UIKit::ScreenCtrl* screen = UIKit::ScreenManager::GetInstance()->Get(L"UIBrowser::MainScreen");
    ASSERT_NE(nullptr, screen);
    // The recording window stored these two without passing them on, so the test does it, before
    // Show lets the list ask for its rows.
    screen->SetDelegate(m_dashboard->delegate);
    screen->SetDataSource(m_dashboard->dataSource);
    screen->Show(true);
    auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(screen, L"List", true);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(4u, list->GetItems().size());
    // Only the first two names are checked below; alpha and beta take the last two places in an
    // order the test leaves open.
    std::vector<std::string> shown;
    for (UIKit::ListItemCtrl* row : list->GetItems()) {
        auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(row);
        ASSERT_NE(nullptr, container);
        ASSERT_NE(nullptr, container->GetClientControl());
        shown.push_back(Narrow(container->GetClientControl()->GetName()));
    }
    // Rows are ordered by their thumbnail's identifier as text, highest first:
    // the shortcut plug-in's (4, all alike, in their order) before those without one.
    EXPECT_EQ("UIShortcut::Thumb1", shown[0]);
    EXPECT_EQ("UIShortcut::Thumb3", shown[1]);
}

// Enters, leaves and enters again, then activates a state directly with visible set to false.
TEST_F(BrowserTest, EveryEntryCollectsAgainAndAHiddenEntryShowsNothing) {
    ASSERT_TRUE(EnterBrowser());
    // Whether the first entry's rows are still held: an address compared
    // would say nothing, a new one may take the old one's place.
    std::weak_ptr<const void> first = m_dashboard->dataSource->Lifetime();
    // Leaving first lets go of the first state, so that the second entry has to build its rows
    // anew.
    UIKit::SequenceManager::GetInstance()->PreviousSequence();
    ASSERT_TRUE(EnterBrowser());
    ASSERT_EQ(2u, m_dashboard->slides.size());
    EXPECT_TRUE(first.expired()) << "the first entry's rows are let go";
    EXPECT_FALSE(m_dashboard->dataSource->Lifetime().expired());
    EXPECT_EQ(4u, m_dashboard->dataSource->getRowCount());

    // Activated without being shown, the state asks for no screen.
    auto transition = UIKit::TransitionManager::GetInstance()->Get(L"UIBrowser::TActivateMainState");
    ASSERT_TRUE(transition.IsValid());
    Toolkit::smart_ptr<UIKit::IState> hidden = transition->DoTransition();
    // A hidden activation counts as success although the state does not become active; the slide
    // count stays at 2 from the two visible entries.
    EXPECT_TRUE(hidden->Activate(false, Toolkit::smart_ptr<UIKit::IStateParameter>()));
    EXPECT_EQ(2u, m_dashboard->slides.size());
    EXPECT_FALSE(hidden->Activated());
}

// Looks first at what the plug-in offers to the main window, then at its registrations before and
// after the manager unloads everything.
TEST_F(BrowserTest, OffersItsToolBarButtonAndTakesBackWhatItRegistered) {
    Toolkit::smart_ptr<UIKit::Plugin> browser;
    for (const auto& entry : UIKit::PluginManager::GetInstance()->Plugins())
        if (entry.second->Name() == W(L"browser")) browser = entry.second;
    ASSERT_TRUE(browser.IsValid());
    auto buttons = browser->GetToolbarButtonDescriptor();
    ASSERT_EQ(1u, buttons.size());
    EXPECT_EQ(W(L"UIBrowser::ToolBarButton"), buttons[0]->Class());
    // The browser must not offer a thumbnail of itself, or it would become a row in its own list.
    EXPECT_TRUE(browser->GetThumbDescriptor().empty());
    UIKit::Plugin::SettingEntries entries;
    browser->GetSettingEntries(entries);
    EXPECT_TRUE(entries.empty());

    auto factory = UIKit::CtrlFactory::GetInstance();
    const wchar_t* const keys[] = {L"UIBrowser::ContainerListItemCtrl", L"UIBrowser::ToolBarButton",
                                   L"UIBrowser::MainScreen"};
    // The keys are shown to be present before Unload; otherwise their absence afterwards would
    // prove nothing.
    for (const wchar_t* key : keys) EXPECT_TRUE(factory->GetGenerator(key).IsValid()) << Narrow(key);
    UIKit::PluginManager::GetInstance()->Unload();
    for (const wchar_t* key : keys) EXPECT_FALSE(factory->GetGenerator(key).IsValid()) << Narrow(key);
    EXPECT_FALSE(UIKit::TransitionManager::GetInstance()->Get(L"UIBrowser::TActivateMainState").IsValid());
    // Zero stands for the key without a number, 1 to 9 for the numbered ones. This also covers
    // numbers the test skin does not define, as only 1 and 3 have a template.
    for (int n = 0; n <= 9; ++n)
        EXPECT_FALSE(factory->GetGenerator(n == 0 ? W(L"UIShortcut::Thumb")
                                                  : W(L"UIShortcut::Thumb") + std::to_wstring(n))
                         .IsValid());
}

}  // namespace
