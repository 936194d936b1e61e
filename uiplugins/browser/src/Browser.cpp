// The plug-in browser's entry: the factory the plug-in manager calls, the
// module, the generators, the state and the list's controller.
#include "Browser.h"

#include "skinui/App.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/Logger.h"

UIBrowser::LibModule* UIBrowserModule = nullptr;

namespace UIBrowser {

const wchar_t* const Browser::c_itemKey = L"UIBrowser::ContainerListItemCtrl";
const wchar_t* const Browser::c_toolBarKey = L"UIBrowser::ToolBarButton";
const wchar_t* const Browser::c_screenKey = L"UIBrowser::MainScreen";
const wchar_t* const Browser::c_transitionKey = L"UIBrowser::TActivateMainState";

Browser::Browser() : Plugin(L"browser") {}

Browser::~Browser() = default;

bool Browser::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid()) {
        factory->AddGenerator(c_itemKey, new UIKit::ContainerListItemCtrlGenerator());
        factory->AddGenerator(c_toolBarKey, new UIKit::ButtonCtrlGenerator());
        factory->AddGenerator(c_screenKey, new UIKit::ScreenCtrlGenerator());
    }
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) transitions->Add(c_transitionKey, new TActivateMainState());
    LoadItems();
    return true;
}

bool Browser::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid()) {
        factory->RemoveGenerator(c_itemKey);
        factory->RemoveGenerator(c_toolBarKey);
        factory->RemoveGenerator(c_screenKey);
    }
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) transitions->Remove(c_transitionKey);
    return true;
}

void Browser::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors Browser::GetToolbarButtonDescriptor() const {
    Descriptors list;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return list;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> button = templates->Get(c_toolBarKey);
    if (button.IsValid()) list.push_back(button);
    return list;
}

// ---- the list

MainStateController::MainStateController() : ListCtrlDataSource(Browser::c_itemKey) {
    Toolkit::smart_ptr<UIKit::PluginManager> plugins = UIKit::PluginManager::GetInstance();
    if (!plugins.IsValid()) return;
    // In the order of the manager's keys: identifier, then name.
    for (const auto& entry : plugins->Plugins()) {
        const Toolkit::smart_ptr<UIKit::Plugin>& plugin = entry.second;
        if (!plugin.IsValid() || !plugin->IsValid() || plugin->Id() > c_lastFeatureId) continue;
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
    if (row < m_thumbs.size()) container->SetClientCtrl(m_thumbs[row]);
}

MainState::MainState() : IState(L"Browser", L"UIBrowser::MainState"), m_controller(new MainStateController()) {}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter>) {
    if (!visible) return true;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(Browser::c_screenKey, UIKit::AnimationNone, m_controller.Get(), m_controller.Get());
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() { return new MainState(); }

}  // namespace UIBrowser

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UIBrowser::Browser();
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllBrowserModuleLoad() {
    if (UIBrowserModule != nullptr) return;
    UIBrowserModule = new UIBrowser::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(UIBrowserModule);
}

extern "C" __attribute__((visibility("default"))) void DllBrowserModuleUnload() {
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(UIBrowserModule);
    delete UIBrowserModule;
    UIBrowserModule = nullptr;
}

namespace {
// The module is registered while the plug-in is mapped.
struct ModuleLifetime {
    ModuleLifetime() { DllBrowserModuleLoad(); }
    ~ModuleLifetime() { DllBrowserModuleUnload(); }
} s_lifetime;
}  // namespace
