#include "connectui/IConnect.h"

#include <functional>
#include <utility>

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/ICControler.h"
#include "connectui/IConnectSettings.h"
#include "connectui/Controls.h"
#include "connectui/MainState.h"
#include "connectui/Screens.h"
#include "connectui/SettingsControllers.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"

namespace UIIConnect {

const wchar_t* const IConnect::c_mainStateKey = L"UIIConnect::TActivateMainState";
const wchar_t* const IConnect::c_noProfileStateKey = L"UIIConnect::TActivateNoProfileState";

namespace {

using GeneratorMaker = std::function<UIKit::ICtrlFactoryGenerator*()>;

UIKit::ICtrlFactoryGenerator* PlainScreen() { return new UIKit::ScreenCtrlGenerator(); }

template <class Descriptor, class Ctrl>
UIKit::ICtrlFactoryGenerator* Make() {
    return new UIKit::BuiltinGenerator<Descriptor, Ctrl>();
}

// The screens without a class of their own are plain skinned screens that
// their delegates fill.
const std::vector<std::pair<const wchar_t*, GeneratorMaker>>& Generators() {
    using UIKit::ButtonCtrlDescriptor;
    using UIKit::ScreenDescriptor;
    static const std::vector<std::pair<const wchar_t*, GeneratorMaker>> table = {
        {L"UIIConnect::ConnectionStatusCtrl", Make<ButtonCtrlDescriptor, ConnectionStatusCtrl>},
        {L"UIIConnect::FavoriteListItemCtrl", Make<ButtonCtrlDescriptor, FavoriteListItemCtrl>},
        {L"UIIConnect::ProfileCtrl", Make<UIKit::StaticTextCtrlDescriptor, ProfileCtrl>},
        {L"UIIConnect::ProfileEditCtrl", Make<UIKit::PanelCtrlDescriptor, ProfileEditCtrl>},
        {L"UIIConnect::Thumb", Make<ButtonCtrlDescriptor, Thumb>},
        {L"UIIConnect::ToolBarButton", Make<ButtonCtrlDescriptor, ThumbTiny>},
        {L"UIIConnect::ConnectedScreen", Make<ScreenDescriptor, ConnectedScreen>},
        {L"UIIConnect::ConnectingScreen", Make<ScreenDescriptor, ConnectingScreen>},
        {L"UIIConnect::CountryListScreen", PlainScreen},
        {L"UIIConnect::DisconnectingScreen", Make<ScreenDescriptor, DisconnectingScreen>},
        {L"UIIConnect::FavoriteListScreen", Make<ScreenDescriptor, FavoriteListScreen>},
        {L"UIIConnect::MainSettingScreen", PlainScreen},
        {L"UIIConnect::MainScreen", Make<ScreenDescriptor, MainScreen>},
        {L"UIIConnect::NoProfileScreen", PlainScreen},
        {L"UIIConnect::OperatorListScreen", PlainScreen},
        {L"UIIConnect::ProfileEditScreen", PlainScreen},
        {L"UIIConnect::ProfileListScreen", PlainScreen},
        {L"UIIConnect::Statistics", Make<ScreenDescriptor, StatisticsScreen>},
        {L"UIIConnect::StatisticsSettings", Make<ScreenDescriptor, StatisticsSettingsPanelCtrl>},
    };
    return table;
}

UIKit::Plugin::Descriptors TemplateIfKnown(const wchar_t* key) {
    UIKit::Plugin::Descriptors out;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return out;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor = templates->Get(key);
    if (descriptor.IsValid()) out.push_back(descriptor);
    return out;
}

}  // namespace

void LibModule::Initialize() {
    ICControler::CreateInstance();
    CPControler::CreateInstance();
    IConnectSettings::CreateInstance();
}

void LibModule::Release() {
    IConnectSettings::ReleaseInstance();
    ICControler::ReleaseInstance();
    CPControler::ReleaseInstance();
}

IConnect::IConnect(const TString<wchar_t>& name) : Plugin(name) {}
IConnect::~IConnect() = default;

std::vector<TString<wchar_t>> IConnect::GeneratorKeys() {
    std::vector<TString<wchar_t>> keys;
    for (const auto& entry : Generators()) keys.push_back(entry.first);
    return keys;
}

bool IConnect::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid())
        for (const auto& entry : Generators())
            factory->AddGenerator(entry.first, Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator>(entry.second()));
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) {
        transitions->Add(c_mainStateKey, Toolkit::smart_ptr<UIKit::ITransition>(new TActivateMainState()));
        transitions->Add(c_noProfileStateKey, Toolkit::smart_ptr<UIKit::ITransition>(new TActivateNoProfileState()));
    }
    LoadItems();
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->Start();
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->Start();
    return true;
}

bool IConnect::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->Stop();
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->Stop();
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    if (factory.IsValid())
        for (const auto& entry : Generators()) factory->RemoveGenerator(entry.first);
    Toolkit::smart_ptr<UIKit::TransitionManager> transitions = UIKit::TransitionManager::GetInstance();
    if (transitions.IsValid()) {
        transitions->Remove(c_mainStateKey);
        transitions->Remove(c_noProfileStateKey);
    }
    return true;
}

void IConnect::GetSettingEntries(SettingEntries& entries) const {
    entries.clear();
    entries.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(new UIKit::PluginSettingEntry(
        L"", Label("LB_ICONNECT_TITLE"), 1, Toolkit::smart_ptr<UIKit::IDelegate>(new MainSettingsController()))));
}

UIKit::Plugin::Descriptors IConnect::GetThumbDescriptor() const { return TemplateIfKnown(L"UIIConnect::Thumb"); }

UIKit::Plugin::Descriptors IConnect::GetToolbarButtonDescriptor() const {
    return TemplateIfKnown(L"UIIConnect::ToolBarButton");
}

}  // namespace UIIConnect
