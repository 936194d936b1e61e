/*
 * Tests port discovery from host notification to announcement, against a fake sysfs tree and a
 * temporary device directory. The plain tests call the notification listener and the instance path
 * helpers directly. The fixture tests first describe devices in the parent, then run discovery in
 * a child that sees the tree as /sys. There a listener is registered, DiscoveryControl starts the
 * scan, and the test polls counts of found and lost calls as well as the port records. The
 * singletons must exist before the start, and the tests stop discovery before the singletons are
 * released.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sysfs/libsysfs.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "DetectionFixture.h"
#include "portscan/Checking.h"
#include "portscan/Discovery.h"
#include "portscan/DiscoveryControl.h"
#include "portscan/DiscoveryPluginManager.h"
#include "portscan/HostNotification.h"
#include "portscan/Plugin.h"
#include "testsupport/FakeSysfs.h"
#include "testsupport/ModemSim.h"
#include "toolkit/Inotify.h"

using namespace Detection;
using namespace DetectionTest;
using TestSupport::WaitFor;

namespace {

// Records what reaches an application listener.
class Recorder : public DiscoveryEvent {
public:
    // Callbacks may arrive on another thread while the test polls, so both vectors are touched
    // only under the mutex.
    void OnPortFound(uint16_t id) override {
        std::lock_guard<std::mutex> l(m);
        found.push_back(id);
    }
    void OnPortLost(uint16_t id) override {
        std::lock_guard<std::mutex> l(m);
        lost.push_back(id);
    }
    // Returns how often the id was announced, not just whether it was, so a test can tell a
    // repeated announcement from a single one.
    size_t Found(uint16_t id) {
        std::lock_guard<std::mutex> l(m);
        return std::count(found.begin(), found.end(), id);
    }
    size_t Lost(uint16_t id) {
        std::lock_guard<std::mutex> l(m);
        return std::count(lost.begin(), lost.end(), id);
    }
    std::mutex m;
    std::vector<uint16_t> found, lost;
};

class Counter : public HostOSNotificationListenerEvent {
public:
    // Atomic because the listener's thread increments the count while the test thread reads it.
    void NeedRescan() override { ++count; }
    std::atomic<int> count{0};
};

// Builds the path expected for the sample modem: number 0, node "usb0" and mi "04" give
// USB\VID_ABCD&PID_1234&MI_04\0_usb0. The mi text is inserted as given, so callers pass two
// upper-case hex digits.
W Instance(unsigned number, const char* node, const char* mi) {
    return W(L"USB\\VID_ABCD&PID_1234&MI_") + Wide(mi) + L"\\" + W(std::to_wstring(number)) + L"_" + Wide(node);
}

// Returns a copy made while the locker still holds the port, so callers can read the fields
// afterwards without a lock. The copy is a snapshot: call again to see a later change.
Port Record(uint16_t id) {
    PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
    return *locker.GetPort();
}

// The discovery singletons of the library, as its module makes them.
struct Singletons {
    Singletons() {
        PortManager::CreateInstance();
        DiscoveryPluginManager::CreateInstance();
        Discovery::CreateInstance();
        Checking::CreateInstance();
        DiscoveryControl::CreateInstance();
    }
    // Releases in the reverse order of creation, so the control goes first and the port manager,
    // created before the others, goes last.
    ~Singletons() {
        DiscoveryControl::ReleaseInstance();
        Checking::ReleaseInstance();
        Discovery::ReleaseInstance();
        DiscoveryPluginManager::ReleaseInstance();
        PortManager::ReleaseInstance();
    }
};

class DiscoveryTest : public FakeMachineFixture {
protected:
    // Runs `body` with the fake tree as /sys and fails the test when the child does.
    void InNamespace(const std::function<void()>& body) {
        // Test failures are recorded in the child's memory, where the parent cannot see them, so
        // the exit code carries them back. A failed ASSERT returns only from `body`, and this
        // lambda still runs on to report it.
        int rc = m_sysfs.RunWithSysfs([&] {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(0, rc) << "failures reported by the child above";
    }
};

}  // namespace

TEST(HostNotification, NodesCreatedTogetherGiveOneRescan) {
    TestSupport::TempDir dir;
    // The listener takes its directory from this variable, so it has to be set before
    // CreateInstance.
    setenv("MOBILEDASH_DEVICE_ROOT", dir.Path().c_str(), 1);
    Toolkit::smart_ptr<HostOSNotificationListener> listener = HostOSNotificationListener::CreateInstance();
    Toolkit::smart_ptr<Counter> a(new Counter), b(new Counter);
    listener->AddListener(a.StaticCast<HostOSNotificationListenerEvent>());
    listener->AddListener(b.StaticCast<HostOSNotificationListenerEvent>());
    // Created before the thread runs, the three events wait in one kernel batch.
    for (const char* n : {"ttyACM0", "ttyACM1", "ttyUSB0"}) TestSupport::WriteFile(dir / n, "");
    // The new directory falls into the same batch as the files, so the expected count stays at 1.
    // It also provides the place for the unwatched file below.
    mkdir((dir / "sub").c_str(), 0755);
    listener->Run();
    ASSERT_TRUE(WaitFor([&] { return a->count == 1 && b->count == 1; }));
    // A file in a subdirectory and a change of attributes are not watched.
    TestSupport::WriteFile(dir / "sub/ttyACM9", "");
    chmod((dir / "ttyACM0").c_str(), 0600);
    // Of the three changes made since the first count, only this removal from the watched
    // directory should raise it to 2.
    unlink((dir / "ttyACM1").c_str());
    ASSERT_TRUE(WaitFor([&] { return a->count == 2; }));
    // The wait above ends the moment the count reaches 2. The pause gives a surplus notification
    // time to arrive before the exact counts are checked.
    Toolkit::Thread::Sleep(300);
    EXPECT_EQ(2, a->count.load());
    EXPECT_EQ(2, b->count.load());
    // Drops the test's reference here, because at the end of the scope `a` and `b`, declared
    // later, would be destroyed before the listener.
    listener = Toolkit::smart_ptr<HostOSNotificationListener>();
    unsetenv("MOBILEDASH_DEVICE_ROOT");
}

TEST(HostNotification, MissingDirectoryThrows) {
    setenv("MOBILEDASH_DEVICE_ROOT", "/nonexistent/dev", 1);
    EXPECT_THROW(HostOSNotificationListener::CreateInstance(), Toolkit::InotifyException);
    unsetenv("MOBILEDASH_DEVICE_ROOT");
}

TEST(InstancePath, MadeFromIdsAndCutBackToTheDeviceRoot) {
    W path;
    // Short ids are padded and written in upper case: product 0x3c becomes 003C and interface 0xa
    // becomes 0A.
    IDiscoverer::MakeUsbDeviceInstancePath(path, 0x1a2b, 0x3c, 0xa, L"42496_ttyACM0");
    EXPECT_EQ(W(L"USB\\VID_1A2B&PID_003C&MI_0A\\42496_ttyACM0"), path);
    struct Case {
        const wchar_t *path, *root;
    } cases[] = {
        {L"USB\\VID_1234&PID_5678&MI_00\\42496_ttyACM0", L"VID_1234&PID_5678"},
        {L"usb\\vid_1234&pid_5678\\x", L"VID_1234&PID_5678"},
        {L"USB\\VID_1234&PID_5678", L"VID_1234&PID_5678"},
        {L"USB\\VID_1234", L""},
        {L"/dev/ttyS0", L""},
    };
    // The root keeps only the vendor and product part, in upper case, without bus, interface or
    // tail. A path that lacks the product or has no USB fields gives an empty string, not a
    // partial id.
    for (const auto& c : cases) {
        W id;
        IDiscoverer::GetDeviceRootIdentifier(c.path, id);
        EXPECT_EQ(W(c.root), id) << Narrow(c.path);
    }
}

TEST(InstancePath, DeviceNumberUsesTheFullMinor) {
    // Built the way libsysfs hands class-device attributes over.
    auto attribute = [](const char* name, const char* value) {
        // The struct and its value are allocated with the C functions because the list's delete
        // callback releases both with free.
        auto* a = static_cast<sysfs_attribute*>(calloc(1, sizeof(sysfs_attribute)));
        strcpy(a->name, name);
        a->value = strdup(value);
        return a;
    };
    dlist* list = dlist_new_with_delete(sizeof(sysfs_attribute), [](void* p) {
        free(static_cast<sysfs_attribute*>(p)->value);
        free(p);
    });
    // This entry comes first and also holds a major number, so the lookup has to choose the
    // attribute by its name, "dev", and not by position.
    dlist_push(list, attribute("uevent", "MAJOR=188\n"));
    sysfs_attribute* dev = attribute("dev", "188:300\n");
    dlist_push(list, dev);
    // Minor 300 is 0x12C and does not fit in eight bits. makedev(188, 300) moves the high part up
    // and gives 0x10BC2C, while the plain shift on the next line lets it run into the major and
    // gives 0xBD2C.
    EXPECT_EQ(static_cast<unsigned>(makedev(188, 300)), IDiscoverer::GetDeviceNumber(list));
    EXPECT_NE(static_cast<unsigned>(188 << 8 | 300), IDiscoverer::GetDeviceNumber(list));
    // The delete callback frees only the value present at the end, so the old string is freed
    // before it is replaced. The new one has no colon and therefore no minor, which must read as
    // 0.
    free(dev->value);
    dev->value = strdup("166\n");
    EXPECT_EQ(0u, IDiscoverer::GetDeviceNumber(list));
    dlist_destroy(list);
}

TEST_F(DiscoveryTest, SerialAndNetworkPortsAreFoundDecoratedAndKeepTheirIds) {
    TestSupport::ModemSim sim;
    ASSERT_TRUE(sim.Start());
    unsigned major = 0, minor = 0;
    // The numbers are taken from existing devices, so that each sysfs entry agrees with the node
    // that is linked into the fake device directory further down.
    ASSERT_TRUE(TestSupport::DeviceNumbers(sim.Slave(), major, minor));
    unsigned nullMajor = 0, nullMinor = 0, zeroMajor = 0, zeroMinor = 0;
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/null", nullMajor, nullMinor));
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/zero", zeroMajor, zeroMinor));
    const unsigned acm0 = static_cast<unsigned>(makedev(major, minor));

    m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
    m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", major, minor);
    // Interface 1 is listed for another platform only; interface 10 is "0a" in sysfs.
    m_sysfs.AddUsbTty("1-1", 1, "ttyACM1", nullMajor, nullMinor);
    m_sysfs.AddUsbTty("1-1", 10, "ttyACM2", zeroMajor, zeroMinor);
    m_sysfs.AddUsbNet("1-1", 4, "usb0");
    // A virtual interface without a USB parent, which must not get a port id.
    m_sysfs.AddVirtualNet("lo");
    // A USB serial adapter on another driver, and a legacy port without a node.
    m_sysfs.AddUsbDevice("1-2", 0x1111, 0x2222);
    unsigned randomMajor = 0, randomMinor = 0;
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/urandom", randomMajor, randomMinor));
    m_sysfs.AddUsbTty("1-2", 0, "ttyUSB0", randomMajor, randomMinor, "pl2303");
    // No node is linked for this port, unlike ttyS0 below, so it must stay without an id.
    m_sysfs.AddPlatformTty("ttyS1", 4, 65);
    // A legacy port bound to serial8250 with a node: a COM port without USB ids.
    unsigned fullMajor = 0, fullMinor = 0;
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/full", fullMajor, fullMinor));
    m_sysfs.AddPlatformTty("ttyS0", fullMajor, fullMinor);
    m_dev.Link("ttyS0", "/dev/full");
    m_dev.Link("ttyACM0", sim.Slave());
    m_dev.Link("ttyACM1", "/dev/null");
    m_dev.Link("ttyACM2", "/dev/zero");
    m_dev.Link("ttyUSB0", "/dev/urandom");

    InNamespace([&] {
        Singletons s;
        Toolkit::smart_ptr<Recorder> app(new Recorder);
        // Registered before the start, so that announcements from the first scan are counted too.
        Discovery::GetInstance()->AddListener(app.StaticCast<DiscoveryEvent>());
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nDashboard);
        ASSERT_EQ(3u, DiscoveryPluginManager::GetInstance()->GetDiscoverers().size());

        // ids are handed out in enumeration order; find them by node.
        auto idOf = [](const W& node) -> uint16_t {
            // Id 0 serves as "not found", so the search begins at 1. Since it polls records and
            // not events, it can see a port before that port has been announced.
            for (uint16_t id = 1; id < 500; ++id)
                if (Record(id).status.devicePath == node) return id;
            return 0;
        };
        const W acm0Path = Wide(m_dev / "ttyACM0");
        ASSERT_TRUE(WaitFor([&] {
            return idOf(Wide("usb0")) != 0 && idOf(acm0Path) != 0 && idOf(Wide(m_dev / "ttyACM1")) != 0 &&
                   idOf(Wide(m_dev / "ttyACM2")) != 0;
        }));
        uint16_t id = idOf(acm0Path);
        // A separate wait, because the record can be filled in before the listener is called.
        ASSERT_TRUE(WaitFor([&] { return app->Found(id) == 1; }));

        Port p = Record(id);
        EXPECT_EQ(Instance(acm0, "ttyACM0", "00"), p.status.instancePath);
        EXPECT_EQ(PortKindModem, p.status.kind);
        EXPECT_TRUE(p.status.present);
        EXPECT_EQ(W(L"1-1"), p.status.parentPath);
        EXPECT_EQ(0x10201u, p.info.features);
        EXPECT_EQ(1u, p.info.transport);
        EXPECT_EQ(PortProtocolAT, p.info.protocol);
        ASSERT_EQ(3u, p.info.serialConfiguration.speeds.size());
        EXPECT_EQ(2000u, p.info.serialConfiguration.readtotaltimeoutconstant);

        Port acm1 = Record(idOf(Wide(m_dev / "ttyACM1")));
        // The tail is the device number in decimal followed by the node name. With /dev/null at
        // 1:3 the number is 259, which gives MI_01\259_ttyACM1.
        EXPECT_EQ(Instance(static_cast<unsigned>(makedev(nullMajor, nullMinor)), "ttyACM1", "01"),
                  acm1.status.instancePath);
        EXPECT_EQ(0u, acm1.info.features);  // its only row is another platform's
        Port acm2 = Record(idOf(Wide(m_dev / "ttyACM2")));
        EXPECT_EQ(Instance(static_cast<unsigned>(makedev(zeroMajor, zeroMinor)), "ttyACM2", "0A"),
                  acm2.status.instancePath);

        Port usb0 = Record(idOf(Wide("usb0")));
        EXPECT_EQ(PortKindNetwork, usb0.status.kind);
        // A network interface has no device number, so its tail starts with 0, and its device path
        // is the bare interface name.
        EXPECT_EQ(Instance(0, "usb0", "04"), usb0.status.instancePath);
        EXPECT_EQ(W(L"1-1"), usb0.status.parentPath);
        EXPECT_EQ(0x100000u, usb0.info.features);
        // The absent ports are checked only after the wait above has seen other ports appear,
        // since before any scan these checks would pass without proving anything.
        EXPECT_EQ(0, idOf(Wide("lo")));
        EXPECT_EQ(0, idOf(Wide(m_dev / "ttyUSB0")));
        EXPECT_EQ(0, idOf(Wide(m_dev / "ttyS1")));
        uint16_t com = 0;
        // ttyS0 is not part of the first wait, so it gets its own. The assignment inside the
        // condition keeps the id for the checks that follow.
        ASSERT_TRUE(WaitFor([&] { return (com = idOf(Wide(m_dev / "ttyS0"))) != 0; }));
        Port ttyS0 = Record(com);
        EXPECT_EQ(PortKindCom, ttyS0.status.kind);
        // Without USB ids the path is filled with zeros. The sample database has no row for that
        // device, so its features stay 0.
        EXPECT_EQ(W(L"USB\\VID_0000&PID_0000&MI_00\\") + W(std::to_wstring(makedev(fullMajor, fullMinor))) + L"_ttyS0",
                  ttyS0.status.instancePath);
        EXPECT_EQ(0u, ttyS0.info.features);

        // Unplugged: lost once; plugged again: the same id, found again.
        m_dev.Remove("ttyACM0");
        ASSERT_TRUE(WaitFor([&] { return app->Lost(id) == 1; }));
        // Losing a port clears its present flag but keeps the record, which is how the same id can
        // be given back when the node returns.
        EXPECT_FALSE(Record(id).status.present);
        m_dev.Link("ttyACM0", sim.Slave());
        ASSERT_TRUE(WaitFor([&] { return app->Found(id) == 2; }));
        EXPECT_EQ(id, idOf(acm0Path));
        EXPECT_EQ(1u, app->Lost(id));

        DiscoveryControl::GetInstance()->Stop();
        EXPECT_TRUE(DiscoveryPluginManager::GetInstance()->GetDiscoverers().empty());
        // Every port announced found is matched by a lost one when discovery stops.
        EXPECT_EQ(2u, app->Lost(id));
        // The lookup by path still works after the stop because the records keep their device
        // path.
        EXPECT_EQ(1u, app->Lost(idOf(Wide("usb0"))));
    });
}

TEST_F(DiscoveryTest, MissingDatabaseLeavesPortsUndecoratedAndDiscoveryRunning) {
    TestSupport::TempDir emptyConfig;
    // Set in the parent before the child runs, so discovery looks for its database in an empty
    // directory.
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(emptyConfig.Path()));
    m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
    // 1:3 is the number of /dev/null, to which the node is linked on the next line. As the only
    // port it takes id 1, which the checks below rely on.
    m_sysfs.AddUsbTty("1-1", 0, "ttyACM1", 1, 3);
    m_dev.Link("ttyACM1", "/dev/null");
    InNamespace([&] {
        Singletons s;
        Toolkit::smart_ptr<Recorder> app(new Recorder);
        Discovery::GetInstance()->AddListener(app.StaticCast<DiscoveryEvent>());
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nModemPorts);
        ASSERT_TRUE(WaitFor([&] { return app->Found(1) == 1; }));
        EXPECT_EQ(0u, Record(1).info.features);
        // Still scanning after the failure.
        m_dev.Remove("ttyACM1");
        ASSERT_TRUE(WaitFor([&] { return app->Lost(1) == 1; }));
        DiscoveryControl::GetInstance()->Stop();
    });
    // And no database was created in its place.
    EXPECT_NE(0, access((emptyConfig / "devicesParameters.db").c_str(), F_OK));
}

TEST_F(DiscoveryTest, WithoutHostNotificationsDiscoveryStillScansOnRequest) {
    // No device directory to watch: the listener cannot be made.
    setenv("MOBILEDASH_DEVICE_ROOT", "/nonexistent/dev", 1);
    m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
    m_sysfs.AddUsbNet("1-1", 4, "usb0");
    InNamespace([&] {
        Singletons s;
        Toolkit::smart_ptr<Recorder> app(new Recorder);
        Discovery::GetInstance()->AddListener(app.StaticCast<DiscoveryEvent>());
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nNetworkInterfaces);
        ASSERT_TRUE(WaitFor([&] { return app->Found(1) == 1; }));
        // With no directory being watched, the new interface does not bring a scan by itself, so
        // the test requests one. The second port then takes the next id, 2.
        m_sysfs.AddUsbNet("1-1", 5, "usb1");
        DiscoveryControl::GetInstance()->Refresh();
        ASSERT_TRUE(WaitFor([&] { return app->Found(2) == 1; }));
        EXPECT_EQ(W(L"usb1"), Record(2).status.devicePath);
        DiscoveryControl::GetInstance()->Stop();
    });
}

TEST_F(DiscoveryTest, ForceRecheckPortIsAnnouncedAgainAtEveryScan) {
    TestSupport::TempDir config;
    RunSql(config / "devicesParameters.db",
           TestSupport::ReadFile(TestSupport::SourceDir() + "/samples/devicesParameters.sql"));
    // Only row 1, used by interface 0, gets the flag. Interface 2 keeps its sample settings and
    // serves as the control. The change is made before discovery starts and reads the database.
    RunSql(config / "devicesParameters.db", "UPDATE DecorationDeviceInformation SET forcerecheck = 1 WHERE id = 1;");
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(config.Path()));
    unsigned nullMajor = 0, nullMinor = 0, zeroMajor = 0, zeroMinor = 0;
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/null", nullMajor, nullMinor));
    ASSERT_TRUE(TestSupport::DeviceNumbers("/dev/zero", zeroMajor, zeroMinor));
    m_sysfs.AddUsbDevice("1-1", 0xABCD, 0x1234);
    m_sysfs.AddUsbTty("1-1", 0, "ttyACM0", nullMajor, nullMinor);
    m_sysfs.AddUsbTty("1-1", 2, "ttyACM1", zeroMajor, zeroMinor);
    m_dev.Link("ttyACM0", "/dev/null");
    m_dev.Link("ttyACM1", "/dev/zero");
    InNamespace([&] {
        Singletons s;
        Toolkit::smart_ptr<Recorder> app(new Recorder);
        Discovery::GetInstance()->AddListener(app.StaticCast<DiscoveryEvent>());
        DiscoveryControl::GetInstance()->Start(DiscoveryControl::c_nModemPorts);
        uint16_t forced = 0, usual = 0;
        ASSERT_TRUE(WaitFor([&] {
            for (uint16_t id = 1; id < 500; ++id) {
                W path = Record(id).status.devicePath;
                if (path == Wide(m_dev / "ttyACM0")) forced = id;
                if (path == Wide(m_dev / "ttyACM1")) usual = id;
            }
            // Both counts must be exactly 1 before the next step, so that a second announcement
            // can be put down to the scan that the new node causes.
            return forced != 0 && usual != 0 && app->Found(forced) == 1 && app->Found(usual) == 1;
        }));
        EXPECT_TRUE(Record(forced).info.forcerecheck);
        // Any node appearing brings a scan: the forced port is announced again, the other is not.
        m_dev.AddFile("ttyUSB7");
        ASSERT_TRUE(WaitFor([&] { return app->Found(forced) == 2; }));
        EXPECT_EQ(1u, app->Found(usual));
        // The repeated announcement comes without a loss in between: two found, none lost.
        EXPECT_EQ(0u, app->Lost(forced));
        DiscoveryControl::GetInstance()->Stop();
    });
}
