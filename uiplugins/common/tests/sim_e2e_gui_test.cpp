// The status controls and the SIM screens in the running dashboard, on the
// demo rig's fake machine with the simulated modem: the device panel follows
// the modem, a PIN-locked SIM is unlocked by the PIN or, once blocked, by the
// PUK, and the SIM settings change the PIN and switch its request. Driven
// with real input; checked on the simulated modem's state (its control
// socket) and in screenshots.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using TestSupport::ColourNear;

// The sample pack's palette.
const wxColour kNavy(0x16, 0x32, 0x4F);
const wxColour kDeep(0x0F, 0x22, 0x36);
const wxColour kPanel(0xF3, 0xF6, 0xF9);
const wxColour kWhite(0xFF, 0xFF, 0xFF);
const wxColour kTeal(0x1F, 0xA8, 0x96);       // an enabled push button, a checked box
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a lit signal bar, the network type, a button under the pointer
const wxColour kTealDark(0x16, 0x82, 0x73);   // a pressed button
const wxColour kBarOff(0x2E, 0x4A, 0x66);     // an unlit signal bar
const wxColour kLine(0xD5, 0xDE, 0xE7);       // a disabled push button
const wxColour kAmber(0xE8, 0xA3, 0x3D);      // the roaming badge
const wxColour kRed(0xD9, 0x53, 0x4F);        // the attempts line
const wxColour kMuted(0x7B, 0x8A, 0x99);      // a list's scroll thumb
const wxColour kText(0x1E, 0x2B, 0x38);       // an enabled row's label

// Places in the frame (400 x 580): the device panel at y 40, screens at y 112.
const int kScreenY = 112;
const wxPoint kTitle(318, 20);
const wxPoint kClose(376, 20);
const wxPoint kSettingsButton(378, 550);
const wxPoint kSettingsIcon(382, 550);  // its gear: navy, or the line colour while disabled
// Home: the statistics button and the connect button, both teal.
const wxPoint kHomeStatistics(40, 380);
const wxPoint kHomeConnect(130, 455);
// The device panel's controls.
const wxRect kDeviceName(18, 54, 182, 22);
const wxRect kNetworkType(202, 64, 64, 24);
const wxPoint kRoamingBadge(280, 66);
wxPoint SignalBar(int bar) { return wxPoint(300 + 4 + 6 * bar + 2, 40 + 22 + 23); }
// The code screens: their fields, attempts line and buttons.
const wxPoint kPinField(200, kScreenY + 149);
const wxPoint kPinFieldProbe(125, kScreenY + 149);
const wxPoint kPukField(200, kScreenY + 127);
const wxPoint kNewPinField(200, kScreenY + 195);
const wxPoint kRepeatPinField(200, kScreenY + 263);
const wxPoint kPukFieldProbe(125, kScreenY + 127);
const wxPoint kRepeatFieldProbe(125, kScreenY + 263);
const wxRect kPinAttempts(20, kScreenY + 180, 360, 40);
const wxRect kPukAttempts(20, kScreenY + 290, 360, 40);
// OK alone is centred; beside Cancel it is on the right.
const wxPoint kOkAlone(200, kScreenY + 370);
const wxPoint kOkAloneProbe(150, kScreenY + 370);
const wxPoint kCancel(120, kScreenY + 370);
const wxPoint kCancelProbe(70, kScreenY + 370);
const wxPoint kOk(280, kScreenY + 370);
const wxPoint kOkProbe(230, kScreenY + 370);
// Lists: rows of 48 from y 56 of the screen, the thumb at x 395.
wxPoint Row(int index) { return wxPoint(120, kScreenY + 56 + 48 * index + 24); }
const wxPoint kThumbTop(395, kScreenY + 56 + 10);
const wxPoint kThumbBottom(395, kScreenY + 56 + 270);
// The PIN request row's box (left part, clear of the tick).
const wxPoint kPinRequestBox(360, kScreenY + 56 + 18);
const wxPoint kRowWorking(334, kScreenY + 56 + 24);
// The change-PIN row's label: dark text while enabled, muted while disabled.
const wxRect kChangeRowLabel(16, kScreenY + 56 + 48 + 12, 100, 24);

class SimEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "sim-e2e"));
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void TearDown() override {
        if (m_rig) {
            // The window's close button ends the program as a user would.
            EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, *m_rig)) << m_rig->Output();
        }
        TestSupport::GuiTest::TearDown();
    }

    // The dashboard on the rig, the modem (in the given state) plugged in soon after.
    // `rigArgs`: more of the rig's options (an unplug's order).
    void Start(const std::string& stateJson, const std::vector<std::string>& rigArgs = {}) {
        const std::string state = m_root / "state.json";
        std::ofstream(state) << stateJson;
        std::vector<std::string> args = {"--modem-args", "--state " + state, "--plug-after", "3"};
        args.insert(args.end(), rigArgs.begin(), rigArgs.end());
        for (const char* arg : {"--", MOBILEDASH_PATH, "-apr", "standard", "-cache"}) args.push_back(arg);
        args.push_back(m_cache.Path());
        m_rig.reset(new RigProcess(args));
        ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
    }

    // A state key of the simulated modem, as JSON text.
    std::string Sim(const std::string& key) {
        const std::string reply = m_info.Get(key);
        const std::string mark = "\"value\": ";
        const size_t at = reply.find(mark);
        if (at == std::string::npos) return reply;
        return reply.substr(at + mark.size(), reply.find_first_of(",}", at + mark.size()) - at - mark.size());
    }
    bool WaitForSim(const std::string& key, const std::string& value, std::chrono::milliseconds limit = 60s) {
        return TestSupport::WaitForGui([&] { return Sim(key) == value; }, limit);
    }
    bool SetSim(const std::string& key, const std::string& jsonValue) {
        const std::string reply = RigScreen::ModemControl(
            m_info.control, "{\"op\": \"set\", \"key\": \"" + key + "\", \"value\": " + jsonValue + "}");
        return reply.find("\"ok\": true") != std::string::npos;
    }
    // How often the modem was sent a command holding `text`.
    size_t Sent(const std::string& text) {
        const std::string reply = RigScreen::ModemControl(m_info.control, "{\"op\": \"commands\"}");
        size_t n = 0;
        for (size_t at = reply.find(text); at != std::string::npos; at = reply.find(text, at + 1)) ++n;
        return n;
    }
    // How often the program's log holds `text`.
    size_t Logged(const std::string& text) const {
        const std::string log = RigScreen::ReadAll(m_info.Log());
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool Control(const std::string& request) const {
        return RigScreen::ModemControl(m_info.control, request).find("\"ok\": true") != std::string::npos;
    }
    // The command text as the control socket's JSON writes it.
    static std::string Quoted(const std::string& command) {
        std::string out;
        for (char c : command) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    }

    wxColour At(const wxImage& shot, const wxPoint& p) const { return m_frame.At(shot, p); }
    // On the shot's bytes: the counts below read whole areas of every shot.
    bool Is(const wxImage& shot, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        const unsigned char rgb[3] = {c.Red(), c.Green(), c.Blue()};
        return c.IsOk() && RigScreen::Frame::Near(m_frame.Bytes(shot, p), rgb, tolerance);
    }
    // A wait that fails leaves its screen and what the probes saw.
    bool WaitSteady(const std::function<bool(const wxImage&)>& check, std::chrono::milliseconds limit = 60s) {
        if (m_frame.WaitForSteadyShot(check, limit)) return true;
        std::cerr << Seen(std::to_string(++m_failedWaits)) << "\n";
        return false;
    }
    // Pixels of `rect` near `colour`.
    int Count(const wxImage& shot, const wxRect& rect, const wxColour& colour, int tolerance = 40) const {
        int n = 0;
        for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
            for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x) n += Is(shot, wxPoint(x, y), colour, tolerance);
        return n;
    }
    // The rows of `rect` holding a pixel near `colour`: first and last, or -1.
    std::pair<int, int> Rows(const wxImage& shot, const wxRect& rect, const wxColour& colour) const {
        int first = -1, last = -1;
        for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
            for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
                if (Is(shot, wxPoint(x, y), colour, 40)) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }
    // The screen's pixels in `rect`, to compare two looks of it.
    std::string Pixels(const wxImage& shot, const wxRect& rect) const {
        std::string out;
        for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
            for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x) {
                const unsigned char* c = m_frame.Bytes(shot, wxPoint(x, y));
                out.append(c ? reinterpret_cast<const char*>(c) : "\0\0\0", 3);
            }
        return out;
    }
    // On a failed wait: the screen saved as failed-<step>.png, and what the probes see.
    std::string Seen(const std::string& step) {
        m_frame.Save("failed-" + step);
        const wxImage s = TestSupport::GrabScreen();
        std::string out = "screen saved as failed-" + step + ".png; probes:";
        const std::pair<const char*, wxPoint> probes[] = {
            {"title", kTitle},          {"busy", wxPoint(28, 76)},     {"statistics", kHomeStatistics},
            {"connect", kHomeConnect},  {"pin field", kPinFieldProbe}, {"puk field", kPukFieldProbe},
            {"repeat", kRepeatFieldProbe}, {"ok alone", kOkAloneProbe}, {"ok", kOkProbe},
            {"cancel", kCancelProbe},   {"roaming", kRoamingBadge},    {"box", kPinRequestBox}};
        for (const auto& probe : probes)
            out += std::string(" ") + probe.first + "=" + std::string(At(s, probe.second).GetAsString(wxC2S_HTML_SYNTAX).utf8_str());
        return out + " bars=" + std::to_string(LitBars(s));
    }
    int LitBars(const wxImage& shot) const {
        int lit = 0;
        for (int bar = 0; bar < 5; ++bar) lit += Is(shot, SignalBar(bar), kTealLight, 30);
        return lit;
    }

    bool IsHome(const wxImage& s) const {
        return Is(s, kTitle, kNavy) && Usable(s, kHomeStatistics) && Usable(s, kHomeConnect);
    }
    // The PIN screen; `withCancel` where the PIN is asked from the settings.
    bool IsPinScreen(const wxImage& s, bool withCancel) const {
        return Is(s, kPinFieldProbe, kWhite) && Is(s, kPukFieldProbe, kPanel) &&
               (withCancel ? Usable(s, kCancelProbe) : Is(s, kCancelProbe, kPanel));
    }
    bool IsPukScreen(const wxImage& s) const {
        return Is(s, kPukFieldProbe, kWhite) && Is(s, kRepeatFieldProbe, kWhite) && Is(s, kPinFieldProbe, kPanel);
    }
    // An enabled push button: teal, light under the pointer or with the focus, dark while pressed.
    bool Usable(const wxImage& s, const wxPoint& p) const {
        return Is(s, p, kTeal, 20) || Is(s, p, kTealLight, 20) || Is(s, p, kTealDark, 20);
    }
    bool OkAloneEnabled(const wxImage& s) const { return Usable(s, kOkAloneProbe); }
    bool OkAloneDisabled(const wxImage& s) const { return Is(s, kOkAloneProbe, kLine, 10); }
    // OK beside Cancel.
    bool OkEnabled(const wxImage& s) const { return Usable(s, kOkProbe) && Usable(s, kCancelProbe); }
    bool OkDisabled(const wxImage& s) const { return Is(s, kOkProbe, kLine, 10) && Usable(s, kCancelProbe); }

    // Types at the end of a field after clicking it.
    void TypeInto(const wxPoint& field, const std::string& text) {
        m_frame.ClickAt(field);
        m_frame.Key(WXK_END);
        m_frame.TypeText(text);
    }
    void EraseLast(const wxPoint& field) {
        m_frame.ClickAt(field);
        m_frame.Key(WXK_END);
        m_frame.Key(WXK_BACK);
    }

    // OK under a code: given again only while the button (at `probe`) takes
    // clicks and the modem has not heard `code` since.
    bool Submit(const wxPoint& ok, const wxPoint& probe, const std::string& code, const std::function<bool()>& done) {
        const std::string needle = Quoted("\"" + code + "\"");
        const size_t before = Sent(needle);
        if (m_frame.ClickUntil(
                ok, [&](const wxImage&) { return done(); },
                [&](const wxImage& s) { return Usable(s, probe) && Sent(needle) == before; }))
            return true;
        std::cerr << Seen(std::to_string(++m_failedWaits)) << "\n";
        return false;
    }
    // A click to another screen, given again while `from` shows.
    bool ClickFrom(const wxPoint& p, const std::function<bool(const wxImage&)>& to,
                   const std::function<bool(const wxImage&)>& from) {
        if (m_frame.ClickUntil(p, to, from)) return true;
        std::cerr << Seen(std::to_string(++m_failedWaits)) << "\n";
        return false;
    }
    bool SimSettings(const wxImage& s) const {
        return !Is(s, kThumbBottom, kMuted) && Is(s, Row(2), kPanel) && Is(s, Row(0), kWhite, 30);
    }

    // From home: the settings list, scrolled to its end, then the SIM row.
    void OpenSimSettings() {
        ASSERT_TRUE(m_frame.ClickUntil(kSettingsButton, [&](const wxImage& s) { return Is(s, kThumbTop, kMuted); }))
            << "the settings list";
        bool scrolled = false;
        for (int attempt = 0; attempt < 3 && !scrolled; ++attempt) {
            m_frame.Drag(kThumbTop, wxPoint(kThumbTop.x, kScreenY + 56 + 279));
            scrolled = WaitSteady([&](const wxImage& s) { return Is(s, kThumbBottom, kMuted); }, 20s);
        }
        ASSERT_TRUE(scrolled) << "the settings list scrolled to its end";
        m_frame.Save("settings-end");
        // Bottom up: About, languages, SIM.
        // Two rows only: no thumb, and the row under them is the list's own colour.
        ASSERT_TRUE(ClickFrom(
            wxPoint(120, kScreenY + 56 + 280 - 48 * 2 - 24), [&](const wxImage& s) { return SimSettings(s); },
            [&](const wxImage& s) { return Is(s, kThumbBottom, kMuted); }))
            << "the SIM settings";
    }
    // Started on `stateJson`, home with the modem, then the SIM settings.
    void StartOnSimSettings(const std::string& stateJson) {
        Start(stateJson);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); }, 120s))
            << m_rig->Output();
        OpenSimSettings();
    }
    // The switch row's box, the working mark gone, and the change row usable only while the PIN is asked.
    bool PinRequestShows(bool on) {
        return WaitSteady([&](const wxImage& s) {
            return Is(s, kPinRequestBox, on ? kTeal : kWhite, 20) && !Is(s, kRowWorking, kTealLight, 60) &&
                   (Count(s, kChangeRowLabel, kText) > 10) == on;
        });
    }

    TestSupport::TempDir m_root{"sim-e2e"};
    TestSupport::TempDir m_cache{"sim-e2e-cache"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    std::unique_ptr<RigProcess> m_rig;
    int m_failedWaits = 0;
};

TEST_F(SimEndToEnd, DevicePanelShowsTheModemAndFollowsIt) {
    Start("{\"rssi\": 31, \"nwtype\": \"EDGE\", \"reg\": 1}");
    if (HasFatalFailure()) return;
    // Home with the modem: the busy mark gone, its name, 4 bars of 5, no roaming badge.
    ASSERT_TRUE(WaitSteady(
        [&](const wxImage& s) {
            return IsHome(s) && Is(s, wxPoint(28, 76), kDeep) && LitBars(s) == 4 &&
                   Count(s, kNetworkType, kTealLight) > 20;
        },
        120s))
        << m_rig->Output();
    m_frame.Save("1-plugged");
    wxImage shot = TestSupport::GrabScreen();
    EXPECT_GT(Count(shot, kDeviceName, kWhite, 60), 40) << "the device's name";
    const auto name = Rows(shot, kDeviceName, kWhite);
    EXPECT_LE(name.second - name.first, 12) << "the name spans rows " << name.first << "-" << name.second;
    EXPECT_TRUE(Is(shot, SignalBar(4), kBarOff, 30)) << "the fifth bar is off";
    EXPECT_TRUE(Is(shot, kRoamingBadge, kDeep)) << "no roaming badge at home";
    // The network type reads on one line: a wrapped name shows cut in two.
    const auto type = Rows(shot, kNetworkType, kTealLight);
    EXPECT_LE(type.second - type.first, 12) << "network type text spans rows " << type.first << "-" << type.second;
    const std::string edge = Pixels(shot, kNetworkType);

    // The modem changes: weak signal, roaming, HSDPA.
    ASSERT_TRUE(SetSim("rssi", "0"));
    ASSERT_TRUE(SetSim("nwtype", "\"HSDPA\""));
    ASSERT_TRUE(SetSim("reg", "5"));
    ASSERT_TRUE(WaitSteady(
        [&](const wxImage& s) {
            return LitBars(s) == 0 && Is(s, kRoamingBadge, kAmber, 20) && Pixels(s, kNetworkType) != edge &&
                   Count(s, kNetworkType, kTealLight) > 20;
        },
        90s));
    m_frame.Save("2-roaming-weak-hsdpa");

    // And back: the same look as before.
    ASSERT_TRUE(SetSim("rssi", "31"));
    ASSERT_TRUE(SetSim("nwtype", "\"EDGE\""));
    ASSERT_TRUE(SetSim("reg", "1"));
    EXPECT_TRUE(WaitSteady(
        [&](const wxImage& s) {
            return LitBars(s) == 4 && Is(s, kRoamingBadge, kDeep) && Pixels(s, kNetworkType) == edge;
        },
        90s));
    m_frame.Save("3-home-network-again");
}

TEST_F(SimEndToEnd, PinLockedSimIsUnlockedByTheRightPinAfterAWrongOne) {
    Start("{\"sim\": \"pin\", \"pin_enabled\": true}");
    if (HasFatalFailure()) return;
    // The PIN screen, modal: no Cancel, OK disabled while the field is empty.
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
        << m_rig->Output();
    m_frame.Save("1-pin-screen");
    wxImage shot = TestSupport::GrabScreen();
    EXPECT_GT(Count(shot, kPinAttempts, kRed), 10) << "the attempts line";
    EXPECT_FALSE(Is(shot, wxPoint(28, 76), kDeep)) << "the device panel keeps its no-device look";
    EXPECT_TRUE(Is(shot, kSettingsIcon, kLine, 10)) << "the tool bar waits behind the PIN screen";
    const std::string threeLeft = Pixels(shot, kPinAttempts);

    // Three digits are not a PIN; the fourth enables OK.
    TypeInto(kPinField, "111");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }));
    m_frame.TypeText("1");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));

    // Refused: the screen again, with one attempt less on the SIM and on the screen.
    ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "1111", [&] { return Sim("pin_retries") == "2"; }));
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) {
        return IsPinScreen(s, false) && OkAloneDisabled(s) && Count(s, kPinAttempts, kRed) > 10 &&
               Pixels(s, kPinAttempts) != threeLeft;
    })) << "the attempts line after a wrong code";
    m_frame.Save("2-wrong-pin");
    EXPECT_EQ("\"pin\"", Sim("sim"));

    TypeInto(kPinField, "1234");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
    ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "1234", [&] { return Sim("sim") == "\"ready\""; }));
    // Unlocked: the dashboard goes on to its home screen with the modem.
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); }, 90s));
    m_frame.Save("3-unlocked-home");
    EXPECT_TRUE(Is(TestSupport::GrabScreen(), kSettingsIcon, kNavy, 10)) << "the tool bar usable again";
    EXPECT_EQ(1u, Sent(Quoted("+CPIN=\"1234\""))) << "the right code reaches the modem once";
    EXPECT_EQ(1u, Sent(Quoted("+CPIN=\"1111\""))) << "the wrong code reaches the modem once";
}

// Unplugged while the PIN screen waits for the code: the request is withdrawn
// (the screen goes, home shows no modem), and the modem plugged again asks for
// its PIN anew. The bus may take the network interface away a second before
// the serial ports.
TEST_F(SimEndToEnd, UnplugWhileThePinScreenWaitsWithdrawsItAndAReplugAsksAgain) {
    const struct {
        const char* order;
        const char* ttysLag;
    } unplugs[] = {{"all-at-once", "0"}, {"serial-ports-a-second-late", "1"}};
    for (const auto& unplug : unplugs) {
        SCOPED_TRACE(unplug.order);
        const std::string name = std::string(unplug.order) + "-";
        Start("{\"sim\": \"pin\", \"pin_enabled\": true}", {"--ttys-lag", unplug.ttysLag});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
            << m_rig->Output();
        m_frame.Save(name + "1-pin-screen");

        kill(m_rig->Pid(), SIGUSR2);
        ASSERT_GE(m_rig->WaitLine("demorig: unplugged"), 0) << m_rig->Output();
        const bool withdrawn = WaitSteady(
            [&](const wxImage& s) {
                return !Is(s, kPinFieldProbe, kWhite) && Is(s, kTitle, kNavy) && Is(s, wxPoint(28, 76), kNavy) &&
                       Usable(s, kHomeStatistics);
            },
            60s);
        m_frame.Save(name + "2-unplugged");
        ASSERT_TRUE(withdrawn) << "the PIN screen stayed after the unplug\n"
                               << m_rig->Output() << RigScreen::ReadAll(m_info.Log());
        EXPECT_EQ(0u, Sent("+CPIN=")) << "no code reached the modem";

        kill(m_rig->Pid(), SIGUSR1);
        ASSERT_GE(m_rig->WaitLine([](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0; }), 0)
            << m_rig->Output();
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
            << "the modem plugged again\n" << m_rig->Output();
        m_frame.Save(name + "3-pin-screen-again");
        TypeInto(kPinField, "1234");
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
        ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "1234", [&] { return Sim("sim") == "\"ready\""; }));
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); }, 90s));
        m_frame.Save(name + "4-unlocked-home");
        EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, *m_rig)) << m_rig->Output();
        m_rig.reset();
    }
}

// The modem's AT ports fall silent just after it asked for its PIN, long
// enough to be lost, then answer again: the request is withdrawn while the
// slide to its screen may still be queued, and asked anew by the modem found
// again. Five times in a row the program keeps running and asks for the PIN;
// SIGTERM then ends it cleanly.
TEST_F(SimEndToEnd, APinRequestWithdrawnJustAfterItShowsLeavesTheProgramRunning) {
    Start("{\"sim\": \"pin\", \"pin_enabled\": true}");
    if (HasFatalFailure()) return;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t asked = Logged("OnPinCodeRequested");
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Logged("OnPinCodeRequested") > asked; }, 120s))
            << m_rig->Output();
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false); }, 60s)) << m_rig->Output();
        if (round == 1) m_frame.Save("1-pin-screen");
        const size_t lost2 = Logged("OnPortLost(2)"), lost3 = Logged("OnPortLost(3)");
        ASSERT_TRUE(Control("{\"op\": \"silent\", \"on\": true}"));
        // A port its device's jobs hold is checked only between them: on a
        // loaded machine its loss can take minutes to be seen.
        const bool lost = TestSupport::WaitForGui(
            [&] { return Logged("OnPortLost(2)") > lost2 && Logged("OnPortLost(3)") > lost3; }, 300s);
        ASSERT_TRUE(Control("{\"op\": \"silent\", \"on\": false}"));
        ASSERT_TRUE(lost) << "both ports lost";
        // Still running 8 s after the ports answer again.
        EXPECT_FALSE(RigScreen::ProgramEnded(*m_rig, 0, 8s)) << m_rig->Output();
        if (HasFailure()) {
            m_rig.reset();
            return;
        }
    }
    // The modem, found again, asks for its PIN on screen.
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
        << m_rig->Output();
    m_frame.Save("2-pin-screen-after-five-withdrawals");
    EXPECT_EQ(0u, Sent("+CPIN=")) << "no code reached the modem";
    kill(m_rig->Pid(), SIGTERM);
    EXPECT_EQ(0, m_rig->Finish(60s)) << m_rig->Output();
    EXPECT_NE(std::string::npos, m_rig->Output().find("demorig: program exited with status 0")) << m_rig->Output();
    m_rig.reset();
}

TEST_F(SimEndToEnd, ThreeWrongPinsLeadToThePukScreenWhichSetsANewPin) {
    Start("{\"sim\": \"pin\", \"pin_enabled\": true}");
    if (HasFatalFailure()) return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
            << "attempt " << attempt << "\n" << m_rig->Output();
        TypeInto(kPinField, "000" + std::to_string(attempt));
        ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
        ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "000" + std::to_string(attempt),
                           [&] { return Sim("pin_retries") == std::to_string(2 - attempt); }));
    }
    EXPECT_EQ("\"puk\"", Sim("sim"));

    // The PUK screen, OK alone: it stays disabled until the PUK has 8 digits
    // and the new PIN is typed twice alike.
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPukScreen(s) && OkAloneDisabled(s); }));
    m_frame.Save("1-puk-screen");
    TypeInto(kPukField, "1234567");
    TypeInto(kNewPinField, "4321");
    TypeInto(kRepeatPinField, "4321");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPukScreen(s) && OkAloneDisabled(s); }))
        << "a PUK of 7 digits";
    m_frame.Save("2-puk-too-short");
    TypeInto(kPukField, "8");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
    TypeInto(kRepeatPinField, "9");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneDisabled(s); })) << "the new PIN typed twice unlike";
    EraseLast(kRepeatPinField);
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
    m_frame.Save("3-puk-filled");
    ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "12345678", [&] { return Sim("sim") == "\"ready\""; }));
    EXPECT_EQ("\"4321\"", Sim("pin"));
    EXPECT_EQ("10", Sim("puk_retries")) << "no PUK attempt was wasted";
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); }, 90s));
    m_frame.Save("4-unblocked-home");
    EXPECT_EQ(1u, Sent(Quoted("+CPIN=\"12345678\",\"4321\"")));
    EXPECT_EQ(0u, Sent(Quoted("+CPIN=\"\""))) << "an empty code was sent";
}

// The modem asks for its PUK at start-up and asks until it has one: the
// screen offers no Cancel (it would only come back a second later), Escape
// and the tool bar do nothing and look so, and the PUK still unblocks the SIM.
TEST_F(SimEndToEnd, TheStartUpPukScreenOffersNoWayOutThatDoesNothing) {
    Start("{\"sim\": \"puk\"}");
    if (HasFatalFailure()) return;
    const auto pukAlone = [&](const wxImage& s) {
        return IsPukScreen(s) && OkAloneDisabled(s) && Is(s, kCancelProbe, kPanel) && Is(s, kSettingsIcon, kLine, 10);
    };
    ASSERT_TRUE(WaitSteady(pukAlone, 120s)) << m_rig->Output();
    m_frame.Save("1-puk-screen");
    // Escape and the gear: the screen stays as it is, for longer than the
    // modem takes to ask again.
    m_frame.ClickAt(kPukField);
    m_frame.Key(WXK_ESCAPE);
    m_frame.ClickAt(kSettingsButton);
    EXPECT_FALSE(m_frame.WaitForShot([&](const wxImage& s) { return !pukAlone(s); }, 5s)) << Seen("left");
    m_frame.Save("2-after-escape-and-gear");

    TypeInto(kPukField, "12345678");
    TypeInto(kNewPinField, "4321");
    TypeInto(kRepeatPinField, "4321");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
    ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "12345678", [&] { return Sim("sim") == "\"ready\""; }));
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); }, 90s));
    m_frame.Save("3-unblocked-home");
    EXPECT_TRUE(Is(TestSupport::GrabScreen(), kSettingsIcon, kNavy, 10)) << "the tool bar usable again";
}

// The PIN request switched off, and the modem unplugged while the SIM holds
// the switch: the modem's loss ends the switch and its prompt (home shows no
// modem, the switch's PIN is never asked for again); the modem comes back
// powered up with its request still on and asks for its PIN once, as at any
// start; the way back from the settings leads home as before.
TEST_F(SimEndToEnd, AnUnplugWhileTheSimHoldsTheSwitchEndsItAndItsPrompt) {
    StartOnSimSettings("{\"pin_enabled\": true}");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PinRequestShows(true));
    ASSERT_TRUE(Control(R"({"op": "rules", "rules": [{"match": "CLCK=\"SC\",0", "delay_ms": 20000, "times": 1}]})"));
    const auto pinAsked = [&](const wxImage& s) { return IsPinScreen(s, true); };
    ASSERT_TRUE(ClickFrom(Row(0), pinAsked, [&](const wxImage& s) { return SimSettings(s); })) << "the PIN asked";
    TypeInto(kPinField, "1234");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Usable(s, kOkProbe); }));
    m_frame.Key(WXK_RETURN);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Sent(Quoted("+CLCK=\"SC\",0")) == 1; }, 60s))
        << "the switch never reached the SIM";
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return SimSettings(s); })) << "back on the SIM settings";
    m_frame.Save("1-switch-held-by-the-sim");

    kill(m_rig->Pid(), SIGUSR2);
    ASSERT_GE(m_rig->WaitLine("demorig: unplugged"), 0) << m_rig->Output();
    const auto homeWithoutModem = [&](const wxImage& s) {
        return Is(s, kTitle, kNavy) && Is(s, wxPoint(28, 76), kNavy) && Usable(s, kHomeStatistics);
    };
    ASSERT_TRUE(WaitSteady(homeWithoutModem, 60s)) << m_rig->Output();
    // Longer than the SIM holds the switch: no PIN screen comes back.
    EXPECT_FALSE(m_frame.WaitForShot([&](const wxImage& s) { return !homeWithoutModem(s); }, 25s))
        << Seen("after-unplug");
    m_frame.Save("2-unplugged-home");

    kill(m_rig->Pid(), SIGUSR1);
    ASSERT_GE(m_rig->WaitLine([](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0; }), 0)
        << m_rig->Output();
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return IsPinScreen(s, false) && OkAloneDisabled(s); }, 120s))
        << "the modem's own request at power-up\n" << m_rig->Output();
    m_frame.Save("3-pin-asked-at-power-up");
    TypeInto(kPinField, "1234");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkAloneEnabled(s); }));
    ASSERT_TRUE(Submit(kOkAlone, kOkAloneProbe, "1234", [&] { return Sim("sim") == "\"ready\""; }));
    const auto homeWithModem = [&](const wxImage& s) { return IsHome(s) && Is(s, wxPoint(28, 76), kDeep); };
    ASSERT_TRUE(WaitSteady(homeWithModem, 90s)) << m_rig->Output();
    EXPECT_FALSE(m_frame.WaitForShot([&](const wxImage& s) { return !homeWithModem(s); }, 10s))
        << Seen("after-replug");
    m_frame.Save("4-plugged-again-home");
    EXPECT_EQ(1u, Sent(Quoted("+CLCK=\"SC\",0"))) << "the switch was sent once, when the user asked";
    EXPECT_EQ("true", Sim("pin_enabled")) << "the switch never took";

    // The settings and the way back: Escape from the SIM settings, then from the list, leads home.
    OpenSimSettings();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PinRequestShows(true));
    m_frame.Save("5-sim-settings-again");
    m_frame.Key(WXK_ESCAPE);
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Is(s, kThumbTop, kMuted) || Is(s, kThumbBottom, kMuted); }))
        << "the settings list";
    m_frame.Key(WXK_ESCAPE);
    EXPECT_TRUE(WaitSteady(homeWithModem)) << "home";
    m_frame.Save("6-home");
}

TEST_F(SimEndToEnd, SimSettingsChangeThePinAndSwitchItsRequest) {
    StartOnSimSettings("{\"pin_enabled\": true}");
    if (HasFatalFailure()) return;
    // The switch reads the SIM: the PIN is asked.
    ASSERT_TRUE(PinRequestShows(true));
    m_frame.Save("1-sim-settings");

    // PIN change: the old PIN, the new one twice.
    ASSERT_TRUE(ClickFrom(
        Row(1), [&](const wxImage& s) { return IsPukScreen(s) && OkDisabled(s); },
        [&](const wxImage& s) { return SimSettings(s); }))
        << "the PIN change screen";
    m_frame.Save("2-pin-change");
    // A wrong current PIN: the error screen, whose OK comes back to empty fields.
    TypeInto(kPukField, "1111");
    TypeInto(kNewPinField, "4321");
    TypeInto(kRepeatPinField, "4321");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return OkEnabled(s); }));
    const auto errorScreen = [&](const wxImage& s) {
        return Is(s, kPukFieldProbe, kPanel) && Is(s, kRepeatFieldProbe, kPanel) && OkEnabled(s);
    };
    ASSERT_TRUE(Submit(kOk, kOkProbe, "1111", [&] { return errorScreen(TestSupport::GrabScreen()); }))
        << "the error screen";
    ASSERT_TRUE(WaitSteady(errorScreen)) << "the error screen";
    m_frame.Save("2-pin-change-refused");
    EXPECT_EQ("\"1234\"", Sim("pin"));
    EXPECT_EQ("2", Sim("pin_retries"));
    ASSERT_TRUE(ClickFrom(
        kOk, [&](const wxImage& s) { return IsPukScreen(s) && OkDisabled(s); }, errorScreen))
        << "the PIN change screen again";
    TypeInto(kPukField, "1234");
    TypeInto(kNewPinField, "4321");
    TypeInto(kRepeatPinField, "4322");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Is(s, kOkProbe, kLine, 10); })) << "confirmation differs";
    EraseLast(kRepeatPinField);
    m_frame.TypeText("1");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Usable(s, kOkProbe); }));
    ASSERT_TRUE(Submit(kOk, kOkProbe, "1234", [&] { return Sim("pin") == "\"4321\""; }));
    ASSERT_TRUE(PinRequestShows(true)) << "back on the SIM settings";
    m_frame.Save("3-pin-changed");

    // The switch off: it asks for the (new) PIN; Cancel changes nothing.
    const auto pinAsked = [&](const wxImage& s) { return IsPinScreen(s, true); };
    ASSERT_TRUE(ClickFrom(Row(0), pinAsked, [&](const wxImage& s) { return SimSettings(s); })) << "the PIN asked";
    m_frame.Save("4-pin-asked");
    ASSERT_TRUE(ClickFrom(kCancel, [&](const wxImage& s) { return SimSettings(s); }, pinAsked));
    ASSERT_TRUE(PinRequestShows(true));
    EXPECT_EQ("true", Sim("pin_enabled"));
    ASSERT_TRUE(ClickFrom(Row(0), pinAsked, [&](const wxImage& s) { return SimSettings(s); }));
    TypeInto(kPinField, "4321");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Usable(s, kOkProbe); }));
    ASSERT_TRUE(Submit(kOk, kOkProbe, "4321", [&] { return Sim("pin_enabled") == "false"; }));
    ASSERT_TRUE(PinRequestShows(false));
    m_frame.Save("5-pin-request-off");

    // And on again.
    ASSERT_TRUE(ClickFrom(Row(0), pinAsked, [&](const wxImage& s) { return SimSettings(s); }));
    TypeInto(kPinField, "4321");
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return Usable(s, kOkProbe); }));
    ASSERT_TRUE(Submit(kOk, kOkProbe, "4321", [&] { return Sim("pin_enabled") == "true"; }));
    ASSERT_TRUE(PinRequestShows(true));
    m_frame.Save("6-pin-request-on");
    EXPECT_EQ("\"4321\"", Sim("pin"));
    EXPECT_EQ("3", Sim("pin_retries")) << "the right PIN sent last";
}

}  // namespace
