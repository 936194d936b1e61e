/*
 * Drives the device manager by hand and compares what it does with the events a listener recorded.
 * A port is first described in the detection registry, then handed over with TakePort and taken
 * away with OnPortLost; the tests look at the devices, ghosts and waiting ports that result.
 * Reading the record empties it, so each comparison covers the steps since the one before. Some
 * tests build a device directly to watch its jobs and names, and others set a second thread
 * against the manager's or the device's lock. The last group makes and releases the singletons
 * themselves.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChannelFixture.h"
#include "LockCrossing.h"
#include "handset/BackEnd.h"
#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "handset/DeviceModule.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"

using namespace HandsetTest;
using Devices::Device;
using Devices::DeviceManager;
using TestSupport::WaitFor;

namespace {

// The expected "found" and "ghostfound" lines spell this number out, so they must change with it.
const unsigned long long kImei = 356938035643809ULL;

// Every device event as a short line, in the order delivered.
class Recorder : public Devices::DeviceEvent {
public:
    void OnDeviceFound(Device& d) override { Add("found " + std::to_string(d.GetImei()), &d); }
    void OnDeviceLost(Device& d) override { Add("lost", &d); }
    void OnDeviceUpdated(Device& d) override { Add("updated", &d); }
    void OnPortAdded(Device& d, unsigned short p) override { Add("added " + std::to_string(p), &d); }
    void OnPortLost(Device& d, unsigned short p) override {
        Add("portlost " + std::to_string(p), &d);
        if (onPortLost) onPortLost();
    }
    void OnPortInitProgress(Device& d, unsigned short p, Devices::InitializationStep s) override {
        // The step is written as its enum value. The numbers in the expected lines, such as 0 to 3
        // for a first port that succeeds, therefore depend on the order of InitializationStep.
        Add("init " + std::to_string(p) + " " + std::to_string(s), &d);
    }
    void OnDeviceInitCompleted(Device& d) override { Add("completed", &d); }
    void OnDeviceInformationUpdated(Device& d) override { Add("info", &d); }
    void OnError(Devices::DeviceCriticalErrors e, const TString<wchar_t>&) override {
        // Errors and ghost events carry no device, so onEvent gets a null pointer for them.
        Add("error " + std::to_string(e));
    }
    void OnGhostDeviceFound(Devices::GhostDevice& g) override { Add("ghostfound " + std::to_string(g.GetImei())); }
    void OnGhostDeviceLost(Devices::GhostDevice&) override { Add("ghostlost"); }

    // Swapping under the lock hands over the lines and empties the record in one step, so no event
    // is lost or seen twice between two calls.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }
    // Called in the thread that delivers the event, which waits until the hook returns. The mutex
    // does not cover the hooks: a test sets them before the delivery starts and clears them once
    // it is over.
    std::function<void()> onPortLost;
    // Called for every event, after it was recorded, with its line and device.
    std::function<void(const std::string&, Device*)> onEvent;

private:
    // The lock is let go before the hook runs, so a hook may block, or let other threads record
    // events, without holding up the record.
    void Add(const std::string& e, Device* device = nullptr) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        if (onEvent) onEvent(e, device);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Refuses each port it is run for. The error given to the constructor is then what the ghost
// reports as its step, and what the listener sees as the last "init" line.
class Failing : public Devices::DeviceInitializer {
public:
    Failing() : DeviceInitializer(0x10000, Devices::InitSimPin, Devices::InitErrorSimBlocked, true) {}
    bool Initialize(Device&) override { return false; }
};

// Counts the names that do not begin with a dot; a directory that cannot be opened counts as 0.
// For /proc/self/fd the count includes the descriptor opendir itself holds, which is the same one
// extra in each count and so cancels out when two are compared.
size_t Entries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

class DeviceManagerTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before the manager is made.
        if (HasFatalFailure()) return;
        DeviceManager::CreateInstance();
        m_manager = DeviceManager::GetInstance();
        m_recorder = new Recorder();
        m_manager->AddListener(m_recorder.StaticCast<Devices::DeviceEvent>());
    }
    void TearDown() override {
        // The fixture's own handle goes first, because a handle held elsewhere keeps the manager
        // alive after ReleaseInstance. The manager is released before the base fixture takes down
        // what its channels use.
        m_manager = Toolkit::smart_ptr<DeviceManager>();
        DeviceManager::ReleaseInstance();
        ChannelFixture::TearDown();
    }

    // A port of the modem as discovery leaves it once probed.
    void Announce(unsigned short id, int simPort, unsigned long long imei, const char* parent,
                  uint8_t group = 0, const wchar_t* model = L"UM3G", Detection::Features features = 0x10003) {
        SetPort(id, simPort, features, group, false);
        // The lock on the port lasts until the function returns, so the manager meets the port
        // with its identity, names and path all filled in.
        Detection::PortLocker locker(id, Toolkit::INFINITE_TIMEOUT);
        Toolkit::smart_ptr<Detection::Port> port = locker.GetPort();
        port->info.imei = imei;
        // An IMEI of 0 means a port whose modem is not identified, and such a port has blank names
        // as well.
        port->info.manufacturer = imei ? L"ACME" : L"";
        port->info.model = imei ? model : L"";
        port->status.parentPath = Wide(parent);
    }

    Toolkit::smart_ptr<DeviceManager> m_manager;
    Toolkit::smart_ptr<Recorder> m_recorder;
};

using Lines = std::vector<std::string>;

TEST_F(DeviceManagerTest, PortsOfOneModemJoinOneDeviceByIdentity) {
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    m_manager->TakePort(5);
    EXPECT_EQ((Lines{"init 5 0", "init 5 1", "init 5 2", "init 5 3", "completed", "found 356938035643809"}), m_recorder->Take());

    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kImei);
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ(W(L"ACME"), device->GetManufacturer());
    EXPECT_EQ(W(L"UM3G"), device->GetModel());

    // The second port is put in group 1 while the first is in group 0, and the device then counts
    // two channels.
    Announce(6, 2, kImei, "/sys/devices/usb1/1-1", 1);
    m_manager->TakePort(6);
    // The second port goes from step 0 straight to 3: steps 1 and 2 ran with the first port and
    // are not repeated. The device is announced as "updated", not found again.
    EXPECT_EQ((Lines{"init 6 0", "init 6 3", "added 6", "completed", "updated"}), m_recorder->Take());
    EXPECT_EQ((std::set<unsigned short>{5, 6}), device->GetPorts());
    EXPECT_EQ(2u, device->GetChannelCount());

    // A port announced again is not initialised a second time.
    m_manager->TakePort(6);
    EXPECT_EQ(Lines{}, m_recorder->Take());

    DeviceManager::DevicesMap devices;
    // A stale entry under a key that is no IMEI: GetDevicesMap must replace the map's content, as
    // merely adding to it would leave two entries.
    devices[1] = device;
    m_manager->GetDevicesMap(devices);
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ(device, devices.begin()->second);
}

// Ports without an IMEI cannot name their device, so they are parked without any event. The parent
// path decides later: port 7 shares usb1/1-1 with the identified port 5, while port 8 hangs on
// usb2/2-1 and stays parked.
TEST_F(DeviceManagerTest, UnidentifiedPortsWaitForTheirModemAndJoinByParentPath) {
    Announce(7, 2, 0, "/SYS/devices/usb1/1-1", 1);
    Announce(8, 2, 0, "/sys/devices/usb2/2-1", 1);
    m_manager->TakePort(7);
    m_manager->TakePort(8);
    EXPECT_EQ(Lines{}, m_recorder->Take());
    EXPECT_EQ((std::set<unsigned short>{7, 8}), m_manager->GetWaitingPorts());

    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kImei);
    ASSERT_TRUE(device.IsValid());
    // The parked port of the same parent (case aside) joins; the other waits on.
    EXPECT_EQ((std::set<unsigned short>{5, 7}), device->GetPorts());
    EXPECT_EQ((std::set<unsigned short>{8}), m_manager->GetWaitingPorts());
    // The device is completed and announced with its identified port before the parked one is
    // initialised, so listeners know the device by the time "added 7" arrives.
    EXPECT_EQ((Lines{"init 5 0", "init 5 1", "init 5 2", "init 5 3", "completed", "found 356938035643809", "init 7 0", "init 7 3",
                     "added 7", "completed", "updated"}),
              m_recorder->Take());

    // Found after the device exists: joins through the ports it owns.
    m_manager->OnPortLost(7);
    m_recorder->Take();
    m_manager->TakePort(7);
    EXPECT_EQ((std::set<unsigned short>{5, 7}), device->GetPorts());

    // A port with no parent path is tied to nothing.
    Announce(9, 2, 0, "", 1);
    m_manager->TakePort(9);
    EXPECT_EQ((std::set<unsigned short>{8, 9}), m_manager->GetWaitingPorts());
    // A parked port belongs to no device, so losing it just takes it out of the waiting set.
    m_manager->OnPortLost(9);
    EXPECT_EQ((std::set<unsigned short>{8}), m_manager->GetWaitingPorts());
}

// Discovery announces a modem's ports again at every check: the blank names
// of a port the modem did not identify neither replace the modem's names nor
// announce a change.
TEST_F(DeviceManagerTest, PortWithBlankNamesAnnouncedAgainChangesNothing) {
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    m_manager->TakePort(5);
    Announce(7, 2, 0, "/sys/devices/usb1/1-1", 1);
    m_manager->TakePort(7);
    EXPECT_EQ((Lines{"init 5 0", "init 5 1", "init 5 2", "init 5 3", "completed", "found 356938035643809", "init 7 0",
                     "init 7 3", "added 7", "completed", "updated"}),
              m_recorder->Take());
    // Had the blank manufacturer been copied, the name check would fail; had it merely been
    // compared, an "updated" line would show up in the record.
    for (int check = 0; check < 3; ++check) {
        m_manager->TakePort(7);
        EXPECT_EQ(Lines{}, m_recorder->Take()) << "check " << check;
        EXPECT_EQ(W(L"ACME"), m_manager->GetDevice(kImei)->GetManufacturer());
    }
    // Another name given later by a serial port is taken, and announced once.
    {
        // The block ends the lock on the port before TakePort is called to read the new name.
        Detection::PortLocker locker(7, Toolkit::INFINITE_TIMEOUT);
        locker.GetPort()->info.manufacturer = L"ACME Wireless";
    }
    m_manager->TakePort(7);
    EXPECT_EQ(Lines{"updated"}, m_recorder->Take());
    EXPECT_EQ(W(L"ACME Wireless"), m_manager->GetDevice(kImei)->GetManufacturer());
    m_manager->TakePort(7);
    EXPECT_EQ(Lines{}, m_recorder->Take());
}

// The port is identified, so it has no modem to wait for, and without a known model no device is
// started that could fail. That is why it ends up neither waiting nor as a ghost.
TEST_F(DeviceManagerTest, UnknownModelMakesNothing) {
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1", 0, L"NOSUCH");
    m_manager->TakePort(5);
    EXPECT_EQ(Lines{}, m_recorder->Take());
    EXPECT_FALSE(m_manager->GetDevice(kImei).IsValid());
    EXPECT_TRUE(m_manager->GetWaitingPorts().empty());
    EXPECT_EQ(0u, m_manager->GetGhostCount());
}

TEST_F(DeviceManagerTest, DatabaseThatCannotBeReadIsReportedToListeners) {
    TestSupport::TempDir empty;
    UseConfigDir(empty.Path() + "/nowhere");
    // The driver manager is made anew after the directory has changed, so that the models are
    // looked for under the missing path and not taken from an instance made earlier.
    Devices::DriverManager::ReleaseInstance();
    Devices::DriverManager::CreateInstance();
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    m_manager->TakePort(5);
    EXPECT_EQ(Lines{"error 0"}, m_recorder->Take());
    EXPECT_FALSE(m_manager->GetDevice(kImei).IsValid());
    EXPECT_EQ(0u, m_manager->GetGhostCount());
}

TEST_F(DeviceManagerTest, FailedFirstPortsBecomeAGhostUntilTheirLastPortGoes) {
    // The factory supplies the initializers of each device made from here on, so both ports fail
    // until it is reset.
    m_manager->SetInitializersFactory([](Device&) {
        return std::vector<Toolkit::smart_ptr<Devices::DeviceInitializer>>{
            Toolkit::smart_ptr<Devices::DeviceInitializer>(new Failing())};
    });
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    Announce(6, 2, kImei, "/sys/devices/usb1/1-1", 1);
    m_manager->TakePort(5);
    EXPECT_EQ((Lines{"init 5 0", "init 5 1", "init 5 6", "ghostfound 356938035643809"}), m_recorder->Take());
    m_manager->TakePort(6);
    // The ghost grows without a second announcement.
    EXPECT_EQ((Lines{"init 6 0", "init 6 1", "init 6 6"}), m_recorder->Take());
    EXPECT_FALSE(m_manager->GetDevice(kImei).IsValid());
    ASSERT_TRUE(m_manager->GetGhost(kImei).IsValid());
    EXPECT_EQ(Devices::InitErrorSimBlocked, m_manager->GetGhost(kImei)->GetStep());

    // Port 6 now initialises: the device is built and takes the port from the ghost.
    m_manager->SetInitializersFactory(nullptr);
    m_manager->TakePort(6);
    EXPECT_EQ((Lines{"init 6 0", "init 6 1", "init 6 2", "init 6 3", "completed", "found 356938035643809"}), m_recorder->Take());
    // Port 5 still belongs to the ghost, so device and ghost exist side by side under the same
    // IMEI until that port goes.
    ASSERT_TRUE(m_manager->GetGhost(kImei).IsValid());

    m_manager->OnPortLost(5);
    EXPECT_EQ(Lines{"ghostlost"}, m_recorder->Take());
    EXPECT_EQ(0u, m_manager->GetGhostCount());
    EXPECT_TRUE(m_manager->GetDevice(kImei).IsValid());
}

// The network interface (no IMEI, no AT capability) serves the device as long
// as an AT port does; left alone, it makes no device: the device is lost and
// the interface waits for its modem's AT ports to come back.
TEST_F(DeviceManagerTest, ADeviceLeftWithItsNetworkInterfaceAloneIsLost) {
    const char* parent = "/sys/devices/usb1/1-1";
    Announce(5, 1, kImei, parent);
    Announce(6, 2, kImei, parent, 1);
    // These features lack the 0x10000 bit that the two AT ports have, and the IMEI is 0, so the
    // port can join through its parent path but cannot keep a device alive.
    Announce(7, 2, 0, parent, 2, L"UM3G", 0x100000);
    for (unsigned short port : {5, 6, 7}) m_manager->TakePort(port);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kImei);
    ASSERT_TRUE(device.IsValid());
    ASSERT_EQ((std::set<unsigned short>{5, 6, 7}), device->GetPorts());
    m_recorder->Take();

    // One AT port left: the device works on.
    m_manager->OnPortLost(6);
    EXPECT_EQ((Lines{"portlost 6", "updated"}), m_recorder->Take());
    EXPECT_EQ(device, m_manager->GetDevice(kImei));

    m_manager->OnPortLost(5);
    // Losing the last AT port makes the manager take port 7 off the device too. Both losses are
    // reported, each with its update, before "lost", and port 7 is then parked again.
    EXPECT_EQ((Lines{"portlost 5", "updated", "portlost 7", "updated", "lost"}), m_recorder->Take());
    EXPECT_FALSE(m_manager->GetDevice(kImei).IsValid());
    EXPECT_FALSE(device->HasPort());
    EXPECT_EQ(std::set<unsigned short>{7}, m_manager->GetWaitingPorts());
    // Announced again at every check, it still makes nothing.
    m_manager->TakePort(7);
    EXPECT_EQ(Lines{}, m_recorder->Take());
    EXPECT_EQ(std::set<unsigned short>{7}, m_manager->GetWaitingPorts());

    // The AT port back: a new device, which takes the interface.
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> again = m_manager->GetDevice(kImei);
    ASSERT_TRUE(again.IsValid());
    // The test still holds the lost device, so its address cannot be reused and the two handles
    // differ only if a new object was made.
    EXPECT_NE(device, again);
    EXPECT_EQ((std::set<unsigned short>{5, 7}), again->GetPorts());
    EXPECT_TRUE(m_manager->GetWaitingPorts().empty());

    // Losing the interface alone keeps the device.
    m_manager->OnPortLost(7);
    EXPECT_EQ(again, m_manager->GetDevice(kImei));
    EXPECT_EQ(std::set<unsigned short>{5}, again->GetPorts());
}

// A job that, once let go, needs the manager and device locks, as the
// information job does to report what it gathered.
class NeedsLocksJob : public Devices::CommunicationJob {
public:
    NeedsLocksJob() : CommunicationJob(0) {}
    Detection::Features GetFeatures() const override { return 0; }
    // The three flags mark the progress for the test: started before the gate, asking just before
    // the manager is called, done after both locks were taken and let go. If the device is already
    // gone, the map is empty and the job still ends.
    void DoOperation() override {
        started = true;
        gate.Pass();
        asking = true;
        DeviceManager::DevicesMap devices;
        DeviceManager::GetInstance()->GetDevicesMap(devices);
        for (auto& entry : devices) entry.second->GetFeatures();
        done = true;
    }
    Gate gate;
    std::atomic<bool> started{false}, asking{false}, done{false};
};

TEST_F(DeviceManagerTest, UnplugWhileAJobWaitsForTheLocksEndsInOrder) {
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    m_manager->TakePort(5);
    Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kImei);
    ASSERT_TRUE(device.IsValid());
    Toolkit::smart_ptr<NeedsLocksJob> job(new NeedsLocksJob());
    ASSERT_TRUE(device->AddOperation(AsJob(job), false));
    ASSERT_TRUE(WaitFor([&] { return job->started.load(); }));
    // The test gives up its handle so that it does not keep the device alive through the unplug.
    device = Toolkit::smart_ptr<Device>();
    m_recorder->Take();

    // The job asks for the manager lock while the unplug holds it.
    m_recorder->onPortLost = [&] {
        job->gate.Open();
        WaitFor([&] { return job->asking.load(); });
    };
    std::atomic<bool> lost{false};
    // The unplug has a thread of its own so that a deadlock shows as a time-out after 30 seconds
    // instead of hanging the whole run.
    std::thread unplug([&] {
        m_manager->OnPortLost(5);
        lost = true;
    });
    bool ended = WaitFor([&] { return lost.load(); }, std::chrono::seconds(30));
    if (!ended) {
        // Destroying a thread that is still joinable ends the process, so the stuck one is
        // detached before the test gives up.
        unplug.detach();
        FAIL() << "the unplug and the job wait for each other";
    }
    unplug.join();
    // The job gets the manager lock once the unplug lets it go: it ends after
    // the unplug, on the retired channel's thread.
    EXPECT_TRUE(WaitFor([&] { return job->done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ((Lines{"portlost 5", "updated", "lost"}), m_recorder->Take());
    EXPECT_FALSE(m_manager->GetDevice(kImei).IsValid());

    // Plugged again: the device returns.
    m_recorder->onPortLost = nullptr;
    m_manager->TakePort(5);
    EXPECT_TRUE(m_manager->GetDevice(kImei).IsValid());
}

// Each device event reaches its listeners with none of the device's lock
// held: a listener may wait for a thread that calls into the device meanwhile
// (LockCrossing), and that thread sees the device as the event describes it.
struct CrossingCase {
    const char* event;                 // the event the listener waits on
    std::vector<int> before;           // ports announced (> 0) or lost (< 0) beforehand
    int during;                        // the announcement or loss that sends the event
    std::set<unsigned short> ports;    // the device's ports seen by the other thread
    Detection::Features features;      // and its features
};

// Each case brings the manager to the state in `before`, sends the event with `during`, and lets
// the listener wait for another thread that reads the device's ports and features. If the event
// came with the device's lock held, the two would wait for each other and `crossed` would stay
// false.
TEST_F(DeviceManagerTest, AListenerMayWaitForAThreadThatCallsTheDevice) {
    const Detection::Features first = 0x10003, second = 0x10008;
    // The table also fixes when a port becomes visible: at "init 5 1" the device has neither port
    // nor features, at "init 5 3" it has the features but does not list the port yet, and at
    // "completed" it has both. With two ports the features are joined: 0x10003 and 0x10008 give
    // 0x1000B.
    const CrossingCase cases[] = {
        {"init 5 0", {}, 5, {}, 0},
        {"init 5 1", {}, 5, {}, 0},
        {"init 5 3", {}, 5, {}, first},
        {"completed", {}, 5, {5}, first},
        {"found 356938035643809", {}, 5, {5}, first},
        {"init 6 0", {5}, 6, {5}, first},
        {"added 6", {5}, 6, {5, 6}, first | second},
        {"updated", {5}, 6, {5, 6}, first | second},
        {"portlost 6", {5, 6}, -6, {5}, first},
        {"updated", {5, 6}, -6, {5}, first},
        {"lost", {5}, -5, {}, 0},
    };
    auto apply = [this](int step) {
        if (step > 0)
            m_manager->TakePort(static_cast<unsigned short>(step));
        else
            m_manager->OnPortLost(static_cast<unsigned short>(-step));
    };
    for (const CrossingCase& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " during " + std::to_string(c.during));
        Announce(5, 1, kImei, "/sys/devices/usb1/1-1", 0, L"UM3G", first);
        Announce(6, 2, kImei, "/sys/devices/usb1/1-1", 1, L"UM3G", second);
        for (int step : c.before) apply(step);
        m_recorder->Take();

        LockCrossing crossing;
        bool reached = false, crossed = false;
        m_recorder->onEvent = [&](const std::string& line, Device* device) {
            // Only the first matching event is crossed. Events without a device are passed over,
            // since there is nothing for the other thread to call.
            if (reached || line != c.event || device == nullptr) return;
            reached = true;
            crossed = crossing.Cross(*device);
        };
        apply(c.during);
        // The hook holds references to this round's local variables, so it must be gone before
        // they are and before the clean-up below sends more events.
        m_recorder->onEvent = nullptr;
        // Ports and Features are filled in by the other thread, so they are read after it has been
        // joined.
        crossing.Join();
        EXPECT_TRUE(reached);
        EXPECT_TRUE(crossed) << "the listener and the thread calling the device waited for each other";
        EXPECT_EQ(c.ports, crossing.Ports());
        EXPECT_EQ(c.features, crossing.Features());

        // Both ports are taken away whatever the case did, so that the next one starts without a
        // device; otherwise its "init 5" events would not come.
        m_manager->OnPortLost(6);
        m_manager->OnPortLost(5);
        m_recorder->Take();
        ASSERT_FALSE(m_manager->GetDevice(kImei).IsValid());
    }
}

// Talks to the modem until its port goes.
class TalkingJob : public Devices::ATCommunicationJob {
public:
    explicit TalkingJob(const Devices::Parameters& p)
        : ATCommunicationJob(p.GetCommunicationSettings(), 0), m_parameters(p) {}
    void DoOperation() override {
        Toolkit::smart_ptr<ComCore::ATProtocol> protocol = GetATProtocol();
        if (!protocol->Open()) return;
        Toolkit::smart_ptr<ComCore::ATCommand> command = m_parameters.GetAtCmdSettings().GetCommand(Devices::AT);
        // The loop ends on cancellation or on a command that fails, as happens when the port goes.
        // The limit of 2000 commands ends the job even if neither happens.
        for (int i = 0; i < 2000 && !IsOperationCanceled(); ++i) {
            if (!protocol->SendCommand(*command)) break;
            ++sent;
        }
        protocol->Close();
    }
    std::atomic<int> sent{0};

private:
    // A reference, so the parameters must outlive the job; here they belong to the fixture.
    const Devices::Parameters& m_parameters;
};

TEST_F(DeviceManagerTest, FiftyUnplugsInTheMiddleOfAJobLeaveNothingBehind) {
    Announce(5, 1, kImei, "/sys/devices/usb1/1-1");
    // A first cycle starts whatever threads the process keeps for good.
    m_manager->TakePort(5);
    m_manager->OnPortLost(5);
    m_recorder->Take();
    const size_t threads = Entries("/proc/self/task");
    const size_t fds = Entries("/proc/self/fd");
    for (int cycle = 0; cycle < 50; ++cycle) {
        m_manager->TakePort(5);
        Toolkit::smart_ptr<Device> device = m_manager->GetDevice(kImei);
        ASSERT_TRUE(device.IsValid()) << "cycle " << cycle;
        Toolkit::smart_ptr<TalkingJob> job(new TalkingJob(Params()));
        ASSERT_TRUE(device->AddOperation(AsJob(job), false));
        device = Toolkit::smart_ptr<Device>();
        // Waits until at least one command has got through, so that the unplug falls in the middle
        // of the talk and not before it.
        ASSERT_TRUE(WaitFor([&] { return job->sent.load() > 0; })) << "cycle " << cycle;
        m_manager->OnPortLost(5);
        ASSERT_EQ((Lines{"init 5 0", "init 5 1", "init 5 2", "init 5 3", "completed", "found 356938035643809", "portlost 5", "updated",
                         "lost"}),
                  m_recorder->Take())
            << "cycle " << cycle;
        ASSERT_FALSE(m_manager->GetDevice(kImei).IsValid());
    }
    // A retired channel's thread may end after OnPortLost has returned, so the counts are given
    // time to come down. Fewer than at the start is accepted as well.
    EXPECT_TRUE(WaitFor([&] { return Entries("/proc/self/task") <= threads; }));
    EXPECT_TRUE(WaitFor([&] { return Entries("/proc/self/fd") <= fds; }));
}

// Information a back-end would gather.
class Info : public Devices::DeviceInfoPlugin {
public:
    explicit Info(Device& d) : DeviceInfoPlugin(d) {}
    Detection::Features GetFeatures() const override { return 0x10000; }
    void DoOperation() override {}
    // Writes the gathered values directly, in place of asking a modem, so a test decides what
    // there is to send.
    void Set(int signal, bool roaming) {
        m_signalLevel = signal;
        m_roaming = roaming;
    }
};

TEST_F(DeviceManagerTest, InformationIsCopiedAndAnnouncedOnlyWhenItChanged) {
    Toolkit::smart_ptr<Device> device(new Device(L"ACME", L"UM3G", kImei, m_parameters));
    Toolkit::smart_ptr<Info> info(new Info(*device));
    device->SetInformationJob(info.StaticCast<Devices::DeviceInfoPlugin>());
    // This job sets no period of its own and has the model's refresh frequency once the device has
    // taken it.
    EXPECT_EQ(Params().GetInfoSettings().GetRefreshFrequency(), info->GetPeriodicity());
    info->Set(75, true);
    // Both calls send the same 75 and true: the first changes the device and is announced, the
    // second changes nothing and must stay silent, so there is one "info".
    info->SendInformationToDevice();
    info->SendInformationToDevice();
    EXPECT_EQ(Lines{"info"}, m_recorder->Take());
    EXPECT_EQ(75, device->GetSignalLevel());
    EXPECT_TRUE(device->IsRoaming());
    // The job was made with a reference to the device, so the device lets go of it while both
    // still exist.
    device->SetInformationJob(Toolkit::smart_ptr<Devices::DeviceInfoPlugin>());
}

std::vector<Devices::DeviceModule*> DeviceModules() {
    std::vector<Devices::DeviceModule*> found;
    for (Toolkit::LibModule* m : Toolkit::LibModuleManager::GetInstance()->GetModules())
        if (auto* d = dynamic_cast<Devices::DeviceModule*>(m)) found.push_back(d);
    return found;
}

// Runs without the fixture, since here the module makes the singletons. Initialize and Release are
// each called twice to show that a repeated call does no harm.
TEST(DeviceModuleTest, TheLibraryRegistersOneModuleThatMakesAndReleasesTheSingletons) {
    ASSERT_EQ(1u, DeviceModules().size());
    Devices::DeviceModule* module = DeviceModules()[0];
    module->Initialize();
    module->Initialize();
    EXPECT_TRUE(Devices::DriverManager::GetInstance().IsValid());
    // This handle is kept past the release on purpose: the singleton is gone for new callers while
    // the object lives on for those who hold it.
    Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
    ASSERT_TRUE(manager.IsValid());
    module->Release();
    module->Release();
    EXPECT_FALSE(DeviceManager::GetInstance().IsValid());
    EXPECT_FALSE(Devices::DriverManager::GetInstance().IsValid());
    // A handle held elsewhere stays a usable object.
    EXPECT_FALSE(manager->GetDevice(kImei).IsValid());

    DlldeviceModuleUnload();
    EXPECT_TRUE(DeviceModules().empty());
    // Unloading takes the module off the register of the whole process, so it is loaded again for
    // the tests that run after this one.
    DlldeviceModuleLoad();
    EXPECT_EQ(1u, DeviceModules().size());
}

}  // namespace

namespace {

// A gathering that counts its runs, every 20 ms.
class Gathering : public Devices::DeviceInfoPlugin {
public:
    explicit Gathering(Device& d) : DeviceInfoPlugin(d) { SetPeriodicity(20); }
    Detection::Features GetFeatures() const override { return 0x10000; }
    void DoOperation() override { ++runs; }
    std::atomic<int> runs{0};
};

// Gives the device a new gathering at each run, as the back-end loader does.
class GatheringSetter : public Devices::DeviceInitializer {
public:
    GatheringSetter() : DeviceInitializer(0x10000, Devices::InitDeviceInfo, Devices::InitErrorSimLost, false) {}
    // Each run makes a new job and keeps a handle to it, so the test can follow the old gathering
    // after the device has replaced it.
    bool Initialize(Device& device) override {
        Toolkit::smart_ptr<Gathering> job(new Gathering(device));
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(job);
        }
        device.SetInformationJob(job.StaticCast<Devices::DeviceInfoPlugin>());
        return true;
    }
    Toolkit::smart_ptr<Gathering> Job(size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        // An index not reached yet gives a null handle, which the test's validity checks catch.
        return n < jobs.size() ? jobs[n] : Toolkit::smart_ptr<Gathering>();
    }
    std::mutex mutex;
    std::vector<Toolkit::smart_ptr<Gathering>> jobs;
};

}  // namespace

TEST_F(DeviceManagerTest, InitialisingAgainLeavesOneGatheringPerDevice) {
    // The AT port comes and goes while a second multiplex group keeps the
    // device, and with it the queue the first gathering waits in.
    SetPort(1, 1, 0x1000B, 0, false);
    // Port 2 lacks the 0x10000 feature that the setter asks for, so both gatherings, Job(0) and
    // Job(1), come from port 1 being added twice.
    SetPort(2, 2, 0x200, 1, false);
    Toolkit::smart_ptr<Device> device(new Device(L"ACME", L"UM3G", kImei, m_parameters));
    Toolkit::smart_ptr<GatheringSetter> setter(new GatheringSetter());
    device->SetInitializers({setter.StaticCast<Devices::DeviceInitializer>()});
    ASSERT_TRUE(device->AddPort(1));
    ASSERT_TRUE(device->AddPort(2));
    Toolkit::smart_ptr<Gathering> first = setter->Job(0);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(WaitFor([&] { return first->runs >= 2; }));
    ASSERT_TRUE(device->RemovePort(1));
    ASSERT_TRUE(device->AddPort(1));
    Toolkit::smart_ptr<Gathering> second = setter->Job(1);
    ASSERT_TRUE(second.IsValid());
    ASSERT_TRUE(WaitFor([&] { return second->runs >= 2; }));
    // The count is taken once the second gathering is running, when the first must have stopped.
    // The wait from 2 to 10 runs then gives eight more periods of 20 ms, about 160 ms, in which a
    // first gathering still in the queue would have run again.
    const int firstRuns = first->runs;
    ASSERT_TRUE(WaitFor([&] { return second->runs >= 10; }));
    EXPECT_EQ(firstRuns, first->runs.load());
    EXPECT_TRUE(first->IsOperationCanceled());
    // The device goes first, while the test still holds both gatherings; as the earliest local it
    // would otherwise go last.
    device = Toolkit::smart_ptr<Device>();
}

TEST_F(DeviceManagerTest, NamesReadWhileAPortRenamesTheModemAreWhole) {
    const W shortName(L"UM3G");
    // 200 characters against four: a name read halfway through the change would match neither, and
    // is counted as torn.
    const W longName(200, L'X');
    SetPort(1, 1, 0x1000B, 0, false);
    Toolkit::smart_ptr<Device> device(new Device(L"ACME", shortName, kImei, m_parameters));
    // With no initializers, adding the port runs no set-up steps, which leaves the loop with
    // little to do but rename.
    device->SetInitializers({});
    ASSERT_TRUE(device->AddPort(1));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const W model = device->GetModel();
            if (model != shortName && model != longName) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        {
            Detection::PortLocker locker(1, Toolkit::INFINITE_TIMEOUT);
            // Even rounds set the long name and odd rounds the short one, so each AddPort brings a
            // real change.
            locker.GetPort()->info.model = (i % 2) ? shortName : longName;
        }
        // Adding a port the device already owns takes over its current names, which is the write
        // the reader races with. The port's lock has been let go by then.
        device->AddPort(1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, torn.load());
}

TEST(DeviceManagerSingleton, IsReadSafelyWhileItIsReleasedAndMadeAgain) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                // The handle keeps the manager alive for the call below even if it is released in
                // between. Between a release and the next creation there is no instance, hence the
                // check.
                Toolkit::smart_ptr<DeviceManager> manager = DeviceManager::GetInstance();
                if (manager.IsValid()) manager->GetWaitingPorts();
            }
        });
    for (int i = 0; i < 5000; ++i) {
        DeviceManager::CreateInstance();
        DeviceManager::ReleaseInstance();
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    // Each round ends with a release, so once the readers have dropped their handles nothing may
    // bring an instance back.
    EXPECT_FALSE(DeviceManager::GetInstance().IsValid());
}
