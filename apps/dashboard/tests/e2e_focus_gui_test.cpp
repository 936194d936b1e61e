// Where the keyboard focus goes in the running dashboard, on the demo rig's
// fake machine with the simulated modem (two contacts on its SIM, two
// conversations): Tab and Shift+Tab through the screens and the tool bar (the
// title bar is no stop), the screens' own bars, the ring shown as each screen comes and
// kept while the modem's news refreshes the screen under it.
// Real keys through the X server's test extension only; the ring is found in
// the screenshots (the pack's navy band with a white line inside), every step
// saved; the modem's side read from the simulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>

#include "RigHomeScreen.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using RigHomeScreen::InScreen;

const wxColour kNavy(0x16, 0x32, 0x4F);
const wxColour kDeep(0x0F, 0x22, 0x36);
const wxColour kTeal(0x1F, 0xA8, 0x96);
const wxColour kWhite(255, 255, 255);
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a lit signal bar
const wxPoint kTitle(318, 20);  // the title bar, beside its text
const wxPoint kBusy(28, 76);    // the device panel's busy indicator
wxPoint SignalBar(int bar) { return wxPoint(300 + 4 + 6 * bar + 2, 40 + 22 + 23); }

// Where the controls are in the frame. A screen's control at (x, y) of its
// description lies at (x, y + 112).
wxRect OnScreen(int x, int y, int w, int h) { return wxRect(x, 112 + y, w, h); }
// The tool bar's buttons, 44 wide from its left: Home, Apps, Internet,
// Messages, Contacts, then after the spacer Help .. Settings, the last.
wxRect BarButton(int i) { return wxRect(44 * i, 528, 44, 44); }
const wxRect kHome = BarButton(0), kMessages = BarButton(3), kContacts = BarButton(4);
const wxRect kSettings(356, 528, 44, 44);
const wxRect kMinimize(334, 8, 24, 24), kClose(364, 8, 24, 24);
// The home screen.
const wxRect kStatistics = OnScreen(24, 252, 352, 32), kConnect = OnScreen(120, 324, 160, 40);
// The conversations, their New and rows; the new message.
const wxRect kNew = OnScreen(264, 10, 120, 34);
wxRect Conversation(int row) { return OnScreen(0, 52 + 64 * row, 390, 64); }
const wxRect kPick = OnScreen(342, 52, 40, 32), kNewCancel = OnScreen(20, 352, 120, 36),
             kSend = OnScreen(262, 352, 120, 36);
const wxRect kTextStart = OnScreen(20, 96, 120, 30);  // the new message's text, where it starts
const wxPoint kNewCancelFill = InScreen(30, 370);     // inside its Cancel, left of the label
// The settings lists: rows of 48 from y 56, a single Back under them.
wxRect SettingsRow(int row) { return OnScreen(0, 56 + 48 * row, 390, 48); }
// The contacts: Add, Select, the rows, and the selection's bar at the foot.
const wxRect kAdd = OnScreen(284, 6, 100, 32), kSelect = OnScreen(284, 80, 100, 32);
wxRect Contact(int row) { return OnScreen(0, 114 + 56 * row, 390, 56); }
const wxRect kSelectCancel = OnScreen(53, 368, 120, 36), kDeleteMarked = OnScreen(226, 368, 120, 36);
const wxPoint kMark = wxPoint(377, 112 + 114 + 28);  // the first row's mark box, at its left edge
const wxPoint kSelectionBar = wxPoint(200, 481);     // the selection's bar, between its buttons
// The question asked before the contacts go.
const wxRect kQuestionCancel = OnScreen(60, 352, 120, 36), kQuestionOk = OnScreen(220, 352, 120, 36);

class FocusEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "focus-e2e"));
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_rig) {
            kill(m_rig->Pid(), SIGTERM);
            m_rig->Finish(60s);
        }
        TestSupport::GuiTest::TearDown();
    }

    // The dashboard in `culture`, once the modem is ready, the pointer off
    // the window so that only the ring marks a control.
    void Start(const std::string& culture = "en") {
        const std::string state = m_cache.Path() + "/state.json";
        std::ofstream(state)
            << "{\"phonebook_capacity\": {\"SM\": 300, \"FD\": 10, \"ON\": 4, \"ME\": 100}, \"phonebook\": {\"SM\": ["
               "{\"index\": 1, \"number\": \"0600000001\", \"type\": 129, \"text\": \"Bruno 001\"},"
               "{\"index\": 2, \"number\": \"0600000002\", \"type\": 129, \"text\": \"Carla 002\"}]},"
               "\"sms\": {\"SM\": ["
               "{\"index\": 1, \"stat\": \"REC READ\", \"number\": \"+33611223344\", \"time\": \"26/12/01,10:15:00+04\","
               " \"text\": \"See you\"},"
               "{\"index\": 2, \"stat\": \"REC READ\", \"number\": \"+33655667788\", \"time\": \"26/12/02,10:15:00+04\","
               " \"text\": \"Hello\"}]}}";
        m_rig.reset(new RigProcess({"--modem-args", "--state " + state, "--", MOBILEDASH_PATH, "-apr", "standard",
                                    "-culture", culture, "-cache", m_cache.Path()}));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
        m_frame.MoveTo(wxPoint(-150, 300));
        // Ready: the device panel without its busy indicator, Connect usable
        // and the ring on the home screen's first control.
        ASSERT_TRUE(m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return Is(s, kTitle, kNavy) && !Is(s, kBusy, kNavy) && Is(s, wxPoint(140, 456), kTeal, 20) &&
                       RingIn(s, kStatistics);
            },
            180s))
            << m_rig->Output();
    }

    bool Is(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    // Whether the ring shows around the control of frame rectangle `r`.
    bool RingIn(const wxImage& s, const wxRect& r) const {
        wxPoint middle;
        return m_frame.FindRing(s, middle) && r.Contains(middle);
    }
    // The pixels of `r` that are not white: the ink of what a field shows.
    int Inked(const wxImage& s, const wxRect& r) const {
        int n = 0;
        for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
            for (int x = r.GetLeft(); x <= r.GetRight(); ++x) n += !Is(s, wxPoint(x, y), kWhite, 60);
        return n;
    }
    int LitBars(const wxImage& s) const {
        int lit = 0;
        for (int bar = 0; bar < 5; ++bar) lit += Is(s, SignalBar(bar), kTealLight, 30);
        return lit;
    }
    static std::string Where(const wxRect& r) {
        return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + ")";
    }
    std::string RingNow() const { return m_frame.RingsNow(); }

    // A key that moves the ring to the control at `to`, with `more` holding
    // too (RigScreen::Frame::RingBy); the screen is saved as `shot`.
    bool RingBy(int key, int modifiers, const wxRect& to, const std::string& shot,
                const RigScreen::Frame::Look& more = {}) {
        const bool moved = m_frame.RingBy(key, modifiers, to, more);
        m_frame.Save(shot);
        return moved;
    }
    // One value of the simulated modem's state.
    bool SetModem(const std::string& key, const std::string& value) const {
        return RigScreen::ModemControl(m_info.control, "{\"op\": \"set\", \"key\": \"" + key +
                                                           "\", \"value\": " + value + "}")
                   .find("\"ok\": true") != std::string::npos;
    }
    bool Tab(const wxRect& to, const std::string& shot) { return RingBy(WXK_TAB, wxMOD_NONE, to, shot); }
    bool BackTab(const wxRect& to, const std::string& shot) { return RingBy(WXK_TAB, wxMOD_SHIFT, to, shot); }

    // From the ring anywhere on the tool bar, its button `to` by the arrows.
    bool ArrowTo(const wxRect& to, const std::string& shot) {
        const bool there = m_frame.ToolBarTo(to);
        m_frame.Save(shot);
        return there;
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    TestSupport::TempDir m_cache{"focus-cache"};
    std::unique_ptr<RigProcess> m_rig;
};

// Tab from the home screen's first control walks its controls and the tool
// bar, and comes back; Shift+Tab walks the same places the other way, into
// the screen at its last control (Connect, which Return would press, not
// Statistics). The title bar's buttons are no stop either way: Shift+Tab
// from Statistics put the ring on Close, where Return ended the program. The
// tool bar, left from a button the arrows reached, is entered again at that
// button.
TEST_F(FocusEndToEnd, ShiftTabWalksBackTheWayTabCameThroughTheToolBarPastTheTitleBar) {
    Start();
    if (HasFatalFailure()) return;
    m_frame.Save("0-home");
    const struct {
        const char* name;
        wxRect at;
    } walk[] = {{"statistics", kStatistics}, {"connect", kConnect}, {"home", kHome}, {"statistics", kStatistics}};
    const int n = static_cast<int>(sizeof walk / sizeof walk[0]);
    for (int i = 1; i < n; ++i)
        ASSERT_TRUE(Tab(walk[i].at, "1-tab-" + std::to_string(i) + "-" + walk[i].name))
            << "Tab to " << walk[i].name << " " << Where(walk[i].at) << ": " << RingNow();
    for (int i = n - 2; i >= 0; --i)
        ASSERT_TRUE(BackTab(walk[i].at, "2-shift-tab-" + std::to_string(n - 1 - i) + "-" + walk[i].name))
            << "Shift+Tab to " << walk[i].name << " " << Where(walk[i].at) << ": " << RingNow();

    // Home, Tab, Tab onto the tool bar, Shift+Tab: back on Connect.
    ASSERT_TRUE(Tab(kConnect, "3-connect"));
    ASSERT_TRUE(Tab(kHome, "3-tool-bar"));
    ASSERT_TRUE(BackTab(kConnect, "3-back-on-connect")) << RingNow();

    // Messages reached by the arrows, Tab past the title bar, Shift+Tab.
    ASSERT_TRUE(Tab(kHome, "4-tool-bar"));
    ASSERT_TRUE(ArrowTo(kMessages, "4-arrows")) << RingNow();
    ASSERT_TRUE(Tab(kStatistics, "4-statistics")) << RingNow();
    EXPECT_TRUE(BackTab(kMessages, "4-back-on-messages")) << RingNow();
}

// Shift+Tab from home's first control, then Return: the ring was on the
// title bar's Close, and Return ended the program at once. The ring goes to
// the tool bar instead, and Return there leaves the program running.
TEST_F(FocusEndToEnd, ShiftTabAndReturnFromHomesFirstControlLeaveTheProgramRunning) {
    Start();
    if (HasFatalFailure()) return;
    wxPoint ring;
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_TAB, wxMOD_SHIFT); },
        [&](const wxImage& s) { return m_frame.FindRing(s, ring) && !RingIn(s, kStatistics); },
        [&](const wxImage& s) { return RingIn(s, kStatistics); }, 90s))
        << RingNow();
    m_frame.Save("1-shift-tab");
    EXPECT_FALSE(kClose.Contains(ring) || kMinimize.Contains(ring)) << "on the title bar: " << RingNow();
    EXPECT_TRUE(RigScreen::Frame::ToolBar().Contains(ring)) << RingNow();
    // Return: whatever it leads to, the window is gone or the screen changed.
    const wxImage before = TestSupport::GrabScreen();
    const wxRect area(0, 112, 400, 408);
    const bool done = m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_RETURN); },
        [&](const wxImage& s) { return !Is(s, kTitle, kNavy) || m_frame.Differing(before, s, area) > 50; },
        [&](const wxImage& s) { return m_frame.Differing(before, s, area) == 0; }, 90s);
    m_frame.Save("2-return");
    ASSERT_TRUE(done) << "Return did nothing";
    EXPECT_TRUE(Is(TestSupport::GrabScreen(), kTitle, kNavy)) << "Return closed the window";
    EXPECT_EQ(1u, RigScreen::ProgramsOnDisplay().size()) << "Return ended the program";
}

// News from the modem (a new signal) refreshes the home screen under the
// ring: the ring stays on Connect, and Tab goes on from there to the tool
// bar. The refresh used to disable Connect for a moment, which gave its
// focus away to the tool bar.
TEST_F(FocusEndToEnd, TheRingStaysOnConnectWhileTheModemReportsANewSignal) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tab(kConnect, "1-connect"));
    for (const int rssi : {31, 5}) {
        const int bars = LitBars(TestSupport::GrabScreen());
        ASSERT_TRUE(SetModem("rssi", std::to_string(rssi)));
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return LitBars(s) != bars; }, 120s))
            << "the signal of rssi " << rssi << " never shown";
        // Whatever the refresh led to is done and drawn.
        ASSERT_TRUE(TestSupport::WaitForGui([] { return RigScreen::Frame::ProgramsSettled(); }, 60s));
        EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return RingIn(s, kConnect); }, 30s))
            << "rssi " << rssi << ": " << RingNow();
        m_frame.Save("2-rssi-" + std::to_string(rssi));
    }
    EXPECT_TRUE(Tab(kHome, "3-tool-bar")) << RingNow();
}

// A screen shows with the ring on one of its controls, opened from the tool
// bar by Return or come back to by Escape: the conversations (New, then a
// row by Tab), the new message walked in the order it shows (To, its
// picker, the text, Send, Cancel) and back, the settings menu, a settings
// list and the menu again at the row it was left from.
TEST_F(FocusEndToEnd, EveryScreenShowsWithTheRingOnOneOfItsControls) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tab(kConnect, "0-connect"));
    ASSERT_TRUE(Tab(kHome, "0-tool-bar"));
    ASSERT_TRUE(ArrowTo(kMessages, "0-arrows"));
    ASSERT_TRUE(RingBy(WXK_RETURN, wxMOD_NONE, kNew, "1-messages")) << "Messages by Return: " << RingNow();
    ASSERT_TRUE(Tab(Conversation(0), "2-first-conversation")) << RingNow();

    // The new message.
    ASSERT_TRUE(BackTab(kNew, "3-new"));
    const auto newMessage = [&](const wxImage& s) { return Is(s, kNewCancelFill, kTeal, 20) && !RingIn(s, kNew); };
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_RETURN); }, newMessage,
                                  [&](const wxImage& s) { return RingIn(s, kNew); }, 90s));
    m_frame.Save("4-new-message");
    m_frame.TypeText("0611223344");
    ASSERT_TRUE(Tab(kPick, "5-pick")) << "Tab from To: " << RingNow();
    // The text: no ring (the field shows its own focus), and the keys typed go there.
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB); },
                                  [&](const wxImage& s) { return !RingIn(s, kPick); },
                                  [&](const wxImage& s) { return RingIn(s, kPick); }, 90s));
    m_frame.TypeText("Hi");
    ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Inked(s, kTextStart) > 20; }, 30s))
        << "the text typed after the picker's Tab";
    m_frame.Save("6-text");
    ASSERT_TRUE(Tab(kSend, "7-send")) << "Tab from the text: " << RingNow();
    ASSERT_TRUE(Tab(kNewCancel, "8-cancel"));
    ASSERT_TRUE(BackTab(kSend, "9-back-on-send"));
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB, wxMOD_SHIFT); },
                                  [&](const wxImage& s) { return !RingIn(s, kSend); },
                                  [&](const wxImage& s) { return RingIn(s, kSend); }, 90s));
    ASSERT_TRUE(BackTab(kPick, "10-back-on-pick")) << RingNow();
    // Escape: the conversations again, the ring on New that opened it.
    ASSERT_TRUE(RingBy(WXK_ESCAPE, wxMOD_NONE, kNew, "11-messages-again")) << RingNow();

    // Settings by Return on the tool bar: the ring on its first row.
    ASSERT_TRUE(BackTab(kMessages, "12-tool-bar")) << RingNow();
    ASSERT_TRUE(ArrowTo(kSettings, "12-arrows"));
    ASSERT_TRUE(RingBy(WXK_RETURN, wxMOD_NONE, SettingsRow(0), "13-settings")) << "Settings: " << RingNow();
    // Advanced, the fourth row, by Down and Return; Escape back on its row.
    for (int row = 1; row <= 3; ++row)
        ASSERT_TRUE(RingBy(WXK_DOWN, wxMOD_NONE, SettingsRow(row), "14-down-" + std::to_string(row)));
    const wxImage menu = TestSupport::GrabScreen();
    const auto advanced = [&](const wxImage& s) {
        return m_frame.Differing(menu, s, RigScreen::Frame::ScreenTitle()) > 50 && RingIn(s, SettingsRow(0));
    };
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_RETURN); }, advanced,
                                  [&](const wxImage& s) { return RingIn(s, SettingsRow(3)); }, 90s))
        << "Advanced with the ring on its first row: " << RingNow();
    m_frame.Save("15-advanced");
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_ESCAPE); },
        [&](const wxImage& s) {
            return m_frame.Differing(menu, s, RigScreen::Frame::ScreenTitle()) == 0 && RingIn(s, SettingsRow(3));
        },
        advanced, 90s))
        << "the menu again, the ring on Advanced: " << RingNow();
    m_frame.Save("16-settings-again");
}

class ContactsByKeys : public FocusEndToEnd, public ::testing::WithParamInterface<const char*> {};

// Contacts by keys alone: Select, a row checked by Space, Tab to Cancel and
// on to Delete (the screen's OK, in its bar), Return: the question, whose OK
// is reached by Tab and Return deletes the checked contact on the SIM.
TEST_P(ContactsByKeys, TabReachesDeleteAndReturnDeletesTheCheckedContact) {
    Start(GetParam());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Tab(kConnect, "0-connect"));
    ASSERT_TRUE(Tab(kHome, "0-tool-bar"));
    ASSERT_TRUE(ArrowTo(kContacts, "0-arrows"));
    ASSERT_TRUE(RingBy(WXK_RETURN, wxMOD_NONE, kAdd, "1-contacts",
                       [&](const wxImage& s) { return Is(s, Contact(0).GetLeftTop() + wxPoint(300, 28), kWhite); }))
        << RingNow();
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB); }, [&](const wxImage& s) { return !RingIn(s, kAdd); },
                                  [&](const wxImage& s) { return RingIn(s, kAdd); }, 90s));
    ASSERT_TRUE(Tab(kSelect, "2-select"));
    // Space on Select: the selection's bar at the foot, the ring still on Select.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_SPACE); },
        [&](const wxImage& s) { return Is(s, kSelectionBar, kWhite) && RingIn(s, kSelect); },
        [&](const wxImage& s) { return !Is(s, kSelectionBar, kWhite); }, 90s))
        << "select mode, the ring still on Select: " << RingNow();
    m_frame.Save("3-selecting");
    ASSERT_TRUE(Tab(Contact(0), "4-first-row")) << RingNow();
    // Space checks the row (its box fills), given again only while it is not.
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_SPACE); },
                                  [&](const wxImage& s) { return Is(s, kMark, kTeal, 30) && RingIn(s, Contact(0)); },
                                  [&](const wxImage& s) { return !Is(s, kMark, kTeal, 30); }, 90s))
        << "Space checks the row: " << RingNow();
    m_frame.Save("5-checked");
    ASSERT_TRUE(Tab(kSelectCancel, "6-cancel")) << RingNow();
    ASSERT_TRUE(Tab(kDeleteMarked, "7-delete")) << "Delete skipped: " << RingNow();
    ASSERT_TRUE(RingBy(WXK_RETURN, wxMOD_NONE, kQuestionCancel, "8-question")) << RingNow();
    ASSERT_TRUE(Tab(kQuestionOk, "9-question-ok"));
    const std::string before = m_info.Get("phonebook");
    ASSERT_NE(std::string::npos, before.find("Bruno 001")) << before;
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.Key(WXK_RETURN); },
        [&](const wxImage&) { return m_info.Get("phonebook").find("Bruno 001") == std::string::npos; },
        [&](const wxImage& s) { return RingIn(s, kQuestionOk); }, 90s))
        << m_info.Get("phonebook");
    EXPECT_NE(std::string::npos, m_info.Get("phonebook").find("Carla 002"));
    // The list again, one row left, the ring on one of its controls.
    wxPoint ring;
    EXPECT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Is(s, Contact(0).GetLeftTop() + wxPoint(300, 28), kWhite) &&
                   !Is(s, Contact(1).GetLeftTop() + wxPoint(300, 28), kWhite) && m_frame.FindRing(s, ring);
        },
        60s))
        << RingNow();
    m_frame.Save("10-deleted");
}

INSTANTIATE_TEST_SUITE_P(Languages, ContactsByKeys, ::testing::Values("en", "fr"));

}  // namespace
