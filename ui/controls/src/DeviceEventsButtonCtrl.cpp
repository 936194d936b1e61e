#include "skinui/DeviceEventsButtonCtrl.h"

#include "skinui/DCControler.h"

namespace UIKit {

DeviceEventsButtonCtrl::DeviceEventsButtonCtrl(wxWindow* parent, int id, const wxRect& rect)
    : ButtonCtrl(parent, id, rect) {
    Bind(DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(DCControler::EVT_DEVICE_LOST, [this](UIKit::DeviceEvent& e) { OnDeviceLost(e); });
    Bind(DCControler::EVT_DEVICE_UPDATED, [this](UIKit::DeviceEvent& e) { OnDeviceUpdated(e); });
    Bind(DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnDeviceInfo(e); });
    Toolkit::smart_ptr<DCControler> controler = DCControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(this);
    ButtonCtrl::Enable(false);
}

DeviceEventsButtonCtrl::~DeviceEventsButtonCtrl() {
    Toolkit::smart_ptr<DCControler> controler = DCControler::GetInstance();
    if (controler.IsValid()) controler->RemoveListener(this);
}

bool DeviceEventsButtonCtrl::Enable(bool enable) { return ButtonCtrl::Enable(m_deviceAllows && enable); }

void DeviceEventsButtonCtrl::EnableWithDeviceFeatures() { Enable(true); }

void DeviceEventsButtonCtrl::OnDeviceFound(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceLost(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceUpdated(wxCommandEvent&) { EnableWithDeviceFeatures(); }

void DeviceEventsButtonCtrl::OnDeviceInfo(wxCommandEvent&) {}

}  // namespace UIKit
