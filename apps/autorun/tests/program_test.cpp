// The launcher program itself: real launcher processes on the display, real
// fake programs, and for the end-to-end case the real port discovery on a
// fake machine with the simulated modem plugged and unplugged.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/sckipc.h>

#include "autorun/ProcessControl.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "testsupport/TestEnv.h"

using namespace std::chrono_literals;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WaitFor;
using TestSupport::WriteFile;

namespace {

// Sanitized launchers on a shared machine start slowly.
const auto c_limit = 90s;

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

// An installation of the launcher of its own, laid out as the build's stage:
// the built program copied into bin/ beside the programs it is to start (an
// "exec" names a file of the launcher's folder, and a running program is
// recognised by its file, so no other test's copy is taken for it), the
// libraries through lib/, and share/mobiledash/config holding the test's
// appstart.ini. Fake programs log into log/ (FAKEAPP_LOG).
class LauncherInstall {
public:
    // With `shippedConfiguration` the build's appstart.ini is used as it is.
    explicit LauncherInstall(bool shippedConfiguration = false) {
        for (const char* dir : {"bin", "log", "share", "share/mobiledash", "share/mobiledash/config"})
            mkdir((m_root / dir).c_str(), 0755);
        symlink((TestSupport::StageDir() + "/lib").c_str(), (m_root / "lib").c_str());
        // The appearance packs and the plug-ins of the build.
        symlink((TestSupport::StageDir() + "/share/mobiledash/ressources").c_str(),
                (m_root / "share/mobiledash/ressources").c_str());
        // The shipped databases, for the decoration of the ports found.
        if (DIR* dir = opendir(TestSupport::ConfigDir().c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == ".." || (name == "appstart.ini" && !shippedConfiguration)) continue;
                symlink((TestSupport::ConfigDir() + "/" + name).c_str(), (m_root / ("share/mobiledash/config/" + name)).c_str());
            }
            closedir(dir);
        }
        Copy(TestSupport::StageDir() + "/bin/autorun", Launcher());
        SetEnv("FAKEAPP_LOG", m_root / "log");
    }
    ~LauncherInstall() {
        for (pid_t pid : m_launchers) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Programs the launchers started outlive them: ended here.
        for (const auto& name : {"fakeapp", "fakeapp-with-a-very-long-name", "mobiledash"}) {
            Launcher::ProgramMatcher program(Program(name));
            DIR* proc = opendir("/proc");
            while (dirent* e = proc ? readdir(proc) : nullptr) {
                const pid_t pid = static_cast<pid_t>(atol(e->d_name));
                if (pid > 0 && program.Matches(pid)) kill(pid, SIGKILL);
            }
            if (proc) closedir(proc);
        }
        unsetenv("FAKEAPP_LOG");
    }

    std::string Launcher() const { return m_root / "bin/autorun"; }
    std::string Program(const std::string& name) const { return m_root / ("bin/" + name); }
    std::string Root() const { return m_root.Path(); }

    // A fake program of the build, under `name` in the launcher's folder.
    void AddFake(const std::string& fake, const std::string& name) {
        Copy(std::string(AUTORUN_FAKES_DIR) + "/" + fake, Program(name));
    }
    void Configure(const std::string& text) { WriteFile(m_root / "share/mobiledash/config/appstart.ini", text); }
    // A program of the build, copied beside the launcher.
    void AddProgram(const std::string& name) { Copy(TestSupport::StageDir() + "/bin/" + name, Program(name)); }

    // Starts a launcher (in `sysfs`'s namespace when given); the test
    // process keeps it as its child.
    pid_t Start(const std::vector<std::string>& options, const TestSupport::FakeSysfs* sysfs = nullptr) {
        std::vector<std::string> args = {Launcher()};
        args.insert(args.end(), options.begin(), options.end());
        auto body = [args] {
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execv(argv[0], argv.data());
            return 127;
        };
        pid_t pid = sysfs ? sysfs->StartWithSysfs(body) : TestSupport::Spawn(body);
        if (pid > 0) m_launchers.push_back(pid);
        return pid;
    }
    // Runs a launcher that is expected to end by itself; its exit code.
    int Run(const std::vector<std::string>& options) {
        pid_t pid = Start(options);
        int code = TestSupport::Join(pid, c_limit);
        m_launchers.pop_back();
        return code;
    }
    bool Alive(pid_t pid) const { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // The running launcher serves requests once its socket is there and
    // narrowed to its owner: the file shows before the socket listens, and
    // the launcher narrows it only after (a mode loosened by a test before
    // that was narrowed again, and another user's client was refused).
    bool WaitServing() const {
        const std::string tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
        return WaitFor(
            [&] {
                bool found = false;
                if (DIR* dir = opendir(tmp.c_str())) {
                    while (dirent* e = readdir(dir)) {
                        const std::string name = e->d_name;
                        struct stat st;
                        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ipc") == 0 &&
                            lstat((tmp + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                            (st.st_mode & 0777) == 0600)
                            found = true;
                    }
                    closedir(dir);
                }
                return found;
            },
            c_limit);
    }

    // Ids of the processes of `name` that have written their file.
    std::vector<pid_t> Started(const std::string& name) const {
        std::vector<pid_t> pids;
        DIR* dir = opendir((m_root / "log").c_str());
        if (!dir) return pids;
        while (dirent* e = readdir(dir)) {
            const std::string file = e->d_name;
            if (file.compare(0, name.size() + 1, name + ".") != 0) continue;
            const std::string rest = file.substr(name.size() + 1);
            if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
            pids.push_back(static_cast<pid_t>(atol(rest.c_str())));
        }
        closedir(dir);
        return pids;
    }
    bool WaitStarted(const std::string& name, size_t count) const {
        return WaitFor([&] { return Started(name).size() >= count; }, c_limit);
    }
    std::string Arguments(const std::string& name, pid_t pid) const {
        return ReadFile(m_root / ("log/" + name + "." + std::to_string(pid)));
    }
    bool GotTerm(const std::string& name, pid_t pid) const {
        struct stat st;
        return stat((m_root / ("log/" + name + "." + std::to_string(pid) + ".term")).c_str(), &st) == 0;
    }
    bool Running(const std::string& name, pid_t pid) const { return Launcher::ProgramMatcher(Program(name)).Matches(pid); }

private:
    static void Copy(const std::string& from, const std::string& to) {
        WriteFile(to, ReadFile(from));
        chmod(to.c_str(), 0755);
    }

    TempDir m_root{"autorun-install"};
    std::vector<pid_t> m_launchers;
};

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, getenv("DISPLAY")) << "the launcher is a GUI program: run under Xvfb";
        m_home.reset(new TestSupport::ScopedHome());
        SetEnv("XDG_RUNTIME_DIR", m_home->Tmp());
        SetEnv("GDK_BACKEND", "x11");
        SetEnv("GDK_SCALE", "1");
        SetEnv("NO_AT_BRIDGE", "1");
        m_install.reset(new LauncherInstall());
        m_install->AddFake("fakeapp", "fakeapp");
        m_install->AddFake("fakeapp-with-a-very-long-name", "fakeapp-with-a-very-long-name");
    }
    void TearDown() override {
        m_install.reset();
        m_home.reset();
    }

    std::unique_ptr<TestSupport::ScopedHome> m_home;
    std::unique_ptr<LauncherInstall> m_install;
};

TEST_F(LauncherProgram, SecondLauncherHandsItsRequestToTheRunningOneAndEnds) {
    LauncherInstall& in = *m_install;
    in.Configure("[app_1]\nexec = fakeapp\nargs = --from %ms%\n");
    pid_t first = in.Start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(in.WaitServing());
    // The running launcher's log survives the second one.
    const std::string log = m_home->Tmp() + "/autorun.cvlog";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(log).empty(); }, c_limit));
    const std::string logged = ReadFile(log);

    // Without "run" the second one asks for nothing; an unfiltered program
    // waits for a port and is not started at start-up.
    EXPECT_EQ(0, in.Run({}));
    EXPECT_TRUE(in.Started("fakeapp").empty());

    // "-run": the running launcher starts the program; the second ends at
    // once with success.
    EXPECT_EQ(0, in.Run({"-run"}));
    ASSERT_TRUE(in.WaitStarted("fakeapp", 1));
    const pid_t program = in.Started("fakeapp")[0];
    EXPECT_EQ("--from\n\n", in.Arguments("fakeapp", program)) << "the drive value stays one (empty) argument";

    // Asked again while it runs: not started twice.
    EXPECT_EQ(0, in.Run({"-run", "/media/stick"}));
    EXPECT_EQ(0, in.Run({"-run"}));
    EXPECT_EQ(1u, in.Started("fakeapp").size());
    EXPECT_TRUE(in.Alive(first)) << "the running launcher stays";
    EXPECT_EQ(logged, ReadFile(log).substr(0, logged.size()));
}

// Another user who reaches the launcher's socket (here by loosened modes)
// speaking the IPC protocol directly starts nothing.
TEST_F(LauncherProgram, RequestOfAnotherUserIsRefused) {
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    LauncherInstall& in = *m_install;
    in.Configure("[app_1]\nexec = fakeapp\n");
    pid_t launcher = in.Start({});
    ASSERT_TRUE(in.WaitServing());
    // Loosened once the launcher has chosen its folder (this test's runtime folder).
    ASSERT_EQ(0, chmod(m_home->Tmp().c_str(), 01777));
    std::string socket;
    if (DIR* dir = opendir(m_home->Tmp().c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ipc") == 0) socket = m_home->Tmp() + "/" + name;
        }
        closedir(dir);
    }
    ASSERT_EQ(0, chmod(socket.c_str(), 0666));

    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    pid_t foreign = TestSupport::Spawn([&] {
        if (setgid(gid) != 0 || setuid(uid) != 0) return 99;
        wxInitializer wx;
        wxTCPClient client;
        std::unique_ptr<wxConnectionBase> c(client.MakeConnection(wxString(), wxString(socket), "IPC_STARTAPP"));
        if (!c) return 1;
        c->Execute("IPC_STARTAPP");
        return 0;
    });
    ASSERT_EQ(0, TestSupport::Join(foreign, c_limit)) << "the foreign client should reach the loosened socket";
    const std::string log = m_home->Tmp() + "/autorun.cvlog";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("IPC request refused") != std::string::npos; }, c_limit));
    EXPECT_TRUE(in.Started("fakeapp").empty());

    // This user is still served (once the folder is closed again, the second
    // start finds the same socket).
    ASSERT_EQ(0, chmod(m_home->Tmp().c_str(), 0700));
    EXPECT_EQ(0, in.Run({"-run"}));
    EXPECT_TRUE(in.WaitStarted("fakeapp", 1));
    EXPECT_TRUE(in.Alive(launcher));
}

TEST_F(LauncherProgram, ImmediateStartAtStartUp) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* ini;
        bool unfilteredStarts;
    } cases[] = {
        {"unfiltered only, no run", {}, "[app_1]\nexec = fakeapp\nargs = <%ms%>\n", false},
        // The drive given to the first launcher is not used at start-up.
        {"run with a drive", {"-run", "/media/stick"}, "[app_1]\nexec = fakeapp\nargs = <%ms%>\n", true},
        {"a filtered entry beside it",
         {},
         "[app_1]\nexec = fakeapp-with-a-very-long-name\nmod_1 = VID_FFFF&PID_0001\n"
         "[app_2]\nexec = fakeapp\nargs = <%ms%>\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        LauncherInstall& in = *m_install;
        in.Configure(c.ini);
        pid_t launcher = in.Start(c.options);
        ASSERT_GT(launcher, 0);
        ASSERT_TRUE(in.WaitServing());
        if (c.unfilteredStarts) {
            ASSERT_TRUE(in.WaitStarted("fakeapp", 1));
            EXPECT_EQ("<>\n", in.Arguments("fakeapp", in.Started("fakeapp")[0]));
        } else {
            // A request handed over afterwards is served after the start-up.
            EXPECT_EQ(0, in.Run({}));
            EXPECT_TRUE(in.Started("fakeapp").empty());
        }
        // No port and no drive: a filtered program never starts.
        EXPECT_TRUE(in.Started("fakeapp-with-a-very-long-name").empty());
        EXPECT_TRUE(in.Alive(launcher));
    }
}

TEST_F(LauncherProgram, EmptyOrMissingConfigurationRunsAndDoesNothing) {
    for (const char* ini : {"; nothing configured\n", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(ini ? "empty" : "missing");
        TearDown();
        SetUp();
        LauncherInstall& in = *m_install;
        if (ini) in.Configure(ini);
        pid_t launcher = in.Start({"-run"});
        ASSERT_TRUE(in.WaitServing());
        EXPECT_EQ(0, in.Run({"-run"}));
        EXPECT_TRUE(in.Alive(launcher));
        EXPECT_TRUE(in.Started("fakeapp").empty());
    }
}

TEST_F(LauncherProgram, StartOptionManagesThatProgramInsteadOfTheFile) {
    LauncherInstall& in = *m_install;
    in.Configure("[app_1]\nexec = fakeapp\n");
    // A program of any folder, by its path.
    TempDir elsewhere("autorun-other");
    WriteFile(elsewhere / "other", ReadFile(std::string(AUTORUN_FAKES_DIR) + "/fakeapp"));
    chmod((elsewhere / "other").c_str(), 0755);
    pid_t launcher = in.Start({"-start", elsewhere / "other", "-run"});
    ASSERT_TRUE(in.WaitServing());
    ASSERT_TRUE(in.WaitStarted("other", 1));
    EXPECT_EQ(0, in.Run({"-run"}));
    EXPECT_EQ(1u, in.Started("other").size());
    EXPECT_TRUE(in.Started("fakeapp").empty());
    EXPECT_TRUE(in.Alive(launcher));
    const pid_t other = in.Started("other")[0];
    EXPECT_TRUE(Launcher::ProgramMatcher(elsewhere / "other").Matches(other));
    kill(other, SIGKILL);
}

// The simulated modem as the sample database describes it: USB ABCD:1234,
// serial ports on interfaces 0 and 2.
class LauncherEndToEnd : public LauncherProgram {
protected:
    void SetUp() override {
        LauncherProgram::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TestSupport::FakeSysfs::NamespacesAvailable()) << "no private mount namespaces here";
        TestSupport::ModemSim::Options options;
        options.secondPort = true;
        m_sim.reset(new TestSupport::ModemSim(options));
        ASSERT_TRUE(m_sim->Start());
        m_sysfs.AddVirtualNet("lo");
        SetEnv("MOBILEDASH_DEVICE_ROOT", m_dev.Path());
    }
    void TearDown() override {
        unsetenv("MOBILEDASH_DEVICE_ROOT");
        LauncherProgram::TearDown();
        m_sim.reset();
    }

    void Plug() {
        m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
        const std::string slaves[] = {m_sim->Slave(), m_sim->Slave2()};
        const unsigned interfaces[] = {0, 2};
        for (int n = 0; n < 2; ++n) {
            unsigned major = 0, minor = 0;
            ASSERT_TRUE(TestSupport::DeviceNumbers(slaves[n], major, minor));
            m_sysfs.AddUsbTty("1-1", interfaces[n], "ttyACM" + std::to_string(n), major, minor);
        }
        for (int n = 0; n < 2; ++n) m_dev.Link("ttyACM" + std::to_string(n), slaves[n]);
    }
    void Unplug() {
        for (int n = 0; n < 2; ++n) m_sysfs.RemoveClassDevice("tty", "ttyACM" + std::to_string(n));
        for (int n = 0; n < 2; ++n) m_dev.Remove("ttyACM" + std::to_string(n));
    }

    std::unique_ptr<TestSupport::ModemSim> m_sim;
    TestSupport::FakeSysfs m_sysfs;
    TestSupport::FakeDevDir m_dev;
};

TEST_F(LauncherEndToEnd, PluggingTheModemStartsTheProgramAndUnpluggingStopsIt) {
    LauncherInstall& in = *m_install;
    // The dashboard's entry of the shipped file, with a fake program in its
    // place, and an unfiltered program with a name longer than the kernel
    // keeps for a process.
    in.Configure(
        "[app_1]\nexec = fakeapp\nmod_1 = VID_ABCD&PID_1234\n"
        "[app_2]\nexec = fakeapp-with-a-very-long-name\n");
    pid_t launcher = in.Start({}, &m_sysfs);
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(in.WaitServing());
    // With a filtered entry the unfiltered one starts at once; the filtered
    // one waits for its modem.
    ASSERT_TRUE(in.WaitStarted("fakeapp-with-a-very-long-name", 1));
    const pid_t unfiltered = in.Started("fakeapp-with-a-very-long-name")[0];
    EXPECT_TRUE(in.Started("fakeapp").empty());

    Plug();
    ASSERT_TRUE(in.WaitStarted("fakeapp", 1));
    const pid_t dashboard = in.Started("fakeapp")[0];
    EXPECT_TRUE(in.Running("fakeapp", dashboard));

    Unplug();
    EXPECT_TRUE(WaitFor([&] { return in.GotTerm("fakeapp", dashboard) && !in.Running("fakeapp", dashboard); }, c_limit));
    // Found in /proc by its whole name: never started twice, never stopped.
    EXPECT_EQ(1u, in.Started("fakeapp-with-a-very-long-name").size());
    EXPECT_TRUE(in.Running("fakeapp-with-a-very-long-name", unfiltered));
    EXPECT_FALSE(in.GotTerm("fakeapp-with-a-very-long-name", unfiltered));

    // Plugged again: started again.
    Plug();
    ASSERT_TRUE(in.WaitStarted("fakeapp", 2));
    EXPECT_EQ(1u, in.Started("fakeapp-with-a-very-long-name").size());
    EXPECT_TRUE(in.Alive(launcher));
}

// The shipped appstart.ini and the real dashboard: it appears when the modem
// is plugged and is closed when it is unplugged.
TEST_F(LauncherEndToEnd, ShippedConfigurationStartsTheDashboardWithTheModem) {
    m_install.reset();
    m_install.reset(new LauncherInstall(true));
    LauncherInstall& in = *m_install;
    in.AddProgram("mobiledash");
    Launcher::ProgramMatcher dashboard(in.Program("mobiledash"));
    pid_t launcher = in.Start({}, &m_sysfs);
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(in.WaitServing());
    EXPECT_FALSE(dashboard.IsRunning());

    Plug();
    ASSERT_TRUE(WaitFor([&] { return dashboard.IsRunning(); }, c_limit));
    Unplug();
    EXPECT_TRUE(WaitFor([&] { return !dashboard.IsRunning(); }, c_limit));
    EXPECT_TRUE(in.Alive(launcher));

    Plug();
    EXPECT_TRUE(WaitFor([&] { return dashboard.IsRunning(); }, c_limit));
}

}  // namespace
