// The screens and controls of the plug-in with the standard pack, under
// Xvfb, driven as a user would: the new-message screen, the message bubble's
// layout and the conversation row's hand-off to the contacts screens.
#include <gtest/gtest.h>

#include <utility>

#include <wx/panel.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include "CommonFixture.h"
#include "PackFixture.h"
#include "skinui/ControlIds.h"
#include "skinui/PluginSettingEntry.h"
#include "SmsPdus.h"
#include "encoding/PduDecoder.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/BuiltinControls.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlFactory.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/PluginTable.h"
#include "skinui/ScreenManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/StateParameters.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "smsui/Controls.h"
#include "smsui/Plugin.h"
#include "testsupport/AppGlobals.h"
#include "testsupport/GuiTest.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using namespace CommonTest;
using TestSupport::WaitForGui;
using UISMS::W;
using UISMS::SmsHandle;

// The id by which the tests click the new-message screen's sending button and ask whether it is
// enabled.
const int kOk = UIKit::ID_OK;

// Reads a label from the loaded pack in the current culture, so expected texts follow the pack's
// wording instead of being spelled out in the tests. The appearance must be initialised first,
// which SetUp does.
std::string S(const char* key) { return Narrow(UIKit::Appearance::GetInstance()->GetStr(TString<char>(key))); }

// Records the hand-off the contacts plug-in would receive.
class ContactsState : public UIKit::IState {
public:
    ContactsState() : IState(L"IContact", L"IContact::Test") {}
    // Keeps the base's own activation, then notes the number it was given. A parameter that does
    // not cast to AddContactParameter is noted as "<other>", so a hand-off of the wrong kind shows
    // up as a differing value in the test.
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override {
        IState::Activate(visible, parameter);
        auto number = parameter.DynamicCast<UIKit::AddContactParameter>();
        s_numbers.push_back(number.IsValid() ? Narrow(number->Number()) : std::string("<other>"));
        return true;
    }
    // Static because the transition makes the state itself and the test never holds that object.
    // SetUp empties the list, as it would otherwise carry numbers from one test to the next.
    static std::vector<std::string> s_numbers;
};
std::vector<std::string> ContactsState::s_numbers;

// Registered by a test under the name of the contacts' transition, so that a click on a row ends
// in ContactsState. Each transition makes a new state.
class ContactsTransition : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new ContactsState());
    }
};

// Brings up the plug-in as the application would: module manager, pack, control generators, main
// controller, plug-in, and then a dashboard window to show screens in. TearDown takes these down
// in nearly the reverse order, so that the windows go while the plug-in that made their controls
// is still active.
class SmsScreens : public TestSupport::GuiTest {
protected:
    // The order matters. The paths and the culture are set before the appearance is initialised,
    // and the generators are registered before any control is made. A failing ASSERT here ends
    // SetUp and skips the test body, but TearDown still runs, so it has to cope with members that
    // were not set.
    void SetUp() override {
        GuiTest::SetUp();
        Toolkit::LibModuleManager::GetInstance()->Initialize(false);
        auto paths = Toolkit::PathManager::GetInstance();
        std::string plugins = TestSupport::PluginsDir();
        // The appearances path is the parent of the plug-ins' directory: the last path component
        // is cut off, so "/a/plugins" gives "/a".
        paths->SetApplicationAppearancesPath(Toolkit::UTF8::ToUNICODE(TString<char>(plugins.substr(0, plugins.rfind('/')))));
        // m_culture is read here, so a derived fixture that wants another language has to set it
        // before calling this SetUp.
        TestSupport::SetCultureOption(m_culture);
        ASSERT_TRUE(UIKit::Appearance::GetInstance()->Init());
        // The toolkit's own controls, such as UIKit::PanelCtrl, are registered here. The UISMS
        // ones come with the plug-in's Activate below, and the XML used by the tests mixes both.
        UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
        UISMS::MainStateController::CreateInstance();
        m_plugin = new UISMS::SMS();
        ASSERT_TRUE(m_plugin->Activate());
        // A window, so it is not held by a smart pointer: TearDown ends it through Destroy.
        m_dashboard = new TestDashboard();
        TestSupport::SetMainWindow(m_dashboard);
        ContactsState::s_numbers.clear();
    }
    // Takes the windows down first, then the plug-in, then the main controller and the modules.
    void TearDown() override {
        // Null when SetUp stopped at one of its assertions before the dashboard was made.
        if (m_dashboard) {
            m_dashboard->Closing();
            UIKit::ScreenManager::GetInstance()->Close();
            // Destroy can leave the actual deletion to the event loop. Events are therefore
            // processed below, so that the window and its children are gone before the plug-in is
            // deactivated.
            m_dashboard->Destroy();
            TestSupport::SetMainWindow(nullptr);
            TestSupport::ProcessEvents();
        }
        // The handle is empty if SetUp ended before the plug-in was made.
        if (m_plugin.IsValid()) m_plugin->Deactivate();
        m_plugin = Toolkit::smart_ptr<UISMS::SMS>();
        UISMS::MainStateController::ReleaseInstance();
        Toolkit::LibModuleManager::GetInstance()->Release(false);
        TestSupport::SetCultureOption(TString<wchar_t>());
        GuiTest::TearDown();
    }

    // Makes one control from a piece of template XML, the way the pack's controls are made: node,
    // descriptor, control. The text is wrapped in a Template root because the loader is asked for
    // the Control nodes under the root; only the first is built. Returns null when there is no
    // Control node or no descriptor comes of it, so callers assert on the result. The parent
    // window owns the control.
    UIKit::Control* Make(const std::string& xml, wxWindow* parent) {
        SkinTest::Doc doc("<Template>" + xml + "</Template>");
        UIKit::XMLLoader loader(doc.Node());
        std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> nodes;
        loader.GetNodes(nodes, "Control");
        if (nodes.empty()) return nullptr;
        auto factory = UIKit::CtrlFactory::GetInstance();
        auto descriptor = factory->CreateDescriptor(nodes.front());
        return descriptor.IsValid() ? factory->CreateControl(descriptor, parent, -1) : nullptr;
    }

    // Shows the controller's screen and returns the current one. The EXPECT does not stop the
    // test, so callers check the pointer before using it. When the new-message screen is already
    // current, its key matches from the start and the wait proves nothing about the new content.
    UIKit::ScreenCtrl* OpenNewMessage(UISMS::AddNewSMSController& writer) {
        writer.doMakeScreenAndDisplay(nullptr);
        EXPECT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSAddScreen"; }));
        return m_dashboard->Current();
    }

    // Replaces the whole content of a field at once, whatever it held, and lets the resulting
    // events run so that the counter and the button can be checked straight after. An ASSERT that
    // fails here leaves this helper only; the calling test goes on.
    static void SetText(wxWindow* screen, const char* name, const std::wstring& text) {
        auto* edit = Shell::Find<UIKit::EditTextCtrl>(screen, name);
        ASSERT_NE(nullptr, edit);
        edit->SetControlLabel(text);
        TestSupport::ProcessEvents();
    }

    // Saves a picture only when MD_SCREENSHOT_DIR is set, so ordinary runs write nothing. Once it
    // is set, a picture that cannot be saved fails the test.
    static void Shot(wxWindow* window, const std::string& name) {
        const char* dir = getenv("MD_SCREENSHOT_DIR");
        if (!dir) return;
        TestSupport::ProcessEvents();
        EXPECT_TRUE(TestSupport::SaveScreenshot(TestSupport::Screenshot(window), std::string(dir) + "/" + name + ".png"));
    }

    // Given up in TearDown right after Deactivate, before the main controller is released.
    Toolkit::smart_ptr<UISMS::SMS> m_plugin;
    TestDashboard* m_dashboard = nullptr;
    // The language the pack is read in. English by default, which the dates expected by some tests
    // rely on.
    W m_culture = L"en";
};

// Checks that Activate registered a generator for each row of the plug-in's table, since a key
// without one could not be built from a template.
TEST_F(SmsScreens, TheEntryRegistersItsKeysAndTheTwoIndicators) {
    auto factory = UIKit::CtrlFactory::GetInstance();
    for (const UIKit::GeneratorRow& row : UISMS::c_pluginTable.Generators())
        EXPECT_TRUE(factory->GetGenerator(row.key).IsValid()) << Narrow(row.key);
    EXPECT_EQ(1u, m_plugin->GetThumbDescriptor().size());
    EXPECT_EQ(1u, m_plugin->GetToolbarButtonDescriptor().size());
    // The vector starts with two entries on purpose: finding it empty shows that the call clears
    // what it is given, not merely that it adds nothing.
    UIKit::Plugin::SettingEntries entries(2);
    m_plugin->GetSettingEntries(entries);
    EXPECT_TRUE(entries.empty());
}

// Follows the new-message screen from a number given by the controller to a text that grows past
// one SMS and is emptied again.
TEST_F(SmsScreens, AHandedOverNumberFillsTheRecipientsAndTheCounterFollowsTheText) {
    UISMS::AddNewSMSController writer(nullptr);
    writer.AddRecipient(L"0611223344", L"0611223344");
    UIKit::ScreenCtrl* screen = OpenNewMessage(writer);
    ASSERT_NE(nullptr, screen);
    // The number is followed by a comma, so that another can be typed right behind it.
    EXPECT_EQ("0611223344,", Label(screen, "Recipients"));
    // The recipient now lives in the field alone. Were it left in the controller too, it would be
    // held in two places while the user edits one of them.
    EXPECT_TRUE(writer.GetRecipients().empty()) << "moved into the field";
    // A recipient without a text is not enough to send.
    EXPECT_FALSE(IsEnabled(screen, kOk));

    Type(screen, "Message", "hello");
    EXPECT_EQ("5 " + S("LB_SMS_EDIT_CHARS") + " (1 " + S("LB_SMS_EDIT_SMS") + ")", Label(screen, "Information"));
    EXPECT_TRUE(IsEnabled(screen, kOk));
    Shot(m_dashboard, "sms_new_message");

    // One SMS holds 160 characters of the GSM 7-bit alphabet, so 161 is the first length that
    // needs two. The label also changes to its plural.
    SetText(screen, "Message", std::wstring(161, L'x'));
    EXPECT_EQ("161 " + S("LB_SMS_EDIT_CHARS") + " (2 " + S("LB_SMS_EDIT_SMSS") + ")", Label(screen, "Information"));
    // One character takes the singular label; the three cases together cover both forms of each
    // word.
    SetText(screen, "Message", L"x");
    EXPECT_EQ("1 " + S("LB_SMS_EDIT_CHAR") + " (1 " + S("LB_SMS_EDIT_SMS") + ")", Label(screen, "Information"));
    // With no text the counter is blank rather than "0", and sending is off again.
    SetText(screen, "Message", L"");
    EXPECT_EQ("", Label(screen, "Information"));
    EXPECT_FALSE(IsEnabled(screen, kOk));
}

// The text is filled in first, so the recipients alone decide whether the button is enabled.
TEST_F(SmsScreens, SeparatorsAloneNeverEnableSending) {
    UISMS::AddNewSMSController writer(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(writer);
    ASSERT_NE(nullptr, screen);
    SetText(screen, "Message", L"text");
    // Each of these splits into empty pieces only, which give neither a number nor a refusal.
    for (const wchar_t* separators : {L";", L" , ;", L",,"}) {
        SetText(screen, "Recipients", separators);
        EXPECT_FALSE(IsEnabled(screen, kOk)) << Narrow(separators);
    }
    // One piece that reads as a number is enough, however short, so it was the lack of a number
    // that kept the button off above.
    SetText(screen, "Recipients", L"+331");
    EXPECT_TRUE(IsEnabled(screen, kOk));
}

// Recipients can come from the field and from the controller at the same time. On OK the two are
// merged: the field's numbers first, in typed order, then those of the controller that are not
// there yet.
TEST_F(SmsScreens, OkHandsTheMergedRecipientsAndTextToTheController) {
    UISMS::AddNewSMSController writer(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(writer);
    ASSERT_NE(nullptr, screen);
    // Gives 111, 222 and 333: the empty piece between the two commas is skipped and the second 111
    // is dropped.
    SetText(screen, "Recipients", L"111; 222,,333, 111");
    SetText(screen, "Message", L"see you");
    // Added after the screen was opened, so these two stay in the controller and do not show in
    // the field. 222 is already typed and must not be doubled; 444 is new and comes last, which
    // makes four.
    writer.AddRecipient(L"Bob - 222", L"222");
    writer.AddRecipient(L"Eve - 444", L"444");
    Click(screen, kOk);
    std::vector<UISMS::AddNewSMSController::Recipient> got = writer.GetRecipients();
    ASSERT_EQ(4u, got.size());
    const char* expected[] = {"111", "222", "333", "444"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], Narrow(got[i].second));
        // After the merge the number serves as the label too, so "Bob - 222" is no longer there.
        EXPECT_EQ(got[i].first, got[i].second);
    }
    EXPECT_EQ(W(L"see you"), writer.GetMessage());
    // Both fields are emptied once the message has been handed over.
    EXPECT_EQ("", Label(screen, "Recipients"));
    EXPECT_EQ("", Label(screen, "Message"));
}

// One piece that cannot be read as a number stops the whole message, even though the other is
// good, so that nobody is left out unnoticed.
TEST_F(SmsScreens, ARecipientThatIsNotANumberHoldsTheMessageBackWithAHint) {
    UISMS::AddNewSMSController writer(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(writer);
    ASSERT_NE(nullptr, screen);
    SetText(screen, "Message", L"hi");
    SetText(screen, "Recipients", L"06 12 34 56 78, Bob");
    EXPECT_FALSE(IsEnabled(screen, kOk));
    // The hint takes the place of the character counter and names the refused piece as it was
    // typed.
    EXPECT_EQ(S("LB_SMS_BAD_RECIPIENT") + " Bob", Label(screen, "Information"));
    Shot(m_dashboard, "sms_bad_recipient");
    // Even when OK is reached (a key, say): nothing handed over, nothing cleared.
    wxCommandEvent ok(wxEVT_COMMAND_BUTTON_CLICKED, kOk);
    // The event goes to the screen directly, past the disabled button. This shows that the handler
    // checks the recipients itself and does not count on the button's state.
    screen->GetEventHandler()->ProcessEvent(ok);
    TestSupport::ProcessEvents();
    EXPECT_TRUE(writer.GetRecipients().empty());
    EXPECT_EQ("06 12 34 56 78, Bob", Label(screen, "Recipients"));
    EXPECT_EQ("hi", Label(screen, "Message"));

    // A number in groups is one recipient.
    SetText(screen, "Recipients", L"06 12 34 56 78");
    EXPECT_TRUE(IsEnabled(screen, kOk));
    // With the recipient put right, the counter comes back in the place of the hint: "hi" is 2
    // characters in 1 SMS.
    EXPECT_EQ("2 " + S("LB_SMS_EDIT_CHARS") + " (1 " + S("LB_SMS_EDIT_SMS") + ")", Label(screen, "Information"));
    Click(screen, kOk);
    std::vector<UISMS::AddNewSMSController::Recipient> got = writer.GetRecipients();
    ASSERT_EQ(1u, got.size());
    // The spaces only group the digits, so the number handed over is without them.
    EXPECT_EQ("0612345678", Narrow(got[0].second));
}

// The screen still holds another message when the failed one is shown, so the test also proves
// that the old content is replaced and not added to.
TEST_F(SmsScreens, AMessageOpenedAgainAfterAFailedSendShowsItsRecipientsAndText) {
    UISMS::AddNewSMSController first(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(first);
    ASSERT_NE(nullptr, screen);
    SetText(screen, "Recipients", L"0700000000");
    SetText(screen, "Message", L"something else");
    // What the list opens again after a send that missed one recipient.
    UISMS::AddNewSMSController again(nullptr);
    // The recipient and the draft are both set before the screen is shown, as it takes them over
    // when it is displayed.
    again.AddRecipient(L"+33657575757", L"+33657575757");
    again.SetDraft(L"for the three of us");
    again.doMakeScreenAndDisplay(nullptr);
    // Waits for the text and not for the screen's key, which already matches because the same
    // screen is up.
    ASSERT_TRUE(WaitForGui([&] { return Label(screen, "Message") == "for the three of us"; }));
    EXPECT_EQ("+33657575757,", Label(screen, "Recipients"));
    EXPECT_TRUE(IsEnabled(screen, kOk));
    Shot(m_dashboard, "sms_new_message_again");
}

// A picker over a book with one number, without a store behind it.
class OneContactPicker : public UISMS::PickContactController {
public:
    using PickContactController::PickContactController;
    // One row is enough for the picker to count as filled, so the hint for an empty book does not
    // show.
    unsigned int getRowCount() override { return 1; }
    // No book is merged into this picker, so the row's text has to be supplied here. The index is
    // ignored, as there is one row.
    void decorateItemAtRowIndex(unsigned int&, UIKit::Control& item) override { item.SetControlLabel(L"Ann - 0611"); }
};

// Shows an empty picker first and a filled one on the same screen after it, so the hint has to
// appear and also to go away again.
TEST_F(SmsScreens, ThePickerSaysSoWhenNoContactHasANumber) {
    UISMS::AddNewSMSController writer(nullptr);
    Toolkit::smart_ptr<UISMS::PickContactController> empty(new UISMS::PickContactController(&writer));
    empty->doMakeScreenAndDisplay(nullptr);
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSPickContactScreen"; }));
    UIKit::ScreenCtrl* screen = m_dashboard->Current();
    EXPECT_EQ(S("LB_SMS_NO_CONTACT"), Label(screen, "Information"));
    Shot(m_dashboard, "sms_picker_empty");

    Toolkit::smart_ptr<UISMS::PickContactController> one(new OneContactPicker(&writer));
    one->doMakeScreenAndDisplay(nullptr);
    // The picker's screen is already current, so its key cannot tell when the second controller
    // has taken over; the hint going away can.
    ASSERT_TRUE(WaitForGui([&] { return Label(screen, "Information").empty(); }));
    // Still the same screen object, now serving the second controller.
    EXPECT_EQ(screen, m_dashboard->Current());
}

// The screen serves every new message: one left unsent leaves nothing in the
// next (a number handed over from the contacts comes alone), while the
// contact picker's way back finds the message as it was.
TEST_F(SmsScreens, EachNewMessageStartsBlankAndThePickerKeepsItsOwn) {
    // The first message is typed and left without being sent. Everything below checks that none of
    // it reaches the next one.
    UISMS::AddNewSMSController first(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(first);
    ASSERT_NE(nullptr, screen);
    Type(screen, "Recipients", "0700000000");
    Type(screen, "Message", "not for the next");

    UISMS::AddNewSMSController next(nullptr);
    next.AddRecipient(L"0611223344", L"0611223344");
    // The same screen object comes back for another controller. That is what makes it start blank.
    ASSERT_EQ(screen, OpenNewMessage(next));
    EXPECT_EQ("0611223344,", Label(screen, "Recipients"));
    EXPECT_EQ("", Label(screen, "Message"));
    EXPECT_EQ("", Label(screen, "Information"));
    EXPECT_FALSE(IsEnabled(screen, kOk));
    Type(screen, "Message", "for ann");

    // From here on the message stays with one controller: the picker is shown over it, and the way
    // back uses "next" again, so its fields have to be kept.
    Toolkit::smart_ptr<UISMS::PickContactController> picker(new OneContactPicker(&next));
    picker->doMakeScreenAndDisplay(nullptr);
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSPickContactScreen"; }));
    // What ticking a row in the picker does: it adds a recipient to the controller that owns the
    // picker.
    next.AddRecipient(L"Ann - 0622", L"0622");
    next.doMakeScreenAndDisplay(nullptr);
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->Current() == screen; }));
    // The picked number is put behind what the field already held, with its own comma. Only the
    // number goes in, not the label "Ann - 0622".
    EXPECT_EQ("0611223344,0622,", Label(screen, "Recipients"));
    EXPECT_EQ("for ann", Label(screen, "Message"));
    EXPECT_TRUE(IsEnabled(screen, kOk));
}

// A bubble with round sizes, so that the places expected by the tests can be worked out by hand:
// 300 wide, a title strip 20 high with the message below it, a date 100 wide and a delete button
// 20 wide. SetSms moves these parts, so the x positions given here are not the final ones.
const char* const kBubble =
    "<Control class=\"UISMS::SMSThreadListItemCtrl\" name=\"Bubble\" bounds=\"0,0,300,60\">"
    "<Control class=\"UIKit::PanelCtrl\" name=\"Title\" bounds=\"0,0,300,20\">"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"Identity\" bounds=\"0,0,100,20\"><Label></Label>"
    "<Font name=\"DejaVu Sans\" ptsize=\"8\" fore=\"0,0,0,255\"/></Control>"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"Date\" bounds=\"100,0,100,20\"><Label></Label>"
    "<Font name=\"DejaVu Sans\" ptsize=\"8\" fore=\"0,0,0,255\"/></Control>"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Delete\" id=\"ID_DELETE\" bounds=\"200,0,20,20\"/>"
    "</Control>"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"Message\" bounds=\"0,20,300,40\"><Label></Label>"
    "<Font name=\"DejaVu Sans\" ptsize=\"10\" fore=\"0,0,0,255\"/><Style multiline=\"yes\"/></Control>"
    "</Control>";

// Sets a received message, then a sent one, then a long one on the same bubble. Each layout has to
// replace the former, as a reused row needs.
TEST_F(SmsScreens, ABubbleLaysOutReceivedLeftAndSentRight) {
    wxPanel* parent = new wxPanel(m_dashboard, wxID_ANY, wxPoint(0, 80), wxSize(300, 300));
    auto* bubble = dynamic_cast<UISMS::SMSThreadListItemCtrl*>(Make(kBubble, parent));
    ASSERT_NE(nullptr, bubble);

    SmsTest::Deliver d;
    d.text = L"hello";
    auto pdu = d.At(Messages::PDU_MEMORY_SIM, 1);
    UISMS::SmsHandle received = Messages::Sms::Create(pdu, SmsTest::Decode(pdu));
    // The empty date handle stands for a message without a delivery report.
    bubble->SetSms(L"Ada", received, Toolkit::smart_ptr<Toolkit::DateTime>());
    EXPECT_EQ(0, bubble->Identity()->GetPosition().x);
    // The date and the button keep their widths and the name gets the rest: 300 - 100 - 20 = 180.
    // So the name ends at 180, the date runs from 180 to 280 and the button from 280 to 300.
    EXPECT_EQ(180, bubble->Identity()->GetSize().x);
    EXPECT_EQ(0x800, bubble->Identity()->GetPlacement());
    EXPECT_EQ(180, bubble->Date()->GetPosition().x);
    EXPECT_EQ(100, bubble->Date()->GetSize().x);
    EXPECT_EQ(0xA00, bubble->Date()->GetPlacement());
    EXPECT_EQ(280, bubble->DeleteButton()->GetPosition().x);
    EXPECT_EQ("Ada", Narrow(bubble->Identity()->GetControlLabel()));
    EXPECT_EQ(0x800, bubble->Message()->GetPlacement());

    UISMS::SmsHandle sent =
        Messages::Sms::Create(L"+123", L"hi", Messages::PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    // Until the modem takes it a message of this device says so.
    bubble->SetSms(L"Ada", sent, Toolkit::smart_ptr<Toolkit::DateTime>());
    EXPECT_EQ(S("LB_SMS_ME") + " (" + S("LB_SMS_NOT_SENT") + ")", Narrow(bubble->Identity()->GetControlLabel()));
    // The stored-and-sent status is what takes the "not sent" remark off the name.
    sent->SetStatus(Messages::PDU_STORED_SENT);
    bubble->SetSms(L"Ada", sent, Toolkit::smart_ptr<Toolkit::DateTime>());
    // For a sent message the two change places: the date fills 0 to 100 and the name 100 to 280,
    // with the same widths as before.
    EXPECT_EQ(100, bubble->Identity()->GetPosition().x);
    EXPECT_EQ(180, bubble->Identity()->GetSize().x);
    EXPECT_EQ(0xA00, bubble->Identity()->GetPlacement());
    EXPECT_EQ(0, bubble->Date()->GetPosition().x);
    EXPECT_EQ(100, bubble->Date()->GetSize().x);
    EXPECT_EQ(S("LB_SMS_ME"), Narrow(bubble->Identity()->GetControlLabel()));
    EXPECT_EQ(0xA00, bubble->Message()->GetPlacement());

    // A long text makes the row taller: the text's height, the title and 16.
    UISMS::SmsHandle longer = Messages::Sms::Create(L"+123", std::wstring(600, L'w'), Messages::PDU_MEMORY_NONE,
                                                    false, Encoding::MessageClass::NoClass);
    // The template's height of 60 is a starting size only, and the row grows from it. If the text
    // measured 200, the row would be 20 + 200 + 16 = 236 high.
    bubble->SetSms(L"Ada", longer, Toolkit::smart_ptr<Toolkit::DateTime>());
    EXPECT_GT(bubble->GetSize().y, 60);
    // The message takes all the height below the title strip, which stays 20 high.
    EXPECT_EQ(bubble->GetSize().y - 20, bubble->Message()->GetSize().y);
    EXPECT_EQ(20, bubble->Message()->GetPosition().y);
}

// The pack's bubble: the name and the date keep off the bubble's edges, as
// its text does, for a received and a sent message.
TEST_F(SmsScreens, ThePacksBubbleHeaderKeepsOffTheEdges) {
    // Takes the description from the pack itself, unlike the tests built on kBubble, because the
    // paddings checked here are the pack's.
    auto description = UIKit::TemplateManager::GetInstance()->Get(L"UISMS::SMSThreadListItemCtrl");
    ASSERT_TRUE(description.IsValid());
    wxPanel* parent = new wxPanel(m_dashboard, wxID_ANY, wxPoint(0, 80), wxSize(390, 200));
    auto* bubble = dynamic_cast<UISMS::SMSThreadListItemCtrl*>(
        UIKit::CtrlFactory::GetInstance()->CreateControl(description, parent, -1));
    ASSERT_NE(nullptr, bubble);
    SmsTest::Deliver d;
    d.text = L"hello";
    auto pdu = d.At(Messages::PDU_MEMORY_SIM, 1);
    const UISMS::SmsHandle received = Messages::Sms::Create(pdu, SmsTest::Decode(pdu));
    const UISMS::SmsHandle sent =
        Messages::Sms::Create(L"+123", L"hi", Messages::PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    for (const UISMS::SmsHandle& message : {received, sent}) {
        bubble->SetSms(L"Wendy Whitmore-Walsh", message, Toolkit::smart_ptr<Toolkit::DateTime>());
        // Refresh only marks the bubble as needing a redraw; Update paints it now, so the picture
        // shows the message just set.
        bubble->Refresh();
        bubble->Update();
        TestSupport::ProcessEvents();
        const wxImage shot = TestSupport::Screenshot(bubble);
        ASSERT_TRUE(shot.IsOk());
        // The part examined is the title strip: as high as the name, and from the left edge up to
        // the delete button, whose own drawing must not be counted.
        const int title = bubble->Identity()->GetSize().y;
        const int right = bubble->DeleteButton()->GetPosition().x;
        // The background colour is read one pixel in from the left at half the strip's height,
        // inside the margin that has to stay free of text.
        const wxColour back = TestSupport::PixelAt(shot, 1, title / 2);
        int inked = 0, edgeInk = 0;
        for (int y = 0; y < title; ++y)
            for (int x = 0; x < right; ++x) {
                // A pixel counts as ink when it differs from the background by more than the
                // tolerance of 30, so slight shading is not taken for text.
                const bool ink = !TestSupport::ColourNear(TestSupport::PixelAt(shot, x, y), back, 30);
                inked += ink;
                // Ink within 8 pixels of either end is counted apart. With the button at 360 these
                // are the columns 0 to 7 and 352 to 359.
                edgeInk += ink && (x < 8 || x >= right - 8);
            }
        // Without this check a bubble that drew nothing would pass the next one.
        EXPECT_GT(inked, 50) << "a name and a date are drawn";
        EXPECT_EQ(0, edgeInk) << (message.Get() == sent.Get() ? "sent" : "received");
        Shot(bubble, message.Get() == sent.Get() ? "sms_bubble_sent" : "sms_bubble_received");
    }
}

// The list reuses its bubbles for other messages, so a delivery mark and its tool tip have to go
// when the next message has no delivery date.
TEST_F(SmsScreens, ADeliveredMessageCarriesItsMarkAndAReusedBubbleLosesIt) {
    wxPanel* parent = new wxPanel(m_dashboard, wxID_ANY, wxPoint(0, 80), wxSize(300, 300));
    auto* bubble = dynamic_cast<UISMS::SMSThreadListItemCtrl*>(Make(kBubble, parent));
    ASSERT_NE(nullptr, bubble);
    UISMS::SmsHandle sent =
        Messages::Sms::Create(L"+123", L"hi", Messages::PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    Toolkit::smart_ptr<Toolkit::DateTime> delivered(new Toolkit::DateTime(2026, 3, 5, 10, 30, 0));
    bubble->SetSms(L"Ada", sent, delivered);
    const std::string date = Narrow(bubble->Date()->GetControlLabel());
    // The check mark takes three bytes in UTF-8, so it is compared with the last three bytes of
    // the narrowed label.
    EXPECT_EQ("\u2713", date.substr(date.size() - 3)) << date;
    ASSERT_NE(nullptr, bubble->GetToolTip());
    const std::string tip = bubble->GetToolTip()->GetTip().ToStdString(wxConvUTF8);
    EXPECT_NE(std::string::npos, tip.find("Ada,\n")) << tip;
    // Month first, because the fixture's culture is English here.
    EXPECT_NE(std::string::npos, tip.find("03/05/26")) << tip;

    UISMS::SmsHandle other =
        Messages::Sms::Create(L"+123", L"later", Messages::PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    // The same bubble with an empty delivery date: the mark, the bubble's tool tip and the one on
    // its date have to be gone.
    bubble->SetSms(L"Ada", other, Toolkit::smart_ptr<Toolkit::DateTime>());
    EXPECT_EQ(std::string::npos, Narrow(bubble->Date()->GetControlLabel()).find("\u2713"));
    EXPECT_EQ(nullptr, bubble->GetToolTip());
    EXPECT_EQ(nullptr, bubble->Date()->GetToolTip());
}

// A conversation row reduced to its sender button, which is the part that leads to the contacts.
const char* const kRow =
    "<Control class=\"UISMS::SMSListItemCtrl\" name=\"Row\" id=\"8040\" bounds=\"0,0,390,64\">"
    "<Control class=\"UIKit::ButtonCtrl\" name=\"Sender\" id=\"ID_ADD\" bounds=\"64,6,200,24\"><Label></Label>"
    "<Font name=\"DejaVu Sans\" ptsize=\"10\" fore=\"0,0,0,255\"/></Control>"
    "</Control>";

TEST_F(SmsScreens, AnUnknownNumberGoesToTheContactsAnAlphanumericSenderNever) {
    // Puts the recording state behind the transition that the row asks for by name. The manager is
    // shared between tests, so the entry is taken out again at the end.
    UIKit::TransitionManager::GetInstance()->Add(L"UIIContact::TActivateMainState",
                                                 UIKit::MakeTransition<ContactsTransition>());
    wxPanel* parent = new wxPanel(m_dashboard, wxID_ANY, wxPoint(0, 80), wxSize(390, 300));
    auto* row = dynamic_cast<UISMS::SMSListItemCtrl*>(Make(kRow, parent));
    ASSERT_NE(nullptr, row);
    ASSERT_NE(nullptr, row->SenderButton());

    // A sender made of letters cannot be called or saved as a number, so its button is disabled.
    UISMS::ThreadHandle bank(new UISMS::SMSThread(L"ACMEBANK"));
    row->SetInformation(bank);
    EXPECT_FALSE(row->SenderButton()->IsEnabled());
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, 8019);
    // The event is given to the row directly, without going through the disabled button. Even so,
    // nothing may reach the contacts.
    row->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(ContactsState::s_numbers.empty());

    UISMS::ThreadHandle person(new UISMS::SMSThread(L"+33 6 11 22 33 44"));
    row->SetInformation(person);
    EXPECT_TRUE(row->SenderButton()->IsEnabled());
    // The number is shown and handed over as it is written in the conversation, spaces included;
    // it is not brought to a plain form on the way.
    EXPECT_EQ("+33 6 11 22 33 44", Narrow(row->SenderButton()->GetControlLabel()));
    ClickWindow(row->SenderButton());
    ASSERT_EQ(1u, ContactsState::s_numbers.size());
    EXPECT_EQ("+33 6 11 22 33 44", ContactsState::s_numbers[0]);
    UIKit::TransitionManager::GetInstance()->Remove(L"UIIContact::TActivateMainState");
}

// Covers the toolbar button and the dashboard tile while no device is there, then the plain
// geometry of the badge and of the tile's texts, which needs no device either.
TEST_F(SmsScreens, WithoutADeviceTheIndicatorsAreOffAndTheTileKeepsItsTextsInItsPadding) {
    auto button = UIKit::TemplateManager::GetInstance()->Get(L"UISMS::ToolBarButton");
    auto tile = UIKit::TemplateManager::GetInstance()->Get(L"UISMS::Thumb");
    ASSERT_TRUE(button.IsValid() && tile.IsValid());
    auto* tiny = dynamic_cast<UISMS::ThumbTiny*>(UIKit::CtrlFactory::GetInstance()->CreateControl(button, m_dashboard, -1));
    auto* thumb = dynamic_cast<UISMS::Thumb*>(UIKit::CtrlFactory::GetInstance()->CreateControl(tile, m_dashboard, -1));
    ASSERT_NE(nullptr, tiny);
    ASSERT_NE(nullptr, thumb);
    EXPECT_FALSE(tiny->IsEnabled());
    EXPECT_FALSE(thumb->IsEnabled());
    EXPECT_FALSE(tiny->Controller().IsValid());
    // A status event can arrive while the button has no controller. It must leave the button calm:
    // no blinking and nothing unread.
    UIKit::DataAdapterStatusEvent status(UIKit::DataAdapterEvent::EVT_STATUS_CHANGED);
    tiny->GetEventHandler()->ProcessEvent(status);
    EXPECT_FALSE(tiny->IsBlinking());
    EXPECT_EQ(0u, tiny->Unread());
    ASSERT_NE(nullptr, thumb->Badge());
    EXPECT_TRUE(thumb->Badge()->CanDraw()) << "the pack's badge image";
    // Before a count is set the badge has no text at all, not a "0".
    EXPECT_EQ(W(), thumb->Badge()->GetCountText());
    thumb->Badge()->SetCount(5);
    EXPECT_EQ(W(L"5"), thumb->Badge()->GetCountText());
    // A 28x20 badge sits a fifth of its size in from the lower right corner.
    EXPECT_EQ(wxRect(180 - 28 - 5, 120 - 20 - 4, 28, 20), thumb->Badge()->Place(wxSize(180, 120)));

    // A sticker without a descriptor has no image, so it must report that it cannot draw.
    UISMS::Sticker none{Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor>()};
    EXPECT_FALSE(none.CanDraw());

    SkinTest::Doc doc("<Template><Control class=\"UIKit::StaticTextCtrl\" name=\"Title\" bounds=\"10,10,100,20\" "
                      "padding=\"4,4,4,4\"><Label>x</Label></Control></Template>");
    UIKit::XMLLoader loader(doc.Node());
    std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> nodes;
    loader.GetNodes(nodes, "Control");
    ASSERT_FALSE(nodes.empty());
    auto text = UIKit::CtrlFactory::GetInstance()->CreateDescriptor(nodes.front());
    ASSERT_TRUE(text.IsValid());
    // The padding of 4 is taken off each side of the bounds 10,10,100,20: the corner moves to
    // 14,14 and the size shrinks by 8 both ways, to 92 by 12.
    EXPECT_EQ(wxRect(14, 14, 92, 12), UISMS::Thumb::TextRect(*text));
}

// A conversation row's date keeps to the row's right edge whatever the
// row's width, inside the template's padding (top, left, right, bottom).
TEST_F(SmsScreens, TheRowDateEndsAtTheRightEdgeInsideItsPadding) {
    // The date is 110 wide and is placed from the row's right edge. In the last case 300 - 110 =
    // 190; the left padding of 4 moves the start to 194, and left and right together cut the width
    // to 96. Top and bottom turn y 8 and height 20 into 10 and 16.
    struct Case {
        const char* padding;
        int rowWidth;
        wxRect date;
    } cases[] = {
        {"0,0,0,0", 400, wxRect(290, 8, 110, 20)},
        {"0,0,0,0", 300, wxRect(190, 8, 110, 20)},
        {"0,0,10,0", 400, wxRect(290, 8, 100, 20)},
        {"2,4,10,2", 300, wxRect(194, 10, 96, 16)},
    };
    for (const Case& c : cases) {
        SkinTest::Doc doc(std::string("<Template><Control class=\"UIKit::StaticTextCtrl\" name=\"Date\" "
                                      "bounds=\"0,8,110,20\" padding=\"") + c.padding +
                          "\"><Label></Label></Control></Template>");
        UIKit::XMLLoader loader(doc.Node());
        std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> nodes;
        loader.GetNodes(nodes, "Control");
        ASSERT_FALSE(nodes.empty());
        auto date = UIKit::CtrlFactory::GetInstance()->CreateDescriptor(nodes.front());
        ASSERT_TRUE(date.IsValid());
        EXPECT_EQ(c.date, UISMS::SMSListItemCtrl::DateRect(*date, c.rowWidth)) << c.padding << " / " << c.rowWidth;
    }
    // The pack's row leaves room between the date and the edge.
    auto row = UIKit::TemplateManager::GetInstance()->Get(L"UISMS::SMSListItemCtrl");
    ASSERT_TRUE(row.IsValid());
    auto packDate = row->GetTemplate(L"Date");
    ASSERT_TRUE(packDate.IsValid());
    // GetRight is the last column inside the rectangle, and a row 400 wide ends at column 399.
    // Less than 399 therefore means that at least one column stays free.
    EXPECT_LT(UISMS::SMSListItemCtrl::DateRect(*packDate, 400).GetRight(), 399);
}

// Conversations fed to a controller as the store would announce them.
class ConversationScreens : public SmsScreens, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    // The language has to be in place before the base's SetUp, which hands it to the culture
    // option and then loads the pack.
    void SetUp() override {
        m_culture = GetParam();
        SmsScreens::SetUp();
    }
};

// Walks from the list into a conversation and back. The controller has neither device nor store,
// so the messages are given to it by hand through OnDataCreated.
TEST_P(ConversationScreens, TheListOpensAConversationAndGoesBack) {
    Toolkit::smart_ptr<UISMS::SMSThreadAdapterController> list(new UISMS::SMSThreadAdapterController(
        Toolkit::smart_ptr<Devices::Device>(), Toolkit::smart_ptr<Messages::PersistentSmsAdapter>(),
        L"UISMS::SMSListItemCtrl"));
    SmsTest::Deliver d;
    d.text = L"Are you coming tonight? The train leaves at eight.";
    auto pdu = d.At(Messages::PDU_MEMORY_SIM, 1);
    list->OnDataCreated(Messages::Sms::Create(pdu, SmsTest::Decode(pdu)));
    auto reply = Messages::Sms::Create(L"+123", L"Yes, see you there", Messages::PDU_MEMORY_NONE, true,
                                       Encoding::MessageClass::NoClass);
    list->OnDataCreated(reply);
    list->OnDataCreated(Messages::Sms::Create(L"+33 6 99 88 77 66", L"Draft for later", Messages::PDU_MEMORY_NONE,
                                              false, Encoding::MessageClass::NoClass));
    // Three messages make two conversations: the received one and the reply share +123, and the
    // draft has a number of its own.
    ASSERT_EQ(2u, list->getRowCount());

    m_dashboard->SlideToScreen(L"UISMS::SMSListScreen", UIKit::AnimationSlideLeft, list.Get(), list.Get());
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSListScreen"; }));
    UIKit::ScreenCtrl* screen = m_dashboard->Current();
    auto* listCtrl = Shell::Find<UIKit::ListCtrl>(screen, "List");
    ASSERT_NE(nullptr, listCtrl);
    // The rows are made after the screen comes up, so both the visibility and the number of rows
    // are waited for.
    ASSERT_TRUE(WaitForGui([&] { return listCtrl->IsShown() && listCtrl->GetItemCount() == 2; }));
    Shot(m_dashboard, std::string("sms_list_") + Narrow(GetParam()));

    // A click on the row of +123 opens its conversation.
    UIKit::ListItemCtrl* row = nullptr;
    for (UIKit::ListItemCtrl* item : listCtrl->GetItems())
        if (static_cast<unsigned>(item->GetId()) == UISMS::c_firstRowId + list->FindThread(L"+123")) row = item;
    ASSERT_NE(nullptr, row);
    ClickWindow(row);
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSThreadEditScreen"; }));
    UIKit::ScreenCtrl* conversation = m_dashboard->Current();
    auto* bubbles = Shell::Find<UIKit::ListCtrl>(conversation, "List");
    ASSERT_NE(nullptr, bubbles);
    // Two bubbles, one for the received message and one for the reply.
    ASSERT_TRUE(WaitForGui([&] { return bubbles->GetItemCount() == 2; }));
    EXPECT_FALSE(IsEnabled(conversation, 8022)) << "nothing to send yet";
    Type(conversation, "Response", "ok");
    EXPECT_TRUE(IsEnabled(conversation, 8022));
    Shot(m_dashboard, std::string("sms_conversation_") + Narrow(GetParam()));

    Click(conversation, 8015);
    ASSERT_TRUE(WaitForGui([&] { return m_dashboard->CurrentKey() == "UISMS::SMSListScreen"; }));
    // Going back ends the conversation's own controller; the list's controller lives on.
    EXPECT_FALSE(list->GetEditController().IsValid());
    // Ends the controller's worker before TearDown closes the windows and deactivates the plug-in.
    list->StopWorker();
}

// The day follows the dashboard's language, whatever the system's locale
// (the tests run in the C one).
TEST_P(ConversationScreens, AMessagesDayIsWrittenInTheDashboardsLanguage) {
    // Day 5 and month 3 differ, so the text tells which of the two comes first.
    const Toolkit::DateTime day(2026, 3, 5, 10, 30, 0);
    // The parameter is a pointer, so it is wrapped in a wstring to compare the text and not the
    // address. French puts the day first, English the month.
    EXPECT_EQ(std::wstring(GetParam()) == L"fr" ? "05/03/26" : "03/05/26", Narrow(UISMS::DayText(day)));
}

// Runs each test of the fixture once per language. The parameter also goes into the screenshots'
// names, so the two runs do not overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Languages, ConversationScreens, ::testing::Values(L"en", L"fr"));

}  // namespace

namespace {

// A conversation screen over a controller without a store: its sends end at
// once, unsent, as a send to a modem that went does.
class ConversationSend : public SmsScreens {
protected:
    // Adds to the base a list with two conversations, each holding one earlier message, so that
    // FindThread has something to find for both numbers.
    void SetUp() override {
        SmsScreens::SetUp();
        m_list = new UISMS::SMSThreadAdapterController(Toolkit::smart_ptr<Devices::Device>(),
                                                       Toolkit::smart_ptr<Messages::PersistentSmsAdapter>(),
                                                       L"UISMS::SMSListItemCtrl");
        for (const wchar_t* number : {L"+123", L"+456"})
            m_list->OnDataCreated(Messages::Sms::Create(number, L"Earlier", Messages::PDU_MEMORY_NONE, false,
                                                        Encoding::MessageClass::NoClass));
    }
    // The worker is stopped first because the list itself is released only with the fixture, after
    // TearDown. Left running, it could still work while the windows and the plug-in are being
    // taken down.
    void TearDown() override {
        if (m_list.IsValid()) m_list->StopWorker();
        SmsScreens::TearDown();
    }
    // Opens the conversation of a number that the list must already know. One screen serves every
    // conversation, so its key may match while the former one is still shown; the wait therefore
    // also asks that the screen's delegate is the new edit controller.
    UIKit::ScreenCtrl* Open(const wchar_t* number) {
        m_list->doEditItemFromRowIndex(m_list->FindThread(number));
        EXPECT_TRUE(WaitForGui([&] {
            return m_dashboard->CurrentKey() == "UISMS::SMSThreadEditScreen" &&
                   m_dashboard->Current()->GetDelegate() == m_list->GetEditController().Get();
        }));
        return m_dashboard->Current();
    }
    // The text control inside the edit control, since that inner window is the one that receives
    // the keyboard focus. Null when the screen has no such field.
    static wxWindow* Field(wxWindow* screen) {
        auto* edit = Shell::Find<UIKit::EditTextCtrl>(screen, "Response");
        return edit ? edit->GetTextControl() : nullptr;
    }

    Toolkit::smart_ptr<UISMS::SMSThreadAdapterController> m_list;
};

// Without its worker the controller cannot finish the send, so the waiting state lasts long enough
// to be examined.
TEST_F(ConversationSend, SendShowsItsWaitAtOnceWhileTheModemIsBusy) {
    UIKit::ScreenCtrl* screen = Open(L"+123");
    auto* conversation = dynamic_cast<UISMS::SMSEditScreen*>(screen);
    ASSERT_NE(nullptr, conversation);
    Type(screen, "Response", "are you there");
    // The send never starts, as with a port another program holds.
    m_list->GetEditController()->StopWorker();
    // The checks below follow without a wait, because the change has to be made by the click
    // itself and not by the worker's answer.
    Click(screen, UIKit::ID_SEND);
    // The wait is shown where the field was, and nothing can be sent again.
    EXPECT_TRUE(IsShownNamed(screen, "ProgressPanel"));
    EXPECT_FALSE(IsShownNamed(screen, "ResponsePanel"));
    EXPECT_EQ(S("LB_SMS_SENDING_WAIT"), Label(screen, "Sending"));
    EXPECT_FALSE(IsEnabled(screen, UIKit::ID_SEND));
    Shot(m_dashboard, "sms_conversation_waiting");
    // The keys stay on the screen, where Enter presses nothing.
    wxWindow* panel = wxWindow::FindWindowByName("List", screen);
    // The focus may sit on a child of the list, so the parents of the focused window are walked up
    // until the list is met.
    ASSERT_TRUE(WaitForGui([&] {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == panel) return true;
        return false;
    })) << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().ToStdString() : "nothing");
    // The simulator sends its keys to whichever window has the focus, so the focus had to be
    // settled above.
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    TestSupport::ProcessEvents();
    EXPECT_EQ(screen, m_dashboard->Current());
    EXPECT_TRUE(IsShownNamed(screen, "ProgressPanel"));
    EXPECT_FALSE(IsShownNamed(screen, "ResponsePanel"));
    EXPECT_FALSE(IsEnabled(screen, UIKit::ID_SEND));
}

// Here the worker is left running: with no store the send fails, and the typed text has to come
// back, ready to be sent again.
TEST_F(ConversationSend, AFailedReplyComesBackInTheFocusedField) {
    UIKit::ScreenCtrl* screen = Open(L"+123");
    auto* conversation = dynamic_cast<UISMS::SMSEditScreen*>(screen);
    ASSERT_NE(nullptr, conversation);
    Type(screen, "Response", "are you there");
    Click(screen, UIKit::ID_SEND);
    ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(screen, "ResponsePanel"); }));
    EXPECT_FALSE(IsShownNamed(screen, "ProgressPanel"));
    EXPECT_EQ("are you there", Label(screen, "Response"));
    EXPECT_TRUE(IsEnabled(screen, UIKit::ID_SEND));
    // Waited for on its own, as the focus can arrive later than the panel that holds the field.
    EXPECT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == Field(screen); }));
}

// A screen that waits for a send must drop the wait when it is given to another conversation, or
// the new one could not be written in.
TEST_F(ConversationSend, AScreenShownForAnotherConversationNeverWaitsForTheFormersSend) {
    UIKit::ScreenCtrl* screen = Open(L"+123");
    auto* conversation = dynamic_cast<UISMS::SMSEditScreen*>(screen);
    ASSERT_NE(nullptr, conversation);
    Type(screen, "Response", "for the first");
    // The controller's send is never started: the screen waits as it would
    // for a port another program holds.
    m_list->GetEditController()->StopWorker();
    Click(screen, UIKit::ID_SEND);
    ASSERT_TRUE(IsShownNamed(screen, "ProgressPanel"));
    // The conversation is left, its controller goes; another one opens.
    m_list->ReleaseEditController();
    ASSERT_EQ(screen, Open(L"+456"));
    EXPECT_TRUE(IsShownNamed(screen, "ResponsePanel"));
    EXPECT_FALSE(IsShownNamed(screen, "ProgressPanel"));
    EXPECT_EQ("", Label(screen, "Response")) << "a text of another conversation";
    Type(screen, "Response", "x");
    // Sending works again as soon as there is a text, so the block left by the former send has
    // been lifted as well.
    EXPECT_TRUE(IsEnabled(screen, UIKit::ID_SEND));
}

// One screen serves every conversation: each opens with its own reply, typed
// and left unsent, and Send follows that text; a reply that went leaves
// nothing behind.
TEST_F(ConversationSend, EachConversationOpensWithItsOwnUnsentReply) {
    UIKit::ScreenCtrl* screen = Open(L"+123");
    Type(screen, "Response", "for the first");
    // The first conversation is left with its text typed but not sent; this text has to be kept
    // aside and must not show up here.
    ASSERT_EQ(screen, Open(L"+456"));
    EXPECT_EQ("", Label(screen, "Response")) << "the first conversation's reply";
    EXPECT_FALSE(IsEnabled(screen, UIKit::ID_SEND));
    EXPECT_EQ("", Label(screen, "Information"));
    Shot(m_dashboard, "sms_conversation_other");
    Type(screen, "Response", "for the second");

    // Goes back and forth between the two. +123 comes twice, because showing a kept reply once
    // must not use it up.
    const struct {
        const wchar_t* number;
        const char* reply;
    } cases[] = {{L"+123", "for the first"}, {L"+456", "for the second"}, {L"+123", "for the first"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_EQ(screen, Open(c.number));
        EXPECT_EQ(c.reply, Label(screen, "Response"));
        EXPECT_TRUE(IsEnabled(screen, UIKit::ID_SEND));
    }
    // Emptied by hand, the draft goes.
    SetText(screen, "Response", L"");
    // Opening the other conversation in between makes the screen load the reply of +123 afresh, so
    // the empty field is what was kept and not simply what was left on the screen.
    ASSERT_EQ(screen, Open(L"+456"));
    ASSERT_EQ(screen, Open(L"+123"));
    EXPECT_EQ("", Label(screen, "Response"));
    EXPECT_FALSE(IsEnabled(screen, UIKit::ID_SEND));
}

}  // namespace

namespace {

// Real keys: Tab from the reply goes to Send, and Enter or Space there sends.
class ConversationKeys : public ConversationSend, public ::testing::WithParamInterface<int> {};

// Runs once with Enter and once with Space, each pressed while the focus is on the send button.
TEST_P(ConversationKeys, TabFromTheReplyReachesSendWhichTheKeySends) {
    UIKit::ScreenCtrl* screen = Open(L"+123");
    auto* conversation = dynamic_cast<UISMS::SMSEditScreen*>(screen);
    ASSERT_NE(nullptr, conversation);
    Type(screen, "Response", "by keys");
    // With the worker stopped the send stays pending, so the progress panel remains to be seen.
    m_list->GetEditController()->StopWorker();
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB);
    TestSupport::ProcessEvents();
    wxWindow* send = wxWindow::FindWindowById(UIKit::ID_SEND, screen);
    // The key below goes to the focused window, so the test has to be certain that Send has the
    // focus before pressing it.
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == send; }))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().ToStdString() : "nothing");
    EXPECT_EQ("by keys", Label(screen, "Response")) << "the Tab went into the text";
    keys.Char(GetParam());
    EXPECT_TRUE(WaitForGui([&] { return IsShownNamed(screen, "ProgressPanel") && !IsEnabled(screen, UIKit::ID_SEND); }));
}

INSTANTIATE_TEST_SUITE_P(EnterAndSpace, ConversationKeys, ::testing::Values(WXK_RETURN, WXK_SPACE));

}  // namespace

namespace {

// A delivery report while the conversation is open redraws the newest sent
// bubble in place: its mark and tool tip, at the width it had.
TEST_F(ConversationSend, ADeliveryReportKeepsTheBubblesWidth) {
    // The report given further down has to belong to this conversation, or no bubble would get its
    // mark.
    const W number = L"+46708251358";
    SmsHandle sent =
        Messages::Sms::Create(number, L"see you", Messages::PDU_MEMORY_NONE, true, Encoding::MessageClass::NoClass);
    Toolkit::smart_ptr<Toolkit::DateTime> now(new Toolkit::DateTime());
    now->Now();
    sent->SetMessageDate(*now);
    // Set before the list receives the message, so it counts as sent and not as one still to go.
    sent->SetStatus(Messages::PDU_STORED_SENT);
    m_list->OnDataCreated(sent);
    UIKit::ScreenCtrl* screen = Open(number.c_str());
    auto* bubbles = Shell::Find<UIKit::ListCtrl>(screen, "List");
    ASSERT_NE(nullptr, bubbles);
    ASSERT_TRUE(WaitForGui([&] { return bubbles->GetItemCount() == 1; }));
    TestSupport::ProcessEvents();
    auto* bubble = dynamic_cast<UISMS::SMSThreadListItemCtrl*>(Rows(screen).front());
    ASSERT_NE(nullptr, bubble);
    // Both rectangles are taken after the layout has settled and compared once the report has
    // redrawn the bubble.
    const wxRect before = bubble->GetRect();
    const wxRect identity = bubble->Identity()->GetRect();

    auto report = Messages::SmsAck::Create("00062A0B916407281553F8805031414090808050314150008000");
    // There is no store to announce the report, so it is handed to both sides by hand: to the
    // list, and to the controller of the open conversation whose bubble is redrawn.
    m_list->OnSmsAckReceived(report);
    m_list->GetEditController()->OnSmsAckReceived(report);
    // The same bubble object is watched for the mark, so a row replaced by a new one would not
    // count as redrawn in place.
    ASSERT_TRUE(WaitForGui([&] { return Narrow(bubble->Date()->GetControlLabel()).find("\u2713") != std::string::npos; }));
    TestSupport::ProcessEvents();
    EXPECT_EQ(before, bubble->GetRect());
    EXPECT_EQ(identity, bubble->Identity()->GetRect());
    Shot(m_dashboard, "sms_conversation_delivered");
}

}  // namespace

namespace {

// Real keys on the new message, in the order it shows: Tab from "To" goes
// to its picker, the next to the text, and what is typed at once behind that
// Tab is all there. From the text Tab goes to Send, then Cancel: Return
// after a Tab sends rather than throwing the message away.
TEST_F(SmsScreens, TabGoesByThePickerToTheTextThenToSendBeforeCancel) {
    UISMS::AddNewSMSController writer(nullptr);
    UIKit::ScreenCtrl* screen = OpenNewMessage(writer);
    ASSERT_NE(nullptr, screen);
    Type(screen, "Recipients", "0611223344");
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB);
    wxWindow* pick = wxWindow::FindWindowById(UIKit::ID_ADD, screen);
    // The test for null comes first: with no picker button and no focused window, the two nulls
    // would otherwise be equal and the check would pass.
    ASSERT_TRUE(WaitForGui([&] { return pick && wxWindow::FindFocus() == pick; }));
    keys.Char(WXK_TAB);
    // Typed right after the Tab without waiting for the focus. If the focus moved late, the first
    // letters would go to the picker button and be lost.
    keys.Text("see you");
    auto* message = Shell::Find<UIKit::EditTextCtrl>(screen, "Message");
    ASSERT_NE(nullptr, message);
    EXPECT_TRUE(WaitForGui([&] { return Label(screen, "Message") == "see you"; })) << Label(screen, "Message");
    EXPECT_EQ("0611223344", Label(screen, "Recipients"));
    // The focus is on the inner text control, not on the edit control around it.
    EXPECT_EQ(message->GetTextControl(), wxWindow::FindFocus());
    EXPECT_TRUE(IsEnabled(screen, kOk));
    // Gives the name of the focused window, or "nothing" when none has the focus, so that it
    // serves both for the comparison and for the failure message.
    const auto focused = [] { return wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName().ToStdString() : "nothing"; };
    // Each step starts from where the former one ended: Tab from the text to Send, Tab on to
    // Cancel, then Shift+Tab back to Send.
    for (const auto& step : {std::make_pair(wxMOD_NONE, "Send"), std::make_pair(wxMOD_NONE, "Cancel"),
                             std::make_pair(wxMOD_SHIFT, "Send")}) {
        keys.Char(WXK_TAB, step.first);
        EXPECT_TRUE(WaitForGui([&] { return focused() == step.second; })) << "not " << step.second << ": " << focused();
    }
}

}  // namespace
