// The common screens plug-in loaded for real, its screens shown by the flow
// and driven with the keyboard and the mouse (no modem: the codes are checked
// where the device-connection controller keeps them).
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <vector>


#include "CommonFixture.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/Parameters.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlFactory.h"
#include "skinui/DCControler.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/SequenceManager.h"
#include "skinui/TemplateManager.h"
#include "skinui/ToolBar.h"
#include "testsupport/GuiTest.h"
#include "toolkit/RestartManagment.h"

namespace {

using namespace CommonTest;
using TestSupport::WaitForGui;
using UIKit::DCControler;

// The fifteen digits don't fit in 32 bits. The tests use this number as the key under which the
// controller keeps the codes, and one more than it as another device.
const unsigned long long kImei = 356938035643809ULL;
const int kOk = UIKit::ID_OK;
const int kCancel = UIKit::ID_CANCEL;

// Expected texts come from the same string table as the running program's, so the assertions don't
// depend on the wording or on the language loaded.
W Str(const char* key) { return UIKit::Appearance::GetInstance()->GetStr(TString<char>(key)); }
std::string S(const char* key) { return Narrow(Str(key)); }

// Each test has its own Shell, which holds the loaded plug-in and the dashboard that shows its
// screens. Requests go in through the sequence manager and the screens come up through the event
// loop, which is why the tests wait for a screen before they look at it.
class CommonScreens : public TestSupport::GuiTest {
protected:
    // The base class goes first because the shell needs the GUI it prepares. A failed ASSERT here
    // makes Google Test skip the test body, so the tests may take the plug-in as loaded.
    void SetUp() override {
        GuiTest::SetUp();
        m_shell.reset(new Shell());
        ASSERT_TRUE(m_shell->Loaded()) << "the plug-in did not load";
    }
    // The reverse of SetUp: the shell and its windows go while the GUI base is still in place.
    void TearDown() override {
        m_shell.reset();
        GuiTest::TearDown();
    }
    TestDashboard* Dash() { return m_shell->Dashboard(); }
    // Enters the state the device-connection controller asks for, as the flow does.
    void Request(int id, UIKit::IStateParameter* parameter) {
        // The raw pointer is handed to a smart pointer here, so callers pass a freshly made
        // parameter, or null, and don't delete it.
        UIKit::SequenceManager::GetInstance()->DoEvent(L"*", L"*", id,
                                                       Toolkit::smart_ptr<UIKit::IStateParameter>(parameter));
    }
    // When the wait runs out, this records a failure but still returns the current screen, which
    // may be another one or null. Callers therefore check for null before they use it.
    UIKit::ScreenCtrl* WaitForScreen(const std::string& key) {
        // The key is compared first, so Current() isn't dereferenced until the dashboard reports
        // the expected screen.
        EXPECT_TRUE(WaitForGui([&] { return Dash()->CurrentKey() == key && Dash()->Current()->IsShown(); }))
            << "current: " << Dash()->CurrentKey();
        // After a successful wait this is the screen of the key asked for; the dashboard keeps it,
        // and the tests don't delete it.
        return Dash()->Current();
    }
    std::unique_ptr<Shell> m_shell;
};

// Goes through the plug-in's life: its classes can be made from skin markup, its button and
// settings entries are offered, and after unloading the same kind of markup makes nothing.
TEST_F(CommonScreens, PluginRegistersItsKeysAndOffersItsButtonAndSimEntry) {
    auto factory = UIKit::CtrlFactory::GetInstance();
    auto plugin = m_shell->Plugin();
    ASSERT_TRUE(plugin.IsValid());
    EXPECT_EQ(9, plugin->Id());
    // The key of the SIM error screen is shorter than its class name.
    EXPECT_NE(nullptr, m_shell->Make("<Control class=\"UICommonCtrls::SimInitError\" name=\"s\" bounds=\"0,0,400,408\">"
                                     "<Control class=\"UIKit::StaticTextCtrl\" name=\"DeviceName\" bounds=\"0,0,9,9\"/>"
                                     "<Control class=\"UIKit::StaticTextCtrl\" name=\"StaticTextCtrl\" bounds=\"0,9,9,9\"/>"
                                     "</Control>",
                                     Dash()->GetControlPlaceholder()));
    // The longer name was not registered, and the factory answers an unknown key with null.
    EXPECT_EQ(nullptr, m_shell->Make("<Control class=\"UICommonCtrls::SimInitErrorScreen\" name=\"t\"/>",
                                     Dash()->GetControlPlaceholder()));
    // A SIM error screen without its two texts is refused.
    EXPECT_EQ(nullptr, m_shell->Make("<Control class=\"UICommonCtrls::SimInitError\" name=\"u\" bounds=\"0,0,9,9\"/>",
                                     Dash()->GetControlPlaceholder()));
    // Generic generators: the id given wins over the skin's, and visible/enable are read.
    UIKit::Control* row = m_shell->Make(
        "<Control class=\"UICommonCtrls::ChangePINCodeItemCtrl\" name=\"r\" id=\"ID_OK\" visible=\"no\" enable=\"no\" "
        "bounds=\"0,0,40,20\"/>",
        Dash()->GetControlPlaceholder());
    // The markup gives the id by its symbolic name; the control must carry the numeric value
    // behind it, and the two "no" attributes must leave it hidden and disabled.
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(kOk, row->GetId());
    EXPECT_FALSE(row->IsShown());
    EXPECT_FALSE(row->IsEnabled());

    auto buttons = plugin->GetToolbarButtonDescriptor();
    // Fatal on purpose, since the next line reads the first element. The button's id, 8004, is
    // also the event that the settings tests send to open the main settings screen.
    ASSERT_EQ(1u, buttons.size());
    EXPECT_EQ(8004, buttons[0]->Id());

    // Four settings rows, numbered from 1; About is a delegate only, so it is always listed.
    UIKit::Plugin::SettingEntries entries;
    // The list starts with seven empty entries to show that the call sets its size. If it
    // appended, there would be eleven afterwards and not four.
    entries.resize(7);
    plugin->GetSettingEntries(entries);
    ASSERT_EQ(4u, entries.size());
    const char* labels[] = {"LB_ICONNECT_PROFILE_EDIT_ADVANCED", "LB_SETTINGS_CONTAINER_SIM", "LB_SETTINGS_LANGUAGES",
                            "LB_ABOUT"};
    // Entries are indexed from 0 and numbered from 1, so entry 0 must have the id 1 and the last
    // one the id 4.
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, entries[i]->Id());
        EXPECT_EQ(S(labels[i]), Narrow(entries[i]->Label()));
        EXPECT_TRUE(entries[i]->Descriptor().empty());
        ASSERT_TRUE(entries[i]->Delegate().IsValid());
        // The first three delegates also supply rows for a list; About, at index 3, must fail the
        // cast.
        EXPECT_EQ(i != 3, dynamic_cast<UIKit::IDataSource*>(entries[i]->Delegate().Get()) != nullptr) << i;
    }
    // Fresh delegates at each call.
    UIKit::Plugin::SettingEntries again;
    // The first list is still held, so its delegates are alive, and an equal address could then
    // mean nothing but a shared delegate.
    plugin->GetSettingEntries(again);
    EXPECT_NE(entries[0]->Delegate().Get(), again[0]->Delegate().Get());

    // Unloaded, none of its keys makes anything any more.
    Dash()->GetControlPlaceholder()->DestroyChildren();
    plugin = nullptr;
    UIKit::PluginManager::GetInstance()->Unload();
    // A row of this class was made earlier in the test, so null now shows that the key has left
    // the factory.
    EXPECT_EQ(nullptr, m_shell->Make("<Control class=\"UICommonCtrls::ChangePINCodeItemCtrl\" name=\"r\" "
                                     "bounds=\"0,0,40,20\"/>",
                                     Dash()->GetControlPlaceholder()));
}

// Follows one code from the request to the controller, then sends a second request to see that the
// screen starts over.
TEST_F(CommonScreens, PinScreenEnablesOkFromFourToEightCharactersAndHandsTheCodeOver) {
    // The 3 is the number of attempts left, which the information line must repeat.
    Request(DCControler::c_nPinCodeState,
            new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", Devices::SimPin, 3, false));
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::PINCodeScreen");
    ASSERT_NE(nullptr, screen);
    EXPECT_TRUE(Dash()->IsModal());
    // The title and the label are each made of a general text followed by the name of the code
    // asked for, so the kind of code must reach both.
    EXPECT_EQ(Flat(S("LB_CODE_TITLE") + S("LB_SIMPIN")), Label(screen, "TitleLabel"));
    EXPECT_EQ(Flat(S("LB_ENTER_CODE") + S("LB_SIMPIN")), Label(screen, "PINLabel"));
    EXPECT_EQ("Test Modem", Label(screen, "DeviceLabel"));
    EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 3"), Label(screen, "InformationLabel"));
    EXPECT_TRUE(IsShownNamed(screen, "InformationLabel"));
    // No Cancel at start-up: OK sits in the middle of the span both buttons take.
    EXPECT_FALSE(wxWindow::FindWindowById(kCancel, screen)->IsShown());
    // The two buttons span 60 to 340, the middle is 200, and half of OK's 120 taken off gives 140,
    // the same numbers as the last case of the CentredOkX test.
    EXPECT_EQ(140, wxWindow::FindWindowById(kOk, screen)->GetPosition().x) << "Cancel at 60, OK at 220, 120 wide";

    EXPECT_FALSE(IsEnabled(screen, kOk));
    // Typing adds to what the field already holds, so "123" followed by "4" makes a code of four
    // characters and crosses the lower limit.
    Type(screen, "PIN", "123");
    EXPECT_FALSE(IsEnabled(screen, kOk));
    Type(screen, "PIN", "4");
    EXPECT_TRUE(IsEnabled(screen, kOk));
    Click(screen, kOk);
    // With no modem to use the code, it stays with the controller under the device's IMEI, where
    // it can be read back.
    EXPECT_EQ("1234", std::string(DCControler::GetInstance()->GetPINCode(kImei)));

    // A new request for the same screen starts empty, with the last-attempt line.
    Request(DCControler::c_nPinCodeState,
            new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", Devices::SimPin2, 1, true));
    // The pointer to the screen is kept from the first request. Its key may not change between the
    // two, so the new title is the sign that the second request has arrived.
    ASSERT_TRUE(WaitForGui([&] { return Label(screen, "TitleLabel") == Flat(S("LB_CODE_TITLE") + S("LB_SIMPIN2")); }));
    // The code sent a moment ago must not be left in the field for the next request.
    EXPECT_EQ("", Label(screen, "PIN"));
    // One attempt left has a text of its own in place of the count.
    EXPECT_EQ(Flat(S("LB_PINCODE_LASTRETRY")), Label(screen, "InformationLabel"));
    EXPECT_FALSE(IsEnabled(screen, kOk));
    Type(screen, "PIN", "12345678");
    EXPECT_TRUE(IsEnabled(screen, kOk));
    Type(screen, "PIN", "9");
    // Going from eight to nine characters has to disable OK again; the button follows each change
    // and doesn't stay enabled once it has been.
    EXPECT_FALSE(IsEnabled(screen, kOk)) << "nine characters";
}

// For a lock of the device the user first gets the IMEI to pass on, and the field for the code
// comes after the unlock key.
TEST_F(CommonScreens, PinScreenForADeviceLockShowsTheImeiUntilTheUnlockKey) {
    // 0x20000005 is one of the codes IsDeviceLock accepts. 0xFFFFFFFF in place of the attempts
    // means that their number isn't known.
    Request(DCControler::c_nPinCodeState, new UIKit::SecurityCodeRequiredParameter(
                                              kImei, L"Test Modem", static_cast<Devices::SecurityCode>(0x20000005),
                                              0xFFFFFFFFu, true));
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::PINCodeScreen");
    ASSERT_NE(nullptr, screen);
    EXPECT_FALSE(IsShownNamed(screen, "PIN"));
    // There is nothing to type yet, so OK isn't tied to the length of a code.
    EXPECT_TRUE(IsEnabled(screen, kOk));
    EXPECT_EQ(Flat(S("LB_IMEI") + " 356938035643809"), Label(screen, "PINLabel"));
    // The information line carries the failed unlock here, as there is no number of attempts to
    // show.
    EXPECT_EQ(Flat(S("LB_DEVICEUNLOCK_FAILED")), Label(screen, "InformationLabel"));
    EXPECT_EQ(Flat(S("LB_CODE_TITLE") + S("LB_PH_NETPIN")), Label(screen, "TitleLabel"));

    // Ctrl+U, the skin's unlock key, brings the code entry.
    screen->SetFocus();
    // Simulated keys go to the window that has the focus, so the key is sent once the focus has
    // really arrived.
    ASSERT_TRUE(WaitForGui([&] { return wxWindow::FindFocus() == screen; }));
    wxUIActionSimulator sim;
    sim.Char('u', wxMOD_CONTROL);
    // The shortcut is handled in the event loop, so the field's appearing is waited for.
    ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(screen, "PIN"); }));
    // With the field shown the length rule is back, and the empty field disables OK.
    EXPECT_FALSE(IsEnabled(screen, kOk));
    EXPECT_FALSE(IsShownNamed(screen, "InformationLabel")) << "the attempts are not known";
}

// The extra true at the end of the first request says that the modem didn't answer. The 10
// attempts it also carries must then stay off the screen.
TEST_F(CommonScreens, PukScreenSaysTheModemDidNotAnswerInPlaceOfTheAttempts) {
    Request(DCControler::c_nPukCodeState,
            new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", Devices::SimPuk, 10, false, true));
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::PUKCodeScreen");
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(Flat(S("LB_PINCODE_NOANSWER")), Label(screen, "InformationLabel"));
    EXPECT_TRUE(IsShownNamed(screen, "InformationLabel"));
    // The next request, after a refusal, shows the attempts again.
    UIKit::SequenceManager::GetInstance()->PreviousSequence();
    // The sequence was left just before, so this request enters the PUK state anew and has to
    // replace the text of the previous one.
    Request(DCControler::c_nPukCodeState,
            new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", Devices::SimPuk, 9, true));
    ASSERT_TRUE(WaitForGui([&] { return Label(screen, "InformationLabel") == Flat(S("LB_PINCODE_RETRIESCOUNTS") + "9"); }))
        << Label(screen, "InformationLabel");
}

// First leaves out or spoils one field at a time and watches OK, then fills in all three and
// checks what the controller received.
TEST_F(CommonScreens, PukScreenSendsNothingWithoutAFullPukAndAConfirmedPin) {
    Request(DCControler::c_nPukCodeState,
            new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", Devices::SimPuk, 10, false));
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::PUKCodeScreen");
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(Flat(S("LB_CODE_TITLE") + S("LB_SIMPUK")), Label(screen, "TitleLabel"));
    EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + "10"), Label(screen, "InformationLabel"));
    // All three fields are empty at this point.
    EXPECT_FALSE(IsEnabled(screen, kOk));

    // A new PIN typed twice is not enough: an empty PUK would only waste an attempt.
    Type(screen, "PIN1", "4321");
    // The PIN pair is complete and equal now, so the empty PUK is the one thing that keeps OK
    // disabled.
    Type(screen, "PIN2", "4321");
    EXPECT_FALSE(IsEnabled(screen, kOk));
    // Seven digits are one short; the next call adds the eighth and OK must come on at once.
    Type(screen, "PUK", "1234567");
    EXPECT_FALSE(IsEnabled(screen, kOk));
    Type(screen, "PUK", "8");
    EXPECT_TRUE(IsEnabled(screen, kOk));
    // The repeat becomes "43215" against "4321", so a pair that matched before must disable OK
    // again.
    Type(screen, "PIN2", "5");
    EXPECT_FALSE(IsEnabled(screen, kOk)) << "the repeat differs";
    // OK hasn't been clicked yet, so typing alone must not have passed a code on. It also makes
    // sure that the PUK read at the end comes from this test's click.
    EXPECT_TRUE(DCControler::GetInstance()->GetPUKCode(kImei).empty());

    // The device asks until it has a PUK: no Cancel, which would only bring
    // the screen back; OK alone, in the middle.
    EXPECT_FALSE(wxWindow::FindWindowById(kCancel, screen)->IsShown());
    // The same centring as on the PIN screen: a span from 60 to 340 puts a button 120 wide at 140.
    EXPECT_EQ(140, wxWindow::FindWindowById(kOk, screen)->GetPosition().x) << "OK centred";
    UIKit::SequenceManager::GetInstance()->PreviousSequence();

    // 0x40000002 has no key in PukKindKey, but the screen still has to give it a title, made of
    // the invalid-code text and the SIM's PUK name.
    Request(DCControler::c_nPukCodeState, new UIKit::SecurityCodeRequiredParameter(
                                              kImei, L"Test Modem", static_cast<Devices::SecurityCode>(0x40000002), 1,
                                              false));
    // The screen's key is the same as before, so the title is what shows that the new request has
    // taken effect.
    ASSERT_TRUE(WaitForGui([&] { return Label(screen, "TitleLabel") == Flat(S("LB_INVALID_CODE") + S("LB_SIMPUK")); }));
    // The PIN typed before the screen was left must be gone.
    EXPECT_EQ("", Label(screen, "PIN1"));
    EXPECT_EQ(Flat(S("LB_PINCODE_LASTRETRY")), Label(screen, "InformationLabel"));
    EXPECT_FALSE(IsEnabled(screen, kOk));
    Type(screen, "PUK", "12345678");
    Type(screen, "PIN1", "4321");
    Type(screen, "PIN2", "4321");
    // A disabled button would ignore the click, and the checks below would then fail for a reason
    // that is harder to see.
    ASSERT_TRUE(IsEnabled(screen, kOk));
    Click(screen, kOk);
    // One click hands over two codes: the PUK, and the new PIN, which is read back the way the PIN
    // screen's code is.
    EXPECT_EQ("12345678", std::string(DCControler::GetInstance()->GetPUKCode(kImei)));
    EXPECT_EQ("4321", std::string(DCControler::GetInstance()->GetPINCode(kImei)));
}

// A code typed and not sent goes with its screen: the cached screen holds no
// code while hidden, whatever replaced it.
TEST_F(CommonScreens, CodesGoWithTheirScreen) {
    // The PIN screen stands at both ends of the table, so it is left with a code typed and later
    // entered again, and the PUK screen is left in between with three fields filled.
    const struct {
        int state;
        Devices::SecurityCode code;
        const char* screen;
        std::vector<const char*> fields;
    } cases[] = {
        {DCControler::c_nPinCodeState, Devices::SimPin, "UICommonCtrls::PINCodeScreen", {"PIN"}},
        {DCControler::c_nPukCodeState, Devices::SimPuk, "UICommonCtrls::PUKCodeScreen", {"PUK", "PIN1", "PIN2"}},
        {DCControler::c_nPinCodeState, Devices::SimPin, "UICommonCtrls::PINCodeScreen", {"PIN"}},
    };
    // The screen left by the previous round and the fields filled on it; null in the first round,
    // which has nothing to look back at.
    UIKit::ScreenCtrl* left = nullptr;
    std::vector<const char*> leftFields;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        Request(c.state, new UIKit::SecurityCodeRequiredParameter(kImei, L"Test Modem", c.code, 3, false));
        UIKit::ScreenCtrl* screen = WaitForScreen(c.screen);
        ASSERT_NE(nullptr, screen);
        if (left) {
            // The check of the previous screen means something only if the new request brought a
            // different one.
            ASSERT_NE(left, screen);
            EXPECT_FALSE(left->IsShown());
            // Read while the screen is hidden, so the codes must have been cleared on leaving it.
            // Clearing them when it is shown again would come too late for this check.
            for (const char* field : leftFields) EXPECT_EQ("", Label(left, field)) << field << " kept its code";
        }
        for (const char* field : c.fields) {
            // Checked before typing, so in the third round this proves that the PIN typed in the
            // first one hasn't come back.
            EXPECT_EQ("", Label(screen, field)) << field;
            // OK is not clicked after this; the code is left typed and unsent, which is the case
            // under test.
            Type(screen, field, "1234");
        }
        // Kept for the next round, when another request will have replaced this screen.
        left = screen;
        leftFields = c.fields;
    }
}

// First checks which text each step gives, then which device's events make the error screen go
// away.
TEST_F(CommonScreens, SimInitErrorTellsABlockedSimApartAndGoesWithTheDevicesNextRequest) {
    // Step 6 has the text for a blocked SIM; 5 and 4 share the general one.
    struct Case {
        Devices::InitializationStep step;
        const char* key;
    } cases[] = {{static_cast<Devices::InitializationStep>(6), "LB_SIMINITBLOCKEDERROR_MESSAGE"},
                 {static_cast<Devices::InitializationStep>(5), "LB_SIMINITERROR_MESSAGE"},
                 {static_cast<Devices::InitializationStep>(4), "LB_SIMINITERROR_MESSAGE"}};
    for (const Case& c : cases) {
        Request(DCControler::c_nSimInitErrorState,
                new UIKit::DeviceInitializationErrorParameter(kImei, L"Test Modem", c.step));
        UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::SimInitError");
        ASSERT_NE(nullptr, screen);
        // The rounds use the same screen key, so the text is waited for in case the previous
        // round's is still there.
        ASSERT_TRUE(WaitForGui([&] { return Label(screen, "StaticTextCtrl") == S(c.key); })) << c.step;
        EXPECT_EQ("Test Modem", Label(screen, "DeviceName"));
        // OK leaves the error's sequence, so that the next error enters it again.
        Click(screen, kOk);
    }
    // No OK this time: the screen stays up so that the device's events can reach it.
    Request(DCControler::c_nSimInitErrorState,
            new UIKit::DeviceInitializationErrorParameter(kImei, L"Test Modem", Devices::InitErrorSimPin));
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::SimInitError");
    ASSERT_NE(nullptr, screen);
    auto controler = DCControler::GetInstance();
    // Asks the controller for its listeners at each call, so the same check works before and after
    // the screen is hidden.
    auto listening = [&] {
        auto listeners = controler->Listeners();
        return std::find(listeners.begin(), listeners.end(), screen) != listeners.end();
    };
    EXPECT_TRUE(listening());
    // Another device's request leaves it; this device's goes back out of the error.
    auto sequences = UIKit::SequenceManager::GetInstance();
    // The depth of the sequence stack with the error on top; a smaller one later means that the
    // error's sequence has been left.
    const size_t depth = sequences->StackNames().size();
    // Same event, other IMEI: the screen has to compare the device before it reacts.
    controler->DispatchDeviceEvent(DCControler::EVT_DEVICE_PIN_REQUESTED, kImei + 1);
    TestSupport::ProcessEvents();
    // The events were processed just before, so an equal depth means that the event was ignored
    // and isn't still waiting.
    EXPECT_EQ(depth, sequences->StackNames().size());
    controler->DispatchDeviceEvent(DCControler::EVT_DEVICE_PIN_REQUESTED, kImei);
    // The screen steps back from within the event loop, so the change is waited for.
    EXPECT_TRUE(WaitForGui([&] { return sequences->StackNames().size() < depth; }));
    // Hiding is what has to take the screen off the controller's list; the screen object itself is
    // kept.
    screen->Hide();
    EXPECT_FALSE(listening()) << "a hidden screen hears no device events";
}

// OK and the modem's going away handled in one pass of the event loop, in
// either order (the way back not shown yet): the error steps back once, not
// out of what lay under it as well, and nothing asks its gone delegate.
TEST_F(CommonScreens, SimInitErrorStepsBackOnceWhenOkAndTheModemsLossComeTogether) {
    // Puts Settings under the error, queues both reasons for leaving it, and compares the whole
    // stack afterwards. A second step back would take Settings away as well.
    auto sequences = UIKit::SequenceManager::GetInstance();
    for (const bool lossFirst : {true, false}) {
        SCOPED_TRACE(lossFirst ? "the loss first" : "OK first");
        // Either the transition enters Settings or the stack already ends with it, as it may in
        // the second round; both give the starting point needed.
        ASSERT_TRUE(sequences->DoTransition(L"Settings", L"UICommonCtrls::TActivateMainSettingState",
                                            Toolkit::smart_ptr<UIKit::IStateParameter>()) ||
                    sequences->StackNames().back() == W(L"Settings"));
        TestSupport::ProcessEvents();
        // Taken before the error is requested, so it is exactly what must be left once the error
        // has gone.
        const std::vector<TString<wchar_t>> under = sequences->StackNames();
        ASSERT_FALSE(under.empty());
        Request(DCControler::c_nSimInitErrorState,
                new UIKit::DeviceInitializationErrorParameter(kImei, L"Test Modem", Devices::InitErrorSimPin));
        UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::SimInitError");
        ASSERT_NE(nullptr, screen);
        // The error must have added one sequence, or a single step back couldn't restore the
        // stack.
        ASSERT_EQ(under.size() + 1, sequences->StackNames().size());
        // Both wait in the screen's queue: the button's click and the loss.
        wxCommandEvent ok(wxEVT_BUTTON, kOk);
        // A real click names its button as the event's source, so the queued one does too.
        ok.SetEventObject(wxWindow::FindWindowById(kOk, screen));
        // wxQueueEvent takes ownership of the event it is given, hence the clone on the heap. The
        // two opposite conditions place the click before or after the loss in the queue.
        if (!lossFirst) wxQueueEvent(screen, ok.Clone());
        DCControler::GetInstance()->DispatchDeviceEvent(DCControler::EVT_DEVICE_GHOST_LOST, kImei);
        if (lossFirst) wxQueueEvent(screen, ok.Clone());
        // From here the loop runs and handles both events. The second finds the error already on
        // its way out.
        ASSERT_TRUE(WaitForGui([&] { return !screen->IsShown(); }));
        TestSupport::ProcessEvents();
        // Compares names and not just the depth, so leaving one sequence too many or landing in a
        // wrong one both show.
        EXPECT_EQ(under, sequences->StackNames());
        EXPECT_FALSE(Dash()->IsModal());
    }
}

// The SIM error of a port that failed as its modem was being unplugged: the
// modem's ghost goes before the error's screen has come up (the slide still
// queued), so the screen never hears of it. Shown, it finds its error taken
// back and steps back to what lay under it.
TEST_F(CommonScreens, ASimErrorWhoseModemWentBeforeItShowsStepsBackOnceShown) {
    // The order matters here: the error is reported and the modem lost before the event loop runs
    // again, and the screen comes up after both.
    auto sequences = UIKit::SequenceManager::GetInstance();
    auto controler = DCControler::GetInstance();
    ASSERT_TRUE(controler.IsValid());
    // The device is built by hand, with the name the screens show, so the controller can be called
    // as if a modem were there.
    Toolkit::smart_ptr<Devices::Parameters> parameters(new Devices::Parameters());
    parameters->SetNames(L"ACME", L"UM3G", L"Test Modem");
    Devices::Device device(L"ACME", L"UM3G", kImei, parameters);
    ASSERT_TRUE(sequences->DoTransition(L"Settings", L"UICommonCtrls::TActivateMainSettingState",
                                        Toolkit::smart_ptr<UIKit::IStateParameter>()) ||
                sequences->StackNames().back() == W(L"Settings"));
    TestSupport::ProcessEvents();
    // The stack as it was before the error, to compare with at the end.
    const std::vector<TString<wchar_t>> under = sequences->StackNames();
    ASSERT_FALSE(under.empty());

    const std::string slide = "slide UICommonCtrls::SimInitError";
    // The number of slides before the report. The wait below looks for a higher one, so an earlier
    // slide can't satisfy it.
    const size_t slides = Dash()->CountCalls(slide);
    // Port 3 reports a failed SIM step. The ghost made next carries the same IMEI, port and step,
    // so that the loss belongs to this very error.
    controler->OnPortInitProgress(device, 3, Devices::InitErrorSimPin);
    Devices::GhostDevice ghost(kImei, L"Test Modem", 3, Devices::InitErrorSimPin);
    // Called with no event processed in between, so the slide asked for by the report is still
    // queued.
    controler->OnGhostDeviceLost(ghost);
    // The error has to come up first. Without this check the test would also pass if the screen
    // had not been shown at all.
    ASSERT_TRUE(WaitForGui([&] { return Dash()->CountCalls(slide) > slides; })) << "the error never came up";
    // Nobody clicks OK here; the screen must leave by itself after finding that its error no
    // longer stands.
    EXPECT_TRUE(WaitForGui([&] { return Dash()->CurrentKey() != "UICommonCtrls::SimInitError"; }))
        << "the SIM error of a modem that went stayed";
    TestSupport::ProcessEvents();
    EXPECT_EQ(under, sequences->StackNames());
    EXPECT_FALSE(Dash()->IsModal());

    // Reported again with the modem there, it stays until the user answers.
    controler->OnPortInitProgress(device, 3, Devices::InitErrorSimPin);
    // The second report isn't followed by a loss, so the same screen must behave as an ordinary
    // error.
    UIKit::ScreenCtrl* screen = WaitForScreen("UICommonCtrls::SimInitError");
    ASSERT_NE(nullptr, screen);
    // Gives a mistaken step back the time to happen before the key is checked again.
    TestSupport::ProcessEvents();
    EXPECT_EQ("UICommonCtrls::SimInitError", Dash()->CurrentKey());
    // The user's OK is the normal way out and must lead to the same stack as the step back above.
    Click(screen, kOk);
    EXPECT_TRUE(WaitForGui([&] { return sequences->StackNames() == under; }));
}

// A list delegate that asks for multi-selection and counts what it is told.
class MultiDelegate : public UIKit::ListCtrlDelegate {
public:
    // The view reads this flag from the delegate it is given, so it is set before any view can see
    // the delegate.
    MultiDelegate() { m_multiSelection = true; }
    // The counters are raised in addition to the base class's work, so the view meets a delegate
    // that otherwise behaves normally.
    void beginMultiSelection() override { ++begun; ListCtrlDelegate::beginMultiSelection(); }
    void applyMultiSelection() override { ++applied; ListCtrlDelegate::applyMultiSelection(); }
    int begun = 0;
    int applied = 0;
};

// Follows the view through the mode: the delegate opens it, the utility bar takes its place from
// the list, OK closes it, and destroying the view ends its link with the delegate.
TEST_F(CommonScreens, DataListViewOpensInMultiSelectionAndForgetsItsDelegateWhenGone) {
    wxWindow* place = Dash()->GetControlPlaceholder();
    int screenOk = 0;
    // Stands for the screen around the view. The comparison adds 1 for OK and 0 for another
    // button.
    place->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { screenOk += e.GetId() == kOk; });
    const std::string bars =
        "<Control class=\"UIKit::ToolBar\" name=\"TitleBar\" bounds=\"0,0,300,40\">"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Toggle\" id=\"ID_TOGGLE\" bounds=\"0,0,40,40\"/></Control>"
        "<Control class=\"UIKit::ListCtrl\" name=\"List\" bounds=\"0,40,300,260\"/>"
        "<Control class=\"UIKit::ToolBar\" name=\"UtilityBar\" bounds=\"0,0,300,40\">"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Ok\" id=\"ID_OK\" bounds=\"0,0,80,40\"/>"
        "<Control class=\"UIKit::ButtonCtrl\" name=\"Cancel\" id=\"ID_CANCEL\" bounds=\"100,0,80,40\"/></Control>";
    // Without its title bar and list there is nothing to frame.
    EXPECT_EQ(nullptr, m_shell->Make("<Control class=\"UICommonCtrls::DataListView\" name=\"v0\" bounds=\"0,0,300,300\"/>",
                                     place));
    UIKit::Control* view = m_shell->Make(
        "<Control class=\"UICommonCtrls::DataListView\" name=\"v\" bounds=\"0,0,300,300\">" + bars + "</Control>",
        place);
    ASSERT_NE(nullptr, view);
    // The parts are found by the names given in the markup; the view finds its bars and its list
    // in the same markup.
    auto* list = Shell::Find<UIKit::ListCtrl>(view, "List");
    auto* utility = Shell::Find<UIKit::ToolBar>(view, "UtilityBar");
    ASSERT_TRUE(list && utility);
    // The markup puts this bar at y 0, but the view is 300 high and moves it to 300, out of sight
    // until the mode begins.
    EXPECT_EQ(300, utility->GetPosition().y) << "parked below the view";
    EXPECT_FALSE(IsEnabled(utility, kOk));
    // The list's height without the utility bar, kept so that both the shrinking and the restoring
    // can be measured.
    const int height = list->GetSize().y;

    // The delegate and the source live on the test's stack and are lent to the view, which is
    // destroyed further down while both still exist.
    MultiDelegate delegate;
    UIKit::ListCtrlDataSource source(L"");
    view->SetDelegate(&delegate);
    view->SetDataSource(&source);
    // Both setters have run by now, and the mode must have begun once, not once for each.
    EXPECT_EQ(1, delegate.begun);
    EXPECT_TRUE(utility->IsShown());
    // The bar moves up by its own 40 to end at the view's lower edge, and the list gives up the
    // same 40, so the two don't overlap.
    EXPECT_EQ(300 - 40, utility->GetPosition().y);
    EXPECT_EQ(height - 40, list->GetSize().y);
    auto listeners = delegate.Listeners();
    // Registered once: a view listed twice would be told each change twice.
    EXPECT_EQ(1, std::count(listeners.begin(), listeners.end(), view));

    // OK applies once, leaves the mode, and still reaches the screen around.
    wxCommandEvent ok(wxEVT_BUTTON, kOk);
    ok.SetEventObject(view);
    // Sent straight to the view's handler, so the result is there when the call returns. The event
    // must then go on to the parent, where the handler bound above counts it.
    view->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(1, delegate.applied);
    EXPECT_EQ(1, screenOk);
    EXPECT_FALSE(utility->IsShown());
    EXPECT_EQ(height, list->GetSize().y) << "the list has its height back";
    // The same click outside the mode: nothing is applied a second time, but the parent still gets
    // its OK.
    view->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(1, delegate.applied) << "outside the mode OK only reaches the screen";
    EXPECT_EQ(2, screenOk);

    view->Destroy();
    TestSupport::ProcessEvents();
    // The delegate outlives the view here, so the view has to take itself off the list when it is
    // destroyed.
    EXPECT_TRUE(delegate.Listeners().empty()) << "the delegate would post to a destroyed view";
}

// Builds the two rows as a list would, from the skin's template and the data source, then opens
// the screens behind them.
TEST_F(CommonScreens, SimSettingsListTheSwitchAndTheChangeRowWhichWaitsForTheSwitch) {
    UIKit::Plugin::SettingEntries entries;
    m_shell->Plugin()->GetSettingEntries(entries);
    ASSERT_EQ(4u, entries.size());
    // A plain pointer into the entry's delegate; it stays valid because the entries are kept to
    // the end of the test.
    UIKit::IDelegate* delegate = entries[1]->Delegate().Get();
    auto* source = dynamic_cast<UIKit::IDataSource*>(delegate);
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(2u, source->getRowCount());

    wxWindow* place = Dash()->GetControlPlaceholder();
    // An empty container comes from the template; the data source then puts the control of each
    // row inside it.
    auto container = UIKit::TemplateManager::GetInstance()->Get(L"UICommonCtrls::ContainerListItemCtrl");
    ASSERT_TRUE(container.IsValid());
    std::vector<UIKit::ContainerListItemCtrl*> rows;
    for (unsigned int i = 0; i < 2; ++i) {
        auto* row = dynamic_cast<UIKit::ContainerListItemCtrl*>(
            UIKit::CtrlFactory::GetInstance()->CreateControl(container, place, 9000 + static_cast<int>(i)));
        ASSERT_NE(nullptr, row);
        // The call gets a variable of its own, so the loop's counter isn't exposed to it.
        unsigned int index = i;
        source->decorateItemAtRowIndex(index, *row);
        rows.push_back(row);
    }
    ASSERT_NE(nullptr, rows[0]->GetClientControl());
    // The switch is a checked item inside the container, so the cast is made on the client control
    // and not on the row.
    EXPECT_NE(nullptr, dynamic_cast<UIKit::CheckedListItemCtrl*>(rows[0]->GetClientControl())) << "the switch";
    EXPECT_TRUE(rows[0]->IsEnabled());
    // No modem has answered about the PIN request, so changing the PIN isn't offered yet.
    EXPECT_FALSE(rows[1]->IsEnabled()) << "until the switch has read the PIN request";
    ASSERT_NE(nullptr, rows[1]->GetClientControl());
    // The container and the control inside it are separate windows; both have to be disabled.
    EXPECT_FALSE(rows[1]->GetClientControl()->IsEnabled());
    // The list takes a click for its row's selection by the clicked window's id.
    for (UIKit::ContainerListItemCtrl* row : rows) EXPECT_EQ(row->GetId(), row->GetClientControl()->GetId());

    // Opening the SIM settings slides their screen in; the change row opens the modal PIN change screen.
    delegate->doMakeScreenAndDisplay(nullptr);
    // The dashboard belongs to this test alone, so the count starts at zero and 1 means exactly
    // one slide.
    EXPECT_EQ(1u, Dash()->CountCalls("slide UICommonCtrls::SIMManagementScreen"));
    EXPECT_FALSE(Dash()->IsModal());
    source->doSelectedIndex(0);
    // Row 0 is the switch; selecting it must not open the screen that belongs to row 1.
    EXPECT_EQ(0u, Dash()->CountCalls("slide UICommonCtrls::PINCodeChangeScreen"));
    source->doSelectedIndex(1);
    // Called on the source directly, so the disabled look of the row built above plays no part in
    // this step.
    EXPECT_EQ(1u, Dash()->CountCalls("slide UICommonCtrls::PINCodeChangeScreen"));
    EXPECT_TRUE(Dash()->IsModal());
}

// The panel is made with its five parts, found by name. Without a device the texts for waiting are
// shown and the three that describe a device are hidden.
TEST_F(CommonScreens, DevicePanelStartsWithoutADevice) {
    UIKit::Control* panel = m_shell->Make(
        "<Control class=\"UICommonCtrls::DeviceCtrl\" name=\"DeviceCtrl\" bounds=\"0,0,400,72\">"
        "<Control class=\"UIKit::StaticTextCtrl\" name=\"Busy\" bounds=\"0,0,9,9\"/>"
        "<Control class=\"UIKit::StaticTextCtrl\" name=\"Status\" bounds=\"0,0,9,9\"/>"
        "<Control class=\"UICommonCtrls::SignalCtrl\" name=\"SignalCtrl\" bounds=\"0,0,36,28\"><Images>signal.png</Images></Control>"
        "<Control class=\"UICommonCtrls::BatteryCtrl\" name=\"BatteryCtrl\" bounds=\"0,0,40,28\"><Images>battery.png</Images></Control>"
        "<Control class=\"UICommonCtrls::DeviceNameCtrl\" name=\"DeviceNameCtrl\" bounds=\"0,0,99,20\"/>"
        "</Control>",
        Dash()->GetControlPlaceholder());
    ASSERT_NE(nullptr, panel);
    // One description of the no-device look, used before and after the event, so both states are
    // held to the same rules.
    auto check = [&] {
        EXPECT_TRUE(IsShownNamed(panel, "Busy"));
        EXPECT_TRUE(IsShownNamed(panel, "Status"));
        for (const char* name : {"SignalCtrl", "BatteryCtrl", "DeviceNameCtrl"})
            EXPECT_FALSE(IsShownNamed(panel, name)) << name;
        EXPECT_FALSE(panel->IsEnabled());
    };
    check();
    // Found, but the controller has no selected device: still the no-device look.
    DCControler::GetInstance()->DispatchDeviceEvent(DCControler::EVT_DEVICE_FOUND, kImei);
    // Lets the panel handle the event first; checking sooner would pass without testing anything.
    TestSupport::ProcessEvents();
    check();
}

// ---- Message screens, settings, languages, About ------------------------------------

// A delegate that counts its OK and Cancel.
class CountingDelegate : public UIKit::IDelegate {
public:
    // The two texts go into the members of the base class, where the message screens read them
    // through the delegate.
    CountingDelegate(const W& title, const W& status) {
        m_title = title;
        m_status = status;
    }
    // A screen's OK arrives as doFlush and its Cancel as doRollback, so the counters tell which
    // button reached which delegate.
    void doFlush() override { ++flushes; }
    void doRollback() override { ++rollbacks; }
    int flushes = 0;
    int rollbacks = 0;
};

// Two delegates take turns on the screens, to show that texts and buttons follow the delegate
// given last to a screen and not the first one.
TEST_F(CommonScreens, MessageScreensShowTheirDelegatesTextsAndCallIt) {
    CountingDelegate first(L"First title", L"First status");
    CountingDelegate second(L"Second title", L"Second status");
    // The delegates are lent by address and live on the test's stack.
    Dash()->SlideToScreen(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, &first, nullptr);
    UIKit::ScreenCtrl* question = WaitForScreen("UICommonCtrls::QuestionScreen");
    ASSERT_NE(nullptr, question);
    EXPECT_EQ("First title", Label(question, "TitleLabel"));
    Dash()->SlideToScreen(L"UICommonCtrls::InformationScreen", UIKit::AnimationSlideUp, &second, nullptr);
    UIKit::ScreenCtrl* information = WaitForScreen("UICommonCtrls::InformationScreen");
    ASSERT_NE(nullptr, information);
    EXPECT_NE(question, information);
    EXPECT_EQ("Second status", Label(information, "Status"));
    // The question screen has been replaced but is kept, and filling the information screen must
    // not have changed its labels.
    EXPECT_EQ("First title", Label(question, "TitleLabel")) << "one screen's texts do not touch another's";
    // The same question screen again, for another delegate: its texts and its OK.
    Dash()->SlideToScreen(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, &second, nullptr);
    // The same object must come back, so the screen has to take its texts from the new delegate
    // each time it is shown.
    ASSERT_EQ(question, WaitForScreen("UICommonCtrls::QuestionScreen"));
    EXPECT_EQ("Second title", Label(question, "TitleLabel"));
    EXPECT_EQ("Second status", Label(question, "Status"));
    Click(question, kOk);
    EXPECT_EQ(1, second.flushes);
    // The first delegate was replaced on this screen, so the click must not reach it any more.
    EXPECT_EQ(0, first.flushes);
    Click(question, kCancel);
    EXPECT_EQ(1, second.rollbacks);
    // Empty texts empty the screen's texts.
    CountingDelegate empty{W(), W()};
    Dash()->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, &empty, nullptr);
    UIKit::ScreenCtrl* error = WaitForScreen("UICommonCtrls::ErrorScreen");
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("", Label(error, "TitleLabel"));
    EXPECT_EQ("", Label(error, "Status"));
}

// Walks from the main settings into each screen that works without a modem and back again,
// checking at each return that the earlier screen comes back as the same object.
TEST_F(CommonScreens, SettingsListTheEntriesAndOpenTheirScreens) {
    // 8004 is the id of the plug-in's toolbar button; the event needs no parameter.
    Request(8004, nullptr);
    UIKit::ScreenCtrl* settings = WaitForScreen("UICommonCtrls::MainSettingScreen");
    ASSERT_NE(nullptr, settings);
    // The rows must keep the order in which the plug-in lists its entries.
    EXPECT_EQ((std::vector<std::string>{S("LB_ICONNECT_PROFILE_EDIT_ADVANCED"), S("LB_SETTINGS_CONTAINER_SIM"),
                                        S("LB_SETTINGS_LANGUAGES"), S("LB_ABOUT")}),
              RowLabels(settings));
    for (UIKit::ListItemCtrl* row : Rows(settings)) {
        EXPECT_TRUE(row->HasIndicator());
        EXPECT_FALSE(row->IsSelected()) << "nothing preselected";
    }

    // About without a modem: the product's texts, no firmware revision.
    ClickWindow(RowLabelled(settings, S("LB_ABOUT")));
    UIKit::ScreenCtrl* about = WaitForScreen("UICommonCtrls::AboutScreen");
    ASSERT_NE(nullptr, about);
    EXPECT_EQ("Dovrel Skyport", Label(about, "LabelDisplayName"));
    EXPECT_EQ("1.0.332.3", Label(about, "LabelVersion"));
    EXPECT_EQ("Dovrel", Label(about, "LabelCompany"));
    EXPECT_FALSE(Label(about, "LabelCopyRight").empty());
    EXPECT_FALSE(Label(about, "LabelWebSite").empty());
    // The revision would have to come from a modem, so the label stays empty.
    EXPECT_EQ("", Label(about, "LabelCGMR"));
    Click(about, kCancel);
    ASSERT_EQ(settings, WaitForScreen("UICommonCtrls::MainSettingScreen"));

    // Network settings without a modem: automatic everywhere, flight mode off limits.
    ClickWindow(RowLabelled(settings, S("LB_ICONNECT_PROFILE_EDIT_ADVANCED")));
    UIKit::ScreenCtrl* network = WaitForScreen("UICommonCtrls::NetworkManagementScreen");
    ASSERT_NE(nullptr, network);
    EXPECT_EQ((std::vector<std::string>{S("LB_OPERATOR"), S("LB_NETWORK_TYPE"), S("LB_FLIGHT_MODE")}),
              RowLabels(network));
    // The list's row is a container; the control with the value is the one inside it, and its type
    // tells whether the row shows a text or a mark.
    auto* op = dynamic_cast<UIKit::LabeledListItemCtrl*>(RowControl(RowLabelled(network, S("LB_OPERATOR"))));
    auto* type = dynamic_cast<UIKit::LabeledListItemCtrl*>(RowControl(RowLabelled(network, S("LB_NETWORK_TYPE"))));
    auto* flight = dynamic_cast<UIKit::CheckedListItemCtrl*>(RowControl(RowLabelled(network, S("LB_FLIGHT_MODE"))));
    ASSERT_TRUE(op && type && flight);
    EXPECT_EQ(S("ID_OPERATOR_AUTO"), Narrow(op->GetLabelText()));
    EXPECT_EQ(S("LB_NETWORK_TYPE_AUTO"), Narrow(type->GetLabelText()));
    // The row is disabled from the event loop, after the screen is already shown, so this is
    // waited for.
    ASSERT_TRUE(WaitForGui([&] { return !flight->IsEnabled(); }));
    // A click with no modem leaves the mark as it was.
    const auto mark = flight->GetState();
    // Enabled by force, because a disabled window would swallow the click and the handling of a
    // missing modem wouldn't be reached.
    flight->Enable(true);
    ClickWindow(flight);
    EXPECT_EQ(mark, flight->GetState());

    // The network type selection: automatic preselected, OK enabled by it;
    // confirming without a modem sends nothing and goes back.
    ClickWindow(type);
    UIKit::ScreenCtrl* types = WaitForScreen("UICommonCtrls::NetworkTypeSelectScreen");
    ASSERT_NE(nullptr, types);
    EXPECT_TRUE(Dash()->IsModal());
    // at() throws on an index past the end, so an empty list fails the test and isn't read out of
    // range.
    EXPECT_EQ(S("LB_NETWORK_TYPE_AUTO_LONG"), RowLabels(types).at(0));
    EXPECT_EQ(3u, RowLabels(types).size());
    // OK depends on a selected row, so its being enabled without a click shows that the
    // preselection took effect.
    ASSERT_TRUE(WaitForGui([&] { return IsEnabled(types, kOk); }));
    EXPECT_TRUE(Rows(types).at(0)->IsSelected());
    Click(types, kOk);
    ASSERT_EQ(network, WaitForScreen("UICommonCtrls::NetworkManagementScreen"));
    // The selection screen was modal, and going back must release the dashboard.
    EXPECT_FALSE(Dash()->IsModal());

    // The operator selection without a modem: the automatic row alone.
    ClickWindow(op);
    UIKit::ScreenCtrl* operators = WaitForScreen("UICommonCtrls::OperatorSelectScreen");
    ASSERT_NE(nullptr, operators);
    // Both conditions together mean that the list has taken the place of the progress panel, with
    // the automatic row in it.
    ASSERT_TRUE(WaitForGui([&] { return RowLabels(operators).size() == 1 && IsShownNamed(operators, "List"); }));
    EXPECT_EQ(S("ID_OPERATOR_AUTO_LONG"), RowLabels(operators)[0]);
    EXPECT_FALSE(IsShownNamed(operators, "ProgressPanel"));
    Click(operators, kCancel);
    ASSERT_EQ(network, WaitForScreen("UICommonCtrls::NetworkManagementScreen"));
    Click(network, kCancel);
    EXPECT_EQ(settings, WaitForScreen("UICommonCtrls::MainSettingScreen"));
}

// Adds to the common fixture what the language tests need: no real restart, a look at the stored
// language, and the way to the languages screen.
class LanguageScreens : public CommonScreens {
protected:
    void SetUp() override {
        CommonScreens::SetUp();
        // A restart would start this test program again: the accepted change
        // is seen in the closing request and the stored language.
        Toolkit::RestartManagment::ReleaseInstance();
    }
    // GetCurrentCulture writes into its argument; this turns it into a value that can be compared
    // in place.
    W Stored() {
        W culture;
        UIKit::Appearance::GetInstance()->GetCurrentCulture(culture);
        return culture;
    }
    // Returns null when the settings or the languages row can't be found. Google Test's ASSERT
    // macros need a void function, so the callers make the fatal check.
    UIKit::ScreenCtrl* OpenLanguages() {
        // Already in the settings sequence the event changes nothing: the
        // settings screen shown stays.
        Request(8004, nullptr);
        // Lets the request be handled before the key is looked at, since the settings screen may
        // already be the current one.
        TestSupport::ProcessEvents();
        UIKit::ScreenCtrl* settings = WaitForScreen("UICommonCtrls::MainSettingScreen");
        if (!settings) return nullptr;
        UIKit::ListItemCtrl* row = RowLabelled(settings, S("LB_SETTINGS_LANGUAGES"));

        // Recorded as a failure here, because the null returned below wouldn't say what was
        // missing.
        EXPECT_NE(nullptr, row);
        if (!row) return nullptr;
        ClickWindow(row);
        UIKit::ScreenCtrl* languages = WaitForScreen("UICommonCtrls::LanguagesScreen");
        // The wait can return some other screen. The dashboard's calls are then listed as
        // failures, to show where the flow went.
        if (Dash()->CurrentKey() != "UICommonCtrls::LanguagesScreen")
            for (const auto& call : Dash()->Calls()) ADD_FAILURE() << call;
        return languages;
    }
};

// Refuses the restart first and accepts it afterwards on the same screens, reading the stored
// language after each answer.
TEST_F(LanguageScreens, AnotherLanguageIsStoredOnlyWhenTheRestartIsAccepted) {
    // Sets a known starting language, so that French is a change and English is the row selected
    // at first.
    UIKit::Appearance::GetInstance()->SetCurrentCulture(L"en");
    UIKit::ScreenCtrl* languages = OpenLanguages();
    ASSERT_NE(nullptr, languages);
    EXPECT_EQ((std::vector<std::string>{S("LB_LANG_ENGLISH"), S("LB_LANG_FRENCH")}), RowLabels(languages));
    // The selection is made after the screen is shown; clicking another row before that could be
    // overridden.
    ASSERT_TRUE(WaitForGui([&] { return Rows(languages).at(0)->IsSelected(); })) << "the language in use";

    ClickWindow(RowLabelled(languages, S("LB_LANG_FRENCH")));
    Click(languages, kOk);
    // OK on the list doesn't store anything yet; it leads to a question, and the answer decides.
    UIKit::ScreenCtrl* question = WaitForScreen("UICommonCtrls::QuestionScreen");
    ASSERT_NE(nullptr, question);
    EXPECT_EQ("Dovrel Skyport", Label(question, "TitleLabel"));
    EXPECT_EQ(Flat(S("LB_SETTINGS_RESTART")), Label(question, "Status"));
    // Refused: nothing stored, back to the list.
    Click(question, kCancel);
    // Cancel on the question must bring back the same languages screen.
    ASSERT_EQ(languages, WaitForScreen("UICommonCtrls::LanguagesScreen"));
    EXPECT_EQ(W(L"en"), Stored());
    // A refused restart must not have asked the program to close.
    EXPECT_EQ(0u, Dash()->CountCalls("close"));
    // Accepted: stored, and the program closes for its restart.
    Click(languages, kOk);
    // No row is clicked again: French is still the chosen one after the refusal, so OK asks the
    // same question.
    ASSERT_EQ(question, WaitForScreen("UICommonCtrls::QuestionScreen"));
    Click(question, kOk);
    EXPECT_TRUE(WaitForGui([&] { return Dash()->CountCalls("close") == 1; }));
    // Stored by the accepted answer, so the language is in place for the next start.
    EXPECT_EQ(W(L"fr"), Stored());
}

// IsLanguageChange gives false for "en" against "en", so OK has nothing to ask and leads back.
TEST_F(LanguageScreens, ConfirmingTheLanguageInUseGoesBackWithoutAQuestion) {
    UIKit::Appearance::GetInstance()->SetCurrentCulture(L"en");
    UIKit::ScreenCtrl* languages = OpenLanguages();
    ASSERT_NE(nullptr, languages);
    ASSERT_TRUE(WaitForGui([&] { return Rows(languages).at(0)->IsSelected(); })) << "the language in use";
    Click(languages, kOk);
    // The returned screen isn't needed; a screen that doesn't come is recorded as a failure inside
    // the call.
    WaitForScreen("UICommonCtrls::MainSettingScreen");
    TestSupport::ProcessEvents();
    // The events were processed just before, so a question still waiting in the queue would have
    // been counted.
    EXPECT_EQ(0u, Dash()->CountCalls("slide UICommonCtrls::QuestionScreen"));
    EXPECT_EQ(W(L"en"), Stored());
}

TEST_F(LanguageScreens, ConfirmingWithNoLanguageChosenChangesNothing) {
    // The pack always offers the language in use, so the list preselects a
    // row; the languages controller confirmed before any row was chosen
    // must still neither ask nor store.
    UIKit::Appearance::GetInstance()->SetCurrentCulture(L"en");
    UIKit::Plugin::SettingEntries entries;
    m_shell->Plugin()->GetSettingEntries(entries);
    ASSERT_EQ(4u, entries.size());
    // Index 2 is the languages entry, in the order checked by the plug-in test.
    auto languages = entries[2]->Delegate();
    ASSERT_TRUE(languages.IsValid());
    // The call that OK makes, without a screen and so without a preselected row. The chosen
    // language is still empty, which IsLanguageChange doesn't take as a change.
    languages->doFlush();
    TestSupport::ProcessEvents();
    EXPECT_EQ(0u, Dash()->CountCalls("slide UICommonCtrls::QuestionScreen"));
    // The closing request would be the sign of an accepted restart, so none may appear.
    EXPECT_EQ(0u, Dash()->CountCalls("close"));
    EXPECT_EQ(W(L"en"), Stored());
}

}  // namespace
