// The firmware upgrade plug-in's entry: the factory the plug-in manager
// calls, the module that owns the controller, the generators and the state.
#include "FirmwareUpgrade.h"

#include "FirmwareControler.h"
#include "MainScreen.h"
#include "ThumbTiny.h"
#include "skinui/App.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDashboard.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"

namespace {

// These names key the generator and transition tables below. The tool-bar descriptor and
// MainState::Activate look things up by the same constants, so a name changes in one place for
// both registration and use.
const wchar_t* const c_toolBarButton = L"UIFirmwareUpgrade::ToolBarButton";
const wchar_t* const c_mainScreen = L"UIFirmwareUpgrade::MainScreen";
const wchar_t* const c_transition = L"UIFirmwareUpgrade::TActivateMainState";

}  // namespace

namespace UIFirmwareUpgrade {

namespace {

const UIKit::GeneratorRow c_generators[] = {
    {c_toolBarButton, UIKit::MakeGenerator<ThumbTinyGenerator>},
    {c_mainScreen, UIKit::MakeGenerator<MainScreenGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {c_transition, UIKit::MakeTransition<TActivateMainState>},
};

// Defined after the two arrays because its constructor takes both, and objects in one source file
// are initialised in order of definition.
const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

FirmwareUpgrade::FirmwareUpgrade() : Plugin(L"firmwareupgrade") {}

FirmwareUpgrade::~FirmwareUpgrade() = default;

// Registers the generators and the transition before LoadItems, so they are already known when the
// items are loaded. A failed LoadDescriptor returns false with nothing registered and the
// controller not started.
bool FirmwareUpgrade::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    c_table.Register();
    LoadItems();
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    // The controller exists only between LibModule::Initialize and Release. Outside that span the
    // plug-in still activates, but no controller is started.
    if (controler.IsValid()) controler->Start();
    return true;
}

// Undoes Activate in reverse: the controller stops first, then the table is unregistered. Stop can
// take a while, since it waits for a flashing under way. When IsValid is false neither step runs,
// and the result is still true.
bool FirmwareUpgrade::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->Stop();
    c_table.Unregister();
    return true;
}

// The plug-in offers no settings, so whatever the caller's list held is dropped.
void FirmwareUpgrade::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors FirmwareUpgrade::GetThumbDescriptor() const {
    return TemplateNamed(L"UIFirmwareUpgrade::Thumb");
}

UIKit::Plugin::Descriptors FirmwareUpgrade::GetToolbarButtonDescriptor() const {
    return TemplateNamed(c_toolBarButton);
}

// Creates the one controller that the plug-in, the button and the screen fetch with GetInstance.
// None of them creates it, which is why each tests the pointer first.
void LibModule::Initialize() { FirmwareControler::CreateInstance(); }

void LibModule::Release() { FirmwareControler::ReleaseInstance(); }

Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> ThumbTinyGenerator::DoCreateDescriptor(
    Toolkit::smart_ptr<UIKit::XMLNode> node) {
    return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::ButtonCtrlDescriptor(node));
}

UIKit::Control* ThumbTinyGenerator::DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor,
                                                    wxWindow* parent, int id) {
    return UIKit::MakeControl<ThumbTiny>(descriptor, parent, id);
}

Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> MainScreenGenerator::DoCreateDescriptor(
    Toolkit::smart_ptr<UIKit::XMLNode> node) {
    return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::ScreenDescriptor(node));
}

UIKit::Control* MainScreenGenerator::DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor,
                                                     wxWindow* parent, int id) {
    return UIKit::MakeControl<MainScreen>(descriptor, parent, id);
}

MainState::MainState() : IState(L"UIFirmwareUpgrade", L"UIFirmwareUpgrade::MainState") {}

// Both arguments are ignored. Without a dashboard nothing slides in, yet the state still counts as
// activated.
bool MainState::Activate(bool, Toolkit::smart_ptr<UIKit::IStateParameter>) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(c_mainScreen, UIKit::AnimationSlideLeft, nullptr, nullptr);
    return true;
}

// Each transition gets a fresh MainState, which carries no data from an earlier visit.
Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

}  // namespace UIFirmwareUpgrade

SKINUI_PLUGIN_ENTRY(UIFirmwareUpgrade, UIFirmwareUpgrade::LibModule, new UIFirmwareUpgrade::FirmwareUpgrade())
