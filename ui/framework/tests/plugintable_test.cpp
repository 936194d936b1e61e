// A plug-in's registration table: what it makes for each key, what it refuses,
// and what it adds to and removes from the managers.
#include "skinui/PluginTable.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;

// Tests a constant table of two generators and one transition, first alone and then against the
// managers. Lookups by key must return a new object of the type named in the row, and a null
// pointer for any other key. Register and Unregister are then checked for touching just the
// table's own rows, and for doing nothing while the managers do not exist. The fake types make
// nothing useful, as only their dynamic type is looked at.
class Generator : public UIKit::ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode>) override {
        return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>();
    }
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>, wxWindow*, int) override {
        return nullptr;
    }
};
// The empty subclasses exist to be told apart by dynamic_cast, which shows that a key reached its
// own row.
class ListGenerator : public Generator {};
class ScreenGenerator : public Generator {};

class Transition : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override { return Toolkit::smart_ptr<UIKit::IState>(); }
};
class MainTransition : public Transition {};

// Each row holds the function itself, without call brackets, so an object is made only when the
// table is asked for one.
const UIKit::GeneratorRow c_generators[] = {
    {L"Fake::ListItemCtrl", UIKit::MakeGenerator<ListGenerator>},
    {L"Fake::MainScreen", UIKit::MakeGenerator<ScreenGenerator>},
};
const UIKit::TransitionRow c_transitions[] = {
    {L"Fake::TActivateMainState", UIKit::MakeTransition<MainTransition>},
};
// Stands after both arrays because it is built from them.
const UIKit::PluginTable c_table(c_generators, c_transitions);

template <class T, class Base>
bool Is(const Toolkit::smart_ptr<Base>& object) {
    // The cast also separates siblings: a ScreenGenerator is a Generator but gives false for
    // Is<ListGenerator>.
    return object.IsValid() && dynamic_cast<T*>(object.Get()) != nullptr;
}

// Failure messages are streams of narrow characters, so a wide key is turned into UTF-8 first.
std::string KeyText(const W& text) { return std::string(Toolkit::UTF8::ToUTF8(text)); }

TEST(PluginTable, EveryKeyMakesItsOwnObjectAndAnyOtherKeyIsRefused) {
    EXPECT_EQ(2u, c_table.Generators().size());
    EXPECT_EQ(1u, c_table.Transitions().size());
    EXPECT_TRUE(Is<ListGenerator>(c_table.CreateGenerator(L"Fake::ListItemCtrl")));
    EXPECT_TRUE(Is<ScreenGenerator>(c_table.CreateGenerator(L"Fake::MainScreen")));
    EXPECT_TRUE(Is<MainTransition>(c_table.CreateTransition(L"Fake::TActivateMainState")));
    // A fresh object each time: the managers own what they are given.
    EXPECT_NE(c_table.CreateGenerator(L"Fake::MainScreen").Get(), c_table.CreateGenerator(L"Fake::MainScreen").Get());

    struct Refused {
        const wchar_t* key;
        bool asTransition;
    };
    const Refused refused[] = {
        {L"", false},
        {L"Fake::Unknown", false},
        {L"fake::mainscreen", false},          // keys are exact
        {L"Fake::MainScreen ", false},         // no trimming
        {L"Fake::TActivateMainState", false},  // a transition is no generator
        {L"Fake::MainScreen", true},           // and a generator no transition
        {L"Fake::TActivateOther", true},
    };
    // asTransition picks the lookup, so a key that is valid in one list can be tried against the
    // other. Fake::MainScreen makes a generator but must give nothing as a transition.
    for (const Refused& row : refused) {
        if (row.asTransition)
            EXPECT_FALSE(c_table.CreateTransition(row.key).IsValid()) << KeyText(row.key);
        else
            EXPECT_FALSE(c_table.CreateGenerator(row.key).IsValid()) << KeyText(row.key);
    }
}

class PluginTableManagers : public ::testing::Test {
protected:
    PluginTableManagers() {
        UIKit::CtrlFactory::CreateInstance();
        UIKit::TransitionManager::CreateInstance();
    }
    // Releasing both managers matters beyond this fixture, since the last test requires that
    // neither exists.
    ~PluginTableManagers() override {
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::TransitionManager::ReleaseInstance();
    }
    static Toolkit::smart_ptr<UIKit::CtrlFactory> Factory() { return UIKit::CtrlFactory::GetInstance(); }
    static Toolkit::smart_ptr<UIKit::TransitionManager> Transitions() { return UIKit::TransitionManager::GetInstance(); }
};

TEST_F(PluginTableManagers, RegisterAddsEveryRowAndUnregisterRemovesOnlyThem) {
    // Another plug-in's keys stay where they are.
    Factory()->AddGenerator(L"Other::Screen", UIKit::MakeGenerator<Generator>());
    // This key differs from the table's transition key only in its prefix, so removal has to go by
    // the whole key.
    Transitions()->Add(L"Other::TActivateMainState", UIKit::MakeTransition<Transition>());

    c_table.Register();
    EXPECT_TRUE(Is<ListGenerator>(Factory()->GetGenerator(L"Fake::ListItemCtrl")));
    EXPECT_TRUE(Is<ScreenGenerator>(Factory()->GetGenerator(L"Fake::MainScreen")));
    EXPECT_TRUE(Is<MainTransition>(Transitions()->Get(L"Fake::TActivateMainState")));

    c_table.Unregister();
    // Walks the table's own rows, so a row added later is checked without a change here.
    for (const UIKit::GeneratorRow& row : c_table.Generators())
        EXPECT_FALSE(Factory()->GetGenerator(row.key).IsValid()) << KeyText(row.key);
    for (const UIKit::TransitionRow& row : c_table.Transitions())
        EXPECT_FALSE(Transitions()->Has(row.key)) << KeyText(row.key);
    EXPECT_TRUE(Factory()->GetGenerator(L"Other::Screen").IsValid());
    EXPECT_TRUE(Transitions()->Has(L"Other::TActivateMainState"));

    // Activated again after a deactivation, the plug-in registers afresh.
    c_table.Register();
    EXPECT_TRUE(Is<ScreenGenerator>(Factory()->GetGenerator(L"Fake::MainScreen")));
    c_table.Unregister();
}

// Uses TEST and not the fixture, which would create the managers. The two assertions stop the test
// at once if a manager is left over, as Register would then really add rows.
TEST(PluginTable, WithoutManagersNothingIsRegisteredAndNothingFails) {
    // At exit the managers may be gone before the last plug-in is deactivated.
    ASSERT_FALSE(UIKit::CtrlFactory::GetInstance().IsValid());
    ASSERT_FALSE(UIKit::TransitionManager::GetInstance().IsValid());
    c_table.Register();
    c_table.Unregister();
    // A factory created now must be empty, which shows that the earlier Register did not keep its
    // rows for later.
    UIKit::CtrlFactory::CreateInstance();
    EXPECT_FALSE(UIKit::CtrlFactory::GetInstance()->GetGenerator(L"Fake::MainScreen").IsValid());
    UIKit::CtrlFactory::ReleaseInstance();
}

}  // namespace
