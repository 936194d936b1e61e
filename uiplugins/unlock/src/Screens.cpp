/*
 * Runs the two working screens of the plug-in: the list of active locks and the entry of one
 * lock's code. Showing the list starts a query on a worker; when it finishes, the rows are built
 * and the screen opens a lone lock, waits for a choice, or leaves with an error. The code screen
 * enables OK only for a well-formed code, then goes back and hands lock and code to MainControler.
 * The unlock's result returns later through ReportOnGuiThread, which posts it to the GUI thread.
 */
#include "Screens.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "UnlockControler.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IDashboard.h"
#include "skinui/ListCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"

namespace UIDeviceUnlock {

namespace {
const int c_nCancelId = UIKit::ID_CANCEL;

// The result of an unlock reaches the controller on the GUI thread.
void ReportOnGuiThread(Devices::PinCodeError result) {
    // Only the result is captured. The controller is looked up when the report runs, since it may
    // have been released while the event was queued.
    auto report = [result] {
        Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
        if (controler.IsValid()) controler->SetErrorCode(result);
    };
    // With an application the report is queued for its event loop; without one it runs directly on
    // the calling thread.
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(report);
    else
        report();
}
}  // namespace

// ---------------------------------------------------------------------------

FacilityLockScreen::FacilityLockScreen(wxWindow* parent, int id, const wxRect& bounds)
    : ScreenCtrl(parent, id, bounds, true) {}

// Stop is called here, while this class's overrides and members still exist; by the time the base
// destructor runs they are gone.
FacilityLockScreen::~FacilityLockScreen() { WorkerCtrl::Stop(); }

bool FacilityLockScreen::Show(bool show) {
    bool result = ScreenCtrl::Show(show);
    // Each showing asks again, so coming back to the list after an unlock does not present the
    // rows from before it.
    if (show) RequestDoWork();
    return result;
}

// Gives null when the data source is missing or of another type, so the callers check the result.
DeviceUnlockController* FacilityLockScreen::Controller() const {
    return dynamic_cast<DeviceUnlockController*>(m_dataSource);
}

std::function<void()> FacilityLockScreen::DetachedWork() {
    DeviceUnlockController* controller = Controller();
    // A function that does nothing is returned, not an empty std::function, because calling an
    // empty one throws.
    if (controller == nullptr) return [] {};
    // Old rows go before the query starts, so the list cannot offer them while the modem is being
    // asked.
    controller->ClearEntries();
    return [query = controller->Query()] { query->Ask(); };
}

void FacilityLockScreen::OnWorkerThreadFinished(wxCommandEvent& event) {
    // The list and Back come back from behind the loading look: with several
    // locks the screen stays and the user picks one.
    ScreenCtrl::OnWorkerThreadFinished(event);
    event.Skip();
    DeviceUnlockController* controller = Controller();
    if (controller == nullptr) return;
    controller->Populate();
    // The list rebuilds its rows from the data source set again.
    if (auto* list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, L"List", true)) list->SetDataSource(m_dataSource);
    // A lone lock opens at once; with several the user picks one from the list,
    // which is also where leaving a code entry comes back to.
    if (controller->getRowCount() == 1) {
        // Selecting through the controller also sets the code entry's back screen to the main
        // setting screen. Coming back to this list would open the lone lock again.
        controller->doSelectedIndex(0);
        return;
    }
    // What remains below is zero rows: no active lock, no row with a label, no device, or a failed
    // query.
    if (controller->getRowCount() > 1) return;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(m_delegate != nullptr ? m_delegate->PreviousScreen() : TString<wchar_t>(),
                                   UIKit::AnimationSlideDown);
    Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
    // The list is dismissed first and the error screen raised after it. PinCodeNotDone selects the
    // "no lock found" text.
    if (controler.IsValid()) controler->SetErrorCode(Devices::PinCodeNotDone);
}

void FacilityLockScreen::doRollback() {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(m_delegate != nullptr ? m_delegate->PreviousScreen() : TString<wchar_t>(),
                                   m_delegate != nullptr ? m_delegate->BackAnimation() : UIKit::AnimationSlideRight);
}

// ---------------------------------------------------------------------------

DeviceUnlockSettingsPanelCtrl::DeviceUnlockSettingsPanelCtrl(wxWindow* parent, int id, const wxRect& bounds)
    : ScreenCtrl(parent, id, bounds, false) {
    // Text and button events are command events and travel up from the child controls to this
    // screen. Focus events do not, so the third binding serves only the screen's own focus.
    Bind(wxEVT_TEXT, &DeviceUnlockSettingsPanelCtrl::OnTextChange, this);
    Bind(wxEVT_BUTTON, &DeviceUnlockSettingsPanelCtrl::OnButton, this);
    Bind(wxEVT_SET_FOCUS, &DeviceUnlockSettingsPanelCtrl::OnFocus, this);
}

bool DeviceUnlockSettingsPanelCtrl::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!ScreenCtrl::LoadDescriptor(descriptor)) return false;
    m_DeviceLabel = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"DeviceLabel", true);
    m_Code = UIKit::Util::FindControl<UIKit::EditTextCtrl>(this, L"PIN", true);
    m_InformationLabel = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"InformationLabel", true);
    m_CodeLabel = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, L"PINLabel", true);
    // The skin has to supply all four controls; if one is missing the screen fails to load.
    if (m_DeviceLabel == nullptr || m_Code == nullptr || m_InformationLabel == nullptr || m_CodeLabel == nullptr)
        return false;
    // These three start blank and hidden. Show reveals the code field and its label, while the
    // information label stays hidden.
    for (UIKit::Control* child : {static_cast<UIKit::Control*>(m_InformationLabel), static_cast<UIKit::Control*>(m_Code),
                                  static_cast<UIKit::Control*>(m_CodeLabel)}) {
        child->SetControlLabel(TString<wchar_t>());
        child->Hide();
    }
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<Devices::Device> device = dc.IsValid() ? dc->GetSelectedDevice()
                                                              : Toolkit::smart_ptr<Devices::Device>();
    // The device name is read once, at loading, and Show does not refresh it. Without a selected
    // device the label keeps the skin's text.
    if (device.IsValid()) m_DeviceLabel->SetControlLabel(device->GetParameters().GetBrandedFullName());
    return true;
}

void DeviceUnlockSettingsPanelCtrl::SetDelegate(UIKit::IDelegate* delegate) {
    // A delegate of another type gives null; the label is then empty, and OK only clears the
    // field.
    m_Controller = dynamic_cast<UnLockController*>(delegate);
}

bool DeviceUnlockSettingsPanelCtrl::Show(bool show) {
    if (show && m_CodeLabel != nullptr && m_Code != nullptr && m_InformationLabel != nullptr) {
        m_CodeLabel->SetControlLabel(m_Controller != nullptr ? m_Controller->GetLabel() : TString<wchar_t>());
        m_Code->Show(true);
        m_CodeLabel->Show(true);
        m_InformationLabel->Show(false);
        // A new entry starts empty, so OK waits for a whole code.
        UIKit::Util::EnableWindow(this, c_nOkId, false);
    }
    // However the screen goes (the tool bar's Home too), its code goes.
    if (!show) ClearCode();
    return ScreenCtrl::Show(show);
}

void DeviceUnlockSettingsPanelCtrl::OnTextChange(wxCommandEvent& event) {
    event.Skip();
    if (!IsLoaded() || m_Code == nullptr) return;
    // Checked on each change: "123" leaves OK disabled, "1234" enables it, and a ninth digit
    // disables it again.
    UIKit::Util::EnableWindow(this, c_nOkId, IsUnlockCodeText(m_Code->GetControlLabel()));
}

void DeviceUnlockSettingsPanelCtrl::OnFocus(wxFocusEvent& event) {
    event.Skip();
    // Focus given to the screen itself is passed on to the code field, so the user can type at
    // once.
    if (m_Code != nullptr && m_Code->IsShown()) m_Code->SetFocus();
}

void DeviceUnlockSettingsPanelCtrl::OnButton(wxCommandEvent& event) {
    if (event.GetId() == c_nOkId)
        OnOK(event);
    else if (event.GetId() == c_nCancelId)
        OnCancel(event);
    else
        event.Skip();
}

void DeviceUnlockSettingsPanelCtrl::ClearCode() {
    if (m_Code != nullptr) m_Code->SetControlLabel(TString<wchar_t>());
}

void DeviceUnlockSettingsPanelCtrl::OnCancel(wxCommandEvent&) {
    ClearCode();
    if (m_Controller != nullptr) m_Controller->doRollback();
}

void DeviceUnlockSettingsPanelCtrl::OnOK(wxCommandEvent&) {
    TString<wchar_t> code = m_Code != nullptr ? m_Code->GetControlLabel() : TString<wchar_t>();
    // The code leaves the cached screen at once, whatever happens next.
    ClearCode();
    if (m_Controller == nullptr) return;
    if (!IsUnlockCodeText(code)) return;   // OK is disabled for these; nothing reaches the modem
    // The lock is read from the entry's controller before the rollback; after it only the main
    // controller is used.
    Devices::FacilityLockCode lock = m_Controller->GetLockCode();
    m_Controller->doRollback();
    Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
    if (!controler.IsValid()) return;
    // Without a device nothing is sent and no error is shown.
    controler->Unlock(lock, code, ReportOnGuiThread);
    // Unlock takes the code by value and wipes its own copy, so the one held here is cleared
    // separately.
    for (auto& c : code) c = 0;
}

}  // namespace UIDeviceUnlock
