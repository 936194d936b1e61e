// The running dashboard on the demo rig when the modem's AT ports stop
// answering while its network interface stays: the modem is lost, found again
// once the ports answer (the subscriber identity slow to come), and the
// program still closes promptly on SIGTERM. Checked in screenshots, in the
// program's log and on the simulated modem.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <wx/image.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// The sample pack's palette and places in the frame (400 x 580).
const wxColour kNavy(0x16, 0x32, 0x4F);       // title bar; the busy indicator while no modem
const wxColour kDeep(0x0F, 0x22, 0x36);       // the device panel, where the busy indicator was
const wxColour kTealLight(0x5F, 0xD3, 0xC4);  // a lit signal bar
const wxPoint kTitle(318, 20);
const wxPoint kBusy(28, 76);
wxPoint SignalBar(int bar) { return wxPoint(300 + 4 + 6 * bar + 2, 40 + 22 + 23); }

class SilentModemEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "dashboard-silent-e2e"));
        // Ports are checked often, so that silent ports are declared lost within seconds.
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }

    bool Is(const wxImage& shot, const wxPoint& p, const wxColour& c, int tolerance = 6) const {
        const unsigned char rgb[3] = {c.Red(), c.Green(), c.Blue()};
        return RigScreen::Frame::Near(m_frame.Bytes(shot, p), rgb, tolerance);
    }
    int LitBars(const wxImage& shot) const {
        int lit = 0;
        for (int bar = 0; bar < 5; ++bar) lit += Is(shot, SignalBar(bar), kTealLight, 30);
        return lit;
    }
    bool ModemShown(const wxImage& s, int bars) const {
        return Is(s, kTitle, kNavy) && Is(s, kBusy, kDeep) && LitBars(s) == bars;
    }
    bool NoModemShown(const wxImage& s) const { return Is(s, kTitle, kNavy) && Is(s, kBusy, kNavy); }

    // Waits for a steady look; a wait that fails leaves its screen as
    // failed-<step>.png and says what the probes saw.
    bool WaitSteady(const std::function<bool(const wxImage&)>& check, const std::string& step,
                    std::chrono::milliseconds limit) {
        if (m_frame.WaitForSteadyShot(check, limit)) return true;
        m_frame.Save("failed-" + step);
        const wxImage s = TestSupport::GrabScreen();
        std::cerr << "screen saved as failed-" << step << ".png; busy="
                  << m_frame.At(s, kBusy).GetAsString(wxC2S_HTML_SYNTAX).utf8_str().data()
                  << " bars=" << LitBars(s) << "\n";
        return false;
    }

    std::string Log() const { return RigScreen::ReadAll(m_info.Log()); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    bool Control(const std::string& request) const {
        return RigScreen::ModemControl(m_info.control, request).find("\"ok\": true") != std::string::npos;
    }
    // How often the modem was sent exactly `command`.
    size_t Sent(const std::string& command) const {
        const std::string reply = RigScreen::ModemControl(m_info.control, "{\"op\": \"commands\"}");
        const std::string quoted = "\"" + command + "\"";
        size_t n = 0;
        for (size_t at = reply.find(quoted); at != std::string::npos; at = reply.find(quoted, at + 1)) ++n;
        return n;
    }
    // The program: demorig's child running the dashboard.
    pid_t ProgramPid() const {
        DIR* proc = opendir("/proc");
        if (!proc) return -1;
        pid_t found = -1;
        while (dirent* e = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (*end != '\0' || pid <= 0) continue;
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            // "pid (name) state ppid ...": the name may hold blanks, the last ')' ends it.
            const size_t close = line.rfind(')');
            if (close == std::string::npos || line.substr(line.find('(') + 1, close - line.find('(') - 1) != "mobiledash")
                continue;
            char state = 0;
            long ppid = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == m_rig->Pid())
                found = static_cast<pid_t>(pid);
        }
        closedir(proc);
        return found;
    }

    // True when every thread of `pid` is asleep: the program waits on
    // something (a port, a timer, a lock) rather than working or waiting for a
    // processor, which a loaded machine stretches. False once it is gone.
    static bool AllAsleep(pid_t pid) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) return false;
        int threads = 0;
        bool asleep = true;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream stat(tasks + "/" + e->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size()) continue;
            ++threads;
            asleep = asleep && line[close + 2] == 'S';
        }
        closedir(dir);
        return asleep && threads > 0;
    }

    TestSupport::TempDir m_cache{"silent-e2e-cache"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_info;
    std::unique_ptr<RigProcess> m_rig;
};

// The AT ports go silent while the network interface stays: the dashboard
// loses the modem (its network interface alone keeps nothing). They answer
// again, the subscriber identity slowly: the modem is found again with what it
// now reports, and SIGTERM still ends the program, never held 5 s on anything
// nor busy for half a minute.
TEST_F(SilentModemEndToEnd, AtPortsSilentThenBackLoseAndFindTheModemAndTheProgramStillCloses) {
    m_rig.reset(new RigProcess(
        {"--plug-after", "3", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", m_cache.Path()}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();

    // The modem with both AT ports and the network interface; 20 of 31 lights three bars.
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return ModemShown(s, 3); }, "modem", 180s))
        << m_rig->Output() << Log();
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return LogHas("/ttyACM0") && LogHas("/ttyACM1") && LogHas("p: usb0"); }, 120s))
        << Log();
    m_frame.Save("1-modem");

    ASSERT_TRUE(Control("{\"op\": \"silent\", \"on\": true}"));
    EXPECT_TRUE(WaitSteady([&](const wxImage& s) { return NoModemShown(s); }, "no-modem", 180s))
        << "the modem still shown with its AT ports silent\n" << Log();
    m_frame.Save("2-no-modem");
    EXPECT_TRUE(LogHas("has no AT port left")) << Log();

    // The identity comes late: a new device's initialisation waits on it
    // while the modem's other answers flow.
    const size_t identities = Sent("AT+CIMI");
    ASSERT_TRUE(Control(
        R"({"op": "rules", "rules": [{"match": "^AT\\+CIMI$", "reply": ["208011234567890"], "delay_ms": 1500}]})"));
    ASSERT_TRUE(Control("{\"op\": \"set\", \"key\": \"rssi\", \"value\": 31}"));
    ASSERT_TRUE(Control("{\"op\": \"silent\", \"on\": false}"));
    EXPECT_TRUE(WaitSteady([&](const wxImage& s) { return ModemShown(s, 4); }, "modem-again", 180s))
        << "the modem not found again\n" << Log();
    m_frame.Save("3-modem-again");
    EXPECT_GT(Sent("AT+CIMI"), identities) << "the modem found again without being initialised anew";

    const pid_t program = ProgramPid();
    ASSERT_GT(program, 0) << m_rig->Output();
    int ended = 0;
    for (const std::string& l : m_rig->Lines()) ended += l.rfind("demorig: program exited with status ", 0) == 0;
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(0, kill(program, SIGTERM));
    // demorig reports the exit once it has reaped the program: never earlier
    // than the exit. Meanwhile the time the program spends with every thread
    // asleep is what a close held by the modem (a silent port's read, a
    // delayed answer) or by a lock adds; the close's own work, and the
    // sanitizer's check at exit, take longer on a loaded machine and are not
    // counted.
    bool gone = false;
    std::chrono::steady_clock::duration waiting{};
    auto sampled = signalled;
    bool asleep = false;
    while (!(gone = RigScreen::ProgramEnded(*m_rig, ended, 20ms)) &&
           std::chrono::steady_clock::now() - signalled < 120s) {
        const auto now = std::chrono::steady_clock::now();
        if (asleep) waiting += now - sampled;
        sampled = now;
        asleep = AllAsleep(program);
    }
    const auto took = std::chrono::steady_clock::now() - signalled;
    // A program that hangs is not left running past the test.
    if (!gone) kill(program, SIGKILL);
    ASSERT_TRUE(gone) << "no end after SIGTERM\n" << m_rig->Output();
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    EXPECT_LT(waiting, 5s) << "waited " << ms(waiting) << " ms of the close, which took " << ms(took) << " ms";
    // Busy or not, a close is bounded by the clock too, with room for a
    // loaded two-core machine.
    EXPECT_LT(took, 30s) << "the close took " << ms(took) << " ms, " << ms(waiting) << " ms of it waiting";
    EXPECT_GE(m_rig->WaitLine("demorig: program exited with status 0", 1s), 0) << m_rig->Output();
    m_frame.Save("4-closed");
    EXPECT_FALSE(Is(TestSupport::GrabScreen(), kTitle, kNavy)) << "the frame stayed";
}

// SIGTERM while the modem holds the answer to an SMS read for a minute: the
// close cuts the read short, the program ends long before the answer with
// nothing left running on the lost ports, and its log is whole.
TEST_F(SilentModemEndToEnd, ACloseDuringAHeldSmsReadEndsBeforeTheAnswer) {
    m_rig.reset(new RigProcess(
        {"--plug-after", "3", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", m_cache.Path()}));
    ASSERT_TRUE(RigScreen::ReadRigInfo(*m_rig, m_info)) << m_rig->Output();
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) { return ModemShown(s, 3); }, "modem", 180s))
        << m_rig->Output() << Log();
    // The SMS store polls the modem's memories every second.
    ASSERT_TRUE(Control(R"({"op": "rules", "rules": [{"match": "^AT\\+CMGR=", "delay_ms": 60000}]})"));
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return RigScreen::ModemControl(m_info.control, R"({"op": "status"})").find("\"answering\": true") !=
                   std::string::npos;
        },
        120s))
        << Log();
    m_frame.Save("1-sms-read-held");

    const pid_t program = ProgramPid();
    ASSERT_GT(program, 0) << m_rig->Output();
    int ended = 0;
    for (const std::string& l : m_rig->Lines()) ended += l.rfind("demorig: program exited with status ", 0) == 0;
    // Opened now: the rig removes the program's folders with its end.
    std::ifstream log(m_info.Log(), std::ios::binary);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(0, kill(program, SIGTERM));
    const bool gone = RigScreen::ProgramEnded(*m_rig, ended, 120s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (!gone) kill(program, SIGKILL);
    ASSERT_TRUE(gone) << "no end after SIGTERM\n" << m_rig->Output();
    // The answer would come after a minute; room is left for a loaded machine.
    EXPECT_LT(took, 40s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_EQ(std::string::npos, text.str().find("still runs on a lost port")) << text.str();
    EXPECT_EQ(std::string::npos, text.str().find("left running")) << text.str();
    EXPECT_NE(std::string::npos, text.str().find("RestartProcessFinish")) << "the log lacks the close's own lines";
    EXPECT_GE(m_rig->WaitLine("demorig: program exited with status 0", 1s), 0) << m_rig->Output();
}

}  // namespace
