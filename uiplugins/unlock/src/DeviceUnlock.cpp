// The device unlock plug-in's entry: the factory the plug-in manager calls,
// the module that owns the controller, the generators, the settings entry and
// the state.
#include "Screens.h"
#include "UnlockControler.h"
#include "skinui/App.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "skinui/TransitionManager.h"
#include "toolkit/LibModule.h"

namespace UIDeviceUnlock {

namespace {

const wchar_t* const c_mainScreen = L"UIDeviceUnlock::MainScreen";
const wchar_t* const c_settingsPanel = L"UIDeviceUnlock::DeviceUnlockSettings";
const wchar_t* const c_mainSettingScreen = L"UIDeviceUnlock::MainSettingScreen";
const wchar_t* const c_locksScreen = L"UIDeviceUnlock::FacilityLocksScreen";
const wchar_t* const c_transition = L"UIDeviceUnlock::TActivateMainState";

// The framework's generator pattern for the plug-in's own screens.
template <class Ctrl>
class ScreenGenerator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override {
        return new UIKit::ScreenDescriptor(node);
    }
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override {
        if (!descriptor.IsValid()) return nullptr;
        Ctrl* control = new Ctrl(parent, id != -1 ? id : descriptor->Id(), descriptor->Bounds());
        if (!control->LoadDescriptor(descriptor)) {
            control->Destroy();
            return nullptr;
        }
        if (!descriptor->Visible()) control->Hide();
        control->Enable(descriptor->Enable());
        return control;
    }
};

}  // namespace

class MainState : public UIKit::IState {
public:
    MainState() : IState(L"DeviceUnlock", L"UIDeviceUnlock::MainState") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter>) override {
        if (!visible) return true;
        if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
            dashboard->SlideToScreen(c_mainScreen, UIKit::AnimationSlideLeft, nullptr, nullptr);
        return true;
    }
    bool Deactivate() override {
        IState::Deactivate();
        return true;
    }
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override { return new MainState(); }
};

class DeviceUnlock : public UIKit::Plugin {
public:
    DeviceUnlock() : Plugin(L"deviceunlock") {}

    bool Activate() override {
        Plugin::Activate();
        if (!LoadDescriptor()) return false;
        Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
        if (factory.IsValid()) {
            factory->AddGenerator(c_mainScreen, new ScreenGenerator<MainScreen>());
            factory->AddGenerator(c_settingsPanel, new ScreenGenerator<DeviceUnlockSettingsPanelCtrl>());
            factory->AddGenerator(c_mainSettingScreen, new UIKit::ScreenCtrlGenerator());
            factory->AddGenerator(c_locksScreen, new ScreenGenerator<FacilityLockScreen>());
        }
        Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
        if (transitions.IsValid()) transitions->Add(c_transition, new TActivateMainState());
        LoadItems();
        Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
        if (controler.IsValid()) controler->Start();
        return true;
    }

    bool Deactivate() override {
        Plugin::Deactivate();
        if (!IsValid()) return true;
        Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
        if (controler.IsValid()) controler->Stop();
        Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
        if (factory.IsValid())
            for (const wchar_t* key : {c_mainScreen, c_settingsPanel, c_mainSettingScreen, c_locksScreen})
                factory->RemoveGenerator(key);
        Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
        if (transitions.IsValid()) transitions->Remove(c_transition);
        return true;
    }

    void GetSettingEntries(SettingEntries& entries) const override {
        entries.clear();
        entries.push_back(new UIKit::PluginSettingEntry(
            TString<wchar_t>(), Label("LB_DEVICEUNLOCK_TITLE"), 1,
            Toolkit::smart_ptr<UIKit::IDelegate>(new MainSettingsController())));
    }
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override { MainControler::CreateInstance(); }
    void Release() override { MainControler::ReleaseInstance(); }
};

}  // namespace UIDeviceUnlock

UIDeviceUnlock::LibModule* UIDeviceUnlockModule = nullptr;

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UIDeviceUnlock::DeviceUnlock();
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllUIDeviceUnlockModuleLoad() {
    if (UIDeviceUnlockModule != nullptr) return;
    UIDeviceUnlockModule = new UIDeviceUnlock::LibModule();
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Register(UIDeviceUnlockModule);
}

extern "C" __attribute__((visibility("default"))) void DllUIDeviceUnlockModuleUnload() {
    if (Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance())
        manager->Unregister(UIDeviceUnlockModule);
    delete UIDeviceUnlockModule;
    UIDeviceUnlockModule = nullptr;
}

namespace {
// The module is registered while the plug-in is mapped.
struct ModuleLifetime {
    ModuleLifetime() { DllUIDeviceUnlockModuleLoad(); }
    ~ModuleLifetime() { DllUIDeviceUnlockModuleUnload(); }
} s_lifetime;
}  // namespace
