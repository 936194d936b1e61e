/*
 * Carries the connect and disconnect requests of the screens to ICControler and shows the error
 * and warning screens that result. A refusal goes from doConnect to DisplayErrorScreen, while the
 * volume and duration warnings are asked for repeatedly and answered from their flags. Each of
 * these screens takes its text from m_title and m_status, set before the slide, and doFlush closes
 * it and clears its flag. The shown flags tell which screen is up; the done flags keep an
 * acknowledged warning from coming back.
 */
#include "connectui/ConnectionDelegate.h"

#include "Labels.h"
#include "connectui/ICControler.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/SequenceManager.h"

namespace UIIConnect {

namespace {

TString<wchar_t> Decimal(unsigned long long n) { return TString<wchar_t>(n); }

}  // namespace

ConnectionDelegate::ConnectionDelegate() = default;

// Gives the key of a label, not its text; DisplayErrorScreen passes it through Label. A status
// without a case of its own gets the general explanation.
const char* ConnectionDelegate::ErrorLabel(Connection::ConnectionStatus status) {
    switch (status) {
        case Connection::StatusModemInitError: return "LB_ICONNECT_ERROR_INITMODEM";
        case Connection::StatusDialError: return "LB_ICONNECT_ERROR_DIAL";
        case Connection::StatusAuthenticationError: return "LB_ICONNECT_ERROR_AUTHENT";
        // A connection of this modem is still running: not a rights problem.
        case Connection::StatusBusy: return "LB_ICONNECT_ERROR_RUNNING";
        // What happened and the setting that allows it, not the setting's name alone.
        case Connection::StatusRoamingRefused: return "LB_ICONNECT_ERROR_ROAMING";
        // Refused at once rather than dialled once the flash has ended.
        case Connection::StatusModemUpdating: return "LB_FIRMWARE_RUNNING";
        default: return "LB_ICONNECT_ERROR_EXPLANATION";
    }
}

void ConnectionDelegate::doConnect() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    if (!device.IsValid() || !controller.IsValid()) return;
    // Connect only starts the connection: its result tells whether the start was accepted, not
    // whether the modem got through.
    const Connection::ConnectionStatus result = controller->Connect(device->GetImei());
    switch (result) {
        case Connection::StatusStarting:
            // Started: the statuses that follow reach the screens.
            return;
        case Connection::StatusAuthenticationError:
            // No default profile: offer to make one.
            if (auto flow = UIKit::SequenceManager::GetInstance(); flow.IsValid())
                flow->DoEvent(L"*", L"*", c_nNoProfileState, Toolkit::smart_ptr<UIKit::IStateParameter>());
            return;
        case Connection::StatusRoamingRefused:
            // Already broadcast as a status, which shows its error.
            return;
        default:
            // Every other refusal is explained, once.
            if (m_errorShown) return;
            // The status is set before the screen is opened, because DisplayErrorScreen picks its
            // text by m_connectionStatus.
            setStatus(result);
            DisplayErrorScreen();
            return;
    }
}

void ConnectionDelegate::doDisconnect() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<ICControler> controller = ICControler::GetInstance();
    // Without waiting, so the screen is not held up while the connection ends.
    if (device.IsValid() && controller.IsValid()) controller->Disconnect(device->GetImei(), false);
}

void ConnectionDelegate::SlideToErrorScreen() {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void ConnectionDelegate::DisplayErrorScreen() {
    m_backAnimation = UIKit::AnimationSlideDown;
    // An ended call uses the same screen with its own title and text, and the last status is then
    // not looked at.
    if (m_callEnded) {
        m_title = Label("LB_ICONNECT_ENDED");
        m_status = Label("LB_ICONNECT_ENDED_EXPLANATION");
    } else {
        m_title = Label("LB_ICONNECT_ERROR");
        m_status = Label(ErrorLabel(m_connectionStatus.load()));
    }
    SlideToErrorScreen();
    m_errorShown = true;
}

// True while the warning is up, false once it has been acknowledged. The consumed volume is not
// used; only the limit is shown, so a maximum of 500 puts 500 and the unit label after the warning
// text.
bool ConnectionDelegate::DisplayWarningOnVolumeScreen(unsigned long long, unsigned long long maximum) {
    if (m_volumeDone) return false;
    // Already up (the 300 ms refresh asks again): sliding again would make
    // the warning its own previous screen, and OK would lead nowhere.
    if (m_volumeShown) return true;
    m_backAnimation = UIKit::AnimationSlideDown;
    m_title = Label("LB_SMS_ERROR_WARNING");
    m_status = Label("LB_STATISTICS_ON_WARNING_TEXT") + Decimal(maximum) + L" " + Label("LB_VOLUME_MB");
    SlideToErrorScreen();
    m_volumeShown = true;
    return true;
}

// Works as the volume warning does, in minutes and with flags of its own, so acknowledging one
// leaves the other still to come.
bool ConnectionDelegate::DisplayWarningOnDurationScreen(unsigned long long, unsigned long long maximum) {
    if (m_durationDone) return false;
    if (m_durationShown) return true;
    m_backAnimation = UIKit::AnimationSlideDown;
    m_title = Label("LB_SMS_ERROR_WARNING");
    m_status = Label("LB_STATISTICS_ON_WARNING_TEXT") + Decimal(maximum) + L" " + Label("LB_MINUTES");
    SlideToErrorScreen();
    m_durationShown = true;
    return true;
}

void ConnectionDelegate::doFlush() {
    bool closed = false;
    TString<wchar_t> back = m_previousScreen;
    // Read and cleared in one step, so two calls cannot both close the error. One call closes one
    // screen: with an error and a volume warning both marked, the first call clears the error and
    // the second marks the warning done.
    if (m_errorShown.exchange(false)) {
        closed = true;
        back = L"UIIConnect::MainScreen";
    } else if (m_volumeShown) {
        m_volumeDone = true;
        m_volumeShown = false;
        closed = true;
    } else if (m_durationShown) {
        m_durationDone = true;
        m_durationShown = false;
        closed = true;
    }
    if (!closed) return;
    // A return callback, when set, takes the place of the dismissal, and back is then unused.
    if (m_return) {
        m_return();
        return;
    }
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->DismissToScreen(back, UIKit::AnimationSlideDown);
}

void ConnectionDelegate::doRollback() {
    // Going back from these screens must clear their flags as OK does, or a warning would count as
    // still shown.
    if (IsDisplayingErrorScreen() || IsDisplayingWarningScreen())
        doFlush();
    else
        IDelegate::doRollback();
}

}  // namespace UIIConnect
