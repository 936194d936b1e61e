// The keyboard in the running dashboard, on the demo rig's fake machine with
// the simulated modem: where the focus is when the window opens, and Enter
// on a focused row of the settings menu. Real keys through the X server's
// test extension; every step is saved as a screenshot.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

}  // namespace
