#pragma once

#include <vector>

#include "autorun/AppStartConfiguration.h"
#include "autorun/ApplicationStartEvent.h"
#include "autorun/Detectors.h"
#include "autorun/LauncherPlugin.h"
#include "portscan/DiscoveryControl.h"
#include "toolkit/IPC.h"
#include "toolkit/SmartPtr.h"

// What the launcher program owns between start-up and shut-down, apart from
// its window: the start events built from the configuration and their
// registration with every event source. The program supplies the sources.
class AppStartCore {
public:
    using StartEvents = std::vector<Toolkit::smart_ptr<ApplicationStartEvent>>;

    static const TString<wchar_t> c_strStartOption;  // "start"
    static const TString<wchar_t> c_strRunOption;    // "run"

    // The text a second launcher hands to the running one: nothing without
    // "run", else "IPC_STARTAPP" followed, for a drive, by "#" and the drive.
    static TString<wchar_t> MakeRequest(bool runDefined, const TString<wchar_t>& runValue);

    // One start event per application, then one per launcher plug-in.
    AppStartCore(const Toolkit::smart_ptr<AppStartConfiguration>& configuration,
                 const Toolkit::smart_ptr<Launcher::ConfigurationRecord>& record);
    ~AppStartCore();
    AppStartCore(const AppStartCore&) = delete;
    AppStartCore& operator=(const AppStartCore&) = delete;

    const StartEvents& GetStartEvents() const { return m_events; }

    // Registers every start event, in order, with each source given (an empty
    // handle is passed over). Requests reach the events only through the IPC
    // server, which serves this user's processes alone.
    void Attach(const Toolkit::smart_ptr<Detection::DiscoveryControl>& discovery,
                const Toolkit::smart_ptr<Toolkit::IPCServer>& ipc, const Toolkit::smart_ptr<DriveDetector>& drives,
                const Toolkit::smart_ptr<UsbDetector>& usb);
    // Removes them again from the sources given to Attach.
    void Detach();

    // At start-up: with "run", or when some application is filtered, every
    // event gets a request as if it had come through IPC.
    bool NeedsImmediateStart(bool runDefined) const;
    void StartNow();

private:
    Toolkit::smart_ptr<AppStartConfiguration> m_configuration;
    Toolkit::smart_ptr<Launcher::ConfigurationRecord> m_record;
    StartEvents m_events;
    Toolkit::smart_ptr<Detection::DiscoveryControl> m_discovery;
    Toolkit::smart_ptr<Toolkit::IPCServer> m_ipc;
    Toolkit::smart_ptr<DriveDetector> m_drives;
    Toolkit::smart_ptr<UsbDetector> m_usb;
};
