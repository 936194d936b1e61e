// A test program for the test main's temporary-folder check: what its one
// test leaves behind is chosen by LEAVER_MODE.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/TestEnv.h"

TEST(Leaver, Run) {
    const std::string mode = std::getenv("LEAVER_MODE") ? std::getenv("LEAVER_MODE") : "";
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    if (mode == "folder") {
        ASSERT_EQ(0, mkdir((tmp + "/left-behind").c_str(), 0700));
    } else if (mode == "unreleased") {
        static TestSupport::TempDir* kept = new TestSupport::TempDir("unreleased");  // never deleted
        (void)kept;
    } else if (mode == "program-end") {
        auto* dir = new TestSupport::TempDir("whole-run");
        TestSupport::AtTestProgramEnd([dir] { delete dir; });
    } else if (mode == "failing") {
        TestSupport::TempDir dir("failing");
        ASSERT_TRUE(false) << "a failing test still removes its folder";
    }
}
