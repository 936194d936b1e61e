// The program's close in the running dashboard on the demo rig, timed from
// the user's act (SIGTERM or the close button) to the process's end, while
// the modem holds an answer the modem's initialisation waits for; and a close
// that must leave a job running on a lost port, after that modem's message
// store handed over what a full disk kept from it; a close after the
// single-instance lock file went behind the program's back. Checked in
// screenshots, in the program's log, in the message store and on the
// simulated modem.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "RigHomeScreen.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "RigSmsScreens.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/SmallDisk.h"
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

// How often `part` is in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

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

class CloseEndToEnd : public TestSupport::GuiTest {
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

class HeldCloseEndToEnd : public CloseEndToEnd, public ::testing::WithParamInterface<HeldStep> {};

// The user closes the program while the modem holds, for a minute, the
// answer to the SIM's status check, to the PIN just typed or to the
// subscriber identity: the program ends within the close's 5 s, timed from
// the act, waiting on nothing longer, and its log ends on the close's own
// line, not on the initialisation it left.
TEST_P(HeldCloseEndToEnd, WhileTheModemHoldsAnInitialisationsAnswerEndsWithinTheBound) {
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

INSTANTIATE_TEST_SUITE_P(HeldSteps, HeldCloseEndToEnd, ::testing::ValuesIn(kHeldSteps),
                         [](const ::testing::TestParamInfo<HeldStep>& info) { return std::string(info.param.name); });

// The single-instance lock in `home`: the file that holds `program`'s pid
// (as wx writes it, in digits); empty when none does.
std::string LockFileOf(const std::string& home, pid_t program) {
    std::string found;
    if (DIR* d = opendir(home.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string path = home + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::ifstream file(path, std::ios::binary);
            std::string held;
            if (std::getline(file, held, '\0') && held == std::to_string(program)) found = path;
        }
        closedir(d);
    }
    return found;
}

// The program's single-instance lock file removed behind its back (a
// cleaner, a home folder mounted again), then the close, by SIGTERM or the
// close button: the program ends within the close's bound, timed from the act
// to its end, with no box left waiting for a click; its log notes the lock
// already gone, as no error.
class LockGoneCloseEndToEnd : public CloseEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(LockGoneCloseEndToEnd, EndsWithinTheBound) {
    const bool closeButton = GetParam();
    const std::string name = closeButton ? "close-button" : "sigterm";
    mkdir(MD_TEST_OUTPUT_DIR "/dashboard-close-e2e", 0755);
    m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR "/dashboard-close-e2e/lock-gone-") + name);
    TestSupport::TempDir cache("close-e2e-cache");
    RigProcess rig({"--plug-after", "3", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    pid_t program = -1;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return (program = RigClose::ProgramOf(rig)) > 0; }, 60s))
        << rig.Output();
    std::string lock;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return !(lock = LockFileOf(m_rig.home, program)).empty(); }, 60s))
        << "no lock file in " << m_rig.home;
    // The modem's home screen up: the program runs as a user meets it.
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return Is(s, kTitle, kNavy, 6) && Is(s, RigHomeScreen::kButtonEdge, RigHomeScreen::kEnabled);
        },
        120s))
        << ReadAll(m_rig.Log());
    m_frame.Save("1-running");
    ASSERT_EQ(0, unlink(lock.c_str())) << lock;

    // Opened now: the rig removes the program's folders with its end.
    std::ifstream log(m_rig.Log(), std::ios::binary);
    const RigClose::Timing close = RigClose::Follow(
        rig, program,
        [&] {
            if (closeButton)
                m_frame.ClickAt(kClose);
            else
                kill(program, SIGTERM);
        },
        60s);
    m_frame.Save("2-closed");
    ASSERT_TRUE(close.ended) << "still running 60 s after the close\n" << rig.Output();
    std::cout << name << ": the close took " << close.TookMs() << " ms, " << close.WaitingMs()
              << " ms of it waiting\n";
    // Nothing was held: all it may wait for is within the bound; its work,
    // stretched by a loaded machine, within the clock's room.
    EXPECT_LT(close.waiting, 5s) << "waited " << close.WaitingMs() << " ms of " << close.TookMs() << " ms";
    EXPECT_LT(close.took, 30s);
    EXPECT_GE(rig.WaitLine("demorig: program exited with status 0", 1s), 0) << rig.Output();
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("lock file was already gone")) << text.str();
    EXPECT_EQ(std::string::npos, text.str().find("Failed to remove lock file")) << text.str();
}

INSTANTIATE_TEST_SUITE_P(Acts, LockGoneCloseEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CloseButton" : "Sigterm");
                         });

// The conversation's bubbles: a header band of each, down a column clear of
// their texts (four fit in view).
const wxColour kBubbleHeader(230, 246, 244);
const int kBubbleColumn = 160;
// The error screen's two buttons, beside their labels.
const wxPoint kErrorCancel(70, 481), kErrorOk(240, 481);
// The firmware screen's OK, left of its label, and the start of its progress bar.
const wxPoint kUpgrade(150, kScreenY + 318);
const wxPoint kProgressStart(86, kScreenY + 179);

// How often `text` is in the message store file as a recorded text.
int StoredTexts(const std::string& store, const std::string& text) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from PreferencesSharedStrings where String = ?", -1, &query,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(query, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(query) == SQLITE_ROW) count = sqlite3_column_int(query, 0);
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return count;
}

// A modem's local message store, "<IMEI>.cvf", in `dir`; empty when none.
std::string StoreIn(const std::string& dir) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t dot = name.find('.');
            if (dot != std::string::npos && dot > 0 && name.substr(dot) == ".cvf" &&
                name.find_first_not_of("0123456789") == dot)
                found = dir + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// A reply sent, and a message arrived, while the disk of the message store is
// full (a small file system of its own); a firmware upgrade the stand-in
// flasher holds on the modem's port; the modem unplugged, so its store hands
// what it kept over; the disk freed. The close then leaves the flash running
// on its lost port and ends without the modules' teardown.
class KeptAtCloseEndToEnd : public CloseEndToEnd {
protected:
    void SetUp() override {
        CloseEndToEnd::SetUp();
        if (IsSkipped()) return;
        m_hold = m_root / "hold";
        setenv("MODEMFLASHER_STEP_MS", "40", 1);
        setenv("MODEMFLASHER_HOLD", m_hold.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MODEMFLASHER_STEP_MS");
        unsetenv("MODEMFLASHER_HOLD");
        if (HasFailure()) m_frame.Save("failed");
        CloseEndToEnd::TearDown();
    }
    // The modem the user messages with: the first, unless m_messaging names another's simulator.
    std::string Modem(const std::string& request) const {
        return RigScreen::ModemControl(m_messaging.empty() ? m_rig.control : m_messaging, request);
    }
    bool Deliver(const std::string& text) {
        return Modem(R"({"op": "sms_deliver", "number": "+33611223344", "text": ")" + text + "\"}")
                   .find("\"ok\": true") != std::string::npos;
    }
    bool Button(const wxImage& s, const wxPoint& p) const {
        const wxColour c = m_frame.At(s, p);
        return c.Green() > c.Red() + 60 && c.Blue() > c.Red() + 40;
    }
    bool Conversation(const wxImage& s) const {
        return Is(s, RigSmsScreens::kResponse, kWhite, 3) && !Is(s, RigSmsScreens::kBack, kPanel, 40);
    }
    bool Error(const wxImage& s) const { return Button(s, kErrorCancel) && Button(s, kErrorOk); }
    int Bubbles(const wxImage& s) const {
        int bands = 0, run = 0;
        for (int y = RigSmsScreens::kBubbles.y; y < RigSmsScreens::kBubbles.GetBottom(); ++y) {
            if (Is(s, wxPoint(kBubbleColumn, y), kBubbleHeader, 4)) {
                if (++run == 10) ++bands;
            } else {
                run = 0;
            }
        }
        return bands;
    }
    // A tool-bar button of the pack, found by its two images (it may blink).
    bool FindButton(const char* normal, const char* selected, wxPoint& found) const {
        const wxImage shot = TestSupport::GrabScreen();
        for (const char* name : {normal, selected}) {
            wxImage icon(std::string(MD_PACK_DIR) + "/graphics/" + name);
            if (!icon.IsOk()) icon.LoadFile(std::string(MD_PACK_DIR) + "/" + name);
            if (icon.IsOk() && m_frame.FindOnToolbar(shot, icon, found)) return true;
        }
        return false;
    }
    // The SMS button, then the first conversation.
    bool OpenFirstConversation() {
        wxPoint button;
        if (!TestSupport::WaitForGui([&] { return FindButton("tb_sms_n.png", "tb_sms_s.png", button); }, 120s))
            return false;
        const auto list = [&](const wxImage& s) {
            return Button(s, RigSmsScreens::kNew) && Is(s, RigSmsScreens::RowPoint(0, 300), kWhite, 3);
        };
        const auto conversation = [&](const wxImage& s) { return Conversation(s); };
        return m_frame.ClickToScreen(button, list) &&
               m_frame.ClickToScreen(RigSmsScreens::RowPoint(0, 200), conversation);
    }
    bool ConversationWith(int bubbles, std::chrono::milliseconds limit = 60s) {
        return m_frame.WaitForSteadyShot([&](const wxImage& s) { return Conversation(s) && Bubbles(s) == bubbles; },
                                         limit);
    }
    std::string Log() const { return ReadAll(m_rig.Log()); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // The rig's arguments for `dashboard` with a second modem, unplugged.
    static std::vector<std::string> WithASecondModem(const std::vector<std::string>& dashboard) {
        std::vector<std::string> args = {"--second-modem", ""};
        args.insert(args.end(), dashboard.begin(), dashboard.end());
        return args;
    }
    // The second modem's control socket, as the rig says it.
    void ReadSecondModem(RigProcess& rig, std::string& socket) {
        const int line = rig.WaitLine(
            [](const std::string& l) { return l.rfind("demorig: second simulated modem ", 0) == 0; }, 60s);
        ASSERT_GE(line, 0) << rig.Output();
        socket = RigModem::SocketOf(rig.Lines()[line]);
    }
    // The second modem plugged in, up to its firmware's check.
    void PlugTheSecondModem(RigProcess& rig, const std::string& second) {
        kill(rig.Pid(), SIGRTMIN);
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] {
                return RigScreen::ModemControl(second, R"({"op": "commands"})").find("AT%IFWR") != std::string::npos;
            },
            120s))
            << Log();
    }

    // A message in, its conversation open, the store made (`store`, or the
    // one store of the disk); then the disk full, a message in and a reply the
    // modem takes: neither can be stored, both are kept, and the reply is told
    // not saved.
    void KeepAnArrivalAndAReply(TestSupport::SmallDisk& cache, const std::string& store = std::string()) {
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return Deliver("Any news?"); }, 60s));
        ASSERT_TRUE(OpenFirstConversation()) << Log();
        const auto made = [&] {
            return store.empty() ? !StoreIn(cache.Path()).empty() : access(store.c_str(), F_OK) == 0;
        };
        ASSERT_TRUE(TestSupport::WaitForGui(made, 60s)) << Log();
        ASSERT_TRUE(ConversationWith(1)) << Log();
        ASSERT_TRUE(cache.Fill());
        ASSERT_TRUE(Deliver("Still there?"));
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return LogHas("Arriving SMS not recorded"); }, 60s)) << Log();
        const auto sendOn = [&](const wxImage& s) { return Button(s, RigSmsScreens::kSend); };
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(RigSmsScreens::kResponse);
                m_frame.TypeText("Sent while full");
            },
            sendOn, [&](const wxImage& s) { return !sendOn(s); }, 90s, 15s));
        m_frame.ClickAt(RigSmsScreens::kSend);
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return Modem(RigSmsScreens::kSent).find("Sent while full") != std::string::npos; }, 60s))
            << Log();
        EXPECT_TRUE(TestSupport::WaitForGui([&] { return LogHas("Messages cannot be saved on this computer"); }, 60s))
            << Log();
        const auto error = [&](const wxImage& s) { return Error(s); };
        if (m_frame.WaitForSteadyShot(error, 30s)) {
            m_frame.Save("1-not-saved-told");
            ASSERT_TRUE(m_frame.ClickToScreen(kErrorOk, [&](const wxImage& s) { return !error(s); }, 30s));
        }
        ASSERT_TRUE(ConversationWith(3)) << Log();
        m_frame.Save("2-kept");
    }

    // A firmware upgrade of the modem the user works with, which the flasher
    // holds on that modem's port once it has talked to it (`control`: that
    // modem's simulator).
    void HoldAFlash(const std::string& control) {
        std::ofstream(m_hold) << "hold\n";
        wxPoint firmware;
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] { return FindButton("tb_firmware_n.png", "tb_firmware_s.png", firmware); }, 120s))
            << Log();
        ASSERT_TRUE(m_frame.ClickToScreen(firmware, [&](const wxImage& s) { return Usable(s, kUpgrade); }))
            << Log();
        ASSERT_TRUE(m_frame.ClickUntil(
            kUpgrade, [&](const wxImage& s) { return !Usable(s, kUpgrade) && Is(s, kProgressStart, kTeal, 40); },
            [&](const wxImage& s) { return Usable(s, kUpgrade); }))
            << Log();
        ASSERT_TRUE(TestSupport::WaitForGui(
            [&] {
                for (int port = 1; port <= 2; ++port)
                    if (RigScreen::ModemControl(control, R"({"op": "commands", "port": )" + std::to_string(port) + "}")
                            .find("\"AT\"]") != std::string::npos)
                        return true;
                return false;
            },
            120s))
            << Log();
        m_frame.Save("3-flash-held");
    }

    // SIGTERM, followed to the process's end: within the close's bound, the
    // flash left running and named on the log's last line, nothing said
    // lost. What the log said.
    std::string CloseLeavingTheFlash(RigProcess& rig) {
        const pid_t program = RigClose::ProgramOf(rig);
        EXPECT_GT(program, 0) << rig.Output();
        if (program <= 0) return std::string();
        std::ifstream log(m_rig.Log(), std::ios::binary);
        const RigClose::Timing close = RigClose::Follow(rig, program, [&] { kill(program, SIGTERM); });
        EXPECT_TRUE(close.ended) << "no end after SIGTERM\n" << rig.Output();
        std::cout << "the close took " << close.TookMs() << " ms, " << close.WaitingMs() << " ms of it waiting\n";
        // The held flash takes what the bound gives the close's waits.
        EXPECT_LT(close.waiting, 5s) << close.WaitingMs() << " ms of " << close.TookMs() << " ms";
        EXPECT_LT(close.took, 30s);
        std::ostringstream text;
        text << log.rdbuf();
        const std::string said = text.str();
        // The flash was left running, and the last line says so by its name.
        EXPECT_EQ(0, access(m_hold.c_str(), F_OK));
        EXPECT_NE(std::string::npos, LastLine(said).find(
                                         "Ending without the modules' teardown: UpdaterOperation still runs on a lost port"))
            << LastLine(said);
        EXPECT_EQ(std::string::npos, said.find("they are lost")) << said;
        unlink(m_hold.c_str());
        return said;
    }

    // A restart with the modem as it came back (its SIM keeps the messages it
    // received, as `modemSms` says): the conversation holds both messages and
    // the reply, which only the store had.
    void RestartShowsTheThree(const std::vector<std::string>& dashboard, const std::string& modemSms) {
        const size_t value = modemSms.find("\"value\": ");
        ASSERT_NE(std::string::npos, value) << modemSms;
        const std::string state = m_root / "state.json";
        std::ofstream(state) << "{\"sms\": " << modemSms.substr(value + 9, modemSms.rfind('}') - value - 9) << "}";
        std::vector<std::string> again = {"--modem-args", "--state " + state};
        again.insert(again.end(), dashboard.begin(), dashboard.end());
        RigProcess restarted(again);
        ASSERT_TRUE(RigScreen::ReadRigInfo(restarted, m_rig)) << restarted.Output();
        ASSERT_TRUE(OpenFirstConversation()) << Log();
        const bool shown = ConversationWith(3);
        m_frame.Save("5-restarted");
        EXPECT_TRUE(shown) << Bubbles(TestSupport::GrabScreen()) << " bubbles\n" << Log();
        EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, restarted)) << restarted.Output();
    }

    TestSupport::TempDir m_root{"kept-close"};
    std::string m_hold;
    std::string m_messaging;
};

// What the lost modem's store handed over is written before the program
// ends, although the close leaves the flash running and skips the modules'
// teardown: the reply and the message that arrived are in the store, shown
// after a restart, and the log's last line names the job left running.
TEST_F(KeptAtCloseEndToEnd, WhatALostModemsStoreHandedOverIsWrittenWhenTheCloseLeavesAJobRunning) {
    m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "dashboard-close-e2e"));
    TestSupport::SmallDisk cache("kept-close-cache", 4ull << 20);
    ASSERT_TRUE(cache.Mounted()) << cache.Error();
    const std::vector<std::string> dashboard = {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en",
                                                "-cache", cache.Path()};
    RigProcess rig(dashboard);
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    ASSERT_NO_FATAL_FAILURE(KeepAnArrivalAndAReply(cache));

    // A firmware upgrade the flasher holds on the modem's port.
    ASSERT_NO_FATAL_FAILURE(HoldAFlash(m_rig.control));

    // Unplugged: the store goes with its modem and hands what it kept over.
    const std::string modemSms = Modem(RigSmsScreens::kGetSms);
    kill(rig.Pid(), SIGUSR2);
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return LogHas("kept for the modem's return"); }, 60s)) << Log();
    m_frame.Save("4-unplugged");
    ASSERT_TRUE(cache.Free());

    const std::string said = CloseLeavingTheFlash(rig);
    const std::string store = StoreIn(cache.Path());
    ASSERT_FALSE(store.empty());
    for (const char* kept : {"Any news?", "Still there?", "Sent while full"})
        EXPECT_EQ(1, StoredTexts(store, kept)) << kept << " not in the store\n" << said;
    ASSERT_NO_FATAL_FAILURE(RestartShowsTheThree(dashboard, modemSms));
}

// Two modems: the first keeps a reply and an arrived message while the disk
// is full and stays plugged; the second, plugged in after it (the one the
// user works with then), is flashed, the flasher holds it, and it is
// unplugged. The close leaves that flash running and skips the modules'
// teardown with the first modem still there: what its store kept is written
// all the same, once the disk has room.
TEST_F(KeptAtCloseEndToEnd, WhatAPresentModemsStoreKeptIsWrittenWhenTheCloseLeavesAnotherModemsJobRunning) {
    m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "dashboard-close-e2e"));
    TestSupport::SmallDisk cache("kept-close-cache", 4ull << 20);
    ASSERT_TRUE(cache.Mounted()) << cache.Error();
    const std::vector<std::string> dashboard = {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en",
                                                "-cache", cache.Path()};
    RigProcess rig(WithASecondModem(dashboard));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    std::string second;
    ASSERT_NO_FATAL_FAILURE(ReadSecondModem(rig, second));
    ASSERT_NO_FATAL_FAILURE(KeepAnArrivalAndAReply(cache));

    // The second modem, its firmware checked, takes the flash.
    ASSERT_NO_FATAL_FAILURE(PlugTheSecondModem(rig, second));
    ASSERT_NO_FATAL_FAILURE(HoldAFlash(second));
    // Its three ports (two ttys, a network interface) go one by one; with
    // the last, the device.
    const auto removed = [&] { return Occurrences(Log(), "from device 356938035643817"); };
    const size_t before = removed();
    kill(rig.Pid(), SIGRTMIN + 1);
    ASSERT_GE(rig.WaitLine("demorig: second modem unplugged", 60s), 0) << rig.Output();
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return removed() >= before + 3; }, 60s)) << Log();
    m_frame.Save("4-second-unplugged");
    // The first modem is still there: its store still keeps them.
    EXPECT_FALSE(LogHas("kept for the modem's return")) << Log();
    EXPECT_FALSE(LogHas("kept while the store was not writable")) << Log();
    const std::string modemSms = Modem(RigSmsScreens::kGetSms);
    ASSERT_TRUE(cache.Free());

    const std::string said = CloseLeavingTheFlash(rig);
    const std::string store = cache / "356938035643809.cvf";
    for (const char* kept : {"Any news?", "Still there?", "Sent while full"})
        EXPECT_EQ(1, StoredTexts(store, kept)) << kept << " not in the store\n" << said;
    ASSERT_NO_FATAL_FAILURE(RestartShowsTheThree(dashboard, modemSms));
}

// Two modems still there at the close. The second, plugged in after the first
// (the one the user works with then), keeps an arrived message and a reply
// while the disk is full and takes a flash the flasher holds; the first holds
// its answer to its message store's reading of its memories. The close's
// discovery stop lets the first modem go before the second (its ports come
// first) and waits there while the first's store waits for its held read; the
// second's store still writes what it kept before the close ends by its bound.
TEST_F(KeptAtCloseEndToEnd, WhatAPresentModemsStoreKeptIsWrittenWhileAnEarlierModemsStoreWaitsForAHeldRead) {
    m_frame = RigScreen::Frame(RigScreen::FreshShotFolder(MD_TEST_OUTPUT_DIR, "dashboard-close-e2e"));
    TestSupport::SmallDisk cache("kept-close-cache", 4ull << 20);
    ASSERT_TRUE(cache.Mounted()) << cache.Error();
    const std::vector<std::string> dashboard = {"--", MOBILEDASH_PATH, "-apr", "standard", "-culture", "en",
                                                "-cache", cache.Path()};
    RigProcess rig(WithASecondModem(dashboard));
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    std::string second;
    ASSERT_NO_FATAL_FAILURE(ReadSecondModem(rig, second));
    // The first modem's store reads its memories.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            return RigScreen::ModemControl(m_rig.control, R"({"op": "commands"})").find("AT+CMGR=") !=
                   std::string::npos;
        },
        120s))
        << Log();

    // The second modem, its firmware checked, is the one the user works with.
    ASSERT_NO_FATAL_FAILURE(PlugTheSecondModem(rig, second));
    m_messaging = second;
    const std::string store = cache / "356938035643817.cvf";
    ASSERT_NO_FATAL_FAILURE(KeepAnArrivalAndAReply(cache, store));
    ASSERT_NO_FATAL_FAILURE(HoldAFlash(second));

    // The first modem holds its next answer to its store's reading.
    ASSERT_NE(std::string::npos,
              RigScreen::ModemControl(
                  m_rig.control,
                  R"({"op": "rules", "rules": [{"match": "^AT\\+C(MGR|PMS)=", "delay_ms": 60000}]})")
                  .find("\"ok\": true"));
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ModemHolds(); }, 120s)) << Log();
    m_frame.Save("4-first-holds-a-read");
    EXPECT_FALSE(LogHas("kept while the store was not writable")) << Log();
    ASSERT_TRUE(cache.Free());

    const std::string said = CloseLeavingTheFlash(rig);
    // The first modem went first; the second's store wrote after it.
    const size_t firstGone = said.rfind("from device 356938035643809");
    const size_t written = said.find("kept while the store was not writable");
    ASSERT_NE(std::string::npos, firstGone) << said;
    ASSERT_NE(std::string::npos, written) << said;
    EXPECT_LT(firstGone, written) << said;
    for (const char* kept : {"Any news?", "Still there?", "Sent while full"})
        EXPECT_EQ(1, StoredTexts(store, kept)) << kept << " not in the store\n" << said;
}

}  // namespace
