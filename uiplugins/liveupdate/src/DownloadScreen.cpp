/*
 * Turns button clicks into engine steps and the engine's reports into labels, buttons and a
 * progress bar. A click handler adjusts the view and passes a step to the controller; the answer
 * returns as an event, and OnLiveUpdateStatus either draws the outcome or asks for the next step,
 * so a successful check before a download leads on to the package transfer. The pending flag in
 * the settings outlives the screen and decides whether Resume or a fresh start is offered.
 * LoadDescriptor has to find the named controls before the views can show anything.
 */
#include "updateui/DownloadScreen.h"

#include <limits>

#include "Labels.h"
#include "autoupd/UpdateDescription.h"
#include "skinui/UIUtil.h"
#include "toolkit/DateTime.h"
#include "updateui/LiveUpdateSettings.h"

namespace UILiveUpdate {

using W = TString<wchar_t>;
using namespace LiveUpdateLib;

namespace {

Toolkit::smart_ptr<MainControler> Controler() { return MainControler::GetInstance(); }

// The flag goes to the configuration file, so a paused or failed download is still known after a
// restart. Without a settings instance the change is dropped.
void SetPending(bool pending) {
    if (ILiveUpdateSettings::GetInstance().IsValid()) ILiveUpdateSettings::GetInstance()->SetDownloadPending(pending);
}

// The formatter is used only while an Appearance instance exists; otherwise the plain digits are
// returned, so 2048 gives "2048".
W Volume(unsigned long long bytes) {
    W out;
    if (UIKit::Appearance::s_pInstance != nullptr && UIKit::Appearance::GetInstance().IsValid())
        UIKit::Util::FormatDataVolume(out, bytes);
    else
        out = W(std::to_wstring(bytes).c_str());
    return out;
}

}  // namespace

// Assumes the average rate so far continues. With total 1000, received 250 and 500 ms elapsed, the
// rate is 0.5 bytes per ms and the remaining 750 bytes give 1500 ms. leftMs is written only when
// the result is true.
bool EstimateTimeLeft(unsigned long long total, unsigned long long received, long long elapsedMs, uint32_t& leftMs) {
    // An unknown length comes as -1 sign-extended: no total to count down to.
    if (elapsedMs <= 0 || received == 0 || total == std::numeric_limits<unsigned long long>::max() ||
        total < received)
        return false;
    float rate = static_cast<float>(received) / static_cast<float>(elapsedMs);
    if (!(rate > 0.0f)) return false;
    float left = static_cast<float>(total - received) / rate;
    // As a float this limit rounds up to 2 to the power 32, so whatever passes is below it and
    // fits in uint32_t; converting a larger value would be undefined.
    if (left >= 4294967295.0f) return false;
    leftMs = static_cast<uint32_t>(static_cast<long long>(left));
    return true;
}

DownloadScreen::DownloadScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    m_startTime = wxDateTime::UNow();
    Bind(wxEVT_BUTTON, &DownloadScreen::OnStart, this, ID_OK);
    Bind(wxEVT_BUTTON, &DownloadScreen::OnCancel, this, ID_CANCEL);
    Bind(wxEVT_BUTTON, &DownloadScreen::OnVerify, this, ID_VERIFY);
    Bind(wxEVT_BUTTON, &DownloadScreen::OnPause, this, ID_PAUSE);
    Bind(wxEVT_BUTTON, &DownloadScreen::OnResume, this, ID_RESUME);
    // The controller's event types are plain run-time values; the tag ties each to its event
    // class, so that Bind can check the handler's parameter type.
    Bind(wxEventTypeTag<UILiveUpdateEvent>(MainControler::EVT_LIVEUPDATE_STATUS),
         &DownloadScreen::OnLiveUpdateStatus, this);
    Bind(wxEventTypeTag<UINewUpdateEvent>(MainControler::EVT_NEWUPDATE_STATUS), &DownloadScreen::OnNewUpdateDetected,
         this);
    Bind(wxEventTypeTag<UIInstallerEvent>(MainControler::EVT_INSTALLER_STATUS), &DownloadScreen::OnInstallerStatus,
         this);
    // Registered after the bindings, so the handlers are in place before the controller can report
    // to this screen.
    if (Controler().IsValid()) Controler()->AddListener(this);
}

DownloadScreen::~DownloadScreen() {
    // Leaves the controller without a pointer to a destroyed window. The controller may already
    // have been released, hence the check.
    if (Controler().IsValid()) Controler()->RemoveListener(this);
}

bool DownloadScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    bool loaded = ScreenCtrl::LoadDescriptor(descriptor);
    using UIKit::StaticTextCtrl;
    auto find = [this](const wchar_t* name) { return UIKit::Util::FindControl<StaticTextCtrl>(this, name, true); };
    m_size = find(L"Update size");
    m_timeLeft = find(L"Time left");
    m_state = find(L"Update state");
    m_updateLabel = find(L"UpdateLabel");
    m_labelState = find(L"Label State");
    m_labelVersion = find(L"Label Update version");
    m_labelSize = find(L"Label Update size");
    m_labelTimeLeft = find(L"Label Time left");
    m_version = find(L"Update version");
    m_bar = UIKit::Util::FindControl<UIKit::ProgressBarCtrl>(this, L"DownloadBar", true);
    // Every one of these controls is required: a single missing name fails the load even if the
    // base class succeeded, and the initial values below are not set.
    if (!m_size || !m_timeLeft || !m_state || !m_updateLabel || !m_labelState || !m_labelVersion || !m_labelSize ||
        !m_labelTimeLeft || !m_version || !m_bar)
        return false;
    // The arguments are lower bound, current value and upper bound, so this is an empty bar.
    m_bar->SetValues(0, 0, 100);
    SetText(m_size, W());
    SetText(m_timeLeft, W());
    SetText(m_version, W());
    SetText(m_state, W());
    HideButtons();
    return loaded;
}

bool DownloadScreen::Show(bool show) {
    bool changed = ScreenCtrl::Show(show);
    if (!show) return changed;
    // Checks and installs run on while the screen is away (the periodic ones
    // report nothing here): what it showed last may be stale. A transfer or
    // an install under way, or a paused one, keeps its view, which their
    // reports update.
    bool pending = false;
    if (ILiveUpdateSettings::GetInstance().IsValid()) ILiveUpdateSettings::GetInstance()->GetDownloadPending(pending);
    const bool busy = pending || (Controler().IsValid() && (Controler()->IsDownloadRunning() ||
                                                             Controler()->IsInstallerRunning()));
    // An idle step means this screen has not asked for anything yet, so it must fill itself.
    // Otherwise it refreshes only when visibility really changed, nothing is paused or running,
    // and no install has succeeded; a repeated Show(true) thus leaves the view alone. Passing
    // false lets an earlier check result be reused.
    if (m_step == LU_STEP_IDLE || (changed && !busy && !m_installed)) CheckingStatus(false);
    return changed;
}

void DownloadScreen::SetStep(LiveUpdateStep step) {
    // Keeps the last step asked for, not whether it has ended; Show reads it to recognise a screen
    // that has not started anything.
    m_step = step;
    if (Controler().IsValid()) Controler()->SetStep(step);
}

void DownloadScreen::Button(int id, bool on) {
    // The buttons hide while a check runs, the focused one with them: the
    // one shown at its end takes the focus back. Hidden before it is
    // disabled: a control that loses the focus disabled passes it on to the
    // window's next stop (the tool bar), where it would stay.
    if (!on) UIKit::Util::ShowWindow(this, id, false, true);
    UIKit::Util::EnableWindow(this, id, on);
    if (!on) return;
    UIKit::Util::ShowWindow(this, id, true, true);
    RegainFocus();
}

void DownloadScreen::SetText(UIKit::StaticTextCtrl* control, const W& text) {
    if (control != nullptr) control->SetControlLabel(text);
}

void DownloadScreen::HideButtons() {
    // Goes through Button to keep its hide-then-disable order. The views call this first and then
    // turn on the button they need.
    for (int id : {ID_VERIFY, ID_RESUME, ID_PAUSE, ID_OK, ID_CANCEL}) Button(id, false);
}

void DownloadScreen::ShowDownloadInfos(bool show) {
    // m_updateLabel is left out because it carries the message shown in place of these details.
    // The null test below allows for a load that did not find every control.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_labelVersion, m_version, m_labelSize, m_size,
                                                        m_labelTimeLeft, m_timeLeft, m_labelState, m_state, m_bar})
        if (w != nullptr) w->Show(show);
}

void DownloadScreen::CheckingStatus(bool force) {
    m_startTime = wxDateTime::UNow();
    m_lastReceived = 0;
    if (m_updateLabel) m_updateLabel->Hide();
    ShowDownloadInfos(false);
    HideButtons();
    UIKit::Util::ShowWindow(this, W(L"ProgressPanel"), false, true);
    // Without a ready controller no check can be asked for, so the screen stays with details,
    // buttons and panel hidden.
    if (!Controler().IsValid() || !Controler()->IsReady()) {
        if (Controler().IsValid()) Controler()->ShowError(LU_NOT_CONFIGURED);
        return;
    }
    // The panel stays up until one of the Display methods hides it, which for a new check happens
    // when its report arrives.
    UIKit::Util::ShowWindow(this, W(L"ProgressPanel"), true, true);
    if (force || !Controler()->IsUpdateChecked())
        SetStep(LU_STEP_CHECK_USER);
    else if (Controler()->IsUpdateAvailable())
        DisplayNewUpateAvailable();
    else
        DisplayNoUpdateAvailable();
}

void DownloadScreen::DisplayNoUpdateAvailable() {
    // With nothing newer on offer the update file is not kept, unlike after a failed check, where
    // DisplayCheckError leaves it in place.
    if (Controler().IsValid()) Controler()->DeleteUpdateFile();
    ShowDownloadInfos(false);
    UIKit::Util::ShowWindow(this, W(L"ProgressPanel"), false, true);
    HideButtons();
    Button(ID_VERIFY, true);
    W text = Label("LB_LIVEUPDATE_INFO_NO_UPDATE");
    Toolkit::DateTime now;
    now.Now();
    // The day as the dashboard's language writes it, not the system's locale.
    W day, time;
    UIKit::Util::FormatDay(day, now);
    now.GetTime(time);
    // The 6 is the length of "{date}". Only the first occurrence is replaced, and a translation
    // without the placeholder is shown as it stands.
    size_t at = text.find(L"{date}");
    if (at != W::npos) text.replace(at, 6, day + L" " + time);
    SetText(m_updateLabel, text);
    if (m_updateLabel) m_updateLabel->Show();
}

// A check that failed (no answer, an error page): said as such, and a
// partial package stays for the next resume.
void DownloadScreen::DisplayCheckError(int status) {
    ShowDownloadInfos(false);
    UIKit::Util::ShowWindow(this, W(L"ProgressPanel"), false, true);
    HideButtons();
    Button(ID_VERIFY, true);
    // A folder of this machine is not the server's fault: retrying the
    // connection would not help.
    SetText(m_updateLabel, Label(status == LU_FOLDER_UNUSABLE ? "LB_LIVEUPDATE_FOLDER_ERROR" : "LB_LIVEUPDATE_CHECK_ERROR"));
    if (m_updateLabel) m_updateLabel->Show();
}

void DownloadScreen::DisplayNewUpateAvailable() {
    if (m_updateLabel) m_updateLabel->Hide();
    UIKit::Util::ShowWindow(this, W(L"ProgressPanel"), false, true);
    unsigned long long total = 0, received = 0;
    if (Controler().IsValid()) Controler()->GetStats(total, received);
    SetText(m_version, Controler().IsValid() ? Controler()->GetVersion() : W());
    // Only a positive whole byte count is a size: a sign, a fraction or
    // words in the description show none rather than a made-up figure.
    const unsigned long long size = Controler().IsValid() ? StatedByteCount(Controler()->GetFileSize()) : 0;
    bool pending = false;
    if (ILiveUpdateSettings::GetInstance().IsValid()) ILiveUpdateSettings::GetInstance()->GetDownloadPending(pending);
    // Both are needed: received bytes alone may belong to a transfer that was cancelled, and the
    // flag alone leaves nothing to continue from.
    bool resumable = received != 0 && pending;
    W sizeText;
    if (resumable)
        sizeText = Volume(received) + L" / " + (size > 0 ? Volume(size) : W(L"?"));
    else if (size > 0)
        sizeText = Volume(size);
    SetText(m_size, sizeText);
    if (m_bar) {
        // Without a stated size there is no upper bound to measure against, so the bar stays empty
        // even when bytes were received.
        if (size > 0)
            m_bar->SetValues(0, static_cast<long long>(received), static_cast<long long>(size));
        else
            m_bar->SetValues(0, 0, 100);
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_labelVersion, m_version, m_labelSize, m_size, m_labelState,
                                                        m_state, m_bar})
        if (w != nullptr) w->Show();
    // Nothing is being transferred in this view, so there is no rate to estimate from.
    if (m_labelTimeLeft) m_labelTimeLeft->Hide();
    if (m_timeLeft) m_timeLeft->Hide();
    HideButtons();
    if (resumable) {
        // If received equals the stated size the package is complete, yet Resume is still the
        // button offered. An unknown size is 0 and received is not, so that case reads as paused.
        SetText(m_state, Label(received != size ? "LB_LIVEUPDATE_DOWNLOAD_PAUSED" : "LB_LIVEUPDATE_DOWNLOAD_COMPLETED"));
        Button(ID_RESUME, true);
    } else {
        SetText(m_state, Label("LB_LIVEUPDATE_NEW_UPDATE_AVAILABLE"));
        Button(ID_OK, true);
    }
}

void DownloadScreen::StartDownloadOfNewUpdate() {
    if (m_updateLabel) m_updateLabel->Hide();
    SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_INFO"));
    HideButtons();
    Button(ID_PAUSE, true);
    ShowDownloadInfos(true);
    SetText(m_timeLeft, W());
    // Stored before the transfer is requested, so the version is on record even if the program
    // ends during the download.
    if (ILiveUpdateSettings::GetInstance().IsValid() && Controler().IsValid())
        ILiveUpdateSettings::GetInstance()->SetLastVersion(Controler()->GetVersion());
    SetStep(LU_STEP_PACKAGE);
}

void DownloadScreen::UpdateDownloadProgress() {
    unsigned long long total = 0, received = 0;
    if (Controler().IsValid()) Controler()->GetStats(total, received);
    // Reports without new bytes redraw nothing, so the time left stands still during a stall.
    // Because the counter starts at 0, nothing is written before the first byte either.
    if (received == m_lastReceived) return;
    bool knownTotal = total != std::numeric_limits<unsigned long long>::max();
    SetText(m_size, Volume(received) + L" / " + (knownTotal ? Volume(total) : W(L"?")));
    SetText(m_version, Controler()->GetVersion());
    long long elapsed = (wxDateTime::UNow() - m_startTime).GetMilliseconds().GetValue();
    uint32_t left = 0;
    W leftText;
    // When there is no estimate leftText stays empty, which clears an older figure from the label.
    if (EstimateTimeLeft(total, received, elapsed, left)) UIKit::Util::FormatDuration(leftText, left);
    SetText(m_timeLeft, leftText);
    if (m_bar && knownTotal) m_bar->SetValues(0, static_cast<long long>(received), static_cast<long long>(total));
    m_lastReceived = received;
}

void DownloadScreen::OnStart(wxCommandEvent&) {
    m_startTime = wxDateTime::UNow();
    m_lastReceived = 0;
    Button(ID_OK, false);
    Button(ID_PAUSE, true);
    // Start does not fetch the package directly: it checks again first, and the LU_OK report leads
    // to StartDownloadOfNewUpdate.
    SetStep(LU_STEP_CHECK_DOWNLOAD);
    SetPending(false);
}

void DownloadScreen::OnPause(wxCommandEvent&) {
    SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_PAUSED"));
    Button(ID_PAUSE, false);
    Button(ID_RESUME, true);
    if (Controler().IsValid()) Controler()->StopDownload(false);
    // This is what makes DisplayNewUpateAvailable offer Resume later, and what makes Show treat
    // the screen as busy and keep the paused view.
    SetPending(true);
}

void DownloadScreen::OnResume(wxCommandEvent&) {
    SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_INFO"));
    Button(ID_RESUME, false);
    Button(ID_PAUSE, true);
    // The transfer follows only once this check reports LU_OK; any other answer makes
    // OnLiveUpdateStatus abort.
    SetStep(LU_STEP_CHECK_RESUME);
    ShowDownloadInfos(true);
    SetPending(false);
}

void DownloadScreen::OnCancel(wxCommandEvent&) {
    if (!Controler().IsValid() || !Controler()->IsDownloadRunning()) return;
    SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_ABORTED"));
    Controler()->AbortDownload();
    UIKit::Util::EnableWindow(this, ID_CANCEL, false);
    // With the flag off, the next view of the update offers a fresh start, even if received bytes
    // are still counted.
    SetPending(false);
}

// Forced, so the controller is asked again even if it already holds a check result.
void DownloadScreen::OnVerify(wxCommandEvent&) { CheckingStatus(true); }

void DownloadScreen::OnNewUpdateDetected(UINewUpdateEvent& e) {
    // Only a positive answer changes the view; the screen for no update is drawn from the check's
    // own report.
    if (e.GetUpdateState()) DisplayNewUpateAvailable();
}

// A transfer or an install that failed: the partial or complete package
// stays and Resume tries again from it.
void DownloadScreen::OfferRetry(const char* key) {
    HideButtons();
    if (m_bar) m_bar->Hide();
    SetText(m_timeLeft, W());
    SetText(m_state, Label(key));
    // Shown one by one because an earlier view may have hidden the details, and the failure text
    // would then stay invisible.
    if (m_labelState) m_labelState->Show();
    if (m_state) m_state->Show();
    Button(ID_RESUME, true);
    // Also keeps this view when the screen is reopened, since Show counts a pending download as
    // busy.
    SetPending(true);
}

void DownloadScreen::OnLiveUpdateStatus(UILiveUpdateEvent& e) {
    const int status = e.GetStatus();
    // Chosen by the step in the report rather than m_step, so a late report is handled as the step
    // it belongs to.
    switch (e.GetStep()) {
        case LU_STEP_CHECK_USER:
            // LU_OK draws nothing here; the view of an available update comes from
            // OnNewUpdateDetected.
            if (status == LU_NO_NEW_VERSION)
                DisplayNoUpdateAvailable();
            else if (status != LU_OK)
                DisplayCheckError(status);
            break;
        case LU_STEP_CHECK_DOWNLOAD:
            if (status == LU_OK)
                StartDownloadOfNewUpdate();
            else if (status == LU_NO_NEW_VERSION)
                DisplayNoUpdateAvailable();
            else
                DisplayCheckError(status);
            break;
        case LU_STEP_CHECK_RESUME:
            if (status == LU_OK) {
                // OnResume has already put up the labels and the Pause button, so the transfer is
                // requested without StartDownloadOfNewUpdate.
                SetStep(LU_STEP_PACKAGE);
            } else {
                if (Controler().IsValid()) Controler()->AbortDownload();
                if (status == LU_NO_NEW_VERSION) {
                    DisplayNoUpdateAvailable();
                } else {
                    // OnResume cleared the flag when it asked for this check; setting it again
                    // keeps the partial package resumable after a failed one.
                    SetPending(true);
                    DisplayCheckError(status);
                }
            }
            break;
        case LU_STEP_PACKAGE:
            if (status == LU_OK) {
                // The transfer is over, so it can no longer be paused or cancelled. The install
                // result arrives separately in OnInstallerStatus.
                for (int id : {ID_CANCEL, ID_PAUSE, ID_RESUME}) Button(id, false);
                if (m_bar) m_bar->Hide();
                SetText(m_timeLeft, W());
                SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_COMPLETED"));
            } else if (status == LU_STOPPED) {
                // The state text is left alone, so what the handler that stopped the transfer
                // wrote stays readable.
                for (int id : {ID_CANCEL, ID_PAUSE, ID_RESUME}) Button(id, false);
                if (m_bar) m_bar->Hide();
            } else if (status == LU_IN_PROGRESS) {
                UpdateDownloadProgress();
            } else if (status == LU_PACKAGE_REJECTED) {
                for (int id : {ID_CANCEL, ID_PAUSE, ID_RESUME}) Button(id, false);
                // A refused package is not offered for Resume; the way on is a new check.
                Button(ID_VERIFY, true);
                if (m_bar) m_bar->Hide();
                SetText(m_state, Label("LB_LIVEUPDATE_DOWNLOAD_ERROR"));
            } else if (status == LU_FOLDER_UNUSABLE) {
                OfferRetry("LB_LIVEUPDATE_FOLDER_ERROR");
            } else {
                OfferRetry("LB_LIVEUPDATE_DOWNLOAD_FAILED");
            }
            break;
        default:
            break;
    }
}

void DownloadScreen::OnInstallerStatus(UIInstallerEvent& e) {
    if (e.Succeeded()) {
        // From now on reopening the screen does not replace the success message with a check
        // result.
        m_installed = true;
        SetText(m_state, Label("LB_LIVEUPDATE_INSTALL_DONE"));
        return;
    }
    // Reached for a non-zero exit status and for -1 alike; Resume then starts again with a check.
    OfferRetry("LB_LIVEUPDATE_INSTALL_ERROR");
}

}  // namespace UILiveUpdate
