// The common screens against the simulated modem: the real device layer and
// discovery on a fake machine, the real plug-in, the screens driven as a user
// would. Each test runs in a child with the fake sysfs tree as /sys, where the
// GUI is started.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "CommonFixture.h"
#include "handset/Device.h"
#include "skinui/AnimatedCtrl.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/CtrlFactory.h"
#include "skinui/DCControler.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/SequenceManager.h"
#include "skinui/TemplateManager.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ModemSim.h"
#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"

namespace {

using namespace CommonTest;
using TestSupport::WaitForGui;
using UIKit::DCControler;

const int kOk = UIKit::ID_OK;
const int kCancel = UIKit::ID_CANCEL;
// The limit bounds a wait and does not set its length, since WaitForGui ends as soon as its
// condition holds. It has to stay above the 20 s for which some tests below make the modem hold a
// reply, or their waits for the end of that hold would fail.
const std::chrono::seconds kModemLimit(60);

// Expected texts are looked up in the loaded appearance instead of being written out here, so a
// changed wording does not break a test. The appearance must exist by then, so S is called from
// the bodies passed to InChild.
std::string S(const char* key) { return Narrow(UIKit::Appearance::GetInstance()->GetStr(TString<char>(key))); }

// The device panel as the main window places it.
const char* const kPanel =
    "<Control class=\"UICommonCtrls::DeviceCtrl\" name=\"DeviceCtrl\" id=\"ID_DEVICECTRL\" bounds=\"0,0,400,72\">"
    "<Color back=\"15,34,54,255\"/>"
    "<Control class=\"UIKit::StaticTextCtrl\" name=\"Status\" bounds=\"52,38,160,18\"><Color back=\"15,34,54,255\"/>"
    "<Label placement=\"MiddleLeft\">LB_DEVICE_STATUS</Label><Font name=\"DejaVu Sans\" ptsize=\"9\" fore=\"95,211,196,255\"/></Control>"
    "<Control class=\"UICommonCtrls::DeviceNameCtrl\" name=\"DeviceNameCtrl\" bounds=\"12,14,200,22\"><Color back=\"15,34,54,255\"/>"
    "<Label placement=\"MiddleLeft\">LB_DEVICE_NONE</Label><Font name=\"DejaVu Sans\" ptsize=\"10\" weight=\"BOLD\" fore=\"255,255,255,255\"/></Control>"
    "<Control class=\"UICommonCtrls::NetworkTypeCtrl\" name=\"NetworkTypeCtrl\" bounds=\"216,24,48,24\"><Color back=\"15,34,54,255\"/>"
    "<Label placement=\"CENTER\"></Label><Font name=\"DejaVu Sans\" ptsize=\"9\" weight=\"BOLD\" fore=\"95,211,196,255\"/></Control>"
    "<Control class=\"UICommonCtrls::RoamingCtrl\" name=\"RoamingCtrl\" visible=\"no\" bounds=\"268,24,24,24\"><Enabled>roaming.png</Enabled></Control>"
    "<Control class=\"UICommonCtrls::SignalCtrl\" name=\"SignalCtrl\" bounds=\"300,22,36,28\"><Images>signal.png</Images></Control>"
    "<Control class=\"UICommonCtrls::BatteryCtrl\" name=\"BatteryCtrl\" bounds=\"344,22,40,28\"><Images>battery.png</Images></Control>"
    "</Control>";

// The fixture keeps the fake machine in the test process and the GUI in a child. SetUp describes a
// modem whose device nodes are still absent, InChild runs the test's body with the GUI and the
// controller started, and Plug, called from that body, makes the modem appear.
class ModemScreens : public TestSupport::GuiTest {
protected:
    // The GUI starts in the child only.
    static void SetUpTestSuite() {}
    // This runs in the test process and does not call GuiTest::SetUp, which InChild leaves to the
    // child. Both environment variables are set here because a child process inherits them, so
    // they are in place when the controller starts.
    void SetUp() override {
        ASSERT_TRUE(TestSupport::FakeSysfs::NamespacesAvailable());
        setenv("MOBILEDASH_DEVICE_ROOT", m_dev.Path().c_str(), 1);
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1);
        TestSupport::ModemSim::Options o;
        // The modem has two ports. The second is what gives Slave2 its terminal, and it becomes
        // ttyACM1 next to the first port's ttyACM0.
        o.secondPort = true;
        m_sim.reset(new TestSupport::ModemSim(o));
        ASSERT_TRUE(m_sim->Start());
        unsigned major = 0, minor = 0, major2 = 0, minor2 = 0;
        // The sysfs entries carry the device numbers of the simulator's own terminals, so that the
        // fake tree and the nodes linked by Plug speak of the same devices. An ASSERT that fails
        // here ends SetUp, and Google Test then skips the test's body.
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim->Slave(), major, minor));
        ASSERT_TRUE(TestSupport::DeviceNumbers(m_sim->Slave2(), major2, minor2));
        // The USB device comes before its terminals, which are attached to it by the name "1-1".
        m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
        m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
        m_sysfs.AddUsbTty("1-1", 2, "ttyACM1", major2, minor2);
    }
    // The variables are removed so that a later test in the same process does not start with the
    // path of this test's device folder. GuiTest::TearDown is not called, as no GUI was started in
    // this process.
    void TearDown() override {
        unsetenv("MOBILEDASH_DEVICE_ROOT");
        unsetenv("MOBILEDASH_CHECK_PERIODS_MS");
    }
    // The sysfs entries have been there since SetUp, so the two links in the device folder are all
    // that makes the modem appear. Removing both links is how a test unplugs it, and a second call
    // plugs it in again.
    void Plug() {
        m_dev.Link("ttyACM0", m_sim->Slave());
        m_dev.Link("ttyACM1", m_sim->Slave2());
    }
    // Runs `body` in a child with the fake /sys, the GUI, the plug-in, the
    // device panel in the main window and the controller started.
    void InChild(const std::function<void(Shell&, UIKit::Control& panel)>& body) {
        int rc = m_sysfs.RunWithSysfs([&] {
            GuiTest::SetUp();
            // An ASSERT that fails inside GuiTest::SetUp returns from that function alone. Without
            // this check the body would go on without a working GUI.
            if (::testing::Test::HasFatalFailure()) return 1;
            Toolkit::PathManager::CreateInstance();
            Toolkit::PathManager::GetInstance()->SetConfigurationPath(
                Toolkit::UTF8::ToUNICODE(TString<char>(TestSupport::ConfigDir())));
            {
                // The inner block ends the shell's life before the path manager is released below,
                // since the shell is created while the manager and its configuration path are in
                // place.
                Shell shell(true);
                // EXPECT is used here because ASSERT expands to a plain return, which does not
                // compile in a lambda that returns int. The condition further down takes over the
                // task of keeping the body from running on a shell or panel that failed.
                EXPECT_TRUE(shell.Loaded());
                UIKit::Control* panel = shell.Make(kPanel, shell.Dashboard());
                EXPECT_NE(nullptr, panel);
                if (panel && shell.Loaded()) {
                    DCControler::GetInstance()->Start();
                    // The body is a void function of its own, so an ASSERT failing in it returns
                    // to this point. The controller is then still stopped, the shell destroyed and
                    // the path manager released.
                    body(shell, *panel);
                    DCControler::GetInstance()->Stop();
                }
            }
            Toolkit::PathManager::ReleaseInstance();
            // Test results recorded in the child do not reach the parent process by themselves.
            // The exit code carries them: 1 when anything failed in the child, 0 otherwise, and
            // the parent turns anything but 0 into a failure of its own.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }
    // Waits until the dashboard's current screen has the key and is shown. A screen that does not
    // come gives a recorded failure and null, so callers check the result before using it. Tests
    // also compare the result with an earlier pointer, to prove that the same screen object came
    // back and not a new one.
    static UIKit::ScreenCtrl* WaitForScreen(Shell& shell, const std::string& key) {
        // The key is compared first, so Current() is not touched until the expected screen is in
        // place.
        EXPECT_TRUE(WaitForGui(
            [&] { return shell.Dashboard()->CurrentKey() == key && shell.Dashboard()->Current()->IsShown(); },
            kModemLimit))
            << "current: " << shell.Dashboard()->CurrentKey();
        return shell.Dashboard()->CurrentKey() == key ? shell.Dashboard()->Current() : nullptr;
    }
    // Slides to the PIN change screen; null unless it comes and shows the attempts left.
    static UIKit::ScreenCtrl* OpenPinChange(Shell& shell) {
        shell.Dashboard()->SlideToScreen(L"UICommonCtrls::PINCodeChangeScreen", UIKit::AnimationSlideUp, nullptr,
                                         nullptr);
        UIKit::ScreenCtrl* change = WaitForScreen(shell, "UICommonCtrls::PINCodeChangeScreen");
        // The attempts left come from the SIM after the screen has opened, so "Info" becomes
        // visible later than the screen itself. Waiting for it means that the reading is over
        // before a test types codes or adds rules for the commands that follow.
        if (change && !WaitForGui([&] { return IsShownNamed(change, "Info"); }, kModemLimit)) {
            ADD_FAILURE() << "the PIN change screen never showed the attempts left";
            return nullptr;
        }
        return change;
    }
    // Gives the picture a control shows at the moment, by its index. A control that is missing
    // gives 99, which matches none of the frames the tests expect (0, 4 and 5) and also fails the
    // "below 5" check, so it cannot pass for a real picture.
    static unsigned Frame(UIKit::Control& panel, const char* name) {
        auto* control = Shell::Find<UIKit::AnimatedCtrl>(&panel, name);
        return control ? control->GetFrame() : 99;
    }
    // The simulator's values are JSON text, so a string is compared with its quotes, as in
    // "\"ready\"", while numbers and booleans stand bare, as in "3" or "true". The same holds for
    // the values given to Set.
    bool SimIs(const char* json) { return m_sim->Get("sim") == json; }
    // A PIN request row, made and shown as the settings list makes it; null
    // (a failure) when it cannot be made.
    static UIKit::CheckedListItemCtrl* MakePinRequestRow(Shell& shell) {
        auto row_template = UIKit::TemplateManager::GetInstance()->Get(L"UICommonCtrls::PINCodeRequestListItemCtrl");
        if (!row_template.IsValid()) {
            ADD_FAILURE() << "no PIN request row template";
            return nullptr;
        }
        // The row is parented to the dashboard's placeholder and belongs to no list, so the tests
        // that make one destroy it themselves.
        UIKit::Control* made = UIKit::CtrlFactory::GetInstance()->CreateControl(
            row_template, shell.Dashboard()->GetControlPlaceholder(), 9001);
        if (made) made->Show();
        // The cast gives null both when nothing was created and when the template made some other
        // kind of control, so one null check in the caller covers both cases.
        return dynamic_cast<UIKit::CheckedListItemCtrl*>(made);
    }
    // Saved for a look when MD_SCREENSHOT_DIR names a folder.
    static void Shot(Shell& shell, const std::string& name) {
        const char* dir = getenv("MD_SCREENSHOT_DIR");
        if (!dir) return;
        // Pending events are handled first, so that the picture shows the state just tested and
        // not the one before the last repaint.
        TestSupport::ProcessEvents();
        EXPECT_TRUE(TestSupport::SaveScreenshot(TestSupport::Screenshot(shell.Dashboard()),
                                                std::string(dir) + "/" + name + ".png"));
    }

    // Members are destroyed in reverse order: the simulator goes first, then the device folder
    // that links to its terminals, then the sysfs tree. The simulator is held by pointer because
    // its options are filled in by SetUp.
    TestSupport::FakeSysfs m_sysfs;
    TestSupport::FakeDevDir m_dev;
    std::unique_ptr<TestSupport::ModemSim> m_sim;
};

TEST_F(ModemScreens, StatusControlsShowTheModemAndFollowIt) {
    // The values are set before the modem is plugged in, so they are what the first reading finds.
    // An rssi of 31 is expected to show as frame 4 of the signal control, and 0 later on as frame
    // 0.
    ASSERT_TRUE(m_sim->Set("rssi", "31"));
    ASSERT_TRUE(m_sim->Set("nwtype", "\"EDGE\""));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        EXPECT_TRUE(IsShownNamed(&panel, "Status"));
        EXPECT_FALSE(panel.IsEnabled());
        Plug();
        // The panel can become enabled before the network type has been read, so both are awaited
        // together. Waiting for the panel alone would make the checks that follow depend on
        // timing.
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled() && Label(&panel, "NetworkTypeCtrl") == "EDGE"; },
                               kModemLimit))
            << Label(&panel, "NetworkTypeCtrl");
        EXPECT_FALSE(IsShownNamed(&panel, "Status"));
        EXPECT_TRUE(IsShownNamed(&panel, "SignalCtrl"));
        auto device = DCControler::GetInstance()->GetSelectedDevice();
        ASSERT_TRUE(device.IsValid());
        EXPECT_EQ(Narrow(device->GetParameters().GetBrandedFullName()), Label(&panel, "DeviceNameCtrl"));
        EXPECT_FALSE(Label(&panel, "DeviceNameCtrl").empty());
        EXPECT_TRUE(WaitForGui([&] { return Frame(panel, "SignalCtrl") == 4; }, kModemLimit))
            << Frame(panel, "SignalCtrl");
        EXPECT_FALSE(IsShownNamed(&panel, "RoamingCtrl"));
        Shot(shell, "device-panel");

        // Changes in the modem reach the controls.
        ASSERT_TRUE(m_sim->Set("rssi", "0"));
        ASSERT_TRUE(m_sim->Set("nwtype", "\"HSDPA\""));
        ASSERT_TRUE(m_sim->Set("reg", "5"));
        // The three controls may follow the modem at different moments, so one wait asks for all
        // of them at once: rssi 0 gives frame 0, HSDPA is shown as "3.5G", and reg 5 brings up the
        // roaming mark.
        EXPECT_TRUE(WaitForGui(
            [&] {
                return Frame(panel, "SignalCtrl") == 0 && Label(&panel, "NetworkTypeCtrl") == "3.5G" &&
                       IsShownNamed(&panel, "RoamingCtrl");
            },
            kModemLimit))
            << Frame(panel, "SignalCtrl") << " " << Label(&panel, "NetworkTypeCtrl");

        // Unplugged: no-device look, signal 0, no network type and no roaming
        // mark of the modem that went; the name stays.
        const std::string name = Label(&panel, "DeviceNameCtrl");
        m_dev.Remove("ttyACM0");
        m_dev.Remove("ttyACM1");
        EXPECT_TRUE(WaitForGui([&] { return !panel.IsEnabled() && IsShownNamed(&panel, "Status"); }, kModemLimit));
        EXPECT_TRUE(WaitForGui([&] { return !IsShownNamed(&panel, "RoamingCtrl"); })) << "roaming mark left";
        Shot(shell, "device-panel-unplugged");
        // These are read once, without a wait. By the time the panel is disabled and the roaming
        // mark gone, the network type and the signal must have been cleared as well.
        EXPECT_EQ("", Label(&panel, "NetworkTypeCtrl"));
        EXPECT_EQ(0u, Frame(panel, "SignalCtrl"));
        EXPECT_EQ(name, Label(&panel, "DeviceNameCtrl"));
    });
}

// Follows one PIN entry from the locked SIM to the ready one: a wrong code costs an attempt and
// brings the screen back, the right code enables the panel. The simulator's PIN is 1234 with three
// attempts unless a test sets something else.
TEST_F(ModemScreens, PinLockedSimAsksForThePinUntilTheRightOne) {
    ASSERT_TRUE(m_sim->Set("sim", "\"pin\""));
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        UIKit::ScreenCtrl* screen = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, screen);
        EXPECT_TRUE(shell.Dashboard()->IsModal());
        EXPECT_FALSE(panel.IsEnabled());
        // The panel waits for the code of the modem plugged, not for a modem.
        EXPECT_TRUE(WaitForGui([&] { return Label(&panel, "Status") == S("LB_DEVICE_CODE_NEEDED"); }))
            << Label(&panel, "Status");
        EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 3"), Label(screen, "InformationLabel"));
        // The screen fills the main window with the pack's panel colour.
        EXPECT_TRUE(TestSupport::WaitForColourAt(shell.Dashboard(), 8, 160, wxColour(243, 246, 249)));
        Shot(shell, "pin-screen");
        // Three digits leave OK disabled. The further digit completes the wrong code, and the
        // click that follows depends on OK having become enabled by it.
        Type(screen, "PIN", "000");
        EXPECT_FALSE(IsEnabled(screen, kOk));
        Type(screen, "PIN", "0");
        Click(screen, kOk);
        // Refused: the screen comes back with the attempts the SIM has left.
        ASSERT_TRUE(WaitForGui(
            [&] { return screen->IsShown() && Label(screen, "InformationLabel") == Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 2"); },
            kModemLimit))
            << Label(screen, "InformationLabel");
        // The refused code must have been cleared, or the digits typed next would be added to it.
        EXPECT_EQ("", Label(screen, "PIN"));
        Type(screen, "PIN", "1234");
        Click(screen, kOk);
        ASSERT_TRUE(WaitForGui([&] { return SimIs("\"ready\"") && panel.IsEnabled(); }, kModemLimit));
        size_t sent = 0;
        // A comparison counts as 0 or 1, so the sum is the number of command lines that carry the
        // right code. The wrong code sent earlier does not match the text and is left out.
        for (const std::string& line : m_sim->Commands()) sent += line.find("+CPIN=\"1234\"") != std::string::npos;
        EXPECT_EQ(1u, sent) << "the right code reaches the modem once";
    });
}

// A silent modem is a different case from a refusal: the screen must come back with its own
// message in place of a count of attempts. The rule applies once, so the second entry of the same
// code is answered normally and unlocks the SIM.
TEST_F(ModemScreens, APinTheModemDidNotAnswerIsAskedForAgainWithoutCallingItWrong) {
    ASSERT_TRUE(m_sim->Set("sim", "\"pin\""));
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    // The first code entered gets no answer at all.
    ASSERT_TRUE(m_sim->AddRules(R"js([{"match": "^AT\\+CPIN=\"", "silent": true, "times": 1}])js"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        UIKit::ScreenCtrl* screen = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 3"), Label(screen, "InformationLabel"));
        Type(screen, "PIN", "1234");
        Click(screen, kOk);
        // No reply comes at all, so this wait has to last until the device layer gives up on the
        // command. The limit must stay longer than that.
        ASSERT_TRUE(WaitForGui(
            [&] { return screen->IsShown() && Label(screen, "InformationLabel") == Flat(S("LB_PINCODE_NOANSWER")); },
            kModemLimit))
            << Label(screen, "InformationLabel");
        EXPECT_TRUE(IsShownNamed(screen, "InformationLabel"));
        EXPECT_EQ("", Label(screen, "PIN"));
        // The SIM still waits for its PIN, which shows that the unanswered command changed nothing
        // in it.
        EXPECT_EQ("\"pin\"", m_sim->Get("sim"));
        Shot(shell, "pin-no-answer");
        // Nothing was spent: the right code still unlocks the SIM.
        Type(screen, "PIN", "1234");
        Click(screen, kOk);
        ASSERT_TRUE(WaitForGui([&] { return SimIs("\"ready\"") && panel.IsEnabled(); }, kModemLimit));
    });
}

// The PIN change and the PIN request switch, unanswered by the modem: their
// error screens say the modem did not answer, not that the code was wrong,
// and no attempt is spent.
TEST_F(ModemScreens, APinChangeOrSwitchTheModemDidNotAnswerSaysSoNotWrongCode) {
    // The SIM's state is left alone and its PIN request alone is turned on. The panel therefore
    // gets enabled without a PIN screen coming first, and the row made later reads as checked.
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        TestDashboard* dashboard = shell.Dashboard();

        UIKit::ScreenCtrl* change = OpenPinChange(shell);
        ASSERT_NE(nullptr, change);
        // The rule is added once the screen has finished its first reading and is used up by one
        // command. The wrong code sent further down is thus answered by the modem itself.
        ASSERT_TRUE(m_sim->AddRules(R"js([{"match": "^AT\\+CPWD=", "silent": true, "times": 1}])js"));
        Type(change, "PIN", "1234");
        Type(change, "PIN1", "5678");
        Type(change, "PIN2", "5678");
        Click(change, kOk);
        UIKit::ScreenCtrl* error = WaitForScreen(shell, "UICommonCtrls::ErrorScreen");
        ASSERT_NE(nullptr, error);
        Shot(shell, "pin-change-no-answer");
        EXPECT_EQ(Flat(S("LB_PIN_CHANGE_TITLE")), Label(error, "TitleLabel"));
        EXPECT_EQ(Flat(S("LB_PINCODE_NOANSWER")), Label(error, "Status"));
        // The PIN and the attempts are read from the simulator and not from the screen, so they
        // show what really happened on the SIM: the PIN is still 1234 and all three attempts are
        // left.
        EXPECT_EQ("\"1234\"", m_sim->Get("pin"));
        EXPECT_EQ("3", m_sim->Get("pin_retries"));
        Click(error, kOk);
        ASSERT_EQ(change, WaitForScreen(shell, "UICommonCtrls::PINCodeChangeScreen"));
        // A wrong code still says so.
        Type(change, "PIN", "1111");
        Type(change, "PIN1", "5678");
        Type(change, "PIN2", "5678");
        Click(change, kOk);
        ASSERT_EQ(error, WaitForScreen(shell, "UICommonCtrls::ErrorScreen"));
        EXPECT_EQ(Flat(S("LB_PIN_CHANGE_ERROR")), Label(error, "Status"));
        Click(error, kOk);
        ASSERT_EQ(change, WaitForScreen(shell, "UICommonCtrls::PINCodeChangeScreen"));
        // The wrong code above took the attempts from 3 to 2. Setting them back to 3 lets the
        // check at the end of the test prove that the unanswered switch used none.
        ASSERT_TRUE(m_sim->Set("pin_retries", "3"));

        // The switch: the right PIN, unanswered; the row keeps its state.
        UIKit::CheckedListItemCtrl* row = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, row);
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        // The pattern names the command that switches the request off, with 0 after "SC". The
        // reading of the state, which has 2 there, does not match it and is still answered, so the
        // row can find out that the request stayed on.
        ASSERT_TRUE(m_sim->AddRules(R"js([{"match": "^AT\\+CLCK=\"SC\",0", "silent": true, "times": 1}])js"));
        ClickWindow(row);
        UIKit::ScreenCtrl* pin = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, pin);
        Type(pin, "PIN", "1234");
        Click(pin, kOk);
        ASSERT_EQ(error, WaitForScreen(shell, "UICommonCtrls::ErrorScreen"));
        Shot(shell, "pin-request-no-answer");
        EXPECT_EQ(Flat(S("LB_CODE_TITLE") + S("LB_SIMPIN")), Label(error, "TitleLabel"));
        EXPECT_EQ(Flat(S("LB_PINCODE_NOANSWER")), Label(error, "Status"));
        // The row may be busy for a while after the failed switch, so its return to the checked
        // state is awaited instead of read at once.
        EXPECT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        EXPECT_EQ("true", m_sim->Get("pin_enabled"));
        EXPECT_EQ("3", m_sim->Get("pin_retries"));
        Click(error, kOk);
        // The test asks that the error screen goes and leaves open which screen takes its place.
        ASSERT_TRUE(WaitForGui([&] { return dashboard->CurrentKey() != "UICommonCtrls::ErrorScreen"; }, kModemLimit));
        row->Destroy();
    });
}

// With one attempt left, the wrong 9999 blocks the PIN at once and the PUK screen follows without
// a new plug. The PUK and a new PIN, 4321, then take the SIM to ready and enable the panel.
TEST_F(ModemScreens, BlockedPinLeadsToThePukScreenWhichUnblocksTheSim) {
    ASSERT_TRUE(m_sim->Set("sim", "\"pin\""));
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    ASSERT_TRUE(m_sim->Set("pin_retries", "1"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        UIKit::ScreenCtrl* screen = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(Flat(S("LB_PINCODE_LASTRETRY")), Label(screen, "InformationLabel"));
        Type(screen, "PIN", "9999");
        Click(screen, kOk);
        UIKit::ScreenCtrl* puk = WaitForScreen(shell, "UICommonCtrls::PUKCodeScreen");
        ASSERT_NE(nullptr, puk);
        Shot(shell, "puk-screen");
        EXPECT_EQ(Flat(S("LB_CODE_TITLE") + S("LB_SIMPUK")), Label(puk, "TitleLabel"));
        // The count is expected to be two characters wide: ten follows the text directly as "10",
        // while a single digit such as 3 is expected as " 3" elsewhere.
        EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + "10"), Label(puk, "InformationLabel"));
        Type(puk, "PIN1", "4321");
        Type(puk, "PIN2", "4321");
        // Both fields of the new PIN are filled and equal at this point, so the missing PUK is the
        // one thing that keeps OK disabled.
        EXPECT_FALSE(IsEnabled(puk, kOk)) << "no PUK yet";
        Type(puk, "PUK", "12345678");
        Click(puk, kOk);
        ASSERT_TRUE(WaitForGui([&] { return SimIs("\"ready\"") && panel.IsEnabled(); }, kModemLimit));
        EXPECT_EQ("\"4321\"", m_sim->Get("pin"));
        // The whole command log is searched, so an empty code sent at any time since the start
        // would be found, including one sent while the screens changed.
        for (const std::string& line : m_sim->Commands())
            EXPECT_EQ(std::string::npos, line.find("+CPIN=\"\"")) << "an empty code was sent: " << line;
    });
}

// The steps build on each other: the change to 5678 in the first half makes 5678 the code that the
// PIN request switch needs in the second. A step moved or dropped changes which codes are right
// later on.
TEST_F(ModemScreens, PinChangeAndPinRequestSwitchWorkOnTheSim) {
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        TestDashboard* dashboard = shell.Dashboard();

        // A wrong current PIN: the error screen, whose OK comes back with empty fields.
        UIKit::ScreenCtrl* change = OpenPinChange(shell);
        ASSERT_NE(nullptr, change);
        EXPECT_EQ(Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 3"), Label(change, "Info"));
        Type(change, "PIN", "1111");
        Type(change, "PIN1", "5678");
        Type(change, "PIN2", "5678");
        Click(change, kOk);
        UIKit::ScreenCtrl* error = WaitForScreen(shell, "UICommonCtrls::ErrorScreen");
        ASSERT_NE(nullptr, error);
        Shot(shell, "pin-change-error");
        EXPECT_EQ(Flat(S("LB_PIN_CHANGE_TITLE")), Label(error, "TitleLabel"));
        EXPECT_EQ(Flat(S("LB_PIN_CHANGE_ERROR")), Label(error, "Status"));
        Click(error, kOk);
        ASSERT_EQ(change, WaitForScreen(shell, "UICommonCtrls::PINCodeChangeScreen"));
        EXPECT_EQ("", Label(change, "PIN"));
        EXPECT_TRUE(change->IsEnabled());
        // The attempts are read from the SIM again after the refusal, so the label may lag behind
        // the screen. The wrong code took the count from 3 to 2.
        ASSERT_TRUE(WaitForGui([&] { return Label(change, "Info") == Flat(S("LB_PINCODE_RETRIESCOUNTS") + " 2"); },
                               kModemLimit));

        // The right one changes it.
        Type(change, "PIN", "1234");
        Type(change, "PIN1", "5678");
        Type(change, "PIN2", "5678");
        Click(change, kOk);
        // Two things mark the end of the change: the SIM holds the new PIN and the screen has
        // closed. Either alone could be seen while the other is still to come.
        ASSERT_TRUE(WaitForGui([&] { return m_sim->Get("pin") == "\"5678\"" && !change->IsShown(); }, kModemLimit));

        // The PIN request switch: reads "on", a click asks for the PIN and switches it off.
        UIKit::CheckedListItemCtrl* row = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, row);
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        // Cancel changes nothing.
        ClickWindow(row);
        UIKit::ScreenCtrl* pin = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, pin);
        // For the modem's own request the PIN is needed, but here the user started the change, so
        // the same screen must offer Cancel next to OK.
        EXPECT_TRUE(wxWindow::FindWindowById(kCancel, pin)->IsShown());
        EXPECT_EQ(220, wxWindow::FindWindowById(kOk, pin)->GetPosition().x) << "OK back where the skin put it";
        Click(pin, kCancel);
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        EXPECT_EQ("true", m_sim->Get("pin_enabled"));
        // Another screen taking the modal one's place is no answer: nothing is sent.
        auto clck = [&] {
            // This counts each +CLCK command on "SC", whatever follows the comma: the reading with
            // 2 as well as the switch with 0. An unchanged count therefore means that neither was
            // sent.
            size_t n = 0;
            for (const std::string& line : m_sim->Commands()) n += line.find("+CLCK=\"SC\",") != std::string::npos;
            return n;
        };
        // Taken after the cancelled attempt and before the next click, so that it is the baseline
        // for the displaced screen.
        const size_t switches = clck();
        ClickWindow(row);
        ASSERT_EQ(pin, WaitForScreen(shell, "UICommonCtrls::PINCodeScreen"));
        Type(pin, "PIN", "5678");
        // A complete and correct PIN stands in the field, but OK has not been pressed. Taking the
        // screen away must count as a cancel, or the typed code would switch the request off.
        dashboard->DismissToScreen(L"Elsewhere", UIKit::AnimationSlideDown);
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        EXPECT_EQ(switches, clck());
        EXPECT_EQ("true", m_sim->Get("pin_enabled"));
        // OK with the PIN switches it off.
        ClickWindow(row);
        // The same PIN screen serves the device layer's request and the row's, so the pointer from
        // the first opening must come back here too.
        ASSERT_EQ(pin, WaitForScreen(shell, "UICommonCtrls::PINCodeScreen"));
        Type(pin, "PIN", "5678");
        Click(pin, kOk);
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateUnchecked; },
                               kModemLimit));
        EXPECT_EQ("false", m_sim->Get("pin_enabled"));
        row->Destroy();
    });
}

// ---- Network settings against the modem ---------------------------------------------

// Opens the settings and then the network settings, as the user does.
// The simulated modem still holds back a reply (a rule's delay).
bool HoldsAnAnswer(TestSupport::ModemSim& sim) {
    return sim.IsAnswering();
}

// The GUI thread still runs what is posted to it.
bool GuiThreadAnswers() {
    // The flag is shared with the posted call because that call may still run after a wait that
    // ran out. A plain local variable would be gone by then.
    auto ticked = std::make_shared<bool>(false);
    wxTheApp->CallAfter([ticked] { *ticked = true; });
    // The posted call runs once the event loop is free. Had the window blocked until the modem
    // replied, this would come true only after the reply, and the caller's check that the modem
    // still holds an answer would then fail.
    return WaitForGui([&] { return *ticked; }, kModemLimit);
}

// Event 8004 brings up the main settings, and a click on the row for the advanced profile settings
// leads on to the network settings. The result is null when the row is missing or the screen does
// not come. As the function returns a value, it reports failures through EXPECT and callers have
// to check the pointer.
UIKit::ScreenCtrl* OpenNetworkSettings(Shell& shell) {
    UIKit::SequenceManager::GetInstance()->DoEvent(L"*", L"*", 8004, Toolkit::smart_ptr<UIKit::IStateParameter>());
    EXPECT_TRUE(WaitForGui([&] { return shell.Dashboard()->CurrentKey() == "UICommonCtrls::MainSettingScreen"; }));
    UIKit::ListItemCtrl* row = RowLabelled(shell.Dashboard()->Current(), S("LB_ICONNECT_PROFILE_EDIT_ADVANCED"));
    EXPECT_NE(nullptr, row);
    if (!row) return nullptr;
    ClickWindow(row);
    EXPECT_TRUE(WaitForGui([&] { return shell.Dashboard()->CurrentKey() == "UICommonCtrls::NetworkManagementScreen"; }));
    return shell.Dashboard()->CurrentKey() == "UICommonCtrls::NetworkManagementScreen" ? shell.Dashboard()->Current()
                                                                                     : nullptr;
}

// Finds a row by the text of its label key and gives the control inside it as T. Null means either
// that no row has that label or that its control is of another type, so a test must check it
// before use.
template <class T>
T* RowOf(wxWindow* screen, const char* key) {
    UIKit::ListItemCtrl* row = RowLabelled(screen, S(key));
    return row ? dynamic_cast<T*>(RowControl(row)) : nullptr;
}

TEST_F(ModemScreens, NetworkTypeAndFlightModeReachTheModem) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* type = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_NETWORK_TYPE");
        auto* flight = RowOf<UIKit::CheckedListItemCtrl>(network, "LB_FLIGHT_MODE");
        ASSERT_TRUE(type && flight);
        EXPECT_EQ(S("LB_NETWORK_TYPE_AUTO"), Narrow(type->GetLabelText()));
        // The row cannot give the mode until the modem has been asked, so the test waits until it
        // is enabled and unchecked before relying on it.
        ASSERT_TRUE(WaitForGui(
            [&] { return flight->IsEnabled() && flight->GetState() == UIKit::CheckedListItemCtrl::CheckStateUnchecked; },
            kModemLimit));
        Shot(shell, "network-settings");

        // 3G only: chosen, confirmed, sent; the row follows the modem.
        ClickWindow(type);
        UIKit::ScreenCtrl* types = WaitForScreen(shell, "UICommonCtrls::NetworkTypeSelectScreen");
        ASSERT_NE(nullptr, types);
        ClickWindow(RowLabelled(types, S("LB_NETWORK_TYPE_3G_LONG")));
        Shot(shell, "network-type");
        Click(types, kOk);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        EXPECT_TRUE(WaitForGui([&] { return m_sim->Get("nwmode") == "1"; }, kModemLimit)) << m_sim->Get("nwmode");
        // The list and the row use different texts for one choice: the list was clicked by its
        // long label, while the row is expected to show the short one.
        EXPECT_TRUE(WaitForGui([&] { return Narrow(type->GetLabelText()) == S("LB_NETWORK_TYPE_3G"); }, kModemLimit))
            << Narrow(type->GetLabelText());
        EXPECT_TRUE(type->IsEnabled());
        // Cancel sends nothing.
        ClickWindow(type);
        types = WaitForScreen(shell, "UICommonCtrls::NetworkTypeSelectScreen");
        ASSERT_NE(nullptr, types);
        // The rows and the selection may be filled in after the screen is shown, so all of it is
        // awaited. The row is checked for null because the list can still be empty at the first
        // tries.
        ASSERT_TRUE(WaitForGui(
            [&] {
                UIKit::ListItemCtrl* row = RowLabelled(types, S("LB_NETWORK_TYPE_3G_LONG"));
                return Rows(types).size() == 3 && row && row->IsSelected();
            },
            kModemLimit))
            << "3G preselected";
        ClickWindow(RowLabelled(types, S("LB_NETWORK_TYPE_2G_LONG")));
        Click(types, kCancel);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        // Anything the cancel may have posted gets its turn here. Without this, the mode could be
        // read before a wrongly sent change had even left the dashboard.
        TestSupport::ProcessEvents();
        EXPECT_EQ("1", m_sim->Get("nwmode"));

        // Flight mode on: the radio goes off and the registration with it.
        // The modem takes its time to answer, so that the switch is seen
        // under way (answered at once, it could end within the click).
        ASSERT_TRUE(m_sim->Set("cfun_set_ms", "1500"));
        ClickWindow(flight);
        // These three checks follow the click directly, without a wait. They can hold because the
        // modem takes 1500 ms to answer, which keeps the change under way while they run.
        EXPECT_TRUE(IsShownNamed(flight, "WorkingProgress"));
        EXPECT_FALSE(flight->IsEnabled()) << "one change at a time";
        EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateUnchecked, flight->GetState()) << "the mode being left";
        ASSERT_TRUE(WaitForGui(
            [&] { return flight->IsEnabled() && flight->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
            kModemLimit));
        EXPECT_EQ("4", m_sim->Get("cfun"));
        EXPECT_FALSE(IsShownNamed(flight, "WorkingProgress"));
        // Frame 5 is the picture for no network and lies above the frames for signal strength,
        // where 0 is the weakest and 4 goes with an rssi of 31. Turning flight mode off is
        // therefore awaited as any frame below 5.
        EXPECT_TRUE(WaitForGui([&] { return Frame(panel, "SignalCtrl") == 5; }, kModemLimit)) << "no network";
        Shot(shell, "flight-mode-on");
        // No network is the red badge over dark bars, not a strong signal.
        wxWindow* signal = Shell::Find<UIKit::AnimatedCtrl>(&panel, "SignalCtrl");
        ASSERT_NE(nullptr, signal);
        EXPECT_TRUE(TestSupport::WaitForColourAt(signal, 28, 4, wxColour(0xD9, 0x53, 0x4F)));
        // And off again.
        ClickWindow(flight);
        ASSERT_TRUE(WaitForGui(
            [&] { return flight->IsEnabled() && flight->GetState() == UIKit::CheckedListItemCtrl::CheckStateUnchecked; },
            kModemLimit));
        EXPECT_EQ("1", m_sim->Get("cfun"));
        EXPECT_TRUE(WaitForGui([&] { return Frame(panel, "SignalCtrl") < 5; }, kModemLimit));
    });
}

TEST_F(ModemScreens, RefusedFlightModeShowsTheModeTheModemReports) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        // The radio detached behind the dashboard's back; the modem then
        // refuses every change. The row must not take "detached" for flight mode.
        ASSERT_TRUE(m_sim->Set("cfun", "0"));
        auto device = DCControler::GetInstance()->GetSelectedDevice();
        ASSERT_TRUE(device.IsValid());
        // A refresh is asked for on every try, because nothing tells the device layer that the
        // simulator's value was changed directly.
        ASSERT_TRUE(WaitForGui(
            [&] {
                device->AskForInformationRefresh();
                return device->GetNetworkMode() == Devices::NetworkModeDetach;
            },
            kModemLimit));
        // Refreshes asked before the change can still end with the old mode and
        // the row would then read it: the mode counts once it has held for 2 s.
        auto detachedSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitForGui(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                // Another mode seen at any try starts the two seconds again. A late refresh that
                // brings back the old mode for a moment thus cannot end the wait too early.
                if (device->GetNetworkMode() != Devices::NetworkModeDetach) detachedSince = now;
                return now - detachedSince >= std::chrono::seconds(2);
            },
            kModemLimit));
        // The refusal is held back until the row has been seen asking.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CFUN=", "final": "ERROR", "delay_ms": 600000, "times": 1}])"));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* flight = RowOf<UIKit::CheckedListItemCtrl>(network, "LB_FLIGHT_MODE");
        ASSERT_NE(nullptr, flight);
        // A detached radio must read as "not in flight mode" on a row that can be clicked, which
        // is the state the click below starts from.
        ASSERT_TRUE(WaitForGui(
            [&] { return flight->IsEnabled() && flight->GetState() == UIKit::CheckedListItemCtrl::CheckStateUnchecked; },
            kModemLimit));
        ClickWindow(flight);
        // While a change is under way the row shows the mode being left, so this state tells which
        // change the click asked for: checked goes with a request for full operation, unchecked
        // with one for flight mode.
        const UIKit::CheckedListItemCtrl::CheckState asking = flight->GetState();
        // Seen holding the refusal afterwards: the state was read before it came.
        ASSERT_TRUE(WaitForGui([&] { return HoldsAnAnswer(*m_sim); }, kModemLimit))
            << "the change never reached the modem";
        EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateChecked, asking) << "asks for full operation";
        // The rule would hold the refusal for 600000 ms, which is ten minutes and far beyond the
        // 60 s of the waits. The ERROR therefore arrives because of this call and not because time
        // has passed.
        ASSERT_TRUE(m_sim->Release());
        ASSERT_TRUE(WaitForGui([&] { return flight->IsEnabled(); }, kModemLimit));
        EXPECT_EQ(UIKit::CheckedListItemCtrl::CheckStateUnchecked, flight->GetState());
        EXPECT_EQ("0", m_sim->Get("cfun"));
        size_t asked = 0;
        for (const std::string& line : m_sim->Commands()) asked += line.find("+CFUN=1") != std::string::npos;
        // One request for full operation is expected in the whole log: the row must not repeat a
        // change that was refused.
        EXPECT_EQ(1u, asked);
    });
}

TEST_F(ModemScreens, OperatorScanListsTheNetworksAndRegistersManuallyAndAutomatically) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* op = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_OPERATOR");
        ASSERT_NE(nullptr, op);
        EXPECT_EQ(S("ID_OPERATOR_AUTO"), Narrow(op->GetLabelText()));

        // The scan takes seconds: the progress panel shows and OK waits;
        // Cancel leaves, and the list is there when the screen comes again.
        ClickWindow(op);
        UIKit::ScreenCtrl* operators = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
        ASSERT_NE(nullptr, operators);
        // These checks need the scan to be still running when the screen is first shown. They are
        // read directly, so a scan that ended at once would make them fail.
        EXPECT_TRUE(IsShownNamed(operators, "ProgressPanel"));
        EXPECT_FALSE(IsShownNamed(operators, "List"));
        EXPECT_FALSE(IsEnabled(operators, kOk));
        EXPECT_TRUE(IsEnabled(operators, kCancel)) << "no way out during the scan";
        Shot(shell, "operator-scan");
        Click(operators, kCancel);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        ClickWindow(op);
        // The same screen object returns, and the list it shows comes from a scan that cancelling
        // did not lose.
        ASSERT_EQ(operators, WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen"));
        ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(operators, "List"); }, kModemLimit));
        EXPECT_FALSE(IsShownNamed(operators, "ProgressPanel"));
        const std::vector<std::string> rows = RowLabels(operators);
        // Three rows are the automatic choice and at least two operators. The assertion also
        // guards what follows, as rows[0] and rows.begin() + 1 need a list that is not empty.
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(S("ID_OPERATOR_AUTO_LONG"), rows[0]);
        EXPECT_TRUE(std::is_sorted(rows.begin() + 1, rows.end())) << "operators in label order below automatic";
        // An operator's label is its name, a space and the text for its network type, so the
        // expected label is put together the same way from the skin's own text.
        const std::string othernet = "Othernet " + S("LB_NETWORK_TYPE_3G");
        ASSERT_NE(nullptr, RowLabelled(operators, othernet)) << ::testing::PrintToString(rows);
        // Automatic selection is in force at this point, so its row, the first, must be selected
        // and OK enabled without a click.
        EXPECT_TRUE(WaitForGui([&] { return Rows(operators)[0]->IsSelected() && IsEnabled(operators, kOk); }));
        Shot(shell, "operator-list");

        // Manual registration on another network.
        ClickWindow(RowLabelled(operators, othernet));
        Click(operators, kOk);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        EXPECT_TRUE(WaitForGui([&] { return m_sim->Get("operator") == "\"20802\""; }, kModemLimit))
            << m_sim->Get("operator");
        // The row takes clicks again once the modem has answered.
        EXPECT_TRUE(WaitForGui([&] { return Narrow(op->GetLabelText()) == othernet && op->IsEnabled(); }, kModemLimit))
            << Narrow(op->GetLabelText());

        // Back to automatic selection.
        ClickWindow(op);
        operators = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
        ASSERT_NE(nullptr, operators);
        ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(operators, "List") && IsEnabled(operators, kOk); },
                               kModemLimit));
        // No row is clicked before OK. The list as it opens must lead to automatic selection even
        // though a manual choice was in force, and the +COPS=0 counted below proves it.
        Click(operators, kOk);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        size_t automatic = 0;
        EXPECT_TRUE(WaitForGui(
            [&] {
                // Each try counts the whole log again, so the count starts from zero. It is
                // declared outside the lambda so that the failure message can print the last
                // value.
                automatic = 0;
                for (const std::string& line : m_sim->Commands()) automatic += line.find("+COPS=0") != std::string::npos;
                return automatic == 1 && Narrow(op->GetLabelText()) == S("ID_OPERATOR_AUTO");
            },
            kModemLimit))
            << automatic << " " << Narrow(op->GetLabelText());
        EXPECT_EQ("\"20801\"", m_sim->Get("operator"));
    });
}

// A network the modem refuses (forbidden, "+CME ERROR: 3"): the error screen
// names the choice, and the row shows the choice still in force.
TEST_F(ModemScreens, ARefusedOperatorIsToldAndTheRowKeepsTheChoiceInForce) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* op = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_OPERATOR");
        ASSERT_NE(nullptr, op);
        // An ASSERT failing in here leaves this lambda and not the test. The test stops a little
        // later, when the screen it waits for after the choice does not come.
        auto choose = [&](const std::string& label) {
            ClickWindow(op);
            UIKit::ScreenCtrl* operators = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
            ASSERT_NE(nullptr, operators);
            ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(operators, "List") && IsEnabled(operators, kOk); },
                                   kModemLimit));
            ASSERT_NE(nullptr, RowLabelled(operators, label)) << ::testing::PrintToString(RowLabels(operators));
            ClickWindow(RowLabelled(operators, label));
            Click(operators, kOk);
        };
        const std::string othernet = "Othernet " + S("LB_NETWORK_TYPE_3G");
        choose(othernet);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        // A first choice that succeeds puts a manual registration in force. The refused one can
        // then be told apart from a fall back to automatic selection, since the row must return to
        // this label.
        ASSERT_TRUE(WaitForGui([&] { return Narrow(op->GetLabelText()) == othernet && op->IsEnabled(); }, kModemLimit))
            << Narrow(op->GetLabelText());

        const std::string closednet = "Closednet " + S("LB_NETWORK_TYPE_2G");
        choose(closednet);
        UIKit::ScreenCtrl* error = WaitForScreen(shell, "UICommonCtrls::ErrorScreen");
        ASSERT_NE(nullptr, error);
        Shot(shell, "operator-refused");
        EXPECT_EQ(Flat(S("LB_OPERATOR")), Label(error, "TitleLabel"));
        EXPECT_EQ(Flat(S("LB_OPERATOR_REFUSED") + " " + closednet + "\n" + S("LB_OPERATOR_UNCHANGED")),
                  Label(error, "Status"));
        // The simulator is still on the first operator, so the refusal changed neither the
        // registration nor, as checked at the end, the label of the row.
        EXPECT_EQ("\"20802\"", m_sim->Get("operator"));
        Click(error, kOk);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        EXPECT_TRUE(WaitForGui([&] { return Narrow(op->GetLabelText()) == othernet && op->IsEnabled(); }, kModemLimit))
            << Narrow(op->GetLabelText());
    });
}

// The network settings come back at once while the modem still holds the
// answer to a registration: the rows of the list left behind go without the
// window waiting for the modem.
TEST_F(ModemScreens, NetworkSettingsReopenWhileTheModemHoldsARegistration) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* op = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_OPERATOR");
        ASSERT_NE(nullptr, op);
        ClickWindow(op);
        UIKit::ScreenCtrl* operators = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
        ASSERT_NE(nullptr, operators);
        // The scan has to be over before the rule is added: OK is enabled then, and the reply held
        // back next is the one to the registration.
        ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(operators, "List") && IsEnabled(operators, kOk); },
                               kModemLimit));
        // Automatic registration, answered 20 s late (within the command's limit).
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+COPS=0$", "delay_ms": 20000, "times": 1}])"));
        auto holding = [&] { return HoldsAnAnswer(*m_sim); };
        Click(operators, kOk);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        // Leaving the screen before the command has reached the modem would prove nothing, so the
        // test makes sure that a reply is really being held.
        ASSERT_TRUE(WaitForGui(holding, kModemLimit)) << "the registration never reached the modem";
        Click(network, kCancel);
        ASSERT_NE(nullptr, WaitForScreen(shell, "UICommonCtrls::MainSettingScreen"));
        // Reopened: the list is built anew and its old rows go.
        ClickWindow(RowLabelled(shell.Dashboard()->Current(), S("LB_ICONNECT_PROFILE_EDIT_ADVANCED")));
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        ASSERT_TRUE(GuiThreadAnswers());
        // Together with the line before, this is the proof: the GUI thread has handled a posted
        // call and the 20 s hold is not over, so rebuilding the list did not wait for it.
        EXPECT_TRUE(holding()) << "the window waited for the modem's answer";
        Shot(shell, "network-settings-while-registering");
        // The old pointer belongs to a row of the list that was rebuilt, so the row is looked up
        // again in the new list. The screen itself is the same object.
        op = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_OPERATOR");
        ASSERT_NE(nullptr, op);
        // The modem answers in the end; the new rows keep working.
        EXPECT_TRUE(WaitForGui([&] { return !holding(); }, kModemLimit));
        EXPECT_TRUE(WaitForGui([&] { return op->IsEnabled() && Narrow(op->GetLabelText()) == S("ID_OPERATOR_AUTO"); },
                               kModemLimit))
            << Narrow(op->GetLabelText());
    });
}

// The operator list's screen goes (as when the main window closes) while the
// modem still holds the scan's answer: the window does not wait for it, and
// the screen made next scans anew.
TEST_F(ModemScreens, OperatorScreenGoesWhileTheModemHoldsTheScan) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::ScreenCtrl* network = OpenNetworkSettings(shell);
        ASSERT_NE(nullptr, network);
        auto* op = RowOf<UIKit::LabeledListItemCtrl>(network, "LB_OPERATOR");
        ASSERT_NE(nullptr, op);
        // The pattern ends in a question mark, so it holds back the scan alone and leaves
        // registrations untouched. It applies once, which lets the second scan further down answer
        // at its normal speed.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+COPS=\\?$", "delay_ms": 20000, "times": 1}])"));
        auto holding = [&] { return HoldsAnAnswer(*m_sim); };
        ClickWindow(op);
        UIKit::ScreenCtrl* operators = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
        ASSERT_NE(nullptr, operators);
        ASSERT_TRUE(WaitForGui(holding, kModemLimit)) << "the scan never reached the modem";
        Click(operators, kCancel);
        ASSERT_EQ(network, WaitForScreen(shell, "UICommonCtrls::NetworkManagementScreen"));
        // The pointer must not be used after this. The screen opened later is kept in another
        // variable and not compared with it, as a new object may be given the same address.
        operators->Destroy();
        ASSERT_TRUE(GuiThreadAnswers());
        EXPECT_TRUE(holding()) << "the window waited for the modem's answer";
        Shot(shell, "operator-screen-gone-while-scanning");
        // The late answer arrives after its screen is gone. Waiting for it here means that the
        // program has to live through that moment before the list is opened again.
        EXPECT_TRUE(WaitForGui([&] { return !holding(); }, kModemLimit));
        ClickWindow(op);
        UIKit::ScreenCtrl* again = WaitForScreen(shell, "UICommonCtrls::OperatorSelectScreen");
        ASSERT_NE(nullptr, again);
        // The scan belonging to the destroyed screen cannot fill this one, so a list with OK
        // enabled shows that the new screen got its own result.
        ASSERT_TRUE(WaitForGui([&] { return IsShownNamed(again, "List") && IsEnabled(again, kOk); }, kModemLimit));
        const std::vector<std::string> rows = RowLabels(again);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(S("ID_OPERATOR_AUTO_LONG"), rows[0]);
    });
}

// The PIN change screen goes (as when the main window closes) while the SIM
// still holds the change's answer: the window does not wait for it, and the
// screen made next reads the attempts left anew.
TEST_F(ModemScreens, PinChangeScreenGoesWhileTheSimHoldsTheChange) {
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        TestDashboard* dashboard = shell.Dashboard();
        UIKit::ScreenCtrl* change = OpenPinChange(shell);
        ASSERT_NE(nullptr, change);
        // The screen has read the attempts left by now, so the held reply can be told to belong to
        // the change and not to that reading.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CPWD=", "delay_ms": 20000, "times": 1}])"));
        auto holding = [&] { return HoldsAnAnswer(*m_sim); };
        Type(change, "PIN", "1234");
        Type(change, "PIN1", "5678");
        Type(change, "PIN2", "5678");
        Click(change, kOk);
        ASSERT_TRUE(WaitForGui(holding, kModemLimit)) << "the change never reached the SIM";
        dashboard->DismissToScreen(W(), UIKit::AnimationSlideDown);
        // The slide must have ended and hidden the screen before it is destroyed, so that the test
        // covers the waiting answer and not an animation cut short.
        ASSERT_TRUE(WaitForGui([&] { return !change->IsShown(); }, kModemLimit));
        change->Destroy();
        ASSERT_TRUE(GuiThreadAnswers());
        EXPECT_TRUE(holding()) << "the window waited for the SIM's answer";
        Shot(shell, "pin-change-gone-while-changing");
        EXPECT_TRUE(WaitForGui([&] { return !holding(); }, kModemLimit));
        // OpenPinChange gives null unless the attempts are shown, so a result here already proves
        // that the new screen read them from the SIM.
        UIKit::ScreenCtrl* again = OpenPinChange(shell);
        ASSERT_NE(nullptr, again);
        EXPECT_TRUE(again->IsEnabled());
    });
}

// The PIN request row goes (its list rebuilt) while the SIM still holds the
// answer to its first reading: the window does not wait for it, and a row
// made next reads the request.
TEST_F(ModemScreens, PinRequestRowGoesWhileTheSimHoldsItsReading) {
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        // The rule must be in place before the row is made, because the row reads the request as
        // soon as it exists. The 2 after "SC" marks that reading, and the rule is spent on it, so
        // the second row is answered at once.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CLCK=\"SC\",2", "delay_ms": 20000, "times": 1}])"));
        auto holding = [&] { return HoldsAnAnswer(*m_sim); };
        UIKit::CheckedListItemCtrl* row = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, row);
        ASSERT_TRUE(WaitForGui(holding, kModemLimit)) << "the reading never reached the SIM";
        row->Destroy();
        ASSERT_TRUE(GuiThreadAnswers());
        EXPECT_TRUE(holding()) << "the window waited for the SIM's answer";
        EXPECT_TRUE(WaitForGui([&] { return !holding(); }, kModemLimit));
        UIKit::CheckedListItemCtrl* again = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, again);
        EXPECT_TRUE(WaitForGui([&] { return again->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        again->Destroy();
    });
}

// The PIN request row goes (its list rebuilt, the window closing) while the
// SIM holds the switch it sent: the window does not wait for the SIM's
// answer, and a row made next reads the request as the SIM has it.
TEST_F(ModemScreens, PinRequestRowGoesWhileTheSimHoldsItsSwitch) {
    ASSERT_TRUE(m_sim->Set("pin_enabled", "true"));
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::CheckedListItemCtrl* row = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, row);
        // The first reading has to be finished before the click. Otherwise the reply held below
        // could not be told from it, and the click would meet a row whose state is not known yet.
        ASSERT_TRUE(WaitForGui([&] { return row->GetState() == UIKit::CheckedListItemCtrl::CheckStateChecked; },
                               kModemLimit));
        // Switching off, with 0 after "SC", is held back while readings still match no rule. The
        // row made at the end can therefore learn the state without delay.
        ASSERT_TRUE(m_sim->AddRules(R"([{"match": "^AT\\+CLCK=\"SC\",0", "delay_ms": 20000, "times": 1}])"));
        auto holding = [&] { return HoldsAnAnswer(*m_sim); };
        ClickWindow(row);
        UIKit::ScreenCtrl* pin = WaitForScreen(shell, "UICommonCtrls::PINCodeScreen");
        ASSERT_NE(nullptr, pin);
        Type(pin, "PIN", "1234");
        Click(pin, kOk);
        ASSERT_TRUE(WaitForGui(holding, kModemLimit)) << "the switch never reached the SIM";
        row->Destroy();
        ASSERT_TRUE(GuiThreadAnswers());
        EXPECT_TRUE(holding()) << "the window waited for the SIM's answer";
        EXPECT_TRUE(WaitForGui([&] { return !holding(); }, kModemLimit));
        // The test does not settle whether a switch whose row has gone still takes effect. It asks
        // the SIM after the hold is over and expects the new row to show that same state,
        // whichever it is.
        const auto took = m_sim->Get("pin_enabled") == "true" ? UIKit::CheckedListItemCtrl::CheckStateChecked
                                                             : UIKit::CheckedListItemCtrl::CheckStateUnchecked;
        UIKit::CheckedListItemCtrl* again = MakePinRequestRow(shell);
        ASSERT_NE(nullptr, again);
        EXPECT_TRUE(WaitForGui([&] { return again->GetState() == took; }, kModemLimit));
        again->Destroy();
    });
}

TEST_F(ModemScreens, AboutShowsTheModemsFirmwareRevision) {
    InChild([&](Shell& shell, UIKit::Control& panel) {
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        auto device = DCControler::GetInstance()->GetSelectedDevice();
        ASSERT_TRUE(device.IsValid());
        // An empty revision would let the comparison with the label pass while About shows
        // nothing, so it is ruled out first.
        ASSERT_FALSE(device->GetCgmr().empty());
        UIKit::SequenceManager::GetInstance()->DoEvent(L"*", L"*", 8004, Toolkit::smart_ptr<UIKit::IStateParameter>());
        UIKit::ScreenCtrl* settings = WaitForScreen(shell, "UICommonCtrls::MainSettingScreen");
        ASSERT_NE(nullptr, settings);
        ClickWindow(RowLabelled(settings, S("LB_ABOUT")));
        UIKit::ScreenCtrl* about = WaitForScreen(shell, "UICommonCtrls::AboutScreen");
        ASSERT_NE(nullptr, about);
        EXPECT_EQ(Narrow(device->GetCgmr()), Label(about, "LabelCGMR"));
        Shot(shell, "about");

        // Another modem, with another firmware: About shows the one plugged now.
        Click(about, kCancel);
        ASSERT_EQ(settings, WaitForScreen(shell, "UICommonCtrls::MainSettingScreen"));
        // The revision is kept as text because the device object is let go on the next line.
        const std::string first = Narrow(device->GetCgmr());
        // The test gives up its own reference, so that it does not keep the first modem's device
        // alive while the second is found.
        device = Toolkit::smart_ptr<Devices::Device>();
        m_dev.Remove("ttyACM0");
        m_dev.Remove("ttyACM1");
        ASSERT_TRUE(WaitForGui([&] { return !panel.IsEnabled(); }, kModemLimit));
        // The identity and the revision change while nothing is plugged in, so the next plug is
        // read as another modem. Had they been set with the modem connected, the device could have
        // kept the values it had read before.
        ASSERT_TRUE(m_sim->Set("imei", "\"356938035643817\""));
        ASSERT_TRUE(m_sim->Set("revision", "\"11.609.00.00.00\""));
        Plug();
        ASSERT_TRUE(WaitForGui([&] { return panel.IsEnabled(); }, kModemLimit));
        UIKit::SequenceManager::GetInstance()->DoEvent(L"*", L"*", 8004, Toolkit::smart_ptr<UIKit::IStateParameter>());
        settings = WaitForScreen(shell, "UICommonCtrls::MainSettingScreen");
        ASSERT_NE(nullptr, settings);
        ClickWindow(RowLabelled(settings, S("LB_ABOUT")));
        // The About screen is the same object as before, so the label has to be filled again when
        // the screen is shown and not once when it is created.
        ASSERT_EQ(about, WaitForScreen(shell, "UICommonCtrls::AboutScreen"));
        EXPECT_NE(first, Label(about, "LabelCGMR"));
        // The revision is searched for within the label, so the text around it does not matter.
        // The check above would pass for an empty label, and this one closes that gap.
        EXPECT_NE(std::string::npos, Label(about, "LabelCGMR").find("11.609.00.00.00")) << Label(about, "LabelCGMR");
        Shot(shell, "about-second-modem");
    });
}

}  // namespace
