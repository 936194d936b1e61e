// Event, shortcut and template tables, hotkeys and state parameters, without a display.
#include <string>

#include "FlowFixture.h"
#include "PackFixture.h"
#include "skinui/CtrlFactory.h"
#include "skinui/EventManager.h"
#include "skinui/HotkeysManager.h"
#include "skinui/PluginTable.h"
#include "skinui/ShortcutManager.h"
#include "skinui/StateParameters.h"
#include "skinui/TemplateManager.h"

namespace {

using SkinTest::Doc;
using W = TString<wchar_t>;

// Adds nothing of its own: the tables and m_log used below come from FlowSingletons, so a change
// of set-up belongs there.
class Tables : public FlowTest::FlowSingletons {};

// Joins the transitions with commas in list order, so one string comparison checks content, count
// and order together. An empty handle gives "none", which keeps it apart from a valid list with no
// entries, which gives "".
std::string Transitions(const Toolkit::smart_ptr<UIKit::EventManager::EventDescriptors>& list) {
    std::string text;
    if (!list.IsValid()) return "none";
    // The iterator pair narrows each wchar_t to a char without any conversion, which is faithful
    // for ASCII names such as "a1" and would garble others.
    for (const auto& e : *list) text += (text.empty() ? "" : ",") + std::string(e->Transition().begin(), e->Transition().end());
    return text;
}

// Loading a sequence again must add to it and not replace it: "a3" from the second document lands
// behind "a1" and "a2" of the first.
TEST_F(Tables, SectionsOfOneSequenceAppendInLoadOrder) {
    auto events = UIKit::EventManager::GetInstance();
    Doc first("<Events sequence=\"S\"><Event state=\"A\" id=\"ID_OK\" transition=\"a1\"/>"
              "<Event state=\"*\" id=\"ID_OK\" transition=\"star\"/><Event state=\"A\" id=\"ID_CANCEL\" transition=\"a2\"/></Events>");
    Doc second("<Events sequence=\"S\"><Event state=\"A\" id=\"ID_OK\" transition=\"a3\"/></Events>");
    // With no sequence attribute the events are filed under the empty name, which the L"" row
    // below looks up.
    Doc anonymous("<Events><Event state=\"A\" id=\"nonsense\" transition=\"anon\"/></Events>");
    events->Load(first.Node());
    events->Load(second.Node());
    events->Load(anonymous.Node());

    // The "*" is matched here as a plain state name: asking for "A" does not bring in "star", and
    // "*" as a sequence finds nothing. The "s" row shows that sequence names are case-sensitive.
    struct Case {
        const wchar_t* sequence;
        const wchar_t* state;
        const char* transitions;
    } cases[] = {{L"S", L"A", "a1,a2,a3"}, {L"S", L"*", "star"},  {L"*", L"*", "none"}, {L"S", L"B", "none"},
                 {L"", L"A", "anon"},      {L"s", L"A", "none"}};
    for (const auto& c : cases) EXPECT_EQ(Transitions(events->Get(c.sequence, c.state)), c.transitions) << c.state;

    // Two events of state "A" carry ID_OK, "a1" and "a3"; the lookup by number returns the one
    // loaded first. An id with no event gives an empty handle.
    EXPECT_EQ(events->Get(L"S", L"A", 8014)->Transition(), W(L"a1"));
    EXPECT_EQ(events->Get(L"S", L"A", 8015)->Transition(), W(L"a2"));
    EXPECT_FALSE(events->Get(L"S", L"A", 8004).IsValid());
    // An id name that cannot be resolved, here "nonsense", does not drop the event: it is kept
    // under -1 and can be found by that number.
    EXPECT_EQ(events->Get(L"", L"A", -1)->Transition(), W(L"anon"));
}

TEST_F(Tables, HotkeysComeFromTheFirstShortcutOfAnId) {
    auto shortcuts = UIKit::ShortcutManager::GetInstance();
    Doc section("<Shortcuts sequence=\"PINCode\">"
                "<Shortcut state=\"*\" id=\"ID_UNLOCKDEVICE\" hotkey=\"85+2\"/>"
                "<Shortcut state=\"*\" id=\"ID_UNLOCKDEVICE\" hotkey=\"86+2\"/>"
                "<Event state=\"*\" id=\"ID_LIVEUPDATE_PC\" hotkey=\"not a shortcut\"/>"
                "</Shortcuts>");
    // The same section is loaded twice on purpose. Each load adds two shortcuts and passes over
    // the Event child, so the list holds 2 + 2 = 4 entries: repeats are kept.
    shortcuts->Load(section.Node());
    shortcuts->Load(section.Node());
    EXPECT_EQ(shortcuts->Get(L"PINCode", L"*")->size(), 4u);

    auto hotkeys = UIKit::HotkeysManager::GetInstance();
    // Of the entries for 8034 the first one, "85+2", wins over "86+2". An id without a shortcut, a
    // state that was not loaded and an unknown sequence each give an empty string, and "Main" does
    // not fall back to "*".
    struct Case {
        const wchar_t* sequence;
        const wchar_t* state;
        int id;
        const wchar_t* hotkey;
    } cases[] = {{L"PINCode", L"*", 8034, L"85+2"}, {L"PINCode", L"*", 8035, L""}, {L"PINCode", L"Main", 8034, L""},
                 {L"Other", L"*", 8034, L""}};
    for (const auto& c : cases) EXPECT_EQ(hotkeys->GetHotkey(c.sequence, c.state, c.id), W(c.hotkey)) << c.id;
    // Both temporary handles live until the comparison ends, so equal addresses mean one shared
    // object and not a reused allocation.
    EXPECT_EQ(hotkeys->GetSequence(L"PINCode").Get(), hotkeys->GetSequence(L"PINCode").Get());
}

// A generator that describes any node of its class; no control.
class DescribingGenerator : public UIKit::ICtrlFactoryGenerator {
public:
    // The plain base descriptor is enough, since the tests read nothing beyond Name() from what it
    // builds.
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<UIKit::XMLNode> node) override {
        return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::BaseCtrlDescriptor(node));
    }
    UIKit::Control* DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>, wxWindow*, int) override {
        return nullptr;
    }
};

TEST_F(Tables, TemplatesKeepTheFirstOfAClassAndSkipUnknownClasses) {
    // The generator has to be registered before Load, because a class without one is skipped, as
    // "Nobody::Knows" is below.
    UIKit::CtrlFactory::GetInstance()->AddGenerator(L"UIKit::Screen", UIKit::MakeGenerator<DescribingGenerator>());
    auto templates = UIKit::TemplateManager::GetInstance();
    // The two documents differ in their root element, Template and Templates, and both are
    // accepted.
    Doc first("<Template><Control class=\"UIKit::Screen\" name=\"First\"/>"
              "<Control class=\"Nobody::Knows\" name=\"Lost\"/></Template>");
    Doc second("<Templates><Control class=\"UIKit::Screen\" name=\"Second\"/></Templates>");
    templates->Load(first.Node());
    // Must run before the Get of this class further down, which itself logs the name. Here it
    // shows that loading skips an unknown class without a message.
    EXPECT_FALSE((*m_log)->Has(L"Nobody::Knows"));
    templates->Load(second.Node());
    // The second "UIKit::Screen" is refused with one log entry, and the first stays, as the name
    // "First" confirms below.
    EXPECT_EQ((*m_log)->Count(L"Template KEY[UIKit::Screen] already exists in the templates map"), 1u);

    auto screen = templates->Get(L"UIKit::Screen");
    ASSERT_TRUE(screen.IsValid());
    EXPECT_EQ(screen->Name(), W(L"First"));
    EXPECT_FALSE(templates->Get(L"Nobody::Knows").IsValid());
    EXPECT_TRUE((*m_log)->Has(L"Template KEY[Nobody::Knows] does not exist in the templates map"));
}

TEST_F(Tables, ADescriptionAddedByCodeFollowsTheRuleOfLoadedOnes) {
    auto factory = UIKit::CtrlFactory::GetInstance();
    factory->AddGenerator(L"UIKit::Screen", UIKit::MakeGenerator<DescribingGenerator>());
    auto templates = UIKit::TemplateManager::GetInstance();
    Doc loaded("<Templates><Control class=\"UIKit::Screen\" name=\"Loaded\"/></Templates>");
    Doc row("<Control class=\"UIKit::Screen\" name=\"ByCode\"/>");
    templates->Load(loaded.Node());
    // Add reports a taken class by returning false and leaves the loaded template in place. Its
    // log entry is the single one counted below, since Load met no duplicate.
    EXPECT_FALSE(templates->Add(factory->CreateDescriptor(row.Node())));
    EXPECT_EQ(templates->Get(L"UIKit::Screen")->Name(), W(L"Loaded"));
    EXPECT_EQ((*m_log)->Count(L"Template KEY[UIKit::Screen] already exists in the templates map"), 1u);
    // An empty handle has no class to file it under and is refused in the same way.
    EXPECT_FALSE(templates->Add(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>()));

    // A class not yet in the table shows the other result: Add returns true and Get finds the new
    // template.
    factory->AddGenerator(L"Test::Row", UIKit::MakeGenerator<DescribingGenerator>());
    Doc other("<Control class=\"Test::Row\" name=\"ByCode\"/>");
    EXPECT_TRUE(templates->Add(factory->CreateDescriptor(other.Node())));
    EXPECT_EQ(templates->Get(L"Test::Row")->Name(), W(L"ByCode"));
}

// Uses plain TEST, as the parameters need none of the singletons of the fixture.
TEST(StateParameters, CheckedCastsFollowTheClasses) {
    // The number needs 33 bits, so a cut to 32 bits would come back as 0x23456789 and fail the
    // check below.
    Toolkit::smart_ptr<UIKit::IStateParameter> init(
        new UIKit::DeviceInitializationErrorParameter(0x123456789ULL, L"Modem", Devices::InitErrorSimBlocked));
    Toolkit::smart_ptr<UIKit::IStateParameter> code(new UIKit::SecurityCodeRequiredParameter(
        18446744073709551615ULL, L"Stick", Devices::SimPuk, UIKit::SecurityCodeRequiredParameter::c_unknownRetries, true));
    Toolkit::smart_ptr<UIKit::IStateParameter> none;

    // A cast to an unrelated class, or from an empty handle, gives an empty handle, so callers
    // test IsValid() before using the result.
    EXPECT_FALSE(init.DynamicCast<UIKit::SecurityCodeRequiredParameter>().IsValid());
    EXPECT_FALSE(none.DynamicCast<UIKit::DeviceNameParameter>().IsValid());
    EXPECT_FALSE(code.DynamicCast<UIKit::ConnectUrlParameter>().IsValid());

    // The initialization error is also a DeviceNameParameter, so code that wants just the number
    // and name can cast to that class.
    auto named = init.DynamicCast<UIKit::DeviceNameParameter>();
    ASSERT_TRUE(named.IsValid());
    EXPECT_EQ(named->GetIMEI(), 0x123456789ULL);
    EXPECT_EQ(named->GetDisplayName(), W(L"Modem"));
    EXPECT_EQ(init.DynamicCast<UIKit::DeviceInitializationErrorParameter>()->GetInitializationError(),
              Devices::InitErrorSimBlocked);
    // The cast shares the object and its count.
    EXPECT_EQ(init.UseCount(), 2u);

    auto asked = code.DynamicCast<UIKit::SecurityCodeRequiredParameter>();
    ASSERT_TRUE(asked.IsValid());
    EXPECT_EQ(asked->GetIMEI(), 18446744073709551615ULL);
    // The marker for an unknown retry count is the largest 32-bit value, so it must be tested for
    // before the count is shown or compared.
    EXPECT_EQ(asked->GetRetryCount(), 0xFFFFFFFFu);
    EXPECT_EQ(asked->GetSecurityCode(), Devices::SimPuk);
    EXPECT_TRUE(asked->IsPreviousUnlockFailed());

    Toolkit::smart_ptr<UIKit::IStateParameter> url(new UIKit::ConnectUrlParameter(L"http://example.org/"));
    Toolkit::smart_ptr<UIKit::IStateParameter> sms(new UIKit::ContactSendSMSParameter(L"+4412345"));
    Toolkit::smart_ptr<UIKit::IStateParameter> add(new UIKit::AddContactParameter(L"0612"));
    EXPECT_EQ(url.DynamicCast<UIKit::ConnectUrlParameter>()->Url(), W(L"http://example.org/"));
    EXPECT_EQ(sms.DynamicCast<UIKit::ContactSendSMSParameter>()->Number(), W(L"+4412345"));
    // Both classes offer Number(), yet neither stands in for the other: the cast goes by class and
    // not by matching members.
    EXPECT_FALSE(sms.DynamicCast<UIKit::AddContactParameter>().IsValid());
    EXPECT_EQ(add.DynamicCast<UIKit::AddContactParameter>()->Number(), W(L"0612"));
}

}  // namespace
