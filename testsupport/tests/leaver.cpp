// A test program for the test main's temporary-folder check: what its one
// test leaves behind is chosen by LEAVER_MODE.
#include <netdb.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/NameService.h"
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
    } else if (mode == "names") {
        // What the test main gave the program to resolve with.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        const bool known = getaddrinfo("www.example.com", nullptr, &hints, &found) == 0;
        if (found) freeaddrinfo(found);
        printf("names in force: %s\nwww.example.com: %s\n", TestSupport::NameService::InForce() ? "yes" : "no",
               known ? "known" : "unknown");
    } else if (mode == "failing") {
        TestSupport::TempDir dir("failing");
        ASSERT_TRUE(false) << "a failing test still removes its folder";
    }
}
