/*
 * Tests the drive and USB detectors through a listener that turns each event into a line of text.
 * Settable detectors replace the search of the machine: a test sets what the next scan is to find,
 * triggers it and compares the whole list, so a missing, repeated or misplaced event fails. Drive
 * events are sent by hand through a monitor, while USB scans follow from Start, a change in the
 * device folder or NeedRescan.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <vector>

#include "autorun/Detectors.h"
#include "testsupport/TestEnv.h"

using Toolkit::smart_ptr;
using W = TString<wchar_t>;

namespace {

// Records what reaches a start event, and what the detector says meanwhile.
class Recorder : public UsbDetectorEvent, public Detection::IDriveMonitorEvents {
public:
    void OnUsbDeviceFound(const W& id) override { Add(L"+" + id); }
    void OnUsbDeviceLost(const W& id) override { Add(L"-" + id); }
    // Looks up the path while the event is being delivered, so the recorded text shows whether the
    // detector's map was already up to date.
    void OnDriveFound(const W& drive) override {
        W path;
        DriveDetector::GetInstance()->GetDriveInstancePath(drive, path);
        Add(L"F " + drive + L" " + path);
    }
    // The brackets make an empty path visible: a drive no longer in the map gives "L /media/stick
    // []".
    void OnDriveLost(const W& drive) override {
        W path;
        DriveDetector::GetInstance()->GetDriveInstancePath(drive, path);
        Add(L"L " + drive + L" [" + path + L"]");
    }
    // Returns a copy taken under the lock, as a detector may add events while the test looks.
    std::vector<W> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const W& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<W> m_events;
};

class SettableUsbDetector : public UsbDetector {
public:
    // Stops scanning here and not just in the base class: by the time the base destructor runs,
    // m_ids and m_mutex are gone and a scan could no longer reach this ScanHost.
    ~SettableUsbDetector() override { Stop(); }
    void Set(const std::vector<W>& ids) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids = ids;
    }

protected:
    void ScanHost(std::vector<W>& ids) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ids = m_ids;
    }

private:
    std::mutex m_mutex;
    std::vector<W> m_ids;
};

class SettableDriveDetector : public DriveDetector {
public:
    // Setting this changes nothing by itself; FindDrives takes it over at the next refresh.
    DriveMap next;

protected:
    void FindDrives() override { m_drives = next; }
};

}  // namespace

TEST(DetectorsTest, LinuxBackEndsReportNothing) {
    auto monitor = Detection::DriveMonitor::Create();
    EXPECT_FALSE(monitor->Start());
    EXPECT_FALSE(monitor->Stop());

    DriveDetector::CreateInstance();
    DriveDetector::GetInstance()->Refresh();
    // Filled beforehand, so that an empty result proves GetDrives clears the list it is given.
    std::vector<W> drives{L"stale"};
    DriveDetector::GetInstance()->GetDrives(drives);
    EXPECT_TRUE(drives.empty());
    DriveDetector::ReleaseInstance();

    TestSupport::TempDir devices("autorun-dev");
    // Set before the detector is created and started, so that it looks at the temporary folder and
    // not at the real devices.
    setenv("MOBILEDASH_DEVICE_ROOT", devices.Path().c_str(), 1);
    smart_ptr<Recorder> recorder(new Recorder);
    UsbDetector::CreateInstance();
    UsbDetector::GetInstance()->AddListener(recorder.DynamicCast<UsbDetectorEvent>());
    UsbDetector::GetInstance()->Start();
    TestSupport::WriteFile(devices / "ttyACM0", "");
    UsbDetector::GetInstance()->NeedRescan();
    UsbDetector::GetInstance()->Stop();
    UsbDetector::ReleaseInstance();
    unsetenv("MOBILEDASH_DEVICE_ROOT");
    EXPECT_TRUE(recorder->Events().empty());
}

TEST(DetectorsTest, DriveReportsAreForwardedAfterTheMapIsRefreshed) {
    smart_ptr<SettableDriveDetector> detector(new SettableDriveDetector);
    // Installed as the shared instance because the recorder asks DriveDetector::GetInstance() for
    // the path.
    DriveDetector::CreateInstance(detector.DynamicCast<DriveDetector>());
    auto monitor = Detection::DriveMonitor::Create();
    monitor->AddListener(detector.DynamicCast<Detection::IDriveMonitorEvents>());
    smart_ptr<Recorder> recorder(new Recorder);
    detector->AddListener(recorder.DynamicCast<Detection::IDriveMonitorEvents>());

    // The map must be set before the report is sent, since the report triggers the refresh.
    detector->next = {{L"/media/stick", L"USBSTOR\\DISK&VEN_ACME"}};
    monitor->SendDriveFound(L"/media/stick");
    detector->next.clear();
    monitor->SendDriveLost(L"/media/stick");
    // Read without waiting: the events have to be delivered within the Send calls.
    EXPECT_EQ((std::vector<W>{L"F /media/stick USBSTOR\\DISK&VEN_ACME", L"L /media/stick []"}), recorder->Events());

    monitor->RemoveListener(detector.DynamicCast<Detection::IDriveMonitorEvents>());
    DriveDetector::ReleaseInstance();
}

TEST(DetectorsTest, UsbDevicesAreReportedOnceWhenTheyComeAndGo) {
    TestSupport::TempDir devices("autorun-dev");
    setenv("MOBILEDASH_DEVICE_ROOT", devices.Path().c_str(), 1);
    smart_ptr<SettableUsbDetector> detector(new SettableUsbDetector);
    smart_ptr<Recorder> recorder(new Recorder);
    detector->AddListener(recorder.DynamicCast<UsbDetectorEvent>());
    detector->Set({L"A", L"B"});
    detector->Start();
    // Without this wait the next Set could replace the list before the first scan had seen A and
    // B.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return recorder->Events().size() == 2; }));

    // A device node appearing is what makes the detector look again.
    detector->Set({L"B", L"C"});
    TestSupport::WriteFile(devices / "ttyUSB0", "");
    // B is in both lists and gives no event; C is new and A is gone, which makes four in all.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return recorder->Events().size() == 4; }));
    // A rescan of an unchanged list must add nothing to the four events.
    detector->NeedRescan();
    detector->Stop();
    unsetenv("MOBILEDASH_DEVICE_ROOT");
    EXPECT_EQ((std::vector<W>{L"+A", L"+B", L"+C", L"-A"}), recorder->Events());
}
