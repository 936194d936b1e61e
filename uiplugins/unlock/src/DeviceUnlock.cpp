// The device unlock plug-in's entry: the factory the plug-in manager calls,
// the module that owns the controller, the generators, the settings entry and
// the state.
#include "Screens.h"
#include "UnlockControler.h"
#include "skinui/App.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "skinui/PluginTable.h"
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
        return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::ScreenDescriptor(node));
    }
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override {
        return UIKit::MakeControl<Ctrl>(descriptor, parent, id);
    }
};

}  // namespace

class MainState : public UIKit::IState {
public:
    MainState() : IState(L"DeviceUnlock", L"UIDeviceUnlock::MainState") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter>) override {
        // Being hidden needs no screen change, so this reports success without touching the
        // dashboard.
        if (!visible) return true;
        // Without a dashboard the state still counts as active; only the slide to the main screen
        // is left out.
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
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new MainState());
    }
};

namespace {

// These names are the ones SlideToScreen is called with, some of them spelled out again as
// literals in UnlockControler.cpp, so a rename has to be made in both places. The main setting
// screen uses the framework's own generator because it needs no class of its own here.
const UIKit::GeneratorRow c_generators[] = {
    {c_mainScreen, UIKit::MakeGenerator<ScreenGenerator<MainScreen>>},
    {c_settingsPanel, UIKit::MakeGenerator<ScreenGenerator<DeviceUnlockSettingsPanelCtrl>>},
    {c_mainSettingScreen, UIKit::MakeGenerator<UIKit::ScreenCtrlGenerator>},
    {c_locksScreen, UIKit::MakeGenerator<ScreenGenerator<FacilityLockScreen>>},
};

const UIKit::TransitionRow c_transitions[] = {
    {c_transition, UIKit::MakeTransition<TActivateMainState>},
};

const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

class DeviceUnlock : public UIKit::Plugin {
public:
    DeviceUnlock() : Plugin(L"deviceunlock") {}

    bool Activate() override {
        Plugin::Activate();
        // A failed descriptor load ends activation before the table is registered or the
        // controller started, so neither has to be undone on this path.
        if (!LoadDescriptor()) return false;
        c_table.Register();
        LoadItems();
        Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
        // Start reopens the gate that an earlier Stop closed. Without it, unlocks made after a
        // second activation would run but their results would not be reported.
        if (controler.IsValid()) controler->Start();
        return true;
    }

    bool Deactivate() override {
        Plugin::Deactivate();
        if (!IsValid()) return true;
        Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
        // Stop refuses new reports and waits for those in progress, so it comes before Unregister:
        // no worker is still calling back when the screens' generators go.
        if (controler.IsValid()) controler->Stop();
        c_table.Unregister();
        return true;
    }

    void GetSettingEntries(SettingEntries& entries) const override {
        // The caller's list is replaced, not extended, and each call builds a new entry with its
        // own MainSettingsController.
        entries.clear();
        entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(
            new UIKit::PluginSettingEntry(TString<wchar_t>(), Label("LB_DEVICEUNLOCK_TITLE"), 1,
                                          Toolkit::smart_ptr<UIKit::IDelegate>(new MainSettingsController()))));
    }
};

class LibModule : public Toolkit::LibModule {
public:
    // The controller is created with the module and released with it, so it outlives single
    // activations. The plug-in's Activate and Deactivate only open and close it for reports.
    void Initialize() override { MainControler::CreateInstance(); }
    void Release() override { MainControler::ReleaseInstance(); }
};

}  // namespace UIDeviceUnlock

SKINUI_PLUGIN_ENTRY(UIDeviceUnlock, UIDeviceUnlock::LibModule, new UIDeviceUnlock::DeviceUnlock())
