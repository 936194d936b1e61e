/*
 * Declares controls that redraw themselves when a device event arrives. An event serves as a
 * signal to look again: the handlers read the current values from the selected device. Signal,
 * battery, panel and name controls register as listeners in their constructor and leave in their
 * destructor, while the roaming and network type controls override handlers of
 * DeviceEventsButtonCtrl. The panel also switches its children between a device look and a
 * no-device look.
 */
#pragma once

// The status controls: signal, battery, roaming, network type, the device panel and its name.

#include "Common.h"

#include "skinui/AnimatedCtrl.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/StaticTextCtrl.h"

namespace UICommonCtrls {

class SignalCtrl : public UIKit::AnimatedCtrl {
public:
    // The values double as animation frame numbers, and the result of Rules::SignalFrame is cast
    // to this type. Reordering them or inserting one changes which picture is shown.
    enum SignalLevel { Level0 = 0, Level1, Level2, Level3, Level4, NoNetwork };
    SignalCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~SignalCtrl() override;
    void SetLevel(SignalLevel level);
    virtual void OnRefreshNeeded(wxCommandEvent& e);
};

class BatteryCtrl : public UIKit::AnimatedCtrl {
public:
    BatteryCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~BatteryCtrl() override;
    void SetLevelForDevice(unsigned long long imei);
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceInformationUpdated(wxCommandEvent& e);
};

class RoamingCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    RoamingCtrl(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnDeviceInfo(wxCommandEvent& e) override;
    void OnDeviceLost(wxCommandEvent& e) override;
};

class NetworkTypeCtrl : public UIKit::DeviceEventsButtonCtrl {
public:
    NetworkTypeCtrl(wxWindow* parent, int id, const wxRect& rect);
protected:
    void OnDeviceInfo(wxCommandEvent& e) override;
    void OnDeviceLost(wxCommandEvent& e) override;
};

class DeviceCtrl : public UIKit::PanelCtrl {
public:
    DeviceCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~DeviceCtrl() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool SetNoDeviceState(bool noDevice);
    // The look of the device the controller has selected, or the no-device look.
    bool ShowSelectedDevice();
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceLost(wxCommandEvent& e);

private:
    // Takes the key of a text, not the text itself.
    void SetStatus(const char* key);
};

class DeviceNameCtrl : public UIKit::StaticTextCtrl {
public:
    DeviceNameCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~DeviceNameCtrl() override;
    virtual void OnRefreshNeeded(wxCommandEvent& e);
};

}  // namespace UICommonCtrls
