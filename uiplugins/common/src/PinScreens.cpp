// PIN and PUK entry: the states the flow enters on a device's request, their
// delegates and the two screens.
#include "PinScreens.h"
#include "comctrls/Rules.h"

#include "skinui/App.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/HotkeysManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/UIUtil.h"
#include "toolkit/UTF8.h"

namespace UICommonCtrls {

namespace {
const int c_pinIdOk = UIKit::ID_OK;
const int c_pinIdCancel = UIKit::ID_CANCEL;
// The command whose hotkey, looked up in the PINCodeScreen constructor, turns the locked-device
// notice into code entry.
const int c_idUnlockDevice = UIKit::ID_UNLOCKDEVICE;

// Hands a code to the controller as UTF-8. An empty pin is how PINCodeDelegate::doRollback reports
// a Cancel. Without a controller the code is dropped and the caller is not told.
void Provide(unsigned long long imei, const W& pin) {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->ProvidePINCode(imei, Toolkit::UTF8::ToUTF8(pin));
}

// The way out for delegates of a device's request; a setting's request goes back to its caller's
// screen through the dashboard instead.
void PreviousSequence() {
    auto sequences = UIKit::SequenceManager::GetInstance();
    if (sequences.IsValid()) sequences->PreviousSequence();
}

// A count of 3 with blank set gives the retries text, a space and "3"; without blank the number
// follows the text directly. Both 1 and 0 give the last-retry text, so a count that is not known
// must be hidden by the caller, as ShowAttempts does.
W AttemptsLine(unsigned int count, bool blank) {
    if (count > 1) return Text("LB_PINCODE_RETRIESCOUNTS") + (blank ? W(L" ") : W()) + W(std::to_wstring(count));
    return Text("LB_PINCODE_LASTRETRY");
}

// Fills the information line of both screens. The count comes from the request the delegate was
// made for, so it does not change while the screen is up.
void ShowAttempts(UIKit::StaticTextCtrl* label, const PINCodeDelegate& delegate, bool blank) {
    if (!label) return;
    // A code the modem never answered cost no attempt: why it is asked again matters more.
    if (delegate.IsPreviousUnanswered()) {
        // Shown explicitly, since an earlier request with an unknown count may have left the label
        // hidden.
        label->SetControlLabel(Text("LB_PINCODE_NOANSWER"));
        label->Show();
        return;
    }
    const unsigned int count = delegate.GetRetryCount();
    label->SetControlLabel(AttemptsLine(count, blank));
    // The text is set in either case; for an unknown count only hiding the label keeps a wrong
    // number, or a wrong last-retry warning, off the screen.
    label->Show(count != Rules::c_unknownCount);
}

// Cancel shown or not as the delegate says; without it OK sits in the
// middle of the span both buttons take. The skin's places are read once.
void LayOutButtons(wxWindow* screen, bool showCancel, int& cancelX, int& okX) {
    // Showing or hiding Cancel does not depend on the lookups below, so it takes effect even when
    // a button is missing and the placing is given up.
    UIKit::Util::ShowWindow(screen, c_pinIdCancel, showCancel, false);
    auto* ok = UIKit::Util::FindControl<UIKit::ButtonCtrl>(screen, c_pinIdOk, true);
    auto* cancel = UIKit::Util::FindControl<UIKit::ButtonCtrl>(screen, c_pinIdCancel, true);
    if (!ok || !cancel) return;
    // Zero stands for "not read yet". Both places must be read before the first Move: once OK has
    // been centred, its position is no longer the skin's, and a later request with a Cancel could
    // not put it back.
    if (okX == 0) okX = ok->GetPosition().x;
    if (cancelX == 0) cancelX = cancel->GetPosition().x;
    if (!showCancel) {
        const unsigned int okWidth = static_cast<unsigned int>(ok->GetSize().x);
        const unsigned int cancelWidth = static_cast<unsigned int>(cancel->GetSize().x);
        // Only x changes; OK keeps its own height on the screen. The stored places go in, not the
        // current ones, so repeated calls give the same result instead of drifting.
        ok->Move(Rules::CentredOkX(cancelX, okX, cancelWidth, okWidth), ok->GetPosition().y);
    } else {
        ok->Move(okX, ok->GetPosition().y);
        cancel->Move(cancelX, cancel->GetPosition().y);
    }
}

}  // namespace

// ---- PIN delegate ------------------------------------------------------------

PINCodeDelegate::PINCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code,
                                 unsigned int retryCount, bool showCancelButton, bool previousUnlockFailed)
    : m_imei(imei),
      m_imeiText(Toolkit::StringConvert::UStringFromUInt64(imei)),
      m_deviceName(deviceName),
      m_retryCount(retryCount),
      m_securityCode(code),
      m_showCancel(showCancelButton),
      m_previousFailed(previousUnlockFailed) {}

// The delegate passes itself to the screen, which reads the request back from it in Show. Without
// a dashboard no screen comes up and no code is sent.
void PINCodeDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* source) {
    IDelegate::doMakeScreenAndDisplay(source);
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::PINCodeScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// Sends the code that the screen's ApplyTextRule stored last; the delegate does not check it
// again.
void PINCodeDelegate::doFlush() {
    m_cancelled = false;
    Provide(m_imei, m_pinCode);
    PreviousSequence();
}

// A Cancel still answers the controller, with an empty code in place of the typed one. Any code
// stored in m_pinCode stays there unsent.
void PINCodeDelegate::doRollback() {
    m_cancelled = true;
    Provide(m_imei, W());
    PreviousSequence();
}

// A setting's request is always given a Cancel button and never reports an earlier failed unlock.
// The caller's screen is kept by name, as the place to go back to.
SettingsPinCodeDelegate::SettingsPinCodeDelegate(unsigned long long imei, const W& deviceName,
                                                 Devices::SecurityCode code, unsigned int retryCount,
                                                 const W& callerScreen)
    : PINCodeDelegate(imei, deviceName, code, retryCount, true, false), m_callerScreen(callerScreen) {}

void SettingsPinCodeDelegate::doFlush() {
    m_cancelled = false;
    Provide(m_imei, m_pinCode);
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(m_callerScreen, UIKit::AnimationSlideDown);
    Answer(true);
}

// Unlike the base class, sends nothing to the controller on Cancel; the answer handler alone
// learns of it.
void SettingsPinCodeDelegate::doRollback() {
    m_cancelled = true;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(m_callerScreen, UIKit::AnimationSlideDown);
    Answer(false);
}

// Called by PINCodeScreen when it is hidden or given another delegate. It does not dismiss
// anything, because the screen is already on its way out or in use by the next request.
void SettingsPinCodeDelegate::OnScreenLeft() {
    m_cancelled = true;
    Answer(false);
}

// The flag goes up before the handler runs, so a call that comes back here from inside the handler
// returns at once and the handler is not run twice. A delegate without a handler is still marked
// as answered.
void SettingsPinCodeDelegate::Answer(bool ok) {
    if (m_answered) return;
    m_answered = true;
    // Last: the handler may end the request this delegate belongs to.
    if (m_onAnswer) m_onAnswer(ok);
}

// ---- PIN state ---------------------------------------------------------------

PINCodeState::PINCodeState() : IState(L"PINCode", L"UICommonCtrls::PINCodeState") {}

// A parameter of another type is not an error: the state becomes active without a screen and still
// returns true. For a security code request, a delegate without a Cancel button is made and shown.
bool PINCodeState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    auto request = parameter.DynamicCast<UIKit::SecurityCodeRequiredParameter>();
    if (!request.IsValid()) return true;
    auto* delegate = new PINCodeDelegate(request->GetIMEI(), request->GetDisplayName(), request->GetSecurityCode(),
                                         request->GetRetryCount(), false, request->IsPreviousUnlockFailed());
    // Has to be set before the screen is displayed, because ShowAttempts reads it while the screen
    // is being shown.
    delegate->SetPreviousUnanswered(request->IsPreviousUnanswered());
    // The state takes hold of the delegate before display, where the bare pointer is passed on to
    // the dashboard.
    m_delegate = delegate;
    m_delegate->doMakeScreenAndDisplay(nullptr);
    return true;
}

// Each transition makes a new state, so no delegate of an earlier request is carried into the next
// one.
Toolkit::smart_ptr<UIKit::IState> TActivatePINCodeState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new PINCodeState());
}

// ---- PIN screen --------------------------------------------------------------

PINCodeScreen::PINCodeScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {
    // Text events are command events and climb from the code field to its parents, so the screen
    // can catch them here without knowing the field yet.
    Bind(wxEVT_TEXT, &PINCodeScreen::OnTextChange, this);
    auto hotkeys = UIKit::HotkeysManager::GetInstance();
    if (hotkeys.IsValid()) {
        // The hotkey arrives as text holding a number. With no manager or no entry, m_unlockHotkey
        // stays 0, which OnKeyDown takes as "no hotkey".
        W hotkey = hotkeys->GetHotkey(L"PINCode", L"*", c_idUnlockDevice);
        if (!hotkey.empty()) m_unlockHotkey = hotkey.ToInt32();
    }
}

// The labels may be missing from a skin, so their uses test for null; the code field is the one
// control the screen insists on.
bool PINCodeScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_title = NamedControl<UIKit::StaticTextCtrl>(this, L"TitleLabel");
    m_device = NamedControl<UIKit::StaticTextCtrl>(this, L"DeviceLabel");
    m_code = NamedControl<UIKit::EditTextCtrl>(this, L"PIN");
    m_information = NamedControl<UIKit::StaticTextCtrl>(this, L"InformationLabel");
    m_codeLabel = NamedControl<UIKit::StaticTextCtrl>(this, L"PINLabel");
    // A screen without its code field could never hand a code over.
    return m_code != nullptr;
}

// No delegate counts as not locked.
bool PINCodeScreen::IsDeviceLocked(PINCodeDelegate* delegate) const {
    return delegate && Rules::IsDeviceLock(delegate->GetSecurityCode());
}

// The cast gives null for a device's own request, which is left alone. Setting the same delegate
// again is not leaving. An answered request is skipped because OnScreenLeft would mark it as
// cancelled after an OK.
void PINCodeScreen::LeaveSettingsRequest(UIKit::IDelegate* next) {
    auto* settings = dynamic_cast<SettingsPinCodeDelegate*>(GetDelegate());
    if (settings && settings != next && !settings->IsAnswered()) settings->OnScreenLeft();
}

// The old request must be told first: after the base call GetDelegate would return the new
// delegate and the old one could no longer be reached.
void PINCodeScreen::SetDelegate(UIKit::IDelegate* delegate) {
    LeaveSettingsRequest(delegate);
    CommonScreen::SetDelegate(delegate);
}

bool PINCodeScreen::Show(bool show) {
    if (!show) LeaveSettingsRequest(nullptr);
    bool result = CommonScreen::Show(show);
    // A code typed never waits in a hidden screen for the next request.
    if (!show && m_code) m_code->SetControlLabel(W());
    if (!show) return result;
    auto* delegate = dynamic_cast<PINCodeDelegate*>(GetDelegate());
    // With no PIN delegate there is nothing to describe, so the texts of the last request are
    // blanked instead of being shown for the wrong device.
    if (!delegate) {
        if (m_device) m_device->SetControlLabel(W());
        if (m_information) m_information->SetControlLabel(W());
        return result;
    }
    LayOutButtons(this, delegate->ShowCancelButton(), m_cancelX, m_okX);

    // Worked out anew at each showing, since one screen serves many requests; OnKeyDown accepts
    // the unlock hotkey only while it is set.
    m_deviceLocked = IsDeviceLocked(delegate);
    if (m_code) m_code->SetControlLabel(W());

    W title = Text("LB_CODE_TITLE");
    // A kind without a key gets the invalid-code text as the start of its title and the SIM PIN
    // text as its kind, so the labels are never built from a null key.
    const char* key = Rules::PinKindKey(delegate->GetSecurityCode());
    if (!key) title = Text("LB_INVALID_CODE");
    W kind = Text(key ? key : "LB_SIMPIN");
    if (m_title) m_title->SetControlLabel(title + kind);
    if (m_codeLabel) m_codeLabel->SetControlLabel(Text("LB_ENTER_CODE") + kind);
    if (m_device) m_device->SetControlLabel(delegate->GetDeviceName());

    // An ordinary code: UpdateLayout brings the field back if a locked device had it hidden, and
    // sets OK by the length rule.
    if (!m_deviceLocked) {
        UpdateLayout(delegate);
        return result;
    }
    // From here on the screen is a notice for a locked device: the title is replaced, the code
    // field hidden, and its label shows the IMEI instead.
    if (m_title) m_title->SetControlLabel(Text("LB_CODE_TITLE") + Text("LB_PH_NETPIN"));
    if (m_code) m_code->Hide();
    if (m_codeLabel) m_codeLabel->SetControlLabel(Text("LB_IMEI") + W(L" ") + delegate->GetDeviceIMEI());
    // OK is enabled although nothing can be typed. With no code stored in the delegate, doFlush
    // then sends an empty one, just as a Cancel does.
    UIKit::Util::EnableWindow(this, c_pinIdOk, true);
    if (m_information) {
        m_information->SetControlLabel(
            Text(delegate->IsPreviousUnlockFailed() ? "LB_DEVICEUNLOCK_FAILED" : "LB_SIM_NOT_SUPPORTED"));
        m_information->Show();
    }
    // Focus goes to the screen itself so that OnKeyDown can receive the unlock hotkey; OnSetFocus
    // does not pass it on while the field is hidden.
    SetFocus();
    return result;
}

// Serves both Show, for ordinary codes, and OnKeyDown, where it turns the locked-device notice
// into code entry. The null test is for the latter, whose cast may find no PIN delegate.
void PINCodeScreen::UpdateLayout(PINCodeDelegate* delegate) {
    if (!delegate) return;
    // Needed after the notice, which left OK enabled: an empty field must turn it off again unless
    // it passes the length rule.
    ApplyTextRule();
    LayOutButtons(this, delegate->ShowCancelButton(), m_cancelX, m_okX);
    if (m_code) m_code->Show();
    const char* key = Rules::PinKindKey(delegate->GetSecurityCode());
    if (m_codeLabel) m_codeLabel->SetControlLabel(Text("LB_ENTER_CODE") + Text(key ? key : "LB_SIMPIN"));
    // Also replaces the notice text that a locked device had in this label.
    ShowAttempts(m_information, *delegate, true);
    if (m_code) m_code->SetFocus();
}

// Stores the code in the delegate at each text that passes, so OK needs no further reading of the
// field. A text that stops passing only disables OK; the delegate keeps the last code that passed.
void PINCodeScreen::ApplyTextRule() {
    if (!IsLoaded() || !m_code) return;
    const W& code = m_code->GetControlLabel();
    if (Rules::IsPinLength(code)) {
        if (auto* delegate = dynamic_cast<PINCodeDelegate*>(GetDelegate())) delegate->SetPINCode(code);
        UIKit::Util::EnableWindow(this, c_pinIdOk, true);
    } else {
        UIKit::Util::EnableWindow(this, c_pinIdOk, false);
    }
}

void PINCodeScreen::OnTextChange(wxCommandEvent& e) {
    ApplyTextRule();
    // Skipped so that other handlers of the event still get it.
    e.Skip();
}

void PINCodeScreen::OnSetFocus(wxFocusEvent& e) {
    // The screen passes focus on to the field, but only while it is shown; for a locked device the
    // keys must stay with the screen.
    if (m_code && m_code->IsShown()) m_code->SetFocus();
    e.Skip();
}

void PINCodeScreen::OnKeyDown(wxKeyEvent& e) {
    // The hotkey is compared as the sum of key code and modifiers: Ctrl+U gives 85 + 2 = 87. Zero
    // is ruled out first, because it means that none was set up.
    if (m_deviceLocked && m_unlockHotkey != 0 && m_unlockHotkey == e.GetKeyCode() + e.GetModifiers())
        UpdateLayout(dynamic_cast<PINCodeDelegate*>(GetDelegate()));
    e.Skip();
}

// ---- PUK ---------------------------------------------------------------------

PUKCodeDelegate::PUKCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code,
                                 unsigned int retryCount, bool previousUnlockFailed)
    : PINCodeDelegate(imei, deviceName, code, retryCount, false, previousUnlockFailed) {}

// Does not go through the PIN version, which would slide to the PIN screen.
void PUKCodeDelegate::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::PUKCodeScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// The repeat of the new PIN is not kept in the delegate, so the PIN is passed for both arguments;
// that the two matched was checked on the screen by CanSendPuk. A code that fails leaves the
// screen up.
void PUKCodeDelegate::doFlush() {
    // The screen's OK rule let only a full PUK and a confirmed new PIN through;
    // anything less is not sent, since each try costs one of the last attempts.
    if (!Rules::IsValidPuk(m_pukCode) || !Rules::IsValidNewPin(m_pinCode, m_pinCode)) return;
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid())
        controler->ProvidePUKCode(m_imei, Toolkit::UTF8::ToUTF8(m_pukCode), Toolkit::UTF8::ToUTF8(m_pinCode));
    PreviousSequence();
}

// An empty PUK and an empty PIN together tell the controller that no code was given.
void PUKCodeDelegate::doRollback() {
    auto controler = UIKit::DCControler::GetInstance();
    if (controler.IsValid()) controler->ProvidePUKCode(m_imei, TString<char>(), TString<char>());
    PreviousSequence();
}

PUKCodeState::PUKCodeState() : IState(L"PUKCode", L"UICommonCtrls::PUKCodeState") {}

// Follows the same path as PINCodeState::Activate; no Cancel flag is passed, since the PUK
// delegate's constructor fixes it to none.
bool PUKCodeState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    auto request = parameter.DynamicCast<UIKit::SecurityCodeRequiredParameter>();
    if (!request.IsValid()) return true;
    auto* delegate = new PUKCodeDelegate(request->GetIMEI(), request->GetDisplayName(), request->GetSecurityCode(),
                                         request->GetRetryCount(), request->IsPreviousUnlockFailed());
    delegate->SetPreviousUnanswered(request->IsPreviousUnanswered());
    m_delegate = delegate;
    m_delegate->doMakeScreenAndDisplay(nullptr);
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivatePUKCodeState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new PUKCodeState());
}

PUKCodeScreen::PUKCodeScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {
    Bind(wxEVT_TEXT, &PUKCodeScreen::OnTextChange, this);
}

bool PUKCodeScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_puk = NamedControl<UIKit::EditTextCtrl>(this, L"PUK");
    m_pin1 = NamedControl<UIKit::EditTextCtrl>(this, L"PIN1");
    m_pin2 = NamedControl<UIKit::EditTextCtrl>(this, L"PIN2");
    m_device = NamedControl<UIKit::StaticTextCtrl>(this, L"DeviceLabel");
    m_information = NamedControl<UIKit::StaticTextCtrl>(this, L"InformationLabel");
    m_title = NamedControl<UIKit::StaticTextCtrl>(this, L"TitleLabel");
    m_codeLabel = NamedControl<UIKit::StaticTextCtrl>(this, L"PUKLabel");
    // All three fields are required: with one missing, ApplyTextRule would return early and no
    // code could reach the delegate.
    return m_puk && m_pin1 && m_pin2;
}

bool PUKCodeScreen::Show(bool show) {
    bool result = CommonScreen::Show(show);
    // Wiped as the screen goes and again as it comes: no code waits in it.
    for (UIKit::EditTextCtrl* field : {m_puk, m_pin1, m_pin2})
        if (field) field->SetControlLabel(W());
    if (!show) return result;
    // Empty fields give a disabled OK, whatever the last screen left.
    ApplyTextRule();
    auto* delegate = dynamic_cast<PUKCodeDelegate*>(GetDelegate());
    // No PUK delegate: the fields are already wiped, and the device and information texts of the
    // last request go too.
    if (!delegate) {
        if (m_device) m_device->SetControlLabel(W());
        if (m_information) m_information->SetControlLabel(W());
        return result;
    }
    // The device asks until it has a PUK: a Cancel would only bring the
    // screen back a second later.
    LayOutButtons(this, delegate->ShowCancelButton(), m_cancelX, m_okX);
    W title = Text("LB_CODE_TITLE");
    // The fallback works as on the PIN screen, with the SIM PUK text as the kind.
    const char* key = Rules::PukKindKey(delegate->GetSecurityCode());
    if (!key) title = Text("LB_INVALID_CODE");
    W kind = Text(key ? key : "LB_SIMPUK");
    if (m_title) m_title->SetControlLabel(title + kind);
    if (m_codeLabel) m_codeLabel->SetControlLabel(Text("LB_ENTER_CODE") + kind);
    if (m_device) m_device->SetControlLabel(delegate->GetDeviceName());
    // No blank here: the number is joined directly to the retries text.
    ShowAttempts(m_information, *delegate, false);
    if (m_puk) m_puk->SetFocus();
    return result;
}

void PUKCodeScreen::ApplyTextRule() {
    if (!IsLoaded() || !m_puk || !m_pin1 || !m_pin2) return;
    const W puk = m_puk->GetControlLabel();
    const W pin = m_pin1->GetControlLabel();
    const W repeat = m_pin2->GetControlLabel();
    // PIN and PUK are stored together, and only when all three fields pass at once, so the
    // delegate does not end up with a PUK from one edit and a PIN from another.
    if (Rules::CanSendPuk(puk, pin, repeat)) {
        if (auto* delegate = dynamic_cast<PUKCodeDelegate*>(GetDelegate())) {
            delegate->SetPINCode(pin);
            delegate->SetPUKCode(puk);
        }
        UIKit::Util::EnableWindow(this, c_pinIdOk, true);
    } else {
        UIKit::Util::EnableWindow(this, c_pinIdOk, false);
    }
}

// Whichever of the three fields changed, the rule reads all of them again, since each can make or
// break the whole.
void PUKCodeScreen::OnTextChange(wxCommandEvent&) { ApplyTextRule(); }

}  // namespace UICommonCtrls
