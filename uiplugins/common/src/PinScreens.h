/*
 * Asks the user for a PIN or PUK and passes it to the device controller. A transition makes a
 * state, whose Activate turns the device's request into a delegate; the delegate brings up its
 * screen, and the screen reads the request back from it. As the user types, the screen stores each
 * acceptable code in the delegate, so doFlush has it ready to send, while doRollback gives up. A
 * setting can use the PIN screen with its own delegate, which reports through a handler how the
 * screen was left.
 */
#pragma once

// The PIN and PUK screens, their delegates and states.

#include "CommonScreen.h"

#include <functional>

#include "handset/PinCodes.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/IState.h"
#include "skinui/StaticTextCtrl.h"
#include "toolkit/Mutex.h"

namespace UICommonCtrls {

// One request for a PIN: what the device asked, fixed at construction, and the code and outcome
// that the screen and the buttons add.
class PINCodeDelegate : public UIKit::IDelegate {
public:
    PINCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code, unsigned int retryCount,
                    bool showCancelButton, bool previousUnlockFailed);
    const W& GetDeviceIMEI() const { return m_imeiText; }
    unsigned long long GetIMEI() const { return m_imei; }
    const W& GetDeviceName() const { return m_deviceName; }
    // May be Rules::c_unknownCount, for which the screens hide the line instead of showing a
    // number.
    unsigned int GetRetryCount() const { return m_retryCount; }
    Devices::SecurityCode GetSecurityCode() const { return m_securityCode; }
    bool ShowCancelButton() const { return m_showCancel; }
    bool IsPreviousUnlockFailed() const { return m_previousFailed; }
    // Says how the last doFlush or doRollback ended; it is also false before either has run.
    bool HasOperationBeenCanceled() const { return m_cancelled; }
    // The modem did not answer the last code: the screen says so instead of the attempts.
    void SetPreviousUnanswered(bool unanswered) { m_previousUnanswered = unanswered; }
    bool IsPreviousUnanswered() const { return m_previousUnanswered; }
    // Called by the screen while the user types, so a code held here has not necessarily been
    // confirmed with OK.
    void SetPINCode(const W& code) { m_pinCode = code; }
    const W& GetPINCode() const { return m_pinCode; }
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;

protected:
    unsigned long long m_imei;
    // The IMEI as text, made once in the constructor for the locked-device notice.
    W m_imeiText;
    W m_deviceName;
    unsigned int m_retryCount;
    Devices::SecurityCode m_securityCode;
    W m_pinCode;
    bool m_cancelled = false;
    bool m_showCancel;
    // Chooses the notice on a locked device: the failed-unlock text if set, the SIM-not-supported
    // text if not.
    bool m_previousFailed;
    bool m_previousUnanswered = false;
};

// The PIN asked for by a setting (the PIN request switch). GUI thread only.
class SettingsPinCodeDelegate : public PINCodeDelegate {
public:
    SettingsPinCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code,
                            unsigned int retryCount, const W& callerScreen);
    void doFlush() override;
    void doRollback() override;
    // Told once how the screen was left: true for OK, false for Cancel or
    // for another screen taking its place.
    void SetAnswerHandler(std::function<void(bool ok)> handler) { m_onAnswer = std::move(handler); }
    // Its screen went without OK or Cancel (the modem lost, another request
    // shown): taken as Cancel, nothing is sent.
    void OnScreenLeft();
    bool IsAnswered() const { return m_answered; }
private:
    void Answer(bool ok);
    // The name of the screen that OK and Cancel go back to.
    W m_callerScreen;
    // Once set it stays set: one delegate serves one request and gives one answer.
    bool m_answered = false;
    std::function<void(bool ok)> m_onAnswer;
};

// Keeps the delegate of its request for as long as the state itself lives.
class PINCodeState : public UIKit::IState {
public:
    PINCodeState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivatePINCodeState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// One screen for all PIN kinds and for the locked-device notice. Each Show(true) sets it up again
// from the current delegate, so the delegate must be set before the screen is shown.
class PINCodeScreen : public CommonScreen {
public:
    PINCodeScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnTextChange(wxCommandEvent& e);
    void UpdateLayout(PINCodeDelegate* delegate);
    bool IsDeviceLocked(PINCodeDelegate* delegate) const;
protected:
    void OnSetFocus(wxFocusEvent& e) override;
    void OnKeyDown(wxKeyEvent& e) override;
private:
    void ApplyTextRule();
    // A setting's request still unanswered is told its screen went.
    void LeaveSettingsRequest(UIKit::IDelegate* next);
    UIKit::StaticTextCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::EditTextCtrl* m_code = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    // Set while the current request is a device lock. It stays set after the hotkey has opened
    // code entry, so pressing the hotkey again just repeats the layout.
    bool m_deviceLocked = false;
    // Key code plus modifiers as one number; 0 means no hotkey.
    int m_unlockHotkey = 0;
    // The skin's x places of Cancel and OK, read when the buttons are first laid out; 0 means not
    // read yet.
    int m_cancelX = 0;
    int m_okX = 0;
};

// Adds the PUK to a PIN request; the inherited m_pinCode holds the new PIN to be set with it.
class PUKCodeDelegate : public PINCodeDelegate {
public:
    PUKCodeDelegate(unsigned long long imei, const W& deviceName, Devices::SecurityCode code, unsigned int retryCount,
                    bool previousUnlockFailed);
    void SetPUKCode(const W& code) { m_pukCode = code; }
    const W& GetPUKCode() const { return m_pukCode; }
    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
private:
    W m_pukCode;
};

class PUKCodeState : public UIKit::IState {
public:
    PUKCodeState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    Toolkit::smart_ptr<UIKit::IDelegate> m_delegate;
};

class TActivatePUKCodeState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// Takes the PUK, the new PIN and its repeat. OK is enabled only while all three pass together.
class PUKCodeScreen : public CommonScreen {
public:
    PUKCodeScreen(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnTextChange(wxCommandEvent& e);
private:
    void ApplyTextRule();
    UIKit::EditTextCtrl* m_puk = nullptr;
    UIKit::EditTextCtrl* m_pin1 = nullptr;
    UIKit::EditTextCtrl* m_pin2 = nullptr;
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::StaticTextCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    // Used like the places kept in PINCodeScreen: they let OK return from the middle when a Cancel
    // is shown.
    int m_cancelX = 0;
    int m_okX = 0;
};

}  // namespace UICommonCtrls
