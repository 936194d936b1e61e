// The plug-in browser's entry: the factory the plug-in manager calls, the
// module, the generators, the state and the list's controller.
#include "Browser.h"

#include "skinui/App.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"
#include "toolkit/Logger.h"

namespace UIBrowser {

// These pointers to literals are constants set before any constructor runs, so the tables below
// can use them during static initialisation.
const wchar_t* const Browser::c_itemKey = L"UIBrowser::ContainerListItemCtrl";
const wchar_t* const Browser::c_toolBarKey = L"UIBrowser::ToolBarButton";
const wchar_t* const Browser::c_screenKey = L"UIBrowser::MainScreen";
const wchar_t* const Browser::c_transitionKey = L"UIBrowser::TActivateMainState";

namespace {

const UIKit::GeneratorRow c_generators[] = {
    {Browser::c_itemKey, UIKit::MakeGenerator<UIKit::ContainerListItemCtrlGenerator>},
    {Browser::c_toolBarKey, UIKit::MakeGenerator<UIKit::ButtonCtrlGenerator>},
    {Browser::c_screenKey, UIKit::MakeGenerator<UIKit::ScreenCtrlGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {Browser::c_transitionKey, UIKit::MakeTransition<TActivateMainState>},
};

// Has to stay below the two arrays it is built from, as objects in one source file are initialised
// in the order they are written.
const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

Browser::Browser() : Plugin(L"browser") {}

Browser::~Browser() = default;

// If the descriptor cannot be loaded, nothing has been registered yet and there is nothing to
// undo. The generators and the transition are registered before the items are loaded.
bool Browser::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    c_table.Register();
    LoadItems();
    return true;
}

bool Browser::Deactivate() {
    Plugin::Deactivate();
    // An invalid plug-in leaves the table alone and still reports success.
    if (!IsValid()) return true;
    c_table.Unregister();
    return true;
}

// Clearing removes whatever the caller's list held before, so the result is empty in any case.
void Browser::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors Browser::GetToolbarButtonDescriptor() const { return TemplateNamed(c_toolBarKey); }

// ---- the list

MainStateController::MainStateController() : ListCtrlDataSource(Browser::c_itemKey) {
    Toolkit::smart_ptr<UIKit::PluginManager> plugins = UIKit::PluginManager::GetInstance();
    // Without a plug-in manager the list simply has no rows.
    if (!plugins.IsValid()) return;
    // In the order of the manager's keys: identifier, then name.
    for (const auto& entry : plugins->Plugins()) {
        const Toolkit::smart_ptr<UIKit::Plugin>& plugin = entry.second;
        // The limit itself is included: identifier 4 is listed, 5 is not.
        if (!plugin.IsValid() || !plugin->IsValid() || plugin->Id() > c_lastFeatureId) continue;
        // A plug-in may offer several thumbnails or none, and each valid one becomes a row of its
        // own.
        for (const auto& thumb : plugin->GetThumbDescriptor())
            if (thumb.IsValid()) m_thumbs.push_back(thumb);
    }
}

bool MainStateController::shouldSortAtIndex(unsigned int&, bool& ascending) {
    ascending = false;
    return true;
}

void MainStateController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
    // A skin whose row is of another class shows empty rows rather than stop the program.
    if (container == nullptr) {
        TK_LOG(1, L"Browser rows must be containers; the row " << row << L" stays empty");
        return;
    }
    // A row beyond the collected thumbnails is left as it is.
    if (row < m_thumbs.size()) container->SetClientCtrl(m_thumbs[row]);
}

// The controller collects its thumbnails here, so they stay the same for as long as this state
// lives.
MainState::MainState() : IState(L"Browser", L"UIBrowser::MainState"), m_controller(new MainStateController()) {}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter>) {
    if (!visible) return true;
    // The controller is passed twice because it is both the delegate and the data source. These
    // are raw pointers, while m_controller keeps the object alive. Without a dashboard nothing is
    // shown, yet activation succeeds.
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(Browser::c_screenKey, UIKit::AnimationNone, m_controller.Get(), m_controller.Get());
    return true;
}

// Each transition makes a new state, and with it a new controller that reads the plug-ins again.
Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

}  // namespace UIBrowser

SKINUI_PLUGIN_ENTRY(Browser, UIBrowser::LibModule, new UIBrowser::Browser())
