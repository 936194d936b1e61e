#pragma once

// The PIN change screen and the events its worker posts.

#include "CommonScreen.h"

#include "handset/PinCodes.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/WorkerCtrl.h"
#include "toolkit/Mutex.h"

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
    void OnDoWork();
protected:
    void OwnFlush() override;
private:
    class Worker : public UIKit::WorkerCtrl {
    public:
        explicit Worker(PINCodeChangeScreen& screen) : m_screen(screen) {}
        ~Worker() override { Stop(); }
        void OnDoWork() override { m_screen.OnDoWork(); }
    private:
        PINCodeChangeScreen& m_screen;
    };
    UIKit::StaticTextCtrl* m_device = nullptr;
    UIKit::StaticTextCtrl* m_information = nullptr;
    UIKit::EditTextCtrl* m_current = nullptr;
    UIKit::EditTextCtrl* m_pin1 = nullptr;
    UIKit::EditTextCtrl* m_pin2 = nullptr;
    UIKit::StaticTextCtrl* m_codeLabel = nullptr;
    TString<char> m_currentPin;
    TString<char> m_newPin;
    Toolkit::Mutex m_lock;
    Worker m_worker;
};

}  // namespace UICommonCtrls
