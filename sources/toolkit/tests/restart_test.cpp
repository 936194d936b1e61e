#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>
#include <wx/init.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/CaptureLogger.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/RestartManagment.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/UTF8.h"

using Toolkit::RestartManagment;
using Toolkit::SingleApplicationInstance;
using TestSupport::Join;
using TestSupport::Spawn;
using Toolkit::smart_ptr;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool SemaphoreExists(const TString<char>& name) {
    sem_t* s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) return false;
    sem_close(s);
    return true;
}

// ---- The restarted copy: this binary started by ActivateRestartProcess with
// "-restart"; it plays the new dashboard's start-up and reports to files.
int RunRestarted() {
    const std::string dir = Env("MD_RESTART_DIR");
    wxInitializer wx;
    Toolkit::PathManager::CreateInstance();
    SingleApplicationInstance::CreateInstance();
    RestartManagment restart(Env("MD_RESTART_SEM").c_str());
    {
        // The whole command line, one argument a line, for the test to read.
        std::ifstream in("/proc/self/cmdline");
        std::string argument, lines;
        std::getline(in, argument, '\0');  // the program
        while (std::getline(in, argument, '\0')) lines += argument + "\n";
        TestSupport::WriteFile(dir + "/arguments", lines);
    }
    TestSupport::WriteFile(dir + "/started", "");
    const bool ok = restart.WaitingForPreviousProcessFinish();
    const bool holds = !SingleApplicationInstance::GetInstance()->IsAlreadyRunning();
    TestSupport::WriteFile(dir + "/result.tmp", std::string(ok ? "ok" : "failed") + (holds ? " holds" : " without-lock"));
    rename((dir + "/result.tmp").c_str(), (dir + "/result").c_str());
    if (Env("MD_RESTART_MODE") != "exit")
        TestSupport::WaitFor([&] { return Exists(dir + "/quit"); }, std::chrono::seconds(60));
    SingleApplicationInstance::ReleaseInstance();
    restart.RestartProcessFinish();
    Toolkit::PathManager::ReleaseInstance();
    return 0;
}

struct RestartHook {
    RestartHook() {
        std::ifstream cmdline("/proc/self/cmdline");
        std::string argv0, argv1;
        std::getline(cmdline, argv0, '\0');
        std::getline(cmdline, argv1, '\0');
        if (argv1 == "-restart" && !Env("MD_RESTART_SEM").empty()) _exit(RunRestarted());
    }
} s_restartHook;

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_wx.IsOk());
        // A name of this run only: tests of several runs share the machine.
        std::ostringstream name;
        name << "mdrestart-test-" << getpid() << "-" << ::testing::UnitTest::GetInstance()->random_seed() << "-"
             << ++s_counter;
        m_sem = name.str().c_str();
        setenv("MD_RESTART_SEM", m_sem.c_str(), 1);
        setenv("MD_RESTART_DIR", m_dir.Path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MD_RESTART_SEM");
        unsetenv("MD_RESTART_DIR");
        unsetenv("MD_RESTART_MODE");
        sem_unlink(m_sem.c_str());
    }

    TestSupport::ScopedHome m_home;
    TestSupport::TempDir m_dir{"restart"};
    wxInitializer m_wx;
    TestSupport::ScopedPaths m_paths;
    TestSupport::ScopedCaptureLogger m_log;
    TString<char> m_sem;
    static int s_counter;
};

int RestartTest::s_counter = 0;

TEST_F(RestartTest, NameIsPerUser) {
    EXPECT_NE(RestartManagment::SemaphoreNameFor(0), RestartManagment::SemaphoreNameFor(1000));
    TString<char> mine = RestartManagment().GetSemaphoreName();
    EXPECT_EQ(RestartManagment::SemaphoreNameFor(geteuid()), mine);
    EXPECT_EQ(0u, mine.find(Toolkit::UTF8::ToUTF8(RestartManagment::c_strUniqueIdentifer)));
    EXPECT_EQ(38u, RestartManagment::c_strUniqueIdentifer.size());
}

// The new copy gets the options the old one was given, a value with blanks
// as one argument.
TEST_F(RestartTest, TheNewCopyGetsTheArgumentsSet) {
    setenv("MD_RESTART_MODE", "exit", 1);
    RestartManagment old(m_sem);
    old.SetRestartArguments(L"-restart -apr standard -cache \"/tmp/a dir\" -stream");
    ASSERT_TRUE(old.ActivateRestartProcess());
    pid_t child = old.GetStartedProcessId();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Exists(m_dir / "started"); }, std::chrono::seconds(30)));
    EXPECT_EQ("-restart\n-apr\nstandard\n-cache\n/tmp/a dir\n-stream\n", TestSupport::ReadFile(m_dir / "arguments"));
    EXPECT_TRUE(old.RestartProcessFinish());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Exists(m_dir / "result"); }, std::chrono::seconds(30)));
    EXPECT_EQ(0, Join(child));
}

TEST_F(RestartTest, StartedByHandWithoutARestartPassesAtOnce) {
    RestartManagment restart(m_sem);
    EXPECT_TRUE(restart.WaitingForPreviousProcessFinish());
    EXPECT_EQ(1u, m_log->Count(L"WaitingForPreviousProcessFinish...\n"));
    EXPECT_FALSE(SemaphoreExists(m_sem));
    // Finishing without ever opening it changes nothing and says true.
    EXPECT_TRUE(restart.RestartProcessFinish());
}

// The old process holds the name; the new one waits, paced, and takes over
// once the old one has gone, ending up with the single-instance lock.
TEST_F(RestartTest, HandOffBetweenTwoProcesses) {
    SingleApplicationInstance::CreateInstance();
    ASSERT_FALSE(SingleApplicationInstance::GetInstance()->IsAlreadyRunning());
    RestartManagment old(m_sem);
    ASSERT_TRUE(old.ActivateRestartProcess());
    EXPECT_TRUE(SemaphoreExists(m_sem));
    pid_t child = old.GetStartedProcessId();
    ASSERT_GT(child, 0);
    EXPECT_FALSE(old.ActivateRestartProcess());  // already under way: no second copy

    ASSERT_TRUE(TestSupport::WaitFor([&] { return Exists(m_dir / "started"); }));
    // While the old process lives the new one keeps waiting.
    EXPECT_FALSE(TestSupport::WaitFor([&] { return Exists(m_dir / "result"); }, std::chrono::milliseconds(600)));

    // The old process exits: name first, lock a moment later.
    EXPECT_TRUE(old.RestartProcessFinish());
    SingleApplicationInstance::ReleaseInstance();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Exists(m_dir / "result"); }, std::chrono::seconds(30)));
    EXPECT_EQ("ok holds", TestSupport::ReadFile(m_dir / "result"));

    // A third start sees the restarted copy running.
    {
        SingleApplicationInstance third{Toolkit::PathManager::GetInstance()->GetApplicationUniqueName()};
        EXPECT_TRUE(third.IsAlreadyRunning());
    }
    TestSupport::WriteFile(m_dir / "quit", "");
    EXPECT_EQ(0, Join(child));
    EXPECT_FALSE(SemaphoreExists(m_sem));
}

TEST_F(RestartTest, SecondActivationStartsNothing) {
    setenv("MD_RESTART_MODE", "exit", 1);
    RestartManagment old(m_sem);
    ASSERT_TRUE(old.ActivateRestartProcess());
    pid_t child = old.GetStartedProcessId();
    EXPECT_FALSE(old.ActivateRestartProcess());
    EXPECT_EQ(child, old.GetStartedProcessId());
    EXPECT_EQ(1u, m_log->Count(L"<<< ActivateRestartProcess(): Failed\n"));
    old.RestartProcessFinish();
    EXPECT_EQ(0, Join(child));
    EXPECT_EQ("ok holds", TestSupport::ReadFile(m_dir / "result"));
}

// A predecessor that crashed leaves the name behind: the wait is paced and
// bounded, then the name is removed and start-up goes on.
TEST_F(RestartTest, NameLeftByACrashIsClearedAfterTheBound) {
    sem_t* left = sem_open(m_sem.c_str(), O_CREAT | O_EXCL, 0600, 10);
    ASSERT_NE(SEM_FAILED, left);
    sem_close(left);
    RestartManagment restart(m_sem);
    restart.SetWaitLimit(500);
    EXPECT_TRUE(restart.WaitingForPreviousProcessFinish());
    size_t attempts = m_log->Count(L"WaitingForPreviousProcessFinish...\n");
    std::cout << attempts << " attempts in the bounded wait\n";
    EXPECT_GE(attempts, 2u);
    EXPECT_LT(attempts, 60u);  // paced, not spinning
    EXPECT_FALSE(SemaphoreExists(m_sem));
}

TEST_F(RestartTest, AnotherInstanceStillHoldingTheLockFailsTheWait) {
    // The restart was asked for while a genuine other instance keeps running.
    const std::string quit = m_dir / "quit";
    pid_t holder = Spawn([&] {
        SingleApplicationInstance held{Toolkit::PathManager::GetInstance()->GetApplicationUniqueName()};
        TestSupport::WriteFile(m_dir / "held", "");
        TestSupport::WaitFor([&] { return Exists(quit); }, std::chrono::seconds(60));
        return 0;
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Exists(m_dir / "held"); }));
    SingleApplicationInstance::CreateInstance();
    EXPECT_TRUE(SingleApplicationInstance::GetInstance()->IsAlreadyRunning());
    RestartManagment restart(m_sem);
    restart.SetLockWaitLimit(500);
    EXPECT_FALSE(restart.WaitingForPreviousProcessFinish());
    EXPECT_EQ(1u, m_log->Count(L"another instance still holds the lock"));
    SingleApplicationInstance::ReleaseInstance();
    TestSupport::WriteFile(quit, "");
    EXPECT_EQ(0, Join(holder));
}

}  // namespace
