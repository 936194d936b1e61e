/*
 * Starts real child processes through SystemInfo::StartProcess and checks what they receive. A
 * test generates a small shell script in its own temporary directory, runs it, and compares the
 * file the script leaves behind with the expected arguments, one per line. Where the call does not
 * wait for the child, the test must reap it with ExitStatusOf before reading that file. The
 * remaining tests check the platform codes, the shared SystemInfo instance and the millisecond
 * tick counter.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "testsupport/TestEnv.h"
#include "toolkit/Process.h"
#include "toolkit/SystemInfo.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;
using W = TString<wchar_t>;

namespace {

W Wide(const std::string& s) { return UTF8::ToUNICODE(TString<char>(s)); }

// A program that writes each of its arguments (including argv[0]) on a line of `out`.
std::string MakeArgvDumper(const TestSupport::TempDir& dir, const std::string& out, const std::string& extra = "") {
    // `extra` runs before the printf, so it can delay the output or replace the arguments with
    // `set --`. The lines go to a .tmp file that is then renamed, so `out` is either absent or
    // complete, never half written.
    std::string script = dir / "dump-args";
    TestSupport::WriteFile(script, "#!/bin/sh\n" + extra + "printf '%s\\n' \"$0\" \"$@\" > '" + out + ".tmp'\nmv '" +
                                       out + ".tmp' '" + out + "'\n");
    // Without the execute bit the script could not be started by its path.
    chmod(script.c_str(), 0700);
    return script;
}

// Blocks until the child ends and reaps it, so it works once per pid. Real exit codes lie in 0 to
// 255, so -1000 (wait failed) and -2000 (not a normal exit) cannot be mistaken for one.
int ExitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
}

}  // namespace

TEST(SystemInfo, ArgumentsAreSplitAsACommandLine) {
    TestSupport::TempDir dir("proc");
    std::string out = dir / "args.txt";
    std::string script = MakeArgvDumper(dir, out);
    int r = SystemInfo::StartProcess(Wide(script), W(L"a \"b c\" d"), true);
    EXPECT_GT(r, 0);
    EXPECT_EQ(script + "\na\nb c\nd\n", TestSupport::ReadFile(out));
}

TEST(SystemInfo, EmptyArgumentsPassOnlyThePath) {
    TestSupport::TempDir dir("proc");
    std::string out = dir / "args.txt";
    std::string script = MakeArgvDumper(dir, out);
    EXPECT_GT(SystemInfo::StartProcess(Wide(script), W(), true), 0);
    EXPECT_EQ(script + "\n", TestSupport::ReadFile(out));
}

TEST(SystemInfo, NoShellInterpretsTheArguments) {
    TestSupport::TempDir dir("proc");
    std::string out = dir / "args.txt";
    std::string script = MakeArgvDumper(dir, out);
    // Only the blanks split this text, giving four arguments. A shell would have expanded $HOME,
    // run id and treated the semicolon and the bar as operators.
    EXPECT_GT(SystemInfo::StartProcess(Wide(script), W(L"$HOME;touch x `id` |"), true), 0);
    EXPECT_EQ(script + "\n$HOME;touch\nx\n`id`\n|\n", TestSupport::ReadFile(out));
}

TEST(SystemInfo, MissingProgramExitsWithTheExecError) {
    TestSupport::TempDir dir("proc");
    int pid = SystemInfo::StartProcess(Wide(dir / "does-not-exist"), W(L"x"), false);
    ASSERT_GT(pid, 0);
    // The pid is positive even though the program is missing; the failure shows only in the
    // child's exit code, which carries the errno value.
    EXPECT_EQ(ENOENT, ExitStatusOf(pid));
    // Waiting: the id comes back after the wait, the status is not passed on.
    int waited = SystemInfo::StartProcess(Wide(dir / "does-not-exist"), W(), true);
    EXPECT_GT(waited, 0);
    // A child that had ended but was not yet reaped would give its pid here, and one still running
    // would give 0.
    EXPECT_EQ(-1, waitpid(waited, nullptr, WNOHANG));  // already reaped
}

TEST(SystemInfo, NotWaitingReturnsAtOnce) {
    TestSupport::TempDir dir("proc");
    std::string out = dir / "args.txt";
    std::string gate = dir / "gate";
    // The child waits for a file the test makes only after StartProcess returned.
    std::string script = MakeArgvDumper(dir, out, "while [ ! -e '" + gate + "' ]; do sleep 0.01; done\n");
    int pid = SystemInfo::StartProcess(Wide(script), W(L"late"), false);
    ASSERT_GT(pid, 0);
    // The script cannot have written anything yet, because the gate file does not exist. Had
    // StartProcess waited for the child, it would never have returned.
    EXPECT_FALSE(access(out.c_str(), F_OK) == 0);
    TestSupport::WriteFile(gate, "");
    EXPECT_EQ(0, ExitStatusOf(pid));
    EXPECT_EQ(script + "\nlate\n", TestSupport::ReadFile(out));
}

TEST(SystemInfo, ChildInheritsNoDescriptorsBeyondTheStandardThree) {
    // A restarted dashboard or an installer must not keep the parent's tty,
    // sockets or files open: those descriptors are not close-on-exec here.
    TestSupport::TempDir dir("proc");
    std::string out = dir / "args.txt";
    int plain = open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 0);
    // A fixed number lets the script look for the descriptor by name. dup2 leaves the copy without
    // close-on-exec, so exec alone would not close it.
    ASSERT_EQ(77, dup2(plain, 77));
    // `$$` is the script's own pid. If descriptor 77 is open there, the argument list becomes
    // `leaked` and the comparison below fails.
    std::string script = MakeArgvDumper(dir, out, "[ -e /proc/$$/fd/77 ] && set -- leaked\n");
    int r = SystemInfo::StartProcess(Wide(script), W(L"closed"), true);
    close(77);
    close(plain);
    EXPECT_GT(r, 0);
    EXPECT_EQ(script + "\nclosed\n", TestSupport::ReadFile(out));
}

TEST(SystemInfo, PlatformCodes) {
    SystemInfo::CreateInstance();
    smart_ptr<SystemInfo> info = SystemInfo::GetInstance();
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(3, info->GetPlatform());
    EXPECT_GE(info->GetOSMajorVersion(), 2);
    EXPECT_FALSE(info->HasAdministratorCredentials());
    EXPECT_FALSE(info->HasPowerUserCredentials());
    EXPECT_FALSE(info->CanElevateCredentialsUsingUAC());
    SystemInfo::ReleaseInstance();
    EXPECT_FALSE(SystemInfo::GetInstance().IsValid());

    // Combined ids count too: 60 is 4+8+16+32 and gives 1, though 16 and 32 alone give 0. 8128 is
    // the sum of the powers of two from 64 to 4096 and gives 3, while 65, which is 64+1, gives 0.
    struct Case {
        int id, code;
    } cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 1}, {8, 1}, {60, 1}, {16, 0}, {32, 0}, {64, 3}, {4096, 3},
                 {8128, 3}, {0, 0}, {1 << 15, 0}, {65, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.code, SystemInfo::PlatformFromOsId(c.id)) << c.id;
}

TEST(TickCount, CountsMillisecondsAndWrapsSafely) {
    uint32_t a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint32_t elapsed = GetTickCount() - a;
    EXPECT_GE(elapsed, 290u);
    EXPECT_LT(elapsed, 5000u);
    // Differences stay right across the 32-bit wrap.
    uint32_t before = 0xFFFFFFF0u, after = 0x00000010u;
    // Unsigned subtraction works modulo 2^32: 16 steps up to the wrap and 16 after it make 0x20.
    EXPECT_EQ(0x20u, after - before);
}
