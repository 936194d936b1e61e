/*
 * Feeds port, USB device, drive and request notifications straight to program and plugin start
 * events and checks what starts, what stops and which plugin entries are called. The fixture fills
 * three ports before each test, so a test names a port by its id alone; drive tests install a
 * detector with a fixed list first. Results are read from what the fake program and the plugins
 * leave behind, and from the captured log, as well as from the event's own counters. Since those
 * records grow during a test, expected counts are running totals, not counts per step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "LauncherFixture.h"
#include "portscan/Port.h"

using Detection::PortLocker;
using Detection::PortManager;
using Toolkit::smart_ptr;
using W = TString<wchar_t>;

namespace {

// Both modem paths contain VID_ABCD&PID_1234 and differ in the MI_ part, so one filter can take in
// both ports. MI_00 alone would also match kOther.
const W kModem0 = L"USB\\VID_ABCD&PID_1234&MI_00\\7_ttyACM0";
const W kModem2 = L"USB\\VID_ABCD&PID_1234&MI_02\\7_ttyACM1";
const W kOther = L"USB\\VID_0001&PID_0002&MI_00\\8_ttyUSB0";

// Drives as another platform's back-end would report them.
class FixedDriveDetector : public DriveDetector {
public:
    explicit FixedDriveDetector(const DriveMap& drives) : m_fixed(drives) {}

protected:
    // Copies instead of moving, so a later refresh finds the same list in m_fixed.
    void FindDrives() override { m_drives = m_fixed; }

private:
    DriveMap m_fixed;
};

class RulesTest : public ::testing::Test, public LauncherFixture {
protected:
    void SetUp() override {
        // Must come before Present(), which locks ports that belong to the manager.
        PortManager::CreateInstance();
        Present(1, kModem0);
        Present(2, kModem2);
        Present(3, kOther);
        // Set before a test body loads any plugin; PluginCalls() reads the same path.
        setenv("LAUNCHER_EXAMPLE_LOG", (m_log / "plugin.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LAUNCHER_EXAMPLE_LOG");
        DriveDetector::ReleaseInstance();
        PortManager::ReleaseInstance();
    }
    static void Present(uint16_t id, const W& path) {
        // The lock is held to the end of the function, so the presence flag and the path change
        // together.
        PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->status.present = true;
        locker.GetPort()->status.instancePath = path;
    }
    static void UseDrives(const DriveDetector::DriveMap& drives) {
        // The case table calls this repeatedly within one test, so each call has to put a new
        // detector in place. The list sits only in m_fixed until FindDrives() runs, hence the
        // refresh.
        DriveDetector::CreateInstance(smart_ptr<DriveDetector>(new FixedDriveDetector(drives)));
        DriveDetector::GetInstance()->Refresh();
    }
    static smart_ptr<PosixApplicationStartEvent> Program(const smart_ptr<AppConf>& entry) {
        StartTiming timing;
        timing.termWaitMs = 600;
        return smart_ptr<PosixApplicationStartEvent>(new PosixApplicationStartEvent(entry, timing));
    }
    std::string PluginCalls() { return TestSupport::ReadFile(m_log / "plugin.log"); }
    // An empty modems list makes the plugin unfiltered: it takes every port and gets no call after
    // the last one goes.
    smart_ptr<PluginStartEvent> Plugin(const std::string& file, const AppConf::StringList& modems) {
        auto entry = Entry(std::string(AUTORUN_PLUGINS_DIR) + "/" + file);
        entry->m_modems = modems;
        return smart_ptr<PluginStartEvent>(new PluginStartEvent(entry, m_record));
    }

    // The path given here comes back as the first argument in each line of the plugin's log.
    smart_ptr<Launcher::ConfigurationRecord> m_record{new Launcher::ConfigurationRecord(L"/opt/launcher/bin")};
};

}  // namespace

TEST_F(RulesTest, FilteredProgramRunsWhileAnyMatchingPortIsPresent) {
    auto entry = Entry(Fake("fakeapp"));
    entry->m_modems = {L"vid_abcd&pid_1234"};
    auto event = Program(entry);

    // Port 3 does not match the filter and is not counted. Port 1 is reported twice but counts
    // once, so ports 1 and 2 give a count of 2 and a single start.
    event->OnPortFound(3);
    EXPECT_EQ(0u, event->GetPortCount());
    event->OnPortFound(1);
    event->OnPortFound(1);
    event->OnPortFound(2);
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    EXPECT_EQ(2u, event->GetPortCount());
    EXPECT_EQ(1u, Started("fakeapp").size());
    const pid_t pid = Started("fakeapp")[0];

    // Losing the uncounted port 3 changes nothing and losing port 1 leaves one port, so the
    // program must survive both. Only the loss of port 2 brings the count to 0.
    event->OnPortLost(3);
    event->OnPortLost(1);
    EXPECT_FALSE(GotTerm("fakeapp", pid));
    EXPECT_TRUE(event->IsApplicationRunning());
    event->OnPortLost(2);
    EXPECT_TRUE(GotTerm("fakeapp", pid));
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ(0u, event->GetPortCount());

    // Plugged again: started again.
    event->OnPortFound(2);
    EXPECT_TRUE(WaitStarted("fakeapp", 2));
}

TEST_F(RulesTest, UnfilteredProgramStartsOnAnyPortAndIsNeverStoppedByThem) {
    auto event = Program(Entry(Fake("fakeapp")));
    event->OnPortFound(3);
    event->OnPortFound(1);
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    EXPECT_EQ(2u, event->GetPortCount());
    // The count falls to 0 here as well, but without a filter that is no reason to stop the
    // program.
    event->OnPortLost(3);
    event->OnPortLost(1);
    event->OnUsbDeviceLost(L"USB\\VID_ABCD");
    event->OnDriveLost(L"/media/stick");
    EXPECT_EQ(0u, event->GetPortCount());
    EXPECT_TRUE(event->IsApplicationRunning());
    EXPECT_FALSE(GotTerm("fakeapp", Started("fakeapp")[0]));
}

TEST_F(RulesTest, UsbDevicesAreCountedAndTheLastOneStopsTheProgram) {
    auto entry = Entry(Fake("fakeapp"));
    entry->m_devices = {L"VID_ABCD"};
    auto event = Program(entry);
    event->OnUsbDeviceFound(L"USB\\VID_0001&PID_0002");
    EXPECT_TRUE(Started("fakeapp").empty());
    // The two paths differ only in their last part, yet count as two devices: the second starts
    // nothing new, and the first loss leaves one device holding the program.
    event->OnUsbDeviceFound(L"USB\\VID_ABCD&PID_1234\\1");
    event->OnUsbDeviceFound(L"USB\\VID_ABCD&PID_1234\\2");
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    const pid_t pid = Started("fakeapp")[0];
    event->OnUsbDeviceLost(L"USB\\VID_ABCD&PID_1234\\1");
    EXPECT_FALSE(GotTerm("fakeapp", pid));
    event->OnUsbDeviceLost(L"USB\\VID_ABCD&PID_1234\\2");
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ(1u, Started("fakeapp").size());
}

TEST_F(RulesTest, RequestsStartFilteredProgramsOnlyForAListedDrive) {
    const DriveDetector::DriveMap drives = {{L"/media/other", L"IDE\\DISK&VEN_NONE"},
                                            {L"/media/stick", L"USBSTOR\\DISK&VEN_ACME&PROD_STICK"}};
    // A trailing slash is dropped before the drive is looked up, and the command is matched
    // without regard to case. A request that names no drive takes the listed one that passes the
    // filter, /media/stick, although /media/other sorts first.
    struct Case {
        const wchar_t* request;
        bool withDrives;
        const char* argument;  // null: nothing starts
    } cases[] = {
        {L"IPC_STARTAPP#/media/stick/", true, "/media/stick\n"},
        {L"IPC_STARTAPP#/media/stick", true, "/media/stick\n"},
        {L"IPC_STARTAPP", true, "/media/stick\n"},
        {L"ipc_startapp#/media/stick", true, "/media/stick\n"},
        {L"IPC_STARTAPP#/media/unknown", true, nullptr},
        {L"IPC_STARTAPP#/", true, nullptr},
        {L"SOMETHING_ELSE#/media/stick", true, nullptr},
        // No drive back-end on this platform: a filtered program never starts.
        {L"IPC_STARTAPP", false, nullptr},
        {L"IPC_STARTAPP#/media/stick", false, nullptr},
    };
    // Starts add up over all cases, so each successful case expects one more than the last.
    size_t started = 0;
    for (const auto& c : cases) {
        if (c.withDrives)
            UseDrives(drives);
        else
            DriveDetector::CreateInstance();
        // %ms% is replaced by the drive's path, which the fake program then reports as its
        // argument.
        auto entry = Entry(Fake("fakeapp"), "%ms%");
        entry->m_drives = {L"ven_acme"};
        auto event = Program(entry);
        // The captured log is not cleared between cases, so only the growth from this value
        // counts.
        const size_t noDrive = m_capture->Count(L"No drive");
        event->OnExecute(c.request);
        if (c.argument) {
            ASSERT_TRUE(WaitStarted("fakeapp", ++started)) << c.request;
            EXPECT_EQ(c.argument, Arguments("fakeapp", event->GetChildPid())) << c.request;
            EXPECT_TRUE(event->DoStopApplication());
        } else {
            EXPECT_EQ(started, Started("fakeapp").size()) << c.request;
            // Only SOMETHING_ELSE begins with a capital S. It is no start request, so it logs
            // nothing, while each refused start request adds exactly one "No drive" message.
            EXPECT_EQ(c.request[0] == L'S' ? noDrive : noDrive + 1, m_capture->Count(L"No drive")) << c.request;
        }
    }
}

TEST_F(RulesTest, DriveFoundStartsForItAndItsLossStops) {
    UseDrives({{L"/media/stick", L"USBSTOR\\DISK&VEN_ACME"}, {L"/media/other", L"IDE\\DISK"}});
    auto entry = Entry(Fake("fakeapp"), "-mspath %ms%");
    entry->m_drives = {L"VEN_ACME"};
    auto event = Program(entry);

    event->OnDriveFound(L"/media/other");
    EXPECT_TRUE(Started("fakeapp").empty());
    event->OnDriveFound(L"/media/stick");
    ASSERT_TRUE(WaitStarted("fakeapp", 1));
    const pid_t pid = Started("fakeapp")[0];
    EXPECT_EQ("-mspath\n/media/stick\n", Arguments("fakeapp", pid));
    EXPECT_EQ(W(L"/media/stick"), event->GetDrive());
    EXPECT_TRUE(m_capture->Has(L"F /media/stick"));

    // Losing a drive the program was not started for leaves it running; losing its own drive stops
    // it and clears GetDrive().
    event->OnDriveLost(L"/media/other");
    EXPECT_FALSE(GotTerm("fakeapp", pid));
    event->OnDriveLost(L"/media/stick");
    EXPECT_TRUE(Gone(pid));
    EXPECT_TRUE(event->GetDrive().empty());
}

TEST_F(RulesTest, UnfilteredPluginIsCalledBeforeForEveryNewPortAndRequestButNeverAfter) {
    auto event = Plugin("ExampleLauncher.plugin", {});
    ASSERT_TRUE(event->GetPlugin().IsLoaded());
    event->OnPortFound(1);
    event->OnPortFound(1);
    event->OnPortFound(2);
    event->OnExecute(L"IPC_STARTAPP");
    event->OnPortLost(1);
    event->OnPortLost(2);
    // The three lines stand for port 1, port 2 and the request. The repeated report of port 1 adds
    // none, and the two losses cause no DoAfter.
    EXPECT_EQ("DoBefore /opt/launcher/bin 0\nDoBefore /opt/launcher/bin 0\nDoBefore /opt/launcher/bin 0\n",
              PluginCalls());
    EXPECT_EQ(3u, m_capture->Count(L"Starting : "));
}

TEST_F(RulesTest, FilteredPluginIsCalledAfterWhenItsLastPortGoes) {
    // The filter ends in MI_0, so it matches both MI_00 and MI_02 but not port 3, whose vendor
    // part differs. DoAfter is due only at the second loss, when no matching port is left.
    auto event = Plugin("ExampleLauncher.plugin", {L"VID_ABCD&PID_1234&MI_0"});
    event->OnPortFound(3);
    event->OnPortFound(1);
    event->OnPortFound(2);
    event->OnPortLost(1);
    event->OnPortLost(2);
    EXPECT_EQ("DoBefore /opt/launcher/bin 0\nDoBefore /opt/launcher/bin 0\nDoAfter /opt/launcher/bin 0\n",
              PluginCalls());
}

TEST_F(RulesTest, PluginWithoutAnEntryOrLibraryHasThoseCallsSkipped) {
    auto beforeOnly = Plugin("BeforeOnlyLauncher.plugin", {L"MI_00"});
    ASSERT_TRUE(beforeOnly->GetPlugin().IsLoaded());
    EXPECT_TRUE(beforeOnly->GetPlugin().HasBefore());
    EXPECT_FALSE(beforeOnly->GetPlugin().HasAfter());
    // The loss would call DoAfter, but this library has none, so the log keeps its single line.
    beforeOnly->OnPortFound(1);
    beforeOnly->OnPortLost(1);
    EXPECT_EQ("DoBefore /opt/launcher/bin 0\n", PluginCalls());

    auto missing = Plugin("NoSuchLauncher.plugin", {});
    EXPECT_FALSE(missing->GetPlugin().IsLoaded());
    // With no library loaded, ports and requests are accepted without a call, and the log stays as
    // the first plugin left it.
    missing->OnPortFound(2);
    missing->OnExecute(L"IPC_STARTAPP");
    EXPECT_EQ("DoBefore /opt/launcher/bin 0\n", PluginCalls());
}
