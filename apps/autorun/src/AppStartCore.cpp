/*
 * Builds the start events from the configuration and connects them to the sources that trigger
 * them. The constructor fills the event list, Attach registers each event with the sources it is
 * given and keeps their handles, and Detach uses those handles to undo this. StartNow bypasses the
 * sources and calls the events directly.
 */
#include "autorun/AppStartCore.h"

using Toolkit::smart_ptr;
using W = TString<wchar_t>;

const W AppStartCore::c_strStartOption = L"start";
const W AppStartCore::c_strRunOption = L"run";

// A run value of "/media/x" gives "IPC_STARTAPP#/media/x"; an empty value gives the topic alone.
// An empty result tells the caller to send nothing.
W AppStartCore::MakeRequest(bool runDefined, const W& runValue) {
    if (!runDefined) return W();
    if (runValue.empty()) return ApplicationStartEvent::c_strActivateAppTopic;
    return ApplicationStartEvent::c_strActivateAppTopic + ApplicationStartEvent::c_strActivateAppTopicSep + runValue;
}

AppStartCore::AppStartCore(const smart_ptr<AppStartConfiguration>& configuration,
                           const smart_ptr<Launcher::ConfigurationRecord>& record)
    : m_configuration(configuration), m_record(record) {
    for (const auto& entry : m_configuration->GetApplications())
        m_events.push_back(ApplicationStartEvent::CreateInstance(entry));
    for (const auto& entry : m_configuration->GetPlugins())
        m_events.push_back(smart_ptr<ApplicationStartEvent>(new PluginStartEvent(entry, m_record)));
}

// The sources can outlive this object, so the registrations are removed here if Detach was not
// called before.
AppStartCore::~AppStartCore() { Detach(); }

void AppStartCore::Attach(const smart_ptr<Detection::DiscoveryControl>& discovery,
                          const smart_ptr<Toolkit::IPCServer>& ipc, const smart_ptr<DriveDetector>& drives,
                          const smart_ptr<UsbDetector>& usb) {
    // The handles are about to be overwritten, and without them the earlier registrations could no
    // longer be removed.
    Detach();
    m_discovery = discovery;
    m_ipc = ipc;
    m_drives = drives;
    m_usb = usb;
    for (const auto& event : m_events) {
        if (m_discovery.IsValid()) m_discovery->AddEventListener(event.DynamicCast<Detection::DiscoveryEvent>());
        if (m_ipc.IsValid()) m_ipc->AddListener(event.DynamicCast<Toolkit::IPCConnectionEvent>());
        // Events listen to the detector, which is itself a listener of the drive monitor, rather
        // than to the monitor.
        if (m_drives.IsValid())
            m_drives->Toolkit::EventNotifier<Detection::IDriveMonitorEvents>::AddListener(
                event.DynamicCast<Detection::IDriveMonitorEvents>());
        if (m_usb.IsValid()) m_usb->AddListener(event.DynamicCast<UsbDetectorEvent>());
    }
}

void AppStartCore::Detach() {
    for (const auto& event : m_events) {
        if (m_discovery.IsValid()) m_discovery->RemoveEventListener(event.DynamicCast<Detection::DiscoveryEvent>());
        if (m_ipc.IsValid()) m_ipc->RemoveListener(event.DynamicCast<Toolkit::IPCConnectionEvent>());
        if (m_drives.IsValid())
            m_drives->Toolkit::EventNotifier<Detection::IDriveMonitorEvents>::RemoveListener(
                event.DynamicCast<Detection::IDriveMonitorEvents>());
        if (m_usb.IsValid()) m_usb->RemoveListener(event.DynamicCast<UsbDetectorEvent>());
    }
    // With the handles empty, a second Detach, such as the destructor's, does nothing.
    m_discovery = smart_ptr<Detection::DiscoveryControl>();
    m_ipc = smart_ptr<Toolkit::IPCServer>();
    m_drives = smart_ptr<DriveDetector>();
    m_usb = smart_ptr<UsbDetector>();
}

bool AppStartCore::NeedsImmediateStart(bool runDefined) const {
    if (runDefined) return true;
    for (const auto& entry : m_configuration->GetApplications()) {
        // One application with any device, modem or drive filter is enough; filters of plug-ins
        // are not looked at.
        if (!entry->StartAppOnDeviceFound()) return true;
    }
    return false;
}

void AppStartCore::StartNow() {
    // Plug-in events get the request too, and it names no drive.
    for (auto event : m_events) event->OnExecute(ApplicationStartEvent::c_strActivateAppTopic);
}
