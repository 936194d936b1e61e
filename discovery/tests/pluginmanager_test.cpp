/*
 * Checks that discovery plug-ins are loaded from a directory, offered to callers and removed from
 * the process again. The fixture creates the singletons and points the resource path at the test
 * plug-ins; the tests then drive the plug-in manager directly or through DiscoveryControl. What
 * the manager reports is compared with what the dynamic loader still holds, so objects made by a
 * plug-in have to be dropped before the library is unloaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "DetectionFixture.h"
#include "portscan/Checking.h"
#include "portscan/Discovery.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/Port.h"

using namespace Detection;
using namespace DetectionTest;

namespace {

// Test plug-ins built into <dir>/plugins: AlphaDiscovery (good), BrokenDiscovery
// (factory refuses), NoEntryDiscovery (no factory) and Alpha.plugin (name does
// not match the pattern).
const std::string kRessources = TEST_PLUGIN_RESSOURCES;

// RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never loads
// it.
bool Mapped(const char* name) {
    void* h = dlopen((kRessources + "/plugins/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD; without this dlclose the probe
    // itself would keep the plug-in mapped and the later checks for unloading would fail.
    if (h) dlclose(h);
    return h != nullptr;
}

class PluginManagerTest : public PathsFixture {
protected:
    void SetUp() override {
        UsePaths();
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(kRessources));
        PortManager::CreateInstance();
        DiscoveryPluginManager::CreateInstance();
        Discovery::CreateInstance();
        Checking::CreateInstance();
        DiscoveryControl::CreateInstance();
        // Nothing to watch or enumerate on this machine but the test plug-in.
        setenv("MOBILEDASH_DEVICE_ROOT", m_dev.Path().c_str(), 1);
    }
    // Releases the singletons in the reverse order of their creation, and the base fixture last.
    void TearDown() override {
        DiscoveryControl::ReleaseInstance();
        Checking::ReleaseInstance();
        Discovery::ReleaseInstance();
        DiscoveryPluginManager::ReleaseInstance();
        PortManager::ReleaseInstance();
        unsetenv("MOBILEDASH_DEVICE_ROOT");
        PathsFixture::TearDown();
    }
    TestSupport::TempDir m_dev;
};

}  // namespace

TEST_F(PluginManagerTest, LoadsOnlyMatchingPluginsThatMakeAnObjectAndUnloadsThemAgain) {
    Toolkit::smart_ptr<DiscoveryPluginManager> manager = DiscoveryPluginManager::GetInstance();
    manager->Load();
    EXPECT_EQ(1u, manager->GetDiscoverers().size());
    EXPECT_EQ(1u, manager->GetCheckers().size());
    // 0x100 is the value NoPorts hands to its base class, so the entry is the test plug-in's own
    // discoverer.
    EXPECT_EQ(0x100u, manager->GetDiscoverers()[0]->GetConfiguration());
    EXPECT_TRUE(Mapped("AlphaDiscovery.plugin"));
    EXPECT_FALSE(Mapped("BrokenDiscovery.plugin"));
    EXPECT_FALSE(Mapped("NoEntryDiscovery.plugin"));
    EXPECT_FALSE(Mapped("Alpha.plugin"));
    manager->Unload();
    EXPECT_TRUE(manager->GetDiscoverers().empty());
    EXPECT_TRUE(manager->GetCheckers().empty());
    EXPECT_FALSE(Mapped("AlphaDiscovery.plugin"));
}

TEST_F(PluginManagerTest, EmptyDirectoryLoadsNothing) {
    TestSupport::TempDir empty;
    // Replaces the path set in SetUp, so the load looks in a directory without any plug-ins.
    Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(Wide(empty.Path()));
    DiscoveryPluginManager::GetInstance()->Load();
    EXPECT_TRUE(DiscoveryPluginManager::GetInstance()->GetDiscoverers().empty());
    EXPECT_TRUE(DiscoveryPluginManager::GetInstance()->GetCheckers().empty());
}

TEST_F(PluginManagerTest, CheckerIsChosenByProtocolAndStartMask) {
    Toolkit::smart_ptr<DiscoveryControl> control = DiscoveryControl::GetInstance();
    // Stopped: mask 0, no checker takes part.
    DiscoveryPluginManager::GetInstance()->Load();
    EXPECT_FALSE(IChecker::CreateInstance(PortProtocolAT).IsValid());
    DiscoveryPluginManager::GetInstance()->Unload();

    // 0x30000 is 0x10000 | 0x20000 and so contains the checker's bit 0x20000.
    control->Start(0x30000);
    Toolkit::smart_ptr<IChecker> checker = IChecker::CreateInstance(PortProtocolAT);
    ASSERT_TRUE(checker.IsValid());
    // A new checker, not the prototype.
    EXPECT_NE(DiscoveryPluginManager::GetInstance()->GetCheckers()[0].Get(), checker.Get());
    // The mask still admits the checker here, so it is the protocol alone that rules it out.
    EXPECT_FALSE(IChecker::CreateInstance(PortProtocolNone).IsValid());
    // Starting again changes nothing, the mask stays.
    control->Start(0x10000);
    EXPECT_EQ(0x30000u, control->GetConfiguration());
    // The checker's code, its destructor included, lives in the plug-in. The last reference must
    // go before Stop unmaps the library, or releasing it later would jump into unmapped memory.
    checker = Toolkit::smart_ptr<IChecker>();
    control->Stop();
    EXPECT_FALSE(control->IsStarted());
    EXPECT_FALSE(Mapped("AlphaDiscovery.plugin"));

    control->Start(0x10000);  // without the checker's bit 0x20000
    EXPECT_FALSE(IChecker::CreateInstance(PortProtocolAT).IsValid());
    control->Stop();
}

TEST_F(PluginManagerTest, StartWithMaskZeroLeavesDiscoveryStopped) {
    Toolkit::smart_ptr<DiscoveryControl> control = DiscoveryControl::GetInstance();
    control->Start(0);
    // Mask 0 is the stopped state, so Start(0) must leave neither objects nor a mapped library
    // behind.
    EXPECT_FALSE(control->IsStarted());
    EXPECT_TRUE(DiscoveryPluginManager::GetInstance()->GetDiscoverers().empty());
    EXPECT_FALSE(Mapped("AlphaDiscovery.plugin"));
    // A real start afterwards still works and can be stopped.
    control->Start(0x100);
    EXPECT_TRUE(Mapped("AlphaDiscovery.plugin"));
    control->Stop();
    EXPECT_FALSE(Mapped("AlphaDiscovery.plugin"));
}
