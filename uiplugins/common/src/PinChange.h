#pragma once

// The PIN change screen and the events its worker posts.

#include "CommonScreen.h"

#include "handset/PinCodes.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/Runner.h"
#include "skinui/StaticTextCtrl.h"

namespace UICommonCtrls {

class PinRetryCountEvent : public wxCommandEvent {
public:
    explicit PinRetryCountEvent(const Devices::PinRetryCount& counts);
    const Devices::PinRetryCount& GetRetryCount() const { return m_counts; }
    wxEvent* Clone() const override { return new PinRetryCountEvent(*this); }
private:
    Devices::PinRetryCount m_counts;
};

class PinCodeChangedEvent : public wxCommandEvent {
public:
    explicit PinCodeChangedEvent(Devices::PinCodeError error);
    Devices::PinCodeError GetErrorCode() const { return m_error; }
    wxEvent* Clone() const override { return new PinCodeChangedEvent(*this); }
private:
    Devices::PinCodeError m_error;
};

class PINCodeChangeScreen : public CommonScreen {
public:
    static const wxEventTypeTag<PinRetryCountEvent> EVT_PINRETRYCOUNT_UPDATED;
    static const wxEventTypeTag<PinCodeChangedEvent> EVT_PINCODECHANGED;
    PINCodeChangeScreen(wxWindow* parent, int id, const wxRect& rect);
    ~PINCodeChangeScreen() override;
    bool Show(bool show = true) override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnOK(wxCommandEvent& e) override;
    void OnCancel(wxCommandEvent& e) override;
    void OnTextChange(wxCommandEvent& e);
    void OnPinRetryCountUpdated(PinRetryCountEvent& e);
    void OnPinCodeChanged(PinCodeChangedEvent& e);
protected:
    void OwnFlush() override;
private:
    // Reads the attempts left (no current code) or changes the PIN off the
    // GUI thread; the job holds copies of the codes, never the screen, which
    // can go while the SIM answers.
    void StartWork();
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::EditTextCtrl* m_current = nullptr;
    UIKit::EditTextCtrl* m_pin1 = nullptr;
    UIKit::EditTextCtrl* m_pin2 = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    // GUI thread only.
    TString<char> m_currentPin;
    TString<char> m_newPin;
    bool m_changing = false;
    UIKit::Runner m_runner;
};

}  // namespace UICommonCtrls
