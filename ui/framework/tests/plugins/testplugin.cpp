// A UI plug-in for the framework's tests, built several times with another
// identity each (TEST_PLUGIN_FILE names its description in the pack). It logs
// each step so that a test can follow the order, registers one generator and
// one transition, and makes no object when TEST_PLUGIN_FAILS is set.
#include "skinui/CtrlFactory.h"
#include "skinui/Plugin.h"
#include "skinui/PluginTable.h"
#include "skinui/TransitionManager.h"
#include "toolkit/Logger.h"

namespace {

// Builds a plug-in whose log lines end in its file name and tag, so two builds that share a file
// name can still be told apart. GetPlugin hands the loader a TestPlugin. Activate reads the
// description, registers a generator and a transition under keys made from the file name, and then
// loads the items. Deactivate removes the same two keys before the base class does its part.
const wchar_t* const c_file = TEST_PLUGIN_FILE;
const wchar_t* const c_tag = TEST_PLUGIN_TAG;
// With the file name alpha this gives TestPlugins::alpha, the class name a description must use to
// reach the generator.
const TString<wchar_t> c_generatorKey = TString<wchar_t>(L"TestPlugins::") + c_file;
const TString<wchar_t> c_transitionKey = TString<wchar_t>(L"TestPlugins::TActivate") + c_file;

class Generator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override {
        TK_LOG(2, L"TestPlugin describe " << c_file << L" " << c_tag);
        return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::BaseCtrlDescriptor(node));
    }
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>, wxWindow*, int) override {
        return nullptr;
    }
};

class State : public UIKit::IState {
public:
    State() : IState(L"TestFlow", c_file) {}
};

class Transition : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override { return Toolkit::smart_ptr<UIKit::IState>(new State()); }
};

class TestPlugin : public UIKit::Plugin {
public:
    TestPlugin() : Plugin(c_file) {}
    ~TestPlugin() override { TK_LOG(2, L"TestPlugin released " << c_file << L" " << c_tag); }

    bool Activate() override {
        Plugin::Activate();
        TK_LOG(2, L"TestPlugin activate " << c_file << L" " << c_tag);
        // Without a description nothing is registered, yet the activate line is already logged.
        // Deactivate may therefore be asked to remove keys that were never added.
        if (!LoadDescriptor()) return false;
        UIKit::CtrlFactory::GetInstance()->AddGenerator(c_generatorKey, UIKit::MakeGenerator<Generator>());
        UIKit::TransitionManager::GetInstance()->Add(c_transitionKey, UIKit::MakeTransition<Transition>());
        return LoadItems();
    }

    bool Deactivate() override {
        TK_LOG(2, L"TestPlugin deactivate " << c_file << L" " << c_tag);
        UIKit::CtrlFactory::GetInstance()->RemoveGenerator(c_generatorKey);
        UIKit::TransitionManager::GetInstance()->Remove(c_transitionKey);
        return Plugin::Deactivate();
    }

    void GetSettingEntries(SettingEntries&) const override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin) {
#ifdef TEST_PLUGIN_FAILS
    (void)plugin;
    // The caller's pointer stays untouched, so a false result comes with no object.
    return false;
#else
    plugin = new TestPlugin();
    return plugin.IsValid();
#endif
}
