// The settings of the common screens in the running dashboard, on the demo
// rig's fake machine with the simulated modem: network type, flight mode,
// operator scan and choice, About, and a change of language that restarts
// the program. Driven with real mouse input; the modem's state is read from
// the simulator's control socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <wx/image.h>
#include <wx/uiaction.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// The sample pack's frame, 400x580, centred on the 1024x768 screen; screens
// sit at y 112 in it, their list at y 56, rows 48 high; OK and Cancel below.
const wxPoint kFrame((1024 - 400) / 2, (768 - 580) / 2);
const int kScreenY = 112;
const wxColour kNavy(0x16, 0x32, 0x4F);
const wxColour kDeep(0x0F, 0x22, 0x36);
const wxColour kTeal(0x1F, 0xA8, 0x96);    // an enabled push button
const wxColour kMuted(0x7B, 0x8A, 0x99);   // the list's scroll thumb
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a push button under the pointer
const wxColour kPanel(0xF3, 0xF6, 0xF9);   // a screen's own background
const wxColour kWhite(255, 255, 255);      // a list's rows
const wxPoint kTitle(318, 20);
const wxPoint kBusy(28, 76);
const wxPoint kSettingsButton(378, 550);   // the last button of the tool bar
const wxPoint kOk(280, kScreenY + 370);
const wxPoint kBack(200, kScreenY + 370);  // the lists' single button
const wxPoint kOkProbe(310, kScreenY + 360);  // right of the lists' single button
const wxPoint kClose(376, 20);
const wxPoint kThumbTop(395, kScreenY + 56 + 10);
const wxPoint kThumbBottom(395, kScreenY + 56 + 270);
const wxPoint kCancelProbe(70, kScreenY + 360);  // inside Cancel, left of its label
const wxPoint kFlightMark(358, kScreenY + 56 + 48 * 2 + 18);  // the flight mode row's check box
const wxPoint kFirstRowEnd(360, kScreenY + 56 + 24);  // right of a first row's label

wxPoint Row(int index) { return wxPoint(120, kScreenY + 56 + 48 * index + 24); }
// A choice row's check box, inside its edge: teal once the row is chosen.
wxPoint Mark(int index) { return wxPoint(378, kScreenY + 56 + 48 * index + 18); }

wxColour At(const wxImage& shot, const wxPoint& p) {
    return TestSupport::PixelAt(shot, kFrame.x + p.x, kFrame.y + p.y);
}

bool Shows(const wxPoint& p, const wxColour& colour) {
    wxImage shot = TestSupport::GrabScreen();
    return shot.IsOk() && TestSupport::ColourNear(At(shot, p), colour);
}

void ClickAt(const wxPoint& p) {
    wxUIActionSimulator input;
    input.MouseMove(kFrame.x + p.x, kFrame.y + p.y);
    TestSupport::ProcessEvents();
    input.MouseClick();
    TestSupport::ProcessEvents();
}

class SettingsEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        m_shots = std::string(MD_TEST_OUTPUT_DIR) + "/settings-e2e";
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        mkdir(m_shots.c_str(), 0755);
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void Shot(const std::string& name) {
        TestSupport::SaveScreenshot(TestSupport::GrabScreen(), m_shots + "/" + name + ".png");
    }
    // The value of a state key of the simulated modem, as JSON text.
    std::string Sim(const std::string& key) {
        const std::string reply = RigScreen::ModemControl(m_control, "{\"op\": \"get\", \"key\": \"" + key + "\"}");
        const std::string mark = "\"value\": ";
        const size_t at = reply.find(mark);
        if (at == std::string::npos) return "";
        return reply.substr(at + mark.size(), reply.find_first_of(",}", at + mark.size()) - at - mark.size());
    }
    bool WaitFor(const std::function<bool()>& check, std::chrono::milliseconds limit = 60s) {
        return TestSupport::WaitForGui(check, limit);
    }
    // Waits for a screen's own look, the same on two grabs in a row, so that
    // the next input reaches that screen and not the one it replaces.
    bool WaitForLook(const std::function<bool(const wxImage&)>& look, std::chrono::milliseconds limit = 90s) {
        return m_frame.WaitForSteadyShot(look, limit);
    }
    static bool Is(const wxImage& s, const wxPoint& p, const wxColour& c) { return TestSupport::ColourNear(At(s, p), c); }
    // The settings list scrolled to its end: the scroll thumb at the foot.
    static bool SettingsEnd(const wxImage& s) { return Is(s, kThumbBottom, kMuted); }
    // The network settings: a short list without a scroll bar, a single Back button.
    static bool NetworkSettings(const wxImage& s) {
        return Is(s, kThumbTop, kWhite) && Is(s, kThumbBottom, kPanel) && Is(s, kOkProbe, kPanel);
    }
    // A choice with OK and Cancel, both enabled.
    static bool Choice(const wxImage& s) { return Is(s, kOkProbe, kTeal); }
    // A page without a list and with the Back button only (About).
    static bool Page(const wxImage& s) {
        return Is(s, kThumbTop, kPanel) && Is(s, kThumbBottom, kPanel) && Is(s, kOkProbe, kPanel);
    }
    // The restart question: text where a list has its first row, OK and Cancel.
    static bool Question(const wxImage& s) {
        return Is(s, kFirstRowEnd, kPanel) && (Is(s, kCancelProbe, kTeal) || Is(s, kCancelProbe, kTealLight));
    }
    // The window with its modem.
    static bool WindowWithModem(const wxImage& s) { return Is(s, kTitle, kNavy) && Is(s, kBusy, kDeep); }
    // An error screen: no list, a text where the list has its rows, OK and
    // Cancel (OK lighter under the pointer); its text is dark on the
    // screen's own background.
    static bool ErrorScreen(const wxImage& s) {
        if (!Is(s, kThumbTop, kPanel) || !Is(s, kCancelProbe, kTeal)) return false;
        if (!Is(s, kOkProbe, kTeal) && !Is(s, kOkProbe, kTealLight)) return false;
        int dark = 0;
        for (int y = kScreenY + 70; y < kScreenY + 190; ++y)
            for (int x = 20; x < 380; ++x) {
                const wxColour c = At(s, wxPoint(x, y));
                dark += c.Red() < 100 && c.Green() < 110 && c.Blue() < 120;
            }
        return dark > 200;
    }
    // The simulated modem's control socket, as the rig announces it.
    bool FindModemControl(RigProcess& rig) {
        const int simLine = rig.WaitLine([](const std::string& l) { return l.rfind("demorig: simulated modem ", 0) == 0; });
        if (simLine < 0) return false;
        const std::string& line = rig.Lines()[simLine];
        m_control = line.substr(line.rfind(' ') + 1);
        return true;
    }
    // A choice whose row `index` is the one chosen, so that OK takes it.
    static bool Chosen(const wxImage& s, int index, int rows) {
        if (!Choice(s)) return false;
        for (int i = 0; i < rows; ++i)
            if (!Is(s, Mark(i), i == index ? kTeal : kWhite)) return false;
        return true;
    }
    // The settings list scrolled to its end: the thumb dragged down in steps,
    // as a hand does (one jump can reach the program as a press and a
    // release only); again if the list did not follow.
    bool ScrollSettingsToEnd() {
        auto dragToEnd = [] {
            wxUIActionSimulator input;
            const int x = kFrame.x + 395, top = kFrame.y + kScreenY + 56 + 10, bottom = kFrame.y + kScreenY + 56 + 279;
            input.MouseMove(x, top);
            TestSupport::ProcessEvents();
            input.MouseDown();
            TestSupport::ProcessEvents();
            for (int y = top; y < bottom; y += 15) {
                input.MouseMove(x, y);
                TestSupport::ProcessEvents();
                std::this_thread::sleep_for(20ms);
            }
            input.MouseMove(x, bottom);
            TestSupport::ProcessEvents();
            input.MouseUp();
            TestSupport::ProcessEvents();
        };
        bool scrolled = false;
        for (int attempt = 0; attempt < 3 && !scrolled; ++attempt) {
            dragToEnd();
            scrolled = WaitFor([&] { return Shows(wxPoint(395, kScreenY + 56 + 270), kMuted); }, 20s);
        }
        return scrolled;
    }
    // From the window: the settings list scrolled to its end, then its network row.
    void OpenNetworkSettings() {
        ASSERT_TRUE(m_frame.ClickUntil(kSettingsButton, [](const wxImage& s) { return Is(s, kThumbTop, kMuted); }));
        ASSERT_TRUE(ScrollSettingsToEnd()) << "scrolled to its end";
        const wxPoint networkRow(120, kScreenY + 56 + 280 - 48 * 3 - 24);
        ASSERT_TRUE(m_frame.ClickUntil(networkRow, NetworkSettings, SettingsEnd));
    }
    RigScreen::Frame m_frame;
    std::string m_shots;
    std::string m_control;
};

// The arguments of the dashboard among the rig's children (the restarted one),
// blank-separated; empty while there is none.
std::string SuccessorArguments(pid_t rig) {
    std::ifstream children("/proc/" + std::to_string(rig) + "/task/" + std::to_string(rig) + "/children");
    for (pid_t child; children >> child;) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        std::string program, argument, line;
        std::getline(cmdline, program, '\0');
        if (program.size() < 10 || program.compare(program.size() - 10, 10, "mobiledash") != 0) continue;
        while (std::getline(cmdline, argument, '\0')) line += (line.empty() ? "" : " ") + argument;
        return line;
    }
    return std::string();
}

TEST_F(SettingsEndToEnd, NetworkFlightModeOperatorAboutAndLanguageRestart) {
    TestSupport::TempDir cache("settings-cache");
    RigProcess rig({"--follow-restart", "--plug-after", "4", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(FindModemControl(rig)) << rig.Output();
    // The window with its modem (a sanitizer build starting on a loaded machine).
    ASSERT_TRUE(WaitForLook(WindowWithModem, 120s)) << rig.Output();
    EXPECT_EQ("1", Sim("cfun"));

    // Settings: the common screens' four rows are the last of the list.
    Shot("0-home");
    const bool listed = m_frame.ClickUntil(kSettingsButton, [](const wxImage& s) { return Is(s, kThumbTop, kMuted); });
    Shot("1-settings-top");
    ASSERT_TRUE(listed) << "the settings list";
    ASSERT_TRUE(ScrollSettingsToEnd()) << "scrolled to its end";
    Shot("1-settings-end");
    // Bottom up: About, languages, SIM, network settings.
    auto lastRow = [](int fromEnd) { return wxPoint(120, kScreenY + 56 + 280 - 48 * fromEnd - 24); };

    // Network settings, network type 3G only.
    ASSERT_TRUE(m_frame.ClickUntil(lastRow(3), NetworkSettings, SettingsEnd));
    Shot("2-network-settings");
    ASSERT_TRUE(m_frame.ClickUntil(Row(1), Choice, NetworkSettings)) << "automatic preselected";
    // Choosing a row may be given twice.
    ASSERT_TRUE(m_frame.ClickUntil(Row(2), [](const wxImage& s) { return Chosen(s, 2, 3); }))  // automatic, 2G, 3G
        << "3G only chosen";
    Shot("3-network-type");
    ASSERT_TRUE(m_frame.ClickUntil(kOk, NetworkSettings, Choice)) << "back to the network settings";
    EXPECT_TRUE(WaitFor([&] { return Sim("nwmode") == "1"; })) << Sim("nwmode");

    // Flight mode on and off; the row takes the second click once its mark
    // shows the first one's answer.
    // A toggle: given again only while neither the mark nor the modem shows it.
    ASSERT_TRUE(m_frame.ClickUntil(
        Row(2), [](const wxImage& s) { return NetworkSettings(s) && Is(s, kFlightMark, kTeal); },
        [&](const wxImage& s) { return Is(s, kFlightMark, kWhite) && Sim("cfun") == "1"; }))
        << "flight mode marked";
    EXPECT_TRUE(WaitFor([&] { return Sim("cfun") == "4"; })) << Sim("cfun");
    Shot("4-flight-mode-on");
    ASSERT_TRUE(m_frame.ClickUntil(
        Row(2), [](const wxImage& s) { return NetworkSettings(s) && Is(s, kFlightMark, kWhite); },
        [&](const wxImage& s) { return Is(s, kFlightMark, kTeal) && Sim("cfun") == "4"; }))
        << "flight mode unmarked";
    EXPECT_TRUE(WaitFor([&] { return Sim("cfun") == "1"; })) << Sim("cfun");

    // Operators: the scan shows its progress (only seconds long: a loaded
    // machine may not show it on two grabs), then the list of four rows with
    // automatic chosen; Othernet by hand.
    // Given again only while the row shows no scan working.
    const wxPoint working(192, kScreenY + 56 + 24);
    const auto idleNetworkSettings = [&](const wxImage& s) { return NetworkSettings(s) && !Is(s, working, kNavy); };
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] {
            ClickAt(Row(0));
            Shot("5-operator-scan");
        },
        [](const wxImage& s) { return Chosen(s, 0, 4); }, idleNetworkSettings))
        << "the scan ends";
    Shot("6-operators");
    ASSERT_TRUE(m_frame.ClickUntil(Row(2), [](const wxImage& s) { return Chosen(s, 2, 4); }))  // automatic, Closednet, Othernet, Simnet
        << "Othernet chosen";
    // The row takes clicks again when the list is back and its working
    // indicator has gone.
    ASSERT_TRUE(m_frame.ClickUntil(kOk, idleNetworkSettings, [](const wxImage& s) { return Chosen(s, 2, 4); }));
    EXPECT_TRUE(WaitFor([&] { return Sim("operator") == "\"20802\""; })) << Sim("operator");
    // And back to automatic selection.
    ASSERT_TRUE(m_frame.ClickUntil(Row(0), [](const wxImage& s) { return Chosen(s, 0, 4); }, idleNetworkSettings))
        << "the scan ends";
    ASSERT_TRUE(m_frame.ClickUntil(kOk, idleNetworkSettings, [](const wxImage& s) { return Chosen(s, 0, 4); }));
    EXPECT_TRUE(WaitFor([&] { return Sim("operator") == "\"20801\""; })) << Sim("operator");
    Shot("7-network-settings-after");

    // About: the firmware revision read from the modem.
    ASSERT_TRUE(m_frame.ClickUntil(kBack, SettingsEnd, NetworkSettings));
    ASSERT_TRUE(m_frame.ClickUntil(lastRow(0), Page, SettingsEnd)) << "About";
    Shot("8-about");

    // French, accepted: the program restarts in French.
    ASSERT_TRUE(m_frame.ClickUntil(kBack, SettingsEnd, Page));
    ASSERT_TRUE(m_frame.ClickUntil(lastRow(1), Choice, SettingsEnd)) << "the language in use preselected";
    ASSERT_TRUE(m_frame.ClickUntil(Row(1), [](const wxImage& s) { return Choice(s) && Is(s, Mark(1), kTeal); }))
        << "French chosen";
    ASSERT_TRUE(m_frame.ClickUntil(kOk, Question, Choice)) << "the restart question";
    Shot("9-restart-question");
    // OK given again while the question shows.
    ClickAt(kOk);
    bool ended = false;
    for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
        ended = RigScreen::ProgramEnded(rig, 0, 30s);
        if (!ended && Question(TestSupport::GrabScreen())) ClickAt(kOk);
    }
    ASSERT_TRUE(ended) << rig.Output();
    ASSERT_GE(rig.WaitLine("demorig: program exited with status 0", 1s), 0) << rig.Output();
    // The successor runs with the options given, but the language: its
    // settings and statistics stay in the same folder.
    std::string successor;
    EXPECT_TRUE(WaitFor([&] { return !(successor = SuccessorArguments(rig.Pid())).empty(); }, 60s));
    EXPECT_EQ("-restart -apr standard -cache " + cache.Path(), successor);
    // The successor waits for its predecessor, then shows its window and
    // finds the modem again: a whole start-up, minutes on a loaded machine.
    ASSERT_TRUE(WaitForLook(WindowWithModem, 300s)) << rig.Output();
    Shot("10-restarted-in-french");
    ASSERT_TRUE(m_frame.ClickUntil(kSettingsButton, [](const wxImage& s) { return Is(s, kThumbTop, kMuted); }));
    Shot("11-settings-in-french");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// An operator the modem refuses ("+CME ERROR: 3" for a forbidden network):
// the error screen says so and names the choice, and the network settings
// come back on the choice still in force (Othernet, chosen before).
class OperatorRefusal : public SettingsEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(OperatorRefusal, TheRefusalIsToldAndTheRowKeepsTheChoiceInForce) {
    m_shots += std::string("/refusal-") + GetParam();
    mkdir(m_shots.c_str(), 0755);
    TestSupport::TempDir cache("settings-cache");
    RigProcess rig({"--plug-after", "4", "--", MOBILEDASH_PATH, "-apr", "standard", "-culture", GetParam(), "-cache",
                    cache.Path()});
    ASSERT_TRUE(FindModemControl(rig)) << rig.Output();
    ASSERT_TRUE(WaitForLook(WindowWithModem, 120s)) << rig.Output();
    ASSERT_NO_FATAL_FAILURE(OpenNetworkSettings());

    // Othernet by hand first: automatic, Closednet, Othernet, Simnet.
    const wxPoint working(192, kScreenY + 56 + 24);
    const auto idle = [&](const wxImage& s) { return NetworkSettings(s) && !Is(s, working, kNavy); };
    ASSERT_TRUE(m_frame.ClickUntil(Row(0), [](const wxImage& s) { return Chosen(s, 0, 4); }, idle)) << "the scan ends";
    ASSERT_TRUE(m_frame.ClickUntil(Row(2), [](const wxImage& s) { return Chosen(s, 2, 4); })) << "Othernet chosen";
    ASSERT_TRUE(m_frame.ClickUntil(kOk, idle, [](const wxImage& s) { return Chosen(s, 2, 4); }));
    ASSERT_TRUE(WaitFor([&] { return Sim("operator") == "\"20802\""; })) << Sim("operator");
    // The operator row once it reads Othernet.
    const wxRect operatorRow(16, kScreenY + 56 + 4, 340, 40);
    wxImage othernet;
    ASSERT_TRUE(WaitForLook([&](const wxImage& s) {
        othernet = s;
        return idle(s);
    }));
    Shot("1-othernet");

    // Closednet: refused.
    ASSERT_TRUE(m_frame.ClickUntil(Row(0), [](const wxImage& s) { return Chosen(s, 0, 4); }, idle)) << "the scan ends";
    ASSERT_TRUE(m_frame.ClickUntil(Row(1), [](const wxImage& s) { return Chosen(s, 1, 4); })) << "Closednet chosen";
    Shot("2-closednet-chosen");
    // The error screen: no list, a text where the list has its rows, OK and
    // Cancel; its text is dark on the screen's own background.
    const bool told = m_frame.ClickUntil(kOk, ErrorScreen, [](const wxImage& s) { return Chosen(s, 1, 4); }, 90s);
    Shot("3-refused");
    ASSERT_TRUE(told) << "no word of the refusal";
    EXPECT_EQ("\"20802\"", Sim("operator")) << "the modem stays on Othernet";

    // OK: back to the network settings, the row still on Othernet.
    ASSERT_TRUE(m_frame.ClickUntil(kOk, idle, ErrorScreen));
    EXPECT_TRUE(WaitForLook([&](const wxImage& s) { return idle(s) && m_frame.Differing(othernet, s, operatorRow) < 20; },
                            60s))
        << "the row does not show the choice in force";
    Shot("4-back-on-othernet");
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, OperatorRefusal, ::testing::Values("en", "fr"));

// A network type the modem refuses ("+CME ERROR: 3"): the error screen says
// so, as for an operator, and the row still reads the type in force.
class NetworkTypeRefusal : public SettingsEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(NetworkTypeRefusal, TheRefusalIsToldAndTheRowKeepsTheTypeInForce) {
    m_shots += std::string("/type-refusal-") + GetParam();
    mkdir(m_shots.c_str(), 0755);
    TestSupport::TempDir cache("settings-cache");
    RigProcess rig({"--plug-after", "4", "--", MOBILEDASH_PATH, "-apr", "standard", "-culture", GetParam(), "-cache",
                    cache.Path()});
    ASSERT_TRUE(FindModemControl(rig)) << rig.Output();
    ASSERT_TRUE(WaitForLook(WindowWithModem, 120s)) << rig.Output();
    ASSERT_NE(std::string::npos,
              RigScreen::ModemControl(m_control, R"({"op": "rules", "rules": [{"match": "^AT\\$NWMODE=", )"
                                                 R"("final": "+CME ERROR: 3"}]})")
                  .find("\"ok\": true"));
    ASSERT_NO_FATAL_FAILURE(OpenNetworkSettings());
    // The network type row once it reads the type in force (automatic).
    const wxRect typeRow(16, kScreenY + 56 + 48 + 4, 340, 40);
    wxImage automatic;
    ASSERT_TRUE(WaitForLook([&](const wxImage& s) {
        automatic = s;
        return NetworkSettings(s);
    }));
    Shot("1-network-settings");

    // 3G only: automatic, 2G, 3G.
    ASSERT_TRUE(m_frame.ClickUntil(Row(1), [](const wxImage& s) { return Chosen(s, 0, 3); }, NetworkSettings))
        << "automatic preselected";
    ASSERT_TRUE(m_frame.ClickUntil(Row(2), [](const wxImage& s) { return Chosen(s, 2, 3); })) << "3G only chosen";
    Shot("2-3g-chosen");
    const bool told = m_frame.ClickUntil(kOk, ErrorScreen, [](const wxImage& s) { return Chosen(s, 2, 3); }, 90s);
    Shot("3-refused");
    ASSERT_TRUE(told) << "no word of the refusal";
    EXPECT_EQ("0", Sim("nwmode")) << "the modem stays in automatic";

    // OK: back to the network settings, the row still on automatic.
    ASSERT_TRUE(m_frame.ClickUntil(kOk, NetworkSettings, ErrorScreen));
    EXPECT_TRUE(
        WaitForLook([&](const wxImage& s) { return NetworkSettings(s) && m_frame.Differing(automatic, s, typeRow) < 20; },
                    60s))
        << "the row does not show the type in force";
    Shot("4-back-on-automatic");
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, NetworkTypeRefusal, ::testing::Values("en", "fr"));

}  // namespace
