// The PIN change screen: attempts read and the change made on its runner.
#include "PinChange.h"
#include "comctrls/Rules.h"

#include <memory>

#include <wx/utils.h>

#include "handset/Parameters.h"
#include "skinui/App.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/UIUtil.h"
#include "toolkit/UTF8.h"

namespace UICommonCtrls {

namespace {
// The screen's OK button. Show and OnTextChange switch it by this id, so it can be pressed only
// once the three fields pass the rule.
const int c_pinChangeIdOk = UIKit::ID_OK;

// Off the GUI thread: the attempts left when `current` is empty, else the
// change's outcome; nothing when there is nothing to do.
std::shared_ptr<wxEvent> PinWork(const TString<char>& current, const TString<char>& fresh) {
    // The device is looked up when the job runs, so it is the one selected then and not
    // necessarily the one named on the screen.
    auto device = SelectedDevice();
    if (device.IsValid()) {
        Devices::PinCodeAdapter adapter(*device);
        if (current.empty()) {
            // The counts start as unknown, so a read that fills in nothing reaches
            // OnPinRetryCountUpdated as unknown and the line stays hidden.
            Devices::PinRetryCount counts(Rules::c_unknownCount);
            adapter.GetRetryCount(counts);
            return std::make_shared<PinRetryCountEvent>(counts);
        }
        if (!fresh.empty())
            return std::make_shared<PinCodeChangedEvent>(adapter.ChangePinCode(current, fresh, Devices::SimPin));
    } else if (!current.empty() && !fresh.empty()) {
        // A change asked for with no device still gets an outcome. Without it OnPinCodeChanged
        // would not run and the busy cursor from OnOK would stay.
        return std::make_shared<PinCodeChangedEvent>(Devices::PinCodeNoDevice);
    }
    // An empty result posts no event: there was no device and no current code, or a current code
    // came without a new one.
    return {};
}
}  // namespace

const wxEventTypeTag<PinRetryCountEvent> PINCodeChangeScreen::EVT_PINRETRYCOUNT_UPDATED(wxNewEventType());
const wxEventTypeTag<PinCodeChangedEvent> PINCodeChangeScreen::EVT_PINCODECHANGED(wxNewEventType());

PinRetryCountEvent::PinRetryCountEvent(const Devices::PinRetryCount& counts)
    : wxCommandEvent(PINCodeChangeScreen::EVT_PINRETRYCOUNT_UPDATED, 0), m_counts(counts) {}

PinCodeChangedEvent::PinCodeChangedEvent(Devices::PinCodeError error)
    : wxCommandEvent(PINCodeChangeScreen::EVT_PINCODECHANGED, 0), m_error(error) {}

// Text events from the child fields propagate up to this screen, so one binding serves all three.
// The two other events are those StartWork posts to the screen itself.
PINCodeChangeScreen::PINCodeChangeScreen(wxWindow* parent, int id, const wxRect& rect)
    : CommonScreen(parent, id, rect, false) {
    Bind(wxEVT_TEXT, &PINCodeChangeScreen::OnTextChange, this);
    Bind(EVT_PINRETRYCOUNT_UPDATED, &PINCodeChangeScreen::OnPinRetryCountUpdated, this);
    Bind(EVT_PINCODECHANGED, &PINCodeChangeScreen::OnPinCodeChanged, this);
    m_own.SetTexts(Text("LB_PIN_CHANGE_TITLE"), Text("LB_PIN_CHANGE_ERROR"));
}

// A change still waiting on the SIM goes on without the screen; its busy
// cursor does not outlive it.
PINCodeChangeScreen::~PINCodeChangeScreen() {
    // wxWidgets counts busy cursors, so the one begun in OnOK has to be ended exactly once. The
    // flag tells whether OnPinCodeChanged has already done that.
    if (m_changing) wxEndBusyCursor();
}

void PINCodeChangeScreen::StartWork() {
    // The codes are copied into the job, and the current one picks the work: empty reads the
    // attempts, filled changes the PIN. The result is queued as a pending event, which wxWidgets
    // clones, so its handler runs in a later pass of the event loop.
    m_runner.Start<std::shared_ptr<wxEvent>>(
        [current = m_currentPin, fresh = m_newPin] { return PinWork(current, fresh); },
        [this](std::shared_ptr<wxEvent> result) {
            if (result) AddPendingEvent(*result);
        });
}

bool PINCodeChangeScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    // The controls are looked up once the base has loaded the descriptor. A layout may lack some
    // of them, so the pointers are tested before each use.
    m_device = NamedControl<UIKit::StaticTextCtrl>(this, L"DeviceLabel");
    m_information = NamedControl<UIKit::StaticTextCtrl>(this, L"Info");
    m_current = NamedControl<UIKit::EditTextCtrl>(this, L"PIN");
    m_pin1 = NamedControl<UIKit::EditTextCtrl>(this, L"PIN1");
    m_pin2 = NamedControl<UIKit::EditTextCtrl>(this, L"PIN2");
    m_codeLabel = NamedControl<UIKit::StaticTextCtrl>(this, L"PINLabel");
    auto device = SelectedDevice();
    if (device.IsValid() && m_device) m_device->SetControlLabel(device->GetParameters().GetBrandedFullName());
    if (m_codeLabel) m_codeLabel->SetControlLabel(Text("LB_ENTER_CODE") + Text("LB_SIMPIN"));
    return true;
}

bool PINCodeChangeScreen::Show(bool show) {
    bool result = CommonScreen::Show(show);
    // Without all three fields there is nothing to wipe or check, and no attempts are read.
    if (!m_current || !m_pin1 || !m_pin2) return result;
    // Wiped as the screen goes and again as it comes: no code waits in it.
    for (UIKit::EditTextCtrl* field : {m_current, m_pin1, m_pin2}) field->SetControlLabel(W());
    if (!show) return result;
    // Undoes the Enable(false) with which OnOK locked the screen. OK itself stays off until the
    // emptied fields are filled in.
    Enable(true);
    UIKit::Util::EnableWindow(this, c_pinChangeIdOk, false);
    m_current->SetFocus();
    if (m_information) {
        m_information->Hide();
        // An empty current code is what makes PinWork read the attempts instead of changing the
        // PIN, so it has to be cleared before StartWork. The line stays hidden until the count
        // arrives.
        m_currentPin.clear();
        StartWork();
    }
    return result;
}

void PINCodeChangeScreen::OnTextChange(wxCommandEvent& e) {
    e.Skip();
    // Text can change while the screen is still loading, before the fields have been looked up.
    if (!IsLoaded() || !m_current || !m_pin1 || !m_pin2) return;
    UIKit::Util::EnableWindow(this, c_pinChangeIdOk,
                              Rules::CanChangePin(m_current->GetControlLabel(), m_pin1->GetControlLabel(),
                                                  m_pin2->GetControlLabel()));
}

// With a device and all fields present this only starts the change, and OnPinCodeChanged finishes
// it. Otherwise it closes the screen at once, like OnCancel.
void PINCodeChangeScreen::OnOK(wxCommandEvent&) {
    wxBeginBusyCursor();
    if (SelectedDevice().IsValid() && m_current && m_pin1 && m_pin2) {
        m_currentPin = Toolkit::UTF8::ToUTF8(m_current->GetControlLabel());
        m_newPin = Toolkit::UTF8::ToUTF8(m_pin1->GetControlLabel());
        // The whole screen is locked while the SIM answers, so the codes can't be edited and no
        // second change can be started from it.
        Enable(false);
        // Set before the job starts, so that the destructor ends the cursor if the screen goes
        // before the result.
        m_changing = true;
        StartWork();
        return;  // the busy cursor stays until the result
    }
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(GetCallerScreen(), UIKit::AnimationSlideDown);
    wxEndBusyCursor();
}

void PINCodeChangeScreen::OnCancel(wxCommandEvent&) {
    wxBeginBusyCursor();
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(GetCallerScreen(), UIKit::AnimationSlideDown);
    wxEndBusyCursor();
}

void PINCodeChangeScreen::OnPinRetryCountUpdated(PinRetryCountEvent& e) {
    if (!m_information) return;
    // A count of 3 shows the attempts label followed by 3, while a count of 1 shows the
    // last-attempt text instead of a number. An unknown count gets a text too but is kept hidden.
    unsigned int count = e.GetRetryCount().pin;
    m_information->SetControlLabel(count > 1 ? Text("LB_PINCODE_RETRIESCOUNTS") + W(L" ") + W(std::to_wstring(count))
                                             : Text("LB_PINCODE_LASTRETRY"));
    m_information->Show(count != Rules::c_unknownCount);
}

void PINCodeChangeScreen::OnPinCodeChanged(PinCodeChangedEvent& e) {
    auto device = SelectedDevice();
    UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance();
    // Both ways out below end the busy cursor themselves, so the destructor must not end it again.
    m_changing = false;
    // Copied before the members are wiped, because a successful change still has to hand the new
    // PIN on.
    const TString<char> fresh = m_newPin;
    // Neither code stays in memory longer than the change needs.
    m_currentPin.clear();
    m_newPin.clear();
    if (e.GetErrorCode() == Devices::PinCodeOk && device.IsValid()) {
        // The controller is given the new PIN under the modem's IMEI, as the one it replaced no
        // longer opens this SIM.
        UIKit::DCControler::GetInstance()->ProvidePINCode(device->GetImei(), fresh);
        wxEndBusyCursor();
        if (dashboard) dashboard->DismissToScreen(GetCallerScreen(), UIKit::AnimationSlideDown);
        return;
    }
    // A modem that did not answer took no attempt: the code may well be right.
    m_own.SetTexts(Text("LB_PIN_CHANGE_TITLE"), Text(e.GetErrorCode() == Devices::PinCodeNoAnswer
                                                         ? "LB_PINCODE_NOANSWER"
                                                         : "LB_PIN_CHANGE_ERROR"));
    // The error screen leads back here and not to the caller, so the user can try again.
    m_own.SetPreviousScreen(Class());
    if (dashboard) dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, &m_own, nullptr);
    wxEndBusyCursor();
}

// Goes back to this screen, whereas OnCancel and a successful change go on to the caller.
void PINCodeChangeScreen::OwnFlush() {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(Class(), UIKit::AnimationSlideDown);
}

}  // namespace UICommonCtrls
