// Stands in for the SMS screens in the end-to-end test: it takes the SMS
// plug-in's hand-off key and logs the number each hand-off carries.
#include "skinui/IState.h"
#include "skinui/Plugin.h"
#include "skinui/IDelegate.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/StateParameters.h"
#include "skinui/TransitionManager.h"
#include "toolkit/Logger.h"

namespace {

// Activate adds the transition under this key and Deactivate removes it by the same key, so the
// two must stay in step.
const wchar_t* const c_key = L"UISMS::TActivateMainState";

class ProbeState : public UIKit::IState {
public:
    ProbeState() : IState(L"SMS", L"UISMSProbe::State") {}
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        // The cast gives an invalid pointer when the parameter is not a send-SMS one, and the log
        // then reads [none]. A hand-off with an empty number logs [] instead, so the two cases can
        // be told apart.
        auto send = parameter.DynamicCast<UIKit::ContactSendSMSParameter>();
        TK_LOG(2, L"SMS hand-off to [" << (send.IsValid() ? send->Number() : TString<wchar_t>(L"none")) << L"]");
        return true;
    }
};

class ProbeTransition : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new ProbeState());
    }
};

class Probe : public UIKit::Plugin {
public:
    Probe() : Plugin(L"smsprobe") {}
    bool Activate() override {
        if (!LoadDescriptor()) return false;
        // A missing manager does not fail the activation: the method still returns true, with
        // nothing registered.
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid())
            transitions->Add(c_key, UIKit::MakeTransition<ProbeTransition>());
        return true;
    }
    bool Deactivate() override {
        // A plug-in that is not valid reports success without touching the transitions.
        if (!IsValid()) return true;
        if (auto transitions = UIKit::TransitionManager::GetInstance(); transitions.IsValid()) transitions->Remove(c_key);
        return true;
    }
    // Clearing the list also drops whatever the caller had in it.
    void GetSettingEntries(SettingEntries& entries) const override { entries.clear(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin) {
    plugin = new Probe();
    return plugin.IsValid();
}
