// The status controls and the device panel: they follow the device events
// of the device-connection controller and read the selected device.
#include "StatusCtrls.h"
#include "comctrls/Rules.h"

#include "handset/Parameters.h"
#include "skinui/DCControler.h"
#include "skinui/UIUtil.h"

namespace UICommonCtrls {

namespace {

// Without a controller instance the control is still built, it just gets no device events. A
// handler registered here must be taken off with StopListening before it is destroyed.
void Listen(wxEvtHandler* handler) {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(handler);
}

// Asks for the instance again and tests it, because the controller may already be gone when a
// control is destroyed at shutdown.
void StopListening(wxEvtHandler* handler) {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->RemoveListener(handler);
}

// A missing controller also comes back as an invalid pointer, so callers need a single IsValid
// test before they read the device.
Toolkit::smart_ptr<Devices::Device> Selected() {
    auto controler = UIKit::DCControler::GetInstance();
    if (!controler.IsValid()) return Toolkit::smart_ptr<Devices::Device>();
    return controler->GetSelectedDevice();
}

}  // namespace

SignalCtrl::SignalCtrl(wxWindow* parent, int id, const wxRect& rect) : AnimatedCtrl(parent, id, rect) {
    // Both events end in the same refresh, which reads the selected device and takes nothing from
    // the event. The handlers are bound before Listen, so they are in place when the first event
    // arrives.
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Listen(this);
}

SignalCtrl::~SignalCtrl() { StopListening(this); }

// The enum value is the frame number: Level3 shows frame 3, NoNetwork frame 5.
void SignalCtrl::SetLevel(SignalLevel level) { Update(static_cast<unsigned int>(level)); }

void SignalCtrl::OnRefreshNeeded(wxCommandEvent&) {
    auto device = Selected();
    if (!device.IsValid()) {
        SetLevel(Level0);
        return;
    }
    // Two reads: the device may change between them, the next event redraws.
    uint32_t mode = static_cast<uint32_t>(device->GetNetworkMode());
    // The signal level is asked for in modes 0 and 1; for another mode, say 3, SignalFrame gets
    // level 0 together with that mode and picks the frame from both.
    int32_t level = (mode == 0 || mode == 1) ? device->GetSignalLevel() : 0;
    SetLevel(static_cast<SignalLevel>(Rules::SignalFrame(true, mode, level)));
}

BatteryCtrl::BatteryCtrl(wxWindow* parent, int id, const wxRect& rect) : AnimatedCtrl(parent, id, rect) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnDeviceInformationUpdated(e); });
    Listen(this);
}

BatteryCtrl::~BatteryCtrl() { StopListening(this); }

// Without a valid device the last frame stays. DeviceCtrl hides its battery child in the no-device
// look, so the old frame is not on view there.
void BatteryCtrl::SetLevelForDevice(unsigned long long) {
    auto device = Selected();
    if (!device.IsValid()) return;
    bool charging = device->IsChargerConnected();
    // While the charger is connected the measured level is not read and 100 is passed: a battery
    // at 40 gives (false, 40) unplugged and (true, 100) plugged in.
    Update(Rules::BatteryFrame(charging, charging ? 100 : device->GetBatteryLevel()));
}

void BatteryCtrl::OnDeviceFound(wxCommandEvent& e) {
    auto* event = dynamic_cast<UIKit::DeviceEvent*>(&e);
    SetLevelForDevice(event ? event->GetIMEI() : 0);
}

void BatteryCtrl::OnDeviceInformationUpdated(wxCommandEvent& e) { OnDeviceFound(e); }

RoamingCtrl::RoamingCtrl(wxWindow* parent, int id, const wxRect& rect) : DeviceEventsButtonCtrl(parent, id, rect) {}

void RoamingCtrl::OnDeviceInfo(wxCommandEvent&) {
    auto device = Selected();
    // The validity test comes first, so IsRoaming is not called without a device and the mark is
    // hidden then.
    Show(device.IsValid() && device->IsRoaming());
}

// The mark belongs to the modem that went: what is left (another modem, or
// none) decides.
void RoamingCtrl::OnDeviceLost(wxCommandEvent& e) {
    // The base class handles the loss first; the refresh after it has the last word on whether the
    // mark shows.
    DeviceEventsButtonCtrl::OnDeviceLost(e);
    OnDeviceInfo(e);
}

NetworkTypeCtrl::NetworkTypeCtrl(wxWindow* parent, int id, const wxRect& rect)
    : DeviceEventsButtonCtrl(parent, id, rect) {}

void NetworkTypeCtrl::OnDeviceInfo(wxCommandEvent&) {
    auto device = Selected();
    if (!device.IsValid()) {
        // An empty label removes the type of a device that is no longer selected.
        SetControlLabel(W());
        return;
    }
    SetControlLabel(Rules::NetworkTypeName(static_cast<uint32_t>(device->GetNetworkType())));
}

void NetworkTypeCtrl::OnDeviceLost(wxCommandEvent& e) {
    DeviceEventsButtonCtrl::OnDeviceLost(e);
    OnDeviceInfo(e);
}

DeviceCtrl::DeviceCtrl(wxWindow* parent, int id, const wxRect& rect) : PanelCtrl(parent, id, rect, wxBORDER_NONE) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnDeviceFound(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_LOST, [this](UIKit::DeviceEvent& e) { OnDeviceLost(e); });
    // The modem is there, waiting for its code: not a modem to plug in.
    Bind(UIKit::DCControler::EVT_DEVICE_PIN_REQUESTED, [this](UIKit::DeviceEvent&) { SetStatus("LB_DEVICE_CODE_NEEDED"); });
    Bind(UIKit::DCControler::EVT_DEVICE_PUK_REQUESTED, [this](UIKit::DeviceEvent&) { SetStatus("LB_DEVICE_CODE_NEEDED"); });
    // Cancelling the code request brings back the normal status text, which the two handlers above
    // had replaced.
    Bind(UIKit::DCControler::EVT_DEVICE_PIN_PUK_CANCELLED, [this](UIKit::DeviceEvent&) { SetStatus("LB_DEVICE_STATUS"); });
    Listen(this);
}

DeviceCtrl::~DeviceCtrl() { StopListening(this); }

void DeviceCtrl::SetStatus(const char* key) {
    UIKit::Util::SetWindowLabel(this, W(L"Status"), Text(key));
}

// Swaps two sets of children, found by name: with noDevice true, Busy and Status show and the
// other four hide, with false the reverse. The result is that of Enable, which in wxWidgets tells
// whether the enabled state changed, so false does not mean failure.
bool DeviceCtrl::SetNoDeviceState(bool noDevice) {
    static const wchar_t* const c_noDevice[] = {L"Busy", L"Status"};
    static const wchar_t* const c_device[] = {L"SignalCtrl", L"BatteryCtrl", L"DeviceNameCtrl", L"ProfileCtrl"};
    for (const wchar_t* name : c_noDevice) UIKit::Util::ShowWindow(this, W(name), noDevice, false);
    for (const wchar_t* name : c_device) UIKit::Util::ShowWindow(this, W(name), !noDevice, false);
    return Enable(!noDevice);
}

bool DeviceCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    PanelCtrl::LoadDescriptor(descriptor);
    // Runs after the base class has loaded the descriptor, since the children are looked up by
    // name. The panel starts in the no-device look and leaves it when a device is found.
    SetNoDeviceState(true);
    return true;
}

bool DeviceCtrl::ShowSelectedDevice() { return SetNoDeviceState(!Selected().IsValid()); }

void DeviceCtrl::OnDeviceFound(wxCommandEvent&) {
    SetStatus("LB_DEVICE_STATUS");
    ShowSelectedDevice();
}

void DeviceCtrl::OnDeviceLost(wxCommandEvent&) {
    // A device lost while it waited for its code would otherwise leave the request for that code
    // on the panel.
    SetStatus("LB_DEVICE_STATUS");
    SetNoDeviceState(true);
}

DeviceNameCtrl::DeviceNameCtrl(wxWindow* parent, int id, const wxRect& rect) : StaticTextCtrl(parent, id, rect) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Bind(UIKit::DCControler::EVT_DEVICE_INFO, [this](UIKit::DeviceEvent& e) { OnRefreshNeeded(e); });
    Listen(this);
}

DeviceNameCtrl::~DeviceNameCtrl() { StopListening(this); }

void DeviceNameCtrl::OnRefreshNeeded(wxCommandEvent&) {
    auto device = Selected();
    // The old name stays in the label; DeviceCtrl hides its name child while no device is
    // selected.
    if (!device.IsValid()) return;
    SetControlLabel(device->GetParameters().GetBrandedFullName());
}

}  // namespace UICommonCtrls
