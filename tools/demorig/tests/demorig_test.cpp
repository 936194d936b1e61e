#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RigModem.h"
#include "RigProcess.h"
#include "RigSettle.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DialRig.h"
#include "testsupport/NameService.h"
#include "testsupport/TestEnv.h"

namespace {

using namespace std::chrono_literals;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Processes whose command line mentions `text`.
std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> out;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::string cmdline = TestSupport::ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
            for (char& c : cmdline)
                if (c == '\0') c = ' ';
            if (cmdline.find(text) != std::string::npos) out.push_back(std::string(e->d_name) + ": " + cmdline);
        }
        closedir(d);
    }
    return out;
}

size_t Entries(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

// The number of lines the rig has written so far, everything it has written
// read first.
int LinesSoFar(RigProcess& rig) {
    rig.WaitLine([](const std::string&) { return false; }, 100ms);
    return static_cast<int>(rig.Lines().size());
}

class DemoRigTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("MOBILEDASH_CHECK_PERIODS_MS", "1500,400", 1); }
    void TearDown() override { unsetenv("MOBILEDASH_CHECK_PERIODS_MS"); }
    // demorig's temporary folders land in the TMPDIR it starts with: this one.
    TestSupport::ScopedHome m_home;
};

TEST_F(DemoRigTest, SampleModemPortsAppearAfterThePlugAndGoAfterTheUnplug) {
    // Plugged by signal once the program is ready: a timed plug can come
    // before a sanitizer build on a loaded machine is ready to see it.
    RigProcess rig({"--plug-after", "600", "--", PORTWATCH_PATH});
    ASSERT_GT(rig.Pid(), 0);
    int ready = rig.WaitLine([](const std::string& l) { return StartsWith(l, "ready "); });
    ASSERT_GE(ready, 0) << rig.Output();
    // demorig reports a plug or unplug once it is done, and the program may
    // see the ports change before that report: the ports' lines are ordered
    // against the signal that asked for it, i.e. the lines read before it.
    const int beforePlug = LinesSoFar(rig);
    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR1));
    int plugged = rig.WaitLine([](const std::string& l) { return StartsWith(l, "demorig: plugged USB ABCD:1234:"); });
    ASSERT_GE(plugged, 0) << rig.Output();
    // The two serial interfaces and the network interface of the sample database.
    int found0 = rig.WaitLine("found ttyACM0");
    int found1 = rig.WaitLine("found ttyACM1");
    int foundNet = rig.WaitLine("found usb0");
    ASSERT_GE(found0, 0) << rig.Output();
    ASSERT_GE(found1, 0) << rig.Output();
    ASSERT_GE(foundNet, 0) << rig.Output();
    EXPECT_GE(std::min({found0, found1, foundNet}), beforePlug) << rig.Output();

    const int beforeUnplug = LinesSoFar(rig);
    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR2));
    int unplugged = rig.WaitLine("demorig: unplugged");
    ASSERT_GE(unplugged, 0) << rig.Output();
    int lost0 = rig.WaitLine("lost ttyACM0");
    int lost1 = rig.WaitLine("lost ttyACM1");
    ASSERT_GE(lost0, 0) << rig.Output();
    ASSERT_GE(lost1, 0) << rig.Output();
    EXPECT_GE(std::min(lost0, lost1), beforeUnplug) << rig.Output();
    EXPECT_GE(rig.WaitLine("lost usb0"), 0) << rig.Output();

    // As a Ctrl-C would end it.
    ASSERT_EQ(0, kill(rig.Pid(), SIGINT));
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
    EXPECT_GE(rig.WaitLine("stopped", 0ms), 0) << "the program ended of the forwarded signal\n" << rig.Output();
}

TEST_F(DemoRigTest, TermEndsTheProgramAndLeavesNothingBehind) {
    RigProcess rig({"--", PORTWATCH_PATH});
    int ready = rig.WaitLine([](const std::string& l) { return StartsWith(l, "ready "); });
    ASSERT_GE(ready, 0) << rig.Output();
    pid_t program = std::atoi(rig.Lines()[ready].substr(6).c_str());
    ASSERT_GE(rig.WaitLine("found ttyACM0"), 0) << rig.Output();
    // The simulator's control socket lives in the rig's temporary folder.
    ASSERT_FALSE(ProcessesMentioning(m_home.Tmp()).empty());
    ASSERT_GT(Entries(m_home.Tmp()), 0u);

    ASSERT_EQ(0, kill(rig.Pid(), SIGTERM));
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
    EXPECT_EQ(-1, kill(program, 0));
    EXPECT_EQ(ESRCH, errno);
    std::vector<std::string> left = ProcessesMentioning(m_home.Tmp());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(0u, Entries(m_home.Tmp())) << "temporary folders left in " << m_home.Tmp();
}

TEST_F(DemoRigTest, ExitStatusOfTheProgramIsPassedThrough) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--", "/bin/sh", "-c", "exit 0"}, 0},
        {{"--", "/bin/sh", "-c", "exit 7"}, 7},
        {{"--", "/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{"--", "/nonexistent/program"}, 127},
        // Ended by the planned stop: a clean end.
        {{"--stop-after", "0.5", "--", "/bin/sleep", "600"}, 0},
        // The simulator refuses an argument it does not know: nothing runs.
        {{"--modem-args", "--no-such-option", "--", "/bin/true"}, 1},
        // The environment the program gets: the fake device directory.
        {{"--", "/bin/sh", "-c", "test -L \"$MOBILEDASH_DEVICE_ROOT/ttyACM0\" && test -d /sys/class/tty/ttyACM1"}, 0},
    };
    for (const Case& c : cases) {
        RigProcess rig(c.args);
        EXPECT_EQ(c.status, rig.Finish()) << c.args.back() << "\n" << rig.Output();
    }
    EXPECT_EQ(0u, Entries(m_home.Tmp()));
}

TEST_F(DemoRigTest, SignalsPlugAndUnplugTheModemAtAnyTime) {
    // Unplugged at the start (the planned plug is far away); the program
    // reports what it sees of the device directory.
    RigProcess rig({"--plug-after", "600", "--", "/bin/sh", "-c",
                    "while ! test -L \"$MOBILEDASH_DEVICE_ROOT/ttyACM0\"; do sleep 0.05; done; echo seen; "
                    "while test -L \"$MOBILEDASH_DEVICE_ROOT/ttyACM0\"; do sleep 0.05; done; echo gone"});
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return l.rfind("demorig: program HOME ", 0) == 0; }), 0)
        << rig.Output();
    kill(rig.Pid(), SIGUSR1);
    ASSERT_GE(rig.WaitLine("seen"), 0) << rig.Output();
    kill(rig.Pid(), SIGUSR2);
    ASSERT_GE(rig.WaitLine("gone"), 0) << rig.Output();
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
    EXPECT_GE(rig.WaitLine("demorig: unplugged"), 0);
}

// A second modem of the same model, unplugged at the start: its own
// signals plug it in on its own USB device, with ports numbered after the
// first modem's, and unplug it again, the first modem untouched; it is
// another unit (its own IMEI and SIM), and its simulator ends with the rig.
TEST_F(DemoRigTest, TheSecondModemComesAndGoesOnItsOwnSignals) {
    RigProcess rig({"--second-modem", "", "--", PORTWATCH_PATH});
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return StartsWith(l, "ready "); }), 0) << rig.Output();
    for (const char* port : {"found ttyACM0", "found ttyACM1", "found usb0"})
        ASSERT_GE(rig.WaitLine(port), 0) << rig.Output();
    const int announced =
        rig.WaitLine([](const std::string& l) { return StartsWith(l, "demorig: second simulated modem "); }, 0ms);
    ASSERT_GE(announced, 0) << rig.Output();
    const std::string control = RigModem::SocketOf(rig.Lines()[announced]);
    const int firstAnnounced =
        rig.WaitLine([](const std::string& l) { return StartsWith(l, "demorig: simulated modem "); }, 0ms);
    ASSERT_GE(firstAnnounced, 0) << rig.Output();
    const std::string firstControl = RigModem::SocketOf(rig.Lines()[firstAnnounced]);
    const auto imsi = [](const std::string& socket) {
        return RigModem::Control(socket, R"({"op": "get", "key": "imsi"})");
    };
    const auto imei = [](const std::string& socket) {
        return RigModem::Control(socket, R"({"op": "get", "key": "imei"})");
    };
    EXPECT_NE(imei(firstControl), imei(control));
    EXPECT_NE(imsi(firstControl), imsi(control));
    EXPECT_NE(std::string::npos, imei(control).find("\"ok\": true")) << imei(control);
    EXPECT_LT(rig.WaitLine("found ttyACM2", 3s), 0) << "plugged before its signal\n" << rig.Output();

    ASSERT_EQ(0, kill(rig.Pid(), SIGRTMIN));
    ASSERT_GE(rig.WaitLine("demorig: second modem plugged USB ABCD:1234: ttyACM2 ttyACM3 usb1"), 0) << rig.Output();
    for (const char* port : {"found ttyACM2", "found ttyACM3", "found usb1"})
        ASSERT_GE(rig.WaitLine(port), 0) << rig.Output();

    ASSERT_EQ(0, kill(rig.Pid(), SIGRTMIN + 1));
    ASSERT_GE(rig.WaitLine("demorig: second modem unplugged"), 0) << rig.Output();
    for (const char* port : {"lost ttyACM2", "lost ttyACM3", "lost usb1"})
        ASSERT_GE(rig.WaitLine(port), 0) << rig.Output();
    // The first modem stays: its ports are not lost, and it still answers.
    for (const char* port : {"lost ttyACM0", "lost ttyACM1", "lost usb0"})
        EXPECT_LT(rig.WaitLine(port, 0ms), 0) << rig.Output();
    EXPECT_NE(std::string::npos, RigModem::Control(firstControl, R"({"op": "status"})").find("\"plugged\": true"));

    ASSERT_EQ(0, kill(rig.Pid(), SIGTERM));
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
    std::vector<std::string> left = ProcessesMentioning(m_home.Tmp());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(0u, Entries(m_home.Tmp())) << "temporary folders left in " << m_home.Tmp();
}

// A program with a write waiting for its answer: the unplug hangs its line
// up, the answer held back never comes, and the modem that comes back with
// the replug answers on a new line, its SIM untouched.
TEST_F(DemoRigTest, AnUnplugHangsUpTheModemsLinesAndTheReplugBringsThemBack) {
    TestSupport::TempDir dir("rig-hangup");
    std::ofstream(dir / "held.json") << R"([{"match": "CPBW=", "delay_ms": 120000, "times": 1}])";
    std::ofstream(dir / "port.py") << R"(import os, select, sys, time, tty
link = os.path.join(os.environ["MOBILEDASH_DEVICE_ROOT"], "ttyACM0")

def open_port():
    while True:
        try:
            fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            return fd
        except OSError:
            time.sleep(0.05)

def ask(fd, command):
    os.write(fd, command + b"\r")
    got = b""
    while b"OK\r\n" not in got and b"ERROR" not in got:
        if not select.select([fd], [], [], 60)[0]:
            break
        got += os.read(fd, 4096)
    return got

def say(text):
    print(text, flush=True)

fd = open_port()
ask(fd, b"ATE0")
say("answer " + ask(fd, b"AT+CPBR=1,10").decode().replace("\r\n", "|"))
os.write(fd, b'AT+CPBW=,"+33612345678",145,"Carol"\r')
say("writing")
try:
    while True:
        select.select([fd], [], [])
        data = os.read(fd, 4096)
        if not data:
            break
        say("read " + data.decode().replace("\r\n", "|"))
except OSError:
    pass
say("hung up")
os.close(fd)
while os.path.lexists(link):
    time.sleep(0.05)
say("gone")
fd = open_port()
ask(fd, b"ATE0")
say("answer " + ask(fd, b"AT+CPBR=1,10").decode().replace("\r\n", "|"))
)";
    RigProcess rig({"--modem-args", "--scenario " + (dir / "held.json"), "--", "python3", dir / "port.py"});
    const int first = rig.WaitLine([](const std::string& l) { return StartsWith(l, "answer "); });
    ASSERT_GE(first, 0) << rig.Output();
    const std::string before = rig.Lines()[first];
    EXPECT_NE(std::string::npos, before.find("OK")) << before;
    ASSERT_GE(rig.WaitLine("writing"), 0) << rig.Output();

    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR2));
    ASSERT_GE(rig.WaitLine("hung up", 60s), 0) << "the line stayed open after the unplug\n" << rig.Output();
    ASSERT_GE(rig.WaitLine("gone"), 0) << rig.Output();
    ASSERT_GE(rig.WaitLine("demorig: unplugged"), 0) << rig.Output();
    EXPECT_LT(rig.WaitLine([](const std::string& l) { return StartsWith(l, "read "); }, 0ms), 0)
        << "nothing answered the write before the hang-up\n" << rig.Output();

    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR1));
    int answers = 0;
    const int again = rig.WaitLine([&](const std::string& l) { return StartsWith(l, "answer ") && ++answers == 2; }, 60s);
    ASSERT_GT(again, first) << rig.Output();
    EXPECT_EQ(before, rig.Lines()[again]) << "the replugged modem answers as before, without Carol";
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
}

// A staged unplug: the lines hang up and the network interface's entry goes
// at once, the serial ports' entries and device links only the given time
// later, as a bus that removes the modem's interfaces one by one can. (A
// program that probes the lines may see the ports go with the hang-up.)
TEST_F(DemoRigTest, AStagedUnplugTakesTheNetworkInterfaceBeforeTheSerialPorts) {
    RigProcess rig({"--plug-after", "600", "--ttys-lag", "6", "--", PORTWATCH_PATH});
    ASSERT_GT(rig.Pid(), 0);
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return StartsWith(l, "ready "); }), 0) << rig.Output();
    std::string devDir, sysfs;
    for (const std::string& l : rig.Lines()) {
        const std::string mark = "demorig: device directory ", sep = ", sysfs ";
        if (StartsWith(l, mark) && l.find(sep) != std::string::npos) {
            devDir = l.substr(mark.size(), l.find(sep) - mark.size());
            sysfs = l.substr(l.find(sep) + sep.size());
        }
    }
    ASSERT_FALSE(devDir.empty() || sysfs.empty()) << rig.Output();
    const auto exists = [](const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    };
    const std::string net = sysfs + "/class/net/usb0", tty = sysfs + "/class/tty/ttyACM0", link = devDir + "/ttyACM0";
    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR1));
    ASSERT_GE(rig.WaitLine([](const std::string& l) { return StartsWith(l, "demorig: plugged USB"); }), 0)
        << rig.Output();
    EXPECT_TRUE(exists(net) && exists(tty) && exists(link));
    for (const char* found : {"found usb0", "found ttyACM0", "found ttyACM1"})
        ASSERT_GE(rig.WaitLine(found), 0) << rig.Output();

    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR2));
    const int staged = rig.WaitLine([](const std::string& l) { return StartsWith(l, "demorig: unplugging: "); });
    ASSERT_GE(staged, 0) << rig.Output();
    const bool ttyStayed = exists(tty) && exists(link);
    EXPECT_FALSE(exists(net)) << "the network interface waited for the serial ports";
    const int unplugged = rig.WaitLine("demorig: unplugged");
    ASSERT_GT(unplugged, staged) << rig.Output();
    // Read before the lag was over, unless the machine held this test back for seconds.
    EXPECT_TRUE(ttyStayed) << "the serial ports went with the network interface";
    EXPECT_FALSE(exists(tty) || exists(link));
    EXPECT_GE(rig.WaitLine("lost usb0"), 0) << rig.Output();
    EXPECT_GE(rig.WaitLine("lost ttyACM0"), 0) << rig.Output();
    EXPECT_GE(rig.WaitLine("lost ttyACM1"), 0) << rig.Output();

    // A replug comes back whole.
    ASSERT_EQ(0, kill(rig.Pid(), SIGUSR1));
    int plugs = 0;
    ASSERT_GE(rig.WaitLine([&](const std::string& l) { return StartsWith(l, "demorig: plugged USB") && ++plugs == 2; }),
              0)
        << rig.Output();
    EXPECT_TRUE(exists(net) && exists(tty) && exists(link));
    ASSERT_EQ(0, kill(rig.Pid(), SIGINT));
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
}

TEST_F(DemoRigTest, BadArgumentsEndWithStatusTwoBeforeAnythingStarts) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--"},
        {"--plug-after", "soon", "--", "/bin/true"},
        {"--ttys-lag", "-1", "--", "/bin/true"},
        {"--unplug-after", "1", "--plug-after", "2", "--", "/bin/true"},
        {"--screens", "/tmp/x", "--", "/bin/true"},
        {"--screens", "shots", "--shots", "a/b@1", "--", "/bin/true"},
        {"--screens", "shots", "--shots", "first", "--", "/bin/true"},
        {"--clicks", "10,20@1", "--", "/bin/true"},
        {"--clicks", "10:@1", "--", "/bin/true"},
        {"--clicks", "-5:20@1", "--", "/bin/true"},
        {"--frobnicate", "1", "--", "/bin/true"},
        // The web host stands at the dial rig's link.
        {"--web-host", "www.example.com", "--", "/bin/true"},
        {"--dial", "--web-host", "--", "/bin/true"},
    };
    for (const auto& args : cases) {
        RigProcess rig(args);
        EXPECT_EQ(2, rig.Finish()) << (args.empty() ? "" : args.front());
    }
    EXPECT_EQ(0u, Entries(m_home.Tmp()));
}

TEST_F(DemoRigTest, TheWebHostAnswersOnlyOnceALinkIsUp) {
    std::string why;
    ASSERT_TRUE(TestSupport::DialRig::Available(&why)) << why;
    // The program brings a link up as the dialler's pppd does (the far end's
    // address on the peer of a veth pair) between two connection attempts.
    RigProcess rig({"--dial", "--web-host", "web.example.net", "--", "/bin/bash", "-c",
                    "getent hosts web.example.net; "
                    "(exec 3<>/dev/tcp/web.example.net/80) 2>/dev/null && echo before: answered || echo before: none; "
                    "ip link add ppp0 type veth peer name ppp0peer && ip addr add " +
                        std::string(TestSupport::DialRig::FarEnd()) +
                        "/30 dev ppp0peer && ip link set ppp0peer up || exit 9; "
                        "(exec 3<>/dev/tcp/web.example.net/80) && echo after: answered || echo after: none"});
    EXPECT_EQ(0, rig.Finish()) << rig.Output();
    EXPECT_GE(rig.WaitLine([](const std::string& l) {
        return StartsWith(l, std::string(TestSupport::DialRig::FarEnd()) + " ") &&
               l.find("web.example.net") != std::string::npos;
    }, 0ms), 0) << rig.Output();
    EXPECT_GE(rig.WaitLine("before: none", 0ms), 0) << rig.Output();
    EXPECT_GE(rig.WaitLine("after: answered", 0ms), 0) << rig.Output();
    // Only inside the rig.
    EXPECT_EQ(std::string::npos, TestSupport::ReadFile("/etc/hosts").find("web.example.net"));
}

// The program's names are the rig's on every machine: a name the rig does
// not give is unknown at once, the web host is at the link's far end, and the
// machine's resolver is never asked, whether it refuses every name, never
// answers or answers every name.
TEST_F(DemoRigTest, TheProgramsNamesAreTheRigsWhateverTheMachinesResolver) {
    std::string why;
    ASSERT_TRUE(TestSupport::DialRig::Available(&why)) << why;
    const std::string lookups =
        "getent hosts www.example.com || echo www.example.com unknown; getent hosts web.example.net || echo "
        "web.example.net unknown; echo looked up";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* web;  // what the web host's name gives
    } runs[] = {
        {"plain", {"--", "/bin/sh", "-c", lookups}, "web.example.net unknown"},
        {"dial", {"--dial", "--web-host", "web.example.net", "--", "/bin/sh", "-c", lookups}, "10.64.64.65"},
    };
    using Manner = TestSupport::MachineResolver::Manner;
    for (Manner manner : {Manner::Refuse, Manner::Hang, Manner::Answer}) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(TestSupport::MachineResolver::Name(manner)) + ", " + run.name);
            TestSupport::TempDir dir("machine");
            const std::string report = dir / "report";
            const pid_t child = TestSupport::Spawn([&] {
                TestSupport::MachineResolver resolver(manner, true);
                std::string why;
                if (!resolver.Enter(&why)) {
                    TestSupport::WriteFile(report, "no machine: " + why);
                    return 0;
                }
                RigProcess rig(run.args);
                const int rc = rig.Finish(std::chrono::seconds(90));
                TestSupport::WriteFile(report, rig.Output() + "status " + std::to_string(rc) + "\nasked " +
                                                   std::to_string(resolver.Queries().size()) + "\n");
                return 0;
            });
            ASSERT_EQ(0, TestSupport::Join(child, std::chrono::seconds(120)));
            const std::string out = TestSupport::ReadFile(report);
            EXPECT_NE(std::string::npos, out.find("www.example.com unknown\n")) << out;
            EXPECT_NE(std::string::npos, out.find(run.web)) << out;
            EXPECT_NE(std::string::npos, out.find("looked up\n")) << out;
            EXPECT_NE(std::string::npos, out.find("status 0\nasked 0\n")) << out;
        }
    }
}

// The e2e helpers' settled check on a /proc-like folder: a program whose GUI
// thread sleeps in its event loop's poll has settled; one waiting elsewhere
// (a lock) has not. Where the kernel hides the wait channel ("0", or nothing
// to read), the system call tells; where that is hidden too, threads asleep
// with the CPU time standing still. Each verdict says what it saw.
TEST(RigSettled, WhereTheKernelHidesTheWaitChannelOtherSignsTell) {
    const int none = -2;
    struct Case {
        const char* name;
        char main;           // the GUI thread's state
        const char* wchan;   // null: no file
        long call;           // the system call; none: no file
        char other;          // another thread's state
        bool cpuMoves;       // between the two readings of the CPU time
        bool settled;
        const char* said;    // in the verdict's words
    };
    const Case cases[] = {
        {"in poll", 'S', "do_sys_poll", none, 'S', false, true, "do_sys_poll"},
        {"on a lock", 'S', "futex_wait_queue", SYS_futex, 'S', false, false, "futex_wait_queue"},
        {"running", 'R', "0", none, 'S', false, false, "not asleep"},
        {"hidden, in ppoll", 'S', "0", SYS_ppoll, 'S', false, true, "system call"},
        {"hidden, on a lock", 'S', "0", SYS_futex, 'S', false, false, "system call"},
        {"hidden, nothing else told, still", 'S', "0", none, 'S', false, true, "CPU time standing still"},
        {"unreadable, nothing else told, still", 'S', nullptr, none, 'S', false, true, "CPU time standing still"},
        {"hidden, the CPU time moving", 'S', "0", none, 'S', true, false, "CPU time still moves"},
        {"hidden, another thread running", 'S', "0", none, 'R', false, false, "thread 101 runs"},
    };
    const auto stat = [](char state, int ticks) {
        return std::string("100 (mobile dash) ") + state + " 1 100 100 0 -1 4194560 10 0 0 0 " + std::to_string(ticks) +
               " 7 0 0 20 0 2 0\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir proc("settled");
        mkdir((proc / "task").c_str(), 0755);
        mkdir((proc / "task/100").c_str(), 0755);
        mkdir((proc / "task/101").c_str(), 0755);
        TestSupport::WriteFile(proc / "stat", stat(c.main, 40));
        TestSupport::WriteFile(proc / "task/100/stat", stat(c.main, 30));
        TestSupport::WriteFile(proc / "task/101/stat", stat(c.other, 10));
        if (c.wchan) TestSupport::WriteFile(proc / "task/100/wchan", c.wchan);
        if (c.call != none)
            TestSupport::WriteFile(proc / "task/100/syscall", std::to_string(c.call) + " 0x3 0x1 0xffffffff 0x0 0x7ffd 0x7f12\n");
        const RigSettle::Verdict verdict = RigSettle::Settled(proc.Path(), "100", [&] {
            if (c.cpuMoves) TestSupport::WriteFile(proc / "stat", stat(c.main, 41));
        });
        EXPECT_EQ(c.settled, verdict.settled) << verdict.why;
        EXPECT_NE(std::string::npos, verdict.why.find(c.said)) << verdict.why;
    }
}

}  // namespace
