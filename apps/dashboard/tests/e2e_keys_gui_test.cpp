// The keyboard in the running dashboard, on the demo rig's fake machine with
// the simulated modem: where the focus is when the window opens, Enter on a
// focused row of the settings menu, and the rows of the settings screens
// used by keys alone. Real keys through the X server's test extension; every
// step is saved as a screenshot, the modem's side read from the simulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include <wx/image.h>

#include "RigHomeScreen.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using namespace RigHomeScreen;

const wxColour kNavy(0x16, 0x32, 0x4F);  // the title bar
const wxColour kDeep(0x0F, 0x22, 0x36);  // the device panel's busy indicator's back
const wxColour kMuted(0x7B, 0x8A, 0x99);  // a list's scroll thumb
const wxColour kScreenBack(0xF3, 0xF6, 0xF9);
const wxPoint kTitle(318, 20);             // the title bar, beside its text
const wxPoint kBusy(28, 76);               // the device panel's busy indicator
const wxPoint kStatisticsEdge = InScreen(40, 262);  // inside Statistics, left of its label
const wxPoint kSettings(378, 550);         // the tool bar's last button
const wxPoint kThumbTop(395, 112 + 56 + 10);
const wxPoint kThumbBottom(395, 112 + 56 + 270);
const wxColour kWhite(255, 255, 255);
const wxColour kTeal(0x1F, 0xA8, 0x96);       // an enabled push button, a checked box
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a push button under the pointer
const wxColour kTealDark(0x16, 0x82, 0x73);   // a pressed push button
const wxColour kLine(0xD5, 0xDE, 0xE7);       // a disabled push button
// The list screens: rows of 48 from y 56 of the screen, a single Back or
// Cancel and OK under them.
wxPoint InRow(int row) { return InScreen(200, 56 + 48 * row + 24); }  // right of the row's label
const wxPoint kOkProbe = InScreen(310, 360);      // right of a single Back; inside OK beside Cancel
const wxPoint kOkKey = InScreen(280, 370);
const wxPoint kCancelProbe = InScreen(70, 370);   // inside Cancel beside OK
const wxPoint kFlightMark = InScreen(358, 56 + 48 * 2 + 18);  // the flight mode row's box
const wxPoint kPinRequestBox = InScreen(360, 56 + 18);        // the PIN request row's box
// A choice row's box, inside its edge: teal once the row is chosen.
wxPoint Mark(int row) { return InScreen(378, 56 + 48 * row + 18); }
// The code screens' fields.
const wxPoint kPinFieldProbe = InScreen(125, 149);
const wxPoint kPukFieldProbe = InScreen(125, 127);
const wxPoint kRepeatFieldProbe = InScreen(125, 263);

class KeysEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "keys-e2e"));
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_rig) {
            kill(m_rig->Pid(), SIGTERM);
            m_rig->Finish(60s);
        }
        TestSupport::GuiTest::TearDown();
    }
    void Start(std::vector<std::string> rigArgs) {
        rigArgs.insert(rigArgs.end(), {"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", m_cache.Path()});
        m_rig.reset(new RigProcess(rigArgs));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
    }
    bool Is(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    // The window is shown: its title bar, not the desktop behind it.
    bool Shown(const wxImage& s) const { return Is(s, kTitle, kNavy); }
    bool WithModem(const wxImage& s) const { return Shown(s) && Is(s, kBusy, kDeep); }

    // A state key of the simulated modem, as JSON text.
    std::string Sim(const std::string& key) const {
        const std::string reply = m_info.Get(key);
        const std::string mark = "\"value\": ";
        const size_t at = reply.find(mark);
        if (at == std::string::npos) return reply;
        return reply.substr(at + mark.size(), reply.find_first_of(",}", at + mark.size()) - at - mark.size());
    }
    bool WaitForSim(const std::string& key, const std::string& value) {
        return TestSupport::WaitForGui([&] { return Sim(key) == value; }, 60s);
    }
    // How often the modem was sent a command holding `text`.
    size_t Sent(const std::string& text) const {
        const std::string reply = RigScreen::ModemControl(m_info.control, "{\"op\": \"commands\"}");
        size_t n = 0;
        for (size_t at = reply.find(text); at != std::string::npos; at = reply.find(text, at + 1)) ++n;
        return n;
    }

    // The row of a list screen whose focus ring shows (its navy band at the
    // row's left and top edges), -1 for none.
    int RingRow(const wxImage& s, int listTop = 56) const {
        for (int row = 0; row < 6; ++row)
            if (Is(s, InScreen(1, listTop + 48 * row + 24), kNavy, 30) &&
                Is(s, InScreen(200, listTop + 48 * row + 1), kNavy, 30))
                return row;
        return -1;
    }
    // Down or Up until the ring is on `row` of the screen `on`; each key is
    // given again only while the ring stays where it was.
    bool RingTo(int row, const RigScreen::Frame::Look& on, int listTop = 56) {
        for (int keys = 0; keys < 8; ++keys) {
            wxImage shot;
            if (!m_frame.WaitForSteadyShot(on, 60s, &shot)) return false;
            const int at = RingRow(shot, listTop);
            if (at == row) return true;
            const int key = at < 0 || at < row ? WXK_DOWN : WXK_UP;
            if (!m_frame.GiveUntil(
                    [&] { m_frame.Key(key); },
                    [&](const wxImage& s) { return on(s) && RingRow(s, listTop) != at && RingRow(s, listTop) >= 0; },
                    [&](const wxImage& s) { return RingRow(s, listTop) == at; }, 60s)) {
                m_frame.Save("ring-not-moved");
                return false;
            }
        }
        return false;
    }
    // A key that moves to another screen: given again only while `from` shows.
    bool KeyTo(int key, const RigScreen::Frame::Look& to, const RigScreen::Frame::Look& from) {
        return m_frame.GiveUntil([&] { m_frame.Key(key); }, to, from, 90s);
    }

    // The screens.
    bool Menu(const wxImage& s) const { return Is(s, kThumbTop, kMuted); }
    // A list of `rows` rows without a scroll bar and with a single Back.
    bool ListOf(const wxImage& s, int rows) const {
        return Is(s, InRow(rows - 1), kWhite, 30) && Is(s, InRow(rows), kScreenBack) && Is(s, kThumbBottom, kScreenBack) &&
               Is(s, kOkProbe, kScreenBack);
    }
    bool Advanced(const wxImage& s) const { return ListOf(s, 3); }
    bool SimCard(const wxImage& s) const { return ListOf(s, 2); }
    bool Usable(const wxImage& s, const wxPoint& p) const {
        return Is(s, p, kTeal, 20) || Is(s, p, kTealLight, 20) || Is(s, p, kTealDark, 20);
    }
    // A choice: its rows, OK and Cancel, `row` the one chosen.
    bool Chosen(const wxImage& s, int row, int rows) const {
        if (!Usable(s, kOkProbe) || !Usable(s, kCancelProbe)) return false;
        for (int i = 0; i < rows; ++i)
            if (!Is(s, Mark(i), i == row ? kTeal : kWhite)) return false;
        return true;
    }
    // The PIN asked from the settings: its field, OK and Cancel.
    bool PinAsked(const wxImage& s) const {
        return Is(s, kPinFieldProbe, kWhite) && Is(s, kPukFieldProbe, kScreenBack) && Usable(s, kCancelProbe);
    }
    // The SIM card settings with the request's box as the modem has it and
    // the row at rest.
    bool PinRequest(const wxImage& s, bool on) const {
        return SimCard(s) && Is(s, kPinRequestBox, on ? kTeal : kWhite, 20);
    }

    // Settings from the tool bar, the pointer then off the rows, so that only
    // the focus ring marks one.
    void OpenSettings() {
        ASSERT_TRUE(m_frame.ClickUntil(kSettings, [&](const wxImage& s) { return Menu(s); }));
        m_frame.MoveTo(wxPoint(200, 60));
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Menu(s); }, 30s));
    }
    // From the settings menu, its row `row` by Down and Enter.
    void OpenSettingsRow(int row, const RigScreen::Frame::Look& screen) {
        ASSERT_TRUE(RingTo(row, [&](const wxImage& s) { return Menu(s); })) << "the ring on the menu's row " << row;
        ASSERT_TRUE(KeyTo(WXK_RETURN, screen, [&](const wxImage& s) { return Menu(s) && RingRow(s) == row; }))
            << "the menu's row " << row << " opened";
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    TestSupport::TempDir m_cache{"keys-cache"};
    std::unique_ptr<RigProcess> m_rig;
};

// The first focus is the home screen's, on its first button that takes
// keys (Statistics, with Connect off until a modem is there), not the title
// bar's minimise button: Space then opens the statistics and the window stays.
TEST_F(KeysEndToEnd, AtStartSpaceGoesToTheHomeScreensFirstButtonNotToMinimise) {
    Start({"--plug-after", "900"});
    if (HasFatalFailure()) return;
    const auto home = [&](const wxImage& s) {
        return Shown(s) && Is(s, kRing, kIdle) && Is(s, kBusy, kNavy) &&
               (Is(s, kStatisticsEdge, kEnabled) || Is(s, kStatisticsEdge, kEnabledOver));
    };
    wxImage shot;
    ASSERT_TRUE(m_frame.WaitForSteadyShot(home, 120s, &shot)) << m_rig->Output();
    m_frame.Save("0-start");

    // Given again only while home still shows as before.
    const auto statistics = [&](const wxImage& s) { return Shown(s) && Is(s, kRing, kScreenBack); };
    const bool opened = m_frame.GiveUntil([&] { m_frame.Key(WXK_SPACE); }, statistics, home, 90s);
    m_frame.Save("1-after-space");
    ASSERT_TRUE(opened) << (Shown(TestSupport::GrabScreen()) ? "Space did not reach Statistics"
                                                               : "Space minimised the window");
}

// Settings, Down to its first row (Internet), Enter: the row opens as Space
// opens it, on the settings menu, which has no OK of its own.
TEST_F(KeysEndToEnd, EnterOnTheFocusedRowOfTheSettingsMenuOpensIt) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Shown(s) && Is(s, kBusy, kDeep); }, 120s))
        << m_rig->Output();
    const auto menu = [&](const wxImage& s) { return Is(s, kThumbTop, kMuted); };
    ASSERT_TRUE(m_frame.ClickUntil(kSettings, menu));
    // The pointer off the rows, so that only the focus ring marks one.
    m_frame.MoveTo(wxPoint(200, 60));
    wxImage settings;
    ASSERT_TRUE(m_frame.WaitForSteadyShot(menu, 30s, &settings));
    m_frame.Save("0-settings");

    // Down: the ring on the first row; the screen is unchanged but for it.
    const wxRect firstRow(0, 112 + 56, 390, 48);
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_DOWN); },
                                  [&](const wxImage& s) { return menu(s) && m_frame.Differing(settings, s, firstRow) > 100; },
                                  [&](const wxImage& s) { return m_frame.Differing(settings, s, firstRow) == 0; }, 60s))
        << "no ring on the first row";
    const wxImage ringed = TestSupport::GrabScreen();
    m_frame.Save("1-ring-on-internet");

    // Enter: another screen, its own title.
    const auto title = RigScreen::Frame::ScreenTitle();
    const bool opened = m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_RETURN); }, [&](const wxImage& s) { return m_frame.Differing(ringed, s, title) > 50; },
        [&](const wxImage& s) { return m_frame.Differing(ringed, s, title) == 0; }, 60s);
    m_frame.Save("2-after-enter");
    EXPECT_TRUE(opened) << "Enter did not open the focused row";
    EXPECT_TRUE(Shown(TestSupport::GrabScreen()));
}

// The Advanced settings by keys alone: the ring walks the rows, Enter opens
// the network type, whose choice is made with Down and Space and taken with
// Enter; Space switches flight mode on and off, the ring staying on its row
// while the modem answers.
TEST_F(KeysEndToEnd, AdvancedSettingsByKeysSetTheNetworkTypeAndFlightMode) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_EQ("1", Sim("cfun"));
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    const auto advanced = [&](const wxImage& s) { return Advanced(s); };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(3, advanced));  // Internet, unlock, update, Advanced
    m_frame.Save("0-advanced");

    // Network type: automatic is chosen; 3G only is the last of automatic, 2G, 3G.
    ASSERT_TRUE(RingTo(1, advanced)) << "the ring on the network type";
    m_frame.Save("1-ring-on-network-type");
    const auto choice = [&](const wxImage& s) { return Chosen(s, 0, 3); };
    ASSERT_TRUE(KeyTo(WXK_RETURN, choice, [&](const wxImage& s) { return Advanced(s) && RingRow(s) == 1; }))
        << "the network type's choice";
    const auto choosing = [&](const wxImage& s) { return Usable(s, kOkProbe) && Usable(s, kCancelProbe); };
    ASSERT_TRUE(RingTo(2, choosing)) << "the ring on 3G only";
    const bool chosen = m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_SPACE); }, [&](const wxImage& s) { return Chosen(s, 2, 3); }, choice, 60s);
    m_frame.Save("2-space-on-3g");
    ASSERT_TRUE(chosen) << "3G only chosen, and it alone";
    ASSERT_TRUE(KeyTo(WXK_RETURN, advanced, [&](const wxImage& s) { return Chosen(s, 2, 3); })) << "OK by Enter";
    EXPECT_TRUE(WaitForSim("nwmode", "1")) << Sim("nwmode");

    // Flight mode on, then off: the modem is asked by AT+CFUN each time.
    ASSERT_TRUE(RingTo(2, advanced)) << "the ring on flight mode";
    const size_t toFlight = Sent("AT+CFUN=4"), toFull = Sent("AT+CFUN=1");
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_SPACE); },
        [&](const wxImage& s) { return Advanced(s) && Is(s, kFlightMark, kTeal) && RingRow(s) == 2; },
        [&](const wxImage& s) { return Is(s, kFlightMark, kWhite) && Sim("cfun") == "1"; }, 90s))
        << "flight mode marked, the ring still on its row";
    EXPECT_TRUE(WaitForSim("cfun", "4")) << Sim("cfun");
    EXPECT_EQ(toFlight + 1, Sent("AT+CFUN=4"));
    m_frame.Save("3-flight-mode-on");
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_SPACE); },
        [&](const wxImage& s) { return Advanced(s) && Is(s, kFlightMark, kWhite) && RingRow(s) == 2; },
        [&](const wxImage& s) { return Is(s, kFlightMark, kTeal) && Sim("cfun") == "4"; }, 90s))
        << "flight mode unmarked";
    EXPECT_TRUE(WaitForSim("cfun", "1")) << Sim("cfun");
    EXPECT_EQ(toFull + 1, Sent("AT+CFUN=1"));
    m_frame.Save("4-flight-mode-off");

    // Escape is the screen's Back.
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, [&](const wxImage& s) { return Menu(s); }, advanced)) << "back to the menu";
}

// A choice opens with the ring on the row chosen; Down and Up move the ring
// and the choice together, one row drawn chosen, and Enter (the screen's OK)
// takes the row the ring is on: the modem gets that row's network mode.
TEST_F(KeysEndToEnd, NetworkTypeChoiceFollowsTheRingAndEnterTakesItsRow) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_EQ("0", Sim("nwmode"));
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    const auto advanced = [&](const wxImage& s) { return Advanced(s); };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(3, advanced));
    // The rows: automatic, then 2G only and 3G only (AT$NWMODE 0, 2 and 1).
    struct Step {
        int opensOn;  // the row chosen, where the ring is as the choice opens
        int key;
        int reached;
        const char* command;
        const char* mode;
    } steps[] = {
        {0, WXK_DOWN, 1, "AT$NWMODE=2", "2"},
        {1, WXK_DOWN, 2, "AT$NWMODE=1", "1"},
        {2, WXK_UP, 1, "AT$NWMODE=2", "2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        const std::string shot = std::to_string(&step - steps);
        ASSERT_TRUE(RingTo(1, advanced)) << "the ring on the network type";
        const auto opened = [&](const wxImage& s) { return Chosen(s, step.opensOn, 3) && RingRow(s) == step.opensOn; };
        const bool onChosen = KeyTo(WXK_RETURN, opened, [&](const wxImage& s) { return Advanced(s) && RingRow(s) == 1; });
        m_frame.Save(shot + "-opened");
        ASSERT_TRUE(onChosen) << "the choice opened without the ring on its chosen row " << step.opensOn;
        const auto moved = [&](const wxImage& s) { return Chosen(s, step.reached, 3) && RingRow(s) == step.reached; };
        const bool both = m_frame.GiveUntil([&] { m_frame.Key(step.key); }, moved, opened, 60s);
        m_frame.Save(shot + "-moved");
        ASSERT_TRUE(both) << "the ring and the choice on row " << step.reached << ", that row alone chosen";
        const size_t before = Sent(step.command);
        ASSERT_TRUE(KeyTo(WXK_RETURN, advanced, moved)) << "OK by Enter";
        EXPECT_TRUE(WaitForSim("nwmode", step.mode)) << Sim("nwmode");
        EXPECT_EQ(before + 1, Sent(step.command));
    }
}

// The other choices by keys: the operators, once scanned, open with the ring
// on automatic and Down twice takes Othernet, which Enter asks the modem
// for; the language in use is where the ring opens, Down moves the choice
// to French, and Enter asks for the restart (Escape declines it).
TEST_F(KeysEndToEnd, OperatorAndLanguageChoicesFollowTheRing) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    const auto advanced = [&](const wxImage& s) { return Advanced(s); };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(3, advanced));

    // Operators: automatic, Closednet, Othernet (20802), Simnet.
    ASSERT_TRUE(RingTo(0, advanced)) << "the ring on the operator";
    const auto scanned = [&](const wxImage& s) { return Chosen(s, 0, 4) && RingRow(s) == 0; };
    const bool onAutomatic = KeyTo(WXK_RETURN, scanned, [&](const wxImage& s) { return Advanced(s) && RingRow(s) == 0; });
    m_frame.Save("0-operators");
    ASSERT_TRUE(onAutomatic) << "the scanned operators without the ring on automatic";
    for (int row = 1; row <= 2; ++row) {
        const auto moved = [&](const wxImage& s) { return Chosen(s, row, 4) && RingRow(s) == row; };
        ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_DOWN); }, moved,
                                      [&](const wxImage& s) { return Chosen(s, row - 1, 4) && RingRow(s) == row - 1; },
                                      60s))
            << "the ring and the choice on operator row " << row;
    }
    m_frame.Save("1-othernet");
    ASSERT_TRUE(KeyTo(WXK_RETURN, advanced, [&](const wxImage& s) { return Chosen(s, 2, 4); })) << "OK by Enter";
    EXPECT_TRUE(WaitForSim("operator", "\"20802\"")) << Sim("operator");

    // Languages: the menu's sixth row (Internet, unlock, update, Advanced,
    // SIM card, languages, About); English in use, then French.
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, [&](const wxImage& s) { return Menu(s); }, advanced)) << "back to the menu";
    ASSERT_TRUE(RingTo(4, [&](const wxImage& s) { return Menu(s); })) << "the ring on the SIM card";
    const wxImage onSim = TestSupport::GrabScreen();
    const wxRect list(0, 112 + 56, 390, 280);
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_DOWN); },
                                  [&](const wxImage& s) { return Menu(s) && m_frame.Differing(onSim, s, list) > 100; },
                                  [&](const wxImage& s) { return m_frame.Differing(onSim, s, list) == 0; }, 60s))
        << "the ring past the SIM card";
    const auto english = [&](const wxImage& s) { return Chosen(s, 0, 2) && RingRow(s) == 0; };
    const bool inUse = KeyTo(WXK_RETURN, english, [&](const wxImage& s) { return Menu(s); });
    m_frame.Save("2-languages");
    ASSERT_TRUE(inUse) << "the languages without the ring on the one in use";
    const auto french = [&](const wxImage& s) { return Chosen(s, 1, 2) && RingRow(s) == 1; };
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_DOWN); }, french, english, 60s)) << "French chosen by Down";
    m_frame.Save("3-french");
    const auto question = [&](const wxImage& s) {
        return Usable(s, kCancelProbe) && Usable(s, kOkProbe) && Is(s, InScreen(395, 80), kScreenBack);
    };
    const bool asked = KeyTo(WXK_RETURN, question, french);
    m_frame.Save("4-restart-question");
    ASSERT_TRUE(asked) << "OK took no new language";
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, [&](const wxImage& s) { return !question(s); }, question));
    EXPECT_TRUE(Shown(TestSupport::GrabScreen())) << "the program went";
}

// The SIM card settings by keys alone: Space on the PIN request asks for the
// PIN, typed and taken with Enter, and switches the request off, then on
// again; Enter on Change PIN opens its screen, Escape comes back.
TEST_F(KeysEndToEnd, SimCardSettingsByKeysSwitchThePinRequestWithItsPin) {
    TestSupport::TempDir root("keys-sim");
    const std::string state = root.Path() + "/state.json";
    std::ofstream(state) << "{\"pin_enabled\": true}";
    Start({"--modem-args", "--state " + state});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    const auto simCard = [&](const wxImage& s) { return SimCard(s); };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(4, simCard));  // Internet, unlock, update, Advanced, SIM card
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return PinRequest(s, true); }, 60s))
        << "the request read from the SIM";
    m_frame.Save("0-sim-card");

    const auto pinAsked = [&](const wxImage& s) { return PinAsked(s); };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on again" : "off");
        ASSERT_TRUE(RingTo(0, [&](const wxImage& s) { return PinRequest(s, !on); })) << "the ring on the request";
        ASSERT_TRUE(KeyTo(WXK_SPACE, pinAsked, [&](const wxImage& s) { return PinRequest(s, !on) && RingRow(s) == 0; }))
            << "the PIN asked";
        m_frame.Save(on ? "3-pin-asked-again" : "1-pin-asked");
        // The PIN goes to its field, which holds the focus.
        m_frame.TypeText("1234");
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return PinAsked(s) && Usable(s, kOkProbe); }, 30s))
            << "OK enabled by the PIN typed";
        const size_t before = Sent("\\\"1234\\\"");
        ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_RETURN); },
                                      [&](const wxImage& s) { return PinRequest(s, on); },
                                      [&](const wxImage& s) { return PinAsked(s) && Sent("\\\"1234\\\"") == before; }, 90s))
            << "the request switched";
        EXPECT_EQ(on ? "true" : "false", Sim("pin_enabled"));
        m_frame.Save(on ? "4-request-on" : "2-request-off");
    }

    // Change PIN: Down, Enter opens its screen; Escape comes back.
    const auto change = [&](const wxImage& s) {
        return Is(s, kPukFieldProbe, kWhite) && Is(s, kRepeatFieldProbe, kWhite) && Is(s, kOkProbe, kLine, 10);
    };
    ASSERT_TRUE(RingTo(1, simCard)) << "the ring on Change PIN";
    ASSERT_TRUE(KeyTo(WXK_RETURN, change, [&](const wxImage& s) { return SimCard(s) && RingRow(s) == 1; }))
        << "the PIN change screen";
    m_frame.Save("5-pin-change");
    ASSERT_TRUE(KeyTo(WXK_ESCAPE, simCard, change)) << "back to the SIM card settings";
    EXPECT_EQ("\"1234\"", Sim("pin"));
}

// With the ring moved by Tab past Back onto the tool bar, Escape does what
// it does on the shown screen: Back, from the Advanced settings to the menu.
TEST_F(KeysEndToEnd, EscapeWithTheRingOnTheToolBarIsTheShownScreensBack) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    const auto advanced = [&](const wxImage& s) { return Advanced(s); };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(3, advanced));
    ASSERT_TRUE(RingTo(0, advanced));
    // Tab: the ring on Back (its edge navy), then on the tool bar.
    const wxPoint backEdge = InScreen(141, 370);
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB); },
                                  [&](const wxImage& s) { return Advanced(s) && RingRow(s) < 0 && Is(s, backEdge, kNavy, 30); },
                                  [&](const wxImage& s) { return RingRow(s) == 0; }, 60s))
        << "the ring on Back";
    const wxImage onBack = TestSupport::GrabScreen();
    const wxRect toolBar(0, 520, 400, 60);
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_TAB); },
        [&](const wxImage& s) { return Advanced(s) && !Is(s, backEdge, kNavy, 30) && m_frame.Differing(onBack, s, toolBar) > 50; },
        [&](const wxImage& s) { return Is(s, backEdge, kNavy, 30); }, 60s))
        << "the ring on the tool bar";
    m_frame.Save("0-ring-on-the-tool-bar");
    const bool back = KeyTo(WXK_ESCAPE, [&](const wxImage& s) { return Menu(s); }, advanced);
    m_frame.Save("1-after-escape");
    EXPECT_TRUE(back) << "Escape did nothing";
}

// The Internet settings by keys alone: Down walks the rows to "Connect
// automatically", Space switches it on and off, the ring staying on its row.
TEST_F(KeysEndToEnd, InternetSettingsByKeysSwitchConnectingAutomatically) {
    Start({});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return WithModem(s); }, 120s)) << m_rig->Output();
    ASSERT_NO_FATAL_FAILURE(OpenSettings());
    // Its list starts at y 52 of the screen: four rows, a single Back.
    const int top = 52;
    const auto mark = InScreen(378, top + 48 * 2 + 30);  // inside the box of "Connect automatically"
    const auto internet = [&](const wxImage& s) {
        return Is(s, InScreen(200, top + 48 * 3 + 24), kWhite, 30) && Is(s, InScreen(200, top + 48 * 4 + 24), kScreenBack) &&
               Is(s, kOkProbe, kScreenBack);
    };
    ASSERT_NO_FATAL_FAILURE(OpenSettingsRow(0, internet));
    ASSERT_TRUE(RingTo(2, internet, top)) << "the ring on Connect automatically";
    ASSERT_TRUE(Is(TestSupport::GrabScreen(), mark, kWhite));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] { m_frame.Key(WXK_SPACE); },
            [&](const wxImage& s) { return internet(s) && Is(s, mark, on ? kTeal : kWhite) && RingRow(s, top) == 2; },
            [&](const wxImage& s) { return Is(s, mark, on ? kWhite : kTeal); }, 60s))
            << "switched by Space";
        m_frame.Save(on ? "1-connect-automatically-on" : "2-connect-automatically-off");
    }
}

}  // namespace
