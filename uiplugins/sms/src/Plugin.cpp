#include "smsui/Plugin.h"

#include "skinui/PluginSettingEntry.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"

namespace UISMS {

const wchar_t* const c_generatorKeys[9] = {
    L"UISMS::SMSListItemCtrl", L"UISMS::SMSThreadListItemCtrl", L"UISMS::Thumb",
    L"UISMS::ToolBarButton",   L"UISMS::SMSAddScreen",          L"UISMS::SMSEditScreen",
    L"UISMS::SMSListScreen",   L"UISMS::SMSThreadEditScreen",   L"UISMS::SMSPickContactScreen",
};

namespace {
const wchar_t* const c_stateKey = L"UISMS::TActivateMainState";

Toolkit::smart_ptr<UIKit::ICtrlFactoryGenerator> MakeGenerator(size_t index) {
    switch (index) {
        case 0: return new SMSListItemCtrlGenerator();
        case 1: return new SMSThreadListItemCtrlGenerator();
        case 2: return new ThumbGenerator();
        case 3: return new ThumbTinyGenerator();
        case 4: return new SMSAddScreenGenerator();
        case 5: return new SMSEditScreenGenerator();
        case 6: return new SMSListScreenGenerator();
        case 7: return new SMSEditScreenGenerator();
        default: return new SMSPickContactScreenGenerator();
    }
}

UIKit::Plugin::Descriptors TemplateList(const wchar_t* key) {
    UIKit::Plugin::Descriptors list;
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (templates.IsValid()) {
        Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> found = templates->Get(key);
        if (found.IsValid()) list.push_back(found);
    }
    return list;
}
}  // namespace

SMS::SMS() : Plugin(L"sms") {}

bool SMS::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    for (size_t i = 0; i < 9; ++i)
        if (factory.IsValid()) factory->AddGenerator(c_generatorKeys[i], MakeGenerator(i));
    if (UIKit::TransitionManager::GetInstance().IsValid())
        UIKit::TransitionManager::GetInstance()->Add(c_stateKey, new TActivateMainState());
    LoadItems();
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->Start();
    return true;
}

bool SMS::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    if (MainStateController::GetInstance().IsValid()) MainStateController::GetInstance()->Stop();
    Toolkit::smart_ptr<UIKit::CtrlFactory> factory = UIKit::CtrlFactory::GetInstance();
    for (const wchar_t* key : c_generatorKeys)
        if (factory.IsValid()) factory->RemoveGenerator(key);
    if (UIKit::TransitionManager::GetInstance().IsValid()) UIKit::TransitionManager::GetInstance()->Remove(c_stateKey);
    return true;
}

void SMS::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

UIKit::Plugin::Descriptors SMS::GetThumbDescriptor() const { return TemplateList(L"UISMS::Thumb"); }

UIKit::Plugin::Descriptors SMS::GetToolbarButtonDescriptor() const { return TemplateList(L"UISMS::ToolBarButton"); }

void LibModule::Initialize() { MainStateController::CreateInstance(); }

void LibModule::Release() { MainStateController::ReleaseInstance(); }

}  // namespace UISMS
