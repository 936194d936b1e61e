// The dashboard at rest beside the floor program, on the display of $DISPLAY:
//   dashboard_idle_bench SECONDS SHOTDIR FLOOR PNG -- PROGRAM [ARGS...]
// (FLOOR "-": the dashboard alone).
// The dashboard runs on demorig's fake machine. Once its frame is painted the
// modem is plugged (SIGUSR1): the time from the rig's "plugged" line to the
// screen showing the device's name and a lit signal bar is printed. After a
// settling time, CPU (utime + stime of every thread), wake-ups (voluntary
// context switches of every thread), threads and memory are read from /proc
// over SECONDS; the floor program, started with a fresh HOME as the start
// benchmark starts it, is measured the same way. "heap" is the resident
// anonymous memory: the brk heap and every anonymous mapping (malloc's
// arenas and large blocks, thread stacks), the memory the program itself
// allocated rather than mapped from files.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>

#include "RigProcess.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The sample pack's frame, 400x580, centred on the screen, and its palette.
struct Look {
    int width = 0, height = 0;
    // Screen position of the frame's top left corner: on a 1280x1024 screen it is (440, 222). The
    // pixel checks below use frame coordinates and rely on the frame being centred.
    wxPoint Origin() const { return wxPoint((width - 400) / 2, (height - 580) / 2); }
};
// Compares one pixel, given in frame coordinates, with a colour; each channel may differ by up to
// the tolerance, inclusive. A failed grab or a point past the right or bottom edge counts as no
// match.
bool Near(const wxImage& shot, const Look& look, int x, int y, int r, int g, int b, int tolerance = 12) {
    const wxPoint o = look.Origin();
    if (!shot.IsOk() || o.x + x >= shot.GetWidth() || o.y + y >= shot.GetHeight()) return false;
    // wxImage keeps three bytes per pixel, row after row without padding.
    const unsigned char* p = shot.GetData() + (static_cast<size_t>(o.y + y) * shot.GetWidth() + o.x + x) * 3;
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
// One title pixel stands for the whole frame. The floor program's frame is recognised by the same
// pixel, so the two must not be on the screen together.
bool TitleShown(const wxImage& s, const Look& l) { return Near(s, l, 318, 20, 0x16, 0x32, 0x4F, 8); }
// The device panel's name: light text pixels on the deep panel.
bool NameShown(const wxImage& s, const Look& l) {
    // With a tolerance of 60 a pixel is light when every channel is at least 195. More than 20 of
    // them are required, so a few stray light pixels do not pass for a name.
    int light = 0;
    for (int y = 54; y < 76; ++y)
        for (int x = 18; x < 200; ++x) light += Near(s, l, x, y, 0xFF, 0xFF, 0xFF, 60);
    return light > 20;
}
// At least one lit signal bar.
bool SignalShown(const wxImage& s, const Look& l) {
    // Samples one point in each of five bars, 6 pixels apart: x = 306, 312, 318, 324 and 330, all
    // at y = 85.
    for (int bar = 0; bar < 5; ++bar)
        if (Near(s, l, 300 + 4 + 6 * bar + 2, 40 + 22 + 23, 0x5F, 0xD3, 0xC4, 30)) return true;
    return false;
}

// Polls with a fresh grab each time until the check holds. The limit is tested only between grabs,
// so a slow grab or check can overrun it a little.
bool WaitForScreen(const std::function<bool(const wxImage&)>& check, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (check(TestSupport::GrabScreen())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

void SaveShot(const wxImage& shot, const std::string& path) {
    if (shot.IsOk()) shot.SaveFile(path, wxBITMAP_TYPE_PNG);
}

std::string ReadFile(const std::string& path) {
    // Copies the stream to its end instead of asking for a size, because files under /proc report
    // a size of 0. A file that cannot be opened, such as that of a process that has just ended,
    // gives an empty string.
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The first process below `ancestor` whose name is `name`.
pid_t FindDescendant(pid_t ancestor, const std::string& name) {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    // Parents are collected for all processes before any ancestry is followed, since a child may
    // be listed before its parent.
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> named;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string stat = ReadFile("/proc/" + std::string(e->d_name) + "/stat");
        // The name stands in parentheses and may itself contain spaces or parentheses, so it runs
        // from the first '(' to the last ')'. The fields after it start two characters past the
        // ')'.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
        // The kernel keeps only the first 15 characters of a process name, so the wanted name is
        // cut to the same length.
        if (stat.substr(open + 1, close - open - 1) == name.substr(0, 15)) named.push_back(pid);
    }
    closedir(proc);
    // Climbs from each candidate's parent towards the ancestor. The climb ends at process 1, or
    // with 0 when a parent is not in the map. The ancestor itself is never returned, as the climb
    // starts one level above the candidate.
    for (pid_t pid : named)
        for (pid_t p = parents[pid]; p > 1; p = parents.count(p) ? parents[p] : 0)
            if (p == ancestor) return pid;
    return -1;
}

// One thread's counters.
struct ThreadCounters {
    std::string name;
    long long ticks = 0, voluntary = 0, involuntary = 0;
};

// Takes a snapshot of counters that run from each thread's start, so a rate needs two snapshots.
// The map is empty if the process is gone.
std::map<int, ThreadCounters> ReadThreads(pid_t pid) {
    std::map<int, ThreadCounters> threads;
    const std::string root = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(root.c_str());
    if (!dir) return threads;
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        ThreadCounters c;
        const std::string base = root + "/" + e->d_name;
        const std::string stat = ReadFile(base + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        c.name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields;
        // The first word read here is field 3 of the line, so field n lands at index n - 3: 14 at
        // 11 and 15 at 12.
        for (std::string f; rest >> f;) fields.push_back(f);
        // Fields 14 and 15 of the line; the name was field 2.
        if (fields.size() > 12) c.ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
        std::istringstream status(ReadFile(base + "/status"));
        for (std::string line; std::getline(status, line);) {
            // The match must be at the start of the line, because "nonvoluntary_ctxt_switches:"
            // contains the other label. 24 and 27 are the lengths of the labels; atoll skips the
            // blank space after them.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.voluntary = std::atoll(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) c.involuntary = std::atoll(line.c_str() + 27);
        }
        threads[tid] = c;
    }
    closedir(dir);
    return threads;
}

// Resident kB of the files mapped for what the design loads at start: every
// UI plug-in, the other plug-ins, the download kit's libcurl and OpenSSL,
// SQLite.
struct Mapped {
    long long uiPluginsKb = 0, otherPluginsKb = 0, curlSslKb = 0, sqliteKb = 0;
};

// Picks the counter that a mapping's resident size is added to, or null for a file that belongs to
// no group. An empty path, as anonymous mappings have, also gives null.
long long* MappedShare(Mapped& mapped, const std::string& path) {
    const std::string file = path.substr(path.rfind('/') + 1);
    auto ends = [&](const std::string& tail) {
        return file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Must be tested before ".plugin", which every "-ui.plugin" name ends with too.
    if (ends("-ui.plugin")) return &mapped.uiPluginsKb;
    if (ends(".plugin")) return &mapped.otherPluginsKb;
    if (file.rfind("libcurl", 0) == 0 || file.rfind("libssl", 0) == 0 || file.rfind("libcrypto", 0) == 0)
        return &mapped.curlSslKb;
    if (file.rfind("libsqlite3", 0) == 0) return &mapped.sqliteKb;
    return nullptr;
}

// Resident kB: everything, and the anonymous part (see the head comment).
void ReadMemory(pid_t pid, long long& rssKb, long long& anonKb, long long& brkKb, Mapped& mapped) {
    // Cleared first, so a process that can no longer be read yields zeros and not old figures.
    rssKb = anonKb = brkKb = 0;
    mapped = Mapped();
    long long* share = nullptr;
    std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Rss:", 0) == 0) rssKb = std::atoll(line.c_str() + 4);
    std::istringstream smaps(ReadFile("/proc/" + std::to_string(pid) + "/smaps"));
    // Set by a mapping's header line and kept for the attribute lines that follow it, as is share;
    // the Rss line itself does not say which mapping it belongs to.
    bool anonymous = false, brk = false;
    for (std::string line; std::getline(smaps, line);) {
        const auto colon = line.find(':');
        // A header starts with an address range, so its '-' comes before the first colon, the one
        // in the device number. An attribute line such as "Rss:  12 kB" has its colon first.
        const bool header = colon == std::string::npos || line.find('-') < colon;
        if (header) {
            std::istringstream words(line);
            std::string range, perms, offset, dev, inode, path;
            words >> range >> perms >> offset >> dev >> inode;
            // The rest of the line is taken whole because a path may contain spaces. With no path
            // the search finds nothing and the erase leaves an empty string.
            std::getline(words, path);
            path.erase(0, path.find_first_not_of(' '));
            brk = path == "[heap]";
            // The choice is made per mapping: pages a program has modified in a private file
            // mapping are not counted as anonymous here.
            anonymous = brk || path.empty() || path == "[stack]";
            share = MappedShare(mapped, path);
        } else if (line.rfind("Rss:", 0) == 0) {
            const long long kb = std::atoll(line.c_str() + 4);
            if (anonymous) anonKb += kb;
            if (brk) brkKb += kb;
            if (share) *share += kb;
        }
    }
}

// The wake-ups and switches are rates per second, the memory figures a single reading. Everything
// stays 0 for a program that was not measured.
struct Figures {
    double cpuPercent = 0, wakeups = 0, switches = 0;
    size_t threads = 0;
    long long rssKb = 0, anonKb = 0, brkKb = 0;
    Mapped mapped;
};

// Takes thread counters before and after the interval and turns the differences into rates. The
// callback runs over and over until the time is up, so it has to block for a while on each call;
// otherwise this loop would keep a core busy beside the measured program.
Figures Measure(pid_t pid, int seconds, const char* label, const std::function<void()>& meanwhile) {
    const long hz = sysconf(_SC_CLK_TCK);
    const auto before = ReadThreads(pid);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) meanwhile();
    const auto after = ReadThreads(pid);
    // The real elapsed time is used as the divisor, since the last callback can run past the
    // requested seconds.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Figures f;
    f.threads = after.size();
    long long ticks = 0, voluntary = 0, involuntary = 0;
    struct Row {
        int tid;
        std::string name;
        long long ticks, voluntary, involuntary;
    };
    std::vector<Row> rows;
    for (const auto& [tid, a] : after) {
        // A thread started during the interval has no earlier entry and is counted from zero. One
        // that ended during it is missing from the second snapshot and adds nothing.
        ThreadCounters b;
        if (auto it = before.find(tid); it != before.end()) b = it->second;
        rows.push_back({tid, a.name, a.ticks - b.ticks, a.voluntary - b.voluntary, a.involuntary - b.involuntary});
        ticks += rows.back().ticks;
        voluntary += rows.back().voluntary;
        involuntary += rows.back().involuntary;
    }
    // Ticks become seconds through hz: 30 ticks at 100 per second are 0.3 s, which over 60 s is
    // 0.5 %. Several busy threads can bring the sum above 100.
    f.cpuPercent = 100.0 * ticks / hz / elapsed;
    f.wakeups = voluntary / elapsed;
    f.switches = (voluntary + involuntary) / elapsed;
    // Read after the second snapshot, so that walking the memory maps does not fall into the
    // measured interval.
    ReadMemory(pid, f.rssKb, f.anonKb, f.brkKb, f.mapped);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.voluntary + a.involuntary > b.voluntary + b.involuntary;
    });
    std::printf("%s, threads by wake-ups over %.0f s:\n", label, elapsed);
    for (const Row& r : rows)
        std::printf("  tid %-7d %-16s %6.1f wake-ups/s %5.1f preempted/s  CPU %.2f %%\n", r.tid, r.name.c_str(),
                    r.voluntary / elapsed, r.involuntary / elapsed, 100.0 * r.ticks / hz / elapsed);
    std::fflush(stdout);
    return f;
}

// Returns the exit status 1, so that main can report and leave in one statement.
int Fail(const std::string& what, const std::string& output = std::string()) {
    std::fprintf(stderr, "idle bench: %s\n%s", what.c_str(), output.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int dash = 1;
    while (dash < argc && std::string(argv[dash]) != "--") ++dash;
    // Exactly four operands must precede the first "--", which puts it at index 5, and a program
    // must follow it. Any later "--" belongs to that program's arguments.
    if (dash != 5 || dash + 1 >= argc || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s SECONDS SHOTDIR FLOOR PNG -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const std::string shots = argv[2], floor = argv[3], png = argv[4];
    const std::string program = argv[dash + 1];
    const std::string programName = program.substr(program.rfind('/') + 1);
    // Sets up wxWidgets without an application object. It has to precede the image code and stay
    // alive until main ends.
    wxInitializer wx;
    wxImage::AddHandler(new wxPNGHandler);
    wxImage screen = TestSupport::GrabScreen();
    if (!screen.IsOk()) return Fail("no display");
    Look look{screen.GetWidth(), screen.GetHeight()};
    // Both programs get the same settling time, so that their figures can be compared.
    const int settle = 15;

    Figures dashboard, bare;
    double plugMs = -1;
    {
        // The hour's delay lies far beyond the waits below, so the modem appears on the signal and
        // not by itself.
        std::vector<std::string> args = {"--plug-after", "3600", "--"};
        for (int i = dash + 1; i < argc; ++i) args.push_back(argv[i]);
        RigProcess rig(args);
        if (!WaitForScreen([&](const wxImage& s) { return TitleShown(s, look); }, 120s))
            return Fail("the dashboard's frame never showed", rig.Output());
        // The rig's own process is not the one to measure; the dashboard runs somewhere below it.
        const pid_t pid = FindDescendant(rig.Pid(), programName);
        if (pid <= 0) return Fail("no " + programName + " below the rig", rig.Output());
        // The device panel waits for a modem: nothing of a name yet.
        if (!WaitForScreen([&](const wxImage& s) { return !NameShown(s, look); }, 60s))
            return Fail("a device shows before the modem is plugged");
        kill(rig.Pid(), SIGUSR1);
        if (rig.WaitLine([](const std::string& l) { return l.rfind("demorig: plugged", 0) == 0; }) < 0)
            return Fail("the modem was not plugged", rig.Output());
        const auto plugged = Clock::now();
        // Keeps the latest grab, so that a timeout can save the very picture that failed the
        // check.
        wxImage last;
        if (!WaitForScreen(
                [&](const wxImage& s) {
                    last = s;
                    return NameShown(s, look) && SignalShown(s, look);
                },
                180s)) {
            SaveShot(last, shots + "/idle-bench-no-device.png");
            return Fail("the device's name and signal never showed", rig.Output());
        }
        // Includes the time taken by the last grab and up to one 5 ms pause, which sets how fine
        // this figure can be.
        plugMs = std::chrono::duration<double, std::milli>(Clock::now() - plugged).count();
        // Reading the rig's output keeps its pipe from filling while we wait.
        auto drain = [&] { rig.WaitLine([](const std::string&) { return false; }, 500ms); };
        // Waits out the settling time through drain, since the rig may go on writing meanwhile.
        const auto settled = Clock::now() + std::chrono::seconds(settle);
        while (Clock::now() < settled) drain();
        dashboard = Measure(pid, seconds, "dashboard, modem plugged", drain);
        // Grabbed only after measuring, so the grab cannot disturb the figures. The rig goes out
        // of scope right after this.
        SaveShot(TestSupport::GrabScreen(), shots + "/idle-bench-dashboard.png");
    }
    // The floor's frame is detected by the same title pixel, so the dashboard's must be gone
    // before the floor starts.
    if (!WaitForScreen([&](const wxImage& s) { return !TitleShown(s, look); }, 60s))
        return Fail("the dashboard's frame stayed after it ended");
    // Without a floor, its column in the table prints zeros.
    const bool withFloor = floor != "-";
    if (withFloor) {
        // Declared outside the child's branch so that the directories last until the floor has
        // been waited for below.
        TestSupport::TempDir home("idlebench-home"), tmp("idlebench-tmp"), run("idlebench-run");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", home.Path().c_str(), 1);
            setenv("TMPDIR", tmp.Path().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
            // Returns only on failure. The child then leaves by _exit, which skips the exit
            // handlers and destructors it inherited from the parent; the parent notices when no
            // frame appears within 60 s.
            execl(floor.c_str(), floor.c_str(), png.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const bool shown = WaitForScreen([&](const wxImage& s) { return TitleShown(s, look); }, 60s);
        if (shown) {
            std::this_thread::sleep_for(std::chrono::seconds(settle));
            // The floor has no pipe to drain, so a plain sleep of the same 500 ms paces the loop.
            bare = Measure(pid, seconds, "floor", [] { std::this_thread::sleep_for(500ms); });
            SaveShot(TestSupport::GrabScreen(), shots + "/idle-bench-floor.png");
        }
        // The floor is ended and reaped before the result is looked at, so a failed run does not
        // leave it behind.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!shown) return Fail("the floor's frame never showed");
    }

    std::printf("plug -> device name and signal painted: %.0f ms\n", plugMs);
    std::printf("%-28s %12s %12s\n", ("at rest, over " + std::to_string(seconds) + " s").c_str(), "dashboard",
                "floor");
    // Formats both values with the same format first, then aligns them as text, so rows with
    // different precision share their columns.
    auto row = [](const char* what, double a, double b, const char* format) {
        char left[32], right[32];
        std::snprintf(left, sizeof left, format, a);
        std::snprintf(right, sizeof right, format, b);
        std::printf("%-28s %12s %12s\n", what, left, right);
    };
    row("CPU, % of one core", dashboard.cpuPercent, bare.cpuPercent, "%.2f");
    row("wake-ups/s (voluntary)", dashboard.wakeups, bare.wakeups, "%.1f");
    row("context switches/s", dashboard.switches, bare.switches, "%.1f");
    row("threads", static_cast<double>(dashboard.threads), static_cast<double>(bare.threads), "%.0f");
    row("RSS, MB", dashboard.rssKb / 1024.0, bare.rssKb / 1024.0, "%.1f");
    row("heap (anonymous RSS), MB", dashboard.anonKb / 1024.0, bare.anonKb / 1024.0, "%.1f");
    row("  of it brk [heap], MB", dashboard.brkKb / 1024.0, bare.brkKb / 1024.0, "%.1f");
    // Printed only when a floor was measured; otherwise the difference would just be the
    // dashboard's whole RSS.
    if (withFloor) std::printf("RSS above the floor: %.1f MB\n", (dashboard.rssKb - bare.rssKb) / 1024.0);
    // Resident size of these mappings only, already contained in the dashboard's RSS above and not
    // to be added to it.
    const Mapped& m = dashboard.mapped;
    std::printf("RSS of files the dashboard maps at start, MB: UI plug-ins %.1f, other plug-ins %.1f, "
                "libcurl and OpenSSL %.1f, SQLite %.1f; together %.1f\n",
                m.uiPluginsKb / 1024.0, m.otherPluginsKb / 1024.0, m.curlSslKb / 1024.0, m.sqliteKb / 1024.0,
                (m.uiPluginsKb + m.otherPluginsKb + m.curlSslKb + m.sqliteKb) / 1024.0);
    return 0;
}
