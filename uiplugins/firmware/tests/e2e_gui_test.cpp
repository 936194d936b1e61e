// The firmware plug-in in the running dashboard, on the demo rig's fake
// machine: the simulated modem's version reply makes the stand-in flasher
// pick a shipped file, the tool-bar button appears, the screen offers the
// upgrade, and OK flashes through the released serial port, which the
// simulator sees change hands. A second run fails the flash and shows the
// error screen. Driven with real mouse input and checked on screenshots and
// on the simulator's record of commands. Connect on home during a held
// flash, in the dial rig, is told at once that the modem is being updated,
// and nothing dials once the flash has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include "RigDialSetUp.h"
#include "RigHomeScreen.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// Screens sit at y 112 in the frame.
const int kScreenY = 112;
const wxColour kPanel(243, 246, 249);
const wxColour kTeal(0x1F, 0xA8, 0x96);  // an enabled push button
// The firmware screen's OK button, left of its label.
const wxPoint kUpgrade(150, kScreenY + 318);
// The progress bar (80 to 320): its start, which the fill covers from the
// first percents, points just short of and just past its middle, and its end.
const wxPoint kProgressStart(86, kScreenY + 179);
const wxPoint kProgressBeforeHalf(180, kScreenY + 179);
const wxPoint kProgressAfterHalf(225, kScreenY + 179);
const wxPoint kProgressTrack(310, kScreenY + 179);
// The common error screen's Cancel button (greyed: the error screen offers
// only OK): no firmware screen has anything there.
const wxPoint kErrorCancel(72, kScreenY + 370);
const wxPoint kErrorOk(280, kScreenY + 370);
// The status text of the error screen.
const wxRect kErrorStatus(20, kScreenY + 70, 360, 40);
// The firmware screen's title band and its Back button (left of its label).
const wxRect kTitle(16, kScreenY + 12, 368, 28);
const wxPoint kBack(148, kScreenY + 370);
// The home screen's Statistics button, left of its label.
const wxPoint kStatistics(40, 380);
const wxPoint kClose(376, 20);

// The tool bar's Home button.
const wxPoint kHome(22, 550);
// The first line of the error screen's status text (DejaVu Sans 10, drawn
// one point smaller).
const wxRect kErrorStatusLine(20, kScreenY + 72, 360, 14);

using RigScreen::ReadAll;

// A label of the sample pack's strings file `file` in English; empty when missing.
std::string PackString(const std::string& file, const std::string& key) {
    std::ifstream in(MD_SHARE_DIR "/ressources/standard.ar/strings.en/" + file);
    const std::string start = key + " \"";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0 && line.size() > start.size() && line.back() == '"')
            return line.substr(start.size(), line.size() - start.size() - 1);
    return std::string();
}

// How wide the error screen's status font draws `text`.
int StatusWidth(const std::string& text) {
    wxBitmap bitmap(400, 40);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "DejaVu Sans"));
    return dc.GetTextExtent(wxString::FromUTF8(text.c_str())).GetWidth();
}

class FirmwareEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/firmware-e2e");
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
        // The flasher stand-in reads these in the program.
        setenv("MODEMFLASHER_STEP_MS", "40", 1);
        m_hold = m_root / "hold";
        setenv("MODEMFLASHER_HOLD", m_hold.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MODEMFLASHER_STEP_MS");
        unsetenv("MODEMFLASHER_HOLD");
        unsetenv("MODEMFLASHER_RESULT");
        unsetenv("MODEMFLASHER_RECORD");
        TestSupport::GuiTest::TearDown();
    }

    wxColour At(const wxImage& shot, const wxPoint& p) { return m_frame.At(shot, p); }
    bool Near(const wxImage& shot, const wxPoint& p, const wxColour& c, int tolerance = 30) {
        return TestSupport::ColourNear(At(shot, p), c, tolerance);
    }
    bool WaitSteady(const std::function<bool(const wxImage&)>& check, std::chrono::milliseconds limit = 120s) {
        return m_frame.WaitForSteadyShot(check, limit);
    }

    // The tool-bar button, found by its images (it blinks between them).
    bool FindButton(wxPoint& found) {
        const std::string graphics = MD_SHARE_DIR "/ressources/standard.ar";
        std::vector<wxImage> icons;
        for (const char* name : {"tb_firmware_n.png", "tb_firmware_s.png"}) {
            wxImage icon(graphics + "/graphics/" + name);
            if (!icon.IsOk()) icon.LoadFile(graphics + "/" + name);
            if (icon.IsOk() && icon.HasAlpha()) icons.push_back(icon);
        }
        if (icons.empty()) return false;
        wxImage shot = TestSupport::GrabScreen();
        if (!shot.IsOk()) return false;
        for (const wxImage& icon : icons)
            if (m_frame.FindOnToolbar(shot, icon, found)) return true;
        return false;
    }

    // The columns of `band` that hold ink: their span, 0 for none.
    int InkWidth(const wxImage& shot, const wxRect& band) {
        int left = -1, right = -1;
        for (int x = band.GetLeft(); x <= band.GetRight(); ++x)
            for (int y = band.GetTop(); y <= band.GetBottom(); ++y)
                if (!Near(shot, wxPoint(x, y), kPanel, 30)) {
                    if (left < 0) left = x;
                    right = x;
                    break;
                }
        return left < 0 ? 0 : right - left + 1;
    }

    // The simulator's record of commands, as its JSON reply.
    std::string Commands(bool clear = false) {
        return RigScreen::ModemControl(m_rig.control,
                                       std::string("{\"op\": \"commands\"") + (clear ? ", \"clear\": true" : "") + "}");
    }
    std::string PortCommands(int port) {
        return RigScreen::ModemControl(m_rig.control, "{\"op\": \"commands\", \"port\": " + std::to_string(port) + "}");
    }

    // Starts the program, waits for the tool-bar button and opens the screen
    // that offers the upgrade.
    void OpenUpgrade(RigProcess& rig) {
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
        wxPoint button;
        ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindButton(button); }, 120s)) << ReadAll(m_rig.Log());
        m_frame.Save(m_prefix + "1-toolbar-button");
        ASSERT_TRUE(m_frame.ClickToScreen(button, [&](const wxImage& s) { return Near(s, kUpgrade, kTeal); }))
            << ReadAll(m_rig.Log());
        m_frame.Save(m_prefix + "2-upgrade-offered");
    }

    TestSupport::TempDir m_root{"firmware-e2e"};
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
    std::string m_hold;
    std::string m_prefix;
};

TEST_F(FirmwareEndToEnd, FlashesThroughTheReleasedPortAndShowsItsPhases) {
    std::ofstream(m_hold) << "hold\n";
    TestSupport::TempDir cache("firmware-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    OpenUpgrade(rig);
    if (HasFatalFailure()) return;

    // OK: the flasher greets the modem through the port it was handed, then
    // holds in its flashing phase while the screen shows the progress.
    Commands(true);
    // The bar half full, the flasher's hold in its flashing phase, and the
    // screen unchanged for two seconds: the phases before it passed.
    const auto half = [&](const wxImage& s) {
        return !Near(s, kUpgrade, kTeal) && Near(s, kProgressStart, kTeal, 40) &&
               Near(s, kProgressBeforeHalf, kTeal, 40) && !Near(s, kProgressAfterHalf, kTeal, 40) &&
               !Near(s, kProgressTrack, kPanel, 8);
    };
    wxImage first;
    auto since = std::chrono::steady_clock::now();
    // OK given again only while the upgrade is still offered.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.ClickAt(kUpgrade); },
        [&](const wxImage& s) {
            const wxImage screen = s.GetSubImage(wxRect(RigScreen::Frame::Origin() + wxPoint(0, kScreenY), wxSize(400, 408)));
            if (!half(s) || !first.IsOk() || memcmp(first.GetData(), screen.GetData(), 400 * 408 * 3) != 0) {
                first = half(s) ? screen : wxImage();
                since = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - since >= 2s;
        },
        [&](const wxImage& s) { return Near(s, kUpgrade, kTeal); }, 180s))
        << ReadAll(m_rig.Log());
    m_frame.Save("3-flashing-held");
    // While the flasher holds the port the dashboard sends nothing on it:
    // two seconds into the hold, the flasher's greeting is still the last
    // command heard there.
    int flashPort = -1;
    for (int port = 0; port < 2 && flashPort < 0; ++port)
        if (PortCommands(port).find("\"AT\"]") != std::string::npos) flashPort = port;
    ASSERT_GE(flashPort, 0) << "0: " << PortCommands(0) << "\n1: " << PortCommands(1);

    // Released: the phases run to their end and the finished text shows.
    unlink(m_hold.c_str());
    ASSERT_TRUE(WaitSteady([&](const wxImage& s) {
        return Near(s, kProgressTrack, kPanel, 8) && Near(s, kProgressStart, kPanel, 8) && !Near(s, kUpgrade, kTeal) &&
               Near(s, kErrorCancel, kPanel, 8);
    }))
        << ReadAll(m_rig.Log());
    m_frame.Save("4-finished");
    // The dashboard takes the port back: its own commands follow the greeting.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            const std::string all = PortCommands(flashPort);
            const size_t greeting = all.rfind("\"AT\"");
            return greeting != std::string::npos && all.find("\"AT", greeting + 4) != std::string::npos;
        },
        120s))
        << PortCommands(flashPort);
    EXPECT_EQ(std::string::npos, ReadAll(m_rig.Log()).find("Unable to open DialupProtocol")) << ReadAll(m_rig.Log());

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// Closed while the flasher holds the modem's port (a flash that pays no heed
// to its cancellation), the program still ends: its close waits a few seconds
// for the job and then goes on without it, and its log, complete to its last
// line, names the job it left.
TEST_F(FirmwareEndToEnd, ClosingDuringAFlashThatHoldsOnEndsTheProgram) {
    m_prefix = "held-close-";
    std::ofstream(m_hold) << "hold\n";
    TestSupport::TempDir cache("firmware-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    OpenUpgrade(rig);
    if (HasFatalFailure()) return;
    Commands(true);
    ASSERT_TRUE(m_frame.ClickUntil(kUpgrade, [&](const wxImage& s) {
        return !Near(s, kUpgrade, kTeal) && Near(s, kProgressStart, kTeal, 40);
    }, [&](const wxImage& s) { return Near(s, kUpgrade, kTeal); })) << ReadAll(m_rig.Log());
    // The flasher has greeted the modem: it holds the port from here on.
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            for (int port = 0; port < 2; ++port)
                if (PortCommands(port).find("\"AT\"]") != std::string::npos) return true;
            return false;
        },
        120s))
        << Commands();
    m_frame.Save(m_prefix + "3-flashing-held");

    // Opened now: the rig removes the program's folders with its end.
    std::ifstream log(m_rig.Log(), std::ios::binary);
    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
    // The flash never ended: it was left behind, not waited for.
    EXPECT_EQ(0, access(m_hold.c_str(), F_OK));
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("UpdaterOperation still runs on a lost port")) << text.str();
    // The program's last line, written just before it ended.
    EXPECT_NE(std::string::npos, text.str().find("Ending without the modules' teardown")) << text.str();
}

// The screen says what it is and has a way back: Escape and Back both return
// to the screen the tool bar left, which still takes its own clicks.
TEST_F(FirmwareEndToEnd, TheScreenHasATitleAndBackAndEscapeLeaveIt) {
    m_prefix = "back-";
    TestSupport::TempDir cache("firmware-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    OpenUpgrade(rig);
    if (HasFatalFailure()) return;
    const auto firmware = [&](const wxImage& s) {
        return Near(s, kUpgrade, kTeal) && Near(s, kBack, kTeal) && !Near(s, kStatistics, kTeal);
    };
    const auto home = [&](const wxImage& s) { return Near(s, kStatistics, kTeal) && !Near(s, kUpgrade, kTeal); };
    ASSERT_TRUE(WaitSteady(firmware, 60s)) << "no Back button";
    const wxImage shot = TestSupport::GrabScreen();
    int ink = 0;
    for (int y = kTitle.GetTop(); y < kTitle.GetBottom(); ++y)
        for (int x = kTitle.GetLeft(); x < kTitle.GetRight(); ++x) ink += !Near(shot, wxPoint(x, y), kPanel, 40);
    EXPECT_GT(ink, 60) << "no title";

    // Escape, given again only while the firmware screen still shows.
    ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.Key(WXK_ESCAPE); }, home, firmware, 120s)) << ReadAll(m_rig.Log());
    m_frame.Save("back-3-escaped");

    // Back to the firmware screen through its tool-bar button, and out by Back.
    wxPoint button;
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return FindButton(button); }, 120s));
    ASSERT_TRUE(m_frame.ClickToScreen(button, firmware)) << ReadAll(m_rig.Log());
    ASSERT_TRUE(m_frame.ClickToScreen(kBack, home)) << ReadAll(m_rig.Log());
    m_frame.Save("back-4-back");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

TEST_F(FirmwareEndToEnd, AFailedFlashShowsItsErrorAndTheScreenOffersTheUpgradeAgain) {
    setenv("MODEMFLASHER_RESULT", "5", 1);
    m_prefix = "fail-";
    TestSupport::TempDir cache("firmware-cache");
    RigProcess rig({"--", MOBILEDASH_PATH, "-apr", "standard", "-cache", cache.Path()});
    OpenUpgrade(rig);
    if (HasFatalFailure()) return;

    const bool error = m_frame.ClickUntil(kUpgrade, [&](const wxImage& s) {
        if (Near(s, kErrorCancel, kPanel, 8) || !Near(s, kErrorOk, kTeal)) return false;
        // The status line carries the error's text.
        int ink = 0;
        for (int y = kErrorStatus.GetTop(); y < kErrorStatus.GetBottom(); y += 2)
            for (int x = kErrorStatus.GetLeft(); x < kErrorStatus.GetRight(); x += 2)
                ink += !Near(s, wxPoint(x, y), kPanel, 40);
        return ink > 20;
    }, [&](const wxImage& s) { return Near(s, kUpgrade, kTeal); });
    m_frame.Save("fail-3-error");
    ASSERT_TRUE(error) << ReadAll(m_rig.Log());

    // Leaving the error screen returns to the firmware screen, which checks
    // again and offers the upgrade anew.
    ASSERT_TRUE(m_frame.ClickUntil(
        kErrorOk, [&](const wxImage& s) { return Near(s, kUpgrade, kTeal) && Near(s, kErrorCancel, kPanel, 8); },
        [&](const wxImage& s) { return !Near(s, kErrorCancel, kPanel, 8) && Near(s, kErrorOk, kTeal); }))
        << ReadAll(m_rig.Log());
    m_frame.Save("fail-4-offered-again");

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

// Connect on home while a flash is held, in the dial rig: the error screen
// says at once that the modem is being updated (a press that would only be
// queued behind the flash showed nothing, and a second one was refused as a
// connection already running), and once the flash has ended nothing dials
// by itself: the port is free once the flash ends, nothing dialled the
// modem, home shows no connection, and Connect then makes the one call.
TEST_F(FirmwareEndToEnd, ConnectDuringAHeldFlashSaysSoAtOnceAndNothingDialsAfterIt) {
    m_prefix = "connect-";
    ASSERT_NO_FATAL_FAILURE(RigDialSetUp::Prepare(m_root / "state.json"));
    const std::string record = m_root / "flash.record";
    setenv("MODEMFLASHER_RECORD", record.c_str(), 1);
    std::ofstream(m_hold) << "hold\n";
    TestSupport::TempDir cache("firmware-cache");
    RigProcess rig({"--dial", "--modem-args", "--state " + (m_root / "state.json"), "--", MOBILEDASH_PATH, "-apr",
                    "standard", "-culture", "en", "-cache", cache.Path()});
    OpenUpgrade(rig);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_frame.ClickUntil(kUpgrade, [&](const wxImage& s) {
        return !Near(s, kUpgrade, kTeal) && Near(s, kProgressStart, kTeal, 40);
    }, [&](const wxImage& s) { return Near(s, kUpgrade, kTeal); })) << ReadAll(m_rig.Log());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ReadAll(record).find("flashing ") != std::string::npos; }, 120s))
        << ReadAll(m_rig.Log());
    m_frame.Save(m_prefix + "3-flashing-held");

    // Home, its Connect usable, the connection icon idle.
    using namespace RigHomeScreen;
    // The button at home's foot takes clicks (drawn lighter under the pointer).
    const auto alive = [&](const wxImage& s) {
        return Near(s, kButtonEdge, kEnabled, 12) || Near(s, kButtonEdge, kEnabledOver, 12);
    };
    const auto home = [&](const wxImage& s) { return alive(s) && Near(s, kRing, kIdle, 12); };
    ASSERT_TRUE(m_frame.ClickToScreen(kHome, home)) << ReadAll(m_rig.Log());
    m_frame.Save(m_prefix + "4-home");

    // Connect: the error screen, OK and Cancel both offered, its status a
    // line as wide as the modem update's text, not the busy one's.
    const auto dialled = [&] { return Commands().find("ATD") != std::string::npos; };
    const auto error = [&](const wxImage& s) {
        return Near(s, kErrorOk, kTeal) && Near(s, kErrorCancel, kTeal) && InkWidth(s, kErrorStatusLine) > 40;
    };
    wxImage shot;
    ASSERT_TRUE(m_frame.ClickUntil(kButton, error, [&](const wxImage& s) { return home(s) && !dialled(); }))
        << ReadAll(m_rig.Log());
    ASSERT_TRUE(WaitSteady(error, 30s));
    shot = TestSupport::GrabScreen();
    m_frame.Save(m_prefix + "5-told");
    const std::string updating = PackString("main.txt", "LB_FIRMWARE_RUNNING");
    const std::string busy = PackString("iconnect.txt", "LB_ICONNECT_ERROR_RUNNING");
    ASSERT_FALSE(updating.empty());
    ASSERT_GT(std::abs(StatusWidth(updating) - StatusWidth(busy)), 20) << "texts too alike to be told apart";
    EXPECT_NEAR(StatusWidth(updating), InkWidth(shot, kErrorStatusLine), 4)
        << "\"" << updating << "\" is " << StatusWidth(updating) << " pixels wide, \"" << busy << "\" "
        << StatusWidth(busy);

    // OK: home again.
    ASSERT_TRUE(m_frame.ClickUntil(kErrorOk, home, error)) << ReadAll(m_rig.Log());

    // The flash released and ended: the port is free again, and the port
    // checker's probe (its serial number read, which wvdial never sends)
    // reaches it. A connection queued behind the flash would have taken the
    // port first and held it for the whole call.
    int flashPort = -1;
    for (int port = 0; port < 2 && flashPort < 0; ++port)
        if (PortCommands(port).find("\"AT\"]") != std::string::npos) flashPort = port;
    ASSERT_GE(flashPort, 0) << "0: " << PortCommands(0) << "\n1: " << PortCommands(1);
    Commands(true);
    unlink(m_hold.c_str());
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return ReadAll(record).find("\nended 1\n") != std::string::npos; }, 120s))
        << ReadAll(record);
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] { return PortCommands(flashPort).find("\"AT+CGSN\"") != std::string::npos; }, 120s))
        << PortCommands(flashPort);
    ASSERT_TRUE(WaitSteady(home, 30s));
    m_frame.Save(m_prefix + "6-flashed-not-dialled");
    EXPECT_FALSE(dialled()) << Commands();

    // Connect now: the user's call, the only one the modem sees. One left
    // queued by the first press would be running already: home would not
    // have shown idle, or this press would be refused as busy.
    const auto connected = [&](const wxImage& s) {
        return Near(s, kRing, kConnected, 12) && alive(s);
    };
    ASSERT_TRUE(m_frame.ClickUntil(kButton, connected, [&](const wxImage& s) { return home(s) && !dialled(); }, 180s))
        << ReadAll(m_rig.Log());
    m_frame.Save(m_prefix + "7-connected");
    const std::string commands = Commands();
    int dials = 0;
    for (size_t at = commands.find("\"ATD"); at != std::string::npos; at = commands.find("\"ATD", at + 1)) ++dials;
    EXPECT_EQ(1, dials) << commands;

    EXPECT_EQ(0, RigScreen::CloseProgram(m_frame, rig)) << rig.Output();
}

}  // namespace
