// Every screen of the running dashboard by keys alone, on the demo rig's fake
// machine with the simulated modem (two contacts on its SIM, two
// conversations). One table of screens: each row names the keys that reach the
// screen from home, its main action by keys with what proves it happened
// outside the screen (the modem, a store, the program's log, the browser asked
// for a page, the flasher's record), and the keys back, by Escape, to the
// screen it came from. After every key the screenshot shows one focus ring,
// where the key put it, or none while a text field holds the caret that the
// toolkit draws there; every step is saved. Real keys through the X server's
// test extension only; between them a row may change the machine (the modem
// unplugged and plugged with its SIM locked, the flasher held) or rest the
// pointer on a row. A part whose modem or store starts otherwise (no operator
// profile, an unusable message store) runs a program of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/DialRig.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Look = RigScreen::Frame::Look;

const wxColour kNavy(0x16, 0x32, 0x4F);
const wxColour kTeal(0x1F, 0xA8, 0x96);
const wxColour kWhite(255, 255, 255);
const wxColour kPanel(0xF3, 0xF6, 0xF9);
const wxColour kMuted(0x7B, 0x8A, 0x99);  // a list's scroll thumb
const char* const kImei = "356938035643809";

// Places in the frame; a screen's control at (x, y) of its description lies
// at (x, y + 112).
wxRect OnScreen(int x, int y, int w, int h) { return wxRect(x, 112 + y, w, h); }
// The tool bar's buttons: Home, Apps, Internet, Messages, Contacts from its
// left, then Help, the firmware's, the update's and Settings.
wxRect Bar(int i) { return wxRect(44 * i, 528, 44, 44); }
const wxRect kHomeButton = Bar(0), kApps = Bar(1), kMessages = Bar(3), kContacts = Bar(4);
const wxRect kHelp(224, 528, 44, 44), kFirmware(268, 528, 44, 44), kUpdate(312, 528, 44, 44),
    kSettings(356, 528, 44, 44);
// A list's row `row`, its rows `height` high from `top` of the screen.
wxRect Row(int row, int top = 52, int height = 48) { return OnScreen(0, top + height * row, 390, height); }
// Anywhere on a screen: where a screen of the tool bar, shown again, puts
// the ring is where the user left it.
const wxRect kScreen = OnScreen(0, 0, 400, 408);
// Buttons at a screen's foot: a single one (Back, Check now), or two.
const wxRect kFoot = OnScreen(140, 350, 120, 44);
const wxRect kFootLeft = OnScreen(56, 350, 136, 44), kFootRight = OnScreen(208, 350, 136, 44);
// Home.
const wxRect kStatistics = OnScreen(24, 252, 352, 32), kConnect = OnScreen(120, 324, 160, 40);
const wxRect kHomeFoot = OnScreen(0, 240, 400, 140);  // Statistics and Connect, or what home shows there connected
const wxPoint kConnectionRing(200, 112 + 26);  // the connection icon's ring
// Messages: New, the conversations, a conversation's Send, a new message.
const wxRect kNew = OnScreen(264, 10, 120, 34);
wxRect Conversation(int row) { return Row(row, 52, 64); }
const wxRect kReplySend = OnScreen(300, 350, 88, 36);
const wxRect kPick = OnScreen(342, 52, 40, 32), kNewCancel = OnScreen(20, 352, 120, 36),
             kNewSend = OnScreen(262, 352, 120, 36);
// The contact picker: its list, its OK.
const wxRect kPickList = OnScreen(0, 52, 400, 250), kPickOk = OnScreen(262, 352, 120, 36);
// Contacts: Add, Select, the rows, the selection's bar.
const wxRect kAdd = OnScreen(284, 6, 100, 32), kSelect = OnScreen(284, 80, 100, 32);
wxRect Contact(int row) { return Row(row, 114, 56); }
const wxRect kSelectCancel = OnScreen(53, 368, 120, 36), kDeleteMarked = OnScreen(226, 368, 120, 36);
// Settings: the menu's rows (from 56), the statistics limits' minus, the
// check frequency's plus, the firmware's Upgrade.
wxRect MenuRow(int row) { return Row(row, 56); }
const wxRect kVolumeDown = OnScreen(16, 130, 32, 32), kDaysUp = OnScreen(336, 64, 32, 32);
const wxRect kUpgrade = OnScreen(140, 300, 120, 36);
// Where typed text shows: the new message's To and text, the reply, the
// contact's name and number, a code's field.
const wxRect kToInk = OnScreen(90, 56, 200, 24), kTextInk = OnScreen(24, 100, 200, 20),
             kReplyInk = OnScreen(16, 334, 260, 18), kNameInk = OnScreen(20, 64, 200, 20),
             kNumberInk = OnScreen(20, 119, 200, 20);

class Walk;
// What more a screenshot shows, and what proves an action outside the screen.
using Seen = bool (*)(const Walk&, const wxImage&);
using Proof = bool (*)(const Walk&);

// One key, or text typed, and where the focus shows after it: the one ring
// inside `ring`, or with `ring` empty a text field holding the caret (no
// ring). A step may open a screen (its title differs from the screen left)
// or go back up `up` screens (the title is that screen's again).
struct Step {
    enum Kind { Press, Until, ToBar, Type, Pointer, Then } kind = Press;
    int key = 0;
    int modifiers = wxMOD_NONE;
    const char* text = nullptr;
    wxRect ring;
    wxRect ink;  // Type: where the text shows
    Seen seen = nullptr;
    Proof proof = nullptr;
    bool opens = false;
    int up = 0;
    wxPoint at;                  // Pointer: where the pointer rests
    void (*hook)(Walk&) = nullptr;  // Then: what is done outside the program


    Step Proves(Proof p) const {
        Step s = *this;
        s.proof = p;
        return s;
    }
};

// A key; the ring then in `ring` (empty: a text field has the focus).
Step Key(int key, const wxRect& ring, Seen seen = nullptr, int modifiers = wxMOD_NONE) {
    Step s;
    s.key = key;
    s.modifiers = modifiers;
    s.ring = ring;
    s.seen = seen;
    return s;
}
Step ShiftTab(const wxRect& ring, Seen seen = nullptr) { return Key(WXK_TAB, ring, seen, wxMOD_SHIFT); }
// A key that opens another screen.
Step Open(int key, const wxRect& ring, Seen seen = nullptr) {
    Step s = Key(key, ring, seen);
    s.opens = true;
    return s;
}
// A key that leads back `up` screens, Escape unless said.
Step Back(const wxRect& ring, Seen seen = nullptr, int up = 1, int key = WXK_ESCAPE) {
    Step s = Key(key, ring, seen);
    s.up = up;
    return s;
}
// The key again until the ring is in `ring`.
Step KeyUntil(int key, const wxRect& ring, Seen seen = nullptr, int modifiers = wxMOD_NONE) {
    Step s = Key(key, ring, seen, modifiers);
    s.kind = Step::Until;
    return s;
}
// Tab onto the tool bar, then the arrows to its button `button`.
Step ToBar(const wxRect& button) {
    Step s = Key(WXK_TAB, button);
    s.kind = Step::ToBar;
    return s;
}
// The pointer moved to `at` of the frame and left there.
Step PointerTo(const wxPoint& at, const wxRect& ring, Seen seen = nullptr) {
    Step s = Key(0, ring, seen);
    s.kind = Step::Pointer;
    s.at = at;
    return s;
}
// Something done outside the program (the modem's or the machine's side);
// the screen it leads to.
Step Then(void (*hook)(Walk&), const wxRect& ring, Seen seen = nullptr) {
    Step s = Key(0, ring, seen);
    s.kind = Step::Then;
    s.hook = hook;
    return s;
}
// Text typed into the field that has the focus; it shows in `ink`.
Step Typed(const char* text, const wxRect& ink) {
    Step s;
    s.kind = Step::Type;
    s.text = text;
    s.ink = ink;
    return s;
}

// One screen: the keys from home (the ring on Statistics) that reach it,
// its main action and the keys back to the screen it came from. A screen of
// the tool bar has no way back of its own: the tool bar's Home leads home.
struct Screen {
    const char* part;  // the test case that walks it
    const char* name;
    void (*prepare)(Walk&);
    std::vector<Step> reach, act, back;
};

class Walk : public TestSupport::GuiTest, public ::testing::WithParamInterface<const char*> {
public:
    bool Is(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 12) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    // The pixels of `r` that are not white: what a field shows.
    int Inked(const wxImage& s, const wxRect& r) const {
        int n = 0;
        for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
            for (int x = r.GetLeft(); x <= r.GetRight(); ++x) n += !Is(s, wxPoint(x, y), kWhite, 60);
        return n;
    }
    bool Home(const wxImage& s) const { return Is(s, wxPoint(40, 380), kTeal) && Is(s, wxPoint(360, 380), kTeal); }
    bool Connected(const wxImage& s) const { return Is(s, kConnectionRing, wxColour(0x16, 0x82, 0x73), 6); }
    // A check box drawn checked: teal at `box`, inside its edge.
    bool Checked(const wxImage& s, const wxPoint& box) const { return Is(s, box, kTeal, 30); }
    // Whether two places of one shot look alike: `area`, and the same size at `other`.
    bool Alike(const wxImage& s, const wxRect& area, const wxPoint& other) const {
        int differing = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                differing += !TestSupport::ColourNear(m_frame.At(s, area.GetLeftTop() + wxPoint(x, y)),
                                                      m_frame.At(s, other + wxPoint(x, y)), 12);
        return differing == 0;
    }
    // The contacts' selection bar shows (select mode).
    bool Selecting(const wxImage& s) const { return Is(s, wxPoint(200, 481), kWhite, 6); }
    // The settings menu scrolled past its first row (its thumb left the top).
    bool Scrolled(const wxImage& s) const { return !Is(s, wxPoint(395, 112 + 56 + 10), kMuted, 6); }

    // The simulated modem: a request, a state key as JSON text, how often a
    // command holding `text` was sent since the step began.
    std::string Modem(const std::string& request) const { return RigScreen::ModemControl(m_info.control, request); }
    std::string Sim(const std::string& key) const {
        const std::string reply = m_info.Get(key);
        const std::string mark = "\"value\": ";
        const size_t at = reply.find(mark);
        return at == std::string::npos ? reply : reply.substr(at + mark.size());
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    size_t CommandsSince(const std::string& text) const {
        return Count(Modem("{\"op\": \"commands\"}"), text) - Count(m_commandsAtStep, text);
    }
    bool SentHolds(const std::string& text) const {
        return Modem("{\"op\": \"sent\"}").find(text) != std::string::npos;
    }
    // Lines of the program's log holding `text`, written since the step began.
    size_t LogSince(const std::string& text) const {
        const std::string log = RigScreen::ReadAll(m_info.Log());
        return log.size() < m_logAtStep ? Count(log, text) : Count(log.substr(m_logAtStep), text);
    }
    // A setting in the program's store (`-cache`), as text.
    std::string Setting(const std::string& dictionary, const std::string& key) const {
        std::string value = TestSupport::QuerySql(
            m_cache.Path() + "/configuration.cvf",
            "SELECT CASE p.Type WHEN 2 THEN (SELECT String FROM PreferencesSharedStrings WHERE ID = p.Value) "
            "ELSE p.Value END FROM PreferencesPrefs p "
            "JOIN PreferencesSharedStrings k ON k.ID = p.\"Key\" JOIN PreferencesDictionary d ON d.ID = p.DictionaryID "
            "JOIN PreferencesSharedStrings n ON n.ID = d.Name WHERE n.String = '" +
                dictionary + "' AND k.String = '" + key + "'");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // How many profiles of the user's own the program stored (those that
    // `where` holds for), as text.
    std::string UserProfiles(const std::string& where = "1") const {
        std::string count =
            TestSupport::QuerySql(m_cache / "User Profiles.cvf", "SELECT COUNT(*) FROM UserProfiles WHERE " + where);
        while (!count.empty() && count.back() == '\n') count.pop_back();
        return count;
    }
    // The pages the browser was asked for.
    std::string Browsed() const { return RigScreen::ReadAll(m_bin.Path() + "/xdg-open.args"); }
    bool NewProgram() const {
        const std::vector<pid_t> programs = RigScreen::ProgramsOnDisplay();
        return programs.size() == 1 && programs[0] != m_firstProgram;
    }
    // The home screen as the program first showed it, in English.
    const wxImage& FirstHome() const { return m_firstHome; }
    const RigScreen::Frame& Frame() const { return m_frame; }
    std::string FlashHold() const { return m_bin.Path() + "/flash.hold"; }
    // What the stand-in flasher did: the file it flashed and through which
    // port, then its result.
    std::string FlashRecord() const { return m_bin.Path() + "/flash.record"; }
    const std::string& Cache() const { return m_cache.Path(); }
    // The modem unplugged, its state set (JSON pairs), plugged again: the
    // program meets it as at its start.
    void Replug(const std::vector<std::pair<std::string, std::string>>& state) {
        const auto next = [this](const std::string& what) {
            const size_t before = m_rig->Lines().size();
            size_t n = 0;
            return m_rig->WaitLine(
                       [&](const std::string& l) { return n++ >= before && l.find(what) != std::string::npos; },
                       std::chrono::seconds(60)) >= 0;
        };
        kill(m_rig->Pid(), SIGUSR2);
        ASSERT_TRUE(next("unplugged")) << m_rig->Output();
        // Home shows the modem gone (Connect no longer usable) before it
        // comes back, or the program may never have seen it go.
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return !Is(s, wxPoint(140, 456), kTeal, 20); }, 60s))
            << "the unplug never showed";
        for (const auto& kv : state)
            ASSERT_NE(std::string::npos,
                      Modem("{\"op\": \"set\", \"key\": \"" + kv.first + "\", \"value\": " + kv.second + "}").find("true"))
                << kv.first;
        kill(m_rig->Pid(), SIGUSR1);
        ASSERT_TRUE(next("plugged USB")) << m_rig->Output();
    }

protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
        // The stand-in flasher's phases, short, held at the flashing while
        // the file is there.
        setenv("MODEMFLASHER_STEP_MS", "40", 1);
        setenv("MODEMFLASHER_HOLD", FlashHold().c_str(), 1);
        setenv("MODEMFLASHER_RECORD", FlashRecord().c_str(), 1);
        // A browser that notes the pages it is asked for.
        TestSupport::WriteFile(m_bin / "xdg-open", "#!/bin/sh\necho \"$@\" >>\"$0.args\"\nexit 0\n");
        chmod((m_bin / "xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_path = path ? path : "/usr/bin:/bin";
        setenv("PATH", (m_bin.Path() + ":" + m_path).c_str(), 1);
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "walk-e2e"));
    }
    void TearDown() override {
        if (HasFailure()) m_frame.Save("failed");
        if (m_rig) {
            kill(m_rig->Pid(), SIGTERM);
            m_rig->Finish(60s);
        }
        setenv("PATH", m_path.c_str(), 1);
        unsetenv("MODEMFLASHER_STEP_MS");
        unsetenv("MODEMFLASHER_HOLD");
        unsetenv("MODEMFLASHER_RECORD");
        TestSupport::GuiTest::TearDown();
    }

    // The dashboard in English inside the dial rig (Connect dials the
    // simulated modem through the real dial-up back-end), once the modem is
    // ready and the ring is on the home screen's first control; a language
    // change restarts it, and the rig follows the new program.
    void Start() {
        std::string why;
        ASSERT_TRUE(TestSupport::DialRig::Available(&why)) << why;
        const std::string state = m_cache.Path() + "/state.json";
        // The part that finds the computer's message store unusable: a
        // folder stands where the modem's store (named by its IMEI) goes.
        if (std::string(GetParam()) == "store") {
            ASSERT_EQ(0, mkdir((m_cache / (std::string(kImei) + ".cvf")).c_str(), 0755));
        }
        std::ofstream(state)
            << "{\"ppp_peer\": true, \"apns\": [\"internet\"], \"imei\": \"" << kImei << "\","
            // The test network's code, which no operator profile has.
            << (std::string(GetParam()) == "profile" ? "\"imsi\": \"001010123456789\"," : "")
            << "\"phonebook_capacity\": {\"SM\": 300, \"FD\": 10, \"ON\": 4, \"ME\": 100}, \"phonebook\": {\"SM\": ["
               "{\"index\": 1, \"number\": \"0600000001\", \"type\": 129, \"text\": \"Bruno 001\"},"
               "{\"index\": 2, \"number\": \"0600000002\", \"type\": 129, \"text\": \"Carla 002\"}]},"
               "\"sms\": {\"SM\": ["
               "{\"index\": 1, \"stat\": \"REC READ\", \"number\": \"+33611223344\", \"time\": \"26/12/01,10:15:00+04\","
               " \"text\": \"See you\"},"
               "{\"index\": 2, \"stat\": \"REC READ\", \"number\": \"+33655667788\", \"time\": \"26/12/02,10:15:00+04\","
               " \"text\": \"Hello\"}]}}";
        m_rig.reset(new RigProcess({"--dial", "--follow-restart", "--modem-args", "--state " + state, "--",
                                    MOBILEDASH_PATH, "-apr", "standard", "-culture", "en", "-cache", m_cache.Path()}));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
        m_frame.MoveTo(wxPoint(-150, 300));
        // Ready: the device panel without its busy indicator, Connect usable.
        ASSERT_TRUE(m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return Is(s, wxPoint(318, 20), kNavy, 6) && !Is(s, wxPoint(28, 76), kNavy, 6) &&
                       Is(s, wxPoint(140, 456), kTeal, 20) && m_frame.OneRingIn(s, kStatistics);
            },
            180s, &m_firstHome))
            << m_rig->Output();
        const std::vector<pid_t> programs = RigScreen::ProgramsOnDisplay();
        ASSERT_EQ(1u, programs.size());
        m_firstProgram = programs[0];
        m_frame.Save("0-home");
    }

    // Whether `s` shows what `step` leads to.
    bool Arrived(const Step& step, const wxImage& s) const {
        const bool focus = step.ring.IsEmpty() ? m_frame.FindRings(s).empty() : m_frame.OneRingIn(s, step.ring);
        return focus && (!step.seen || step.seen(*this, s));
    }
    // The title band of a screen; the screens left on the way, for the way back.
    static wxRect Title() { return wxRect(16, 124, 240, 28); }

    // Gives one step; the screen is saved as `shot`.
    bool Do(const Step& step, const std::string& shot) {
        m_commandsAtStep = Modem("{\"op\": \"commands\"}");
        m_logAtStep = RigScreen::ReadAll(m_info.Log()).size();
        const wxImage before = TestSupport::GrabScreen();
        bool done = false;
        switch (step.kind) {
            case Step::Press: done = Press(step, before); break;
            case Step::Until: done = Until(step.key, step.modifiers, [&](const wxImage& s) { return Arrived(step, s); }); break;
            case Step::ToBar:
                done = Until(WXK_TAB, wxMOD_NONE,
                             [&](const wxImage& s) {
                                 wxPoint at;
                                 return m_frame.FindRings(s).size() == 1 && m_frame.FindRing(s, at) &&
                                        RigScreen::Frame::ToolBar().Contains(at);
                             }) &&
                       m_frame.ToolBarTo(step.ring);
                break;
            case Step::Type:
                m_frame.TypeText(step.text);
                done = m_frame.WaitForSteadyShot(
                    [&](const wxImage& s) { return Inked(s, step.ink) > 20 && m_frame.FindRings(s).empty(); }, 60s);
                break;
            case Step::Pointer:
                m_frame.MoveTo(step.at);
                done = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Arrived(step, s); }, 60s);
                break;
            case Step::Then:
                step.hook(*this);
                done = !HasFatalFailure() &&
                       m_frame.WaitForSteadyShot([&](const wxImage& s) { return Arrived(step, s); }, 120s);
                break;
        }
        m_frame.Save(shot);
        if (!done) {
            ADD_FAILURE() << shot << ": " << m_frame.RingsNow();
            return false;
        }
        if (step.proof && !TestSupport::WaitForGui([&] { return step.proof(*this); }, 90s)) {
            ADD_FAILURE() << shot << ": done on the screen, not proved";
            return false;
        }
        return true;
    }

    // A key: the screen it leads to (another one when it opens one, the one
    // left `up` screens before when it goes back), given again only while
    // the rings and the screen stay as they were.
    bool Press(const Step& step, const wxImage& before) {
        const std::vector<wxRect> rings = m_frame.FindRings(before);
        const wxRect area(0, 112, 400, 408);
        wxImage left;
        if (step.up > 0) {
            if (m_left.size() < static_cast<size_t>(step.up)) {
                ADD_FAILURE() << "no screen " << step.up << " up";
                return false;
            }
            left = m_left[m_left.size() - static_cast<size_t>(step.up)];
        }
        const bool done = m_frame.GiveUntil(
            [&] { m_frame.Key(step.key, step.modifiers); },
            [&](const wxImage& s) {
                if (!Arrived(step, s)) return false;
                if (step.opens) return m_frame.Differing(before, s, Title()) > 50;
                if (step.up > 0) return m_frame.Differing(left, s, Title()) == 0;
                return true;
            },
            [&](const wxImage& s) { return m_frame.FindRings(s) == rings && m_frame.Differing(before, s, area) == 0; },
            120s);
        if (done && step.opens) m_left.push_back(before);
        if (done && step.up > 0) m_left.resize(m_left.size() - static_cast<size_t>(step.up));
        return done;
    }
    // The key, each time once the one before has moved the rings, until
    // `there` holds.
    bool Until(int key, int modifiers, const Look& there) {
        for (int keys = 0; keys < 12; ++keys) {
            wxImage now;
            if (m_frame.WaitForSteadyShot(there, 3s, &now)) return true;
            const std::vector<wxRect> rings = m_frame.FindRings(now);
            if (!m_frame.GiveUntil([&] { m_frame.Key(key, modifiers); },
                                   [&](const wxImage& s) { return there(s) || m_frame.FindRings(s) != rings; },
                                   [&](const wxImage& s) { return m_frame.FindRings(s) == rings; }, 90s))
                return false;
        }
        return m_frame.WaitForSteadyShot(there, 10s);
    }

    // Home by keys from a screen of the tool bar or home itself: the tool
    // bar's Home, then the ring back on Statistics.
    bool GoHome(const std::string& shot) {
        m_left.clear();
        if (!m_frame.WaitForSteadyShot([&](const wxImage& s) { return Home(s); }, 3s)) {
            if (!Do(ToBar(kHomeButton), shot + "-bar") ||
                !Do(Key(WXK_RETURN, OnScreen(0, 240, 400, 140), [](const Walk& w, const wxImage& s) { return w.Home(s); }),
                    shot + "-home"))
                return false;
        }
        return Do(KeyUntil(WXK_TAB, kStatistics, [](const Walk& w, const wxImage& s) { return w.Home(s); },
                           wxMOD_SHIFT),
                  shot + "-statistics");
    }

    void WalkPart() {
        Start();
        if (HasFatalFailure()) return;
        int n = 0;
        for (const Screen& screen : Screens()) {
            if (std::string(screen.part) != GetParam()) continue;
            SCOPED_TRACE(screen.name);
            std::string name = std::to_string(++n) + "-" + screen.name;
            for (char& c : name)
                if (c == ' ' || c == ':') c = '-';
            if (screen.prepare) screen.prepare(*this);
            if (HasFatalFailure()) return;
            const struct {
                const char* phase;
                const std::vector<Step>& steps;
            } phases[] = {{"reach", screen.reach}, {"act", screen.act}, {"back", screen.back}};
            for (const auto& phase : phases)
                for (size_t i = 0; i < phase.steps.size(); ++i)
                    ASSERT_TRUE(Do(phase.steps[i], name + "-" + phase.phase + "-" + std::to_string(i + 1)))
                        << phase.phase << " step " << i + 1;
            ASSERT_TRUE(GoHome(name + "-home")) << "home again";
        }
        ASSERT_GT(n, 0) << "no screen in " << GetParam();
    }

    static const std::vector<Screen>& Screens();

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    TestSupport::TempDir m_cache{"walk-cache"};
    TestSupport::TempDir m_bin{"walk-bin"};
    std::unique_ptr<RigProcess> m_rig;
    std::string m_path;
    wxImage m_firstHome;
    pid_t m_firstProgram = -1;
    std::string m_commandsAtStep;
    size_t m_logAtStep = 0;
    std::vector<wxImage> m_left;
};

// The screens. Each act's last step proves the action where it leaves a
// mark outside the screen; an information screen's action is to show.
const std::vector<Screen>& Walk::Screens() {
    static const std::vector<Screen> screens = {
        // Home: Connect dials, Disconnect hangs up.
        {"home", "connect", nullptr,
         {Key(WXK_TAB, kConnect)},
         {Key(WXK_RETURN, kConnect, [](const Walk& w, const wxImage& s) { return w.Connected(s); })
              .Proves([](const Walk& w) { return w.CommandsSince("ATD") > 0; })},
         {Key(WXK_RETURN, kConnect, [](const Walk& w, const wxImage& s) { return w.Home(s) && !w.Connected(s); })}},
        {"home", "statistics", nullptr, {Open(WXK_RETURN, kFoot)}, {}, {Back(kStatistics)}},
        // The apps: the rig's names know no web host, so a tile connects,
        // then opens its page in the browser; the program ends on home,
        // connected, where Disconnect hangs up.
        {"home", "apps", nullptr,
         {ToBar(kApps), Open(WXK_RETURN, Row(0, 0, 64))},
         {Key(WXK_RETURN, kHomeFoot, [](const Walk& w, const wxImage& s) { return w.Connected(s); })
              .Proves([](const Walk& w) { return w.Browsed().find("http") != std::string::npos; })},
         {KeyUntil(WXK_TAB, kConnect, [](const Walk& w, const wxImage& s) { return w.Connected(s); }),
          // Home again has the ring where the user left it: on Statistics.
          Key(WXK_RETURN, kStatistics, [](const Walk& w, const wxImage& s) { return w.Home(s) && !w.Connected(s); })}},
        {"home", "help", nullptr,
         {ToBar(kHelp)},
         {Key(WXK_RETURN, kHelp).Proves([](const Walk& w) { return w.Browsed().find("/help/help_en.html") != std::string::npos; })},
         {}},
        // Messages: a new message sent, a conversation read, a reply sent.
        {"messages", "new message", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kNew, nullptr, wxMOD_SHIFT)},
         {Open(WXK_RETURN, wxRect()), Typed("0611112222", kToInk), Key(WXK_TAB, kPick), Key(WXK_TAB, wxRect()),
          // From the text, Send comes before Cancel.
          Typed("Walked new", kTextInk), Key(WXK_TAB, kNewSend), Key(WXK_TAB, kNewCancel), ShiftTab(kNewSend),
          Back(kNew, nullptr, 1, WXK_RETURN).Proves([](const Walk& w) { return w.SentHolds("Walked new"); })},
         {}},
        {"messages", "conversation", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, Conversation(0)), Open(WXK_RETURN, wxRect())},
         {},
         {Back(Conversation(0))}},
        {"messages", "reply", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, Conversation(0)), Key(WXK_DOWN, Conversation(1)),
          Open(WXK_RETURN, wxRect())},
         {Typed("Walked reply", kReplyInk), Key(WXK_TAB, kReplySend),
          Key(WXK_RETURN, wxRect()).Proves([](const Walk& w) { return w.SentHolds("Walked reply"); })},
         {Back(Conversation(0))}},
        // A conversation deleted by keys: the list keeps the ring, on the
        // row that took the deleted one's place. The first row is the one
        // just replied to, whose received message is the SIM's second; the
        // SIM's first, another's, stays.
        {"messages", "delete a conversation", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, Conversation(0))},
         {Open(WXK_DELETE, kFootLeft), Key(WXK_TAB, kFootRight),
          // Three conversations (the new message's among them), two left.
          Back(Conversation(0),
               [](const Walk& w, const wxImage& s) { return w.Is(s, Conversation(2).GetLeftTop() + wxPoint(200, 32), kPanel, 6); },
               1, WXK_RETURN)
              .Proves([](const Walk& w) {
                  const std::string sms = w.Sim("sms");
                  return w.CommandsSince("\"AT+CMGD=") == 1 && w.CommandsSince("\"AT+CMGD=2\"") == 1 &&
                         sms.find("\"Hello\"") == std::string::npos && sms.find("\"See you\"") != std::string::npos;
              }),
          Key(WXK_TAB, kNew, nullptr, wxMOD_SHIFT)},
         {}},
        // A new message to a contact picked from the phonebook.
        {"messages", "contact picker", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kNew, nullptr, wxMOD_SHIFT), Open(WXK_RETURN, wxRect()),
          Key(WXK_TAB, kPick)},
         // Back on the message, the text to write has the caret.
         {Open(WXK_RETURN, kPickList), Key(WXK_SPACE, kPickList), KeyUntil(WXK_TAB, kPickOk), Back(wxRect(), nullptr, 1, WXK_RETURN),
          Typed("Walked pick", kTextInk), Key(WXK_TAB, kNewSend),
          Back(kNew, nullptr, 1, WXK_RETURN).Proves([](const Walk& w) {
              return w.SentHolds("Walked pick") && w.SentHolds("0600000001");
          })},
         {}},

        // Contacts: added, edited, selected and deleted on the SIM.
        {"contacts", "add", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kAdd, nullptr, wxMOD_SHIFT)},
         {Open(WXK_RETURN, wxRect()), Typed("Dora Walk", kNameInk), Key(WXK_TAB, wxRect()), Typed("0600000003", kNumberInk),
          Back(kAdd, nullptr, 1, WXK_RETURN).Proves([](const Walk& w) { return w.Sim("phonebook").find("Dora Walk") != std::string::npos; })},
         {}},
        {"contacts", "edit", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, Contact(0)), Open(WXK_RETURN, wxRect())},
         {Typed("Boris Walk", kNameInk),
          // Back on the row it was opened from, or on Add when the list
          // filled again after the ring was placed.
          Back(OnScreen(0, 0, 400, 170), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) {
              const std::string book = w.Sim("phonebook");
              return book.find("Boris Walk") != std::string::npos && book.find("Bruno 001") == std::string::npos;
          })},
         {}},
        // A contact the modem refuses to write: the error screen, left by
        // its Cancel, back to the form.
        {"selection", "write refused",
         [](Walk& w) {
             ASSERT_NE(std::string::npos,
                       w.Modem("{\"op\": \"rules\", \"rules\": [{\"match\": \"^AT\\\\+CPBW=\", \"final\": \"+CME ERROR: 20\", \"times\": 1}]}")
                           .find("true"));
         },
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kAdd, nullptr, wxMOD_SHIFT)},
         {Open(WXK_RETURN, wxRect()), Typed("Eve Walk", kNameInk), Key(WXK_TAB, wxRect()), Typed("0600000005", kNumberInk),
          Open(WXK_RETURN, kFootLeft).Proves([](const Walk& w) {
              return w.CommandsSince("AT+CPBW") > 0 && w.Sim("phonebook").find("Eve Walk") == std::string::npos;
          }),
          // Back on the form, the typed contact kept for another try; its
          // Cancel (Escape) then leaves it unwritten.
          Back(wxRect(), nullptr, 1, WXK_RETURN)},
         {Back(kAdd).Proves([](const Walk& w) {
             return w.CommandsSince("AT+CPBW") == 0 && w.Sim("phonebook").find("Eve Walk") == std::string::npos;
         })}},
        // The selection left by its Cancel (the ring then on the screen's
        // first control), then by Escape: nothing deleted.
        {"selection", "select and cancel", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kSelect),
          Key(WXK_SPACE, kSelect, [](const Walk& w, const wxImage& s) { return w.Selecting(s); })},
         {Key(WXK_TAB, Contact(0)),
          Key(WXK_SPACE, Contact(0),
              [](const Walk& w, const wxImage& s) { return w.Checked(s, Contact(0).GetLeftTop() + wxPoint(377, 28)); }),
          Key(WXK_TAB, kSelectCancel),
          Key(WXK_RETURN, kAdd, [](const Walk& w, const wxImage& s) { return !w.Selecting(s); })
              .Proves([](const Walk& w) {
                  return w.CommandsSince("AT+CPBW") == 0 && w.Sim("phonebook").find("Carla 002") != std::string::npos;
              })},
         {}},
        {"selection", "select and escape", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kSelect),
          Key(WXK_SPACE, kSelect, [](const Walk& w, const wxImage& s) { return w.Selecting(s); })},
         {Key(WXK_TAB, Contact(0)),
          Key(WXK_SPACE, Contact(0),
              [](const Walk& w, const wxImage& s) { return w.Checked(s, Contact(0).GetLeftTop() + wxPoint(377, 28)); }),
          // The row keeps the ring; its check is gone with the selection.
          Key(WXK_ESCAPE, Contact(0),
              [](const Walk& w, const wxImage& s) {
                  return !w.Selecting(s) && !w.Checked(s, Contact(0).GetLeftTop() + wxPoint(377, 28));
              })
              .Proves([](const Walk& w) {
                  return w.CommandsSince("AT+CPBW") == 0 && w.Sim("phonebook").find("Carla 002") != std::string::npos;
              })},
         {}},
        // The row under the resting pointer shows its check box in select
        // mode, as the others do, not its hover icons.
        {"selection", "select under the pointer", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), PointerTo(Contact(0).GetLeftTop() + wxPoint(150, 28), kScreen),
          KeyUntil(WXK_TAB, kSelect)},
         {Key(WXK_SPACE, kSelect,
              [](const Walk& w, const wxImage& s) {
                  return w.Selecting(s) && w.Alike(s, wxRect(Contact(0).GetLeftTop() + wxPoint(378, 22), wxSize(12, 12)),
                                                   Contact(1).GetLeftTop() + wxPoint(378, 22));
              }).Proves([](const Walk& w) { return w.CommandsSince("AT+CPBW") == 0; }),
          Key(WXK_ESCAPE, kSelect, [](const Walk& w, const wxImage& s) { return !w.Selecting(s); }),
          PointerTo(wxPoint(-150, 300), kSelect)},
         {}},
        {"contacts", "select and delete", nullptr,
         {ToBar(kContacts), Open(WXK_RETURN, kScreen), KeyUntil(WXK_TAB, kSelect),
          Key(WXK_SPACE, kSelect, [](const Walk& w, const wxImage& s) { return w.Is(s, wxPoint(200, 481), kWhite, 6); })},
         {Key(WXK_TAB, Contact(0)), Key(WXK_DOWN, Contact(1)),
          Key(WXK_SPACE, Contact(1),
              [](const Walk& w, const wxImage& s) { return w.Checked(s, Contact(1).GetLeftTop() + wxPoint(377, 28)); }),
          Key(WXK_TAB, kSelectCancel), Key(WXK_TAB, kDeleteMarked), Open(WXK_RETURN, kFootLeft), Key(WXK_TAB, kFootRight),
          Back(OnScreen(0, 0, 400, 408), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) {
              const std::string book = w.Sim("phonebook");
              return book.find("Carla 002") == std::string::npos && book.find("Dora Walk") != std::string::npos;
          })},
         {}},

        // Settings: the menu, then each of its rows and the screens they lead to.
        {"settings", "menu", nullptr, {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0))}, {}, {Back(OnScreen(0, 240, 400, 140))}},
        {"settings", "internet", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), Open(WXK_RETURN, Row(0))},
         {KeyUntil(WXK_DOWN, Row(2)),
          Key(WXK_SPACE, Row(2), [](const Walk& w, const wxImage& s) { return w.Checked(s, Row(2).GetLeftTop() + wxPoint(378, 18)); })
              .Proves([](const Walk& w) { return w.Setting("Connection", "Auto") == "1"; })},
         {Back(MenuRow(0))}},
        {"settings", "favourite profiles", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), Open(WXK_RETURN, Row(0)), Open(WXK_RETURN, Row(0, 52, 56))},
         {KeyUntil(WXK_TAB, kFootLeft), Open(WXK_RETURN, Row(0)), Open(WXK_RETURN, Row(0)), Key(WXK_DOWN, Row(1)),
          Open(WXK_RETURN, Row(0)),
          Back(kFootLeft, [](const Walk& w, const wxImage& s) { return w.Is(s, Row(1, 52, 56).GetLeftTop() + wxPoint(200, 50), kWhite, 6); },
               3, WXK_RETURN)
              .Proves([](const Walk& w) { return w.UserProfiles("Name = 'Othernet Web'") == "1"; })},
         {Back(Row(0))}},
        {"settings", "internet statistics", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), Open(WXK_RETURN, Row(0)), KeyUntil(WXK_DOWN, Row(1)),
          Open(WXK_RETURN, kVolumeDown)},
         {Key(WXK_SPACE, kVolumeDown).Proves([](const Walk& w) { return w.Setting("Connection", "VolumeMax") == "499"; })},
         {Back(Row(1))}},
        // The modem's locks: the network lock lifted by its code.
        {"advanced", "unlock",
         [](Walk& w) {
             ASSERT_NE(std::string::npos, w.Modem("{\"op\": \"lock\", \"facility\": \"PN\", \"on\": true}").find("true"));
         },
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(1)), Open(WXK_RETURN, Row(0)),
          Open(WXK_RETURN, wxRect())},
         {Typed("12341234", OnScreen(124, 140, 150, 22)),
          Back(Row(0), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) {
              return w.Sim("locks").find("\"PN\": {\"on\": false") != std::string::npos;
          })},
         {Back(MenuRow(1))}},
        {"update", "software update", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(2)), Open(WXK_RETURN, Row(0))},
         {Key(WXK_SPACE, Row(0), [](const Walk& w, const wxImage& s) { return !w.Checked(s, Row(0).GetLeftTop() + wxPoint(370, 18)); })
              .Proves([](const Walk& w) { return w.Setting("LiveUpdate", "UpdateChecking") == "0"; })},
         {Back(MenuRow(2))}},
        {"update", "check frequency", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(2)), Open(WXK_RETURN, Row(0)),
          Key(WXK_DOWN, Row(1)), Open(WXK_RETURN, wxRect())},
         {Key(WXK_TAB, kDaysUp), Key(WXK_SPACE, kDaysUp).Proves([](const Walk& w) { return w.Setting("LiveUpdate", "Frequency") == "48"; })},
         {Back(Row(1))}},
        // The days field steps with the arrows, as a spin field does.
        {"update", "days by arrows", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(2)), Open(WXK_RETURN, Row(0)),
          // Shown again, the screen has the ring where it was left: on the
          // field's buttons; the field itself is a Tab or so away.
          Key(WXK_DOWN, Row(1)), Open(WXK_RETURN, OnScreen(228, 64, 140, 32)), KeyUntil(WXK_TAB, wxRect())},
         {Key(WXK_UP, wxRect()).Proves([](const Walk& w) { return w.Setting("LiveUpdate", "Frequency") == "72"; }),
          Key(WXK_DOWN, wxRect()).Proves([](const Walk& w) { return w.Setting("LiveUpdate", "Frequency") == "48"; })},
         {Back(Row(1))}},

        // The update's button: the check asked of the server again; at its
        // end the ring is back on Check now.
        {"update", "update", nullptr,
         {ToBar(kUpdate), Open(WXK_RETURN, kFoot)},
         // The log's line is the fetch's end: the ring is looked for after it
         // (on Check now before the key too, and on nothing while it hides).
         {Key(WXK_RETURN, kFoot, [](const Walk& w, const wxImage&) { return w.LogSince("DownloadFile(") > 0; })
              .Proves([](const Walk& w) { return w.LogSince("DownloadFile(") > 0; })},
         {}},
        // The firmware's button: the upgrade runs, held at its flashing
        // phase with the ring on Back, then to its end, after which the modem
        // has nothing newer and the button goes; last, as the modem restarts.
        {"update", "firmware", [](Walk& w) { TestSupport::WriteFile(w.FlashHold(), "held\n"); },
         {ToBar(kFirmware), Open(WXK_RETURN, kFoot, [](const Walk& w, const wxImage& s) { return w.Is(s, kUpgrade.GetLeftTop() + wxPoint(12, 18), kTeal, 20); })},
         {ShiftTab(kUpgrade),
          // Under way: Upgrade gone, the progress shown, the stand-in flasher
          // answered by the modem on the port the program let go (its own
          // record: the program's event poll sends a bare AT too).
          Key(WXK_RETURN, kFoot,
              [](const Walk& w, const wxImage& s) {
                  return w.Is(s, kUpgrade.GetLeftTop() + wxPoint(12, 18), kPanel, 6) && !w.Is(s, OnScreen(200, 179, 1, 1).GetLeftTop(), kPanel, 6);
              })
              .Proves([](const Walk& w) {
                  return RigScreen::ReadAll(w.FlashRecord()).find("/UM3G_11.609.00.00.00.fw through /") != std::string::npos;
              }),
          Then([](Walk& w) { ASSERT_EQ(0, unlink(w.FlashHold().c_str())); }, kFoot,
               [](const Walk& w, const wxImage& s) {
                   return w.Is(s, kUpgrade.GetLeftTop() + wxPoint(12, 18), kPanel, 6) && w.Is(s, wxPoint(86, 291), kPanel, 6) &&
                          w.Inked(s, wxRect(kFirmware).Deflate(4)) < 10;
               })
              .Proves([](const Walk& w) { return RigScreen::ReadAll(w.FlashRecord()).find("\nended 1\n") != std::string::npos; })},
         {Back(OnScreen(24, 252, 256, 112))}},

        // Advanced: flight mode on and off, an operator, a network type.
        {"advanced", "advanced", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(3)), Open(WXK_RETURN, MenuRow(0))},
         {KeyUntil(WXK_DOWN, MenuRow(2)),
          Key(WXK_SPACE, MenuRow(2), [](const Walk& w, const wxImage& s) { return w.Checked(s, MenuRow(2).GetLeftTop() + wxPoint(358, 18)); })
              .Proves([](const Walk& w) { return w.Sim("cfun").rfind("4", 0) == 0 && w.CommandsSince("AT+CFUN=4") == 1; }),
          Key(WXK_SPACE, MenuRow(2), [](const Walk& w, const wxImage& s) { return !w.Checked(s, MenuRow(2).GetLeftTop() + wxPoint(358, 18)); })
              .Proves([](const Walk& w) { return w.Sim("cfun").rfind("1", 0) == 0 && w.CommandsSince("AT+CFUN=1") == 1; })},
         {Back(MenuRow(3))}},
        {"advanced", "operator", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(3)), Open(WXK_RETURN, MenuRow(0)),
          Open(WXK_RETURN, MenuRow(0))},
         {Key(WXK_DOWN, MenuRow(1)), Key(WXK_DOWN, MenuRow(2)),
          Back(MenuRow(0), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) { return w.Sim("operator").rfind("\"20802\"", 0) == 0; })},
         {Back(MenuRow(3))}},
        {"advanced", "network type", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(3)), Open(WXK_RETURN, MenuRow(0)),
          Key(WXK_DOWN, MenuRow(1)), Open(WXK_RETURN, MenuRow(0))},
         {Key(WXK_DOWN, MenuRow(1)),
          Back(MenuRow(1), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) { return w.Sim("nwmode").rfind("2", 0) == 0; })},
         {Back(MenuRow(3))}},

        // A modem whose operator has no profile: Connect offers to make
        // one, in the profile editor, which stores it and connects with it.
        {"profile", "no profile", nullptr,
         {Key(WXK_TAB, kConnect)},
         {Open(WXK_RETURN, OnScreen(40, 324, 150, 40)).Proves([](const Walk& w) { return w.CommandsSince("ATD") == 0; }),
          Open(WXK_RETURN, wxRect()), Key(WXK_TAB, wxRect()), Typed("internet", OnScreen(164, 96, 150, 22)),
          // User, password and the two name servers, then OK: stored, the
          // profile connects.
          Key(WXK_TAB, wxRect()), Key(WXK_TAB, wxRect()), Key(WXK_TAB, wxRect()), Key(WXK_TAB, wxRect()),
          Key(WXK_TAB, OnScreen(60, 356, 130, 36)),
          Key(WXK_RETURN, kConnect, [](const Walk& w, const wxImage& s) { return w.Connected(s); }).Proves([](const Walk& w) {
              return w.UserProfiles() == "1" && w.CommandsSince("ATD") > 0 &&
                     TestSupport::QuerySql(w.Cache() + "/User Profiles.cvf", "SELECT Apn FROM UserProfiles").rfind("internet", 0) == 0;
          })},
         {Key(WXK_RETURN, kConnect, [](const Walk& w, const wxImage& s) { return w.Home(s) && !w.Connected(s); })}},

        // The computer's message store unusable, Messages opened: the
        // warning, left by its OK, then Messages with the ring on its first
        // control.
        {"store", "store warning", nullptr,
         {ToBar(kMessages), Open(WXK_RETURN, kFootLeft).Proves([](const Walk& w) {
              return w.LogSince("Messages cannot be saved on this computer") > 0;
          })},
         {Key(WXK_TAB, kFootRight), Key(WXK_RETURN, kNew, [](const Walk& w, const wxImage& s) { return !w.Home(s); })},
         {}},

        // The modem plugged with its SIM locked: the PIN asked, then the PUK
        // with a new PIN, as at start-up.
        {"startup", "start-up PIN", nullptr,
         {Then([](Walk& w) { w.Replug({{"pin_enabled", "true"}}); }, wxRect(),
               [](const Walk& w, const wxImage& s) { return !w.Home(s) && w.Is(s, OnScreen(200, 149, 1, 1).GetLeftTop(), kWhite, 6); })},
         {Typed("1234", OnScreen(124, 136, 150, 22)),
          Key(WXK_RETURN, kScreen, [](const Walk& w, const wxImage& s) { return w.Home(s); })
              .Proves([](const Walk& w) { return w.Sim("sim").rfind("\"ready\"", 0) == 0; })},
         {}},
        {"startup", "start-up PUK", nullptr,
         {Then([](Walk& w) { w.Replug({{"sim", "\"puk\""}}); }, wxRect(),
               [](const Walk& w, const wxImage& s) { return !w.Home(s) && w.Is(s, OnScreen(200, 263, 1, 1).GetLeftTop(), kWhite, 6); })},
         {Typed("12345678", OnScreen(124, 114, 150, 22)), Key(WXK_TAB, wxRect()), Typed("4321", OnScreen(124, 182, 150, 22)),
          Key(WXK_TAB, wxRect()), Typed("4321", OnScreen(124, 250, 150, 22)),
          Key(WXK_RETURN, kScreen, [](const Walk& w, const wxImage& s) { return w.Home(s); }).Proves([](const Walk& w) {
              return w.Sim("sim").rfind("\"ready\"", 0) == 0 && w.Sim("pin").rfind("\"4321\"", 0) == 0;
          })},
         {}},

        // The SIM card: its PIN asked at start-up, then changed.
        {"sim", "sim card", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(4)), Open(WXK_RETURN, MenuRow(0))},
         {Open(WXK_SPACE, wxRect()), Typed("1234", OnScreen(124, 136, 150, 22)),
          Back(MenuRow(0), [](const Walk& w, const wxImage& s) { return w.Checked(s, MenuRow(0).GetLeftTop() + wxPoint(360, 18)); }, 1, WXK_RETURN)
              .Proves([](const Walk& w) { return w.Sim("pin_enabled").rfind("true", 0) == 0; })},
         {Back(MenuRow(4))}},
        {"sim", "change pin", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)), KeyUntil(WXK_DOWN, MenuRow(4)), Open(WXK_RETURN, MenuRow(0)),
          Key(WXK_DOWN, MenuRow(1)), Open(WXK_RETURN, wxRect())},
         {Typed("1234", OnScreen(124, 114, 150, 22)), Key(WXK_TAB, wxRect()), Typed("4321", OnScreen(124, 182, 150, 22)),
          Key(WXK_TAB, wxRect()), Typed("4321", OnScreen(124, 250, 150, 22)),
          Back(MenuRow(1), nullptr, 1, WXK_RETURN).Proves([](const Walk& w) { return w.Sim("pin").rfind("\"4321\"", 0) == 0; })},
         {Back(MenuRow(4))}},
        {"sim", "about", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)),
          KeyUntil(WXK_DOWN, MenuRow(5), [](const Walk& w, const wxImage& s) { return w.Scrolled(s); }), Open(WXK_RETURN, kFoot)},
         {},
         {Back(MenuRow(5), [](const Walk& w, const wxImage& s) { return w.Scrolled(s); })}},
        // The language, last: French restarts the program, which comes back
        // in French with the ring on its home screen's first control.
        {"sim", "language", nullptr,
         {ToBar(kSettings), Open(WXK_RETURN, MenuRow(0)),
          KeyUntil(WXK_DOWN, MenuRow(5), [](const Walk& w, const wxImage& s) { return !w.Scrolled(s); }),
          Open(WXK_RETURN, MenuRow(0))},
         {Key(WXK_DOWN, MenuRow(1)), Open(WXK_RETURN, kFootLeft), Key(WXK_TAB, kFootRight),
          Key(WXK_RETURN, kStatistics,
              [](const Walk& w, const wxImage& s) {
                  return w.Home(s) && w.Frame().Differing(w.FirstHome(), s, OnScreen(80, 124, 240, 28)) > 50;
              })
              .Proves([](const Walk& w) { return w.NewProgram(); })},
         {}},
    };
    return screens;
}

TEST_P(Walk, EveryScreenIsReachedActedOnAndLeftByKeysWithItsRingShown) { WalkPart(); }

// A suite each, so that a run grouping a suite's tests in one process
// still gives each part its own.
const auto kPartName = [](const ::testing::TestParamInfo<const char*>& part) { return std::string(part.param); };
INSTANTIATE_TEST_SUITE_P(Home, Walk, ::testing::Values("home"), kPartName);
INSTANTIATE_TEST_SUITE_P(Messages, Walk, ::testing::Values("messages"), kPartName);
INSTANTIATE_TEST_SUITE_P(Contacts, Walk, ::testing::Values("contacts"), kPartName);
INSTANTIATE_TEST_SUITE_P(Selection, Walk, ::testing::Values("selection"), kPartName);
INSTANTIATE_TEST_SUITE_P(Settings, Walk, ::testing::Values("settings"), kPartName);
INSTANTIATE_TEST_SUITE_P(Update, Walk, ::testing::Values("update"), kPartName);
INSTANTIATE_TEST_SUITE_P(Advanced, Walk, ::testing::Values("advanced"), kPartName);
INSTANTIATE_TEST_SUITE_P(Sim, Walk, ::testing::Values("sim"), kPartName);
INSTANTIATE_TEST_SUITE_P(Startup, Walk, ::testing::Values("startup"), kPartName);
INSTANTIATE_TEST_SUITE_P(Store, Walk, ::testing::Values("store"), kPartName);
INSTANTIATE_TEST_SUITE_P(Profile, Walk, ::testing::Values("profile"), kPartName);

}  // namespace
