/*
 * Runs the plug-in loader against real shared libraries and checks what gets opened, how long it
 * stays mapped and what is logged. The fixture initialises the module registry and installs a
 * logger that collects text; a test then builds a loader on a folder, counts factory calls through
 * the shared argument and asks the dynamic linker whether a file is still mapped. Loaders live in
 * inner blocks, because leaving the block is what releases their objects and libraries. Tests that
 * spoil a plug-in do so on copies in temporary folders. The one that changes owners needs root.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/init.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

#include "plugins/TestPlugin.h"
#include "testsupport/TestEnv.h"
#include "toolkit/DynamicLibrary.h"
#include "toolkit/LibModule.h"
#include "toolkit/PluginLoader.h"
#include "toolkit/Privacy.h"
#include "toolkit/ToolkitModule.h"
#include "toolkit/UTF8.h"

using Toolkit::smart_ptr;
using W = TString<wchar_t>;
using Loader = Toolkit::IPluginLoader<ITestPlugin, TestPluginArgument>;

namespace {

W Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }
std::string Narrow(const W& s) { return Toolkit::UTF8::ToUTF8(s); }

std::string PluginsDir() { return TestSupport::BinaryDir() + "/testplugins"; }

// Whether the dynamic linker still has the file mapped (without loading it).
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle counts as
    // one more reference. Without the dlclose below, asking would itself keep the file mapped.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

// Writes a new file with the same bytes. The dynamic linker tells libraries apart by file, so a
// copy has its own mapping and the original's state does not disturb the checks.
void Copy(const std::string& from, const std::string& to) { TestSupport::WriteFile(to, TestSupport::ReadFile(from)); }

// Appends what is logged to one string, under a mutex because logging may come from more than one
// thread. Nothing is ever cleared, so tests that log repeatedly compare counts.
class LinesLogger : public Toolkit::ILogger {
public:
    LinesLogger() : ILogger(Toolkit::LogAll) {}
    void Write(const W& text) override {
        Toolkit::MutexLocker lock(m_mutex);
        m_text += Narrow(text);
    }
    std::vector<std::string> Lines() const {
        Toolkit::MutexLocker lock(m_mutex);
        std::vector<std::string> lines;
        size_t start = 0;
        // A line counts once its newline has arrived; text after the last newline is left out.
        // From "a\nb" this returns just "a".
        for (size_t nl; (nl = m_text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(m_text.substr(start, nl - start));
        return lines;
    }
    // The messages of the lines, without severity, tick, line and function.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& l : Lines()) {
            // Finds the third separator and keeps what follows: "0 12 : 34 : Load : text" gives
            // "text". Counting from the left leaves separators inside the message alone, and a
            // line with fewer than three is returned whole.
            size_t p = l.find(" : ");
            for (int i = 0; i < 2 && p != std::string::npos; ++i) p = l.find(" : ", p + 3);
            out.push_back(p == std::string::npos ? l : l.substr(p + 3));
        }
        return out;
    }

private:
    Toolkit::Mutex m_mutex;
    std::string m_text;
};

class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Toolkit::LibModuleManager::GetInstance()->Initialize(false);
        // The test keeps its own handle next to the one given to ILogger, so it can read the text
        // back after loaders and plug-ins are gone.
        log = new LinesLogger();
        Toolkit::ILogger::SetLogger(log.StaticCast<Toolkit::ILogger>());
    }
    // Runs before the fixture's members are destroyed, so the modules are released while wxWidgets
    // and the private home still exist.
    void TearDown() override { Toolkit::LibModuleManager::GetInstance()->Release(false); }

    TestSupport::ScopedHome home;
    wxInitializer wx;
    smart_ptr<LinesLogger> log;
    // Passed by reference to the factories. Its counter shows how many of them really ran, which
    // the list of objects alone cannot tell when a factory fails.
    TestPluginArgument argument;
};

}  // namespace

TEST_F(PluginLoaderTest, EachLibraryStaysMappedUntilTheLastHandleToItsObjectGoes) {
    const std::string alpha = PluginsDir() + "/TestGoodAlpha.plugin";
    const std::string beta = PluginsDir() + "/TestGoodBeta.plugin";
    ASSERT_FALSE(IsMapped(alpha));

    // Declared outside the block so that it outlives the loader and can hold one object, and with
    // it one library, past the loader's end.
    smart_ptr<ITestPlugin> kept;
    {
        Loader loader(L"TestGood*.plugin", L"GetTestPlugin", argument, Wide(PluginsDir()));
        ASSERT_EQ(loader.GetPlugins().size(), 2u);
        EXPECT_EQ(argument.factoryCalls, 2);

        // In the order the directory lists them.
        std::vector<W> listed;
        Toolkit::Directory(Wide(PluginsDir())).GetFiles(L"TestGood*.plugin", listed);
        std::vector<W> expected, names;
        // The expected order is taken from the directory listing instead of being fixed, so the
        // test does not depend on which of the two files comes first.
        for (const auto& f : listed) expected.push_back(f.find(L"Alpha") != W::npos ? L"Alpha" : L"Beta");
        for (const auto& p : loader.GetPlugins()) names.push_back(p->Name());
        EXPECT_EQ(names, expected);

        EXPECT_TRUE(IsMapped(alpha));
        EXPECT_TRUE(IsMapped(beta));
        for (const auto& p : loader.GetPlugins())
            if (p->Name() == L"Alpha") kept = p;
    }
    EXPECT_FALSE(IsMapped(beta)) << "its only object went with the loader";
    EXPECT_TRUE(IsMapped(alpha)) << "a copy of its object is still held";
    EXPECT_EQ(kept->Name(), L"Alpha");

    // The last handle goes here. The destructor is code inside the library, so it has to finish
    // before the unmapping that the next check looks for.
    kept = nullptr;
    EXPECT_FALSE(IsMapped(alpha));
    // Each object's destructor (plug-in code) ran before its library went away.
    auto messages = log->Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "destroyed Alpha"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "destroyed Beta"), 1);
}

TEST_F(PluginLoaderTest, BadPluginsAreLoggedAndUnloadedAndUnmatchedFilesNeverOpened) {
    TestSupport::TempDir dir;
    Copy(PluginsDir() + "/TestNoSymbol.plugin", dir / "TestNoSymbol.plugin");
    Copy(PluginsDir() + "/TestFactoryFails.plugin", dir / "TestFactoryFails.plugin");
    TestSupport::WriteFile(dir / "TestJunk.plugin", "not a shared object");
    // A working plug-in under a name the pattern does not match. Had it been opened, the object
    // list and the call count would both show it.
    Copy(PluginsDir() + "/TestGoodAlpha.plugin", dir / "Skipped.plugin");

    Loader loader(L"Test*.plugin", L"GetTestPlugin", argument, Wide(dir.Path()));
    EXPECT_EQ(loader.GetPlugins().size(), 0u);
    EXPECT_EQ(argument.factoryCalls, 1) << "only the failing factory was called";

    std::set<std::string> logged;
    // All three failures share one message: a missing symbol, a factory that returns false and a
    // file that is no library. The pattern must cover the whole line, from severity 0 to the
    // bracketed name, and the set makes the order of the files irrelevant.
    const std::regex line("0 [0-9]+ : [0-9]+ : Load : (Not Found symbol SYMBOL\\[GetTestPlugin\\] PLUGIN\\[.*\\])");
    for (const auto& l : log->Lines()) {
        std::smatch m;
        if (std::regex_match(l, m, line)) logged.insert(m[1]);
    }
    EXPECT_EQ(logged, (std::set<std::string>{"Not Found symbol SYMBOL[GetTestPlugin] PLUGIN[TestNoSymbol.plugin]",
                                             "Not Found symbol SYMBOL[GetTestPlugin] PLUGIN[TestFactoryFails.plugin]",
                                             "Not Found symbol SYMBOL[GetTestPlugin] PLUGIN[TestJunk.plugin]"}));
    for (const char* f : {"TestNoSymbol.plugin", "TestFactoryFails.plugin", "Skipped.plugin"})
        EXPECT_FALSE(IsMapped(dir / f)) << f;
}

TEST_F(PluginLoaderTest, FirstMadeScopeStopsAtTheFirstFileThatMakesAnObject) {
    TestSupport::TempDir dir;
    // In name order: a file without the entry, one whose entry makes nothing,
    // then two good ones; only the first good one may be opened and run.
    Copy(PluginsDir() + "/TestNoSymbol.plugin", dir / "Test1.plugin");
    Copy(PluginsDir() + "/TestFactoryFails.plugin", dir / "Test2.plugin");
    Copy(PluginsDir() + "/TestGoodAlpha.plugin", dir / "Test3.plugin");
    Copy(PluginsDir() + "/TestGoodBeta.plugin", dir / "Test4.plugin");

    Loader loader(L"Test*.plugin", L"GetTestPlugin", argument, Wide(dir.Path()), Loader::FirstMade);
    ASSERT_EQ(loader.GetPlugins().size(), 1u);
    // The name is compiled into the plug-in, so the copy called Test3.plugin still answers Alpha.
    // That tells which library was used, whatever its file is called.
    EXPECT_EQ(loader.GetPlugins()[0]->Name(), L"Alpha");
    EXPECT_EQ(argument.factoryCalls, 2) << "the failing factory, then Alpha's; never Beta's";
    EXPECT_TRUE(IsMapped(dir / "Test3.plugin"));
    EXPECT_FALSE(IsMapped(dir / "Test4.plugin"));
}

TEST_F(PluginLoaderTest, MissingDirectoryLoadsNothingSilently) {
    Loader loader(L"*.plugin", L"GetTestPlugin", argument, L"/nonexistent/plugins");
    EXPECT_EQ(loader.GetPlugins().size(), 0u);
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(PluginLoaderTest, PluginModuleIsInitialisedOnLoadAndReleasedOnUnmap) {
    const std::string path = PluginsDir() + "/TestWithModule.plugin";
    auto* registry = Toolkit::LibModuleManager::GetInstance();
    {
        Loader loader(L"TestWithModule.plugin", L"GetTestPlugin", argument, Wide(PluginsDir()));
        ASSERT_EQ(loader.GetPlugins().size(), 1u);
        // The two are the toolkit's own module, present since SetUp, and the one the plug-in
        // registered from its static constructor while it was being loaded.
        EXPECT_EQ(registry->GetModules().size(), 2u);
        EXPECT_EQ(log->Messages(), std::vector<std::string>{"plugin module initialised"});
    }
    EXPECT_FALSE(IsMapped(path));
    // The order is the point: the object is destroyed by plug-in code first, and the module is
    // released afterwards, as the library goes.
    EXPECT_EQ(log->Messages(),
              (std::vector<std::string>{"plugin module initialised", "destroyed withmodule", "plugin module released"}));
    // A leftover entry would point to a module whose code is no longer mapped, so the registry
    // must be back to the toolkit's own module.
    EXPECT_EQ(registry->GetModules(), std::vector<Toolkit::LibModule*>{pToolkitModuleInstance});
}

TEST(DynamicLibrary, SymbolsDetachAndUnload) {
    const std::string path = PluginsDir() + "/TestGoodBeta.plugin";
    void* handle = nullptr;
    {
        Toolkit::DynamicLibrary library(Wide(path));
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_NE(library.GetSymbol(L"GetTestPlugin"), nullptr);
        EXPECT_EQ(library.GetSymbol(L"NoSuchSymbol"), nullptr);
        // Detach hands the raw handle to the caller, so the destructor no longer closes the
        // library and the explicit Unload below becomes necessary.
        handle = library.Detach();
    }
    EXPECT_TRUE(IsMapped(path)) << "a detached library outlives its object";
    Toolkit::DynamicLibrary::Unload(handle);
    EXPECT_FALSE(IsMapped(path));
    // A null handle is accepted and does nothing, as an object that never loaded a library would
    // have to pass.
    Toolkit::DynamicLibrary::Unload(nullptr);

    Toolkit::DynamicLibrary empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.GetSymbol(L"GetTestPlugin"), nullptr);
}

// Plug-in code runs with the user's rights: what another user could have put
// or changed is never opened, whichever loader asks. Each case is a folder of
// one good plug-in, spoiled in one way.
TEST_F(PluginLoaderTest, NothingAnotherUserCouldChangeIsLoaded) {
    // The test command runs as root, so a second user is at hand.
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    const passwd* other = getpwnam("nobody");
    ASSERT_NE(nullptr, other);
    // The logged text is the start of the expected message. Folder faults stop the whole load,
    // while file faults refuse the single plug-in.
    struct Case {
        const char* what;
        std::function<void(const std::string& dir, const std::string& file)> spoil;
        const char* logged;
    } cases[] = {
        {"folder writable by all", [](const std::string& d, const std::string&) { chmod(d.c_str(), 0777); },
         "Plugins directory is writable by other users, no plugin loaded"},
        {"folder writable by the group", [](const std::string& d, const std::string&) { chmod(d.c_str(), 0775); },
         "Plugins directory is writable by other users, no plugin loaded"},
        {"folder of another user",
         [&](const std::string& d, const std::string&) { ASSERT_EQ(0, chown(d.c_str(), other->pw_uid, other->pw_gid)); },
         "Plugins directory is writable by other users, no plugin loaded"},
        {"file of another user",
         [&](const std::string&, const std::string& f) { ASSERT_EQ(0, chown(f.c_str(), other->pw_uid, other->pw_gid)); },
         "Plugin not loaded, another user owns it or may change it"},
        {"file writable by all", [](const std::string&, const std::string& f) { chmod(f.c_str(), 0666); },
         "Plugin not loaded, another user owns it or may change it"},
        {"link to a file elsewhere",
         [](const std::string&, const std::string& f) {
             // symlink fails if the name exists, so the file has to go first. The target is a
             // working plug-in that would load by its own name; it is the link that gets it
             // refused.
             unlink(f.c_str());
             ASSERT_EQ(0, symlink((PluginsDir() + "/TestGoodAlpha.plugin").c_str(), f.c_str()));
         },
         "Plugin not loaded, another user owns it or may change it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempDir dir;
        // A folder and a copy of its own, so that the build's file stays unmapped.
        const std::string file = dir / "TestPlanted.plugin";
        Copy(PluginsDir() + "/TestGoodAlpha.plugin", file);
        // Fixed modes, whatever the umask, so that the unspoiled folder passes and the later
        // refusal can come from the spoiling alone.
        ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
        ASSERT_EQ(0, chmod(file.c_str(), 0644));
        {
            // Lives in its own block so that the library is unmapped again before the folder is
            // spoiled. Otherwise the check that the file is not mapped would fail for the wrong
            // reason.
            Loader trusted(L"*.plugin", L"GetTestPlugin", argument, Wide(dir.Path()));
            ASSERT_EQ(trusted.GetPlugins().size(), 1u) << "the unspoiled folder loads";
        }
        // The successful load above has already run the factory once.
        argument.factoryCalls = 0;
        // Compares the start of the message, since more text may follow. Several cases share a
        // message and the log keeps growing, so the test looks for exactly one more than before.
        auto logged = [&] {
            const auto messages = log->Messages();
            return std::count_if(messages.begin(), messages.end(),
                                 [&](const std::string& m) { return m.rfind(c.logged, 0) == 0; });
        };
        const auto loggedBefore = logged();
        c.spoil(dir.Path(), file);
        Loader loader(L"*.plugin", L"GetTestPlugin", argument, Wide(dir.Path()));
        EXPECT_TRUE(loader.GetPlugins().empty());
        EXPECT_EQ(argument.factoryCalls, 0) << "the planted code never ran";
        EXPECT_FALSE(IsMapped(file));
        EXPECT_EQ(logged(), loggedBefore + 1);
    }
}

TEST(Privacy, TrustedLibraryNeedsItsFolderAndFileClosedToOthers) {
    TestSupport::TempDir dir;
    const std::string file = dir / "lib.plugin";
    TestSupport::WriteFile(file, "x");
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod(file.c_str(), 0644));
    EXPECT_TRUE(Toolkit::Privacy::IsTrustedLibrary(Wide(file)));
    // 0757 adds write access for others to the folder, though the file is still closed. Whoever
    // may write to a folder can replace the files in it.
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0757));
    EXPECT_FALSE(Toolkit::Privacy::IsTrustedLibrary(Wide(file)));
    // The folder is put right first, so that the next refusal comes from the file's group write
    // bit in 0664 alone.
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod(file.c_str(), 0664));
    EXPECT_FALSE(Toolkit::Privacy::IsTrustedLibrary(Wide(file)));
    // A file that cannot be examined is not trusted.
    EXPECT_FALSE(Toolkit::Privacy::IsTrustedLibrary(Wide(dir / "missing.plugin")));
}
