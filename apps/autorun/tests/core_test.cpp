/*
 * Tests AppStartCore: the request a second launcher sends, when programs start without waiting,
 * and how found and lost ports reach the start events built from an appstart.ini. The fixture
 * creates the shared detectors and fills in port 1 by hand, so reporting that number to the
 * discovery is enough to match a filter. The last test stands apart from the fixture and checks
 * which plug-in files are loaded, by varying the modes and the owner of a copied library.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LauncherFixture.h"
#include "autorun/AppStartCore.h"
#include "autorun/LauncherPlugin.h"
#include "portscan/Port.h"
#include "toolkit/UTF8.h"

using Detection::DiscoveryControl;
using Detection::PortLocker;
using Detection::PortManager;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;

namespace {

class CoreTest : public ::testing::Test, public LauncherFixture {
protected:
    void SetUp() override {
        PortManager::CreateInstance();
        DiscoveryControl::CreateInstance();
        DriveDetector::CreateInstance();
        // The example plug-in logs to this file, which the port test reads back to see its calls.
        setenv("LAUNCHER_EXAMPLE_LOG", (m_log / "plugin.log").c_str(), 1);
        // The locker goes out of scope at the end of SetUp, so the port is free again before a
        // test reports it.
        PortLocker locker(1, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.present = true;
        // The ids are in upper case here while the configurations say vid_abcd, so a match also
        // shows that case is ignored.
        locker.GetPort()->status.instancePath = L"USB\\VID_ABCD&PID_1234&MI_00\\7_ttyACM0";
    }
    // Releases the instances in the reverse of the order in which SetUp created them.
    void TearDown() override {
        unsetenv("LAUNCHER_EXAMPLE_LOG");
        DriveDetector::ReleaseInstance();
        DiscoveryControl::ReleaseInstance();
        PortManager::ReleaseInstance();
    }
    // Writes the ini before building the configuration that reads its folder. Called again, as in
    // a loop over cases, it replaces the ini of the case before.
    smart_ptr<AppStartConfiguration> Configuration(const std::string& ini) {
        TestSupport::WriteFile(m_conf / "appstart.ini", ini);
        LauncherPaths paths;
        paths.applicationPath = Wide(m_bin.Path());
        paths.pluginsPath = Wide(AUTORUN_PLUGINS_DIR);
        paths.configurationPath = Wide(m_conf.Path());
        return smart_ptr<AppStartConfiguration>(new AppStartConfiguration(W(), paths));
    }
    // This path comes back in the plug-in's log lines, as in "DoBefore /opt/launcher/bin 0".
    smart_ptr<Launcher::ConfigurationRecord> m_record{new Launcher::ConfigurationRecord(L"/opt/launcher/bin")};
    TestSupport::TempDir m_conf{"autorun-conf"};
};

}  // namespace

// The drive is appended after "#" only when a run is asked for. With run and "/media/stick/" the
// request is "IPC_STARTAPP#/media/stick/"; without run the drive is dropped and the request is
// empty.
TEST(RequestTest, SecondLauncherHandsOverWhatItWasAskedFor) {
    struct Case {
        bool run;
        const wchar_t* value;
        const wchar_t* request;
    } cases[] = {
        {false, L"", L""},
        {false, L"/media/stick", L""},
        {true, L"", L"IPC_STARTAPP"},
        {true, L"/media/stick/", L"IPC_STARTAPP#/media/stick/"},
    };
    for (const auto& c : cases) EXPECT_EQ(W(c.request), AppStartCore::MakeRequest(c.run, c.value)) << c.value;
}

// A filter counts only on an application: mod_1 under plg_1 leaves the answer false, drv_1 under
// app_2 makes it true. An explicit run gives true even for an empty ini.
TEST_F(CoreTest, ImmediateStartWhenAskedOrWhenAnyApplicationIsFiltered) {
    struct Case {
        const char* ini;
        bool withoutRun;
    } cases[] = {
        {"", false},
        {"[app_1]\nexec=a\n[plg_1]\nexec=ExampleLauncher.plugin\nmod_1=x\n", false},
        {"[app_1]\nexec=a\n[app_2]\nexec=b\ndrv_1=usbstor\n", true},
    };
    for (const auto& c : cases) {
        AppStartCore core(Configuration(c.ini), m_record);
        EXPECT_EQ(c.withoutRun, core.NeedsImmediateStart(false)) << c.ini;
        EXPECT_TRUE(core.NeedsImmediateStart(true)) << c.ini;
    }
}

TEST_F(CoreTest, PortsReachEveryStartEventThroughDiscoveryUntilDetached) {
    Fake("fakeapp");
    AppStartCore core(Configuration("[app_1]\nexec=fakeapp\nmod_1=vid_abcd\n"
                                    "[plg_1]\nexec=ExampleLauncher.plugin\nmod_1=vid_abcd\n"),
                      m_record);
    // One event for the app_ section and one for the plg_ section.
    ASSERT_EQ(2u, core.GetStartEvents().size());
    core.Attach(DiscoveryControl::GetInstance(), smart_ptr<Toolkit::IPCServer>(), DriveDetector::GetInstance(),
                smart_ptr<UsbDetector>());

    DiscoveryControl::GetInstance()->OnPortFound(1);
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    const pid_t pid = Started("fakeapp")[0];
    DiscoveryControl::GetInstance()->OnPortLost(1);
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ("DoBefore /opt/launcher/bin 0\nDoAfter /opt/launcher/bin 0\n",
              TestSupport::ReadFile(m_log / "plugin.log"));

    core.Detach();
    DiscoveryControl::GetInstance()->OnPortFound(1);
    // The first run is still counted although its process is gone, so a count of 1 means that
    // nothing new was started after Detach.
    EXPECT_EQ(1u, Started("fakeapp").size());
    EXPECT_EQ(0u, core.GetStartEvents()[0]->GetPortCount());
}

// StartNow has no drive to offer, so the entry with drv_1 is skipped with a "No drive" message
// while the unfiltered one starts.
TEST_F(CoreTest, StartNowStartsUnfilteredProgramsAndFilteredOnesOnlyForADrive) {
    Fake("fakeapp");
    Fake("stubborn");
    AppStartCore core(Configuration("[app_1]\nexec=stubborn\ndrv_1=usbstor\n[app_2]\nexec=fakeapp\n"), m_record);
    ASSERT_TRUE(core.NeedsImmediateStart(false));
    core.StartNow();
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    EXPECT_TRUE(Started("stubborn").empty());
    EXPECT_TRUE(m_capture->Has(L"No drive"));
}

// The launcher's plug-in runs with the user's rights: a library another
// user could have put or changed is not loaded.
TEST(LauncherPluginTrust, ALibraryAnotherUserCouldChangeIsNotLoaded) {
    ASSERT_EQ(0u, geteuid()) << "needs root to act as a second user";
    const passwd* other = getpwnam("nobody");
    ASSERT_NE(nullptr, other);
    // Each refused row differs from the first in a single respect, so a failure points at one
    // check. A folder open to all is enough to refuse an untouched file, since the file in it
    // could be replaced.
    struct Case {
        const char* what;
        mode_t folder, file;
        bool foreign;
        bool loaded;
    } cases[] = {
        {"own folder and file", 0755, 0644, false, true},
        {"folder writable by all", 0777, 0644, false, false},
        {"file writable by the group", 0755, 0664, false, false},
        {"file of another user", 0755, 0644, true, false},
    };
    for (const auto& c : cases) {
        TestSupport::TempDir dir("launcher-trust");
        const std::string file = dir / "ExampleLauncher.plugin";
        TestSupport::WriteFile(file, TestSupport::ReadFile(AUTORUN_PLUGINS_DIR "/ExampleLauncher.plugin"));
        // The modes are set by chmod because those given at creation are cut by the umask: with
        // 022, a wanted 0664 would become 0644.
        ASSERT_EQ(0, chmod(dir.Path().c_str(), c.folder));
        ASSERT_EQ(0, chmod(file.c_str(), c.file));
        if (c.foreign) {
            // Mode 0644 still lets the owner write, so the new owner alone must lead to refusal.
            ASSERT_EQ(0, chown(file.c_str(), other->pw_uid, other->pw_gid));
        }
        Launcher::Plugin plugin(Toolkit::UTF8::ToUNICODE(file));
        EXPECT_EQ(c.loaded, plugin.IsLoaded()) << c.what;
    }
}
