#pragma once

#include "skinui/ButtonCtrl.h"

namespace UIKit {

// A button whose availability follows the modem: on every device event it
// asks itself again whether the selected device allows it. Subclasses decide
// what the device must offer; this one is never enabled.
class DeviceEventsButtonCtrl : public ButtonCtrl {
public:
    // Listens to the device-connection controller from here to the destructor.
    DeviceEventsButtonCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~DeviceEventsButtonCtrl() override;

    // Enabling happens only while the device allows the button.
    bool Enable(bool enable = true) override;
    bool DeviceAllows() const { return m_deviceAllows; }

protected:
    virtual void EnableWithDeviceFeatures();
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceLost(wxCommandEvent& e);
    virtual void OnDeviceUpdated(wxCommandEvent& e);
    virtual void OnDeviceInfo(wxCommandEvent& e);

    bool m_deviceAllows = false;
};

}  // namespace UIKit
