// The live update in the running dashboard: the program started from a
// private install tree whose folder name holds blanks (the stage's plug-ins
// and pack, its own "liveupdate.ini" naming the local update server, the
// stand-in installer beside the program) on the demo rig's fake machine.
// Driven with real input; checked on the screen, in the program's log, in the
// server's requests, in the download folder and in the installer's record.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "EngineFixture.h"
#include "RigProcess.h"
#include "RigScreen.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/SqlFiles.h"
#include "testsupport/TestEnv.h"
#include "testsupport/UpdateServer.h"

namespace {

using namespace std::chrono_literals;
using RigScreen::ReadAll;
using TestSupport::UpdateServer;

const char* const kProdPath = "quintar/prod/cv_tarnquill_dovrel/linux";
const wxColour kTeal(31, 168, 150);
const wxColour kPanel(243, 246, 249);
// Places of the sample pack's download screen, in the frame (screens sit at
// y 112): the one button place shared by Download, Pause, Resume and Check,
// left of its label; the start of the progress bar's fill.
const wxPoint kButton(200, 482);
const wxPoint kButtonProbe(150, 470);
const wxPoint kBarProbe(24, 315);
// The download screen's title (left of where the home screen's globe
// stands), its values: the version, the size, and the state's second line (a
// longer text wraps into it).
const wxRect kTitle(16, 124, 134, 26);
const wxRect kVersionValue(140, 170, 244, 22);
const wxRect kSizeValue(140, 198, 244, 22);
const wxRect kStateSecondLine(140, 270, 244, 18);

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

class UpdateEndToEnd : public TestSupport::GuiTest {
protected:
    void SetUp() override {
        TestSupport::GuiTest::SetUp();
        if (IsSkipped()) return;
        mkdir(MD_TEST_OUTPUT_DIR, 0755);
        m_frame = RigScreen::Frame(std::string(MD_TEST_OUTPUT_DIR) + "/update-e2e");
        setenv("MOBILEDASH_CHECK_PERIODS_MS", "2000,1000", 1);
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        setenv("UPDATEINSTALLER_RECORD", m_record.c_str(), 1);
        unsetenv("UPDATEINSTALLER_EXIT");
        unsetenv("UPDATEINSTALLER_WAIT_FILE");
        mkdir(m_home.c_str(), 0700);
    }
    void TearDown() override {
        unsetenv("UPDATEINSTALLER_RECORD");
        TestSupport::GuiTest::TearDown();
    }

    // <prefix>/bin/mobiledash and the stand-in installer beside it, the
    // stage's data, plug-ins and pack, and a configuration folder of its own
    // whose "liveupdate.ini" names `address`. The prefix holds blanks.
    std::string MakePrefix(const std::string& address) {
        const std::string prefix = m_root / "Mobile Dash apps";
        const std::string share = prefix + "/share/mobiledash";
        for (const std::string& dir : {prefix, prefix + "/bin", prefix + "/share", share})
            mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(TestSupport::CopyFile(MOBILEDASH_PATH, prefix + "/bin/mobiledash"));
        EXPECT_TRUE(TestSupport::CopyFile(INSTALLER_PATH, prefix + "/bin/UpdateInstaller"));
        chmod((prefix + "/bin/mobiledash").c_str(), 0755);
        chmod((prefix + "/bin/UpdateInstaller").c_str(), 0755);
        EXPECT_EQ(0, symlink(MD_STAGE_DIR "/lib", (prefix + "/lib").c_str()));
        for (const std::string& entry : Entries(MD_SHARE_DIR)) {
            if (entry == "ressources" || entry == "config") continue;
            EXPECT_EQ(0, symlink((std::string(MD_SHARE_DIR) + "/" + entry).c_str(), (share + "/" + entry).c_str()));
        }
        const std::string config = share + "/config";
        mkdir(config.c_str(), 0755);
        for (const std::string& entry : Entries(std::string(MD_SHARE_DIR) + "/config")) {
            if (entry == "liveupdate.ini") continue;
            EXPECT_EQ(0, symlink((std::string(MD_SHARE_DIR) + "/config/" + entry).c_str(), (config + "/" + entry).c_str()));
        }
        TestSupport::WriteFile(config + "/liveupdate.ini", "[Signature]\nPublicKey=" +
                                                               EngineTest::Keys::Get().Public() +
                                                               "\n[Server]\nAddress=" + address + "\n");
        const std::string from = std::string(MD_SHARE_DIR) + "/ressources";
        const std::string to = share + "/ressources";
        mkdir(to.c_str(), 0755);
        for (const std::string& entry : Entries(from)) {
            const std::string source = from + "/" + entry;
            if (entry == "plugins") {
                mkdir((to + "/plugins").c_str(), 0755);
                // Copies: the loader trusts no link a user could repoint.
                for (const std::string& item : Entries(source)) {
                    EXPECT_TRUE(TestSupport::CopyFile(source + "/" + item, to + "/plugins/" + item));
                    chmod((to + "/plugins/" + item).c_str(), 0755);
                }
            } else {
                EXPECT_EQ(0, symlink(source.c_str(), (to + "/" + entry).c_str()));
            }
        }
        // The pack's button images, to find the button on the screen.
        const std::string pack = from + "/standard.ar";
        struct stat st;
        if (stat(pack.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            m_pack = pack;
        } else {
            m_pack = m_root / "pack";
            EXPECT_TRUE(RigScreen::ExtractZip(pack, m_pack));
        }
        m_bin = prefix + "/bin";
        return prefix + "/bin/mobiledash";
    }

    void Publish(UpdateServer& server, const std::string& bytes, const std::string& version = "9.0") {
        const std::string dir = server.Root() + "/" + kProdPath;
        ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
        TestSupport::WriteFile(dir + "/pkg.bin", bytes);
        const std::string description = EngineTest::Keys::Get().Sign(dir + "/pkg.bin", version);
        ASSERT_FALSE(description.empty());
        TestSupport::WriteFile(dir + "/update.txt", description);
    }

    wxImage Image(const std::string& name) {
        wxImage image(m_pack + "/graphics/" + name);
        if (!image.IsOk()) image.LoadFile(m_pack + "/" + name);
        return image;
    }

    // The download folder, as the engine logs it when it starts.
    std::string DownloadFolder(const std::string& log) {
        const std::string mark = "Temp dir=[";
        const std::string text = ReadAll(log);
        size_t at = text.rfind(mark);
        if (at == std::string::npos) return std::string();
        at += mark.size();
        std::string dir = text.substr(at, text.find(']', at) - at);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }

    bool Shows(const wxImage& s, const wxPoint& p, const wxColour& c, int tolerance = 24) {
        return TestSupport::ColourNear(m_frame.At(s, p), c, tolerance);
    }

    // A button at the download screen's one button place.
    bool HasButton(const wxImage& s) { return !Shows(s, kButtonProbe, kPanel, 6); }
    // The update screen, not the home screen (whose Connect button stands at
    // the same place as the update screen's button).
    bool OnUpdateScreen(const wxImage& s) { return Ink(s, kTitle) > 20; }

    // The tool bar's update button: found in its normal look, then seen
    // switching between the normal and the selected look in the same place.
    bool WaitForBlinkingButton(wxPoint& at) {
        const wxImage normal = Image("tb_liveupdate_n.png");
        const wxImage selected = Image("tb_liveupdate_s.png");
        if (!normal.IsOk() || !selected.IsOk()) return false;
        bool seenNormal = false, seenSelected = false;
        return m_frame.WaitForShot(
            [&](const wxImage& s) {
                // A match may land a pixel aside from one grab to the next.
                auto near = [](const wxPoint& a, const wxPoint& b) {
                    return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3;
                };
                wxPoint found;
                if (m_frame.FindOnToolbar(s, normal, found)) {
                    if (!seenNormal || near(found, at)) seenNormal = true;
                    at = found;
                } else if (seenNormal && m_frame.FindOnToolbar(s, selected, found) && near(found, at)) {
                    seenSelected = true;
                }
                return seenNormal && seenSelected;
            },
            180s);
    }


    // The pixels of a rectangle of the frame.
    std::vector<wxColour> Region(const wxImage& s, const wxRect& r) {
        std::vector<wxColour> out;
        for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
            for (int x = r.GetLeft(); x <= r.GetRight(); ++x) out.push_back(m_frame.At(s, wxPoint(x, y)));
        return out;
    }
    static bool Alike(const std::vector<wxColour>& a, const std::vector<wxColour>& b) {
        if (a.size() != b.size() || a.empty()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!TestSupport::ColourNear(a[i], b[i], 24)) return false;
        return true;
    }
    // Waits until the rectangle shows steadily something other than `not`
    // (or, with `want`, what `want` holds); what it shows then.
    bool WaitForRegion(const wxRect& r, std::vector<wxColour>& out, const std::vector<wxColour>* notThis,
                       const std::vector<wxColour>* want = nullptr) {
        std::vector<wxColour> last;
        bool ok = m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                std::vector<wxColour> now = Region(s, r);
                bool good = (notThis == nullptr || !Alike(now, *notThis)) && (want == nullptr || Alike(now, *want)) &&
                            (last.empty() || Alike(now, last));
                last = now;
                return good;
            },
            60s);
        out = last;
        return ok;
    }

    // Pixels of text ink (the pack's dark text colour, anti-aliased) in a
    // rectangle of the frame.
    int Ink(const wxImage& s, const wxRect& r) {
        int n = 0;
        for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
            for (int x = r.GetLeft(); x <= r.GetRight(); ++x) {
                const unsigned char* p = m_frame.Bytes(s, wxPoint(x, y));
                n += p && p[0] + p[1] + p[2] < 330;
            }
        return n;
    }

    TestSupport::TempDir m_root{"update-e2e"};
    TestSupport::TempDir m_records{"update-e2e-records"};
    std::string m_record = m_records / "argv.txt";
    std::string m_home = m_records / "home";
    RigScreen::Frame m_frame;
    RigScreen::RigInfo m_rig;
    std::string m_pack;
    std::string m_bin;
};

// A scheduled check finds the new version and the button blinks; the
// package is downloaded with progress, paused, resumed from where it
// stopped, checked and handed to the installer with its exact arguments.
TEST_F(UpdateEndToEnd, ScheduledCheckBlinksThenDownloadPauseResumeAndInstall) {
    UpdateServer::Options slow;
    slow.chunk = 8192;
    slow.intervalMs = 120;
    UpdateServer server(slow);
    const std::string data = EngineTest::Bytes(1200000);
    Publish(server, data);
    ASSERT_TRUE(server.Start());
    const std::string program = MakePrefix(server.Url("slow"));
    TestSupport::TempDir cache("update-cache");
    RigProcess rig({"--", program, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    // Nobody asked: the schedule's first pass checks and the button blinks.
    wxPoint button;
    const bool blinking = WaitForBlinkingButton(button);
    m_frame.Save("1-blinking");
    ASSERT_TRUE(blinking) << ReadAll(log);
    EXPECT_NE(std::string::npos, ReadAll(log).find("Update available=1")) << ReadAll(log);
    const size_t checksBefore = server.Requests().size();
    EXPECT_GT(checksBefore, 0u);

    // The screen offers the download: a button and no bar yet.
    const bool offered = m_frame.ClickToScreen(
        button, [&](const wxImage& s) { return OnUpdateScreen(s) && HasButton(s) && !Shows(s, kBarProbe, kTeal); });
    m_frame.Save("2-available");
    ASSERT_TRUE(offered) << ReadAll(log);

    // Download: the bar fills. Given again only while no bar shows.
    ASSERT_TRUE(m_frame.ClickUntil(
        kButton, [&](const wxImage& s) { return Shows(s, kBarProbe, kTeal); },
        [&](const wxImage& s) { return !Shows(s, kBarProbe, kTeal); }))
        << ReadAll(log);
    const std::string folder = DownloadFolder(log);
    ASSERT_FALSE(folder.empty()) << ReadAll(log);
    const std::string package = folder + "/pkg.bin";
    ASSERT_TRUE(TestSupport::WaitForGui([&] { return TestSupport::ReadFile(package).size() >= 100000; }, 60s));
    m_frame.Save("3-downloading");

    // Pause: the transfer stops part way, the file unchanged for far longer
    // than the server takes between two chunks. The pause is given again
    // while the file still grows long after it, a click that was lost.
    m_frame.ClickAt(kButton);
    size_t partial = 0;
    auto changed = std::chrono::steady_clock::now(), clicked = changed;
    ASSERT_TRUE(TestSupport::WaitForGui(
        [&] {
            const size_t now = TestSupport::ReadFile(package).size();
            const auto at = std::chrono::steady_clock::now();
            if (now != partial) {
                partial = now;
                changed = at;
                if (at - clicked >= 10s && now < data.size()) {
                    m_frame.ClickAt(kButton);
                    clicked = at;
                }
            }
            return at - changed >= 2s;
        },
        120s));
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, data.size()) << "the download ended before the pause";
    m_frame.Save("4-paused");
    EXPECT_TRUE(TestSupport::ReadFile(m_record).empty());

    // Resume: the rest is asked from where the file stops, then installed;
    // given again while the file has not grown.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.ClickAt(kButton); }, [&](const wxImage&) { return !TestSupport::ReadFile(m_record).empty(); },
        [&](const wxImage&) { return TestSupport::ReadFile(package).size() == partial; }, 180s))
        << ReadAll(log);
    m_frame.Save("5-installed");
    bool resumed = false;
    for (const auto& request : server.Requests())
        resumed |= request.path.find("pkg.bin") != std::string::npos &&
                   request.range == "bytes=" + std::to_string(partial) + "-";
    EXPECT_TRUE(resumed) << "no request resumed at " << partial;
    EXPECT_EQ(data, TestSupport::ReadFile(package));

    // One argument an item, blanks and all.
    const std::vector<std::string> expected = {"-apname", "mobiledash", "-appath",   m_bin,
                                               "-tmppath", folder,      "-filename", "pkg.bin", ""};
    std::vector<std::string> args = Lines(TestSupport::ReadFile(m_record));
    // The download folder may be logged with or without its last slash.
    if (args.size() > 5 && args[5].size() > 1 && args[5].back() == '/') args[5].pop_back();
    EXPECT_EQ(expected, args) << TestSupport::ReadFile(m_record);
    // Logged once the installer has ended, a little after it wrote its record.
    EXPECT_TRUE(TestSupport::WaitForGui(
        [&] { return ReadAll(log).find("Update installer : ") != std::string::npos; }, 60s))
        << ReadAll(log);
}

// A package changed after signing fails its checks: it is deleted, the error
// is said and nothing is installed. A check that meets a missing description
// says so and keeps the partial package of an earlier transfer.
TEST_F(UpdateEndToEnd, RejectedPackageIsDeletedAndAFailedCheckKeepsThePartialPackage) {
    UpdateServer server;
    const std::string data = EngineTest::Bytes(60000);
    Publish(server, data);
    TestSupport::WriteFile(server.Root() + "/" + kProdPath + "/pkg.bin", EngineTest::Bytes(60000, 7));
    ASSERT_TRUE(server.Start());
    const std::string program = MakePrefix(server.Url("files"));
    TestSupport::TempDir cache("update-cache");
    // The pack in its archive form, whose strings files are read in name order.
    RigProcess rig({"--home", m_home, "--", program, "-apr", "standard-packed", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    wxPoint button;
    const bool blinking = WaitForBlinkingButton(button);
    m_frame.Save("6-blinking-again");
    ASSERT_TRUE(blinking) << ReadAll(log);
    ASSERT_TRUE(m_frame.ClickToScreen(
        button, [&](const wxImage& s) { return OnUpdateScreen(s) && HasButton(s) && !Shows(s, kBarProbe, kTeal); }))
        << ReadAll(log);
    const std::string folder = DownloadFolder(log);
    ASSERT_FALSE(folder.empty()) << ReadAll(log);
    const std::string package = folder + "/pkg.bin";

    // Download: refused once complete, deleted, and the check is offered
    // again. Given again only while the server was not asked for the package.
    const auto asked = [&](size_t from, const std::string& file) {
        const auto requests = server.Requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (requests[i].path.find(file) != std::string::npos) return true;
        return false;
    };
    const size_t beforeDownload = server.Requests().size();
    // The bytes differ from those signed: the CRC check refuses them first.
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.ClickAt(kButton); },
        [&](const wxImage&) { return ReadAll(log).find("CRC remote") != std::string::npos; },
        [&](const wxImage&) { return !asked(beforeDownload, "pkg.bin"); }))
        << ReadAll(log);
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return HasButton(s) && !Shows(s, kBarProbe, kTeal); }, 60s));
    m_frame.Save("6-rejected");
    // The refusal's own words, long enough to wrap: "the download failed"
    // would be one line.
    EXPECT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return Ink(s, kStateSecondLine) > 20; }, 30s));
    EXPECT_TRUE(TestSupport::WaitForGui([&] { return access(package.c_str(), F_OK) != 0; }, 60s));
    EXPECT_TRUE(TestSupport::ReadFile(m_record).empty()) << "no installer for a refused package";

    // A partial package of an earlier transfer; the description is gone.
    TestSupport::WriteFile(package, data.substr(0, 5000));
    std::remove((server.Root() + "/" + kProdPath + "/update.txt").c_str());
    const size_t before = server.Requests().size();
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.ClickAt(kButton); }, [&](const wxImage&) { return asked(before, "update.txt"); },
        [&](const wxImage&) { return server.Requests().size() == before; }));
    ASSERT_TRUE(m_frame.WaitForSteadyShot(
        [&](const wxImage& s) { return HasButton(s) && !Shows(s, kBarProbe, kTeal); }, 60s));
    m_frame.Save("7-check-error");
    EXPECT_EQ(data.substr(0, 5000), TestSupport::ReadFile(package));
}

// A description whose size is no byte count (here "-5"): the download
// screen shows no size, where a figure made of it stood before, and the
// package is still downloaded, checked and installed.
TEST_F(UpdateEndToEnd, APackageOfNoStatedSizeShowsNoSizeAndIsInstalled) {
    UpdateServer server;
    const std::string data = EngineTest::Bytes(60000);
    Publish(server, data);
    const std::string described = server.Root() + "/" + kProdPath + "/update.txt";
    std::string description = TestSupport::ReadFile(described);
    const size_t at = description.find("size#");
    ASSERT_NE(std::string::npos, at);
    description.replace(at, description.find('\n', at) - at, "size#-5");
    TestSupport::WriteFile(described, description);
    ASSERT_TRUE(server.Start());
    const std::string program = MakePrefix(server.Url("files"));
    TestSupport::TempDir cache("update-cache");
    RigProcess rig({"--home", m_home, "--", program, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    wxPoint button;
    const bool blinking = WaitForBlinkingButton(button);
    m_frame.Save("8-blinking-no-size");
    ASSERT_TRUE(blinking) << ReadAll(log);
    // The offer: a version, no size.
    const bool offered = m_frame.ClickToScreen(button, [&](const wxImage& s) {
        return OnUpdateScreen(s) && HasButton(s) && !Shows(s, kBarProbe, kTeal) && Ink(s, kVersionValue) > 20 &&
               Ink(s, kSizeValue) == 0;
    });
    m_frame.Save("8-no-size");
    ASSERT_TRUE(offered) << ReadAll(log);

    const std::string folder = DownloadFolder(log);
    ASSERT_FALSE(folder.empty()) << ReadAll(log);
    const size_t before = server.Requests().size();
    ASSERT_TRUE(m_frame.GiveUntil(
        [&] { m_frame.ClickAt(kButton); }, [&](const wxImage&) { return !TestSupport::ReadFile(m_record).empty(); },
        [&](const wxImage&) { return server.Requests().size() == before; }, 120s))
        << ReadAll(log);
    m_frame.Save("9-no-size-installed");
    EXPECT_EQ(data, TestSupport::ReadFile(folder + "/pkg.bin"));
    EXPECT_NE(std::string::npos, ReadAll(log).find("states no size")) << ReadAll(log);
}

// Automatic checks turned off and the days between checks raised on the
// settings screens are what the next start of the program shows.
TEST_F(UpdateEndToEnd, UpdateSettingsPersistAcrossARestart) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string program = MakePrefix(server.Url("files"));
    const wxImage normal = Image("tb_liveupdate_n.png");
    ASSERT_TRUE(normal.IsOk()) << m_pack;
    // Frame places: the tool bar's settings button, the settings list's
    // scroll thumb and its "Software update" row; the update settings'
    // check box (inside its image) and frequency row; the days' value and Up.
    const wxPoint settingsButton(378, 550), thumb(395, 112 + 56 + 10), updateRow(120, 112 + 56 + 48 * 2 + 24);
    // Inside the box: filled with the palette's teal while checked. The
    // update settings show their frequency row, white, where the list had
    // another row and the frequency screen has none.
    const wxPoint boxFill(368, 182), frequencyProbe(200, 236);
    auto checkedShown = [&](bool checked) {
        return m_frame.WaitForSteadyShot(
            [&](const wxImage& s) {
                return Shows(s, frequencyProbe, wxColour(255, 255, 255), 3) && Shows(s, boxFill, kTeal, 40) == checked;
            },
            60s);
    };
    const wxPoint frequencyRow(120, 112 + 52 + 48 + 24);
    const auto updateSettings = [&](const wxImage& s) { return Shows(s, frequencyProbe, wxColour(255, 255, 255), 3); };
    const auto frequencyScreen = [&](const wxImage& s) { return Shows(s, wxPoint(200, 250), kPanel, 3); };
    const wxRect value(266, 180, 64, 24);
    const wxPoint up(352, 192);
    const wxColour muted(0x7B, 0x8A, 0x99);
    // The frequency screen shows with the focus on its first control, the
    // days' minus or, at the lowest value, their field, whose look it
    // changes: Shift+Tab takes it out of the screen (to the tool bar), so
    // that both runs read the days alike.
    const auto focusOutOfTheDays = [&] {
        const auto onToolBar = [&](const wxImage& s) {
            wxPoint ring;
            return m_frame.FindRing(s, ring) && RigScreen::Frame::ToolBar().Contains(ring);
        };
        return m_frame.GiveUntil([&] { m_frame.Key(WXK_TAB, wxMOD_SHIFT); }, onToolBar,
                                 [&](const wxImage& s) { return !onToolBar(s); });
    };

    auto openUpdateSettings = [&](const std::string& log) {
        wxPoint at;
        ASSERT_TRUE(m_frame.WaitForShot([&](const wxImage& s) { return m_frame.FindOnToolbar(s, normal, at); }, 120s))
            << ReadAll(log);
        ASSERT_TRUE(m_frame.ClickUntil(settingsButton, [&](const wxImage& s) { return Shows(s, thumb, muted); }));
        ASSERT_TRUE(m_frame.ClickUntil(
            updateRow,
            [&](const wxImage& s) { return !Shows(s, thumb, muted) && Shows(s, frequencyProbe, wxColour(255, 255, 255), 3); },
            [&](const wxImage& s) { return Shows(s, thumb, muted); }));
    };

    std::vector<wxColour> daysBefore, daysAfter;
    // The program keeps its settings in its data folder, the same for both runs.
    TestSupport::TempDir cache("update-cache");
    {
        RigProcess rig({"--home", m_home, "--", program, "-apr", "standard", "-cache", cache.Path()});
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
        const std::string log = m_rig.Log();
        openUpdateSettings(log);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(checkedShown(true)) << "automatic checks are on at first";
        m_frame.Save("8-settings-before");
        // Off the row, whose look changes under the pointer, as in the second
        // run. A toggle: given again only while the box shows as before.
        const auto boxShown = [&](bool checked) {
            return [&, checked](const wxImage& s) {
                return Shows(s, frequencyProbe, wxColour(255, 255, 255), 3) && Shows(s, boxFill, kTeal, 40) == checked;
            };
        };
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] {
                m_frame.ClickAt(wxPoint(374, 188));
                m_frame.MoveTo(updateRow);
            },
            boxShown(false), boxShown(true)))
            << "the box did not change";
        m_frame.Save("9-checks-off");

        // Below the days, a white row of the list, the bare panel of the frequency screen.
        const bool frequency = m_frame.ClickUntil(frequencyRow, frequencyScreen, updateSettings);
        m_frame.Save("10-frequency");
        ASSERT_TRUE(frequency) << ReadAll(log);
        ASSERT_TRUE(focusOutOfTheDays());
        ASSERT_TRUE(WaitForRegion(value, daysBefore, nullptr));
        // Up given again only while the days show as before.
        ASSERT_TRUE(m_frame.GiveUntil(
            [&] { m_frame.ClickAt(up); }, [&](const wxImage& s) { return !Alike(Region(s, value), daysBefore); },
            [&](const wxImage& s) { return Alike(Region(s, value), daysBefore); }))
            << "the days did not change";
        ASSERT_TRUE(WaitForRegion(value, daysAfter, &daysBefore)) << "the days did not change";
        m_frame.Save("11-days-raised");
        // Closed as a user closes it.
        EXPECT_GE(RigScreen::CloseProgram(m_frame, rig), 0);
    }
    {
        RigProcess rig({"--home", m_home, "--", program, "-apr", "standard", "-cache", cache.Path()});
        ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
        const std::string log = m_rig.Log();
        openUpdateSettings(log);
        if (HasFatalFailure()) return;
        std::vector<wxColour> seen;
        EXPECT_TRUE(checkedShown(false)) << "automatic checks are on again";
        m_frame.Save("12-restarted-settings");
        ASSERT_TRUE(m_frame.ClickUntil(frequencyRow, frequencyScreen, updateSettings));
        ASSERT_TRUE(focusOutOfTheDays());
        EXPECT_TRUE(WaitForRegion(value, seen, nullptr, &daysAfter)) << "the days went back";
        m_frame.Save("13-restarted-days");
    }
}

// With a modem plugged the update screen is no modal screen: the tool bar's
// settings button shows enabled while it is up (before and after a check
// that fails), takes a click to the settings, and does so again
// when the update screen is opened a second time from there.
TEST_F(UpdateEndToEnd, SettingsButtonStaysUsableOnTheUpdateScreen) {
    UpdateServer server;
    ASSERT_TRUE(server.Start());
    const std::string program = MakePrefix(server.Url("files"));
    const wxImage update = Image("tb_liveupdate_n.png");
    const wxImage gear = Image("tb_settings_n.png");
    const wxImage gearOff = Image("tb_settings_d.png");
    ASSERT_TRUE(update.IsOk() && gear.IsOk() && gearOff.IsOk()) << m_pack;
    // The settings list's scroll thumb, muted grey, as in the settings test.
    const wxPoint thumb(395, 112 + 56 + 10);
    const wxColour muted(0x7B, 0x8A, 0x99);
    const wxPoint away(200, 300);
    TestSupport::TempDir cache("update-cache");
    RigProcess rig({"--home", m_home, "--", program, "-apr", "standard", "-cache", cache.Path()});
    ASSERT_TRUE(RigScreen::ReadRigInfo(rig, m_rig)) << rig.Output();
    const std::string log = m_rig.Log();

    wxPoint updateAt, gearAt;
    // The modem is in once the gear shows enabled on the home screen.
    ASSERT_TRUE(m_frame.WaitForShot(
        [&](const wxImage& s) { return m_frame.FindOnToolbar(s, update, updateAt) && m_frame.FindOnToolbar(s, gear, gearAt); },
        120s))
        << ReadAll(log);
    // Enabled: its normal look, not its disabled one, with the pointer off the tool bar.
    const auto gearEnabled = [&](const wxImage& s) {
        wxPoint at;
        return m_frame.FindOnToolbar(s, gear, at) && !m_frame.FindOnToolbar(s, gearOff, at);
    };
    // Bare panel where the home screen has its Statistics button: the home
    // screen's Connect sits at the update screen's button place, and a lost
    // click was taken for the update screen.
    const wxPoint statistics(40, 380);
    const auto onUpdateScreen = [&](const wxImage& s) {
        return HasButton(s) && !Shows(s, thumb, muted) && Shows(s, statistics, kPanel, 6);
    };

    for (int round = 1; round <= 2; ++round) {
        const std::string n = std::to_string(round);
        const wxImage before = TestSupport::GrabScreen();
        const bool opened = m_frame.ClickToScreen(updateAt, [&](const wxImage& s) {
            return m_frame.Differing(before, s, RigScreen::Frame::ScreenTitle()) > 0 && onUpdateScreen(s);
        });
        m_frame.MoveTo(away);
        m_frame.Save("14-update-screen-" + n);
        ASSERT_TRUE(opened) << ReadAll(log);
        EXPECT_TRUE(m_frame.WaitForSteadyShot(gearEnabled, 60s)) << "round " << n;
        if (round == 1) {
            // "Check now": the server has no description to give; the
            // screen says the check failed, the gear stays enabled.
            const size_t asked = server.Requests().size();
            ASSERT_TRUE(m_frame.GiveUntil([&] { m_frame.ClickAt(kButton); },
                                          [&](const wxImage&) { return server.Requests().size() > asked; }))
                << ReadAll(log);
            m_frame.MoveTo(away);
            ASSERT_TRUE(m_frame.WaitForSteadyShot([&](const wxImage& s) { return HasButton(s) && gearEnabled(s); }, 60s))
                << ReadAll(log);
            m_frame.Save("15-update-checked");
        }
        const bool settings = m_frame.ClickUntil(gearAt, [&](const wxImage& s) { return Shows(s, thumb, muted); });
        m_frame.MoveTo(away);
        m_frame.Save("16-settings-from-update-" + n);
        ASSERT_TRUE(settings) << "round " << n << "\n" << ReadAll(log);
    }
}

}  // namespace
