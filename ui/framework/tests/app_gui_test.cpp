// The application object in real processes under Xvfb: start-up and exit
// order, and a second start handing over to the first through IPC.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/string.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"
#include "toolkit/IPC.h"

namespace {

using namespace std::chrono_literals;

// One started copy of the test program and what it has written so far.
class ShellProcess {
public:
    explicit ShellProcess(const std::string& mode) {
        m_pid = TestSupport::StartHelper({MD_SHELL_APP, mode}, m_fd);
        EXPECT_GT(m_pid, 0);
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~ShellProcess() {
        if (m_pid > 0) TestSupport::Join(m_pid, 1ms);
        if (m_fd >= 0) close(m_fd);
    }

    // Waits until a line starting with `prefix` has come; that line, or "" after `limit`.
    // Limits are generous: each copy is a sanitizer build starting on a busy machine.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds limit = 90000ms) {
        std::string found;
        TestSupport::WaitFor(
            [&] {
                Read();
                for (const auto& line : Lines())
                    if (line.rfind(prefix, 0) == 0) return found = line, true;
                return false;
            },
            limit);
        return found;
    }

    // The exit code; the output is read to its end.
    int Finish(std::chrono::milliseconds limit = 90000ms) {
        const int code = TestSupport::Join(m_pid, limit);
        m_pid = -1;
        WaitEof();
        return code;
    }

    pid_t Pid() const { return m_pid; }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = m_text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(m_text.substr(start, end - start));
        return lines;
    }

private:
    bool Read() {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            return n == 0;  // end of output
        }
    }
    void WaitEof() {
        TestSupport::WaitFor([&] { return Read(); }, 10000ms);
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_text;
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GDK_SCALE", "1", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        unsetenv("SHELL_APP_RESTART");
        setenv("SHELL_APP_STOP", (m_home.Tmp() + "/stop").c_str(), 1);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display (scripts/with-xvfb.sh)";
    }
    void TearDown() override {
        unsetenv("SHELL_APP_RESTART");
        unsetenv("SHELL_APP_EXIT_ERROR");
    }

    void Stop() { TestSupport::WriteFile(m_home.Tmp() + "/stop", ""); }

    TestSupport::ScopedHome m_home;
    TestSupport::TempDir m_runtime{"runtime"};
};

TEST_F(Shell, StartUpAndExitRunInOrder) {
    ShellProcess app("once");
    ASSERT_EQ(app.Finish(), 0);
    EXPECT_EQ(app.Lines(), (std::vector<std::string>{
                               "module-init ui=1",
                               "preinit ui=1 forwarder=1 filelogger=0 png=0 server=0",
                               "didinit filelogger=1 png=1 jpeg=1 server=1 generators=1 app=1",
                               "exit ui=1 forwarder=1",
                               "module-release ui=1",
                               "after ui=0 handedover=0 result=0",
                           }));
}

TEST_F(Shell, AFailingStartUpHookEndsStartUpAndReleasesTheModules) {
    ShellProcess app("fail");
    EXPECT_NE(app.Finish(), 0);
    EXPECT_EQ(app.Lines(), (std::vector<std::string>{
                               "module-init ui=1",
                               "preinit ui=1 forwarder=1 filelogger=0 png=0 server=0",
                               "didinit filelogger=1 png=1 jpeg=1 server=1 generators=1 app=1",
                               "module-release ui=1",
                               "after ui=0 handedover=0 result=-1",
                           }));
}

// The instance lock file removed behind the program (a cleaner, a home folder
// mounted again), and a module that logs a wx error and fails a wx assertion
// while the modules are released: the exit waits for no click. What was
// logged on the way out is in the program's log, the lock's loss as a note.
TEST_F(Shell, AnExitWithItsLockGoneAndErrorsOnTheWayOutOpensNoBox) {
    setenv("SHELL_APP_EXIT_ERROR", "1", 1);
    ShellProcess app("serve");
    ASSERT_NE(app.WaitLine("ready "), "");
    // wx's lock: a file of the home folder holding the program's pid.
    std::string lock, seen;
    if (DIR* home = opendir(m_home.Home().c_str())) {
        while (dirent* e = readdir(home)) {
            const std::string path = m_home.Home() + "/" + e->d_name;
            seen += path + "\n";
            std::ifstream file(path, std::ios::binary);
            std::string held;
            if (std::getline(file, held, '\0') && held == std::to_string(app.Pid())) lock = path;
        }
        closedir(home);
    }
    ASSERT_NE(lock, "") << "no lock file among\n" << seen;
    ASSERT_EQ(0, unlink(lock.c_str()));

    Stop();
    // A box would keep it until killed at the limit.
    EXPECT_EQ(app.Finish(60000ms), 0);
    EXPECT_EQ(app.Lines().back(), "after ui=0 handedover=0 result=0");
    std::ifstream logFile(m_home.Tmp() + "/skinui_shell_app.cvlog", std::ios::binary);
    std::ostringstream log;
    log << logFile.rdbuf();
    EXPECT_NE(log.str().find("an error on the way out"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("an assertion on the way out"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("lock file was already gone"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("Failed to remove lock file"), std::string::npos) << log.str();
}

struct SecondStart {
    const char* what;
    bool restart;
};

void PrintTo(const SecondStart& start, std::ostream* os) { *os << start.what; }

class SecondInstance : public Shell, public ::testing::WithParamInterface<SecondStart> {};

TEST_P(SecondInstance, RaisesTheFirstAndExitsZero) {
    ShellProcess first("serve");
    ASSERT_NE(first.WaitLine("ready "), "");

    if (GetParam().restart) setenv("SHELL_APP_RESTART", "1", 1);
    ShellProcess second("once");
    EXPECT_EQ(second.Finish(), 0);
    unsetenv("SHELL_APP_RESTART");
    const auto lines = second.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "after ui=0 handedover=1 result=0");
    for (const auto& line : lines) EXPECT_EQ(line.rfind("didinit", 0), std::string::npos) << line;

    EXPECT_EQ(first.WaitLine("raised"), "raised");
    Stop();
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(first.Lines().back(), "after ui=0 handedover=0 result=0");
}

INSTANTIATE_TEST_SUITE_P(Starts, SecondInstance,
                         ::testing::Values(SecondStart{"plain", false}, SecondStart{"restart", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Shell, OnlyTheExactActivationRequestRaises) {
    ShellProcess first("serve");
    const std::string ready = first.WaitLine("ready ");
    ASSERT_NE(ready, "");
    const TString<wchar_t> server(wxString::FromUTF8(ready.substr(6)).ToStdWstring());

    wxInitializer wx;
    for (const wchar_t* request : {L"IPC_ACTIVATE ", L"ipc_activate", L"IPC_STARTAPP"})
        EXPECT_TRUE(Toolkit::IPCClient::Connect(server, request)) << request;
    EXPECT_TRUE(Toolkit::IPCClient::Connect(server, L"IPC_ACTIVATE"));
    EXPECT_EQ(first.WaitLine("raised"), "raised");
    Stop();
    EXPECT_EQ(first.Finish(), 0);
    int raised = 0;
    for (const auto& line : first.Lines()) raised += line == "raised";
    EXPECT_EQ(raised, 1);
}

}  // namespace
