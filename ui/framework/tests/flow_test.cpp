// The screen flow without a display: event tables, sequences, transitions.
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FlowFixture.h"
#include "PackFixture.h"
#include "skinui/DCControler.h"
#include "skinui/EventManager.h"
#include "skinui/IDashboard.h"
#include "skinui/PluginTable.h"
#include "skinui/SequenceManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/UTF8.h"

namespace {

using FlowTest::JournalText;
using FlowTest::RecordingTransition;
using SkinTest::Doc;
using W = TString<wchar_t>;

std::string Narrow(const W& text) { return std::string(Toolkit::UTF8::ToUTF8(text)); }

// Empty parts are dropped, so an empty setup gives no steps at all and repeated blanks do no harm.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

W Wide(const std::string& text) { return Toolkit::UTF8::ToUNICODE(TString<char>(text)); }

// Entries that apply whatever the current sequence is. The cases below address them by number: 1
// leads to Home, 3 to Contacts, 8008 to PINCode, 8009 to PUKCode, 8010 to Profile and 8011 to the
// two SIM error entries. T::Missing is left unregistered on purpose and T::Null is a factory that
// makes no state, which gives two different ways to fail. The two entries with the same id test
// that the search goes on after one that does not apply.
const char* const c_globalEvents =
    "<Events sequence=\"*\">"
    "<Event state=\"*\" id=\"PIdIContact\" sequence=\"Contacts\" transition=\"T::Contacts\"/>"
    "<Event state=\"*\" id=\"PIdIConnect\" sequence=\"Home\" transition=\"T::Home\"/>"
    "<Event state=\"*\" id=\"ID_SETTINGS\" sequence=\"Settings\" transition=\"T::Settings\"/>"
    "<Event state=\"*\" id=\"PIdLiveUpdate\" sequence=\"Update\" transition=\"T::Update\"/>"
    "<Event state=\"*\" id=\"ID_PINCODE_STATE\" sequence=\"PINCode\" transition=\"T::PIN\"/>"
    "<Event state=\"*\" id=\"ID_PUKCODE_STATE\" sequence=\"PUKCode\" transition=\"T::Null\"/>"
    "<Event state=\"*\" id=\"ID_NO_PROFILE_STATE\" sequence=\"Profile\" transition=\"T::Missing\"/>"
    "<Event state=\"*\" id=\"ID_SIMINITERROR_STATE\" sequence=\"PINCode\" transition=\"T::SimErr\"/>"
    "<Event state=\"*\" id=\"ID_SIMINITERROR_STATE\" sequence=\"*\" transition=\"T::SimErrGlobal\"/>"
    "</Events>";

// The table of one state, searched before the global one. Its three entries cover the possible
// outcomes: 8007 aims at the sequence it is in and does not fire, 8014 leads Home, and 8015 names
// a transition that is not registered.
const char* const c_settingsEvents =
    "<Events sequence=\"Settings\">"
    "<Event state=\"Main\" id=\"ID_NEXT_STATE\" sequence=\"Settings\" transition=\"T::Settings2\"/>"
    "<Event state=\"Main\" id=\"ID_OK\" sequence=\"Home\" transition=\"T::Home\"/>"
    "<Event state=\"Main\" id=\"ID_CANCEL\" sequence=\"Contacts\" transition=\"T::Missing\"/>"
    "</Events>";

// Registers the transitions and loads both tables for each test. The managers are singletons, so
// tests that need other tables or transitions release and create them again.
class Flow : public FlowTest::FlowSingletons {
protected:
    Flow() {
        // Key, then the sequence and state names that the new state reports. These names are
        // independent of the sequence a transition is run into, which some cases use to put a
        // foreign state into a section.
        Add(L"T::Home", L"Home", L"Main");
        Add(L"T::Settings", L"Settings", L"Main");
        Add(L"T::Settings2", L"Settings", L"Second");
        Add(L"T::Contacts", L"Contacts", L"Main");
        Add(L"T::Update", L"Update", L"Main");
        Add(L"T::PIN", L"PINCode", L"Main");
        Add(L"T::SimErr", L"PINCode", L"SimErr");
        Add(L"T::SimErrGlobal", L"*", L"SimErr");
        // With empty names the recording transition makes no state, so this key is found but leads
        // nowhere.
        Add(L"T::Null", L"", L"");
        Doc global(c_globalEvents), settings(c_settingsEvents);
        Events()->Load(global.Node());
        Events()->Load(settings.Node());
    }

    void Add(const W& key, const W& sequence, const W& state) {
        UIKit::TransitionManager::GetInstance()->Add(
            key, Toolkit::smart_ptr<UIKit::ITransition>(new RecordingTransition(sequence, state)));
    }
    // The instance is fetched on each call and not kept, because tests replace the singletons
    // while the fixture lives.
    static Toolkit::smart_ptr<UIKit::EventManager> Events() { return UIKit::EventManager::GetInstance(); }
    static Toolkit::smart_ptr<UIKit::SequenceManager> Sequences() { return UIKit::SequenceManager::GetInstance(); }

    std::string Stack() {
        std::string text;
        // Bottom first, so the last name is the current sequence.
        for (const auto& name : Sequences()->StackNames()) text += (text.empty() ? "" : ",") + Narrow(name);
        return text;
    }

    // The top sequence's state, "-" when there is none.
    std::string Shown() {
        auto top = Sequences()->GetCurrentSequence();
        if (!top.IsValid() || !top->GetCurrentState().IsValid()) return "-";
        auto state = top->GetCurrentState();
        // Both names come from the state and not from the sequence that holds it. After
        // "Contacts>T::Settings2" the stack says Contacts while this says Settings/Second.
        std::string text = Narrow(state->Sequence() + L"/" + state->Name());
        return state->Activated() ? text : text + "(inactive)";
    }

    // "event:ID", "toolbar:ID", "home", "settings", "liveupdate", "previous", "transition:Sequence>Key".
    bool Run(const std::string& action) {
        auto sequences = Sequences();
        // rfind with position 0 tests for a prefix, and substr then skips just that prefix: 6
        // characters for "event:", 8 for "toolbar:", 11 for "transition:".
        if (action.rfind("event:", 0) == 0) return sequences->DoEvent(std::stoi(action.substr(6)));
        if (action.rfind("toolbar:", 0) == 0) return sequences->DoToolbarEvent(std::stoi(action.substr(8)));
        // These calls give no result of their own, so the action counts as true. For them a case
        // proves its point through the stack and the journal.
        if (action == "home") return sequences->DoHome(), true;
        if (action == "settings") return sequences->DoSettings(), true;
        if (action == "liveupdate") return sequences->DoLiveUpdate(), true;
        if (action == "previous") return sequences->PreviousSequence(), true;
        if (action.rfind("transition:", 0) == 0) {
            auto parts = Split(action.substr(11), '>');
            // A step written without ">" has no second part, and at() then throws, so the test
            // fails instead of running a wrong transition.
            return sequences->DoTransition(Wide(parts.at(0)), Wide(parts.at(1)),
                                           Toolkit::smart_ptr<UIKit::IStateParameter>());
        }
        // A misspelled action must fail, since a plain false could pass for an expected refusal.
        ADD_FAILURE() << "unknown action " << action;
        return false;
    }
};

// One action on a prepared flow, with everything that can be observed afterwards: the result, the
// order of the stack, the state on top and the calls the states received.
struct FlowCase {
    const char* what;
    const char* setup;  // transitions run first, "Sequence>Key" separated by blanks
    const char* action;
    bool result;
    const char* stack;    // bottom first
    const char* shown;    // the top sequence's state
    const char* journal;  // activations and deactivations made by the action
};

// In the journal "+" is an activation and "-" a deactivation. A state is deactivated when its own
// sequence gets a new one, not when another sequence covers it. So going from Home to Settings
// logs just "+Settings/Main", while going back with the home button logs "-Home/Main +Home/Main":
// the old Home state goes, a new one comes, and Settings stays active underneath. The same pair
// also appears when a factory makes nothing, but then it is the old state being given back and the
// stack keeps its order.
const FlowCase c_cases[] = {
    {"an empty stack goes straight to the global table", "", "event:8008", true, "PINCode", "PINCode/Main",
     "+PINCode/Main"},
    {"home while home is current does nothing", "Home>T::Home", "home", true, "Home", "Home/Main", ""},
    {"home lower in the stack moves up and runs again", "Home>T::Home Settings>T::Settings", "home", true,
     "Settings,Home", "Home/Main", "-Home/Main +Home/Main"},
    {"home is the lowest global id up to 4", "", "home", true, "Home", "Home/Main", "+Home/Main"},
    {"the current state's table comes first", "Home>T::Home Settings>T::Settings", "event:8014", true,
     "Settings,Home", "Home/Main", "-Home/Main +Home/Main"},
    {"an entry aiming at the current sequence never fires", "Home>T::Home Settings>T::Settings", "event:8007",
     false, "Home,Settings", "Settings/Main", ""},
    {"an unregistered transition leaves the flow alone", "Home>T::Home", "event:8010", false, "Home",
     "Home/Main", ""},
    {"an unregistered transition in a state's table leaves the flow alone", "Home>T::Home Settings>T::Settings",
     "event:8015", false, "Home,Settings", "Settings/Main", ""},
    {"a factory making no state leaves the flow alone", "Home>T::Home", "event:8009", false, "Home", "Home/Main",
     ""},
    {"a factory making no state gives the old state back", "Home>T::Home Settings>T::Settings",
     "transition:Home>T::Null", false, "Home,Settings", "Settings/Main", "-Home/Main +Home/Main"},
    {"a later entry fires when an earlier one aims at the current sequence", "Home>T::Home PINCode>T::PIN",
     "event:8011", true, "Home,PINCode,*", "*/SimErr", "+*/SimErr"},
    {"settings", "Home>T::Home", "settings", true, "Home,Settings", "Settings/Main", "+Settings/Main"},
    {"live update", "Home>T::Home", "liveupdate", true, "Home,Update", "Update/Main", "+Update/Main"},
    {"the settings button inside settings leads back to its first screen",
     "Home>T::Home Settings>T::Settings2", "settings", true, "Home,Settings", "Settings/Main",
     "-Settings/Second +Settings/Main"},
    {"the live-update button inside live update shows its first screen again", "Home>T::Home Update>T::Update",
     "liveupdate", true, "Home,Update", "Update/Main", "-Update/Main +Update/Main"},
    {"a section's tool-bar button inside the section leads back to its first screen",
     "Home>T::Home Contacts>T::Settings2", "toolbar:3", true, "Home,Contacts", "Contacts/Main",
     "-Settings/Second +Contacts/Main"},
    {"a section's tool-bar button elsewhere enters the section", "Home>T::Home", "toolbar:3", true,
     "Home,Contacts", "Contacts/Main", "+Contacts/Main"},
    {"a tool-bar button whose factory makes nothing inside its section gives the old state back",
     "Home>T::Home PUKCode>T::PIN", "toolbar:8009", false, "Home,PUKCode", "PINCode/Main",
     "-PINCode/Main +PINCode/Main"},
    {"a tool-bar button with an unregistered transition inside its section leaves the flow alone",
     "Home>T::Home Profile>T::Settings2", "toolbar:8010", false, "Home,Profile", "Settings/Second", ""},
    {"the current state's table still comes first for the tool bar", "Home>T::Home Settings>T::Settings",
     "toolbar:8014", true, "Settings,Home", "Home/Main", "-Home/Main +Home/Main"},
    {"a sequence inside the stack moves to the top, the others keep their order",
     "Home>T::Home Settings>T::Settings Contacts>T::Contacts", "transition:Home>T::Home", true,
     "Settings,Contacts,Home", "Home/Main", "-Home/Main +Home/Main"},
    {"a transition into the current sequence runs nothing", "Home>T::Home Settings>T::Settings",
     "transition:Settings>T::Settings2", false, "Home,Settings", "Settings/Main", ""},
    {"previous activates the state below, the popped one stays active", "Home>T::Home Settings>T::Settings",
     "previous", true, "Home", "Home/Main", "+Home/Main"},
    {"previous on one sequence empties the stack", "Home>T::Home", "previous", true, "", "-", ""},
    {"previous on an empty stack does nothing", "", "previous", true, "", "-", ""},
    {"a transition to an unknown key", "Home>T::Home", "transition:Settings>T::Missing", false, "Home",
     "Home/Main", ""},
};

TEST_F(Flow, EventsWalkTheSequences) {
    for (const auto& c : c_cases) {
        // A new manager gives each case an empty stack, while the transitions and event tables of
        // the fixture stay loaded.
        UIKit::SequenceManager::ReleaseInstance();
        UIKit::SequenceManager::CreateInstance();
        // Setup steps have to succeed, otherwise the action would be judged on a flow the case
        // does not describe.
        for (const auto& step : Split(c.setup, ' ')) ASSERT_TRUE(Run("transition:" + step)) << c.what << ": " << step;
        // Cleared after the setup, so that the journal holds what the action alone caused.
        FlowTest::Journal().clear();
        EXPECT_EQ(Run(c.action), c.result) << c.what;
        EXPECT_EQ(Stack(), c.stack) << c.what;
        EXPECT_EQ(Shown(), c.shown) << c.what;
        EXPECT_EQ(JournalText(), c.journal) << c.what;
    }
}

TEST_F(Flow, OnlyTheCurrentSequenceIsVisible) {
    Run("transition:Home>T::Home");
    Run("transition:Settings>T::Settings");
    // Both sequences are on the stack, so these are the live objects and show later changes.
    auto home = Sequences()->GetSequence(L"Home");
    auto settings = Sequences()->GetSequence(L"Settings");
    EXPECT_FALSE(home->IsVisible());
    EXPECT_TRUE(settings->IsVisible());
    EXPECT_TRUE(settings->GetCurrentState()->Visible());
    // Home is below Settings, and its transition fails after the old state was already
    // deactivated. Giving that state back must not bring Home to the front.
    Run("transition:Home>T::Null");
    EXPECT_FALSE(home->IsVisible());
    EXPECT_TRUE(settings->IsVisible());
    EXPECT_TRUE(settings->GetCurrentState()->IsActive());
    // Home's state has been activated again, yet it is not active in this sense, because IsActive
    // also asks whether its sequence is the current one.
    EXPECT_FALSE(home->GetCurrentState()->IsActive());
}

TEST_F(Flow, UnknownTransitionsAreLoggedAsErrors) {
    Run("transition:Home>T::Home");
    // Both events return false, so the log is what tells the causes apart: 8010 names a key that
    // is not registered, 8009 a registered factory that made nothing.
    EXPECT_FALSE(Sequences()->DoEvent(8010));
    EXPECT_TRUE((*m_log)->Has(L"Transition KEY[T::Missing] was not found in the transitions map"));
    EXPECT_FALSE(Sequences()->DoEvent(8009));
    EXPECT_TRUE((*m_log)->Has(L"Transition KEY[T::Null] made no state"));
}

TEST_F(Flow, ParametersReachTheNewStateAndPreviousGivesNone) {
    Toolkit::smart_ptr<UIKit::IStateParameter> parameter(new UIKit::ContactSendSMSParameter(L"+33600000000"));
    ASSERT_TRUE(Sequences()->DoTransition(L"Home", L"T::Home", Toolkit::smart_ptr<UIKit::IStateParameter>()));
    ASSERT_TRUE(Sequences()->DoTransition(L"Contacts", L"T::Contacts", parameter));
    auto state = Sequences()->GetCurrentSequence()->GetCurrentState();
    // Compares the pointers: the state must hold the very object that was passed in, not a copy.
    EXPECT_EQ(state->Parameter().Get(), parameter.Get());
    // Held before going back, so that the checks afterwards look at this same state and would
    // notice if Home had been given a new one.
    auto home = Sequences()->GetSequence(L"Home")->GetCurrentState();
    Sequences()->PreviousSequence();
    EXPECT_TRUE(home->Activated());
    // Going back activates the state again with an empty parameter, so the parameter of the popped
    // Contacts state must not leak into it.
    EXPECT_FALSE(home->Parameter().IsValid());
}

TEST_F(Flow, GetSequenceMakesAFreshSequenceOffTheStack) {
    // Asking for a name that is not on the stack neither stores nor pushes anything, so each call
    // returns another object. Callers cannot use the result to find out whether a sequence is on
    // the stack.
    auto a = Sequences()->GetSequence(L"Nowhere");
    auto b = Sequences()->GetSequence(L"Nowhere");
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_TRUE(Stack().empty());
    Run("transition:Home>T::Home");
    // Once the name is on the stack, the lookup returns the live sequence itself.
    EXPECT_EQ(Sequences()->GetSequence(L"Home").Get(), Sequences()->GetCurrentSequence().Get());
}

TEST_F(Flow, ATransitionKeyRegisteredTwiceKeepsTheFirst) {
    auto transitions = UIKit::TransitionManager::GetInstance();
    // Same sequence but another state name, so the state shown below tells which of the two
    // registrations was used.
    Toolkit::smart_ptr<UIKit::ITransition> second(new RecordingTransition(L"Home", L"Other"));
    transitions->Add(L"T::Home", second);
    EXPECT_TRUE((*m_log)->Has(L"Transition KEY[T::Home] already exists in the transitions map"));
    Run("transition:Home>T::Home");
    EXPECT_EQ(Shown(), "Home/Main");
    transitions->Remove(L"T::Home");
    // Removing a key that is already gone has to be harmless.
    transitions->Remove(L"T::Home");
    EXPECT_FALSE(transitions->Has(L"T::Home"));
    // Event 1 still has its entry in the global table, but the key it names is no longer
    // registered, so nothing happens.
    EXPECT_FALSE(Sequences()->DoEvent(1));
}

TEST_F(Flow, HomeCountsEntriesWithoutAnIdAndTakesTheLastOfEqualIds) {
    // Drops the tables loaded by the fixture, so that the lowest id comes from the small table
    // below. The registered transitions are kept.
    UIKit::EventManager::ReleaseInstance();
    UIKit::EventManager::CreateInstance();
    // An entry without an id is stored as -1, which is lower than the 1 of the Home entry. The
    // home button therefore does not lead to Home with this table.
    Doc events("<Events sequence=\"*\">"
               "<Event state=\"*\" id=\"PIdIConnect\" sequence=\"Home\" transition=\"T::Home\"/>"
               "<Event state=\"*\" sequence=\"Settings\" transition=\"T::Settings\"/>"
               "<Event state=\"*\" sequence=\"Contacts\" transition=\"T::Contacts\"/>"
               "</Events>");
    Events()->Load(events.Node());
    Sequences()->DoHome();
    // Both id-less entries are -1; DoEvent then runs the first entry of id -1.
    EXPECT_EQ(Stack(), "Settings");
}

TEST_F(Flow, StatesMayCallBackIntoTheFlowWhileActivated) {
    // A state whose activation asks the manager for the current sequence.
    struct Reentrant : UIKit::IState {
        Reentrant() : IState(L"Home", L"Main") {}
        bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> p) override {
            IState::Activate(visible, p);
            // Asks the manager from inside its own transition, on the same thread. This would hang
            // if the transition held a lock that its thread cannot take a second time.
            seen = UIKit::SequenceManager::GetInstance()->GetCurrentSequence()->Name();
            return IsActive();
        }
        W seen;
    };
    struct Make : UIKit::ITransition {
        Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
            return Toolkit::smart_ptr<UIKit::IState>(new Reentrant());
        }
    };
    UIKit::TransitionManager::GetInstance()->Add(L"T::Reentrant", UIKit::MakeTransition<Make>());
    ASSERT_TRUE(Sequences()->DoTransition(L"Home", L"T::Reentrant", Toolkit::smart_ptr<UIKit::IStateParameter>()));
    // The cast gives an invalid pointer if another state was made, which the assertion catches
    // before the member is read.
    auto state = Sequences()->GetCurrentSequence()->GetCurrentState().DynamicCast<Reentrant>();
    ASSERT_TRUE(state.IsValid());
    // The new sequence must already be on top of the stack when its state is activated, otherwise
    // the name seen would not be Home.
    EXPECT_EQ(state->seen, W(L"Home"));
}

// A connection's statuses are reported on their own thread, which asks
// whether a state's sequence is current while it holds the list of status
// listeners; a transition on the GUI thread holds the flow while a state's
// Deactivate takes that list's lock to leave it. The answer must not wait
// for the transition, or the two threads wait on each other.
TEST_F(Flow, WhetherASequenceIsCurrentIsAnsweredWhileATransitionHoldsTheFlow) {
    // Two signals control the order of the threads: entered tells the test that the transition is
    // inside Activate, and releaser lets it go on. The transition stays halfway between the two.
    std::promise<void> entered;
    // A shared future can be copied, so the factory and the state it makes each hold their own.
    // The promise for entered is passed by reference and has to outlive the transition thread.
    std::shared_future<void> release;
    std::promise<void> releaser;
    release = releaser.get_future().share();
    struct Holding : UIKit::IState {
        Holding(std::promise<void>& entered, std::shared_future<void> release)
            : IState(L"Settings", L"Main"), m_entered(entered), m_release(std::move(release)) {}
        bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> p) override {
            IState::Activate(visible, p);
            // Signals from within the activation and then blocks, which keeps the flow held for as
            // long as the test wants. A promise can be set once, so this state must not be
            // activated a second time.
            m_entered.set_value();
            m_release.wait();
            return true;
        }
        std::promise<void>& m_entered;
        std::shared_future<void> m_release;
    };
    struct Make : UIKit::ITransition {
        // Written with a constructor because it has to hand the two signals on to the state, which
        // is also why it is registered without MakeTransition.
        Make(std::promise<void>& entered, std::shared_future<void> release) : m_entered(entered), m_release(release) {}
        Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
            return Toolkit::smart_ptr<UIKit::IState>(new Holding(m_entered, m_release));
        }
        std::promise<void>& m_entered;
        std::shared_future<void> m_release;
    };
    Run("transition:Home>T::Home");
    // Fetched before the thread starts, so that the question asked during the transition is
    // IsActive alone and no other call to the manager.
    auto home = Sequences()->GetCurrentSequence()->GetCurrentState();
    UIKit::TransitionManager::GetInstance()->Add(
        L"T::Holding", Toolkit::smart_ptr<UIKit::ITransition>(new Make(entered, release)));
    std::thread transition(
        [&] { Sequences()->DoTransition(L"Settings", L"T::Holding", Toolkit::smart_ptr<UIKit::IStateParameter>()); });
    // From here on the transition is known to be inside Activate. Without this wait the answer
    // could come before the flow is held and prove nothing.
    entered.get_future().wait();
    // Asked on a thread of its own, so that a blocked answer ends in a timeout here instead of
    // hanging the test.
    auto answer = std::async(std::launch::async, [&] { return home->IsActive(); });
    // The limit is generous because it is used up only when the answer does not come. Normally the
    // wait ends at once.
    const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Release and join come before the assertions. A failing ASSERT leaves the function, and
    // destroying a thread that was not joined would end the whole program.
    releaser.set_value();
    transition.join();
    ASSERT_TRUE(answered) << "the answer waited for the transition";
    // Home is no longer current at this point, although the new state's activation has not
    // finished.
    EXPECT_FALSE(answer.get()) << "Settings was made current before its state was activated";
    EXPECT_EQ(Stack(), "Home,Settings");
}

// The screens a device's request brings up are told apart from the user's:
// the request's state is activated inside a DeviceRequestScope, the user's
// own events and the return to the previous sequence are not.
TEST_F(Flow, OnlyADevicesRequestActivatesItsStateAsTheDevicesRequest) {
    struct Watching : UIKit::IState {
        Watching(const W& sequence, std::vector<std::string>& seen) : IState(sequence, L"Main"), m_seen(seen) {}
        bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> p) override {
            IState::Activate(visible, p);
            // Notes for each activation whether it ran inside a device request. The order of the
            // notes is part of what is checked.
            m_seen.push_back(Narrow(Sequence()) + (UIKit::DeviceRequestScope::Active() ? ":request" : ":user"));
            return true;
        }
        std::vector<std::string>& m_seen;
    };
    struct Make : UIKit::ITransition {
        Make(const W& sequence, std::vector<std::string>& seen) : m_sequence(sequence), m_seen(seen) {}
        Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
            // Each state writes to the list of the test, so the activations of both sequences end
            // up in one order.
            return Toolkit::smart_ptr<UIKit::IState>(new Watching(m_sequence, m_seen));
        }
        W m_sequence;
        std::vector<std::string>& m_seen;
    };
    std::vector<std::string> seen;
    // A key that is already registered keeps its first transition, so the recording ones of the
    // fixture have to go before the same keys can be used for these.
    UIKit::TransitionManager::ReleaseInstance();
    UIKit::TransitionManager::CreateInstance();
    UIKit::TransitionManager::GetInstance()->Add(L"T::Settings",
                                                 Toolkit::smart_ptr<UIKit::ITransition>(new Make(L"Settings", seen)));
    UIKit::TransitionManager::GetInstance()->Add(L"T::PIN",
                                                 Toolkit::smart_ptr<UIKit::ITransition>(new Make(L"PINCode", seen)));

    // Run as the user's own action on an empty stack, which puts Settings below the screen the
    // request brings up.
    ASSERT_TRUE(Run("settings"));
    UIKit::DCControler controller;
    UIKit::SequenceDoEventEvent request(UIKit::DCControler::EVT_SEQUENCE_DO_EVENT, L"*", L"*",
                                        UIKit::DCControler::c_nPinCodeState,
                                        Toolkit::smart_ptr<UIKit::IStateParameter>());
    // ProcessEvent handles the request before it returns, so the stack can be checked right away
    // with no event loop running.
    controller.ProcessEvent(request);
    EXPECT_EQ(Stack(), "Settings,PINCode");
    EXPECT_FALSE(UIKit::DeviceRequestScope::Active()) << "the scope ends with the request";
    // Pops PINCode and activates the Settings state a second time. That is the third note, and it
    // must say user although the screen being left came from a request.
    Run("previous");
    EXPECT_EQ(Split("Settings:user PINCode:request Settings:user", ' '), seen);
}

}  // namespace
