// The test main's private temporary folder, and the temporary folders of the
// test support.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/TestEnv.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool Empty(const std::string& dir) {
    FILE* p = popen(("ls -A '" + dir + "'").c_str(), "r");
    if (!p) return false;
    char c;
    const bool empty = fread(&c, 1, 1, p) == 0;
    pclose(p);
    return empty;
}

struct LeaverRun {
    int status;
    std::string output;
};

// The leaver program in `mode`, its temporary folder under `tmp`.
LeaverRun RunLeaver(const std::string& mode, const std::string& tmp) {
    const std::string command = "LEAVER_MODE='" + mode + "' TMPDIR='" + tmp + "' '" LEAVER_PATH "' 2>&1";
    LeaverRun run{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    const int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

// Whatever a test program leaves, its folder goes; a leftover fails it and is
// named with the test that made it.
TEST(TestMain, FailsOnWhatIsLeftAndRemovesItAll) {
    const struct {
        const char* mode;
        int status;
        const char* said;  // in the output, or nullptr for no leftover report
    } cases[] = {
        {"clean", 0, nullptr},
        {"folder", 1, "left in the temporary folder: left-behind (first seen after Leaver.Run)"},
        {"unreleased", 1, "left in the temporary folder: unreleased-"},
        {"program-end", 0, nullptr},
        {"failing", 1, nullptr},
    };
    for (const auto& c : cases) {
        TestSupport::TempDir outer("leaver");
        const LeaverRun run = RunLeaver(c.mode, outer.Path());
        EXPECT_EQ(c.status, run.status) << c.mode << "\n" << run.output;
        if (c.said != nullptr)
            EXPECT_NE(std::string::npos, run.output.find(c.said)) << c.mode << "\n" << run.output;
        else
            EXPECT_EQ(std::string::npos, run.output.find("left in the temporary folder")) << c.mode << "\n"
                                                                                           << run.output;
        EXPECT_TRUE(Empty(outer.Path())) << c.mode;
    }
}

// A forked child that ends through exit runs the destructors it inherited:
// the parent's folder must outlive it, and go with the parent's object.
TEST(TempDir, AChildEndingLeavesItsParentsFolder) {
    auto* dir = new TestSupport::TempDir("parent");
    const std::string path = dir->Path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        delete dir;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(Exists(path));
    delete dir;
    EXPECT_FALSE(Exists(path));
}

// A pseudo-terminal made by a test program (a simulated modem's) is out of
// reach of other programs: its /dev/pts path, looked up from the view of the
// program that started this one (the machine's, where another test program
// starts and would open a number it kept), leads to no terminal of this one.
TEST(TestMain, ThePseudoTerminalsOfATestProgramAreItsOwn) {
    // The test command runs as root: only then does the test main make its
    // private namespace.
    ASSERT_EQ(0u, geteuid()) << "run as root: the test main makes the private namespace only then";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    const std::string slave = ptsname(master);
    struct stat ours {};
    struct stat machines {};
    EXPECT_EQ(0, stat(slave.c_str(), &ours)) << slave;
    const std::string outside = "/proc/" + std::to_string(getppid()) + "/root" + slave;
    const bool seen = stat(outside.c_str(), &machines) == 0;
    EXPECT_FALSE(seen && machines.st_dev == ours.st_dev && machines.st_rdev == ours.st_rdev)
        << slave << " is the same terminal from the machine's view";
    close(master);
}
