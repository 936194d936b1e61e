// The program's close in the running dashboard on the demo rig, timed from
// the user's act (SIGTERM or the close button) to the process's end, while
// the modem holds an answer the modem's initialisation waits for. Checked in
// screenshots, in the program's log and on the simulated modem.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/uiaction.h>

#include "RigClose.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using RigScreen::ReadAll;

// The sample pack's frame and its PIN screen (screens sit at y 112).
const int kScreenY = 112;
const wxColour kNavy(0x16, 0x32, 0x4F);  // the title bar
const wxColour kWhite(255, 255, 255);
const wxColour kPanel(0xF3, 0xF6, 0xF9);
const wxColour kTeal(0x1F, 0xA8, 0x96), kTealLight(0x5F, 0xD3, 0xC4), kTealDark(0x16, 0x82, 0x73);
const wxPoint kTitle(318, 20);
const wxPoint kClose(376, 20);
const wxPoint kPinField(200, kScreenY + 149), kPinFieldProbe(125, kScreenY + 149);
const wxPoint kPukFieldProbe(125, kScreenY + 127);
const wxPoint kPinOk(200, kScreenY + 370), kPinOkProbe(150, kScreenY + 370);

// The last line of a log that is not blank.
std::string LastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.find_first_not_of(" \r\t") != std::string::npos) last = line;
    return last;
}

// One step of the modem's initialisation whose answer the modem holds for a
// minute when the user closes the program.
struct HeldStep {
    const char* name;
    const char* state;  // the simulated modem's state at power-on
    const char* rule;   // holds the step's answer
    bool typePin;       // the user types the PIN first (the held answer is the entry's)
    bool closeButton;   // the act: the close button, else SIGTERM
};

void PrintTo(const HeldStep& step, std::ostream* os) { *os << step.name; }

const HeldStep kHeldSteps[] = {
    {"PinCheck", R"({"sim": "pin", "pin_enabled": true})",
     R"([{"match": "^AT\\+CPIN\\?$", "delay_ms": 60000}])", false, false},
    {"PinEntry", R"({"sim": "pin", "pin_enabled": true})",
     R"([{"match": "^AT\\+CPIN=", "delay_ms": 60000}])", true, true},
    {"Identity", R"({"sim": "ready"})", R"([{"match": "^AT\\+CIMI$", "delay_ms": 60000}])", false, false},
};

class CloseEndToEnd : public TestSupport::GuiTest, public ::testing::WithParamInterface<HeldStep> {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    bool Is(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 20) const {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }
    bool Usable(const wxImage& s, const wxPoint& p) const {
        return Is(s, p, kTeal) || Is(s, p, kTealLight) || Is(s, p, kTealDark);
    }
    bool PinScreen(const wxImage& s) const {
        return Is(s, kPinFieldProbe, kWhite, 6) && Is(s, kPukFieldProbe, kPanel, 6);
    }
    bool ModemHolds() const {
        return RigScreen::ModemControl(m_rig.control, R"({"op": "status"})").find("\"answering\": true") !=
               std::string::npos;
    }
    // The PIN typed on its screen and OK pressed: the modem has the entry.
    void EnterPin() {
        ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return PinScreen(s); }, 120s))
            << ReadAll(m_rig.Log());
        m_frame.Save("1-pin-screen");
        bool typed = false;
        for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
            m_frame.ClickAt(kPinField);
            m_frame.Key(WXK_END);
            for (int i = 0; i < 8; ++i) m_frame.Key(WXK_BACK);
            m_frame.TypeText("1234");
            typed = m_frame.WaitForSteadyShot([&](const wxImage& s) { return Usable(s, kPinOkProbe); }, 30s);
        }
        ASSERT_TRUE(typed) << "OK follows the PIN";
        ASSERT_TRUE(m_frame.ClickUntil(
            kPinOk, [&](const wxImage&) { return ModemHolds(); },
            [&](const wxImage& s) { return PinScreen(s) && !ModemHolds(); }))
            << ReadAll(m_rig.Log());
    }

    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
};

// The user closes the program while the modem holds, for a minute, the
// answer to the SIM's status check, to the PIN just typed or to the
// subscriber identity: the program ends within the close's 5 s, timed from
// the act, waiting on nothing longer, and its log ends on the close's own
// line, not on the initialisation it left.
TEST_P(CloseEndToEnd, WhileTheModemHoldsAnInitialisationsAnswerEndsWithinTheBound) {
    const HeldStep& step = GetParam();
    mkdir(MD_TEST_OUTPUT_DIR "/dashboard-close-e2e", 0755);
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR "/dashboard-close-e2e/held-") + step.name);
    TestSupport::TempDir root("close-e2e"), cache("close-e2e-cache");
    const std::string state = root / "state.json", rules = root / "rules.json";
    std::ofstream(state) << step.state;
    std::ofstream(rules) << step.rule;
    RigProcess rig({"--modem-args", "--state " + state + " --scenario " + rules, "--plug-after", "3", "--",
                    MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    if (step.typePin) {
        ASSERT_NO_FATAL_FAILURE(EnterPin());
    }
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ModemHolds(); }, 120s)) << ReadAll(m_rig.Log());
    m_frame.Save("2-answer-held");

    const pid_t program = RigClose::ProgramOf(rig);
    ASSERT_GT(program, 0) << rig.Output();
    // Opened now: the rig removes the program's folders with its end.
    std::ifstream log(m_rig.Log(), std::ios::binary);
    const RigClose::Timing close = RigClose::Follow(rig, program, [&] {
        if (step.closeButton)
            m_frame.ClickAt(kClose);
        else
            kill(program, SIGTERM);
    });
    ASSERT_TRUE(close.ended) << "no end after the close\n" << rig.Output();
    m_frame.Save("3-closed");
    EXPECT_FALSE(Is(TestSupport::GrabScreen(), kTitle, kNavy, 6)) << "the frame stayed";
    std::cout << step.name << ": the close took " << close.TookMs() << " ms, " << close.WaitingMs()
              << " ms of it waiting\n";
    // The answer comes after a minute: what the program waited for is the
    // close's own bound at most; its work, which a loaded machine stretches,
    // is bounded by the clock with room for a loaded two-core machine.
    EXPECT_LT(close.waiting, 5s) << step.name << ": waited " << close.WaitingMs() << " ms of "
                                 << close.TookMs() << " ms";
    EXPECT_LT(close.took, 30s) << step.name;
    EXPECT_GE(rig.WaitLine("demorig: program exited with status 0", 1s), 0) << rig.Output();
    std::ostringstream text;
    text << log.rdbuf();
    const std::string last = LastLine(text.str());
    EXPECT_TRUE(last.find("RestartProcessFinish") != std::string::npos ||
                last.find("Ending without the modules' teardown") != std::string::npos)
        << step.name << ": the log ends on\n" << last << "\n\n" << text.str();
}

INSTANTIATE_TEST_SUITE_P(HeldSteps, CloseEndToEnd, ::testing::ValuesIn(kHeldSteps),
                         [](const ::testing::TestParamInfo<HeldStep>& info) { return std::string(info.param.name); });

}  // namespace
