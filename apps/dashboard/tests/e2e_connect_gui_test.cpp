// The internet connection end to end: the dashboard from the stage on the
// demo rig's fake machine, inside the dial rig, so that the real dial-up
// back-end (wvdial) dials the simulated modem. Connect from the home screen
// goes through connecting to connected, traffic over the link shows in the
// live figures, and Disconnect goes back; the screen is probed at the
// connection icon's ring and every state is saved as a screenshot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/uiaction.h>

#include "RigDialSetUp.h"
#include "RigProcess.h"
#include "RigHomeScreen.h"
#include "RigScreen.h"
#include "testsupport/DialRig.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const wxPoint kFrame((1024 - 400) / 2, (768 - 580) / 2);
using namespace RigHomeScreen;
const wxColour kScreenBack(0xF3, 0xF6, 0xF9);
const wxPoint kStatistics = InScreen(200, 268);  // the month's Statistics button
const wxPoint kStatisticsEdge = InScreen(40, 262);  // inside it, left of its label
// The device panel's busy indicator, shown only while no modem is there.
const wxPoint kBusy(28, 76);
const wxColour kNavy(0x16, 0x32, 0x4F);

wxColour At(const wxImage& shot, const wxPoint& p) { return TestSupport::PixelAt(shot, kFrame.x + p.x, kFrame.y + p.y); }

bool Enabled(const wxImage& s, const wxPoint& p) {
    return TestSupport::ColourNear(At(s, p), kEnabled) || TestSupport::ColourNear(At(s, p), kEnabledOver);
}

// The connection icon's ring, and the device panel without a modem.
bool Idle(const wxImage& s) { return TestSupport::ColourNear(At(s, kRing), kIdle); }
bool Connected(const wxImage& s) { return TestSupport::ColourNear(At(s, kRing), kConnected); }
bool NoModem(const wxImage& s) { return TestSupport::ColourNear(At(s, kBusy), kNavy); }
// The connection button enabled, not under the pointer.
bool ButtonAlive(const wxImage& s) { return TestSupport::ColourNear(At(s, kButtonEdge), kEnabled); }
bool Dialled(const RigScreen::RigInfo& info) {
    return RigScreen::ModemControl(info.control, "{\"op\": \"commands\"}").find("ATD") != std::string::npos;
}
// Connect clicked until connected; given again only while the ring is idle
// and the modem has not been dialled.
bool ClickConnect(const RigScreen::Frame& frame, const RigScreen::RigInfo& info) {
    return frame.ClickUntil(
        kButton, [&](const wxImage& s) { return Connected(s) && Enabled(s, kButtonEdge); },
        [&](const wxImage& s) { return Idle(s) && !Dialled(info); }, 180s);
}

std::string Describe(const wxColour& c) {
    return "(" + std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue()) + ")";
}

// A /proc/PID/stat field (1-based, as proc(5) numbers them, from the 3rd).
unsigned long long StatField(pid_t pid, int field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string value;
    for (int i = 3; i <= field && rest >> value; ++i)
        if (i == field) return std::strtoull(value.c_str(), nullptr, 10);
    return 0;
}

// The program of that name started below `ancestor`; 0 when there is none.
pid_t FindBelow(pid_t ancestor, const std::string& name) {
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string c;
        if (!std::getline(comm, c) || c != name) continue;
        for (pid_t p = pid; p > 1; p = static_cast<pid_t>(StatField(p, 4)))
            if (p == ancestor) found = pid;
        if (found) break;
    }
    if (proc) closedir(proc);
    return found;
}

// A label of the pack's connection strings in `culture`; empty when missing.
std::string PackString(const std::string& culture, const std::string& key) {
    std::ifstream in(std::string(MD_PACK_DIR) + "/strings." + culture + "/iconnect.txt");
    const std::string start = key + " \"";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0 && line.size() > start.size() && line.back() == '"')
            return line.substr(start.size(), line.size() - start.size() - 1);
    return std::string();
}

// How wide the pack's bold texts of that "ptsize" (DejaVu Sans, which the
// skin draws one point smaller) draw `text`; 9 for the captions.
int CaptionWidth(const std::string& text, int ptsize = 9) {
    wxBitmap bitmap(400, 40);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxFont(ptsize - 1, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "DejaVu Sans"));
    return dc.GetTextExtent(wxString::FromUTF8(text.c_str())).GetWidth();
}

// An image of the pack.
wxImage PackImage(const std::string& name) {
    wxImage image(std::string(MD_PACK_DIR) + "/graphics/" + name);
    if (!image.IsOk()) image.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
    return image;
}

// The columns of a band (frame coordinates) that hold ink: pixels away from
// the screen's back colour.
struct Ink {
    int left = -1, right = -1;
    int Width() const { return left < 0 ? 0 : right - left + 1; }
};
Ink InkIn(const wxImage& shot, const wxRect& band) {
    Ink ink;
    for (int x = band.GetLeft(); x <= band.GetRight(); ++x)
        for (int y = band.GetTop(); y <= band.GetBottom(); ++y)
            if (!TestSupport::ColourNear(At(shot, wxPoint(x, y)), kScreenBack, 30)) {
                if (ink.left < 0) ink.left = x;
                ink.right = x;
                break;
            }
    return ink;
}

class ConnectEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_state / "state.json"));
        m_shots = std::string(MD_TEST_OUTPUT_DIR) + "/connect-e2e";
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        mkdir(m_shots.c_str(), 0755);
    }
    void Save(const wxImage& shot, const std::string& name) {
        TestSupport::SaveScreenshot(shot, m_shots + "/" + name + ".png");
    }
    // Connect clicked once the button comes alive.
    static void ConnectOnceReady(const RigScreen::Frame& frame, RigProcess& rig, const RigScreen::RigInfo& info) {
        wxImage shot;
        frame.WaitForSteadyShot(ButtonAlive, 120s, &shot);
        ASSERT_TRUE(ButtonAlive(shot)) << rig.Output();
        ASSERT_TRUE(ClickConnect(frame, info)) << rig.Output() << RigScreen::ReadAll(info.Log());
    }
    std::string m_shots;
    TestSupport::TempDir m_state{"connect-e2e"};
};

TEST_F(ConnectEndToEnd, ConnectFromTheHomeScreenThenDisconnect) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;
    const auto status = [&] { return RigScreen::ModemControl(info.control, "{\"op\": \"status\"}"); };

    // Home is the connection plug-in's main screen; the modem is plugged.
    wxImage shot;
    frame.WaitForShot([](const wxImage& s) { return TestSupport::ColourNear(At(s, kRing), kIdle); }, 120s, &shot);
    Save(shot, "0-home");
    ASSERT_TRUE(TestSupport::ColourNear(At(shot, kRing), kIdle)) << Describe(At(shot, kRing)) << rig.Output();
    // The Connect button comes alive once the modem is ready and has its
    // operator's profile as default.
    frame.WaitForSteadyShot(ButtonAlive, 90s, &shot);
    Save(shot, "1-main");
    ASSERT_TRUE(ButtonAlive(shot)) << Describe(At(shot, kButtonEdge)) << rig.Output();
    // The tool bar's Internet button, enabled for a modem with data (told to
    // the buttons on their own, maybe after Connect), beside the other
    // plug-ins' buttons and not over any of them.
    const char* const others[] = {"tb_browser_n.png", "tb_sms_n.png", "tb_contacts_n.png", "tb_home_n.png"};
    wxPoint internet, places[4];
    const bool found = frame.WaitForShot(
        [&](const wxImage& s) {
            if (!frame.FindOnToolbar(s, PackImage("tb_iconnect_n.png"), internet)) return false;
            for (int i = 0; i < 4; ++i)
                if (!frame.FindOnToolbar(s, PackImage(others[i]), places[i])) return false;
            return true;
        },
        30s, &shot);
    Save(shot, "1-toolbar");
    ASSERT_TRUE(found) << "no Internet button, or another button missing";
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(std::abs(places[i].x - internet.x), 44) << others[i] << " at " << places[i].x << ", Internet at "
                                                          << internet.x;

    // Connected, and Disconnect takes clicks. Connect is given again only
    // while the ring is idle and the modem has not been dialled.
    ClickConnect(frame, info);
    shot = TestSupport::GrabScreen();
    ASSERT_TRUE(TestSupport::ColourNear(At(shot, kRing), kConnected)) << Describe(At(shot, kRing)) << rig.Output();
    Save(shot, "2-connected");
    // The Internet button is drawn selected while the call is up.
    wxPoint selected;
    EXPECT_TRUE(frame.WaitForShot(
        [&](const wxImage& s) { return frame.FindOnToolbar(s, PackImage("tb_iconnect_s.png"), selected); }, 30s))
        << "the Internet button is not selected while connected";
    EXPECT_EQ(internet.x, selected.x);

    // Traffic over the link: the live figures move.
    const wxImage beforeTraffic = TestSupport::GrabScreen();
    kill(rig.Pid(), SIGWINCH);
    EXPECT_GE(rig.WaitLine("demorig: traffic sent through ppp0"), 0) << rig.Output();
    // For the screenshot: the figures' next refresh after the traffic.
    frame.WaitForSteadyShot(
        [&](const wxImage& s) { return frame.Differing(beforeTraffic, s, wxRect(0, 112, 400, 408)) > 0; }, 30s);
    Save(TestSupport::GrabScreen(), "3-traffic");

    // The benchmark (uiplugins/connect/bench/connected-cpu.sh): the
    // dashboard's processor time while the connected screen refreshes.
    if (const char* seconds = getenv("MD_BENCH_CONNECTED_SECONDS")) {
        const pid_t dashboard = FindBelow(rig.Pid(), "mobiledash");
        ASSERT_GT(dashboard, 0);
        const int span = std::max(1, std::atoi(seconds));
        const long ticks = sysconf(_SC_CLK_TCK);
        const unsigned long long before = StatField(dashboard, 14) + StatField(dashboard, 15);
        std::this_thread::sleep_for(std::chrono::seconds(span));
        const unsigned long long used = StatField(dashboard, 14) + StatField(dashboard, 15) - before;
        printf("connected screen shown %d s: dashboard used %.2f s of processor time, %.2f %% of one core\n", span,
               double(used) / ticks, 100.0 * double(used) / ticks / span);
    }

    // Idle again, and the month's Statistics take clicks. Disconnect is
    // given again only while it takes clicks and the call is up.
    frame.ClickUntil(
        kButton, [&](const wxImage& s) { return Idle(s) && Enabled(s, kStatisticsEdge); },
        [&](const wxImage& s) {
            return Connected(s) && Enabled(s, kButtonEdge) && status().find("\"in_call\": true") != std::string::npos;
        });
    shot = TestSupport::GrabScreen();
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kRing), kIdle)) << Describe(At(shot, kRing)) << rig.Output();
    EXPECT_TRUE(Enabled(shot, kStatisticsEdge)) << Describe(At(shot, kStatisticsEdge));
    Save(shot, "4-disconnected");
    EXPECT_TRUE(frame.WaitForShot(
        [&](const wxImage& s) { return frame.FindOnToolbar(s, PackImage("tb_iconnect_n.png"), selected); }, 30s))
        << "the Internet button still selected once disconnected";

    // The month's statistics, with the connection just ended: a screen
    // without the connection icon.
    frame.ClickToScreen(kStatistics, [](const wxImage& s) { return TestSupport::ColourNear(At(s, kRing), kScreenBack); });
    shot = TestSupport::GrabScreen();
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kRing), kScreenBack)) << Describe(At(shot, kRing));
    Save(shot, "5-statistics");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// Home and at once Settings, while the connection's statuses change (coming
// up, then going down): the settings menu, asked for last, stays once the
// program has done all the clicks led to.
TEST_F(ConnectEndToEnd, HomeThenSettingsAtOnceEndsOnSettingsWhileTheStatusChanges) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;
    const wxPoint settings(378, 550), homeButton(22, 550);
    // The settings menu: its list's scroll thumb.
    const wxPoint thumb(395, 112 + 56 + 10);
    const auto menu = [&](const wxImage& s) { return TestSupport::ColourNear(At(s, thumb), wxColour(0x7B, 0x8A, 0x99)); };
    const auto settled = [] { return TestSupport::WaitFor([] { return RigScreen::Frame::ProgramsSettled(); }, 60s); };
    int round = 0;
    // Both clicks given once each, back to back; what shows once the program
    // has settled is the menu, and still is a moment later.
    const auto homeThenSettings = [&] {
        SCOPED_TRACE("round " + std::to_string(round));
        frame.ClickAt(homeButton);
        frame.ClickAt(settings);
        wxImage shot;
        EXPECT_TRUE(frame.WaitForSteadyShot(menu, 60s, &shot)) << Describe(At(shot, thumb));
        EXPECT_TRUE(settled());
        shot = TestSupport::GrabScreen();
        Save(shot, "home-settings-" + std::to_string(round++));
        EXPECT_TRUE(menu(shot)) << Describe(At(shot, thumb)) << rig.Output();
    };

    wxImage shot;
    frame.WaitForSteadyShot(ButtonAlive, 120s, &shot);
    ASSERT_TRUE(ButtonAlive(shot)) << rig.Output();
    // Connect, taken once the ring leaves idle; given again only while the
    // modem has not been dialled.
    ASSERT_TRUE(frame.ClickUntil(kButton, [](const wxImage& s) { return !Idle(s); },
                                 [&](const wxImage& s) { return Idle(s) && !Dialled(info); }));
    for (int i = 0; i < 3; ++i) homeThenSettings();

    // Home shows the call up; Disconnect, then the same while it goes down.
    ASSERT_TRUE(frame.ClickUntil(homeButton, [](const wxImage& s) { return Connected(s) && Enabled(s, kButtonEdge); },
                                 menu, 180s))
        << rig.Output();
    ASSERT_TRUE(frame.ClickUntil(kButton, [](const wxImage& s) { return !Connected(s); },
                                 [](const wxImage& s) { return Connected(s) && Enabled(s, kButtonEdge); }));
    for (int i = 0; i < 3; ++i) homeThenSettings();

    // Home at last: the call is down.
    ASSERT_TRUE(frame.ClickUntil(homeButton, [](const wxImage& s) { return Idle(s) && ButtonAlive(s); }, menu, 120s));
    Save(TestSupport::GrabScreen(), "home-settings-end");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// The network ends a call that was up while the messages are open: the
// screen that comes says that the connection has ended, not that connecting
// failed (its title is the "ended" one: the ink of the title's band is as
// wide as that title, ptsize 13 bold, and not as the failure's).
TEST_F(ConnectEndToEnd, ACallTheNetworkEndsIsToldAsEndedNotAsAFailedConnection) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-culture", "en", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;
    ASSERT_NO_FATAL_FAILURE(ConnectOnceReady(frame, rig, info));
    wxImage shot;
    Save(TestSupport::GrabScreen(), "ended-1-connected");

    // The messages, over the connected screen.
    wxPoint messages;
    ASSERT_TRUE(frame.FindOnToolbar(TestSupport::GrabScreen(), PackImage("tb_sms_n.png"), messages));
    ASSERT_TRUE(frame.ClickToScreen(messages, [](const wxImage& s) { return !Connected(s); }, 60s));
    frame.MoveTo(wxPoint(200, 60));
    Save(TestSupport::GrabScreen(), "ended-2-messages");

    ASSERT_NE(std::string::npos,
              RigScreen::ModemControl(info.control, "{\"op\": \"hangup\"}").find("\"ok\": true"));
    // The error screen: OK and Cancel, the title's band inked.
    const wxPoint ok(310, 112 + 360), cancel(70, 112 + 360);
    const wxRect titleBand(20, 112 + 18, 360, 26);
    const auto told = [&](const wxImage& s) {
        return Enabled(s, ok) && Enabled(s, cancel) && InkIn(s, titleBand).Width() > 40;
    };
    ASSERT_TRUE(frame.WaitForSteadyShot(told, 90s, &shot)) << RigScreen::ReadAll(info.Log());
    Save(shot, "ended-3-told");
    const std::string ended = PackString("en", "LB_ICONNECT_ENDED");
    ASSERT_FALSE(ended.empty()) << "no title for a call that ended";
    const int endedWidth = CaptionWidth(ended, 13);
    // The failure's title, from the pack's main strings.
    std::ifstream main(std::string(MD_PACK_DIR) + "/strings.en/main.txt");
    std::string failed;
    for (std::string line; std::getline(main, line);)
        if (line.rfind("LB_ICONNECT_ERROR \"", 0) == 0) failed = line.substr(19, line.size() - 20);
    ASSERT_GT(std::abs(CaptionWidth(failed, 13) - endedWidth), 20) << "titles too alike to be told apart";
    const Ink title = InkIn(shot, titleBand);
    EXPECT_NEAR(endedWidth, title.Width(), 4) << "the title shown is " << title.Width() << " pixels wide; \"" << ended
                                              << "\" is " << endedWidth << ", \"" << failed << "\" "
                                              << CaptionWidth(failed, 13);
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// A dialler in wvdial's place that connects at once and, asked to stop,
// says it disconnects and ends only once the test has made `release`.
std::string WriteHeldDialler(const TestSupport::TempDir& dir, const std::string& release) {
    const std::string path = dir / "held-wvdial";
    TestSupport::WriteFile(path, "#!/bin/sh\n"
                                 "hangup() {\n"
                                 "  trap '' INT TERM\n"
                                 "  echo '--> Disconnecting at now' >&2\n"
                                 "  while [ ! -e '" + release + "' ]; do sleep 0.1; done\n"
                                 "  exit 0\n"
                                 "}\n"
                                 "trap hangup INT TERM\n"
                                 "echo '--> Initializing modem.' >&2\n"
                                 "echo '--> Modem initialized.' >&2\n"
                                 "echo '--> Carrier detected.  Waiting for prompt.' >&2\n"
                                 "echo 'CONNECT 7200000' >&2\n"
                                 "echo '--> Pid of pppd: 4242' >&2\n"
                                 "echo '--> local  IP address 10.64.64.64' >&2\n"
                                 "while :; do sleep 0.1; done\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Unplugged while connected: the modem's name, signal and battery leave the
// device panel at once, while the call is still ending (the dialler holds
// its end back until the panel has been seen without the modem).
TEST_F(ConnectEndToEnd, AnUnplugWhileConnectedClearsTheDevicePanelBeforeTheCallHasEnded) {
    TestSupport::TempDir cache("dashboard-cache");
    const std::string release = m_state / "release";
    const std::string dialler = WriteHeldDialler(m_state, release);
    RigProcess rig({"--dial", "--wvdial", dialler, "--modem-args", "--state " + (m_state / "state.json"), "--",
                    MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;

    wxImage shot;
    frame.WaitForSteadyShot(ButtonAlive, 120s, &shot);
    ASSERT_TRUE(ButtonAlive(shot)) << Describe(At(shot, kButtonEdge)) << rig.Output();
    ASSERT_FALSE(NoModem(shot));
    frame.ClickUntil(
        kButton, [&](const wxImage& s) { return Connected(s); }, [&](const wxImage& s) { return Idle(s); }, 180s);
    shot = TestSupport::GrabScreen();
    Save(shot, "unplug-1-connected");
    ASSERT_TRUE(Connected(shot)) << Describe(At(shot, kRing)) << rig.Output() << RigScreen::ReadAll(info.Log());

    kill(rig.Pid(), SIGUSR2);
    ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
    frame.WaitForSteadyShot(NoModem, 60s, &shot);
    Save(shot, "unplug-2-panel-cleared");
    const bool cleared = NoModem(shot);
    // Whatever was seen, the call may end now.
    TestSupport::WriteFile(release, "");
    EXPECT_TRUE(cleared) << Describe(At(shot, kBusy)) << RigScreen::ReadAll(info.Log());
    EXPECT_FALSE(Idle(shot)) << "the call had ended before the panel was looked at" << RigScreen::ReadAll(info.Log());

    frame.WaitForSteadyShot([&](const wxImage& s) { return Idle(s) && NoModem(s); }, 60s, &shot);
    Save(shot, "unplug-3-ended");
    EXPECT_TRUE(Idle(shot)) << Describe(At(shot, kRing)) << RigScreen::ReadAll(info.Log());
    EXPECT_TRUE(NoModem(shot)) << Describe(At(shot, kBusy));
}

// Connect takes as long as the modem and the link need: wvdial starts pppd
// once the modem says CONNECT, not after its own wait for a login prompt
// (30 s) that a packet data network never sends. The modem here waits for
// the host to open PPP, as many do: nothing on the line after CONNECT.
TEST_F(ConnectEndToEnd, ConnectedWithinSecondsOfTheClickNotAfterALoginPromptWait) {
    TestSupport::TempDir cache("dashboard-cache");
    TestSupport::WriteFile(m_state / "passive.json", "{\"apns\": [\"internet\"]}");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "passive.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;
    wxImage shot;
    frame.WaitForSteadyShot(ButtonAlive, 120s, &shot);
    ASSERT_TRUE(ButtonAlive(shot)) << Describe(At(shot, kButtonEdge)) << rig.Output();
    // Timed from the click that was taken (a click lost on a loaded machine
    // is given again while the modem has not been dialled).
    auto clicked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    ASSERT_TRUE(frame.GiveUntil(
        [&] {
            clicked = std::chrono::steady_clock::now();
            frame.ClickAt(kButton);
        },
        [&](const wxImage& s) {
            if (!Connected(s)) return false;
            if (took == std::chrono::steady_clock::duration{}) took = std::chrono::steady_clock::now() - clicked;
            return true;
        },
        [&](const wxImage& s) { return Idle(s) && !Dialled(info); },
        180s))
        << rig.Output() << RigScreen::ReadAll(info.Log());
    Save(TestSupport::GrabScreen(), "timed-connected");
    const double seconds = std::chrono::duration<double>(took).count();
    printf("click to connected: %.1f s\n", seconds);
    // Seconds on a loaded machine; the prompt wait alone would be 30.
    EXPECT_LT(seconds, 20.0) << RigScreen::ReadAll(info.Log());
    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

// Unplugged while connected with the real dialler: the home screen follows
// at once, without a modem and without the connected figures, and offers
// Connect again once the modem is back. The bus may take the network
// interface away well before the serial ports: the call's end then reaches
// home while the modem still seems there.
TEST_F(ConnectEndToEnd, AnUnplugWhileConnectedTakesHomeBackToNoModemThenConnectAfterTheReplug) {
    const struct {
        const char* order;
        const char* ttysLag;
    } unplugs[] = {{"all-at-once", "0"}, {"serial-ports-a-second-late", "1"}};
    for (const auto& unplug : unplugs) {
        SCOPED_TRACE(unplug.order);
        const std::string name = std::string("home-unplug-") + unplug.order + "-";
        TestSupport::TempDir cache("dashboard-cache");
        TestSupport::WriteFile(m_state / "passive.json", "{\"apns\": [\"internet\"]}");
        RigProcess rig({"--dial", "--ttys-lag", unplug.ttysLag, "--modem-args", "--state " + (m_state / "passive.json"),
                        "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
        RigScreen::RigInfo info;
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
        const RigScreen::Frame frame;
        const auto connectOffered = [&](const wxImage& s) {
            // The pointer may still be over Connect from the first click.
            return Idle(s) && !NoModem(s) && Enabled(s, kButtonEdge);
        };

        wxImage shot;
        frame.WaitForSteadyShot(connectOffered, 120s, &shot);
        ASSERT_TRUE(connectOffered(shot)) << Describe(At(shot, kButtonEdge)) << rig.Output();
        ASSERT_TRUE(ClickConnect(frame, info)) << rig.Output() << RigScreen::ReadAll(info.Log());
        Save(TestSupport::GrabScreen(), name + "1-connected");

        kill(rig.Pid(), SIGUSR2);
        ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
        frame.WaitForSteadyShot([&](const wxImage& s) { return Idle(s) && NoModem(s); }, 60s, &shot);
        Save(shot, name + "2-unplugged");
        EXPECT_TRUE(Idle(shot)) << "Home still shows the connection: " << Describe(At(shot, kRing))
                                << RigScreen::ReadAll(info.Log());
        EXPECT_TRUE(NoModem(shot)) << Describe(At(shot, kBusy));

        kill(rig.Pid(), SIGUSR1);
        int plugs = 0;  // the first is the plug before the program started
        ASSERT_GE(
            rig.WaitLine([&](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0 && ++plugs == 2; }), 0)
            << rig.Output();
        frame.WaitForSteadyShot(connectOffered, 120s, &shot);
        Save(shot, name + "3-replugged");
        EXPECT_TRUE(connectOffered(shot)) << Describe(At(shot, kRing)) << Describe(At(shot, kButtonEdge))
                                          << RigScreen::ReadAll(info.Log());
        kill(rig.Pid(), SIGTERM);
        rig.Finish(60s);
    }
}

// Connected, the screen's lower block shows this connection's duration and
// volume beside bars of the month that include it: each column has its own
// heading, in every culture, and neither is cut.
TEST_F(ConnectEndToEnd, TheConnectedScreenHeadsTheConnectionsFiguresAndTheMonthsBarsApart) {
    for (const char* culture : {"en", "fr"}) {
        SCOPED_TRACE(culture);
        TestSupport::TempDir cache("dashboard-cache");
        RigProcess rig({"--dial", "--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                        "standard", "-culture", culture, "-cache", cache.Path()});
        RigScreen::RigInfo info;
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
        const RigScreen::Frame frame;
        ASSERT_NO_FATAL_FAILURE(ConnectOnceReady(frame, rig, info));
        wxImage shot;
        // The pointer off the screen's texts.
        frame.MoveTo(wxPoint(200, 60));
        frame.WaitForSteadyShot(Connected, 30s, &shot);
        Save(shot, std::string("labels-connected-") + culture);

        // The headings' band, over the figures' column (x 24-143) and over
        // the bars' column (x 152-375).
        const Ink figures = InkIn(shot, wxRect(24, 112 + 240, 120, 20));
        const Ink bars = InkIn(shot, wxRect(152, 112 + 240, 224, 20));
        const std::string connection = PackString(culture, "LB_ICONNECT_THIS_CONNECTION");
        const std::string month = PackString(culture, "LB_ICONNECT_THIS_MONTH");
        ASSERT_FALSE(connection.empty()) << "no label for the connection's figures";
        EXPECT_NEAR(CaptionWidth(connection), figures.Width(), 4) << "over the figures: " << figures.left << "-"
                                                                  << figures.right << ", \"" << connection << "\"";
        EXPECT_NEAR(CaptionWidth(month), bars.Width(), 4) << "over the bars: " << bars.left << "-" << bars.right;
        // Whole: the ink ends before its column does.
        EXPECT_LT(figures.right, 24 + 120 - 1);
        EXPECT_LT(bars.right, 152 + 224 - 1);
        kill(rig.Pid(), SIGTERM);
        rig.Finish(60s);
    }
}

// Back on the home screen the focus is on its first button: every enabled
// button still shows its own colour, the lit one only under the pointer (a
// focused button drawn lit looked pale, as if disabled).
TEST_F(ConnectEndToEnd, BackHomeTheFocusedButtonLooksEnabledNotPale) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--modem-args", "--state " + (m_state / "state.json"), "--", MOBILEDASH_PATH, "-apr", "standard",
                    "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    const RigScreen::Frame frame;
    const auto home = [](const wxImage& s) { return TestSupport::ColourNear(At(s, kRing), kIdle); };
    const auto ready = [&](const wxImage& s) {
        return home(s) && TestSupport::ColourNear(At(s, kButtonEdge), kEnabled) &&
               TestSupport::ColourNear(At(s, kStatisticsEdge), kEnabled);
    };
    wxImage shot;
    frame.WaitForSteadyShot(ready, 120s, &shot);
    ASSERT_TRUE(ready(shot)) << Describe(At(shot, kButtonEdge)) << rig.Output();
    Save(shot, "focus-0-home");

    // To the settings and back with the tool bar.
    const wxPoint settings(378, 550), homeButton(22, 550);
    ASSERT_TRUE(frame.ClickUntil(settings, [&](const wxImage& s) { return !home(s); }, home));
    ASSERT_TRUE(frame.ClickUntil(homeButton, home, [&](const wxImage& s) { return !home(s); }));
    // The pointer away from every button: on the device panel.
    wxUIActionSimulator input;
    input.MouseMove(kFrame.x + 200, kFrame.y + 60);
    TestSupport::ProcessEvents();
    frame.WaitForSteadyShot(ready, 30s, &shot);
    Save(shot, "focus-1-back-home");
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kStatisticsEdge), kEnabled)) << Describe(At(shot, kStatisticsEdge));
    EXPECT_TRUE(ButtonAlive(shot)) << Describe(At(shot, kButtonEdge));

    // Under the pointer a button is lit.
    input.MouseMove(kFrame.x + kStatistics.x, kFrame.y + kStatistics.y);
    TestSupport::ProcessEvents();
    frame.WaitForShot([](const wxImage& s) { return TestSupport::ColourNear(At(s, kStatisticsEdge), kEnabledOver); },
                      30s, &shot);
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kStatisticsEdge), kEnabledOver)) << Describe(At(shot, kStatisticsEdge));
    Save(shot, "focus-2-pointer");

    kill(rig.Pid(), SIGTERM);
    rig.Finish(60s);
}

}  // namespace
