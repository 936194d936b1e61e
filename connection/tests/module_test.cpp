/*
 * Checks how the connection module registers, how long its singletons live, and how a process
 * waiter follows real children. The module tests share one process-wide manager: they expect the
 * module to be registered at the start, so the test that unloads it loads it again. The waiter
 * tests start a child that blocks on a pipe, give its pid to a WaitProcess, end the child with a
 * byte or a signal, and poll until the waiter stops and its status can be read.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "connmgr/ConnectionProfilesManager.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include "connmgr/LibConnectionModule.h"
#include "connmgr/WaitProcess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"

using Connection::ConnectionProfilesManager;
using Connection::ConnectionStatisticsManager;
using Connection::LibConnectionModule;
using Connection::WaitProcess;

namespace {

// Picks the module out by its dynamic type, so a null result means that none is registered at the
// moment.
Toolkit::LibModule* FindModule() {
    for (Toolkit::LibModule* m : Toolkit::LibModuleManager::GetInstance()->GetModules())
        if (dynamic_cast<LibConnectionModule*>(m)) return m;
    return nullptr;
}

TEST(LibConnectionModule, RegistersWhileTheLibraryIsLoaded) {
    Toolkit::LibModuleManager* manager = Toolkit::LibModuleManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    Toolkit::LibModule* loaded = FindModule();
    ASSERT_NE(loaded, nullptr);
    DllconnectionModuleLoad();  // a second load changes nothing
    EXPECT_EQ(manager->GetRegistrationCount(loaded), 1);
    // The count stayed at 1 after the repeated load, so a single unload is enough to remove the
    // module.
    DllconnectionModuleUnload();
    EXPECT_EQ(FindModule(), nullptr);
    DllconnectionModuleLoad();
    EXPECT_NE(FindModule(), nullptr);
}

TEST(LibConnectionModule, SingletonsLiveFromInitializeToRelease) {
    TestSupport::ScopedHome home;
    Toolkit::LibModule* module = FindModule();
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(ConnectionProfilesManager::GetInstance().IsValid());
    module->Initialize();
    EXPECT_TRUE(ConnectionProfilesManager::GetInstance().IsValid());
    EXPECT_TRUE(ConnectionStatisticsManager::GetInstance().IsValid());
    // A handle kept past Release stays usable; the singleton is gone.
    auto kept = ConnectionStatisticsManager::GetInstance();
    module->Release();
    EXPECT_FALSE(ConnectionProfilesManager::GetInstance().IsValid());
    EXPECT_FALSE(ConnectionStatisticsManager::GetInstance().IsValid());
    EXPECT_TRUE(kept.IsValid());
}

// A child that waits for a byte on a pipe and then exits with code 7.
pid_t PipedChild(int& release) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = TestSupport::Spawn([&] {
        // The child drops its copy of the write end; otherwise its read could not see end of file
        // once the parent closes release. End of file gives exit code 1, a byte gives 7.
        close(fds[1]);
        char c;
        return read(fds[0], &c, 1) == 1 ? 7 : 1;
    });
    close(fds[0]);
    // The caller now owns the write end and must close it.
    release = fds[1];
    return pid;
}

TEST(WaitProcess, RunsUntilTheChildEnds) {
    int release = -1;
    pid_t pid = PipedChild(release);
    ASSERT_GT(pid, 0);
    {
        WaitProcess waiter(pid);
        EXPECT_EQ(pid, waiter.GetPid());
        ASSERT_TRUE(waiter.Run());
        EXPECT_TRUE(waiter.IsRunning());
        // Still waiting while the child lives.
        EXPECT_FALSE(TestSupport::WaitFor([&] { return !waiter.IsRunning(); }, std::chrono::milliseconds(300)));
        EXPECT_EQ(WaitProcess::c_noStatus, waiter.GetExitStatus());
        ASSERT_EQ(1, write(release, "x", 1));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return !waiter.IsRunning(); }));
        // The waiter hands out the raw wait status, so the macros must unpack it before the 7 can
        // be compared.
        ASSERT_TRUE(WIFEXITED(waiter.GetExitStatus()));
        EXPECT_EQ(7, WEXITSTATUS(waiter.GetExitStatus()));
    }
    close(release);
    // The waiter reaped the child.
    EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
}

TEST(WaitProcess, ChildKilledBySignal) {
    int release = -1;
    pid_t pid = PipedChild(release);
    // A pid of -1 must stop here: kill(-1, SIGTERM) would signal every process this one may
    // signal.
    ASSERT_GT(pid, 0);
    WaitProcess waiter(pid);
    ASSERT_TRUE(waiter.Run());
    kill(pid, SIGTERM);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !waiter.IsRunning(); }));
    ASSERT_TRUE(WIFSIGNALED(waiter.GetExitStatus()));
    EXPECT_EQ(SIGTERM, WTERMSIG(waiter.GetExitStatus()));
    close(release);
}

TEST(WaitProcess, NotAChildEndsAtOnce) {
    // The parent process is alive but is not a child of this one, so waiting for it fails at once.
    // Run still succeeds; the failure shows as an end without a status.
    WaitProcess waiter(getppid());
    ASSERT_TRUE(waiter.Run());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !waiter.IsRunning(); }));
    EXPECT_EQ(WaitProcess::c_noStatus, waiter.GetExitStatus());
}

}  // namespace
