#pragma once

// The SIM settings' PIN request row and the switch it runs.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Common.h"

#include "handset/PinCodes.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/IDelegate.h"
#include "skinui/Runner.h"

namespace UICommonCtrls {

// One switch of the PIN request, from the click to its end: the device it
// was started for, the state it asks for, and the PIN screens it showed.
// GUI thread only; the modem's round trips run on the row's runner and hold
// only the device handle and copies.
class PINCodeRequestHelper {
public:
    PINCodeRequestHelper(Toolkit::smart_ptr<Devices::Device> device, bool pinRequested);
    bool HasOperationSucceeded() const { return m_succeeded; }
    bool IsPinCodeRequested() const { return m_pinRequested; }
    // The modem did not answer the switch: no attempt was spent, and asking
    // for the PIN again would only wait on it once more.
    bool IsUnanswered() const { return m_unanswered; }

private:
    friend class PINCodeRequestListItemCtrl;
    Toolkit::smart_ptr<Devices::Device> m_device;
    unsigned long long m_imei;
    bool m_pinRequested;
    bool m_succeeded = false;
    bool m_unanswered = false;
    // The SIM did not say how many attempts are left: one refusal ends the switch.
    bool m_countUnknown = false;
    // The PIN screens' delegates; a screen may still point at one until it
    // is released, on the GUI thread, after the switch.
    std::vector<Toolkit::smart_ptr<UIKit::IDelegate>> m_delegates;
};

class PINCodeRequestListItemCtrl : public UIKit::CheckedListItemCtrl, public UIKit::IDelegate {
public:
    PINCodeRequestListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~PINCodeRequestListItemCtrl() override;
    void doFlush() override;
protected:
    // The first reading of the request holds only what it reads into: the
    // row can go while the SIM answers. The row takes the answer once it is
    // back, on the GUI thread.
    std::function<void()> DetachedWork() override;
    void OnDoWork() override {}
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnClick() override;
private:
    // The switch's steps, each on the GUI thread: the attempts read, the PIN
    // asked for, the PIN sent, the end.
    void AskForPin();
    void OnRetryCount(unsigned int count);
    void OnAnswered(bool ok, const TString<wchar_t>& pin);
    void OnSwitched(Devices::PinCodeError result);
    void EndSwitch();
    // Its lock is a leaf.
    struct Reading {
        std::mutex lock;
        bool device = false;
        bool on = true;
    };
    std::shared_ptr<Reading> m_reading = std::make_shared<Reading>();
    bool m_pinRequestOn = true;
    std::shared_ptr<PINCodeRequestHelper> m_helper;
    // Goes with the row: an answer that comes after it is dropped, and
    // nothing waits for the modem.
    UIKit::Runner m_runner;
};

}  // namespace UICommonCtrls
