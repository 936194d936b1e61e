/*
 * Drives the upgrade screen from search to result. Showing the screen or finding a device starts a
 * check on the worker; its answer returns as a controller event that stores the offered file and
 * shows OK. Pressing OK marks the update as running, starts the polling timer and sends the worker
 * out again, this time to flash. An end or error event clears the file and the flag, so the next
 * check starts afresh. File and flag live in a lock-protected block shared with the worker, which
 * never touches the screen itself.
 */
#include "MainScreen.h"

#include "FirmwareControler.h"
#include "skinui/Appearance.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/IDashboard.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/SequenceManager.h"
#include "skinui/UIUtil.h"

namespace UIFirmwareUpgrade {

namespace {
const wchar_t* const c_labelInfo = L"LabelInfo";
const wchar_t* const c_progressBar = L"progressBar";
const wchar_t* const c_loadingAnim = L"LoadingAnim";
const wchar_t* const c_infoText = L"InfoText";
const wchar_t* const c_buttonOk = L"ButtonOk";
// The flow the plug-in's state lives in.
const wchar_t* const c_sequence = L"UIFirmwareUpgrade";
}  // namespace

TString<wchar_t> Label(const char* key) {
    // The raw instance pointer is tested first, so GetInstance is called only once an appearance
    // exists; otherwise the text is empty.
    if (UIKit::Appearance::s_pInstance == nullptr) return TString<wchar_t>();
    Toolkit::smart_ptr<UIKit::Appearance> appearance = UIKit::Appearance::GetInstance();
    return appearance.IsValid() ? appearance->GetStr(TString<char>(key)) : TString<wchar_t>();
}

// Codes 2 to 6 have a text of their own. Any other, such as the 0 and 100 the controller tests
// expect, falls back to the general error.
const char* ErrorLabelKey(int code) {
    switch (code) {
    case 2: return "LB_FIRMWARE_ERROR_FILENOTFOUND";
    case 3: return "LB_FIRMWARE_ERROR_DEVICENOTFOUND";
    case 4: return "LB_FIRMWARE_ERROR_AT";
    case 5: return "LB_FIRMWARE_ERROR_DOWNLOAD";
    case 6: return "LB_FIRMWARE_ERROR_CONNECTION";
    default: return "LB_FIRMWARE_ERROR";
    }
}

// Phase 0, which OnTimer starts from, has no label. Null tells the caller to leave the current
// text alone.
const char* PhaseLabelKey(int phase) {
    switch (phase) {
    case 1: return "LB_FIRMWARE_PROGRESS_INIT";
    case 2: return "LB_FIRMWARE_PROGRESS_DOWNLOAD";
    case 3: return "LB_FIRMWARE_PROGRESS_FLASH";
    case 4: return "LB_FIRMWARE_PROGRESS_FINALIZE";
    default: return nullptr;
    }
}

FirmwareErrorDelegate::FirmwareErrorDelegate(const TString<wchar_t>& error) {
    m_title = Label("LB_FIRMWARE_TITLE");
    m_status = error;
}

void FirmwareErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    IDelegate::doMakeScreenAndDisplay(dataSource);
    // The error screen slides up when it opens and down when it is left.
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// Handlers are bound before the screen registers as a listener, so no notification finds it
// without one. The timer is bound by its id, which keeps events of other timers out of OnTimer.
MainScreen::MainScreen(wxWindow* parent, int id, const wxRect& bounds)
    : ScreenCtrl(parent, id, bounds, false), m_Timer(this) {
    Bind(UIKit::DCControler::EVT_DEVICE_FOUND, &MainScreen::OnDeviceFound, this);
    Bind(UIKit::DCControler::EVT_DEVICE_LOST, &MainScreen::OnDeviceLost, this);
    Bind(FirmwareControler::EVT_FIRMWARE_AVAILABLE, &MainScreen::FirmwareAvailable, this);
    Bind(FirmwareControler::EVT_FIRMWARE_NOAVAILABLE, &MainScreen::FirmwareNoAvailable, this);
    Bind(FirmwareControler::EVT_FIRMWARE_PROGRESS_END, &MainScreen::FirmwareEventEnd, this);
    Bind(FirmwareControler::EVT_FIRMWARE_PROGRESS_ERROR, &MainScreen::FirmwareEventError, this);
    Bind(wxEVT_TIMER, &MainScreen::OnTimer, this, m_Timer.GetId());
    Bind(wxEVT_BUTTON, &MainScreen::OnButton, this);
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->AddListener(this);
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    if (dc.IsValid()) dc->AddListener(this);
}

MainScreen::~MainScreen() {
    if (m_Timer.IsRunning()) m_Timer.Stop();
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    // Both registrations hand out a plain pointer to this screen, so both must be withdrawn before
    // it is gone.
    if (controler.IsValid()) controler->RemoveListener(this);
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    if (dc.IsValid()) dc->RemoveListener(this);
    // The check or flashing under way goes on without the screen; the
    // controller's Stop waits for a flashing.
    WorkerCtrl::Stop();
}

bool MainScreen::Show(bool show) {
    bool result = ScreenCtrl::Show(show);
    // Each showing looks for a device again, unless the worker is still busy with an earlier
    // request.
    if (show && !WorkerCtrl::IsRunning()) CheckDevicePlug();
    return result;
}

void MainScreen::ShowLoading(const TString<wchar_t>& label, const TString<wchar_t>& info) {
    UIKit::Util::SetWindowLabel(this, c_labelInfo, label);
    UIKit::Util::ShowWindow(this, c_labelInfo, true, false);
    UIKit::Util::ShowWindow(this, c_progressBar, false, false);
    UIKit::Util::ShowWindow(this, c_loadingAnim, true, false);
    UIKit::Util::SetWindowLabel(this, c_infoText, info);
    UIKit::Util::ShowWindow(this, c_infoText, true, false);
    UIKit::Util::ShowWindow(this, c_buttonOk, false, false);
}

void MainScreen::ShowText(const TString<wchar_t>& text, bool showOk) {
    UIKit::Util::ShowWindow(this, c_labelInfo, false, false);
    UIKit::Util::ShowWindow(this, c_progressBar, false, false);
    UIKit::Util::ShowWindow(this, c_loadingAnim, false, false);
    UIKit::Util::SetWindowLabel(this, c_infoText, text);
    UIKit::Util::ShowWindow(this, c_infoText, true, false);
    UIKit::Util::ShowWindow(this, c_buttonOk, showOk, false);
    // Upgrade, hidden while it ran, had the focus: the buttons shown now take it.
    RegainFocus();
}

void MainScreen::ShowProgress(const TString<wchar_t>& label, const TString<wchar_t>& info, int percent) {
    UIKit::Util::SetWindowLabel(this, c_labelInfo, label);
    UIKit::Util::ShowWindow(this, c_labelInfo, true, false);
    SetProgress(percent);
    UIKit::Util::ShowWindow(this, c_progressBar, true, false);
    UIKit::Util::ShowWindow(this, c_loadingAnim, false, false);
    UIKit::Util::SetWindowLabel(this, c_infoText, info);
    UIKit::Util::ShowWindow(this, c_infoText, true, false);
    UIKit::Util::ShowWindow(this, c_buttonOk, false, false);
}

void MainScreen::SetProgress(int percent) {
    // A skin without the progress bar is accepted: the value is then dropped.
    if (auto* bar = UIKit::Util::FindControl<UIKit::ProgressBarCtrl>(this, c_progressBar, true))
        bar->SetValue(percent);
}

// Picks what to show and whether to ask the modem. Without a device the screen stays on the search
// text until OnDeviceFound calls here again.
void MainScreen::CheckDevicePlug() {
    if (IsUpdating()) return;   // the progress stays until the library returns
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<Devices::Device> device = dc.IsValid() ? dc->GetSelectedDevice()
                                                              : Toolkit::smart_ptr<Devices::Device>();
    if (!device.IsValid()) {
        ShowLoading(Label("LB_SEARCH_DEVICE"), TString<wchar_t>());
        return;
    }
    // An upgrade already on offer is kept, with its text and OK button, and the modem is not asked
    // twice. EndUpdate empties the file, which opens the way for a new check.
    if (!File().empty()) return;
    ShowLoading(Label("LB_FIRMWARE_SEARCH"), TString<wchar_t>());
    RequestDoWork();
}

// Returns a copy made under the lock, so the caller can use it while the stored name changes.
TString<char> MainScreen::File() const {
    std::lock_guard<std::mutex> lock(m_work->lock);
    return m_work->file;
}

void MainScreen::SetFile(const TString<char>& file) {
    std::lock_guard<std::mutex> lock(m_work->lock);
    m_work->file = file;
}

bool MainScreen::IsUpdating() const {
    std::lock_guard<std::mutex> lock(m_work->lock);
    return m_work->updating;
}

void MainScreen::SetUpdating(bool updating) {
    std::lock_guard<std::mutex> lock(m_work->lock);
    m_work->updating = updating;
}

// The job captures the shared block by value and not `this`, so it stays valid after the screen is
// destroyed. File and flag are read when the job runs, so they must be set before RequestDoWork.
std::function<void()> MainScreen::DetachedWork() {
    return [work = m_work] {
        TString<char> file;
        bool updating = false;
        {
            // Both fields are copied under one lock to get a matching pair. The lock is released
            // before the modem calls, because IsUpdating on the GUI thread would otherwise block
            // for a whole flashing.
            std::lock_guard<std::mutex> lock(work->lock);
            file = work->file;
            updating = work->updating;
        }
        Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
        Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
        if (!dc.IsValid() || !controler.IsValid()) return;
        Toolkit::smart_ptr<Devices::Device> device = dc->GetSelectedDevice();
        // No file means check. A file with the flag set means flash it. A file without the flag is
        // an offer not yet accepted, and the job does nothing.
        if (file.empty()) {
            if (device.IsValid()) controler->CheckFirmware(device);
        } else if (updating) {
            // Without a device any more the update fails at once with the plug-in's error.
            controler->UpdateFirmware(device, file);
        }
    };
}

void MainScreen::OnButton(wxCommandEvent& event) {
    wxWindow* ok = UIKit::Util::FindControl<wxWindow>(this, c_buttonOk, true);
    if (ok != nullptr && event.GetId() == ok->GetId()) {
        OnOK(event);
        return;
    }
    // Buttons other than OK are passed on to the next handler.
    event.Skip();
}

void MainScreen::OnOK(wxCommandEvent&) {
    // Enter reaches here too: only an upgrade on offer starts (with OK
    // hidden the screen showed an update running for good).
    wxWindow* ok = UIKit::Util::FindControl<wxWindow>(this, c_buttonOk, true);
    if (ok == nullptr || !ok->IsShown() || IsUpdating()) return;
    ShowProgress(Label("LB_FIRMWARE_RUNNING"), Label("LB_FIRMWARE_NOUNPLUG"), 0);
    // The flag must be set before the request: a job that ran first would find a file with no
    // update under way and return without flashing.
    SetUpdating(true);
    m_Timer.Start(c_nTimerMs);
    RequestDoWork();
}

void MainScreen::OnCancel(wxCommandEvent&) {
    // The screen has no delegate: it was opened by the tool bar, on top of
    // whatever flow was showing. A flashing under way goes on without it.
    Toolkit::smart_ptr<UIKit::SequenceManager> flow = UIKit::SequenceManager::GetInstance();
    if (!flow.IsValid()) return;
    const std::vector<TString<wchar_t>> stack = flow->StackNames();
    // With a stack of home and this flow, Back returns to home's flow through PreviousSequence.
    // With this flow alone, or another one on top, there is nothing of ours to step back from, so
    // it goes home.
    if (stack.size() > 1 && stack.back() == c_sequence)
        flow->PreviousSequence();
    else
        flow->DoHome();
}

void MainScreen::OnTimer(wxTimerEvent&) {
    // GetProgress leaves both values untouched before an update has begun, so they need a start
    // value. Phase 0 then gives no label, and the running text set by OnOK stays with the bar at
    // 0.
    int phase = 0, percent = 0;
    Toolkit::smart_ptr<FirmwareControler> controler = FirmwareControler::GetInstance();
    if (controler.IsValid()) controler->GetProgress(phase, percent);
    const char* key = PhaseLabelKey(phase);
    // Done outside ShowProgress so that the bar also moves in a phase that has no label.
    SetProgress(percent);
    if (key != nullptr) ShowProgress(Label(key), Label("LB_FIRMWARE_NOUNPLUG"), percent);
}

void MainScreen::OnDeviceFound(UIKit::DeviceEvent& event) {
    event.Skip();
    CheckDevicePlug();
}

void MainScreen::OnDeviceLost(UIKit::DeviceEvent& event) { event.Skip(); }

void MainScreen::FirmwareAvailable(FirmwareEvent& event) {
    // A check can finish after OK was pressed. Its answer must not replace the file being flashed
    // or bring OK back.
    if (IsUpdating()) return;
    SetFile(event.GetData());
    ShowText(Label("LB_FIRMWARE_NEWFIRM"), true);
}

void MainScreen::FirmwareNoAvailable(FirmwareEvent&) {
    // A modem lost during the flashing: the progress stays until the library returns.
    if (IsUpdating()) return;
    ShowText(Label("LB_FIRMWARE_NOFIRM"), false);
}

// Common to success and failure. Clearing the file forces a new check before another upgrade can
// be offered, and clearing the flag lets device and check events change the display again.
void MainScreen::EndUpdate() {
    SetFile(TString<char>());
    SetUpdating(false);
    if (m_Timer.IsRunning()) m_Timer.Stop();
}

void MainScreen::FirmwareEventEnd(FirmwareEvent&) {
    EndUpdate();
    ShowText(Label("LB_FIRMWARE_FINISH"), false);
}

void MainScreen::FirmwareEventError(FirmwareErrorEvent& event) {
    EndUpdate();
    // The member holds a reference to the delegate after this handler returns, since the dashboard
    // is handed a bare pointer to it. A later error replaces the earlier delegate.
    m_ErrorDelegate = new FirmwareErrorDelegate(Label(ErrorLabelKey(event.GetErrorCode())));
    m_ErrorDelegate->doMakeScreenAndDisplay(nullptr);
}

}  // namespace UIFirmwareUpgrade
