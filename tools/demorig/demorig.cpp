// demorig: runs a program on a fake machine with the sample modem plugged in.
//
//   demorig [--modem-args "ARGS"] [--plug-after S] [--unplug-after S]
//           [--stop-after S] [--screens DIR --shots "name@S,..."] [--dial [--web-host NAME]]
//           -- PROGRAM [ARGS...]
//
// The simulated modem is described to the program as the sample device
// database describes the modem it knows (USB vendor and product, one tty per
// serial interface, one network interface per NDIS-style interface, the
// unsolicited codes on the port that carries the events): a fake
// sysfs tree laid over /sys in a private mount namespace, and a device
// directory (MOBILEDASH_DEVICE_ROOT) whose ttys link to the simulator's ptys.
// SIGUSR1 plugs the modem in and SIGUSR2 unplugs it, at any time (tests drive
// the machine that way); an unplug hangs up the modem's lines as well, and the
// next plug powers it up again (its PIN asked again where it is enabled).
// Times count from the program's start. The program gets a private HOME,
// TMPDIR and XDG_RUNTIME_DIR, removed with everything else when it ends;
// demorig exits with its status (128 + signal when a signal ended it, 0 when
// it ended of the --stop-after signal). With --follow-restart a program that
// starts its own successor and ends is followed: the run goes on until the
// last program of the chain has ended, and its status is demorig's.
// The program resolves names through the rig's own name service
// (TestSupport::NameService): localhost and the machine's own name, and the
// web host below; every other name is unknown at once, the machine's
// resolver never asked, so a run goes the same on every machine.
// With --dial the whole run happens in the dial rig (TestSupport::DialRig):
// the real wvdial can dial the simulated modem and the link it brings up is a
// real interface; SIGWINCH sends some traffic through "ppp0". With
// --web-host NAME as well, the web host NAME stands at the link's far end: the
// name resolves to it and its port 80 answers once a link is up. With
// --wvdial PROGRAM as well, PROGRAM stands in wvdial's place (a test's dialler
// whose end it holds back).
// With --home DIR the program's HOME is that existing folder, kept after the
// run, so that a second run finds what the first one stored.
// --clicks "X:Y@S,..." clicks the display at X,Y (screen pixels) S seconds
// in, so that a demo without a user reaches screens behind a button.
// --second-modem "ARGS" adds a second modem of the same model, unplugged at
// the start (ARGS go to its simulator, as --modem-args to the first): SIGRTMIN
// plugs it in on its own USB device, its ports numbered after the first's,
// and SIGRTMIN+1 unplugs it. It has an IMEI and a SIM of its own, unless ARGS
// give it a --state file, which then says them.
// --ttys-lag S stages each unplug as a bus that removes the modem's
// interfaces one by one can: the lines hang up and the network interfaces go
// at once, the serial ports' entries and links S seconds later ("unplugged"
// is said then).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/uiaction.h>

#include "testsupport/DialRig.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "testsupport/NameService.h"
#include "testsupport/ScreenGrab.h"
#include "testsupport/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsage = 2;

void Say(const std::string& line) {
    // One write per line: the program shares this output.
    std::string out = "demorig: " + line + "\n";
    fflush(stdout);
    (void)!write(STDOUT_FILENO, out.data(), out.size());
}

int Fail(int code, const std::string& message) {
    fprintf(stderr, "demorig: %s\n", message.c_str());
    return code;
}

const char kUsageText[] =
    "usage: demorig [--modem-args \"ARGS\"] [--plug-after S] [--unplug-after S] [--ttys-lag S] [--stop-after S]\n"
    "               [--screens DIR --shots \"name@S,...\"] [--dial [--web-host NAME] [--wvdial PROGRAM]]\n"
    "               [--follow-restart]\n"
    "               [--home DIR] [--clicks \"X:Y@S,...\"] [--second-modem \"ARGS\"]\n"
    "               -- PROGRAM [ARGS...]\n";

struct Shot {
    std::string name;
    double at = 0;
};

struct Click {
    int x = 0, y = 0;
    double at = 0;
};

struct Options {
    std::vector<std::string> modemArgs;
    double plugAfter = -1;     // < 0: plugged before the program starts
    double unplugAfter = -1;   // < 0: never
    double stopAfter = -1;     // < 0: never
    double ttysLag = 0;        // seconds the serial ports outlast the rest at an unplug
    std::string screens;
    std::vector<Shot> shots;
    std::vector<Click> clicks;
    std::vector<std::string> program;
    bool dial = false;
    std::string webHost;
    std::string wvdial;  // empty: the real one
    bool followRestart = false;
    std::string home;  // empty: a private one, removed afterwards
    bool secondModem = false;
    std::vector<std::string> secondModemArgs;
};

bool Seconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(v >= 0) || v > 1e6) return false;
    out = v;
    return true;
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The shots: "name@seconds" items; a name is a file name without a folder.
bool ParseShots(const std::string& text, std::vector<Shot>& shots, std::string& error) {
    for (const std::string& item : Split(text, ',')) {
        size_t at = item.rfind('@');
        Shot shot;
        if (at == std::string::npos || at == 0 || !Seconds(item.substr(at + 1), shot.at)) {
            error = "bad shot \"" + item + "\" (name@seconds)";
            return false;
        }
        shot.name = item.substr(0, at);
        if (shot.name.find('/') != std::string::npos || shot.name == "." || shot.name == "..") {
            error = "a shot name is a file name: \"" + shot.name + "\"";
            return false;
        }
        shots.push_back(shot);
    }
    if (shots.empty()) {
        error = "--shots names no shot";
        return false;
    }
    return true;
}

// The clicks: "X:Y@seconds" items, X and Y whole screen pixels.
bool ParseClicks(const std::string& text, std::vector<Click>& clicks, std::string& error) {
    for (const std::string& item : Split(text, ',')) {
        Click click;
        const size_t at = item.rfind('@'), colon = item.find(':');
        char* end = nullptr;
        bool ok = at != std::string::npos && colon != std::string::npos && colon < at &&
                  Seconds(item.substr(at + 1), click.at);
        if (ok) {
            const std::string x = item.substr(0, colon), y = item.substr(colon + 1, at - colon - 1);
            long vx = strtol(x.c_str(), &end, 10);
            ok = !x.empty() && *end == '\0' && vx >= 0 && vx < 100000;
            long vy = ok ? strtol(y.c_str(), &end, 10) : 0;
            ok = ok && !y.empty() && *end == '\0' && vy >= 0 && vy < 100000;
            click.x = static_cast<int>(vx);
            click.y = static_cast<int>(vy);
        }
        if (!ok) {
            error = "bad click \"" + item + "\" (X:Y@seconds)";
            return false;
        }
        clicks.push_back(click);
    }
    if (clicks.empty()) {
        error = "--clicks names no click";
        return false;
    }
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--dial") {
            o.dial = true;
            continue;
        }
        if (a == "--follow-restart") {
            o.followRestart = true;
            continue;
        }
        if (a == "--home" && i + 1 < argc) {
            o.home = argv[++i];
            struct stat st;
            if (stat(o.home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || o.home[0] != '/') {
                error = "--home needs an existing folder, given by its full path";
                return false;
            }
            continue;
        }
        if (i + 1 >= argc) {
            error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a;
            return false;
        }
        std::string v = argv[++i];
        if (a == "--modem-args") {
            o.modemArgs = Words(v);
        } else if (a == "--second-modem") {
            o.secondModem = true;
            o.secondModemArgs = Words(v);
        } else if (a == "--plug-after" || a == "--unplug-after" || a == "--stop-after" || a == "--ttys-lag") {
            double& target = a == "--plug-after"     ? o.plugAfter
                             : a == "--unplug-after" ? o.unplugAfter
                             : a == "--ttys-lag"     ? o.ttysLag
                                                     : o.stopAfter;
            if (!Seconds(v, target)) {
                error = a + " needs a number of seconds, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--screens") {
            o.screens = v;
        } else if (a == "--shots") {
            if (!ParseShots(v, o.shots, error)) return false;
        } else if (a == "--clicks") {
            if (!ParseClicks(v, o.clicks, error)) return false;
        } else if (a == "--web-host") {
            o.webHost = v;
        } else if (a == "--wvdial") {
            o.wvdial = v;
        } else {
            error = "unknown argument " + a;
            return false;
        }
    }
    for (; i < argc; ++i) o.program.push_back(argv[i]);
    if (o.program.empty()) {
        error = "no program to run (after --)";
        return false;
    }
    if (o.shots.empty() != o.screens.empty()) {
        error = "--screens and --shots go together";
        return false;
    }
    if (!o.shots.empty() && !getenv("DISPLAY")) {
        error = "screenshots need a display (DISPLAY is not set)";
        return false;
    }
    if (!o.clicks.empty() && !getenv("DISPLAY")) {
        error = "clicks need a display (DISPLAY is not set)";
        return false;
    }
    if (!o.webHost.empty() && !o.dial) {
        error = "--web-host needs --dial";
        return false;
    }
    if (!o.wvdial.empty() && (!o.dial || o.wvdial[0] != '/')) {
        error = "--wvdial needs --dial and a program given by its full path";
        return false;
    }
    if (o.unplugAfter >= 0 && o.plugAfter > o.unplugAfter) {
        error = "--unplug-after comes before --plug-after";
        return false;
    }
    return true;
}

// The modem the sample device database knows, as this platform sees it.
struct ModemLayout {
    unsigned vendor = 0, product = 0;
    std::vector<unsigned> ttyInterfaces;
    std::vector<unsigned> netInterfaces;
    int eventsTty = 0;  // 1-based among ttyInterfaces: the port of the unsolicited events; 0 none
};

bool ReadLayout(const std::string& database, ModemLayout& layout, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot open the device database " + database;
        sqlite3_close(db);
        return false;
    }
    // The first device of the database; plateform 2 is this platform.
    const char* sql =
        "SELECT d.vendor, d.product, i.interface, n.transport, n.protocolevents FROM DecorationDeviceInterface i"
        " JOIN DecorationDevice d ON d.ID = i.DecorationDeviceID"
        " JOIN DecorationDeviceInformation n ON n.id = i.decorationdeviceinfoid"
        " WHERE i.plateform = 2 AND d.bus = 'USB'"
        "   AND d.ID = (SELECT MIN(ID) FROM DecorationDevice WHERE bus = 'USB')"
        " ORDER BY i.interface";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        error = std::string("the device database has no port decorations: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto text = [&](int col) {
            const unsigned char* t = sqlite3_column_text(st, col);
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        layout.vendor = static_cast<unsigned>(strtoul(text(0).c_str(), nullptr, 16));
        layout.product = static_cast<unsigned>(strtoul(text(1).c_str(), nullptr, 16));
        unsigned iface = static_cast<unsigned>(strtoul(text(2).c_str(), nullptr, 16));
        int transport = sqlite3_column_int(st, 3);
        if (transport == 1) {
            layout.ttyInterfaces.push_back(iface);
            if (sqlite3_column_int(st, 4) != 0 && layout.eventsTty == 0)
                layout.eventsTty = static_cast<int>(layout.ttyInterfaces.size());
        }
        if (transport == 2) layout.netInterfaces.push_back(iface);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (layout.ttyInterfaces.empty()) {
        error = "the device database describes no serial port of a USB modem for this platform";
        return false;
    }
    if (layout.ttyInterfaces.size() > 2) {
        error = "the simulated modem has at most two ports; the database asks for " +
                std::to_string(layout.ttyInterfaces.size());
        return false;
    }
    return true;
}

std::string Decimal(double seconds) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", seconds);
    return buf;
}

std::string Hex4(unsigned v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// The fake machine: what plugging a modem in shows to the program.
class FakeMachine {
public:
    // A modem's place on the machine: its USB device and the numbers of its
    // first tty and network interface.
    struct Slot {
        TestSupport::ModemSim& sim;
        std::string usbDevice;
        size_t firstTty = 0, firstNet = 0;
        std::string which;  // how the rig's lines name it
        bool simUnplugged = false;
        // The serial ports of an unplug with --ttys-lag, still to go.
        bool ttysPending = false, hungUp = false;
        Clock::time_point ttysDue{};
    };

    explicit FakeMachine(const ModemLayout& layout) : m_layout(layout) { m_sysfs.AddVirtualNet("lo"); }
    const TestSupport::FakeSysfs& Sysfs() const { return m_sysfs; }
    const std::string& DevDir() const { return m_dev.Path(); }

    // sysfs first, then the device nodes, in the order the kernel and udev
    // make them. After an unplug the modem powers up again on new ptys.
    bool Plug(Slot& modem, std::string& error) {
        if (modem.simUnplugged) {
            if (!modem.sim.Replug()) {
                error = "the simulated modem did not come back";
                return false;
            }
            modem.simUnplugged = false;
        }
        m_sysfs.AddUsbDevice(modem.usbDevice, m_layout.vendor, m_layout.product);
        std::vector<std::string> slaves = {modem.sim.Slave(), modem.sim.Slave2()};
        for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) {
            unsigned major = 0, minor = 0;
            if (!TestSupport::DeviceNumbers(slaves[n], major, minor)) {
                error = "the simulator's pty " + slaves[n] + " is gone";
                return false;
            }
            m_sysfs.AddUsbTty(modem.usbDevice, m_layout.ttyInterfaces[n], Tty(modem, n), major, minor);
        }
        for (size_t n = 0; n < m_layout.netInterfaces.size(); ++n)
            m_sysfs.AddUsbNet(modem.usbDevice, m_layout.netInterfaces[n], Net(modem, n));
        for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) m_dev.Link(Tty(modem, n), slaves[n]);
        return true;
    }

    // The modem's lines hang up first, as a device that leaves the bus takes
    // its ports with it: whatever the program still has open on them fails
    // at once rather than going on with a modem that is gone. Then the
    // entries go as the kernel and udev remove them, even when the lines
    // could not be hung up (false).
    // With ttysLater the serial ports' entries and links stay until
    // RemoveTtys(): a bus that removes the modem's interfaces one by one
    // can take the network interface away well before the ttys.
    bool Unplug(Slot& modem, bool ttysLater = false) {
        if (!modem.simUnplugged && modem.sim.Unplug()) modem.simUnplugged = true;
        if (!ttysLater)
            for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) m_sysfs.RemoveClassDevice("tty", Tty(modem, n));
        for (size_t n = 0; n < m_layout.netInterfaces.size(); ++n) m_sysfs.RemoveClassDevice("net", Net(modem, n));
        if (!ttysLater) RemoveTtyLinks(modem);
        return modem.simUnplugged;
    }
    void RemoveTtys(const Slot& modem) {
        for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) m_sysfs.RemoveClassDevice("tty", Tty(modem, n));
        RemoveTtyLinks(modem);
    }

    std::string Ports(const Slot& modem) const {
        std::string out;
        for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) out += " " + Tty(modem, n);
        for (size_t n = 0; n < m_layout.netInterfaces.size(); ++n) out += " " + Net(modem, n);
        return out;
    }

private:
    void RemoveTtyLinks(const Slot& modem) {
        for (size_t n = 0; n < m_layout.ttyInterfaces.size(); ++n) m_dev.Remove(Tty(modem, n));
    }

    static std::string Tty(const Slot& modem, size_t n) { return "ttyACM" + std::to_string(modem.firstTty + n); }
    static std::string Net(const Slot& modem, size_t n) { return "usb" + std::to_string(modem.firstNet + n); }

    const ModemLayout& m_layout;
    TestSupport::FakeSysfs m_sysfs;
    TestSupport::FakeDevDir m_dev;
};

// Signals arrive through a pipe so that the schedule loop sees them in order.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    int saved = errno;
    unsigned char c = static_cast<unsigned char>(sig);
    (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool CatchSignal(int sig) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

// SIGINT stays ignored while the simulator starts: it inherits that, so a
// Ctrl-C in the terminal, which reaches the whole process group, leaves it to
// be stopped in order by the clean-up.
bool InstallSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signal(SIGINT, SIG_IGN);
    return CatchSignal(SIGTERM) && CatchSignal(SIGCHLD) && CatchSignal(SIGUSR1) && CatchSignal(SIGUSR2) &&
           CatchSignal(SIGWINCH) && CatchSignal(SIGRTMIN) && CatchSignal(SIGRTMIN + 1);
}

// Signals received so far (SIGCHLD included), without waiting.
std::vector<int> TakeSignals(int waitMs) {
    std::vector<int> out;
    pollfd p{g_signalPipe[0], POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return out;
    unsigned char buf[64];
    ssize_t n;
    while ((n = read(g_signalPipe[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) out.push_back(buf[i]);
    return out;
}

bool MakeDirs(const std::string& path) {
    std::string cur;
    for (size_t pos = 0; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The program, inside the namespace: it does not outlive demorig.
int RunProgram(const std::vector<std::string>& program, const std::vector<std::pair<std::string, std::string>>& env,
               pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 127;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGWINCH, SIGRTMIN, SIGRTMIN + 1})
        sigaction(sig, &sa, nullptr);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : program) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    fprintf(stderr, "demorig: cannot run %s: %s\n", argv[0], strerror(errno));
    return 127;
}

// The processes whose parent is this one (a restarted program is handed
// over to it when its predecessor ends), but the simulated modems.
std::vector<pid_t> Children(const std::vector<pid_t>& except) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    const pid_t self = getpid();
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || std::find(except.begin(), except.end(), pid) != except.end()) continue;
        FILE* f = fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "r");
        if (!f) continue;
        char line[512] = {0};
        const bool read = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        // "pid (name) state ppid ...": the name may hold blanks, the last ')' ends it.
        const char* close = read ? strrchr(line, ')') : nullptr;
        char state = 0;
        long ppid = 0;
        if (close && sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return out;
}

struct Event {
    double at;
    enum Kind { Plug, Unplug, Shot, Stop, Click } kind;
    std::string name;
    int x = 0, y = 0;
};

int Run(const Options& o) {
    if (!InstallSignals()) return Fail(kUsage, "cannot install the signal handlers");
    if (!TestSupport::FakeSysfs::NamespacesAvailable())
        return Fail(kUsage,
                    "a private mount namespace is needed to lay the fake sysfs tree over /sys: run as root, or "
                    "allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1, "
                    "user.max_user_namespaces > 0)");

    TestSupport::DialRig rig;
    TestSupport::NameService names;
    std::vector<std::pair<std::string, std::string>> dialEnv;
    TestSupport::DialRig::Options dialOptions;
    int web = -1;  // the web host's listener
    if (o.dial) {
        std::string why;
        if (!TestSupport::DialRig::Available(&why)) return Fail(kUsage, "--dial: " + why);
        dialOptions.wvdial = o.wvdial;
        if (!rig.Enter(dialOptions)) return Fail(1, "--dial: the dial rig could not be set up");
        dialEnv = TestSupport::DialRig::Environment(dialOptions);
        // The preload library is not built with the sanitizers a test build
        // of the program has; their link-order check would refuse it.
        const char* asan = getenv("ASAN_OPTIONS");
        dialEnv.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                               "verify_asan_link_order=0"});
        Say("dial rig: wvdial dials the simulated modem; SIGWINCH sends traffic through ppp0");
        if (!o.webHost.empty()) {
            web = rig.ServeWebHost(names, o.webHost, &why);
            if (web < 0) return Fail(1, "--web-host: " + why);
            Say("web host " + o.webHost + " at " + TestSupport::DialRig::FarEnd() + ", port 80 answers once a link is up");
        }
    }

    ModemLayout layout;
    std::string error;
    if (!ReadLayout(TestSupport::ConfigDir() + "/devicesParameters.db", layout, error)) return Fail(kUsage, error);

    TestSupport::ModemSim::Options simOptions;
    simOptions.secondPort = layout.ttyInterfaces.size() > 1;
    // The modem sends its unsolicited codes where the database says the
    // device layer listens for them.
    if (simOptions.secondPort) simOptions.urcPort = layout.eventsTty;
    simOptions.extraArgs = o.modemArgs;
    TestSupport::ModemSim sim(simOptions);
    bool started = sim.Start();
    CatchSignal(SIGINT);
    if (!started) return Fail(1, "the simulated modem did not start");
    Say("simulated modem " + sim.Slave() + (sim.Slave2().empty() ? "" : " " + sim.Slave2()) + ", control socket " +
        sim.ControlPath());
    if (o.dial) {
        // The dialler reads this modem's carrier, which drops with DTR.
        dialOptions.modemControl = sim.ControlPath();
        for (const auto& variable : TestSupport::DialRig::Environment(dialOptions))
            if (variable.first == "PTYCARRIER_CONTROL") dialEnv.push_back(variable);
    }

    TestSupport::TempDir home("demorig-home");
    TestSupport::TempDir tmp("demorig-tmp");
    TestSupport::TempDir runtime("demorig-run");
    chmod(runtime.Path().c_str(), 0700);

    // The second modem: another unit of the same model, with its own IMEI
    // and SIM unless its arguments give it a state.
    TestSupport::TempDir secondState("demorig-modem2");
    std::unique_ptr<TestSupport::ModemSim> sim2;
    if (o.secondModem) {
        TestSupport::ModemSim::Options second = simOptions;
        second.extraArgs = o.secondModemArgs;
        if (std::find(second.extraArgs.begin(), second.extraArgs.end(), "--state") == second.extraArgs.end()) {
            second.state = secondState / "state.json";
            FILE* state = fopen(second.state.c_str(), "w");
            if (state == nullptr) return Fail(1, "cannot write the second modem's state");
            fputs(R"({"imei": "356938035643817", "imsi": "208019876543210", "msisdn": "+33698765432"})", state);
            fclose(state);
        }
        sim2.reset(new TestSupport::ModemSim(second));
        if (!sim2->Start()) return Fail(1, "the second simulated modem did not start");
        Say("second simulated modem " + sim2->Slave() + (sim2->Slave2().empty() ? "" : " " + sim2->Slave2()) +
            ", control socket " + sim2->ControlPath());
    }

    // Not the program's: the simulators end with demorig.
    std::vector<pid_t> modems = {sim.Pid()};
    if (sim2) modems.push_back(sim2->Pid());

    FakeMachine machine(layout);
    FakeMachine::Slot first{sim, "1-1", 0, 0, ""};
    std::unique_ptr<FakeMachine::Slot> second;
    if (sim2) second.reset(new FakeMachine::Slot{*sim2, "1-2", layout.ttyInterfaces.size(), layout.netInterfaces.size(),
                                           "second modem "});

    bool plugged = false, plugged2 = false;
    const auto unplugged = [&](const FakeMachine::Slot& modem) {
        Say(modem.which + (modem.hungUp ? "unplugged" : "unplugged, but the simulated modem's lines could not be hung up"));
    };
    auto removeTtys = [&](FakeMachine::Slot& modem) {
        modem.ttysPending = false;
        machine.RemoveTtys(modem);
        unplugged(modem);
    };
    auto plug = [&](FakeMachine::Slot& modem, bool& in) {
        if (modem.ttysPending) removeTtys(modem);
        if (!machine.Plug(modem, error)) {
            Say(modem.which + "plug failed: " + error);
            return;
        }
        in = true;
        Say(modem.which + "plugged USB " + Hex4(layout.vendor) + ":" + Hex4(layout.product) + ":" + machine.Ports(modem));
    };
    auto unplug = [&](FakeMachine::Slot& modem, bool& in) {
        modem.hungUp = machine.Unplug(modem, o.ttysLag > 0);
        in = false;
        if (o.ttysLag <= 0) {
            unplugged(modem);
            return;
        }
        modem.ttysPending = true;
        modem.ttysDue =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.ttysLag));
        Say(modem.which + "unplugging: the lines hung up and the network interfaces gone; the serial ports go in " +
            Decimal(o.ttysLag) + " s");
    };
    if (o.plugAfter < 0) plug(first, plugged);

    // A signal that came during set-up ends the run before the program starts.
    for (int sig : TakeSignals(0))
        if (sig == SIGINT || sig == SIGTERM) return 128 + sig;

    std::vector<std::pair<std::string, std::string>> env = {{"MOBILEDASH_DEVICE_ROOT", machine.DevDir()},
                                                            {"HOME", o.home.empty() ? home.Path() : o.home},
                                                            {"TMPDIR", tmp.Path()},
                                                            {"XDG_RUNTIME_DIR", runtime.Path()}};
    env.insert(env.end(), dialEnv.begin(), dialEnv.end());
    Say("device directory " + machine.DevDir() + ", sysfs " + machine.Sysfs().Root());
    Say("program HOME " + (o.home.empty() ? home.Path() : o.home) + " TMPDIR " + tmp.Path() + " XDG_RUNTIME_DIR " + runtime.Path());

    std::vector<Event> events;
    if (o.plugAfter >= 0) events.push_back({o.plugAfter, Event::Plug, {}});
    if (o.unplugAfter >= 0) events.push_back({o.unplugAfter, Event::Unplug, {}});
    for (const Shot& s : o.shots) events.push_back({s.at, Event::Shot, s.name});
    for (const Click& c : o.clicks) events.push_back({c.at, Event::Click, {}, c.x, c.y});
    if (o.stopAfter >= 0) events.push_back({o.stopAfter, Event::Stop, {}});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    if (!o.screens.empty() && !MakeDirs(o.screens)) return Fail(1, "cannot make the folder " + o.screens);

    pid_t self = getpid();
    // A successor the program starts is handed to this process when the program ends.
    if (o.followRestart) prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto start = Clock::now();
    Say("names: the rig's own (localhost" + (o.webHost.empty() ? std::string() : ", " + o.webHost) +
        "); the machine's resolver is not asked");
    pid_t child = machine.Sysfs().StartWithSysfs([&] {
        std::string why;
        if (!names.Lay(&why)) {
            fprintf(stderr, "demorig: the rig's names: %s\n", why.c_str());
            return 125;
        }
        return RunProgram(o.program, env, self);
    });
    if (child < 0) return Fail(1, "cannot start the program");

    bool stopSent = false;
    int status = 0;
    size_t next = 0;
    for (;;) {
        int wait = 1000;
        if (next < events.size()) {
            auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(events[next].at));
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1000)));
        }
        for (const FakeMachine::Slot* modem : {&first, second.get()})
            if (modem && modem->ttysPending) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(modem->ttysDue - Clock::now()).count();
                wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, wait)));
            }
        for (int sig : TakeSignals(wait)) {
            if (sig == SIGINT || sig == SIGTERM) {
                if (child > 0) kill(child, sig);
                for (pid_t other : Children(modems)) kill(other, sig);
            }
            if (sig == SIGUSR1 && !plugged) plug(first, plugged);
            if (sig == SIGWINCH && o.dial)
                Say(TestSupport::DialRig::SendThrough("ppp0", 40, 1000) ? "traffic sent through ppp0"
                                                                        : "no ppp0 to send traffic through");
            if (sig == SIGUSR2 && plugged) unplug(first, plugged);
            if (sig == SIGRTMIN && second && !plugged2) plug(*second, plugged2);
            if (sig == SIGRTMIN + 1 && second && plugged2) unplug(*second, plugged2);
        }
        for (FakeMachine::Slot* modem : {&first, second.get()})
            if (modem && modem->ttysPending && Clock::now() >= modem->ttysDue) removeTtys(*modem);
        // Connections to the web host are answered by the kernel and ended here.
        for (int c; web >= 0 && (c = accept4(web, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(c);
        if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
            if (!o.followRestart) break;
            child = -1;
            Say("program exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128));
        }
        if (child < 0) {
            // Following a restart: the successor, if any, is one of our children now.
            const std::vector<pid_t> others = Children(modems);
            if (others.empty()) break;
            for (pid_t other : others) {
                int st = 0;
                if (waitpid(other, &st, WNOHANG) == other) {
                    status = st;
                    Say("successor " + std::to_string(other) + " ended");
                }
            }
        }
        while (next < events.size() &&
               Clock::now() >= start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(events[next].at))) {
            const Event& e = events[next++];
            switch (e.kind) {
                case Event::Plug:
                    if (!plugged) plug(first, plugged);
                    break;
                case Event::Unplug:
                    if (plugged) unplug(first, plugged);
                    break;
                case Event::Shot: {
                    std::string path = o.screens + "/" + e.name + ".png";
                    wxImage image = TestSupport::GrabScreen();
                    if (image.IsOk() && image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG))
                        Say("screenshot " + path);
                    else
                        Say("screenshot " + path + " failed");
                    break;
                }
                case Event::Click: {
                    wxUIActionSimulator input;
                    input.MouseMove(e.x, e.y);
                    input.MouseClick();
                    Say("clicked " + std::to_string(e.x) + "," + std::to_string(e.y));
                    break;
                }
                case Event::Stop:
                    Say("stopping the program");
                    stopSent = true;
                    if (child > 0) kill(child, SIGTERM);
                    for (pid_t other : Children(modems)) kill(other, SIGTERM);
                    break;
            }
        }
    }
    for (; next < events.size(); ++next)
        if (events[next].kind == Event::Shot) Say("screenshot " + events[next].name + " not taken: the program ended");
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == 125) Say("the program's namespace could not be set up");
        Say("program exited with status " + std::to_string(code));
        return code;
    }
    int sig = WTERMSIG(status);
    Say(std::string("program ended by signal ") + strsignal(sig));
    if (stopSent && sig == SIGTERM) return 0;
    return 128 + sig;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseArgs(argc, argv, o, error)) {
        fprintf(stderr, "demorig: %s\n%s", error.c_str(), kUsageText);
        return kUsage;
    }
    // Clicks go through the toolkit's input simulator, which needs the GUI
    // side of wx (and its display) set up, not only the base.
    if (!o.clicks.empty()) wxApp::SetInstance(new wxApp());
    int own = 1;   // the program's arguments are not the toolkit's
    wxInitializer wx(own, argv);
    if (!wx.IsOk()) return Fail(1, "cannot set up wx");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    return Run(o);
}
