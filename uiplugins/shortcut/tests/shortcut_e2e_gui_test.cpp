// A link thumbnail in the running dashboard, from the stage on the demo rig's
// fake machine inside the dial rig: the real dial-up back-end (wvdial) dials
// the simulated modem, and the reachability test's web host stands at the
// far end of the link it brings up. Clicked while disconnected, a link goes
// through the connection screens, which connect, and reaches the opener once
// connected; clicked while connected, it reaches the opener at once. The
// opener is a stand-in program on PATH that records its arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "RigDialSetUp.h"
#include "RigProcess.h"
#include "RigHomeScreen.h"
#include "RigScreen.h"
#include "testsupport/DialRig.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"
#include "toolkit/Network.h"

namespace {

using namespace std::chrono_literals;

using namespace RigHomeScreen;
// Places in the frame.
const wxPoint kBrowserButton(66, 550);             // the tool bar's plug-in browser button
// The browser's first row: the search link's thumbnail, with its icon's disc.
const wxPoint kSearchThumb = InScreen(200, 32);
const wxPoint kSearchDisc = InScreen(19, 32);
const wxPoint kNewsThumb = InScreen(200, 96);
const wxColour kSearchBlue(0x2F, 0x7F, 0xC1);

// The sample pack's English links of the first two thumbnails.
const char kSearchLink[] = "https://search.example.com/";
const char kNewsLink[] = "https://news.example.com/";

std::string Describe(const wxColour& c) {
    return "(" + std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue()) + ")";
}

std::string Opened(const std::string& link) { return "argc=1\narg=" + link + "\n"; }

class ShortcutEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_dir / "state.json"));
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/shortcut-e2e");
        // The stand-in opener: the count of its arguments, then one line each.
        mkdir((m_dir / "bin").c_str(), 0755);
        TestSupport::WriteFile(m_dir / "bin/xdg-open", "#!/bin/sh\nr=\"argc=$#\"\nfor a in \"$@\"; do r=\"$r\narg=$a\"; done\n"
                                                       "printf '%s\\n' \"$r\" >> \"" + OpenerLog() + "\"\n");
        chmod((m_dir / "bin/xdg-open").c_str(), 0755);
        const char* path = getenv("PATH");
        m_path = path ? path : "";
        setenv("PATH", (m_dir / "bin:" + m_path).c_str(), 1);
    }
    void TearDown() override {
        if (!m_path.empty()) setenv("PATH", m_path.c_str(), 1);
        TestSupport::GuiTest::TearDown();
    }

    std::string OpenerLog() const { return m_dir / "opened.txt"; }
    std::string Log() const { return TestSupport::ReadFile(OpenerLog()); }
    bool Shows(const wxPoint& at, const wxColour& colour) const {
        return m_frame.WaitForSteadyShot(
            [&](const wxImage& s) { return TestSupport::ColourNear(m_frame.At(s, at), colour); }, 120s);
    }
    wxColour Now(const wxPoint& at) const { return m_frame.At(TestSupport::GrabScreen(), at); }

    RigScreen::Frame m_frame;
    TestSupport::TempDir m_dir{"shortcut-e2e"};
    std::string m_path;
};

TEST_F(ShortcutEndToEnd, ALinkClickedWhileDisconnectedConnectsFirstThenOpensOnce) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--dial", "--web-host", Toolkit::Network::c_defaultHost, "--modem-args",
                    "--state " + (m_dir / "state.json"), "--", MOBILEDASH_PATH, "-apr", "standard", "-cache",
                    cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return l.rfind("demorig: web host ", 0) == 0; }, 0ms), 0)
        << rig.Output();

    // Home is the connection screen; the modem is ready to connect once its
    // Connect button comes alive.
    ASSERT_TRUE(Shows(kRing, kIdle)) << Describe(Now(kRing)) << rig.Output();
    ASSERT_TRUE(Shows(kButtonEdge, kEnabled)) << Describe(Now(kButtonEdge)) << rig.Output();
    m_frame.Save("0-home");
    const auto browser = [&](const wxImage& s) {
        return TestSupport::ColourNear(m_frame.At(s, kSearchDisc), kSearchBlue);
    };

    // The plug-in browser: its first thumbnail is the search link, enabled
    // for a modem with a data connection.
    ASSERT_TRUE(m_frame.ClickUntil(kBrowserButton, browser)) << Describe(Now(kSearchDisc)) << rig.Output();
    m_frame.Save("1-browser");
    EXPECT_EQ("", Log());

    // Disconnected, the web host does not answer: the connection screens
    // take the link, connect, and open it once connected.
    // Given again only while the browser still shows and nothing was opened.
    ASSERT_TRUE(m_frame.ClickUntil(
        kSearchThumb, [&](const wxImage& s) { return TestSupport::ColourNear(m_frame.At(s, kRing), kConnected); },
        [&](const wxImage& s) { return browser(s) && Log().empty(); }, 180s))
        << Describe(Now(kRing)) << rig.Output();
    m_frame.Save("2-connected");
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return Log().size() >= Opened(kSearchLink).size(); }, 60s))
        << Log() << rig.Output();
    EXPECT_EQ(Opened(kSearchLink), Log());
    // The simulated modem carries the call.
    const std::string status = RigScreen::ModemControl(info.control, "{\"op\": \"status\"}");
    EXPECT_NE(std::string::npos, status.find("\"in_call\": true")) << status;

    // Connected, the web host answers: the news link opens at once and the
    // browser stays.
    ASSERT_TRUE(m_frame.ClickUntil(kBrowserButton, browser)) << Describe(Now(kSearchDisc)) << rig.Output();
    const std::string both = Opened(kSearchLink) + Opened(kNewsLink);
    // Given again only while the opener was not called for it.
    ASSERT_TRUE(m_frame.ClickUntil(
        kNewsThumb, [&](const wxImage&) { return Log().size() >= both.size(); },
        [&](const wxImage&) { return Log() == Opened(kSearchLink); }))
        << Log() << rig.Output();
    // Each link once, one argument each: the search link was not opened
    // again by the later reports of the connection.
    EXPECT_EQ(both, Log());
    EXPECT_TRUE(Shows(kSearchDisc, kSearchBlue)) << Describe(Now(kSearchDisc));
    m_frame.Save("3-opened-at-once");

    // Ended while connected: the program hangs up on its way out and ends
    // (it used to wait for ever on the data call).
    ASSERT_EQ(0, kill(rig.Pid(), SIGTERM));
    EXPECT_EQ(0, rig.Finish(120s)) << rig.Output();
    EXPECT_EQ(both, Log());
}

}  // namespace
