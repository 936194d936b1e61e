// The PIN request switch of the SIM settings and the thread that switches it.
#include "PinRequest.h"
#include "PinScreens.h"

#include <wx/utils.h>

#include "handset/Parameters.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "toolkit/UTF8.h"

namespace UICommonCtrls {

namespace {
const wchar_t* const c_callerScreen = L"UICommonCtrls::SIMManagementScreen";
}  // namespace

const wxEventTypeTag<wxCommandEvent> PINCodeRequestHelper::EVT_PINCodeRequestHelper_Ended(wxNewEventType());

PINCodeRequestHelper::PINCodeRequestHelper(wxWindow* window, Toolkit::smart_ptr<Devices::Device> device,
                                           bool pinRequested)
    : m_window(window), m_device(device), m_pinRequested(pinRequested) {}

PINCodeRequestHelper::~PINCodeRequestHelper() { Wait(); }

int PINCodeRequestHelper::DoWork() {
    UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance();
    if (m_device.IsValid() && dashboard) {
        Devices::PinCodeAdapter adapter(*m_device);
        Devices::PinRetryCount counts(0xFFFFFFFFu);
        adapter.GetRetryCount(counts);
        m_succeeded = false;
        while (!m_succeeded) {
            adapter.GetRetryCount(counts);
            if (counts.pin == 0) break;
            auto* delegate = new SettingsPinCodeDelegate(m_device->GetImei(),
                                                         m_device->GetParameters().GetBrandedFullName(),
                                                         Devices::SimPin, counts.pin, c_callerScreen);
            m_delegates.push_back(Toolkit::smart_ptr<UIKit::IDelegate>(delegate));
            delegate->doMakeScreenAndDisplay(nullptr);
            bool closing = dashboard->WaitAndDispatch();
            // Only this screen's own OK counts: the modal state may also clear
            // because another screen took its place, and then nothing is sent.
            if (closing || !delegate->IsAnswered() || delegate->HasOperationBeenCanceled()) {
                m_pinRequested = !m_pinRequested;
                m_succeeded = true;
                break;
            }
            TString<char> pin = Toolkit::UTF8::ToUTF8(delegate->GetPINCode());
            const Devices::PinCodeError result = adapter.EnablePinRequest(pin, m_pinRequested);
            m_succeeded = result == Devices::PinCodeOk;
            if (result == Devices::PinCodeNoAnswer) {
                m_unanswered = true;
                break;
            }
            if (counts.pin == 0xFFFFFFFFu) counts.pin = 0;
        }
    }
    m_window->GetEventHandler()->AddPendingEvent(wxCommandEvent(EVT_PINCodeRequestHelper_Ended, -1));
    return 0;
}

PINCodeRequestListItemCtrl::PINCodeRequestListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : CheckedListItemCtrl(parent, id, rect, true) {
    SetPreviousScreen(c_callerScreen);
    m_backAnimation = UIKit::AnimationSlideDown;
    m_title = Text("LB_CODE_TITLE") + Text("LB_SIMPIN");
    m_status = Text("LB_PIN_REQUEST_ERROR");
    Bind(PINCodeRequestHelper::EVT_PINCodeRequestHelper_Ended, &PINCodeRequestListItemCtrl::OnHelperEnded, this);
}

PINCodeRequestListItemCtrl::~PINCodeRequestListItemCtrl() {
    WorkerCtrl::Stop();
    // A switch still running is joined: its PIN screens point at the
    // helper's delegates.
    Toolkit::MutexLocker lock(m_lock);
    m_helper = nullptr;
}

void PINCodeRequestListItemCtrl::doFlush() {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(PreviousScreen(), UIKit::AnimationSlideDown);
}

std::function<void()> PINCodeRequestListItemCtrl::DetachedWork() {
    return [reading = m_reading, previous = m_pinRequestOn] {
        auto device = SelectedDevice();
        bool on = previous;
        if (device.IsValid()) Devices::PinCodeAdapter(*device).IsPinRequestEnabled(on);
        std::lock_guard<std::mutex> lock(reading->lock);
        reading->device = device.IsValid();
        reading->on = on;
    };
}

void PINCodeRequestListItemCtrl::OnWorkerThreadFinished(wxCommandEvent& e) {
    bool device = false, on = true;
    {
        std::lock_guard<std::mutex> lock(m_reading->lock);
        device = m_reading->device;
        on = m_reading->on;
    }
    if (!device) {
        SetState(CheckStateNone);
    } else {
        m_pinRequestOn = on;
        SetState(on ? CheckStateChecked : CheckStateUnchecked);
    }
    CheckedListItemCtrl::OnWorkerThreadFinished(e);
}

void PINCodeRequestListItemCtrl::OnClick() {
    Toolkit::MutexLocker lock(m_lock);
    if (m_helper.IsValid()) {
        // A switch runs: the click's toggled mark is taken back.
        SetState(CheckStateNone);
        return;
    }
    ShowNamedChild(this, "WorkingProgress", true);
    SetState(CheckStateNone);
    m_helper = new PINCodeRequestHelper(this, SelectedDevice(), !m_pinRequestOn);
    if (!m_helper->Run()) {
        ShowNamedChild(this, "WorkingProgress", false);
        m_helper = nullptr;
    }
    RefreshUpdate(false);
}

void PINCodeRequestListItemCtrl::OnHelperEnded(wxCommandEvent&) {
    Toolkit::MutexLocker lock(m_lock);
    ShowNamedChild(this, "WorkingProgress", false);
    if (m_helper.IsValid()) {
        m_helper->Wait();
        if (SelectedDevice().IsValid()) {
            if (m_helper->HasOperationSucceeded()) {
                m_pinRequestOn = m_helper->IsPinCodeRequested();
            } else if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance()) {
                m_status = Text(m_helper->IsUnanswered() ? "LB_PINCODE_NOANSWER" : "LB_PIN_REQUEST_ERROR");
                dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
                if (wxIsBusy()) wxEndBusyCursor();
            }
        }
        SetState(m_pinRequestOn ? CheckStateChecked : CheckStateUnchecked);
        m_helper = nullptr;
    }
    RefreshUpdate(false);
}

}  // namespace UICommonCtrls
