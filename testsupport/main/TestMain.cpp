// The main of every test program: the tests run with a private temporary
// folder as TMPDIR, and the program fails when anything is left in it at the
// end, naming the test after which each leftover first appeared. What is
// left is removed then, so a failing run leaves the shared folder as clean.
// Where it may (as root), the program runs in a mount namespace of its own
// with the rig's name service laid: no test, nor anything it starts, asks the
// machine's resolver, so a name resolves or fails at once on every machine;
// and with pseudo-terminals no other program can reach.
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/NameService.h"
#include "testsupport/TestEnv.h"

namespace {

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// Notes after each test what has newly appeared in the folder: a leftover is
// then reported with the test that made it, also when a process runs many.
class LeftoverWatch : public ::testing::EmptyTestEventListener {
public:
    explicit LeftoverWatch(std::string dir) : m_dir(std::move(dir)) {}
    void OnTestEnd(const ::testing::TestInfo& info) override {
        for (const std::string& n : Entries(m_dir))
            m_firstSeen.emplace(n, std::string(info.test_suite_name()) + "." + info.name());
    }
    std::string FirstSeenAfter(const std::string& name) const {
        auto it = m_firstSeen.find(name);
        return it == m_firstSeen.end() ? "the last test (made by the program's end)" : it->second;
    }

private:
    std::string m_dir;
    std::map<std::string, std::string> m_firstSeen;
};

std::string MakePrivateTmp() {
    const char* t = std::getenv("TMPDIR");
    // Short: socket paths below it must stay within their 108 bytes.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/mdt-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    // Other users may pass through, as through the shared folder itself (a
    // test reaches a socket below it as another user), but not list it.
    chmod(buf.data(), 0711);
    return buf.data();
}

// The pseudo-terminals of the program and of all it starts (the simulated
// modems) in a devpts of their own: another test program that opens a
// /dev/pts number it once knew (its own modem's, gone since, the number
// given again to this program's) reaches none of them. Shared, a discovery
// check of another test wrote its identification commands into this
// program's modem and took answers from its port.
void OwnPseudoTerminals() {
    // /dev/ptmx opens the devpts mounted beside it, in this namespace's view.
    if (mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        perror("test main: pseudo-terminals of its own");
}

// Before any thread starts: a namespace is entered by the calling thread alone.
bool EnterPrivateMounts() {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        perror("test main: a private mount namespace");
        return false;
    }
    return true;
}

std::unique_ptr<TestSupport::NameService> LayNames() {
    std::unique_ptr<TestSupport::NameService> names(new TestSupport::NameService());
    std::string why;
    if (!names->Lay(&why)) fprintf(stderr, "test main: the rig's names: %s\n", why.c_str());
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string outer = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string dir = MakePrivateTmp();
    setenv("TMPDIR", dir.c_str(), 1);
    std::unique_ptr<TestSupport::NameService> names;
    if (EnterPrivateMounts()) {
        OwnPseudoTerminals();
        names = LayNames();
    }
    auto* watch = new LeftoverWatch(dir);
    ::testing::UnitTest::GetInstance()->listeners().Append(watch);  // owned by gtest

    int rc = RUN_ALL_TESTS();
    TestSupport::RunTestProgramEndHandlers();
    names.reset();

    const std::set<std::string> left = Entries(dir);
    for (const std::string& n : left)
        fprintf(stderr, "[  FAILED  ] left in the temporary folder: %s (first seen after %s)\n", n.c_str(),
                watch->FirstSeenAfter(n).c_str());
    TestSupport::RemoveTree(dir);
    if (outer.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", outer.c_str(), 1);
    if (!left.empty()) rc = 1;
    return rc;
}
