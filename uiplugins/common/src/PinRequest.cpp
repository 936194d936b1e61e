// The PIN request switch of the SIM settings.
#include "PinRequest.h"
#include "PinScreens.h"

#include <wx/utils.h>

#include "handset/Parameters.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "toolkit/UTF8.h"

namespace UICommonCtrls {

namespace {
// Serves both as the screen the row's error page returns to and as the caller handed to each PIN
// prompt.
const wchar_t* const c_callerScreen = L"UICommonCtrls::SIMManagementScreen";
}  // namespace

// Holds the state of one switch. The IMEI is kept beside the handle so that later steps can ask
// the controller whether that modem is still present; it is 0 without a device.
PINCodeRequestHelper::PINCodeRequestHelper(Toolkit::smart_ptr<Devices::Device> device, bool pinRequested)
    : m_device(device), m_imei(device.IsValid() ? device->GetImei() : 0), m_pinRequested(pinRequested) {}

PINCodeRequestListItemCtrl::PINCodeRequestListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : CheckedListItemCtrl(parent, id, rect, true) {
    // The row is itself the delegate of the error screen that EndSwitch opens, so it carries that
    // screen's title, text, return screen and animation.
    SetPreviousScreen(c_callerScreen);
    m_backAnimation = UIKit::AnimationSlideDown;
    m_title = Text("LB_CODE_TITLE") + Text("LB_SIMPIN");
    m_status = Text("LB_PIN_REQUEST_ERROR");
}

PINCodeRequestListItemCtrl::~PINCodeRequestListItemCtrl() {
    // The worker is stopped before the row's members go. The call is qualified because a
    // destructor can't rely on overrides of derived classes.
    WorkerCtrl::Stop();
    // A switch still waiting on the modem ends on its own: its answer is dropped.
    m_runner.Cancel();
}

void PINCodeRequestListItemCtrl::doFlush() {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(PreviousScreen(), UIKit::AnimationSlideDown);
}

std::function<void()> PINCodeRequestListItemCtrl::DetachedWork() {
    // The job captures the shared reading and the last known state, not the row, so it can finish
    // after the row has gone. If the query leaves the value alone, the previous state is reported.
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
        // The answer is copied out under the lock, which is released before any control is
        // touched.
        std::lock_guard<std::mutex> lock(m_reading->lock);
        device = m_reading->device;
        on = m_reading->on;
    }
    if (!device) {
        // Without a device no mark is shown, but m_pinRequestOn keeps the last state read.
        SetState(CheckStateNone);
    } else {
        m_pinRequestOn = on;
        SetState(on ? CheckStateChecked : CheckStateUnchecked);
    }
    CheckedListItemCtrl::OnWorkerThreadFinished(e);
}

void PINCodeRequestListItemCtrl::OnClick() {
    if (m_helper) {
        // A switch runs: the click's toggled mark is taken back.
        SetState(CheckStateNone);
        return;
    }
    ShowNamedChild(this, "WorkingProgress", true);
    SetState(CheckStateNone);
    // The switch aims at the opposite of the known state: with the request on, the helper asks for
    // off. A non-empty m_helper also marks a switch as running, which is what the test above
    // relies on.
    m_helper = std::make_shared<PINCodeRequestHelper>(SelectedDevice(), !m_pinRequestOn);
    if (!m_helper->m_device.IsValid()) {
        EndSwitch();
        return;
    }
    AskForPin();
    RefreshUpdate(false);
}

// Each prompt starts with a fresh read of the attempts, the first as well as those after a refused
// PIN. 0xFFFFFFFF stands for unknown and is what remains if the read fills in nothing.
void PINCodeRequestListItemCtrl::AskForPin() {
    m_runner.Start<unsigned int>(
        [device = m_helper->m_device]() mutable {
            Devices::PinRetryCount counts(0xFFFFFFFFu);
            Devices::PinCodeAdapter(*device).GetRetryCount(counts);
            return counts.pin;
        },
        [this](unsigned int count) { OnRetryCount(count); });
}

void PINCodeRequestListItemCtrl::OnRetryCount(unsigned int count) {
    // EndSwitch empties m_helper, so an answer that arrives after it has nothing to act on.
    if (!m_helper) return;
    auto controler = UIKit::DCControler::GetInstance();
    // The modem went meanwhile: its PIN is asked for no more.
    if (!controler.IsValid() || !controler->GetDevice(m_helper->m_imei).IsValid()) {
        EndSwitch();
        return;
    }
    // No attempt left, or none known after a refusal.
    if (count == 0 || (count == 0xFFFFFFFFu && m_helper->m_countUnknown)) {
        EndSwitch();
        return;
    }
    // One unknown count still lets the PIN be asked for, but a second in a row ends the switch.
    // Otherwise refusals could go on with no known limit.
    m_helper->m_countUnknown = count == 0xFFFFFFFFu;
    auto* delegate = new SettingsPinCodeDelegate(m_helper->m_imei,
                                                 m_helper->m_device->GetParameters().GetBrandedFullName(),
                                                 Devices::SimPin, count, c_callerScreen);
    // The helper owns the prompts until the switch ends; the plain pointer used below stays valid
    // through this entry.
    m_helper->m_delegates.push_back(Toolkit::smart_ptr<UIKit::IDelegate>(delegate));
    // The screen answers on the GUI thread; the switch it answers may have ended since.
    std::weak_ptr<PINCodeRequestHelper> helper = m_helper;
    delegate->SetAnswerHandler([this, helper, delegate](bool ok) {
        if (helper.lock() == m_helper && m_helper) OnAnswered(ok, delegate->GetPINCode());
    });
    delegate->doMakeScreenAndDisplay(nullptr);
}

void PINCodeRequestListItemCtrl::OnAnswered(bool ok, const TString<wchar_t>& pin) {
    if (!ok) {
        // Cancel, or the screen went: the row keeps the state it had.
        m_helper->m_pinRequested = !m_helper->m_pinRequested;
        m_helper->m_succeeded = true;
        EndSwitch();
        return;
    }
    // The job takes its own copies of the device handle, the code and the target, so it needs
    // nothing from the row while the modem answers.
    m_runner.Start<Devices::PinCodeError>(
        [device = m_helper->m_device, code = Toolkit::UTF8::ToUTF8(pin), on = m_helper->m_pinRequested]() mutable {
            return Devices::PinCodeAdapter(*device).EnablePinRequest(code, on);
        },
        [this](Devices::PinCodeError result) { OnSwitched(result); });
}

void PINCodeRequestListItemCtrl::OnSwitched(Devices::PinCodeError result) {
    if (!m_helper) return;
    // Both flags are read by EndSwitch: the first decides whether the new state is kept, the
    // second which error text is shown.
    m_helper->m_succeeded = result == Devices::PinCodeOk;
    m_helper->m_unanswered = result == Devices::PinCodeNoAnswer;
    // Only a refused PIN is asked for again: a silent or gone modem is not.
    if (result == Devices::PinCodeDeviceError)
        AskForPin();
    else
        EndSwitch();
}

// Every way out of a switch comes through here. The row takes the new state only on success and
// with the modem still present; a modem that has gone gives no error screen.
void PINCodeRequestListItemCtrl::EndSwitch() {
    m_runner.Cancel();
    ShowNamedChild(this, "WorkingProgress", false);
    std::shared_ptr<PINCodeRequestHelper> helper;
    // The row lets go of the helper first, so it counts as idle again and late answers no longer
    // match.
    helper.swap(m_helper);
    if (helper) {
        auto controler = UIKit::DCControler::GetInstance();
        const bool present =
            controler.IsValid() && helper->m_device.IsValid() && controler->GetDevice(helper->m_imei).IsValid();
        if (present && SelectedDevice().IsValid()) {
            if (helper->HasOperationSucceeded()) {
                m_pinRequestOn = helper->IsPinCodeRequested();
            } else if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance()) {
                m_status = Text(helper->IsUnanswered() ? "LB_PINCODE_NOANSWER" : "LB_PIN_REQUEST_ERROR");
                dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
                // The cursor is ended only if one is active, since wxWidgets expects each end to
                // match a begin.
                if (wxIsBusy()) wxEndBusyCursor();
            }
        }
        // The delegates go once the pass that ended the switch (maybe one of
        // their own answers) is over.
        CallAfter([retired = helper->m_delegates] {});
    }
    // Replaces the empty mark shown during the switch. After a failure m_pinRequestOn is
    // unchanged, so the old mark returns.
    SetState(m_pinRequestOn ? CheckStateChecked : CheckStateUnchecked);
    RefreshUpdate(false);
}

}  // namespace UICommonCtrls
