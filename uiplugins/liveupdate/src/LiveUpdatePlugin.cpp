/*
 * Plugs the live update screens, transition and settings entry into the UI framework and ties the
 * update controller's running time to the plug-in's. LibModule creates the settings and controller
 * singletons; Activate() then registers the tables and starts the controller, and Deactivate()
 * stops it and takes the tables out again. The singletons outlive an activation, so the plug-in
 * can be switched off and on without creating them anew.
 */
#include "updateui/LiveUpdatePlugin.h"

#include "Labels.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"
#include "updateui/LiveUpdateSettings.h"

namespace UILiveUpdate {

using W = TString<wchar_t>;

namespace {

using UIKit::MakeGenerator;

const UIKit::GeneratorRow c_generators[] = {
    {L"UILiveUpdate::CheckUpdateListItemCtrl", MakeGenerator<CheckUpdateListItemCtrlGenerator>},
    {L"UILiveUpdate::ToolBarButton", MakeGenerator<ThumbTinyGenerator>},
    {L"UILiveUpdate::ContainerListItemCtrl", MakeGenerator<UIKit::ContainerListItemCtrlGenerator>},
    {L"UILiveUpdate::Frequency", MakeGenerator<UIKit::ListItemCtrlGenerator>},
    {L"UILiveUpdate::CheckUpdateScreen", MakeGenerator<UIKit::ScreenCtrlGenerator>},
    {L"UILiveUpdate::DownloadScreen", MakeGenerator<DownloadScreenGenerator>},
    {L"UILiveUpdate::FrequencyScreen", MakeGenerator<FrequencyScreenGenerator>},
    {L"UILiveUpdate::MainSettingScreen", MakeGenerator<UIKit::ScreenCtrlGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {L"UILiveUpdate::TActivateMainState", UIKit::MakeTransition<TActivateMainState>},
};

const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

// ---- plug-in -----------------------------------------------------------------------

LiveUpdate::LiveUpdate() : Plugin(L"liveupdate") {}

bool LiveUpdate::Activate() {
    Plugin::Activate();
    // At this point neither the table is registered nor the controller started, so a failed load
    // leaves nothing of theirs to undo.
    if (!LoadDescriptor()) return false;
    c_table.Register();
    LoadItems();
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->Start();
    return true;
}

bool LiveUpdate::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    // Stop() waits for the schedule and installer jobs to end, so it comes before Unregister():
    // neither job is still running when the table rows go away.
    if (MainControler::GetInstance().IsValid()) MainControler::GetInstance()->Stop();
    c_table.Unregister();
    return true;
}

void LiveUpdate::GetSettingEntries(SettingEntries& entries) const {
    entries.clear();
    Toolkit::smart_ptr<UIKit::IDelegate> delegate(static_cast<UIKit::IDelegate*>(new MainSettingsController()));
    entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(
        new UIKit::PluginSettingEntry(W(), Label("LB_SETTINGS_LIVEUPDATE"), 1, delegate)));
}

UIKit::Plugin::Descriptors LiveUpdate::GetThumbDescriptor() const { return TemplateNamed(L"UILiveUpdate::Thumb"); }

UIKit::Plugin::Descriptors LiveUpdate::GetToolbarButtonDescriptor() const {
    return TemplateNamed(L"UILiveUpdate::ToolBarButton");
}

// ---- module ------------------------------------------------------------------------

void LibModule::Initialize() {
    // The controller reads and saves its values through the settings singleton, so the settings
    // are made first and, in Release(), dropped last: the controller's destructor may still wait
    // for a job that saves a value.
    ILiveUpdateSettings::CreateInstance();
    MainControler::CreateInstance();
}

void LibModule::Release() {
    MainControler::ReleaseInstance();
    ILiveUpdateSettings::ReleaseInstance();
}

}  // namespace UILiveUpdate

// ---- entry points --------------------------------------------------------------------

SKINUI_PLUGIN_ENTRY(UILiveUpdate, UILiveUpdate::LibModule, new UILiveUpdate::LiveUpdate())
