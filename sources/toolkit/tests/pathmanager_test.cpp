/*
 * Checks the folders and names that PathManager derives from an executable's path, the environment
 * and the wxWidgets application name, and the access rights it leaves on disk. The fixture sets up
 * private home, temporary and runtime folders, then starts wxWidgets, so expected paths can be
 * built from those roots plus the application name. A test constructs a PathManager from a made-up
 * or real path and compares its getters, or calls the static helpers directly. Construction
 * already creates the data folder, so the private home has to be in place first. The last two
 * tests change file owners and need root.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <functional>

#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"
#include "toolkit/Privacy.h"
#include "toolkit/UTF8.h"

using Toolkit::PathManager;

using W = TString<wchar_t>;

namespace {

W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }
std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

// Uses stat, so a link to a folder counts as a folder; a missing path gives false.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Members are built in declaration order and destroyed in reverse: home comes first, so wxWidgets
// starts and stops while the private folders are in force. Swapping the two would let it start
// with the real ones.
class PathManagerTest : public ::testing::Test {
protected:
    TestSupport::ScopedHome home;
    wxInitializer wx;
    // Needs a live wxInitializer, because GetInstance() is null without one. The name is that of
    // the test program, so expected paths ask for it here instead of spelling it out.
    std::string App() const { return wxAppConsole::GetInstance()->GetAppName().ToStdString(); }
};

}  // namespace

TEST_F(PathManagerTest, NameAndPathComeFromTheExecutable) {
    // The name loses its last extension and no more: demo.tar.bin becomes demo.tar, while demo has
    // none to lose. The path is what precedes the last slash, without the slash itself.
    struct Case {
        const wchar_t* exe;
        const wchar_t* name;
        const wchar_t* path;
    } cases[] = {
        {L"/opt/app/bin/demo.bin", L"demo", L"/opt/app/bin"},
        {L"/opt/app/bin/demo.tar.bin", L"demo.tar", L"/opt/app/bin"},
        {L"/usr/bin/demo", L"demo", L"/usr/bin"},
    };
    for (const auto& c : cases) {
        PathManager pm{W(c.exe)};
        EXPECT_EQ(pm.GetApplicationName(), W(c.name)) << Narrow(c.exe);
        EXPECT_EQ(pm.GetApplicationPath(), W(c.path)) << Narrow(c.exe);
    }
}

TEST_F(PathManagerTest, ExecutableWithoutDirectoryUsesTheWorkingDirectory) {
    // With no slash in the text there is no folder part to take, so the working directory stands
    // in and the name stays empty. The data path, user folder plus slash plus name, then ends in
    // the bare slash.
    PathManager pm{W(L"demo")};
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(pm.GetApplicationPath(), Wide(cwd));
    EXPECT_TRUE(pm.GetApplicationName().empty());
    EXPECT_EQ(pm.GetApplicationDataPath(), pm.GetUserLocalDataDir() + L"/");
}

TEST_F(PathManagerTest, InstalledLayoutUnderThePrefix) {
    PathManager pm{W(L"/opt/app/bin/demo")};
    // The program's own folder, /opt/app/bin, plays no part here: the shared data is expected
    // under the install prefix, in a folder named after the wxWidgets application and not after
    // demo.
    const W share = PathManager::GetInstallPrefix() + L"/share/" + Wide(App());
    EXPECT_EQ(pm.GetDataDir(), share);
    EXPECT_EQ(pm.GetConfigurationPath(), share + L"/config");
    EXPECT_EQ(pm.GetApplicationRessourcesPath(), share + L"/ressources");
    EXPECT_EQ(pm.GetApplicationAppearancesPath(), share + L"/ressources");
    EXPECT_EQ(pm.GetApplicationPluginsPath(), share + L"/ressources/plugins");
    EXPECT_EQ(pm.GetPathSeparator(), W(L"/"));
    EXPECT_TRUE(pm.GetMassStorageDataPath().empty());

    // User data lives under the (private) HOME and is created at construction.
    const std::string userDir = home.Home() + "/." + App();
    EXPECT_EQ(pm.GetUserLocalDataDir(), Wide(userDir));
    // Two names meet in this path: the hidden folder carries the application name, its subfolder
    // the name taken from the executable path.
    EXPECT_EQ(pm.GetApplicationDataPath(), Wide(userDir + "/demo"));
    EXPECT_TRUE(IsDir(userDir + "/demo"));
    EXPECT_EQ(pm.GetTempDir(), Wide(home.Tmp()));
}

TEST_F(PathManagerTest, AProgramBesideItsOwnShareTreeReadsThatTree) {
    // The build's stage (or any copy of the installed tree) is found from the
    // program's own place; a bin folder without it falls back to the prefix.
    TestSupport::TempDir root("paths-tree");
    const std::string share = root.Path() + "/share/" + App();
    ASSERT_EQ(0, mkdir((root.Path() + "/bin").c_str(), 0755));
    ASSERT_EQ(0, mkdir((root.Path() + "/share").c_str(), 0755));
    ASSERT_EQ(0, mkdir(share.c_str(), 0755));
    PathManager staged{Wide(root.Path() + "/bin/demo")};
    EXPECT_EQ(staged.GetDataDir(), Wide(share));
    EXPECT_EQ(staged.GetConfigurationPath(), Wide(share + "/config"));
    EXPECT_EQ(staged.GetApplicationPluginsPath(), Wide(share + "/ressources/plugins"));

    // Here the program sits in share instead of bin. The share tree made above still exists one
    // level up, yet it must not be picked, so the expected folder is the one under the prefix.
    PathManager elsewhere{Wide(root.Path() + "/share/demo")};
    EXPECT_EQ(elsewhere.GetDataDir(), PathManager::GetInstallPrefix() + L"/share/" + Wide(App()));
}

TEST_F(PathManagerTest, DefaultConstructionUsesTheRunningExecutable) {
    PathManager pm;
    char exe[4096];
    // readlink writes no terminating zero and returns the number of bytes it stored, so the string
    // below is built from that length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string path(exe, static_cast<size_t>(n));
    EXPECT_EQ(pm.GetApplicationPath(), Wide(path.substr(0, path.rfind('/'))));
    EXPECT_EQ(pm.GetApplicationName(), Wide(App()));
}

TEST_F(PathManagerTest, UniqueNameJoinsPathNameAndLoginInLowerCase) {
    PathManager pm{W(L"/usr/bin/demo")};
    // The login is lower-cased to match, since the whole unique name is. For /Opt/My:App/Demo.bin
    // the slashes and the colon drop out, the extension goes with the name rule, and optmyappdemo
    // is left in front of the login.
    W login = W(wxGetUserId().ToStdWstring());
    login.ToLower();
    EXPECT_EQ(pm.GetApplicationUniqueName(), W(L"usrbindemo") + login);

    PathManager mixed{W(L"/Opt/My:App/Demo.bin")};
    EXPECT_EQ(mixed.GetApplicationUniqueName(), W(L"optmyappdemo") + login);
}

TEST_F(PathManagerTest, AppendPathRules) {
    // A slash is inserted when the base is neither empty nor already ends in one. The start of the
    // part is not looked at, which is why /a and /x give /a//x.
    struct Case {
        const wchar_t* base;
        const wchar_t* part;
        const wchar_t* joined;
    } cases[] = {
        {L"", L"x", L"x"}, {L"/a/", L"x", L"/a/x"}, {L"/a", L"x", L"/a/x"}, {L"/a", L"/x", L"/a//x"}};
    for (const auto& c : cases) {
        W path = c.base;
        PathManager::AppendPath(path, W(c.part));
        EXPECT_EQ(path, W(c.joined));
        // The three-argument form writes to a separate result and must leave its base as it was;
        // the two-argument form above extends the path in place.
        W result, base = c.base;
        PathManager::AppendPath(result, base, W(c.part));
        EXPECT_EQ(result, W(c.joined));
        EXPECT_EQ(base, W(c.base));
    }
}

TEST_F(PathManagerTest, SettersAndWhatTheyTouch) {
    PathManager pm{W(L"/opt/app/bin/demo")};
    // Read before the resources path changes. Both paths start out equal, but the plug-ins path
    // follows the setter while the appearances path keeps its old value.
    const W appearances = pm.GetApplicationAppearancesPath();
    pm.SetApplicationRessourcesPath(L"/r");
    EXPECT_EQ(pm.GetApplicationRessourcesPath(), W(L"/r"));
    EXPECT_EQ(pm.GetApplicationPluginsPath(), W(L"/r/plugins"));
    EXPECT_EQ(pm.GetApplicationAppearancesPath(), appearances);

    // The two data setters differ on disk: the mass storage path is just recorded, while the
    // application data path is created at once, with its missing parents d1 and d2.
    const std::string ms = home.Tmp() + "/mass/storage";
    pm.SetMassStorageDataPath(Wide(ms));
    EXPECT_EQ(pm.GetMassStorageDataPath(), Wide(ms));
    EXPECT_FALSE(IsDir(ms));

    const std::string data = home.Tmp() + "/d1/d2/d3";
    pm.SetApplicationDataPath(Wide(data));
    EXPECT_EQ(pm.GetApplicationDataPath(), Wide(data));
    EXPECT_TRUE(IsDir(data));

    pm.SetConfigurationPath(L"/somewhere/config");
    EXPECT_EQ(pm.GetConfigurationPath(), W(L"/somewhere/config"));
}

TEST_F(PathManagerTest, ExistenceTests) {
    TestSupport::WriteFile(home.Tmp() + "/f", "x");
    EXPECT_TRUE(PathManager::Exists(Wide(home.Tmp())));
    EXPECT_TRUE(PathManager::Exists(Wide(home.Tmp() + "/f")));
    EXPECT_FALSE(PathManager::Exists(Wide(home.Tmp() + "/missing")));
    EXPECT_TRUE(PathManager::FileExists(Wide(home.Tmp() + "/f")));
    EXPECT_FALSE(PathManager::FileExists(Wide(home.Tmp())));
    EXPECT_TRUE(PathManager::DirExists(Wide(home.Tmp())));
    EXPECT_FALSE(PathManager::DirExists(Wide(home.Tmp() + "/f")));
}

TEST_F(PathManagerTest, SplitPathLikeTheNativeFormat) {
    // The volume starts with leftover text to prove that SplitPath clears it when the path has
    // none. The extension is what follows the last dot, so file.tar.gz splits into file.tar and
    // gz.
    W volume = L"stale", dir, name, ext;
    PathManager::SplitPath(L"/a/b/file.tar.gz", volume, dir, name, ext);
    EXPECT_TRUE(volume.empty());
    EXPECT_EQ(dir, W(L"/a/b"));
    EXPECT_EQ(name, W(L"file.tar"));
    EXPECT_EQ(ext, W(L"gz"));
}

TEST_F(PathManagerTest, SingletonLifetime) {
    EXPECT_FALSE(PathManager::GetInstance().IsValid());
    PathManager::CreateInstance();
    // This extra handle lets the test tell the same object from a replacement, and later shows
    // that ReleaseInstance drops the class's own handle without ending the object for other
    // holders.
    auto first = PathManager::GetInstance();
    PathManager::CreateInstance();
    EXPECT_EQ(PathManager::GetInstance(), first) << "a second CreateInstance does nothing";
    PathManager::ReleaseInstance();
    EXPECT_FALSE(PathManager::GetInstance().IsValid());
    EXPECT_TRUE(first.IsValid()) << "held handles keep the object";
}

// Without initialised wxWidgets the same directories are derived by the same rules.
TEST(PathManagerWithoutWx, SameDirectoriesAsWithWx) {
    TestSupport::ScopedHome home;
    // The comparison means something only if wxWidgets is really down at this point. That is why
    // this test does without the fixture and builds bare before the initializer.
    ASSERT_EQ(wxAppConsole::GetInstance(), nullptr);
    PathManager bare{W(L"/opt/app/bin/demo")};
    wxInitializer wx;
    PathManager withWx{W(L"/opt/app/bin/demo")};
    EXPECT_EQ(bare.GetConfigurationPath(), withWx.GetConfigurationPath());
    EXPECT_EQ(bare.GetApplicationDataPath(), withWx.GetApplicationDataPath());
    EXPECT_EQ(bare.GetTempDir(), withWx.GetTempDir());
    EXPECT_EQ(bare.GetApplicationUniqueName(), withWx.GetApplicationUniqueName());
}

namespace {

// Reads the entry itself, so a link reports its own mode and not its target's. The mask keeps the
// set-id and sticky bits beside the nine permission bits; a missing path gives 0.
mode_t ModeOf(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Other {
    uid_t uid;
    gid_t gid;
};

// Falls back to 0, which is root, when the account does not exist. Callers must check for a
// nonzero uid, or the second user would be the first one again.
Other Nobody() {
    const passwd* p = getpwnam("nobody");
    return p ? Other{p->pw_uid, p->pw_gid} : Other{0, 0};
}

}  // namespace

// Where sockets and downloads go: a folder nobody else can reach or name first.
TEST_F(PathManagerTest, PrivateRuntimeFolderIsTheUsersAloneAndAPlantedNameIsPassedOver) {
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    const Other other = Nobody();
    ASSERT_NE(0u, other.uid);
    TestSupport::ScopedCaptureLogger capture;
    // One object serves the whole table, so GetPrivateRuntimeDir has to look at the environment
    // and the disk again at each call; an answer kept from the first call would fail the later
    // cases.
    PathManager paths;
    const std::string perUser = home.Tmp() + "/" + App() + "-" + std::to_string(geteuid());

    // A runtime folder of this user, closed to others, is taken as it is.
    EXPECT_EQ(home.Runtime(), Narrow(paths.GetPrivateRuntimeDir()));

    // Each setup spoils one thing after the loop has restored a good state. A failing ASSERT
    // inside a setup ends just that lambda, and the checks of the case still run.
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string expected;
        const wchar_t* logged;
    } cases[] = {
        {"runtime folder open to others", [&] { chmod(home.Runtime().c_str(), 0755); }, perUser,
         L"is not used: open to other users"},
        {"runtime folder of another user",
         [&] { ASSERT_EQ(0, chown(home.Runtime().c_str(), other.uid, other.gid)); }, perUser,
         L"is not used: owned by another user"},
        {"no runtime folder", [&] { unsetenv("XDG_RUNTIME_DIR"); }, perUser, nullptr},
        {"own per-user folder left open", [&] {
             unsetenv("XDG_RUNTIME_DIR");
             mkdir(perUser.c_str(), 0755);
             // The mode given to mkdir is cut by the process umask, so chmod sets the open rights
             // for certain. This folder is the user's own, so it is narrowed and used instead of
             // being passed over.
             chmod(perUser.c_str(), 0755);
         }, perUser, nullptr},
        {"per-user name planted by another user", [&] {
             unsetenv("XDG_RUNTIME_DIR");
             mkdir(perUser.c_str(), 0700);
             ASSERT_EQ(0, chown(perUser.c_str(), other.uid, other.gid));
         }, perUser + ".1", L"is taken (owned by another user), it is passed over"},
        {"per-user name planted as a link", [&] {
             unsetenv("XDG_RUNTIME_DIR");
             // The link leads to a folder the user does own. It is refused all the same, because
             // the name itself is not a folder.
             ASSERT_EQ(0, symlink(home.Home().c_str(), perUser.c_str()));
         }, perUser + ".1", L"is taken (not a folder), it is passed over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders left by the previous case would change which name is chosen, so both candidates
        // are removed before variable, mode and owner are reset.
        TestSupport::RemoveTree(perUser);
        TestSupport::RemoveTree(perUser + ".1");
        setenv("XDG_RUNTIME_DIR", home.Runtime().c_str(), 1);
        chmod(home.Runtime().c_str(), 0700);
        chown(home.Runtime().c_str(), 0, 0);
        c.setup();
        // The logger keeps messages from earlier cases, so the check compares the count before and
        // after the call.
        const size_t before = c.logged ? capture->Count(c.logged) : 0;
        const std::string got = Narrow(paths.GetPrivateRuntimeDir());
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(0700u, ModeOf(got));
        struct stat st;
        // lstat makes sure the returned name is itself owned by this user, where stat would report
        // the target of a link.
        ASSERT_EQ(0, lstat(got.c_str(), &st));
        EXPECT_EQ(geteuid(), st.st_uid);
        if (c.logged) {
            EXPECT_EQ(before + 1, capture->Count(c.logged));
        }
        // A second process finds the same folder.
        EXPECT_EQ(got, Narrow(PathManager().GetPrivateRuntimeDir()));
    }
    setenv("XDG_RUNTIME_DIR", home.Runtime().c_str(), 1);
    chown(home.Runtime().c_str(), 0, 0);
    chmod(home.Runtime().c_str(), 0700);
}

// Files an earlier run left open are narrowed; a link is never followed out
// of the tree, and another user's file is left as it is.
TEST_F(PathManagerTest, NarrowTakesOthersRightsOffOwnFilesOnly) {
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    const Other other = Nobody();
    const std::string tree = home.Home() + "/.data", inner = tree + "/inner", outside = home.Home() + "/outside";
    ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
    ASSERT_EQ(0, mkdir(inner.c_str(), 0775));
    TestSupport::WriteFile(inner + "/store.cvf", "messages");
    TestSupport::WriteFile(tree + "/foreign", "x");
    TestSupport::WriteFile(outside, "x");
    ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/link").c_str()));
    // Sets the modes outright, since the umask may have removed bits when the folders and files
    // were created. Otherwise they could be narrow before the call and prove nothing.
    for (const auto& f : {tree, inner}) chmod(f.c_str(), 0755);
    chmod((inner + "/store.cvf").c_str(), 04644);
    chmod((tree + "/foreign").c_str(), 0644);
    chmod(outside.c_str(), 0644);
    ASSERT_EQ(0, chown((tree + "/foreign").c_str(), other.uid, other.gid));

    Toolkit::Privacy::Narrow(Wide(tree));
    EXPECT_EQ(0700u, ModeOf(tree));
    EXPECT_EQ(0700u, ModeOf(inner));
    // Just the group's and others' bits go: 04644 becomes 04600, with the set-user-id bit kept.
    EXPECT_EQ(04600u, ModeOf(inner + "/store.cvf"));
    EXPECT_EQ(0644u, ModeOf(tree + "/foreign"));
    EXPECT_EQ(0644u, ModeOf(outside));
    Toolkit::Privacy::Narrow(Wide(home.Home() + "/missing"));  // nothing to do, no harm
}
