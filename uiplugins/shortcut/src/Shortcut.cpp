// The shortcut plug-in's entry: the factory the plug-in manager calls, the
// module, the thumbnail generators and the (empty) state.
#include "Shortcut.h"

#include <string>

#include "LinkOpener.h"
#include "Thumb.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"

UIShortcut::LibModule* UIShortcutModule = nullptr;

namespace UIShortcut {

const wchar_t* const Shortcut::c_thumbKeys[10] = {
    L"UIShortcut::Thumb",  L"UIShortcut::Thumb1", L"UIShortcut::Thumb2", L"UIShortcut::Thumb3",
    L"UIShortcut::Thumb4", L"UIShortcut::Thumb5", L"UIShortcut::Thumb6", L"UIShortcut::Thumb7",
    L"UIShortcut::Thumb8", L"UIShortcut::Thumb9"};
const wchar_t* const Shortcut::c_transitionKey = L"UIShortcut::TActivateMainState";

Shortcut::Shortcut() : Plugin(L"shortcut") {}

Shortcut::~Shortcut() {
    if (LinkOpener::Current() == m_opener) LinkOpener::SetCurrent(nullptr);
    delete m_opener;
}

bool Shortcut::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid())
        for (const wchar_t* key : c_thumbKeys) factory->AddGenerator(key, new ThumbGenerator());
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) transitions->Add(c_transitionKey, new TActivateMainState());
    LoadItems();
    // Where the thumbnails' clicks go; the reachability test runs on its thread.
    if (m_opener == nullptr) m_opener = new LinkOpener();
    LinkOpener::SetCurrent(m_opener);
    return true;
}

bool Shortcut::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid())
        for (const wchar_t* key : c_thumbKeys) factory->RemoveGenerator(key);
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) transitions->Remove(c_transitionKey);
    // Its worker ends before the plug-in's code can be unmapped.
    if (LinkOpener::Current() == m_opener) LinkOpener::SetCurrent(nullptr);
    delete m_opener;
    m_opener = nullptr;
    return true;
}

void Shortcut::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors Shortcut::GetThumbDescriptor() const {
    Descriptors list;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return list;
    for (int n = 1; n <= 9; ++n) {
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> thumb =
            templates->Get(TString<wchar_t>(L"UIShortcut::Thumb") + std::to_wstring(n));
        if (thumb.IsValid()) list.push_back(thumb);
    }
    return list;
}

UIKit::Plugin::Descriptors Shortcut::GetToolbarButtonDescriptor() const { return Descriptors(); }

Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> ThumbGenerator::DoCreateDescriptor(
    Toolkit::smart_ptr<UIKit::XMLNode> node) {
    return new UIKit::ButtonCtrlDescriptor(node);
}

UIKit::Control* ThumbGenerator::DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor,
                                                wxWindow* parent, int id) {
    if (!descriptor.IsValid()) return nullptr;
    Thumb* thumb = new Thumb(parent, id != -1 ? id : descriptor->Id(), descriptor->Bounds());
    if (!thumb->LoadDescriptor(descriptor)) {
        thumb->Destroy();
        return nullptr;
    }
    if (!descriptor->Visible()) thumb->Hide();
    thumb->Enable(descriptor->Enable());
    return thumb;
}

MainState::MainState() : IState(L"UIShortcut", L"UIShortcut::MainState") {}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    return true;
}

bool MainState::Deactivate() {
    IState::Deactivate();
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() { return new MainState(); }

}  // namespace UIShortcut

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UIShortcut::Shortcut();
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllUIShortcutModuleLoad() {
    if (UIShortcutModule != nullptr) return;
    UIShortcutModule = new UIShortcut::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(UIShortcutModule);
}

extern "C" __attribute__((visibility("default"))) void DllUIShortcutModuleUnload() {
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(UIShortcutModule);
    delete UIShortcutModule;
    UIShortcutModule = nullptr;
}

namespace {
// The module is registered while the plug-in is mapped.
struct ModuleLifetime {
    ModuleLifetime() { DllUIShortcutModuleLoad(); }
    ~ModuleLifetime() { DllUIShortcutModuleUnload(); }
} s_lifetime;
}  // namespace
