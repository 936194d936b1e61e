// The plug-in object, its module and the registration of its controls,
// screens and states.
#include "CommonCtrls.h"

#include "skinui/Appearance.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/DCControler.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/LibModule.h"

namespace UICommonCtrls {

W Text(const char* key) {
    auto appearance = UIKit::Appearance::GetInstance();
    if (!appearance.IsValid()) return W();
    return appearance->GetStr(TString<char>(key));
}

Toolkit::smart_ptr<Devices::Device> SelectedDevice() {
    auto controler = UIKit::DCControler::GetInstance();
    return controler.IsValid() ? controler->GetSelectedDevice() : Toolkit::smart_ptr<Devices::Device>();
}

namespace {

template <class Descriptor, class Ctrl>
using Generator = UIKit::BuiltinGenerator<Descriptor, Ctrl>;

using Make = Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator> (*)();

// The panel's look follows the selected device, whatever the skin's enable
// attribute made of it after loading.
class DeviceCtrlGenerator : public Generator<UIKit::PanelCtrlDescriptor, DeviceCtrl> {
public:
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor, wxWindow* parent,
                                    int id) override {
        UIKit::Control* control = BuiltinGenerator::DoCreateControl(descriptor, parent, id);
        if (auto* panel = dynamic_cast<DeviceCtrl*>(control)) panel->ShowSelectedDevice();
        return control;
    }
};

template <class G>
Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator> MakeGenerator() {
    return Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(new G());
}

struct GeneratorRow {
    const wchar_t* key;
    Make make;
};

// The keys this plug-in answers for, in registration (and removal) order.
const GeneratorRow c_generators[] = {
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

struct TransitionRow {
    const wchar_t* key;
    Toolkit::smart_ptr<UIKit::ITransition> (*make)();
};

template <class T>
Toolkit::smart_ptr<UIKit::ITransition> MakeTransition() {
    return Toolkit::smart_ptr<UIKit::ITransition>(new T());
}

const TransitionRow c_transitions[] = {
    {L"UICommonCtrls::TActivateMainSettingState", MakeTransition<TActivateMainSettingState>},
    {L"UICommonCtrls::TActivatePINCodeState", MakeTransition<TActivatePINCodeState>},
    {L"UICommonCtrls::TActivatePUKCodeState", MakeTransition<TActivatePUKCodeState>},
    {L"UICommonCtrls::TActivateSimInitErrorState", MakeTransition<TActivateSimInitErrorState>},
};

class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override {}
    void Release() override {}
};

LibModule* g_module = nullptr;

}  // namespace

CommonCtrls::CommonCtrls() : Plugin(L"comctrls") {}

CommonCtrls::~CommonCtrls() = default;

bool CommonCtrls::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    auto factory = UIKit::CtrlFactory::GetInstance();
    for (const GeneratorRow& row : c_generators) factory->AddGenerator(row.key, row.make());
    auto transitions = UIKit::TransitionManager::GetInstance();
    for (const TransitionRow& row : c_transitions) transitions->Add(row.key, row.make());
    LoadItems();
    return true;
}

bool CommonCtrls::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    auto factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid())
        for (const GeneratorRow& row : c_generators) factory->RemoveGenerator(row.key);
    auto transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid())
        for (const TransitionRow& row : c_transitions) transitions->Remove(row.key);
    return true;
}

void CommonCtrls::GetSettingEntries(SettingEntries& entries) const {
    entries.clear();
    using Delegate = Toolkit::smart_ptr<UIKit::IDelegate>;
    const std::pair<const char*, Delegate> rows[] = {
        {"LB_ICONNECT_PROFILE_EDIT_ADVANCED",
         Delegate(static_cast<UIKit::ListCtrlDelegate*>(new NetworkSettingsController()))},
        {"LB_SETTINGS_CONTAINER_SIM", Delegate(static_cast<UIKit::ListCtrlDelegate*>(new SIMManagementController()))},
        {"LB_SETTINGS_LANGUAGES", Delegate(static_cast<UIKit::ListCtrlDelegate*>(new LanguagesController()))},
        {"LB_ABOUT", Delegate(new AboutSettingsController())},
    };
    unsigned int id = 1;
    for (const auto& row : rows)
        entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(
            new UIKit::PluginSettingEntry(W(), Text(row.first), id++, row.second)));
}

UIKit::Plugin::Descriptors CommonCtrls::GetToolbarButtonDescriptor() const {
    Descriptors list;
    auto templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return list;
    auto descriptor = templates->Get(L"UICommonCtrls::ToolBarButton");
    if (descriptor.IsValid()) list.push_back(descriptor);
    return list;
}

}  // namespace UICommonCtrls

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin,
                                                                 UIKit::PluginParameters&) {
    plugin = new UICommonCtrls::CommonCtrls();
    return plugin.IsValid();
}

extern "C" __attribute__((visibility("default"))) void DllCommonCtrlsModuleLoad() {
    if (UICommonCtrls::g_module) return;
    UICommonCtrls::g_module = new UICommonCtrls::LibModule();
    Toolkit::LibModuleManager::GetInstance()->Register(UICommonCtrls::g_module);
}

extern "C" __attribute__((visibility("default"))) void DllCommonCtrlsModuleUnload() {
    if (!UICommonCtrls::g_module) return;
    Toolkit::LibModuleManager::GetInstance()->Unregister(UICommonCtrls::g_module);
    delete UICommonCtrls::g_module;
    UICommonCtrls::g_module = nullptr;
}

namespace {
// Mapping and unmapping the file load and unload the module.
struct ModuleLoader {
    ModuleLoader() { DllCommonCtrlsModuleLoad(); }
    ~ModuleLoader() { DllCommonCtrlsModuleUnload(); }
} g_loader;
}  // namespace
