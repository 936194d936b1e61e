/*
 * Keeps track of the drives and USB devices that are present and tells listeners what came and
 * went. A drive event makes DriveDetector rebuild its map and then goes on to the listeners, who
 * may ask for paths while they handle it. UsbDetector has its own thread, which sleeps until a
 * rescan is requested, scans the host and reports the differences from the last scan. The shared
 * instances are set and released without a lock, so do both while no other thread calls
 * GetInstance.
 */
#include "autorun/Detectors.h"

#include "toolkit/Logger.h"

using W = TString<wchar_t>;
using Toolkit::MutexLocker;
using Toolkit::smart_ptr;

namespace Detection {

smart_ptr<DriveMonitor> DriveMonitor::Create() { return smart_ptr<DriveMonitor>(new LinuxDriveMonitor); }

void DriveMonitor::SendDriveFound(const W& drive) {
    Notify([&](smart_ptr<IDriveMonitorEvents>& l) { l->OnDriveFound(drive); });
}

void DriveMonitor::SendDriveLost(const W& drive) {
    Notify([&](smart_ptr<IDriveMonitorEvents>& l) { l->OnDriveLost(drive); });
}

}  // namespace Detection

// Null until CreateInstance is called, and GetInstance then returns an empty smart pointer, which
// callers have to check with IsValid.
smart_ptr<DriveDetector>* DriveDetector::s_pInstance = nullptr;

void DriveDetector::CreateInstance() { CreateInstance(smart_ptr<DriveDetector>(new LinuxDriveDetector)); }

void DriveDetector::CreateInstance(const smart_ptr<DriveDetector>& detector) {
    ReleaseInstance();
    s_pInstance = new smart_ptr<DriveDetector>(detector);
}

smart_ptr<DriveDetector> DriveDetector::GetInstance() {
    return s_pInstance ? *s_pInstance : smart_ptr<DriveDetector>();
}

void DriveDetector::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

void DriveDetector::Refresh() {
    // Held across clearing and refilling, so that a reader on another thread does not see a
    // half-filled map.
    MutexLocker lock(m_lock);
    m_drives.clear();
    FindDrives();
}

void DriveDetector::GetDriveInstancePath(const W& drive, W& path) const {
    MutexLocker lock(m_lock);
    auto it = m_drives.find(drive);
    // An unknown drive overwrites path with an empty string instead of leaving the old value
    // there.
    path = it == m_drives.end() ? W() : it->second;
}

void DriveDetector::GetDrives(std::vector<W>& drives) {
    drives.clear();
    MutexLocker lock(m_lock);
    for (const auto& entry : m_drives) drives.push_back(entry.first);
}

// The map's lock is not held while forwarding: a start event asks the detector
// for paths under its own lock, and a request thread takes them the other way.
void DriveDetector::OnDriveFound(const W& drive) {
    // The map must be fresh before listeners run: a start event looks up the new drive's path at
    // once and would get an empty one from the old map.
    Refresh();
    Notify([&](smart_ptr<Detection::IDriveMonitorEvents>& l) { l->OnDriveFound(drive); });
}

void DriveDetector::OnDriveLost(const W& drive) {
    Refresh();
    Notify([&](smart_ptr<Detection::IDriveMonitorEvents>& l) { l->OnDriveLost(drive); });
}

namespace {

// Hands the device-directory notifications to the detector without giving the
// notification listener a handle on the detector itself.
class RescanRelay : public Detection::HostOSNotificationListenerEvent {
public:
    explicit RescanRelay(UsbDetector* owner) : m_owner(owner) {}
    void NeedRescan() override { m_owner->NeedRescan(); }

private:
    // Not owned. DoWork removes the relay from the listener before it returns, and Stop waits for
    // that, so the pointer is not used after the detector has gone.
    UsbDetector* m_owner;
};

}  // namespace

smart_ptr<UsbDetector>* UsbDetector::s_pInstance = nullptr;

void UsbDetector::CreateInstance() { CreateInstance(smart_ptr<UsbDetector>(new LinuxUsbDetector)); }

void UsbDetector::CreateInstance(const smart_ptr<UsbDetector>& detector) {
    ReleaseInstance();
    s_pInstance = new smart_ptr<UsbDetector>(detector);
}

smart_ptr<UsbDetector> UsbDetector::GetInstance() { return s_pInstance ? *s_pInstance : smart_ptr<UsbDetector>(); }

void UsbDetector::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

UsbDetector::UsbDetector() : m_stop(false, false), m_rescan(true, true) {}

UsbDetector::~UsbDetector() { Stop(); }

void UsbDetector::Start() {
    Run();
    // Asks for a first scan, so devices that are already plugged in are reported as found.
    NeedRescan();
}

void UsbDetector::Stop() {
    // The stop flag has to be set before the wake-up. In the other order the thread could wake,
    // see no stop, scan and go back to sleep while Wait blocks.
    m_stop.Signal();
    m_rescan.Signal();
    Wait();
}

void UsbDetector::NeedRescan() { m_rescan.Signal(); }

int UsbDetector::DoWork() {
    smart_ptr<Detection::HostOSNotificationListener> notifications;
    smart_ptr<Detection::HostOSNotificationListenerEvent> relay(new RescanRelay(this));
    try {
        notifications = Detection::HostOSNotificationListener::CreateInstance();
        notifications->AddListener(relay);
        notifications->Run();
    } catch (...) {
        // Without notifications the detector still scans when asked.
        TK_LOG(0, L"USB detector: no device notifications");
        notifications = smart_ptr<Detection::HostOSNotificationListener>();
    }
    for (;;) {
        if (!m_rescan.Wait(Toolkit::INFINITE_TIMEOUT) || m_stop.Wait(0)) break;
        // Marks the known devices as unseen; the scan sets the mark again and what stays unmarked
        // is lost. With A and B known and a scan of B and C, C is reported found and then A lost.
        // Because finds come first, a listener that counts devices does not drop to zero in
        // between.
        for (auto& device : m_devices) device.second = false;
        std::vector<W> identifiers;
        ScanHost(identifiers);
        for (const auto& id : identifiers) {
            auto it = m_devices.find(id);
            if (it != m_devices.end()) {
                it->second = true;
                continue;
            }
            // Stored before the listeners are told, so an identifier that occurs twice in one scan
            // is reported once.
            m_devices[id] = true;
            Notify([&](smart_ptr<UsbDetectorEvent>& l) { l->OnUsbDeviceFound(id); });
        }
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (it->second) {
                ++it;
                continue;
            }
            // Copied because erase destroys the key, which the notification still needs.
            const W id = it->first;
            it = m_devices.erase(it);
            Notify([&](smart_ptr<UsbDetectorEvent>& l) { l->OnUsbDeviceLost(id); });
        }
    }
    if (notifications.IsValid()) notifications->RemoveListener(relay);
    return 0;
}
