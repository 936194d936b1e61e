// The contacts plug-in's entry: the factory the plug-in manager calls, the
// module that owns the contact controller, and the keys it registers.
#include "ContactControler.h"
#include "Controls.h"
#include "Screens.h"
#include "States.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/Plugin.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/LibModule.h"

namespace UIIContact {

namespace {

using MainScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, MainScreen>;
using ContactListScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, ContactListScreen>;
using ContactEditScreenGenerator = UIKit::BuiltinGenerator<UIKit::ScreenDescriptor, ContactEditScreen>;
using ThumbGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, Thumb>;
using FeaturedButtonCtrlGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, FeaturedButtonCtrl>;
using ContactListItemCtrlGenerator = UIKit::BuiltinGenerator<UIKit::ButtonCtrlDescriptor, ContactListItemCtrl>;

const wchar_t* const c_generatorKeys[] = {
    L"UIIContact::MainScreen", L"UIIContact::ContactListScreen", L"UIIContact::ContactEditScreen",
    L"UIIContact::Thumb",      L"UIIContact::ToolBarButton",     L"UIIContact::ContactListItemCtrl"};
const wchar_t* const c_transitionKeys[] = {L"UIIContact::TActivateMainState",
                                           L"UIIContact::TActivateContactListState"};

UIKit::Plugin::Descriptors TemplateList(const wchar_t* key) {
    UIKit::Plugin::Descriptors out;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return out;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor = templates->Get(key);
    if (descriptor.IsValid()) out.push_back(descriptor);
    return out;
}

}  // namespace

class IContact : public UIKit::Plugin {
public:
    IContact() : Plugin(L"icontact") {}

    bool Activate() override {
        Plugin::Activate();
        if (!LoadDescriptor()) return false;
        if (Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance(); factory.IsValid()) {
            factory->AddGenerator(c_generatorKeys[0], new MainScreenGenerator());
            factory->AddGenerator(c_generatorKeys[1], new ContactListScreenGenerator());
            factory->AddGenerator(c_generatorKeys[2], new ContactEditScreenGenerator());
            factory->AddGenerator(c_generatorKeys[3], new ThumbGenerator());
            factory->AddGenerator(c_generatorKeys[4], new FeaturedButtonCtrlGenerator());
            factory->AddGenerator(c_generatorKeys[5], new ContactListItemCtrlGenerator());
        }
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid()) {
            transitions->Add(c_transitionKeys[0], new TActivateMainState());
            transitions->Add(c_transitionKeys[1], new TActivateContactListState());
        }
        LoadItems();
        if (Toolkit::smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
            controler->Start();
        return true;
    }

    bool Deactivate() override {
        Plugin::Deactivate();
        if (!IsValid()) return true;
        if (Toolkit::smart_ptr<ContactControler> controler = ContactControler::GetInstance(); controler.IsValid())
            controler->Stop();
        if (Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance(); factory.IsValid())
            for (const wchar_t* key : c_generatorKeys) factory->RemoveGenerator(key);
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid())
            for (const wchar_t* key : c_transitionKeys) transitions->Remove(key);
        return true;
    }

    void GetSettingEntries(SettingEntries& entries) const override { entries.clear(); }
    Descriptors GetThumbDescriptor() const override { return TemplateList(L"UIIContact::Thumb"); }
    Descriptors GetToolbarButtonDescriptor() const override { return TemplateList(L"UIIContact::ToolBarButton"); }
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override { ContactControler::CreateInstance(); }
    void Release() override { ContactControler::ReleaseInstance(); }
};

}  // namespace UIIContact

UIIContact::LibModule* UIIContactModule = nullptr;

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UIIContact::IContact();
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllInterfaceContactModuleLoad() {
    if (UIIContactModule != nullptr) return;
    UIIContactModule = new UIIContact::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance()) manager->Register(UIIContactModule);
}

extern "C" __attribute__((visibility("default"))) void DllInterfaceContactModuleUnload() {
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(UIIContactModule);
    delete UIIContactModule;
    UIIContactModule = nullptr;
}

namespace {
// The module is registered while the plug-in is mapped.
struct ModuleLifetime {
    ModuleLifetime() { DllInterfaceContactModuleLoad(); }
    ~ModuleLifetime() { DllInterfaceContactModuleUnload(); }
} s_lifetime;
}  // namespace
