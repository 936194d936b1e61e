// The dashboard program end to end: started from the stage with the sample
// pack on a fake machine (the demo rig: simulated modem, fake sysfs tree and
// device directory), plugged, unplugged, started twice and closed, with the
// screen probed at flat colour blocks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/uiaction.h>

#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// The sample pack's frame, 400x580, centred on the 1024x768 screen.
const wxPoint kFrame((1024 - 400) / 2, (768 - 580) / 2);
const wxColour kNavy(0x16, 0x32, 0x4F);   // title bar, busy indicator's back
const wxColour kDeep(0x0F, 0x22, 0x36);   // device panel
const wxColour kWhite(255, 255, 255);     // tool bar
const wxColour kMagenta(255, 0, 255);
const wxPoint kTitle(318, 20);            // title bar, beside the title text
const wxPoint kCorner(1, 1);              // outside the rounded shape
const wxPoint kToolbar(200, 525);         // the tool bar, above its buttons
const wxPoint kBusy(28, 76);              // centre of the busy indicator
const wxPoint kPanel(294, 50);            // device panel, beside the name

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

wxColour At(const wxImage& shot, const wxPoint& p) {
    return TestSupport::PixelAt(shot, kFrame.x + p.x, kFrame.y + p.y);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Describe(const wxColour& c) {
    std::ostringstream out;
    out << "(" << int(c.Red()) << "," << int(c.Green()) << "," << int(c.Blue()) << ")";
    return out.str();
}

class DashboardEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        m_shots = std::string(MD_TEST_OUTPUT_DIR) + "/dashboard-e2e";
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        mkdir(m_shots.c_str(), 0755);
        // Ports are checked often, so that the modem shows within seconds.
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
    }
    void Save(const wxImage& shot, const std::string& name) {
        TestSupport::SaveScreenshot(shot, m_shots + "/" + name + ".png");
    }
    std::string m_shots;
};

TEST_F(DashboardEndToEnd, FollowsTheModemRaisesOnASecondStartAndClosesCleanly) {
    const bool devicePanel = Exists(MD_PLUGINS_DIR "/common-ui.plugin");
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--plug-after", "600", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    const int envLine =
        rig.WaitLine([](const std::string& l) { return l.rfind("demorig: program HOME ", 0) == 0; });
    ASSERT_GE(envLine, 0) << rig.Output();
    std::string home, tmp, runtime;
    {
        std::istringstream words(rig.Lines()[envLine].substr(std::string("demorig: program").size()));
        std::string key;
        words >> key >> home >> key >> tmp >> key >> runtime;
    }

    // The frame: centred, its magenta area outside its shape, the tool bar at its foot.
    const RigScreen::Frame frame;
    wxImage shot;
    frame.WaitForShot([](const wxImage& s) {
        return TestSupport::ColourNear(At(s, kTitle), kNavy) && TestSupport::ColourNear(At(s, kToolbar), kWhite);
    }, 120s, &shot);  // a sanitizer build starting on a loaded machine
    Save(shot, "1-no-modem");
    ASSERT_TRUE(TestSupport::ColourNear(At(shot, kTitle), kNavy)) << Describe(At(shot, kTitle)) << rig.Output();
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kToolbar), kWhite)) << Describe(At(shot, kToolbar));
    EXPECT_FALSE(TestSupport::ColourNear(At(shot, kCorner), kMagenta)) << Describe(At(shot, kCorner));
    EXPECT_FALSE(TestSupport::ColourNear(At(shot, wxPoint(399, 579)), kMagenta));
    // Nor a pink fringe along the rounded corners (edges blended with magenta).
    EXPECT_EQ(0, TestSupport::MagentaTintedCornerPixels(shot, wxRect(kFrame, wxSize(400, 580)), 16));
    // Nothing of the frame beyond its rectangle.
    EXPECT_FALSE(TestSupport::ColourNear(TestSupport::PixelAt(shot, kFrame.x - 3, kFrame.y + 20), kNavy));
    if (devicePanel) {
        // Before a modem: the busy indicator in the device panel.
        frame.WaitForShot([](const wxImage& s) { return TestSupport::ColourNear(At(s, kBusy), kNavy); }, 60s, &shot);
        EXPECT_TRUE(TestSupport::ColourNear(At(shot, kBusy), kNavy)) << Describe(At(shot, kBusy));
        EXPECT_TRUE(TestSupport::ColourNear(At(shot, kPanel), kDeep)) << Describe(At(shot, kPanel));
    }

    kill(rig.Pid(), SIGUSR1);
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0; }), 0)
        << rig.Output();
    // The device layer of the dashboard finds the modem and initialises it.
    const std::string log = tmp + "/mobiledash.cvlog";
    EXPECT_TRUE(TestSupport::WaitForGui(
        [&] {
            std::string text = ReadAll(log);
            return text.find("ttyACM0") != std::string::npos;
        },
        120s))
        << ReadAll(log);
    if (devicePanel) {
        frame.WaitForShot([](const wxImage& s) { return TestSupport::ColourNear(At(s, kBusy), kDeep); }, 120s, &shot);
        Save(shot, "2-modem-plugged");
        EXPECT_TRUE(TestSupport::ColourNear(At(shot, kBusy), kDeep)) << Describe(At(shot, kBusy));
    } else {
        Save(TestSupport::GrabScreen(), "2-modem-plugged");
    }

    kill(rig.Pid(), SIGUSR2);
    ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
    if (devicePanel) {
        frame.WaitForShot([](const wxImage& s) { return TestSupport::ColourNear(At(s, kBusy), kNavy); }, 120s, &shot);
        Save(shot, "3-modem-unplugged");
        EXPECT_TRUE(TestSupport::ColourNear(At(shot, kBusy), kNavy)) << Describe(At(shot, kBusy));
    } else {
        Save(TestSupport::GrabScreen(), "3-modem-unplugged");
    }

    // A second start, in the same session, hands over to the first and ends,
    // and leaves the first one's log as it was.
    const std::string logged = ReadAll(log);
    ASSERT_FALSE(logged.empty());
    {
        int out = -1;
        pid_t second = TestSupport::StartHelper(
            {"/usr/bin/env", "HOME=" + home, "TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + runtime, MOBILEDASH_PATH, "-apr",
             "standard", "-cache", cache.Path()},
            out);
        ASSERT_GT(second, 0);
        EXPECT_EQ(0, TestSupport::Join(second, 60s));
        close(out);
    }
    shot = TestSupport::GrabScreen();
    Save(shot, "4-after-second-start");
    EXPECT_TRUE(TestSupport::ColourNear(At(shot, kTitle), kNavy)) << "the first window is gone";
    EXPECT_EQ(0, ReadAll(log).compare(0, logged.size(), logged))
        << logged.size() << " bytes logged before the second start, now:\n" << ReadAll(log);
    // The first one goes on logging into it: the modem plugged again.
    const auto plugged = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("ttyACM0"); at != std::string::npos; at = text.find("ttyACM0", at + 1)) ++n;
        return n;
    };
    kill(rig.Pid(), SIGUSR1);
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return plugged(ReadAll(log)) > plugged(logged); }, 120s))
        << ReadAll(log);
    const std::string grown = ReadAll(log);
    EXPECT_GT(grown.size(), logged.size());
    EXPECT_EQ(0, grown.compare(0, logged.size(), logged)) << grown;
    EXPECT_EQ(std::string::npos, grown.find('\0')) << "the log has a hole";

    // The close button of the frame ends the program with status 0.
    EXPECT_EQ(0, RigScreen::CloseProgram(frame, rig)) << rig.Output();
    EXPECT_GE(rig.WaitLine("demorig: program exited with status 0", 1s), 0) << rig.Output();
    shot = TestSupport::GrabScreen();
    Save(shot, "5-closed");
    EXPECT_FALSE(TestSupport::ColourNear(At(shot, kTitle), kNavy));
}

TEST_F(DashboardEndToEnd, APackOrLanguageGivenAsAPathIsRefusedBeforeAnyWindow) {
    const std::vector<std::vector<std::string>> cases = {
        {"-apr", "../standard.ar"}, {"-apr", "/tmp/standard"}, {"-culture", "../../fr"}, {"-culture", "fr/x"}};
    for (const auto& options : cases) {
        TestSupport::TempDir run("dashboard-refused");
        chmod(run.Path().c_str(), 0700);
        std::vector<std::string> args = {"/usr/bin/env", "HOME=" + run.Path(), "TMPDIR=" + run.Path(),
                                         "XDG_RUNTIME_DIR=" + run.Path(), MOBILEDASH_PATH};
        args.insert(args.end(), options.begin(), options.end());
        int out = -1;
        pid_t pid = TestSupport::StartHelper(args, out);
        ASSERT_GT(pid, 0);
        const int status = TestSupport::Join(pid, 60s);
        close(out);
        // Start-up fails: the application's own failure status, not a crash or a hang.
        EXPECT_EQ(255, status) << options[0] << " " << options[1];
    }
}

// Every entry below `root` open to group or others, with its mode; links are
// not followed (their own mode means nothing).
void OpenEntries(const std::string& root, std::vector<std::string>& out) {
    DIR* dir = opendir(root.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (st.st_mode & 077) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            out.push_back(path + " " + mode);
        }
        if (S_ISDIR(st.st_mode)) OpenEntries(path, out);
    }
    closedir(dir);
}

// Whether a file below `root` holds `text`, as UTF-8 or UTF-16.
bool HeldBelow(const std::string& root, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    DIR* dir = opendir(root.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (found || name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            found = HeldBelow(path, text);
        } else if (S_ISREG(st.st_mode)) {
            const std::string bytes = TestSupport::ReadFile(path);
            found = bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
        }
    }
    closedir(dir);
    return found;
}

// What a run keeps (the message, the modem's identity, the logs) is the
// user's alone, even under a lax umask; what an earlier run left open is
// narrowed when the dashboard starts.
TEST_F(DashboardEndToEnd, AfterAMessageArrivesNothingIsOpenToOtherUsers) {
    TestSupport::TempDir home("private-home");
    const std::string data = home.Path() + "/.mobiledash";
    ASSERT_EQ(0, mkdir(data.c_str(), 0755));
    ASSERT_EQ(0, mkdir((data + "/earlier").c_str(), 0755));
    TestSupport::WriteFile(data + "/earlier/notes.cvf", "left by an earlier version");
    ASSERT_EQ(0, chmod((data + "/earlier").c_str(), 0755));
    ASSERT_EQ(0, chmod((data + "/earlier/notes.cvf").c_str(), 0644));
    ASSERT_EQ(0, chmod(data.c_str(), 0755));

    struct Umask {
        mode_t old = umask(022);
        ~Umask() { umask(old); }
    } lax;
    RigProcess rig({"--home", home.Path(), "--", MOBILEDASH_PATH, "-apr", "standard"});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    ASSERT_EQ(home.Path(), info.home);
    const std::string runtime = [&] {
        for (const auto& l : rig.Lines())
            if (l.rfind("demorig: program HOME ", 0) == 0) return l.substr(l.find(" XDG_RUNTIME_DIR ") + 17);
        return std::string();
    }();

    const std::string text = "Meet at the station at six";
    bool delivered = false;
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] {
            if (!delivered)
                delivered = RigScreen::ModemControl(info.control, "{\"op\": \"sms_deliver\", \"number\": "
                                                                  "\"+33611223344\", \"text\": \"" + text + "\"}")
                                .find("\"ok\": true") != std::string::npos;
            return delivered && HeldBelow(home.Path(), text);
        },
        180s))
        << "the message never reached the store\n" << ReadAll(info.Log());
    Save(TestSupport::GrabScreen(), "private-1-message-stored");

    std::vector<std::string> open;
    for (const std::string& root : {home.Path(), info.tmp, runtime}) OpenEntries(root, open);
    std::string listed;
    for (const auto& o : open) listed += o + "\n";
    EXPECT_TRUE(open.empty()) << listed;
    EXPECT_NE("", ReadAll(info.Log())) << "the log is among what was checked";
}

}  // namespace

namespace {

// A machine with an opener but no browser: xdg-open ends with 3 ("a required
// tool could not be found"), as it does there. Help then says so on screen,
// and OK goes back to the screen it came from.
TEST_F(DashboardEndToEnd, HelpWithoutABrowserSaysSo) {
    // The error screen is the common plug-in's, which every build stages.
    ASSERT_TRUE(Exists(MD_PLUGINS_DIR "/common-ui.plugin"));
    TestSupport::TempDir bin("no-browser");
    TestSupport::WriteFile(bin / "xdg-open", "#!/bin/sh\necho \"$@\" >>\"$0.args\"\nexit 3\n");
    ASSERT_EQ(0, chmod((bin / "xdg-open").c_str(), 0755));
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    struct RestorePath {
        std::string value;
        ~RestorePath() { setenv("PATH", value.c_str(), 1); }
    } restore{path};
    setenv("PATH", (bin.Path() + ":" + path).c_str(), 1);

    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--plug-after", "600", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    const RigScreen::Frame frame;
    const wxPoint help(246, 550);       // the tool bar's Help button, left of the plug-ins' trailing ones
    const wxPoint okButton(320, 490);   // the error screen's OK, right of its label
    const wxColour teal(0x1F, 0xA8, 0x96);
    ASSERT_TRUE(frame.WaitForSteadyShot(
        [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, kTitle), kNavy) && TestSupport::ColourNear(At(s, kBusy), kNavy);
        },
        120s))
        << rig.Output();
    EXPECT_FALSE(TestSupport::ColourNear(At(TestSupport::GrabScreen(), okButton), teal)) << "no OK button before";

    // A click landing while the window still settles may be lost: given again.
    bool opened = false;
    for (int i = 0; i < 3 && !opened; ++i) {
        frame.ClickAt(help);
        opened = TestSupport::WaitForGui([&] { return Exists(bin / "xdg-open.args"); }, 30s);
    }
    ASSERT_TRUE(opened) << rig.Output();
    ASSERT_TRUE(frame.WaitForSteadyShot([&](const wxImage& s) { return TestSupport::ColourNear(At(s, okButton), teal); }))
        << Describe(At(TestSupport::GrabScreen(), okButton));
    Save(TestSupport::GrabScreen(), "help-no-browser");
    EXPECT_NE(std::string::npos, ReadAll(bin / "xdg-open.args").find("/help/help_en.html"))
        << ReadAll(bin / "xdg-open.args");

    // OK goes back: the place of the button shows the screen's bare panel
    // (not merely another look of OK, as under the pointer); given again
    // while the error screen still shows.
    const wxColour panel(243, 246, 249);
    const wxColour paleTeal(0x5F, 0xD3, 0xC4);
    ASSERT_TRUE(frame.GiveUntil(
        [&] { frame.ClickAt(okButton); }, [&](const wxImage& s) { return TestSupport::ColourNear(At(s, okButton), panel, 6); },
        [&](const wxImage& s) {
            return TestSupport::ColourNear(At(s, okButton), teal) || TestSupport::ColourNear(At(s, okButton), paleTeal);
        }))
        << Describe(At(TestSupport::GrabScreen(), okButton));
    // The pointer left Help while the error screen held the tool bar: back
    // on the screen it came from, Help is no longer lit (its plain white,
    // beside the icon, not the pale teal of the pointer's look).
    const wxPoint helpBack(help.x - 17, help.y);
    EXPECT_TRUE(frame.WaitForSteadyShot(
        [&](const wxImage& s) { return TestSupport::ColourNear(At(s, helpBack), kWhite, 4); }, 30s))
        << Describe(At(TestSupport::GrabScreen(), helpBack));
    Save(TestSupport::GrabScreen(), "help-left");
    EXPECT_EQ(0, RigScreen::CloseProgram(RigScreen::Frame(), rig)) << rig.Output();
}

// The way back after the modem's PIN screen and after the section's own
// button: a PIN-locked modem is unlocked on its PIN screen, then the settings
// list, reached from home, is shown again by the settings button itself; its
// Back still leads home (it used to lead to the list itself and do nothing).
TEST_F(DashboardEndToEnd, AfterThePinScreenAndTheSettingsButtonBackLeadsHome) {
    ASSERT_TRUE(Exists(MD_PLUGINS_DIR "/common-ui.plugin"));
    TestSupport::TempDir root("way-back");
    const std::string state = root / "state.json";
    std::ofstream(state) << "{\"sim\": \"pin\", \"pin_enabled\": true}";
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--modem-args", "--state " + state, "--plug-after", "3", "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    RigScreen::Frame frame(m_shots + "/way-back");

    const int screenY = 112;
    const wxColour teal(0x1F, 0xA8, 0x96), tealLight(0x5F, 0xD3, 0xC4), tealDark(0x16, 0x82, 0x73);
    const wxColour panel(0xF3, 0xF6, 0xF9), muted(0x7B, 0x8A, 0x99);
    const wxPoint pinField(200, screenY + 149), pinFieldProbe(125, screenY + 149), pukFieldProbe(125, screenY + 127);
    const wxPoint okAlone(200, screenY + 370), okAloneProbe(150, screenY + 370);
    const wxPoint homeStatistics(40, 380), homeConnect(130, 455);
    const wxPoint settingsButton(378, 550);
    const wxPoint settingsThumb(395, screenY + 56 + 10);
    const wxPoint listBack(200, screenY + 370), listBackProbe(150, screenY + 370);  // left of its label
    const auto is = [&](const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 20) {
        return TestSupport::ColourNear(frame.At(s, p), c, tolerance);
    };
    const auto usable = [&](const wxImage& s, const wxPoint& p) {
        return is(s, p, teal) || is(s, p, tealLight) || is(s, p, tealDark);
    };
    const auto pinScreen = [&](const wxImage& s) {
        return is(s, pinFieldProbe, kWhite, 6) && is(s, pukFieldProbe, panel, 6);
    };
    const auto home = [&](const wxImage& s) {
        return is(s, kTitle, kNavy, 6) && usable(s, homeStatistics) && usable(s, homeConnect);
    };
    const auto settingsList = [&](const wxImage& s) {
        return is(s, settingsThumb, muted, 30) && usable(s, listBackProbe);
    };
    const auto log = [&] { return ReadAll(info.Log()); };

    ASSERT_TRUE(frame.WaitForSteadyShot(pinScreen, 120s)) << rig.Output();
    frame.Save("1-pin-screen");
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        frame.ClickAt(pinField);
        frame.Key(WXK_END);
        for (int i = 0; i < 8; ++i) frame.Key(WXK_BACK);
        frame.TypeText("1234");
        typed = frame.WaitForSteadyShot([&](const wxImage& s) { return usable(s, okAloneProbe); }, 30s);
    }
    ASSERT_TRUE(typed) << "OK follows the PIN";
    const auto unlocked = [&] {
        return RigScreen::ModemControl(info.control, "{\"op\": \"get\", \"key\": \"sim\"}").find("ready") !=
               std::string::npos;
    };
    ASSERT_TRUE(frame.ClickUntil(
        okAlone, [&](const wxImage&) { return unlocked(); },
        [&](const wxImage& s) { return pinScreen(s) && !unlocked(); }))
        << log();
    ASSERT_TRUE(frame.WaitForSteadyShot(home, 90s)) << log();
    frame.Save("2-home");

    ASSERT_TRUE(frame.ClickUntil(settingsButton, settingsList, home)) << log();
    frame.Save("3-settings");
    // The list scrolled to its end, then the section's own button: the list
    // again, from its top, which shows that the button was taken.
    const wxPoint thumbBottom(395, screenY + 56 + 270);
    const auto scrolledToEnd = [&](const wxImage& s) {
        return is(s, thumbBottom, muted, 30) && !is(s, settingsThumb, muted, 30);
    };
    bool scrolled = false;
    for (int attempt = 0; attempt < 3 && !scrolled; ++attempt) {
        frame.Drag(settingsThumb, wxPoint(settingsThumb.x, screenY + 56 + 279));
        scrolled = frame.WaitForSteadyShot(scrolledToEnd, 20s);
    }
    ASSERT_TRUE(scrolled) << "the settings list scrolled to its end";
    ASSERT_TRUE(frame.ClickUntil(settingsButton, settingsList, scrolledToEnd)) << log();
    frame.Save("4-settings-again");

    // Back leads home; the click is given again only while the list stays.
    ASSERT_TRUE(frame.ClickUntil(listBack, home, settingsList)) << log();
    frame.Save("5-back-home");
    EXPECT_EQ(0, RigScreen::CloseProgram(frame, rig)) << rig.Output();
}


// A SIM error (the modem answers AT+CPIN? with +CME ERROR) is a modal screen:
// OK leaves it and the tool bar takes clicks again. Once the SIM works the
// modem is ready; plugged again with a SIM error, the error shows again (the
// modem's first error had been told already), and the modem going away
// takes the screen with it.
TEST_F(DashboardEndToEnd, ASimErrorGoesWithOkOrTheModemAndComesBackWithTheNextOne) {
    ASSERT_TRUE(Exists(MD_PLUGINS_DIR "/common-ui.plugin"));
    TestSupport::TempDir root("sim-error");
    const std::string state = root / "state.json";
    std::ofstream(state) << "{\"sim\": \"absent\"}";
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--modem-args", "--state " + state, "--plug-after", "3", "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    RigScreen::Frame frame(m_shots + "/sim-error");

    const int screenY = 112;
    const wxColour teal(0x1F, 0xA8, 0x96), tealLight(0x5F, 0xD3, 0xC4), tealDark(0x16, 0x82, 0x73);
    const wxColour panel(0xF3, 0xF6, 0xF9), muted(0x7B, 0x8A, 0x99);
    const wxPoint pinFieldProbe(125, screenY + 149);
    const wxPoint okAlone(200, screenY + 370), okAloneProbe(150, screenY + 370);
    const wxPoint homeStatistics(40, 380), homeConnect(130, 455);
    const wxPoint homeButton(22, 550), browserButton(66, 550), settingsButton(378, 550);
    const wxPoint browserRow(300, 300);
    const wxPoint settingsThumb(395, screenY + 56 + 10);
    const wxPoint listBack(200, screenY + 370), listBackProbe(150, screenY + 370);
    const auto is = [&](const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 20) {
        return TestSupport::ColourNear(frame.At(s, p), c, tolerance);
    };
    const auto usable = [&](const wxImage& s, const wxPoint& p) {
        return is(s, p, teal) || is(s, p, tealLight) || is(s, p, tealDark);
    };
    const auto simError = [&](const wxImage& s) {
        return usable(s, okAloneProbe) && is(s, pinFieldProbe, panel, 6) && is(s, homeStatistics, panel, 6);
    };
    const auto home = [&](const wxImage& s) { return is(s, kTitle, kNavy, 6) && usable(s, homeStatistics); };
    const auto ready = [&](const wxImage& s) { return home(s) && usable(s, homeConnect); };
    const auto browser = [&](const wxImage& s) { return !home(s) && is(s, browserRow, kWhite, 6); };
    const auto settingsList = [&](const wxImage& s) {
        return is(s, settingsThumb, muted, 30) && usable(s, listBackProbe);
    };
    const auto log = [&] { return ReadAll(info.Log()); };
    // The tool bar takes clicks: the plug-in browser, then home again.
    const auto toolBarWorks = [&](const std::string& step) {
        EXPECT_TRUE(frame.ClickUntil(browserButton, browser, home)) << step << log();
        frame.Save(step + "-browser");
        EXPECT_TRUE(frame.ClickUntil(homeButton, home, browser)) << step << log();
    };
    // demorig's n-th line starting with `prefix`.
    const auto nth = [&](const std::string& prefix, int n) {
        int seen = 0;
        return rig.WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0 && ++seen == n; }) >= 0;
    };
    const auto setSim = [&](const std::string& value) {
        return RigScreen::ModemControl(info.control, "{\"op\": \"set\", \"key\": \"sim\", \"value\": \"" + value +
                                                         "\"}").find("\"ok\": true") != std::string::npos;
    };

    ASSERT_TRUE(frame.WaitForSteadyShot(simError, 120s)) << rig.Output() << log();
    frame.Save("1-sim-error");
    ASSERT_TRUE(frame.ClickUntil(okAlone, home, simError)) << log();
    frame.Save("2-ok-home");
    toolBarWorks("3");

    // The SIM answers at last: the modem, tried again, is ready.
    ASSERT_TRUE(setSim("ready"));
    ASSERT_TRUE(frame.WaitForSteadyShot(ready, 120s)) << log();
    frame.Save("4-ready");
    ASSERT_TRUE(frame.ClickUntil(settingsButton, settingsList, ready)) << log();
    frame.Save("5-settings");
    ASSERT_TRUE(frame.ClickUntil(listBack, ready, settingsList)) << log();

    // Plugged again with a SIM that fails: the error is this plug's news.
    // (Plugged back before the ports were looked at, the modem is taken
    // for one that never went.)
    kill(rig.Pid(), SIGUSR2);
    ASSERT_TRUE(nth("demorig: unplugged", 1)) << rig.Output();
    ASSERT_TRUE(frame.WaitForSteadyShot([&](const wxImage& s) { return home(s) && !ready(s); }, 60s)) << log();
    ASSERT_TRUE(setSim("blocked"));
    kill(rig.Pid(), SIGUSR1);
    ASSERT_TRUE(nth("demorig: plugged", 2)) << rig.Output();
    ASSERT_TRUE(frame.WaitForSteadyShot(simError, 120s)) << log();
    frame.Save("6-sim-error-again");
    // The modem goes: so does its error.
    kill(rig.Pid(), SIGUSR2);
    ASSERT_TRUE(nth("demorig: unplugged", 2)) << rig.Output();
    ASSERT_TRUE(frame.WaitForSteadyShot(home, 60s)) << log();
    frame.Save("7-unplugged-home");
    toolBarWorks("8");
    EXPECT_EQ(0, RigScreen::CloseProgram(frame, rig)) << rig.Output();
}

}  // namespace

namespace {

const wxColour kTeal(0x1F, 0xA8, 0x96);
const wxColour kScreenPanel(0xF3, 0xF6, 0xF9);
const wxColour kThumb(0x7B, 0x8A, 0x99);   // a list's scroll bar thumb, inside its rim

// Where the focus is shows, at start and after Tab, and Enter and Space press
// that button: the home screen's Statistics button takes the focus ring (the
// pack's navy band at its edge, over its own teal), Space opens the
// statistics, whose Back then holds the ring, and Enter goes back.
TEST_F(DashboardEndToEnd, TabShowsTheFocusedButtonAndEnterOrSpacePressesIt) {
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--plug-after", "600", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    RigScreen::Frame frame(m_shots + "/focus");
    // Statistics spans x 25-375, y 365-395 on the home screen; the statistics
    // screen's Back x 140-260, y 470-506. Ring probes sit on their left edge,
    // fill probes clear of their labels.
    const wxPoint statisticsFill(40, 380), statisticsRing(26, 380);
    const wxPoint backFill(150, 488), backRing(141, 488);
    const wxPoint blank(200, 300);
    const auto is = [&](const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 12) {
        return TestSupport::ColourNear(frame.At(s, p), c, tolerance);
    };
    const auto home = [&](const wxImage& s) { return is(s, statisticsFill, kTeal) && is(s, backFill, kScreenPanel, 6); };
    const auto statistics = [&](const wxImage& s) { return is(s, backFill, kTeal) && !is(s, statisticsFill, kTeal); };
    // Tab until `ring` shows the focus (the walk passes other buttons first).
    // Where the ring already is there, it must first leave: a Tab taken late
    // by a loaded machine would otherwise move it on after it was seen.
    const auto tabTo = [&](const wxPoint& ring) {
        if (is(TestSupport::GrabScreen(), ring, kNavy, 8)) {
            frame.Key(WXK_TAB);
            if (!frame.WaitForSteadyShot([&](const wxImage& s) { return !is(s, ring, kNavy, 8); }, 60s))
                return false;
        }
        for (int i = 0; i < 12; ++i) {
            frame.Key(WXK_TAB);
            if (frame.WaitForSteadyShot([&](const wxImage& s) { return is(s, ring, kNavy, 8); }, 5s)) return true;
        }
        return false;
    };
    ASSERT_TRUE(frame.WaitForSteadyShot(home, 120s)) << rig.Output();
    frame.MoveTo(blank);
    // The first focus is the screen's first button, as after a screen change.
    ASSERT_TRUE(frame.WaitForSteadyShot([&](const wxImage& s) { return is(s, statisticsRing, kNavy, 8); }, 30s))
        << "no ring on Statistics at start";
    frame.Save("0-first-focus");

    ASSERT_TRUE(tabTo(statisticsRing)) << Describe(frame.At(TestSupport::GrabScreen(), statisticsRing));
    frame.Save("1-statistics-focused");
    EXPECT_TRUE(is(TestSupport::GrabScreen(), statisticsFill, kTeal)) << "the button keeps its own look under the ring";

    ASSERT_TRUE(frame.GiveUntil([&] { frame.Key(WXK_SPACE); }, statistics, home, 120s)) << "Space";
    frame.Save("2-statistics");
    // The screen gives its first button the focus; Tab finds Back otherwise.
    const bool backFocused =
        frame.WaitForSteadyShot([&](const wxImage& s) { return is(s, backRing, kNavy, 8); }, 10s) || tabTo(backRing);
    ASSERT_TRUE(backFocused) << Describe(frame.At(TestSupport::GrabScreen(), backRing));
    ASSERT_TRUE(frame.GiveUntil([&] { frame.Key(WXK_RETURN); }, home, statistics, 120s)) << "Enter";
    frame.Save("3-home-again");
    EXPECT_EQ(0, RigScreen::CloseProgram(RigScreen::Frame(), rig)) << rig.Output();
}

// The Apps screen lists the Internet plug-in beside the others, usable with a
// modem in: its tile opens the Internet screen.
TEST_F(DashboardEndToEnd, TheAppsScreenHasAnInternetTileThatOpensTheInternetScreen) {
    const std::string graphics = MD_PLUGINS_DIR "/../standard.ar/graphics/";
    wxImage icon(graphics + "iconnect_icon.png");
    ASSERT_TRUE(icon.IsOk() && icon.HasAlpha()) << graphics;
    TestSupport::TempDir cache("dashboard-cache");
    RigProcess rig({"--plug-after", "2", "--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    RigScreen::RigInfo info;
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, info)) << rig.Output();
    RigScreen::Frame frame(m_shots + "/apps");
    // Statistics' fill at both its ends: the list's end has a teal icon
    // where the button's left end is.
    const wxPoint statisticsFill(40, 380), statisticsRight(360, 380), apps(66, 550);
    const wxPoint thumbTop(395, 118), thumbEnd(395, 516);
    const auto is = [&](const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 12) {
        return TestSupport::ColourNear(frame.At(s, p), c, tolerance);
    };
    const auto home = [&](const wxImage& s) { return is(s, statisticsFill, kTeal) && is(s, statisticsRight, kTeal); };
    // The modem in use: the device panel's busy indicator has gone.
    ASSERT_TRUE(frame.WaitForSteadyShot(
        [&](const wxImage& s) { return home(s) && !is(s, kBusy, kNavy, 6) && is(s, kTitle, kNavy, 6); }, 120s))
        << ReadAll(info.Log());
    ASSERT_TRUE(frame.ClickToScreen(apps, [&](const wxImage& s) { return !home(s); })) << ReadAll(info.Log());
    // Scrolled to the end by its scroll bar's thumb; the tile is found by its
    // enabled icon. The drag is given again only while the list has not
    // moved: once it has, the thumb's first place is bare track, and a press
    // there would page back up.
    const wxRect list(0, 112, 390, 408);
    ASSERT_TRUE(frame.WaitForSteadyShot([&](const wxImage& s) { return is(s, thumbTop, kThumb); }, 60s))
        << Describe(frame.At(TestSupport::GrabScreen(), thumbTop));
    const wxImage top = TestSupport::GrabScreen();
    wxPoint tile;
    const bool found = frame.GiveUntil([&] { frame.Drag(thumbTop, thumbEnd); },
                                       [&](const wxImage& s) { return frame.FindIn(s, icon, list, tile); },
                                       [&](const wxImage& s) { return frame.Differing(top, s, list) == 0; });
    frame.Save("1-apps-end");
    ASSERT_TRUE(found) << ReadAll(info.Log());
    EXPECT_EQ(std::string::npos, ReadAll(info.Log()).find("Template KEY[UIIConnect::Thumb] does not exist"));
    ASSERT_TRUE(frame.ClickToScreen(tile, home)) << ReadAll(info.Log());
    frame.Save("2-internet");
    EXPECT_EQ(0, RigScreen::CloseProgram(RigScreen::Frame(), rig)) << rig.Output();
}

}  // namespace
