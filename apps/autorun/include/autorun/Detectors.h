#pragma once

#include <map>
#include <vector>

#include "portscan/HostNotification.h"
#include "toolkit/EventNotifier.h"
#include "toolkit/EventObject.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"
#include "toolkit/Thread.h"

namespace Detection {

// Drives (mass-storage volumes) appearing and going.
class IDriveMonitorEvents {
public:
    virtual ~IDriveMonitorEvents() = default;
    virtual void OnDriveFound(const TString<wchar_t>& /*drive*/) {}
    virtual void OnDriveLost(const TString<wchar_t>& /*drive*/) {}
};

// The platform's drive notifications.
class DriveMonitor : public Toolkit::EventNotifier<IDriveMonitorEvents> {
public:
    static Toolkit::smart_ptr<DriveMonitor> Create();
    ~DriveMonitor() override = default;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;

    void SendDriveFound(const TString<wchar_t>& drive);
    void SendDriveLost(const TString<wchar_t>& drive);
};

// Linux has no drive back-end: nothing is ever monitored.
class LinuxDriveMonitor : public DriveMonitor {
public:
    bool Start() override { return false; }
    bool Stop() override { return false; }
};

}  // namespace Detection

// The drives present and their instance paths; forwards the monitor's reports
// once its map is refreshed.
class DriveDetector : public Detection::IDriveMonitorEvents,
                      public Toolkit::EventNotifier<Detection::IDriveMonitorEvents> {
public:
    using DriveMap = std::map<TString<wchar_t>, TString<wchar_t>>;

    static void CreateInstance();
    // Installs a given detector (another platform form, or a test's).
    static void CreateInstance(const Toolkit::smart_ptr<DriveDetector>& detector);
    static Toolkit::smart_ptr<DriveDetector> GetInstance();
    static void ReleaseInstance();

    ~DriveDetector() override = default;

    void Refresh();
    // Empty when the drive is not known.
    void GetDriveInstancePath(const TString<wchar_t>& drive, TString<wchar_t>& path) const;
    void GetDrives(std::vector<TString<wchar_t>>& drives);

    void OnDriveFound(const TString<wchar_t>& drive) override;
    void OnDriveLost(const TString<wchar_t>& drive) override;

protected:
    virtual void FindDrives() = 0;

    DriveMap m_drives;
    mutable Toolkit::Mutex m_lock;

private:
    static Toolkit::smart_ptr<DriveDetector>* s_pInstance;
};

class LinuxDriveDetector : public DriveDetector {
protected:
    void FindDrives() override {}
};

// USB devices appearing and going, by identifier.
class UsbDetectorEvent {
public:
    virtual ~UsbDetectorEvent() = default;
    virtual void OnUsbDeviceFound(const TString<wchar_t>& /*identifier*/) {}
    virtual void OnUsbDeviceLost(const TString<wchar_t>& /*identifier*/) {}
};

// Rescans the host's USB devices on its own thread whenever a device node
// comes or goes, and reports the differences.
class UsbDetector : public Toolkit::EventNotifier<UsbDetectorEvent>,
                    public Detection::HostOSNotificationListenerEvent,
                    public Toolkit::Thread {
public:
    static void CreateInstance();
    static void CreateInstance(const Toolkit::smart_ptr<UsbDetector>& detector);
    static Toolkit::smart_ptr<UsbDetector> GetInstance();
    static void ReleaseInstance();

    UsbDetector();
    // Subclasses call Stop in their own destructor: the thread uses ScanHost.
    ~UsbDetector() override;

    void Start();
    void Stop();
    void NeedRescan() override;

protected:
    int DoWork() override;
    virtual void ScanHost(std::vector<TString<wchar_t>>& identifiers) = 0;

private:
    std::map<TString<wchar_t>, bool> m_devices;
    Toolkit::EventObject m_stop;
    Toolkit::EventObject m_rescan;

    static Toolkit::smart_ptr<UsbDetector>* s_pInstance;
};

// Linux has no USB back-end of the launcher's own: no identifiers.
class LinuxUsbDetector : public UsbDetector {
public:
    ~LinuxUsbDetector() override { Stop(); }

protected:
    void ScanHost(std::vector<TString<wchar_t>>& identifiers) override { identifiers.clear(); }
};
