#pragma once

#include <wx/event.h>

namespace UIKit {

// A device notification for the windows: the device's IMEI.
class DeviceEvent : public wxCommandEvent {
public:
    DeviceEvent(wxEventType type, unsigned long long imei) : wxCommandEvent(type, 0), m_imei(imei) {}
    unsigned long long GetIMEI() const { return m_imei; }
    wxEvent* Clone() const override { return new DeviceEvent(*this); }

private:
    unsigned long long m_imei;
};

// The device notifications the windows bind. The device-connection
// controller (which inherits them) posts them to its listeners.
struct DeviceEventTypes {
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_FOUND;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_LOST;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_UPDATED;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_INFO;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_GHOST_FOUND;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_GHOST_LOST;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_PIN_REQUESTED;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_PUK_REQUESTED;
    static const wxEventTypeTag<DeviceEvent> EVT_DEVICE_PIN_PUK_CANCELLED;
};

// Where a control below the framework registers for the device
// notifications. The device-connection controller lives above the controls
// and installs the registration here when the library loads.
namespace DeviceEventListeners {

using Hook = void (*)(wxEvtHandler* handler);

void Install(Hook add, Hook remove);
// Nothing happens while no registration is installed.
void Add(wxEvtHandler* handler);
void Remove(wxEvtHandler* handler);

}  // namespace DeviceEventListeners
}  // namespace UIKit
