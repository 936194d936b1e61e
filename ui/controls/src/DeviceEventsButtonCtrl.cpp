/*
 * A button that follows device events: it is registered as a listener from construction to
 * destruction and starts out disabled. Found, lost and updated events all lead through
 * EnableWithDeviceFeatures to the overridden Enable, which combines the request with
 * m_deviceAllows.
 */
#include "skinui/DeviceEventsButtonCtrl.h"

#include "skinui/DeviceEvents.h"

namespace UIKit {

DeviceEventsButtonCtrl::DeviceEventsButtonCtrl(wxWindow* parent, int id, const wxRect& rect)
    : ButtonCtrl(parent, id, rect) {
    Bind(DeviceEventTypes::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(DeviceEventTypes::EVT_DEVICE_LOST, [this](UIKit::DeviceEvent& e) { OnDeviceLost(e); });
    Bind(DeviceEventTypes::EVT_DEVICE_UPDATED, [this](UIKit::DeviceEvent& e) { OnDeviceUpdated(e); });
    Bind(DeviceEventTypes::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnDeviceInfo(e); });
    DeviceEventListeners::Add(this);
    ButtonCtrl::Enable(false);
}

DeviceEventsButtonCtrl::~DeviceEventsButtonCtrl() { DeviceEventListeners::Remove(this); }

// Enable(true) is no more than a request: with m_deviceAllows false the button stays disabled,
// while Enable(false) disables it in either case.
bool DeviceEventsButtonCtrl::Enable(bool enable) { return ButtonCtrl::Enable(m_deviceAllows && enable); }

void DeviceEventsButtonCtrl::EnableWithDeviceFeatures() { Enable(true); }

void DeviceEventsButtonCtrl::OnDeviceFound(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceLost(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceUpdated(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceInfo(wxCommandEvent&) {}

}  // namespace UIKit
