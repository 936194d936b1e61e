#pragma once

// The SIM settings' PIN request row and the thread that switches the request.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Common.h"

#include "skinui/CheckedListItemCtrl.h"
#include "skinui/IDelegate.h"
#include "toolkit/Mutex.h"
#include "toolkit/Thread.h"

namespace UICommonCtrls {

class PINCodeRequestHelper : public Toolkit::Thread {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_PINCodeRequestHelper_Ended;
    PINCodeRequestHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device, bool pinRequested);
    ~PINCodeRequestHelper() override;
    int DoWork() override;
    bool HasOperationSucceeded() const { return m_succeeded; }
    bool IsPinCodeRequested() const { return m_pinRequested; }
    // The modem did not answer the switch: no attempt was spent, and asking
    // for the PIN again would only wait on it once more.
    bool IsUnanswered() const { return m_unanswered; }
private:
    wxWindow* m_window;
    Toolkit::smart_ptr<Devices::Device> m_device;
    bool m_pinRequested;
    bool m_succeeded = false;
    bool m_unanswered = false;
    // The PIN screens' delegates: the screens may point at them until the
    // helper is released on the GUI thread.
    std::vector<Toolkit::smart_ptr<UIKit::IDelegate>> m_delegates;
};

class PINCodeRequestListItemCtrl : public UIKit::CheckedListItemCtrl, public UIKit::IDelegate {
public:
    PINCodeRequestListItemCtrl(wxWindow* parent, int id, const wxRect& rect);
    ~PINCodeRequestListItemCtrl() override;
    void doFlush() override;
    void OnHelperEnded(wxCommandEvent& e);
protected:
    // The first reading of the request holds only what it reads into: the
    // row can go while the SIM answers. The row takes the answer once it is
    // back, on the GUI thread.
    std::function<void()> DetachedWork() override;
    void OnDoWork() override {}
    void OnWorkerThreadFinished(wxCommandEvent& e) override;
    void OnClick() override;
private:
    // Its lock is a leaf.
    struct Reading {
        std::mutex lock;
        bool device = false;
        bool on = true;
    };
    std::shared_ptr<Reading> m_reading = std::make_shared<Reading>();
    bool m_pinRequestOn = true;
    Toolkit::Mutex m_lock;
    Toolkit::smart_ptr<PINCodeRequestHelper> m_helper;
};

}  // namespace UICommonCtrls
