// The plug-in object, its module and the registration of its controls,
// screens and states.
#include "Plugin.h"
#include "DataListView.h"
#include "Network.h"
#include "PinChange.h"
#include "PinRequest.h"
#include "PinScreens.h"
#include "Screens.h"
#include "Settings.h"
#include "StatusCtrls.h"

#include "skinui/Appearance.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"

namespace UICommonCtrls {

// Looks the text up anew at each call and keeps nothing. Without an appearance it gives an empty
// string, so labels come out blank instead of the call failing.
W Text(const char* key) {
    auto appearance = UIKit::Appearance::GetInstance();
    if (!appearance.IsValid()) return W();
    return appearance->GetStr(TString<char>(key));
}

// Gives an empty pointer when there is no controller, so callers must test it before use. The
// result is the selection at the time of the call; work that goes on longer should hold on to the
// pointer instead of asking again.
Toolkit::smart_ptr<Devices::Device> SelectedDevice() {
    auto controler = UIKit::DCControler::GetInstance();
    return controler.IsValid() ? controler->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
}

namespace {

using UIKit::MakeGenerator;
using UIKit::MakeTransition;

// Pairs a descriptor type with the control class made from it, which keeps the rows below short.
template <class Descriptor, class Ctrl>
using Generator = UIKit::BuiltinGenerator<Descriptor, Ctrl>;

// The panel's look follows the selected device, whatever the skin's enable
// attribute made of it after loading.
class DeviceCtrlGenerator : public Generator<UIKit::PanelCtrlDescriptor, DeviceCtrl> {
public:
    // Lets the base class build the panel from the skin first and only then applies the device's
    // look; the other way round, loading could overwrite it.
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override {
        UIKit::Control* control = BuiltinGenerator::DoCreateControl(descriptor, parent, id);
        // The cast also covers a control that was not created: null stays null, the call is
        // skipped and null is returned.
        if (auto* panel = dynamic_cast<DeviceCtrl*>(control)) panel->ShowSelectedDevice();
        return control;
    }
};

// The keys this plug-in answers for, in registration (and removal) order.
const UIKit::GeneratorRow c_generators[] = {
    {L"UICommonCtrls::BatteryCtrl", MakeGenerator<Generator<UIKit::AnimatedCtrlDescriptor, BatteryCtrl>>},
    {L"UICommonCtrls::ChangePINCodeItemCtrl", MakeGenerator<UIKit::ListItemCtrlGenerator>},
    {L"UICommonCtrls::ContainerListItemCtrl", MakeGenerator<UIKit::ContainerListItemCtrlGenerator>},
    {L"UICommonCtrls::DataListView", MakeGenerator<Generator<UIKit::PanelCtrlDescriptor, DataListView>>},
    {L"UICommonCtrls::DeviceCtrl", MakeGenerator<DeviceCtrlGenerator>},
    {L"UICommonCtrls::DeviceNameCtrl", MakeGenerator<Generator<UIKit::StaticTextCtrlDescriptor, DeviceNameCtrl>>},
    {L"UICommonCtrls::FlightModeListItemCtrl",
     MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, FlightModeListItemCtrl>>},
    {L"UICommonCtrls::NetworkTypeCtrl", MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, NetworkTypeCtrl>>},
    {L"UICommonCtrls::NetworkTypeSelectListItemCtrl",
     MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, NetworkTypeSelectListItemCtrl>>},
    {L"UICommonCtrls::PINCodeRequestListItemCtrl",
     MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, PINCodeRequestListItemCtrl>>},
    {L"UICommonCtrls::PinCodeSettings", MakeGenerator<UIKit::PanelCtrlGenerator>},
    {L"UICommonCtrls::OperatorSelectListItemCtrl",
     MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, OperatorSelectListItemCtrl>>},
    {L"UICommonCtrls::OperatorSettings", MakeGenerator<UIKit::PanelCtrlGenerator>},
    {L"UICommonCtrls::RoamingCtrl", MakeGenerator<Generator<UIKit::ButtonCtrlDescriptor, RoamingCtrl>>},
    {L"UICommonCtrls::SignalCtrl", MakeGenerator<Generator<UIKit::AnimatedCtrlDescriptor, SignalCtrl>>},
    {L"UICommonCtrls::ToolBarButton", MakeGenerator<UIKit::ButtonCtrlGenerator>},
    {L"UICommonCtrls::AboutScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, AboutScreen>>},
    {L"UICommonCtrls::ErrorScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, ErrorScreen>>},
    {L"UICommonCtrls::MainSettingScreen", MakeGenerator<UIKit::ScreenCtrlGenerator>},
    {L"UICommonCtrls::NetworkManagementScreen", MakeGenerator<UIKit::ScreenCtrlGenerator>},
    {L"UICommonCtrls::NetworkTypeSelectScreen",
     MakeGenerator<Generator<UIKit::ScreenDescriptor, NetworkTypeSelectScreen>>},
    {L"UICommonCtrls::OperatorSelectScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, OperatorSelectScreen>>},
    {L"UICommonCtrls::PINCodeScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, PINCodeScreen>>},
    {L"UICommonCtrls::PINCodeChangeScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, PINCodeChangeScreen>>},
    {L"UICommonCtrls::PUKCodeScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, PUKCodeScreen>>},
    {L"UICommonCtrls::QuestionScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, QuestionScreen>>},
    {L"UICommonCtrls::SIMManagementScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, SIMManagementScreen>>},
    {L"UICommonCtrls::SimInitError", MakeGenerator<Generator<UIKit::ScreenDescriptor, SimInitErrorScreen>>},
    {L"UICommonCtrls::InformationScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, InformationScreen>>},
    {L"UICommonCtrls::LanguagesScreen", MakeGenerator<Generator<UIKit::ScreenDescriptor, LanguagesScreen>>},
};

// Maps the names under which states are entered to the transitions that make them. The PIN and PUK
// rows lead to the states whose delegates open the screens registered above, so a screen's key
// there must match the name the delegate slides to.
const UIKit::TransitionRow c_transitions[] = {
    {L"UICommonCtrls::TActivateMainSettingState", MakeTransition<TActivateMainSettingState>},
    {L"UICommonCtrls::TActivatePINCodeState", MakeTransition<TActivatePINCodeState>},
    {L"UICommonCtrls::TActivatePUKCodeState", MakeTransition<TActivatePUKCodeState>},
    {L"UICommonCtrls::TActivateSimInitErrorState", MakeTransition<TActivateSimInitErrorState>},
};

// Must stay below both arrays: objects in one source file are initialised in the order of their
// definition, and this one is built from the two.
const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

CommonCtrls::CommonCtrls() : Plugin(L"comctrls") {}

CommonCtrls::~CommonCtrls() = default;

// A descriptor that does not load ends the activation with false before anything is registered.
// Registration comes before LoadItems, so this plug-in's keys are already known when its items
// load.
bool CommonCtrls::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    c_table.Register();
    LoadItems();
    return true;
}

// Undoes Register for the whole table.
bool CommonCtrls::Deactivate() {
    Plugin::Deactivate();
    // A plug-in that is not valid leaves the table alone, and this still counts as success.
    if (!IsValid()) return true;
    c_table.Unregister();
    return true;
}

// Builds the plug-in's rows for the settings list, with new controllers at each call; the entries
// hold them by smart pointer.
void CommonCtrls::GetSettingEntries(SettingEntries& entries) const {
    // Cleared first, so calling again with the same list replaces the rows instead of doubling
    // them.
    entries.clear();
    using Delegate = Toolkit::smart_ptr<UIKit::IDelegate>;
    // The order here is the order of the entries. The rows hold text keys, not texts, so the
    // titles are looked up below at the time of the call. The casts name ListCtrlDelegate as the
    // way from a controller to IDelegate, which matters if a class reaches IDelegate through more
    // than one base.
    const std::pair<const char*, Delegate> rows[] = {
        {"LB_ICONNECT_PROFILE_EDIT_ADVANCED",
         Delegate(static_cast<UIKit::ListCtrlDelegate*>(new NetworkSettingsController()))},
        {"LB_SETTINGS_CONTAINER_SIM", Delegate(static_cast<UIKit::ListCtrlDelegate*>(new SIMManagementController()))},
        {"LB_SETTINGS_LANGUAGES", Delegate(static_cast<UIKit::ListCtrlDelegate*>(new LanguagesController()))},
        {"LB_ABOUT", Delegate(new AboutSettingsController())},
    };
    // Ids follow the row order, from 1 for the advanced network settings to 4 for the about row. A
    // row put in the middle shifts the ids of those after it.
    unsigned int id = 1;
    for (const auto& row : rows)
        entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(
            new UIKit::PluginSettingEntry(W(), Text(row.first), id++, row.second)));
}

// The name is the same as the key registered for the toolbar button above; the two must change
// together.
UIKit::Plugin::Descriptors CommonCtrls::GetToolbarButtonDescriptor() const {
    return TemplateNamed(L"UICommonCtrls::ToolBarButton");
}

}  // namespace UICommonCtrls

SKINUI_PLUGIN_ENTRY(CommonCtrls, UICommonCtrls::LibModule, new UICommonCtrls::CommonCtrls())
