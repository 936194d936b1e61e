#include "updateui/LiveUpdatePlugin.h"

#include "Labels.h"
#include "skinui/App.h"
#include "skinui/CtrlFactory.h"
#include "skinui/DCControler.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "updateui/LiveUpdateSettings.h"

namespace UILiveUpdate {

using W = TString<wchar_t>;

namespace {

const wchar_t* const c_generatorKeys[] = {
    L"UILiveUpdate::CheckUpdateListItemCtrl", L"UILiveUpdate::ToolBarButton",
    L"UILiveUpdate::ContainerListItemCtrl",   L"UILiveUpdate::Frequency",
    L"UILiveUpdate::CheckUpdateScreen",       L"UILiveUpdate::DownloadScreen",
    L"UILiveUpdate::FrequencyScreen",         L"UILiveUpdate::MainSettingScreen",
};
const wchar_t* const c_stateKey = L"UILiveUpdate::TActivateMainState";

Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator> MakeGenerator(size_t index) {
    switch (index) {
        case 0: return new CheckUpdateListItemCtrlGenerator();
        case 1: return new ThumbTinyGenerator();
        case 2: return new UIKit::ContainerListItemCtrlGenerator();
        case 3: return new UIKit::ListItemCtrlGenerator();
        case 4: return new UIKit::ScreenCtrlGenerator();
        case 5: return new DownloadScreenGenerator();
        case 6: return new FrequencyScreenGenerator();
        default: return new UIKit::ScreenCtrlGenerator();
    }
}

UIKit::Plugin::Descriptors TemplateList(const wchar_t* key) {
    UIKit::Plugin::Descriptors list;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (templates.IsValid()) {
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> found = templates->Get(key);
        if (found.IsValid()) list.push_back(found);
    }
    return list;
}

}  // namespace

// ---- plug-in -----------------------------------------------------------------------

LiveUpdate::LiveUpdate() : Plugin(L"liveupdate") {}

bool LiveUpdate::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    for (size_t i = 0; i < sizeof c_generatorKeys / sizeof c_generatorKeys[0]; ++i)
        if (factory.IsValid()) factory->AddGenerator(c_generatorKeys[i], MakeGenerator(i));
    if (UIKit::TransitionManager::GetInstance().IsValid())
        UIKit::TransitionManager::GetInstance()->Add(c_stateKey, new TActivateMainState());
    LoadItems();
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->Start();
    return true;
}

bool LiveUpdate::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->Stop();
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    for (const wchar_t* key : c_generatorKeys)
        if (factory.IsValid()) factory->RemoveGenerator(key);
    if (UIKit::TransitionManager::GetInstance().IsValid()) UIKit::TransitionManager::GetInstance()->Remove(c_stateKey);
    return true;
}

void LiveUpdate::GetSettingEntries(SettingEntries& entries) const {
    entries.clear();
    Toolkit::smart_ptr<UIKit::IDelegate> delegate(static_cast<UIKit::IDelegate*>(new MainSettingsController()));
    entries.push_back(new UIKit::PluginSettingEntry(W(), Label("LB_SETTINGS_LIVEUPDATE"), 1, delegate));
}

UIKit::Plugin::Descriptors LiveUpdate::GetThumbDescriptor() const { return TemplateList(L"UILiveUpdate::Thumb"); }

UIKit::Plugin::Descriptors LiveUpdate::GetToolbarButtonDescriptor() const {
    return TemplateList(L"UILiveUpdate::ToolBarButton");
}

// ---- module ------------------------------------------------------------------------

void LibModule::Initialize() {
    ILiveUpdateSettings::CreateInstance();
    MainControler::CreateInstance();
}

void LibModule::Release() {
    MainControler::ReleaseInstance();
    ILiveUpdateSettings::ReleaseInstance();
}

}  // namespace UILiveUpdate

// ---- entry points --------------------------------------------------------------------

namespace {
UILiveUpdate::LibModule* s_module = nullptr;
}

extern "C" void DllUILiveUpdateModuleLoad() {
    s_module = new UILiveUpdate::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(s_module);
}

extern "C" void DllUILiveUpdateModuleUnload() {
    if (s_module == nullptr) return;
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(s_module);
    delete s_module;
    s_module = nullptr;
}

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UILiveUpdate::LiveUpdate();
    return plugin.IsValid();
}

namespace {
// Mapping the plug-in registers its module; unmapping unregisters it.
struct PluginLifetime {
    PluginLifetime() { DllUILiveUpdateModuleLoad(); }
    ~PluginLifetime() { DllUILiveUpdateModuleUnload(); }
} s_lifetime;
}  // namespace
