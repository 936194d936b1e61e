/*
 * Runs modules through the process-wide LibModuleManager and checks when each one is initialised,
 * released and erased, then does the same for the callbacks kept by LastWrites. Recording modules
 * append a line to one shared log on each call, and the tests compare that log with the exact
 * expected sequence. The registry outlives each test while the recording modules are locals, so a
 * test that registers one has to get it off the list again before it returns. The toolkit's own
 * module stays registered beside them but writes nothing to the log.
 */
#include <gtest/gtest.h>

#include <wx/init.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/TestEnv.h"
#include "toolkit/LastWrites.h"
#include "toolkit/LibModule.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/RestartManagment.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/SystemInfo.h"
#include "toolkit/ToolkitModule.h"
#include "toolkit/Version.h"

using Toolkit::LibModule;
using Toolkit::LibModuleManager;

namespace {

// Shared by all recording modules so that the order between different modules shows, not just the
// calls each one got. The fixture empties it before and after each of its tests.
std::vector<std::string> g_events;

struct RecordingModule : LibModule {
    explicit RecordingModule(std::string n) : name(std::move(n)) {}
    void Initialize() override {
        // Logged before the hook runs, so whatever the hook causes in other modules appears after
        // this module's own line.
        g_events.push_back("init " + name);
        // The hooks are optional: calling an empty std::function would throw, hence the test
        // first.
        if (onInit) onInit();
    }
    void Release() override {
        g_events.push_back("release " + name);
        if (onRelease) onRelease();
    }
    std::string name;
    std::function<void()> onInit;
    std::function<void()> onRelease;
};

// The process registry also holds the toolkit's own module, whose Initialize
// creates the toolkit singletons; those need a private HOME and TMPDIR.
class LibModuleTest : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    // Runs after the test body's locals are gone, so a recording module still listed here would be
    // released through a dangling pointer. Tests may leave the registry initialised, but not their
    // modules registered.
    void TearDown() override {
        if (Registry()->IsInitialized()) Registry()->Release(false);
        g_events.clear();
    }
    // Asked for anew on each call, because the unload test destroys the registry and has a new one
    // made.
    static LibModuleManager* Registry() { return LibModuleManager::GetInstance(); }

    // Declared before wx, so it is set up first and torn down last: wx starts and ends within this
    // home.
    TestSupport::ScopedHome home;
    wxInitializer wx;
};

}  // namespace

TEST_F(LibModuleTest, LoadingTheFoundationRegistersOnlyTheToolkitModule) {
    ASSERT_NE(Registry(), nullptr);
    ASSERT_NE(pToolkitModuleInstance, nullptr);
    EXPECT_EQ(Registry()->GetModules(), std::vector<LibModule*>{pToolkitModuleInstance});
    EXPECT_EQ(Registry()->GetRegistrationCount(pToolkitModuleInstance), 1);
    EXPECT_FALSE(Registry()->IsInitialized());
}

TEST_F(LibModuleTest, InitialisesInRegistrationOrderAndReleasesInReverse) {
    RecordingModule a("a"), b("b"), c("c");
    Registry()->Register(&a);
    Registry()->Register(&b);
    Registry()->Register(&c);
    EXPECT_TRUE(g_events.empty()) << "nothing runs before Initialize";

    // The toolkit module is initialised in this pass too, but it does not record, so only a, b and
    // c show up in the log.
    Registry()->Initialize(false);
    EXPECT_TRUE(Registry()->IsInitialized());
    Registry()->Release(false);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init a", "init b", "init c", "release c", "release b",
                                                   "release a"}));

    // Not initialised any more: unregistering releases nothing.
    g_events.clear();
    Registry()->Unregister(&a);
    Registry()->Unregister(&b);
    Registry()->Unregister(&c);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(Registry()->GetModules(), std::vector<LibModule*>{pToolkitModuleInstance});
}

TEST_F(LibModuleTest, ModuleRegisteredAfterInitializeIsInitialisedOnceAtOnce) {
    Registry()->Initialize(false);
    RecordingModule late("late");
    Registry()->Register(&late);
    EXPECT_EQ(g_events, std::vector<std::string>{"init late"});

    // Unregistered while running: released at once and erased.
    Registry()->Unregister(&late);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init late", "release late"}));
    EXPECT_EQ(Registry()->GetRegistrationCount(&late), 0);
    // The release pass must not find the erased module: a second "release late" would make three
    // events.
    Registry()->Release(false);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(LibModuleTest, RegisteringTwiceNeedsTwoUnregistrations) {
    Registry()->Initialize(false);
    RecordingModule m("m");
    Registry()->Register(&m);
    Registry()->Register(&m);
    EXPECT_EQ(Registry()->GetRegistrationCount(&m), 2);

    // The registration count goes from 2 to 1 and the module keeps running; only the second call,
    // from 1 to 0, releases and erases it.
    Registry()->Unregister(&m);
    EXPECT_EQ(Registry()->GetRegistrationCount(&m), 1);
    EXPECT_EQ(g_events, std::vector<std::string>{"init m"});

    Registry()->Unregister(&m);
    EXPECT_EQ(Registry()->GetRegistrationCount(&m), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init m", "release m"}));
}

TEST_F(LibModuleTest, ModuleDroppedDuringReleaseIsReleasedOnceAndErasedAfterThePass) {
    // `owner` frees the last object of a plug-in whose module registered later,
    // which unregisters that module in the middle of the release pass.
    RecordingModule owner("owner"), plugin("plugin");
    // The pass runs backwards, so plugin has already been released when this hook runs. Unregister
    // takes its count from 1 to 0 without a second release, and the entry stays in the list until
    // the pass is over.
    owner.onRelease = [&] {
        Registry()->Unregister(&plugin);
        EXPECT_EQ(Registry()->GetModules().back(), &plugin) << "still listed while the pass runs";
    };
    Registry()->Register(&owner);
    Registry()->Initialize(false);
    // Registered after Initialize, so it is initialised at once and stands behind owner in the
    // list, which makes it the first to be released.
    Registry()->Register(&plugin);
    Registry()->Release(false);

    EXPECT_EQ(g_events, (std::vector<std::string>{"init owner", "init plugin", "release plugin", "release owner"}));
    EXPECT_EQ(Registry()->GetRegistrationCount(&plugin), 0);
    auto modules = Registry()->GetModules();
    EXPECT_EQ(std::count(modules.begin(), modules.end(), &plugin), 0);
    Registry()->Unregister(&owner);
}

// A plug-in unmapped, mapped again and unmapped again while the pass runs.
TEST_F(LibModuleTest, ModuleDroppedTwiceDuringOneReleasePassIsErasedOnce) {
    RecordingModule owner("owner"), plugin("plugin");
    // The count of plugin goes 1, 0, 1, 0 within the hook. Registering it in the middle of a
    // release pass must not initialise it again, and reaching 0 twice must not erase two entries,
    // or owner could go with it.
    owner.onRelease = [&] {
        Registry()->Unregister(&plugin);
        Registry()->Register(&plugin);
        Registry()->Unregister(&plugin);
    };
    Registry()->Register(&owner);
    Registry()->Initialize(false);
    Registry()->Register(&plugin);
    Registry()->Release(false);

    EXPECT_EQ(g_events, (std::vector<std::string>{"init owner", "init plugin", "release plugin", "release owner"}));
    EXPECT_EQ(Registry()->GetModules(), (std::vector<LibModule*>{pToolkitModuleInstance, &owner}));
    Registry()->Unregister(&owner);
}

TEST_F(LibModuleTest, ModuleRegisteredByAnotherModulesInitializeJoinsTheSamePass) {
    RecordingModule loader("loader"), loaded("loaded");
    // The list grows while Initialize is working through it. The module that was added must be
    // initialised exactly once, not by both the nested Register and the running pass.
    loader.onInit = [&] { Registry()->Register(&loaded); };
    Registry()->Register(&loader);
    Registry()->Initialize(false);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init loader", "init loaded"}));
    Registry()->Release(false);
    Registry()->Unregister(&loaded);
    Registry()->Unregister(&loader);
}

TEST_F(LibModuleTest, ReleaseThenInitializeInitialisesListedModulesAgain) {
    RecordingModule m("m");
    Registry()->Register(&m);
    Registry()->Initialize(false);
    // Release ends the modules but keeps their registrations, so the next Initialize starts m
    // again without another Register.
    Registry()->Release(false);
    Registry()->Initialize(false);
    Registry()->Release(false);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init m", "release m", "init m", "release m"}));
    Registry()->Unregister(&m);
}

TEST_F(LibModuleTest, UnregisteringAnUnknownModuleChangesNothing) {
    RecordingModule stranger("stranger");
    // Taken before Initialize, so the later comparison also shows that initialising leaves the
    // list as it was.
    auto before = Registry()->GetModules();
    Registry()->Initialize(false);
    Registry()->Unregister(&stranger);
    EXPECT_EQ(Registry()->GetModules(), before);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(LibModuleTest, AutoInitSpansItsLifetime) {
    RecordingModule m("m");
    Registry()->Register(&m);
    {
        // The inner block sets the lifetime: the constructor initialises the registry and the
        // destructor releases it. The registration of m is untouched by either and has to be
        // undone separately.
        Toolkit::LibModuleAutoInit init(false);
        EXPECT_TRUE(Registry()->IsInitialized());
        EXPECT_EQ(g_events, std::vector<std::string>{"init m"});
    }
    EXPECT_FALSE(Registry()->IsInitialized());
    EXPECT_EQ(g_events, (std::vector<std::string>{"init m", "release m"}));
    Registry()->Unregister(&m);
}

TEST_F(LibModuleTest, ToolkitModuleCreatesAndReleasesTheToolkitSingletons) {
    // A lambda, so that the same six questions are put afresh before, during and after
    // initialisation. The vectors compared with it have to change in length along with this list.
    auto all = [] {
        return std::vector<bool>{Toolkit::ILogger::HasInstance(),
                                 Toolkit::SystemInfo::GetInstance().IsValid(),
                                 Toolkit::Version::GetInstance().IsValid(),
                                 Toolkit::PathManager::GetInstance().IsValid(),
                                 Toolkit::RestartManagment::GetInstance().IsValid(),
                                 Toolkit::SingleApplicationInstance::GetInstance().IsValid()};
    };
    EXPECT_EQ(all(), std::vector<bool>(6, false));
    Registry()->Initialize(false);
    EXPECT_EQ(all(), std::vector<bool>(6, true));
    // Until a program installs its own, the process logger discards everything.
    EXPECT_NE(dynamic_cast<Toolkit::NullLogger*>(&Toolkit::ILogger::GetLogger()), nullptr);
    Registry()->Release(false);
    EXPECT_EQ(all(), std::vector<bool>(6, false));
}

TEST_F(LibModuleTest, UnloadingTheFoundationDestroysTheRegistry) {
    DllToolkitUnload();
    // EXPECT rather than ASSERT matters here: returning early would skip the load below and leave
    // TearDown and later tests with a null registry.
    EXPECT_EQ(LibModuleManager::GetInstance(), nullptr);
    EXPECT_EQ(pToolkitModuleInstance, nullptr);
    DllToolkitLoad();  // as a fresh mapping would
    ASSERT_NE(LibModuleManager::GetInstance(), nullptr);
    EXPECT_EQ(Registry()->GetModules(), std::vector<LibModule*>{pToolkitModuleInstance});
}

// A program ending without the modules' teardown runs the last writes of the
// modules still initialised, the last added first, once each; a released
// module's write is gone, and a module that adds twice keeps its last write.
TEST(LastWrites, RunEachInitialisedModulesWriteOnceLastAddedFirst) {
    std::vector<std::string> ran;
    // Only the addresses of these variables matter, as the keys that stand for modules; their
    // values are never read.
    int first = 0, second = 0, released = 0;
    Toolkit::LastWrites::Add(&first, [&] { ran.push_back("first, replaced"); });
    Toolkit::LastWrites::Add(&first, [&] { ran.push_back("first"); });
    Toolkit::LastWrites::Add(&released, [&] { ran.push_back("released"); });
    Toolkit::LastWrites::Add(&second, [&] { ran.push_back("second"); });
    Toolkit::LastWrites::Remove(&released);
    // Of four Adds, one was replaced and one removed, which leaves second and first, run in that
    // order.
    Toolkit::LastWrites::RunAll();
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), ran);
    // Run once: the program ends there.
    Toolkit::LastWrites::RunAll();
    EXPECT_EQ(2u, ran.size());
    // A write may remove and add writes (as a module released by it would)
    // without waiting on itself; what it adds is not run in the same pass.
    Toolkit::LastWrites::Add(&first, [&] {
        Toolkit::LastWrites::Remove(&second);
        Toolkit::LastWrites::Add(&second, [&] { ran.push_back("added while running"); });
    });
    Toolkit::LastWrites::RunAll();
    EXPECT_EQ(2u, ran.size());
    // The write added during the pass is still listed and refers to the local ran, so it must go
    // before this test returns; a later RunAll would otherwise use a destroyed vector.
    Toolkit::LastWrites::Remove(&second);
}
