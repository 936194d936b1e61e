/*
 * Plugs the connection screens into the skinned UI. One static table ties template keys to the
 * generators of controls and screens, and two state keys to the transitions that open the main and
 * the no-profile state. LibModule owns the lifetime of the three singletons the plug-in works
 * with. Activate puts the table in place and starts the two controllers, and Deactivate stops them
 * and takes the table out again. Both fetch the controllers anew and skip one that does not exist.
 */
#include "connectui/IConnect.h"

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/ICControler.h"
#include "connectui/IConnectSettings.h"
#include "connectui/Controls.h"
#include "connectui/MainState.h"
#include "connectui/Screens.h"
#include "connectui/SettingsControllers.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"

namespace UIIConnect {

const wchar_t* const IConnect::c_mainStateKey = L"UIIConnect::TActivateMainState";
const wchar_t* const IConnect::c_noProfileStateKey = L"UIIConnect::TActivateNoProfileState";

namespace {

using UIKit::MakeGenerator;

// Pairs the descriptor type of a template with the class built from it. The key in a row is not
// always the class name: L"UIIConnect::ToolBarButton" builds a ThumbTiny and
// L"UIIConnect::Statistics" a StatisticsScreen.
template <class Descriptor, class Ctrl>
using Generator = UIKit::BuiltinGenerator<Descriptor, Ctrl>;

using UIKit::ButtonCtrlDescriptor;
using UIKit::ScreenDescriptor;
using PlainScreen = UIKit::ScreenCtrlGenerator;

// The screens without a class of their own are plain skinned screens that
// their delegates fill.
const UIKit::GeneratorRow c_generators[] = {
    {L"UIIConnect::ConnectionStatusCtrl", MakeGenerator<Generator<ButtonCtrlDescriptor, ConnectionStatusCtrl>>},
    {L"UIIConnect::FavoriteListItemCtrl", MakeGenerator<Generator<ButtonCtrlDescriptor, FavoriteListItemCtrl>>},
    {L"UIIConnect::ProfileCtrl", MakeGenerator<Generator<UIKit::StaticTextCtrlDescriptor, ProfileCtrl>>},
    {L"UIIConnect::ProfileEditCtrl", MakeGenerator<Generator<UIKit::PanelCtrlDescriptor, ProfileEditCtrl>>},
    {L"UIIConnect::Thumb", MakeGenerator<Generator<ButtonCtrlDescriptor, Thumb>>},
    {L"UIIConnect::ToolBarButton", MakeGenerator<Generator<ButtonCtrlDescriptor, ThumbTiny>>},
    {L"UIIConnect::ConnectedScreen", MakeGenerator<Generator<ScreenDescriptor, ConnectedScreen>>},
    {L"UIIConnect::ConnectingScreen", MakeGenerator<Generator<ScreenDescriptor, ConnectingScreen>>},
    {L"UIIConnect::CountryListScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::DisconnectingScreen", MakeGenerator<Generator<ScreenDescriptor, DisconnectingScreen>>},
    {L"UIIConnect::FavoriteListScreen", MakeGenerator<Generator<ScreenDescriptor, FavoriteListScreen>>},
    {L"UIIConnect::MainSettingScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::MainScreen", MakeGenerator<Generator<ScreenDescriptor, MainScreen>>},
    {L"UIIConnect::NoProfileScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::OperatorListScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::ProfileEditScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::ProfileListScreen", MakeGenerator<PlainScreen>},
    {L"UIIConnect::Statistics", MakeGenerator<Generator<ScreenDescriptor, StatisticsScreen>>},
    {L"UIIConnect::StatisticsSettings", MakeGenerator<Generator<ScreenDescriptor, StatisticsSettingsPanelCtrl>>},
};

const UIKit::TransitionRow c_transitions[] = {
    {IConnect::c_mainStateKey, UIKit::MakeTransition<TActivateMainState>},
    {IConnect::c_noProfileStateKey, UIKit::MakeTransition<TActivateNoProfileState>},
};

// Defined after both arrays, since objects in one source file are initialized in the order they
// are written.
const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

void LibModule::Initialize() {
    ICControler::CreateInstance();
    CPControler::CreateInstance();
    IConnectSettings::CreateInstance();
}

// Not the exact reverse of Initialize: the settings, created last, go first, but the connection
// controller goes before the profile controller although it was created before it.
void LibModule::Release() {
    IConnectSettings::ReleaseInstance();
    ICControler::ReleaseInstance();
    CPControler::ReleaseInstance();
}

IConnect::IConnect(const TString<wchar_t>& name) : Plugin(name) {}
IConnect::~IConnect() = default;

// Read straight from the static table, so the keys come in row order whether or not the plug-in is
// active. The transition keys are not among them.
std::vector<TString<wchar_t>> IConnect::GeneratorKeys() {
    std::vector<TString<wchar_t>> keys;
    for (const UIKit::GeneratorRow& row : c_table.Generators()) keys.push_back(row.key);
    return keys;
}

// Gives false only when the descriptor does not load; at that point nothing is registered or
// started. A missing controller does not count as a failure.
bool IConnect::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    // Registered before the items are loaded and the controllers start, so the generators and
    // transitions are already known to whatever these steps set off.
    c_table.Register();
    LoadItems();
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->Start();
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->Start();
    return true;
}

bool IConnect::Deactivate() {
    Plugin::Deactivate();
    // Without a valid plug-in there is nothing to undo here, and that still counts as success.
    if (!IsValid()) return true;
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->Stop();
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->Stop();
    // Taken out last, once both controllers have been told to stop.
    c_table.Unregister();
    return true;
}

// Whatever the caller had in the list is dropped. Each call builds one new entry with its own
// MainSettingsController.
void IConnect::GetSettingEntries(SettingEntries& entries) const {
    entries.clear();
    entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(new UIKit::PluginSettingEntry(
        L"", Label("LB_ICONNECT_TITLE"), 1, Toolkit::smart_ptr<UIKit::IDelegate>(new MainSettingsController()))));
}

// The key is also a row of c_generators, as is the toolbar button's below; change both places
// together.
UIKit::Plugin::Descriptors IConnect::GetThumbDescriptor() const { return TemplateNamed(L"UIIConnect::Thumb"); }

UIKit::Plugin::Descriptors IConnect::GetToolbarButtonDescriptor() const {
    return TemplateNamed(L"UIIConnect::ToolBarButton");
}

}  // namespace UIIConnect
