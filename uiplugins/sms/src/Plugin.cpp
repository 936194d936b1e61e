/*
 * Registers the SMS plug-in's screens, rows, thumbs and transition with the skin engine and starts
 * its controller. One table ties the skin's class names to generators, and Activate and Deactivate
 * share it. LibModule creates the MainStateController singleton that Activate starts and
 * Deactivate stops, so Initialize has to run before Activate for the controller to start.
 */
#include "smsui/Plugin.h"

#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"

namespace UISMS {

namespace {

using UIKit::MakeGenerator;

// The conversation screen is the editor's screen class under a key of its own.
const UIKit::GeneratorRow c_generators[] = {
    {L"UISMS::SMSListItemCtrl", MakeGenerator<SMSListItemCtrlGenerator>},
    {L"UISMS::SMSThreadListItemCtrl", MakeGenerator<SMSThreadListItemCtrlGenerator>},
    {L"UISMS::Thumb", MakeGenerator<ThumbGenerator>},
    {L"UISMS::ToolBarButton", MakeGenerator<ThumbTinyGenerator>},
    {L"UISMS::SMSAddScreen", MakeGenerator<SMSAddScreenGenerator>},
    {L"UISMS::SMSEditScreen", MakeGenerator<SMSEditScreenGenerator>},
    {L"UISMS::SMSListScreen", MakeGenerator<SMSListScreenGenerator>},
    {L"UISMS::SMSThreadEditScreen", MakeGenerator<SMSEditScreenGenerator>},
    {L"UISMS::SMSPickContactScreen", MakeGenerator<SMSPickContactScreenGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {L"UISMS::TActivateMainState", UIKit::MakeTransition<TActivateMainState>},
};

}  // namespace

const UIKit::PluginTable c_pluginTable(c_generators, c_transitions);

SMS::SMS() : Plugin(L"sms") {}

bool SMS::Activate() {
    Plugin::Activate();
    // A descriptor that fails to load returns before the table is registered or the controller
    // started. LoadItems comes after Register, so the generator keys are known by then.
    if (!LoadDescriptor()) return false;
    c_pluginTable.Register();
    LoadItems();
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->Start();
    return true;
}

bool SMS::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    // The reverse of Activate: the controller stops while the plug-in's classes are still
    // registered.
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->Stop();
    c_pluginTable.Unregister();
    return true;
}

void SMS::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors SMS::GetThumbDescriptor() const { return TemplateNamed(L"UISMS::Thumb"); }

UIKit::Plugin::Descriptors SMS::GetToolbarButtonDescriptor() const { return TemplateNamed(L"UISMS::ToolBarButton"); }

void LibModule::Initialize() { MainStateController::CreateInstance(); }

void LibModule::Release() { MainStateController::ReleaseInstance(); }

}  // namespace UISMS
