/*
 * Tests how programs are started, recognised and stopped, using real processes. The fake programs
 * and scripts leave a file named after their process id, so a test waits for that file before it
 * judges anything else. Two rules run through the tests: a program counts as running whoever
 * started it, but an event stops and reaps only the child it started itself. StartChild and
 * OwnChild, on which this rests, are also tested directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "LauncherFixture.h"
#include "autorun/ProcessControl.h"
#include "testsupport/ChildProcess.h"

using TestSupport::WaitFor;
using W = TString<wchar_t>;

namespace {

class ProcessTest : public ::testing::Test, public LauncherFixture {
protected:
    // Allows 600 ms between the request to end and the kill, so that a test with a stubborn
    // program stays short.
    static StartTiming Quick() {
        StartTiming timing;
        timing.termWaitMs = 600;
        return timing;
    }
};

}  // namespace

// The words are those of a text split first and filled in afterwards, so spaces or quotes in the
// drive never make new arguments: "%ms%" with "/media/a -evil" stays one word. Quotes in the text
// itself do group words. An empty drive leaves one empty argument, an empty text none.
TEST(ArgumentsTest, DriveStaysOneArgumentWhateverItHolds) {
    struct Case {
        const wchar_t* text;
        const wchar_t* drive;
        ApplicationStartEvent::Arguments words;
    } cases[] = {
        {L"-mspath %ms% -quiet", L"/media/my stick", {L"-mspath", L"/media/my stick", L"-quiet"}},
        {L"-mspath %ms%", L"/media/a -evil \"x\"", {L"-mspath", L"/media/a -evil \"x\""}},
        {L"--root=%ms%/data \"two words\"", L"/mnt/d", {L"--root=/mnt/d/data", L"two words"}},
        {L"%ms%", L"", {L""}},
        {L"", L"/mnt/d", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.words, ApplicationStartEvent::MakeArguments(c.text, c.drive)) << c.text;
}

TEST_F(ProcessTest, ExecFailureIsReportedAndTheChildReaped) {
    TestSupport::TempDir dir("autorun-noexec");
    TestSupport::WriteFile(dir / "plain", "not a program\n");
    // With no execute bit set, exec fails with EACCES even for root, so the case does not depend
    // on who runs the test.
    chmod((dir / "plain").c_str(), 0644);
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir / "plain", EACCES}, {dir / "missing", ENOENT}};
    for (const auto& c : cases) {
        int error = 0;
        // The exec error arises in the child, yet the caller must get it in `error` along with -1.
        EXPECT_EQ(-1, Launcher::StartChild(c.path, {}, error)) << c.path;
        EXPECT_EQ(c.error, error) << c.path;

        PosixApplicationStartEvent event(Entry(c.path));
        EXPECT_FALSE(event.StartApplication(W()));
        EXPECT_EQ(0, event.GetChildPid());
    }
    // Each of the two paths was tried twice, directly and through an event, but only two errors
    // may be logged.
    EXPECT_EQ(2u, m_capture->Count(L"Error"));
    EXPECT_TRUE(m_capture->Has(L"Unable to run"));
    // No child of ours is left behind, not even a zombie.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    // ECHILD means there is no child at all; a child still running would have made waitpid return
    // 0, and a zombie its id.
    EXPECT_EQ(ECHILD, errno);
}

TEST_F(ProcessTest, StartedProgramGetsItsArgumentsAndIsSeenRunning) {
    PosixApplicationStartEvent event(Entry(Fake("fakeapp"), "-mspath %ms% \"two words\""));
    EXPECT_FALSE(event.IsApplicationRunning());
    ASSERT_TRUE(event.StartApplication(L"/media/my stick"));
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    const pid_t pid = Started("fakeapp")[0];
    EXPECT_EQ(pid, event.GetChildPid());
    // The fake writes one argument per line, so the drive with its space must fill a single line.
    EXPECT_EQ("-mspath\n/media/my stick\ntwo words\n", Arguments("fakeapp", pid));
    EXPECT_TRUE(event.IsApplicationRunning());
    // The log shows the configured text with the drive filled in, its quotes kept, and not the
    // split arguments.
    EXPECT_TRUE(m_capture->Has(L"Starting : " + Wide(Fake("fakeapp")) + L" -mspath /media/my stick \"two words\""));

    EXPECT_TRUE(event.DoStopApplication());
    EXPECT_TRUE(GotTerm("fakeapp", pid));
    EXPECT_TRUE(Gone(pid));
    EXPECT_FALSE(event.IsApplicationRunning());
    // The first stop left no child, so a second one has nothing to do and says so.
    EXPECT_FALSE(event.DoStopApplication());
}

TEST_F(ProcessTest, NamesBeyondTheKernelCommandLengthAreStillFound) {
    const std::string name = "fakeapp-with-a-very-long-name";
    // Linux keeps only 15 characters of a process's command name, here "fakeapp-with-a-", so a
    // comparison of that name alone could not tell the two programs apart.
    ASSERT_GT(name.size(), 15u);
    PosixApplicationStartEvent event(Entry(Fake(name)));
    // A program that merely shares the first 15 characters is not it.
    PosixApplicationStartEvent prefix(Entry(Fake(name.substr(0, 15))));
    event.OnExecute(L"IPC_STARTAPP");
    ASSERT_TRUE(WaitStarted(name, 1));
    EXPECT_TRUE(event.IsApplicationRunning());
    EXPECT_FALSE(prefix.IsApplicationRunning());
    event.OnExecute(L"ipc_startapp");
    event.OnExecute(L"IPC_STARTAPP");
    EXPECT_EQ(1u, Started(name).size());
    // Counting the log lines shows that the later requests did not even attempt a start.
    EXPECT_EQ(1u, m_capture->Count(L"Starting : "));
}

TEST_F(ProcessTest, ScriptIsFoundByItsPathNotByItsInterpreter) {
    TestSupport::TempDir dir("autorun-script");
    const std::string script = dir / "watcher-script";
    // The file name ends in the shell's own id ($$), as with the fakes, so Started finds it. The
    // sleep is short because a shell runs its trap only after the current command has ended.
    TestSupport::WriteFile(script,
                           "#!/bin/sh\n"
                           "trap 'exit 0' TERM\n"
                           ": > \"$FAKEAPP_LOG/watcher-script.$$\"\n"
                           "while :; do sleep 0.1; done\n");
    chmod(script.c_str(), 0755);
    // Another script run by the same interpreter does not count.
    const std::string other = dir / "other-script";
    TestSupport::WriteFile(other, "#!/bin/sh\n: > \"$FAKEAPP_LOG/other-script.$$\"\nwhile :; do sleep 0.1; done\n");
    chmod(other.c_str(), 0755);

    PosixApplicationStartEvent otherEvent(Entry(other));
    // Started first, so that a shell is already running a script when the watcher is expected not
    // to be found.
    ASSERT_TRUE(otherEvent.StartApplication(W()));
    ASSERT_TRUE(WaitStarted("other-script", 1));

    PosixApplicationStartEvent event(Entry(script));
    EXPECT_FALSE(event.IsApplicationRunning());
    event.OnExecute(L"IPC_STARTAPP");
    ASSERT_TRUE(WaitStarted("watcher-script", 1));
    EXPECT_TRUE(event.IsApplicationRunning());
    event.OnExecute(L"IPC_STARTAPP");
    EXPECT_EQ(1u, Started("watcher-script").size());

    const pid_t pid = Started("watcher-script")[0];
    EXPECT_TRUE(event.DoStopApplication());
    EXPECT_TRUE(Gone(pid));
    EXPECT_FALSE(event.IsApplicationRunning());
    // Both scripts run under the same interpreter, so stopping one must not touch the other.
    EXPECT_TRUE(otherEvent.IsApplicationRunning());
    EXPECT_TRUE(otherEvent.DoStopApplication());
}

// The stubborn fake notes SIGTERM and carries on, so both steps show: the .term file proves the
// polite request came first, the "Killing" message and the vanished process prove the second step.
TEST_F(ProcessTest, ProgramIgnoringTerminationIsKilled) {
    PosixApplicationStartEvent event(Entry(Fake("stubborn")), Quick());
    ASSERT_TRUE(event.StartApplication(W()));
    ASSERT_TRUE(WaitStarted("stubborn", 1));
    const pid_t pid = Started("stubborn")[0];

    EXPECT_TRUE(event.DoStopApplication());
    EXPECT_TRUE(GotTerm("stubborn", pid));
    EXPECT_TRUE(Gone(pid));
    EXPECT_TRUE(m_capture->Has(L"Killing "));
    EXPECT_EQ(0, event.GetChildPid());
}

TEST_F(ProcessTest, ProgramStartedByAnotherIsNeitherDuplicatedNorStopped) {
    // The user's own copy, started outside the launcher.
    int error = 0;
    // Started by the test and not by the event, which therefore has no child id and can find the
    // program only by looking at running processes.
    const pid_t mine = Launcher::StartChild(Fake("fakeapp"), {"by-hand"}, error);
    ASSERT_GT(mine, 0);
    ASSERT_TRUE(WaitStarted("fakeapp", 1));

    PosixApplicationStartEvent event(Entry(Fake("fakeapp")), Quick());
    EXPECT_TRUE(event.IsApplicationRunning());
    event.OnExecute(L"IPC_STARTAPP");
    EXPECT_EQ(1u, Started("fakeapp").size());
    EXPECT_FALSE(event.DoStopApplication());
    EXPECT_FALSE(GotTerm("fakeapp", mine));
    // 0 means that the child exists and has not ended, so the refused stop really left it alone.
    EXPECT_EQ(0, waitpid(mine, nullptr, WNOHANG));

    kill(mine, SIGTERM);
    // The test is the parent here and has to reap the process itself.
    EXPECT_EQ(mine, waitpid(mine, nullptr, 0));
}

TEST_F(ProcessTest, OtherChildrenOfTheProcessAreLeftToTheirOwner) {
    // A child of someone else in this process that has ended and waits to be reaped.
    const pid_t foreign = TestSupport::Spawn([] { return 7; });
    ASSERT_GT(foreign, 0);
    // State Z after the name in /proc marks a zombie. Waiting for it makes sure there is something
    // to reap wrongly before the event starts its own child.
    ASSERT_TRUE(WaitFor([&] {
        return TestSupport::ReadFile("/proc/" + std::to_string(foreign) + "/stat").find(") Z") != std::string::npos;
    }));

    PosixApplicationStartEvent event(Entry(Fake("fakeapp")), Quick());
    ASSERT_TRUE(event.StartApplication(W()));
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    EXPECT_TRUE(event.IsApplicationRunning());
    EXPECT_TRUE(event.DoStopApplication());
    EXPECT_FALSE(event.IsApplicationRunning());

    // The exit code 7 can be collected only once; had the event waited for just any child, it
    // would be lost here.
    EXPECT_EQ(7, TestSupport::Join(foreign));
}

// Once a child is reaped, the system may give its id to another process. OwnChild therefore drops
// the id to 0, and Signal must refuse it, since kill with 0 would reach the caller's whole process
// group.
TEST_F(ProcessTest, ChildThatEndedIsNeverSignalledAgain) {
    const pid_t pid = TestSupport::Spawn([] { return 0; });
    Launcher::OwnChild child(pid);
    EXPECT_TRUE(child.WaitForExit(10000));
    EXPECT_EQ(0, child.GetPid());
    EXPECT_FALSE(child.Signal(SIGTERM));
    EXPECT_FALSE(child.IsAlive());
}
