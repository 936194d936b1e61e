#pragma once
// The running dashboard under demorig, seen from a display test: what demorig
// prints about the simulated modem and the program's environment, requests to
// the modem's control socket, and real input and screenshots placed in the
// dashboard's frame (400 x 580, centred on the 1024 x 768 test screen).
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <memory>
#include <wx/utils.h>

#include "RigModem.h"
#include "RigProcess.h"
#include "RigSettle.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScreenGrab.h"

namespace RigScreen {

// The running test's folder of shots, `<output>/<suite>/<test>`, emptied:
// shots of an earlier run would pass for this one's. A test of a table
// ("Name/1") has "Name-1".
inline std::string FreshShotFolder(const std::string& output, const std::string& suite) {
    mkdir(output.c_str(), 0755);
    mkdir((output + "/" + suite).c_str(), 0755);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    const std::string shots = output + "/" + suite + "/" + test;
    if (DIR* d = opendir(shots.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((shots + "/" + e->d_name).c_str());
        closedir(d);
    }
    return shots;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whether the program's log comes to hold `text`: its logger writes from a
// thread of its own, so a line may reach the file after what the screen shows.
inline bool Logged(const std::string& log, const std::string& text) {
    return TestSupport::WaitForGui([&] { return ReadAll(log).find(text) != std::string::npos; },
                                   std::chrono::seconds(30));
}

// One request to the simulated modem's control socket; its reply line (empty
// when the socket cannot be reached).
inline std::string ModemControl(const std::string& socketPath, const std::string& request) {
    return RigModem::Control(socketPath, request);
}

// Unpacks a zip archive (an appearance pack) into `dir`; false on a bad
// archive or an entry that would leave `dir`.
inline bool ExtractZip(const std::string& zip, const std::string& dir) {
    wxFFileInputStream file(zip);
    if (!file.IsOk()) return false;
    wxZipInputStream in(file);
    mkdir(dir.c_str(), 0755);
    while (wxZipEntry* entry = in.GetNextEntry()) {
        std::unique_ptr<wxZipEntry> owned(entry);
        const std::string name = std::string(entry->GetName(wxPATH_UNIX).utf8_str());
        if (name.find("..") != std::string::npos) return false;
        const std::string path = dir + "/" + name;
        if (entry->IsDir()) {
            mkdir(path.c_str(), 0755);
            continue;
        }
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0755);
        wxFFileOutputStream out(path);
        if (!out.IsOk()) return false;
        out.Write(in);
    }
    return true;
}

// The dashboard processes drawing on this test's display (each test has a
// display of its own): a process named mobiledash whose DISPLAY is ours.
inline std::vector<pid_t> ProgramsOnDisplay() {
    std::vector<pid_t> found;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return found;
    const std::string wanted = std::string("DISPLAY=") + display;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        std::string comm = ReadAll(dir + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != "mobiledash") continue;
        const std::string environ = ReadAll(dir + "/environ");
        for (size_t at = 0; at < environ.size();) {
            const size_t next = environ.find('\0', at);
            if (environ.compare(at, (next == std::string::npos ? environ.size() : next) - at, wanted) == 0) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
            if (next == std::string::npos) break;
            at = next + 1;
        }
    }
    closedir(proc);
    return found;
}

// Whether the program has taken every input that reached its display
// connection and done what the input led to (RigSettle::Settled); `verdict`,
// when given, says what was seen.
inline bool ProgramSettled(pid_t pid, RigSettle::Verdict* verdict = nullptr) {
    const RigSettle::Verdict seen = RigSettle::Settled("/proc/" + std::to_string(pid), std::to_string(pid));
    if (verdict) *verdict = seen;
    return seen.settled;
}

// What demorig announces before the program runs.
struct RigInfo {
    std::string control;  // the simulated modem's control socket
    std::string home;     // the program's HOME
    std::string tmp;      // the program's TMPDIR, where its log is written
    std::string Log() const { return tmp + "/mobiledash.cvlog"; }
    std::string Get(const std::string& key) const {
        return ModemControl(control, "{\"op\": \"get\", \"key\": \"" + key + "\"}");
    }
};

// Waits for demorig's "control socket" and "program HOME" lines.
inline bool ReadRigInfo(RigProcess& rig, RigInfo& info,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const std::string socketMark = "control socket ";
    const int simLine =
        rig.WaitLine([&](const std::string& l) { return l.find(socketMark) != std::string::npos; }, limit);
    if (simLine < 0) return false;
    const std::string& sim = rig.Lines()[simLine];
    info.control = sim.substr(sim.find(socketMark) + socketMark.size());
    const int envLine =
        rig.WaitLine([](const std::string& l) { return l.rfind("demorig: program HOME ", 0) == 0; }, limit);
    if (envLine < 0) return false;
    std::istringstream words(rig.Lines()[envLine].substr(std::string("demorig: program").size()));
    std::string key;
    words >> key >> info.home >> key >> info.tmp;
    return !info.home.empty() && !info.tmp.empty();
}

// Input and screenshots in the frame's own coordinates.
class Frame {
public:
    explicit Frame(std::string shotDir = std::string()) : m_shots(std::move(shotDir)) {
        if (!m_shots.empty()) mkdir(m_shots.c_str(), 0755);
    }
    static wxPoint Origin() { return wxPoint((1024 - 400) / 2, (768 - 580) / 2); }

    wxColour At(const wxImage& shot, const wxPoint& p) const {
        return TestSupport::PixelAt(shot, Origin().x + p.x, Origin().y + p.y);
    }
    // The pixel at `p` as its three bytes, null outside the shot: searches
    // read thousands of pixels a shot, and a colour object allocates.
    const unsigned char* Bytes(const wxImage& shot, const wxPoint& p) const {
        const int x = Origin().x + p.x, y = Origin().y + p.y;
        if (!shot.IsOk() || x < 0 || y < 0 || x >= shot.GetWidth() || y >= shot.GetHeight()) return nullptr;
        return shot.GetData() + (static_cast<size_t>(y) * shot.GetWidth() + x) * 3;
    }
    // As TestSupport::ColourNear, on bytes; a missing pixel is near nothing.
    static bool Near(const unsigned char* a, const unsigned char* b, int tolerance) {
        return a && b && std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    }
    void MoveTo(const wxPoint& p) const {
        wxUIActionSimulator input;
        input.MouseMove(Origin().x + p.x, Origin().y + p.y);
        TestSupport::ProcessEvents();
    }
    void ClickAt(const wxPoint& p) const {
        MoveTo(p);
        wxUIActionSimulator input;
        input.MouseClick();
        TestSupport::ProcessEvents();
    }
    void TypeText(const std::string& text) const {
        wxUIActionSimulator input;
        input.Text(text.c_str());
        TestSupport::ProcessEvents();
    }
    void Key(int keycode, int modifiers = wxMOD_NONE) const {
        wxUIActionSimulator input;
        input.Char(keycode, modifiers);
        TestSupport::ProcessEvents();
    }
    // Waits until `check` holds for a screenshot. `last`, when given,
    // receives the last shot taken: the one `check` held for, or the last one
    // seen when the time ran out, for the test to probe and keep.
    bool WaitForShot(const std::function<bool(const wxImage&)>& check,
                     std::chrono::milliseconds limit = std::chrono::seconds(60), wxImage* last = nullptr) const {
        return TestSupport::WaitForGui(
            [&] {
                wxImage shot = TestSupport::GrabScreen();
                const bool held = shot.IsOk() && check(shot);
                if (last) *last = shot;
                return held;
            },
            limit);
    }
    // As WaitForShot, but `check` must hold on two grabs in a row, so that a
    // screen still sliding in is not taken for the one it becomes.
    bool WaitForSteadyShot(const std::function<bool(const wxImage&)>& check,
                           std::chrono::milliseconds limit = std::chrono::seconds(60),
                           wxImage* last = nullptr) const {
        int steady = 0;
        return WaitForShot(
            [&](const wxImage& s) {
                steady = check(s) ? steady + 1 : 0;
                return steady >= 2;
            },
            limit, last);
    }
    using Look = std::function<bool(const wxImage&)>;
    // Gives an input (`give`) and waits for `arrived`, steady. On a loaded
    // machine an input can be lost (a click landing while the screen rebuilds
    // or before it takes input); it is given again after `patience` without
    // the new look, but only once the input provably did nothing: the
    // program has settled (it has read the input and done what it led to,
    // ProgramSettled) and `untaken` still holds after that, the sign that
    // nothing happened (for a toggle or a move to another screen: the look
    // from before the input). A look alone proves nothing: a program that
    // has not yet read the first input still shows it, and a second input
    // would start the same thing again once both are read. Without
    // `untaken` the input is one that may come twice.
    bool GiveUntil(const std::function<void()>& give, const Look& arrived, const Look& untaken = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(120),
                   std::chrono::milliseconds patience = std::chrono::seconds(25), int times = 4) const {
        give();
        int given = 1, steady = 0;
        bool settledSeen = false;
        // Why the input was not given again when it was last due: said when
        // the look never came, lest the test end at its limit unexplained.
        std::string held;
        auto last = std::chrono::steady_clock::now();
        const bool came = WaitForShot(
            [&](const wxImage& s) {
                steady = arrived(s) ? steady + 1 : 0;
                if (steady >= 2) return true;
                if (steady != 0 || std::chrono::steady_clock::now() - last < patience) return false;
                if (given >= times) {
                    held = "it was given " + std::to_string(given) + " times already";
                    return false;
                }
                if (!settledSeen) {
                    // The shot that `untaken` is asked about must be taken
                    // after the program was seen settled.
                    std::string why;
                    settledSeen = ProgramsSettled(&why);
                    if (!settledSeen) held = "the program never settled: " + why;
                    return false;
                }
                settledSeen = false;
                if (untaken && !untaken(s)) {
                    held = "the program settled, and the screen no longer showed what it showed before the input";
                    return false;
                }
                // Said, so that a run shows how often inputs were lost.
                std::fprintf(stderr, "RigScreen: input given again (%d) without the look awaited\n", given);
                give();
                ++given;
                held.clear();
                last = std::chrono::steady_clock::now();
                return false;
            },
            limit);
        if (!came)
            std::fprintf(stderr, "RigScreen: the look awaited never came; the input was given %d time(s)%s%s\n", given,
                         held.empty() ? "" : ", not again since ", held.c_str());
        return came;
    }
    // Whether every dashboard on the display has settled (ProgramSettled);
    // false when none is found, so that nothing is given again blindly.
    // `why`, when given, says what holds one back.
    static bool ProgramsSettled(std::string* why = nullptr) {
        const std::vector<pid_t> programs = ProgramsOnDisplay();
        if (programs.empty()) {
            if (why) *why = "no dashboard found on this display";
            return false;
        }
        for (pid_t pid : programs) {
            RigSettle::Verdict verdict;
            const bool settled = ProgramSettled(pid, &verdict);
            if (verdict.byCpuTime) {
                static bool told = false;
                if (!told)
                    std::fprintf(stderr, "RigScreen: the kernel hides where threads wait: a program counts as "
                                         "settled once asleep with its CPU time standing still\n");
                told = true;
            }
            if (!settled) {
                if (why) *why = "program " + std::to_string(pid) + ": " + verdict.why;
                return false;
            }
        }
        return true;
    }
    bool ClickUntil(const wxPoint& p, const Look& arrived, const Look& untaken = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
        int clicks = 0;
        return GiveUntil(
            [&] {
                if (clicks++ > 0) std::fprintf(stderr, "RigScreen: click at (%d, %d) given again\n", p.x, p.y);
                ClickAt(p);
            },
            arrived, untaken, limit);
    }
    // The band of a screen's title (screens sit at y 112 of the frame).
    static wxRect ScreenTitle() { return wxRect(16, 112 + 12, 368, 28); }
    // A click that moves to another screen: given again only while the
    // screen's title shows as it did before the click.
    bool ClickToScreen(const wxPoint& p, const Look& arrived,
                       std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
        const wxImage before = TestSupport::GrabScreen();
        return ClickUntil(
            p, arrived, [&](const wxImage& s) { return Differing(before, s, ScreenTitle()) == 0; }, limit);
    }
    // The pixels of `area` (frame coordinates) that differ between two shots.
    int Differing(const wxImage& a, const wxImage& b, const wxRect& area, int tolerance = 6) const {
        int differing = 0;
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
                if (!Near(Bytes(a, wxPoint(x, y)), Bytes(b, wxPoint(x, y)), tolerance)) ++differing;
        return differing;
    }
    // Where the image shows in the frame's tool bar (tops 520-536), by its
    // opaque pixels (nine in ten alike): the middle of the best place.
    // A place is left as soon as it can no longer reach nine in ten: a search
    // reading every pixel of every place took seconds a shot in a sanitizer
    // build on a loaded machine, too slow to catch a blinking button.
    bool FindOnToolbar(const wxImage& shot, const wxImage& icon, wxPoint& found) const {
        return FindIn(shot, icon, wxRect(0, 520, 400, 16 + icon.GetHeight()), found);
    }
    // As FindOnToolbar, with the image's top left anywhere it fits in `area`
    // (frame coordinates).
    bool FindIn(const wxImage& shot, const wxImage& icon, const wxRect& area, wxPoint& found) const {
        if (!shot.IsOk() || !icon.IsOk() || !icon.HasAlpha()) return false;
        struct Pixel {
            int x, y;
            unsigned char rgb[3];
        };
        std::vector<Pixel> opaque;
        for (int y = 0; y < icon.GetHeight(); ++y)
            for (int x = 0; x < icon.GetWidth(); ++x)
                if (icon.GetAlpha(x, y) == 255)
                    opaque.push_back({x, y, {icon.GetRed(x, y), icon.GetGreen(x, y), icon.GetBlue(x, y)}});
        const int count = static_cast<int>(opaque.size());
        int best = 0;
        for (int top = area.GetTop(); top + icon.GetHeight() <= area.GetBottom() + 1; ++top)
            for (int left = area.GetLeft(); left + icon.GetWidth() <= area.GetRight() + 1; ++left) {
                // The fewest alike pixels that still count: nine in ten, and more than the best so far.
                const int needed = std::max(best + 1, (count * 9 + 9) / 10);
                int same = 0, missed = 0;
                for (const Pixel& p : opaque) {
                    if (Near(Bytes(shot, wxPoint(left + p.x, top + p.y)), p.rgb, 24))
                        ++same;
                    else if (count - ++missed < needed)
                        break;
                }
                if (count - missed >= needed && same > best) {
                    best = same;
                    found = wxPoint(left + icon.GetWidth() / 2, top + icon.GetHeight() / 2);
                }
            }
        return count > 0 && best * 10 >= count * 9;
    }
    // The focus ring (the pack's navy band with a white line inside, drawn at
    // the focused control's edges): the middle of the box it draws, in frame
    // coordinates, the first found scanning `area` from its top left; false
    // when none shows. An edge is three navy pixels beside a white one on
    // eight rows or more; a left edge counts only with its right edge on the
    // same rows, 16 pixels or more away (a white letter on navy is narrower).
    // A ring around a control smaller than 24 pixels (a check box) has too
    // few straight rows to be found.
    bool FindRing(const wxImage& shot, wxPoint& middle, const wxRect& area = wxRect(0, 0, 400, 580)) const {
        wxRect box;
        for (int y = area.GetTop(); y + 8 <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x + 20 <= area.GetRight(); ++x)
                if (RingAt(shot, x, y, area, box)) {
                    middle = Middle(box);
                    return true;
                }
        return false;
    }
    // Every ring shown in `area`, as the boxes of their straight edges, from
    // the top: two mean two controls drawn focused at once.
    std::vector<wxRect> FindRings(const wxImage& shot, const wxRect& area = wxRect(0, 0, 400, 580)) const {
        std::vector<wxRect> found;
        wxRect box;
        for (int y = area.GetTop(); y + 8 <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x + 20 <= area.GetRight(); ++x) {
                // A ring's own edges, further down, are that ring again.
                const bool known = std::any_of(found.begin(), found.end(),
                                               [&](wxRect r) { return r.Inflate(2).Contains(x, y); });
                if (!known && RingAt(shot, x, y, area, box)) found.push_back(box);
            }
        return found;
    }
    static wxPoint Middle(const wxRect& box) {
        return wxPoint((box.GetLeft() + box.GetRight()) / 2, (box.GetTop() + box.GetBottom()) / 2);
    }
    // Whether one ring shows, and only one, its middle in `r`.
    bool OneRingIn(const wxImage& shot, const wxRect& r) const {
        const std::vector<wxRect> rings = FindRings(shot);
        return rings.size() == 1 && r.Contains(Middle(rings[0]));
    }
    // Where the rings are, for a test's message.
    std::string RingsNow() const {
        const std::vector<wxRect> rings = FindRings(TestSupport::GrabScreen());
        if (rings.empty()) return "no ring";
        std::string text = rings.size() == 1 ? "the ring at" : std::to_string(rings.size()) + " rings at";
        for (const wxRect& r : rings)
            text += " " + std::to_string(Middle(r).x) + "," + std::to_string(Middle(r).y);
        return text;
    }
    // A key (with `modifiers`) that moves the ring into `to` (frame
    // coordinates), with `more` holding too; given again only while the
    // ring stays where it was.
    bool RingBy(int key, int modifiers, const wxRect& to, const Look& more = {},
                std::chrono::milliseconds limit = std::chrono::seconds(90)) const {
        wxPoint before;
        const bool had = FindRing(TestSupport::GrabScreen(), before);
        return GiveUntil(
            [&] { Key(key, modifiers); },
            [&](const wxImage& s) {
                wxPoint now;
                return FindRing(s, now) && to.Contains(now) && (!more || more(s));
            },
            [&](const wxImage& s) {
                wxPoint now;
                return had && FindRing(s, now) && now == before;
            },
            limit);
    }
    // The frame's tool bar (its buttons' tops at 528).
    static wxRect ToolBar() { return wxRect(0, 528, 400, 44); }
    // From the ring anywhere on the tool bar, its button `to` by the arrows.
    bool ToolBarTo(const wxRect& to) const {
        for (int keys = 0; keys < 10; ++keys) {
            wxPoint at;
            if (!FindRing(TestSupport::GrabScreen(), at) || !ToolBar().Contains(at)) return false;
            if (to.Contains(at)) return true;
            if (!RingBy(at.x < to.x ? WXK_RIGHT : WXK_LEFT, wxMOD_NONE,
                        wxRect(at.x < to.x ? at.x + 22 : at.x - 66, ToolBar().y, 44, ToolBar().height)))
                return false;
        }
        return false;
    }
    // Saves the whole screen as <shot dir>/<name>.png.
    void Save(const std::string& name) const {
        if (m_shots.empty()) return;
        TestSupport::ProcessEvents();
        TestSupport::SaveScreenshot(TestSupport::GrabScreen(), m_shots + "/" + name + ".png");
    }
    // Presses at `from`, moves to `to` in steps of `step` pixels as a hand
    // does (one jump can reach the program as a press and a release only),
    // and releases there.
    void Drag(const wxPoint& from, const wxPoint& to, int step = 15) const {
        wxUIActionSimulator input;
        MoveTo(from);
        input.MouseDown();
        TestSupport::ProcessEvents();
        const int dx = to.x - from.x, dy = to.y - from.y;
        const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / std::max(1, step));
        for (int i = 1; i < steps; ++i) {
            MoveTo(wxPoint(from.x + dx * i / steps, from.y + dy * i / steps));
            wxMilliSleep(20);
        }
        MoveTo(to);
        input.MouseUp();
        TestSupport::ProcessEvents();
    }

private:
    // Whether a ring's left edge starts at (x, y), and then the box of its
    // straight edges.
    bool RingAt(const wxImage& shot, int x, int y, const wxRect& area, wxRect& box) const {
        static const unsigned char navy[3] = {0x16, 0x32, 0x4F}, white[3] = {0xFF, 0xFF, 0xFF};
        const auto edge = [&](int ex, int ey, bool left) {
            const int band = left ? ex : ex + 1, line = left ? ex + 3 : ex;
            return Near(Bytes(shot, wxPoint(band, ey)), navy, 24) && Near(Bytes(shot, wxPoint(band + 1, ey)), navy, 24) &&
                   Near(Bytes(shot, wxPoint(band + 2, ey)), navy, 24) && Near(Bytes(shot, wxPoint(line, ey)), white, 4);
        };
        int rows = 0;
        while (rows < 8 && edge(x, y + rows, true)) ++rows;
        if (rows < 8) return false;
        int bottom = y + rows;
        while (bottom <= area.GetBottom() && edge(x, bottom, true)) ++bottom;
        for (int right = x + 16; right + 3 <= area.GetRight(); ++right) {
            int same = 0;
            for (int r = y; r < bottom; ++r) same += edge(right, r, false);
            if (same * 10 >= (bottom - y) * 9) {
                box = wxRect(wxPoint(x, y), wxPoint(right + 3, bottom - 1));
                return true;
            }
        }
        return false;
    }

    std::string m_shots;
};

// Whether demorig has reported the program's end more than `before` times.
inline bool ProgramEnded(RigProcess& rig, int before, std::chrono::milliseconds limit) {
    int seen = 0;
    return rig.WaitLine(
               [&](const std::string& l) {
                   return (l.rfind("demorig: program exited with status ", 0) == 0 ||
                           l.rfind("demorig: program ended by signal ", 0) == 0) &&
                          ++seen > before;
               },
               limit) >= 0;
}

// Clicks the frame's close button and waits for the program's end; the click
// is given again while the frame still shows its title bar (`title`, a point
// of it, and its colour) once the program has settled (a click lost on a
// loaded machine; a program still closing has not settled). demorig's status.
inline int CloseProgram(const Frame& frame, RigProcess& rig, const wxColour& title = wxColour(0x16, 0x32, 0x4F),
                        std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    int before = 0;
    for (const std::string& l : rig.Lines())
        before += l.rfind("demorig: program exited with status ", 0) == 0 ||
                  l.rfind("demorig: program ended by signal ", 0) == 0;
    const wxPoint close(376, 20), bar(318, 20);
    const auto end = std::chrono::steady_clock::now() + limit;
    frame.ClickAt(close);
    while (!ProgramEnded(rig, before, std::chrono::seconds(25)) && std::chrono::steady_clock::now() < end) {
        if (!Frame::ProgramsSettled()) continue;
        const wxImage shot = TestSupport::GrabScreen();
        if (TestSupport::ColourNear(frame.At(shot, bar), title)) {
            std::fprintf(stderr, "RigScreen: close given again, the program still runs\n");
            frame.ClickAt(close);
        }
    }
    return rig.Finish(std::chrono::seconds(60));
}

}  // namespace RigScreen
