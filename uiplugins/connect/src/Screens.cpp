/*
 * Fills the connection, usage, settings and profile list screens from the live connection, the
 * month's figures and the stored settings, and hands button presses to the delegate. Controls are
 * looked up by name. Changes arrive as wx events from the controllers, with which a screen
 * registers itself and from which it has to be removed before it is destroyed. Reading the history
 * can be slow, so month totals are read on a Runner whose follow-up redraws the screen, and the
 * statistics screen has SumMonth add up rows and post partial sums back as events. SumMonth and
 * its screen meet only in a shared block guarded by a lock.
 */
#include "connectui/Screens.h"

#include <functional>
#include <utility>

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/ConnectionDelegate.h"
#include "connectui/ICControler.h"
#include "connectui/IConnectSettings.h"
#include "connectui/SettingsControllers.h"
#include "connectui/UsageFigures.h"
#include "connmgr/ConnectionStatisticsManager.h"
#include "handset/Device.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/DCControler.h"
#include "skinui/ListCtrl.h"
#include "skinui/MonthPickerCtrl.h"
#include "skinui/NumericUpDownCtrl.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/UIUtil.h"
#include "toolkit/Thread.h"

namespace UIIConnect {

namespace {

const int c_idNextState = UIKit::ID_NEXT_STATE;
const int c_idBrowse = UIKit::ID_BROWSE;
const int c_idAdd = UIKit::ID_ADD;
const int c_idUp = UIKit::ID_UP;
const int c_idDown = UIKit::ID_DOWN;

// FavoriteListScreen posts this to itself to put off a reload.
const wxEventType EVT_RELOAD_PROFILES = wxNewEventType();

// Gives null when the screen has no such bar; SetBar accepts that.
UIKit::ProgressBarCtrl* Bar(wxWindow* screen, const wchar_t* name) {
    return UIKit::Util::FindControl<UIKit::ProgressBarCtrl>(screen, TString<wchar_t>(name), true);
}

void SetBar(UIKit::ProgressBarCtrl* bar, unsigned long long maximum, unsigned long long value) {
    if (!bar) return;
    // The range goes first, so the value is placed within the new limits and not the previous
    // ones.
    bar->SetRange(0, static_cast<long long>(maximum));
    bar->SetValue(static_cast<long long>(value));
}

void SetText(wxWindow* screen, const wchar_t* name, const TString<wchar_t>& text) {
    UIKit::Util::SetWindowLabel(screen, TString<wchar_t>(name), text);
}

TString<wchar_t> Duration(unsigned long long ms) {
    TString<wchar_t> out;
    UIKit::Util::FormatDuration(out, ms);
    return out;
}

// The month's sums kept; when they must be read first, the read runs on
// `runner` and `then` once it has ended.
UsageFigures::Month MonthFigures(UIKit::Runner& runner, unsigned long long& durationMs, unsigned long long& volumeBytes,
                                 std::function<void()> then) {
    // Answers at once with what the cache holds and does not wait for a read. On Stale the caller
    // leaves its month display alone and `then` draws it later. If the runner is busy no second
    // read is started, and the `then` of the running one does the drawing.
    const UsageFigures::Month month = UsageFigures::Instance().CachedMonthTotals(durationMs, volumeBytes);
    if (month == UsageFigures::Month::Stale && !runner.IsBusy())
        runner.Start(
            [] {
                // The sums are dropped here: the call is made to fill the cache, from which the
                // next CachedMonthTotals answers.
                unsigned long long duration = 0, volume = 0;
                UsageFigures::Instance().MonthTotals(duration, volume);
            },
            std::move(then));
    return month;
}

TString<wchar_t> Volume(unsigned long long bytes) {
    TString<wchar_t> out;
    UIKit::Util::FormatDataVolume(out, bytes);
    return out;
}

TString<wchar_t> Speed(unsigned long long rate) {
    TString<wchar_t> out;
    UIKit::Util::FormatDataSpeed(out, rate);
    return out;
}

}  // namespace

// ---- ConnectingScreen

ConnectingScreen::ConnectingScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    Bind(wxEventTypeTag<wxCommandEvent>(ICControler::EVT_CONNECTION_STATUS), [this](wxCommandEvent& e) { OnConnectionStatus(e); });
}

ConnectingScreen::~ConnectingScreen() {
    // Needed besides Show(false), since a screen can be destroyed while it is still shown.
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->RemoveListener(this);
}

// The table is indexed by the status, so its order must match the status values: 2 gives
// LB_CONNECT_DIALING, 6 gives LB_CONNECT_DISCONNECTED, and from 7 on the result is null.
const char* ConnectingScreen::StepLabel(unsigned int status) {
    static const char* const labels[] = {"LB_CONNECT_INIT",          "LB_CONNECT_INIT_MODEM", "LB_CONNECT_DIALING",
                                         "LB_CONNECT_AUTHENT",       "LB_CONNECT_CONNECTED",  "LB_CONNECT_DISCONNECTING",
                                         "LB_CONNECT_DISCONNECTED"};
    return status < sizeof labels / sizeof labels[0] ? labels[status] : nullptr;
}

bool ConnectingScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    auto connections = ICControler::GetInstance();
    if (show) {
        // Listens only while shown, so a connection running under another screen does not write
        // here.
        if (connections.IsValid()) connections->AddListener(this);
        // Puts the text back to the first step; otherwise the last step of an earlier attempt
        // would show until the next event.
        SetText(this, L"Status", Label("LB_CONNECT_INIT"));
    } else if (connections.IsValid()) {
        connections->RemoveListener(this);
    }
    return result;
}

void ConnectingScreen::OnConnectionStatus(wxCommandEvent& event) {
    // The cast is unchecked and relies on this handler being bound to EVT_CONNECTION_STATUS alone.
    const char* key = StepLabel(static_cast<ConnectionEvent&>(event).GetStatus());
    // A status without a label leaves the last step on the screen.
    if (key) SetText(this, L"Status", Label(key));
}

void ConnectingScreen::OnButtonCancelClicked(wxCommandEvent&) {
    // Cancelling an attempt takes the same way as ending a connection. A delegate of another type
    // ignores the press.
    if (auto* delegate = dynamic_cast<ConnectionDelegate*>(GetDelegate())) delegate->doDisconnect();
}

// ---- ConnectedScreen

ConnectedScreen::ConnectedScreen(wxWindow* parent, int id, const wxRect& rect)
    : ScreenCtrl(parent, id, rect, false), m_timer(this, wxID_ANY) {
    Bind(wxEVT_TIMER, &ConnectedScreen::OnTimer, this);
}

ConnectedScreen::~ConnectedScreen() { m_timer.Stop(); }

bool ConnectedScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    if (show) {
        // Filled at once, so the screen does not wait a whole timer period for its first figures.
        Refresh();
        m_timer.Start(c_refreshMs, wxTIMER_CONTINUOUS);
    } else {
        m_timer.Stop();
    }
    return result;
}

void ConnectedScreen::OnTimer(wxTimerEvent&) { Refresh(); }

void ConnectedScreen::OnButtonNextClicked(wxCommandEvent&) {
    if (auto* delegate = dynamic_cast<ConnectionDelegate*>(GetDelegate())) delegate->doDisconnect();
}

bool ConnectedScreen::DoEvent(int id) {
    // The skin's next-state id is turned into a button press here; other ids go to the base.
    if (id != c_idNextState) return ScreenCtrl::DoEvent(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    OnButtonNextClicked(event);
    return true;
}

// Runs on show, at each timer tick and after a month read. It is this class's own update of the
// figures and hides wxWindow's Refresh, which repaints.
void ConnectedScreen::Refresh() {
    UIKit::ProgressBarCtrl* speedIn = Bar(this, L"SpeedInBar");
    UIKit::ProgressBarCtrl* speedOut = Bar(this, L"SpeedOutBar");
    UIKit::ProgressBarCtrl* durationBar = Bar(this, L"DurationBar");
    UIKit::ProgressBarCtrl* volumeBar = Bar(this, L"VolumeBar");
    // The limits and the month's finished connections change rarely: they
    // are read again only when they may have changed.
    const UsageLimits limits = UsageFigures::Instance().Limits();
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<ICControler> connections = ICControler::GetInstance();
    Toolkit::smart_ptr<Connection::ConnectionStatistic> live;
    // Stays null without a device or a controller, which is then handled like having no
    // connection.
    if (device.IsValid() && connections.IsValid()) live = connections->GetStats(device->GetImei());
    if (!live.IsValid()) {
        // Clears what an ended connection left behind, so that its last speeds do not look
        // current.
        for (const wchar_t* name : {L"Volume", L"Duration", L"SpeedInText", L"SpeedOutText"})
            SetText(this, name, TString<wchar_t>());
        for (UIKit::ProgressBarCtrl* bar : {speedIn, speedOut, durationBar, volumeBar})
            if (bar) bar->SetValue(0);
        return;
    }
    SetText(this, L"Volume", Volume(live->GetVolume()));
    SetText(this, L"Duration", Duration(live->GetDuration()));
    SetText(this, L"SpeedInText", Speed(live->GetReceptionSpeed()));
    SetText(this, L"SpeedOutText", Speed(live->GetEmittionSpeed()));
    SetBar(speedIn, live->GetReceptionSpeedMax(), live->GetReceptionSpeed());
    SetBar(speedOut, live->GetEmittionSpeedMax(), live->GetEmittionSpeed());
    SetText(this, L"DurationText", Duration(live->GetDuration()));
    SetText(this, L"VolumeText", Volume(live->GetVolume()));
    // Without either bar the month is not read, and the limit warnings further down are skipped
    // too.
    if (!durationBar && !volumeBar) return;
    unsigned long long monthDuration = 0, monthVolume = 0;
    // When the month has to be read first, this pass ends early and the follow-up runs Refresh
    // again, unless the screen has been hidden by then.
    const UsageFigures::Month month = MonthFigures(m_monthRead, monthDuration, monthVolume, [this] {
        if (IsShown()) Refresh();
    });
    // Stale and Missing both leave the bars as they are and raise no warning, since a total
    // without the month's history would be too low.
    if (month != UsageFigures::Month::Known) return;
    // The running connection enters the history only when it ends.
    const unsigned long long totalDuration = monthDuration + live->GetDuration();
    // With 900 MiB finished this month and 200 MiB on the running connection the total is 1100
    // MiB, so a limit of 1000 MiB is exceeded although neither part exceeds it alone.
    const unsigned long long totalVolume = monthVolume + live->GetVolume();
    SetBar(durationBar, limits.DurationMs(), totalDuration);
    SetBar(volumeBar, limits.VolumeBytes(), totalVolume);
    auto* delegate = dynamic_cast<ConnectionDelegate*>(GetDelegate());
    if (!delegate) return;
    // A total equal to the limit does not warn yet. The check repeats with each refresh, so the
    // delegate is asked again and again while the total is over. It gets the total in bytes but
    // the limit in MiB.
    if (totalVolume > limits.VolumeBytes() && limits.warnVolume &&
        delegate->DisplayWarningOnVolumeScreen(totalVolume, limits.volumeMiB))
        return;
    // Reached only if no volume warning was displayed, so one pass does not bring up two screens.
    // Here the total is in milliseconds and the limit in minutes.
    if (totalDuration > limits.DurationMs() && limits.warnDuration)
        delegate->DisplayWarningOnDurationScreen(totalDuration, limits.durationMinutes);
}

// ---- MainScreen

MainScreen::MainScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    for (auto type : {UIKit::DCControler::EVT_DEVICE_FOUND, UIKit::DCControler::EVT_DEVICE_LOST,
                      UIKit::DCControler::EVT_DEVICE_UPDATED, UIKit::DCControler::EVT_DEVICE_INFO})
        Bind(type, [this](UIKit::DeviceEvent& e) { OnDeviceEvent(e); });
    Bind(wxEventTypeTag<wxCommandEvent>(ICControler::EVT_CONNECTION_STATUS),
         [this](wxCommandEvent& e) { OnConnectionStatus(e); });
    // Registered for the screen's whole life and not just while shown, which is why the handlers
    // test IsShown.
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid()) devices->AddListener(this);
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->AddListener(this);
}

MainScreen::~MainScreen() {
    if (auto devices = UIKit::DCControler::GetInstance(); devices.IsValid()) devices->RemoveListener(this);
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->RemoveListener(this);
}

void MainScreen::OnConnectionStatus(wxCommandEvent& event) {
    // The modem lost under another screen brings Home up while its call is
    // still ending; the call's row is in the history by the time its end is
    // told, and the month is read again.
    const unsigned int status = static_cast<ConnectionEvent&>(event).GetStatus();
    // Only an end, normal or by error, can add to the month; the steps in between are passed over.
    if (IsShown() && (status == Connection::StatusDisconnected || status >= Connection::StatusError)) ShowMonth();
}

bool MainScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool result = ScreenCtrl::LoadDescriptor(descriptor);
    // Looked up after the base has loaded the descriptor, and kept for ShowMonth. A bar that is
    // not found stays null and is skipped.
    m_durationBar = Bar(this, L"DurationBar");
    m_volumeBar = Bar(this, L"VolumeBar");
    return result;
}

bool MainScreen::Show(bool show) {
    const bool result = ScreenCtrl::Show(show);
    // Also makes up for the device events that were passed over while the screen was hidden.
    if (show) SetButtonAndLabel();
    return result;
}

void MainScreen::OnDeviceEvent(wxCommandEvent&) {
    // Hidden, it is brought up to date when shown; the month's figures come
    // from the cache, read again only after a connection ended.
    if (IsShown()) SetButtonAndLabel();
}

void MainScreen::OnButtonNextClicked(wxCommandEvent&) {
    if (auto* delegate = dynamic_cast<ConnectionDelegate*>(GetDelegate())) delegate->doConnect();
}

void MainScreen::OnButtonBrowse(wxCommandEvent&) {
    // The member keeps the controller after this handler returns; the next press replaces it.
    m_statistics = new ConnectionStatisticsController(ConnectionStatisticsController::ModeStatistics);
    m_statistics->doMakeScreenAndDisplay(nullptr);
}

bool MainScreen::DoEvent(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    if (id == c_idNextState)
        OnButtonNextClicked(event);
    else if (id == c_idBrowse)
        OnButtonBrowse(event);
    else
        return ScreenCtrl::DoEvent(id);
    return true;
}

void MainScreen::SetButtonAndLabel() {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    // Connect is set once, to what it ends as: disabled for a moment at each
    // device event, a focused Connect handed its focus on to the tool bar.
    bool usable = false;
    if (device.IsValid()) {
        // Only the lowest bit decides: features of 0x3 pass, 0x2 do not.
        const bool feature = (device->GetFeatures() & 0x1) != 0;
        const Devices::NetworkMode mode = device->GetNetworkMode();
        // The label follows the feature bit alone, the button also the network mode. A device with
        // the bit set but in another mode shows the connect label with the button disabled.
        usable = feature && (mode == Devices::NetworkModeUnknown || mode == Devices::NetworkModeFull);
        SetText(this, L"ConnectLabel", Label(feature ? "LB_ICONNECT_CONNECT" : "LB_ICONNECT_NOT_SUPPORTED"));
    } else {
        SetText(this, L"ConnectLabel", Label("LB_ICONNECT_NOMOBILE"));
    }
    UIKit::Util::EnableWindow(this, TString<wchar_t>(L"Connect"), usable);
    // The month is shown with or without a device.
    ShowMonth();
}

void MainScreen::ShowMonth() {
    unsigned long long duration = 0, volume = 0;
    // The read leaves its result in the cache, so the second call can draw what this one could
    // not.
    const UsageFigures::Month month = MonthFigures(m_monthRead, duration, volume, [this] {
        if (IsShown()) ShowMonth();
    });
    if (month == UsageFigures::Month::Stale) return;  // shown once read
    // No figures for the month are shown as zero, whereas Stale keeps what is on the screen.
    if (month == UsageFigures::Month::Missing) duration = volume = 0;
    const UsageLimits limits = UsageFigures::Instance().Limits();
    // These are finished connections only; a running one is added on ConnectedScreen.
    SetText(this, L"DurationText", Duration(duration));
    SetText(this, L"VolumeText", Volume(volume));
    SetBar(m_durationBar, limits.DurationMs(), duration);
    SetBar(m_volumeBar, limits.VolumeBytes(), volume);
}

// ---- StatisticsScreen

const wxEventType StatisticsScreen::EVT_REFRESH_VIEW = wxNewEventType();

StatisticsScreen::StatisticsScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    m_shared->month.Now();
    // A worker run takes this pointer as the sign that the screen still exists.
    m_shared->screen = this;
    Bind(UIKit::MonthPickerCtrl::EVT_MONTH_CHANGED, &StatisticsScreen::OnSelectedMonthChanged, this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_REFRESH_VIEW), &StatisticsScreen::OnRefreshNeeded, this);
}

StatisticsScreen::~StatisticsScreen() {
    {
        // The pointer is cleared under the lock before the worker is stopped: a run that takes the
        // lock later finds null and returns without touching the window. The lock is released
        // before Stop, so a run waiting for it can go on and end.
        Toolkit::MutexLocker lock(m_shared->lock);
        m_shared->screen = nullptr;
    }
    WorkerCtrl::Stop();
}

bool StatisticsScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    const bool result = ScreenCtrl::LoadDescriptor(descriptor);
    m_picker = UIKit::Util::FindControl<UIKit::MonthPickerCtrl>(this, TString<wchar_t>(L"DateTime"), true);
    m_volumeBar = Bar(this, L"Volume");
    m_durationBar = Bar(this, L"Duration");
    // The picker is required and its absence makes loading fail; the bars may be missing.
    return result && m_picker != nullptr;
}

bool StatisticsScreen::Show(bool show) {
    if (show) {
        wxCommandEvent empty;
        // Done before the base shows the window, so old figures are reset and a new sum is
        // requested each time. The handler does not use its event, so an empty one will do.
        OnSelectedMonthChanged(empty);
    }
    return ScreenCtrl::Show(show);
}

StatisticsScreen::Figures StatisticsScreen::Shown() const {
    Toolkit::MutexLocker lock(m_shared->lock);
    // Returned as a copy made under the lock, so the caller gets figures that belong together.
    return m_figures;
}

void StatisticsScreen::AddRow(Figures& sums, unsigned long long duration, unsigned long long received,
                              unsigned long long emitted) {
    sums.duration += duration;
    sums.received += received;
    sums.emitted += emitted;
    sums.volume += received + emitted;
    // Durations are in milliseconds, hence the factor 1000: 500000 bytes in 2000 ms give 250000
    // bytes per second. The speed is taken from the sums, so long connections weigh more than
    // short ones, and a total duration of 0 gives 0 instead of a division by zero.
    sums.downloadSpeed = sums.duration ? sums.received * 1000 / sums.duration : 0;
    sums.uploadSpeed = sums.duration ? sums.emitted * 1000 / sums.duration : 0;
}

void StatisticsScreen::OnSelectedMonthChanged(wxCommandEvent&) {
    // The picker's range comes with the sums (SetMonthRange): reading it
    // here would hold the GUI thread while the store is busy.
    Toolkit::DateTime now;
    now.Now();
    {
        // The worker reads the month under the same lock.
        Toolkit::MutexLocker lock(m_shared->lock);
        if (m_picker) {
            Toolkit::DateTime picked = m_picker->GetDate();
            // A future month is put back to the current one. In May, June of the same year is
            // refused, while December of last year passes, because months are compared only within
            // the same year.
            if (picked.GetYear() > now.GetYear() ||
                (picked.GetYear() == now.GetYear() && picked.GetMonth() > now.GetMonth())) {
                m_picker->SetDate(now);
                picked = now;
            }
            m_shared->month = picked;
        }
        // Otherwise the previous month's sums would stand under the new month until the first rows
        // are added.
        m_figures = Figures();
    }
    // Called after the block has released the lock, because UpdateStats takes it itself. Only the
    // bars drop to zero; the texts keep their old values until new sums arrive.
    UpdateStats(false);
    // Requested after the month is stored, so that the run picks up the new one.
    RequestDoWork();
}

void StatisticsScreen::SetMonthRange(const Toolkit::DateTime& first, const Toolkit::DateTime& last) {
    if (m_picker)
        m_picker->SetRange(Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(first)),
                           Toolkit::smart_ptr<Toolkit::DateTime>(new Toolkit::DateTime(last)));
}

std::function<void()> StatisticsScreen::DetachedWork() {
    // Captures the shared block and not `this`, so a run that outlasts the screen still has valid
    // memory for the lock and the pointer.
    return [shared = m_shared] { SumMonth(shared); };
}

// Takes the month, sends the picker its range, then adds up the rows and posts the sums. The
// window is reached only through queued calls made under the lock while `screen` is set.
void StatisticsScreen::SumMonth(const std::shared_ptr<Shared>& shared) {
    Toolkit::DateTime month;
    {
        Toolkit::MutexLocker lock(shared->lock);
        if (!shared->screen) return;
        // Copied so that the lock is not held during the store's reads, which would block the
        // screen.
        month = shared->month;
    }
    Toolkit::smart_ptr<Connection::ConnectionStatisticsManager> store =
        Connection::ConnectionStatisticsManager::GetInstance();
    // The oldest and newest rows bound the picker; an end the history does
    // not give is the current month.
    Toolkit::smart_ptr<Toolkit::DateTime> oldest, newest;
    if (store.IsValid()) store->GetDateRange(oldest, newest);
    Toolkit::DateTime now;
    now.Now();
    const Toolkit::DateTime first = oldest.IsValid() ? *oldest : now;
    const Toolkit::DateTime last = newest.IsValid() ? *newest : now;
    {
        Toolkit::MutexLocker lock(shared->lock);
        if (!shared->screen) return;
        StatisticsScreen* screen = shared->screen;
        // The destructor needs this lock to clear the pointer, so the screen exists while the call
        // is queued. A call still queued when the window goes is dropped with it, which keeps the
        // captured pointer valid.
        screen->CallAfter([screen, first, last] { screen->SetMonthRange(first, last); });
    }
    Toolkit::DateTime start, end;
    MonthWindow(month, start, end);
    Connection::StatisticList rows;
    if (store.IsValid()) store->GetStatistics(rows, start, end);
    // Used as a divisor below, so it must not be 0 when there are rows; with an empty list the
    // loop does not run. A step of 10 with 25 rows posts after 10 and 20 rows and once more at the
    // end.
    const unsigned int step = StatisticsRefreshStep(rows.size());
    RefreshEvent event;
    for (const auto& row : rows) {
        // Gives way to other threads while the lock is free, so the GUI thread can get it between
        // two rows.
        Toolkit::Thread::Sleep(0);
        ++event.figures.count;
        {
            Toolkit::MutexLocker lock(shared->lock);
            // A month changed meanwhile has asked for the run that follows.
            if (!shared->screen || shared->month != month) return;
            if (row.IsValid())
                AddRow(event.figures, row->GetDuration(), row->GetReceivedBytes(), row->GetEmittedBytes());
            // AddPendingEvent queues a clone, so the sums can go on growing in `event` without
            // changing what was posted.
            if (event.figures.count % step == 0) shared->screen->AddPendingEvent(event);
        }
    }
    Toolkit::MutexLocker lock(shared->lock);
    // Posted even for a month without rows, which is what sets the texts to zero.
    if (shared->screen) shared->screen->AddPendingEvent(event);
}

void StatisticsScreen::OnRefreshNeeded(wxCommandEvent& event) {
    {
        Toolkit::MutexLocker lock(m_shared->lock);
        // The posted figures are running totals, so they replace the earlier ones and are not
        // added to them.
        m_figures = static_cast<RefreshEvent&>(event).figures;
    }
    UpdateStats(true);
}

void StatisticsScreen::UpdateStats(bool texts) {
    // The caller must not hold the lock. With `texts` false only the bars are drawn, so a reset
    // does not write zeros as if they were results.
    Toolkit::MutexLocker lock(m_shared->lock);
    if (texts) {
        SetText(this, L"ConnectionNumber", TString<wchar_t>(static_cast<unsigned long long>(m_figures.count)));
        SetText(this, L"DurationText", Duration(m_figures.duration));
        SetText(this, L"TotalVolume", Volume(m_figures.volume));
        SetText(this, L"VolumeIn", Volume(m_figures.received));
        SetText(this, L"VolumeOut", Volume(m_figures.emitted));
        SetText(this, L"SpeedIn", Speed(m_figures.downloadSpeed));
        SetText(this, L"SpeedOut", Speed(m_figures.uploadSpeed));
    }
    const UsageLimits limits = UsageFigures::Instance().Limits();
    SetBar(m_volumeBar, limits.VolumeBytes(), m_figures.volume);
    SetBar(m_durationBar, limits.DurationMs(), m_figures.duration);
}

// ---- StatisticsSettingsPanelCtrl

StatisticsSettingsPanelCtrl::StatisticsSettingsPanelCtrl(wxWindow* parent, int id, const wxRect& rect)
    : ScreenCtrl(parent, id, rect, false) {
    // One handler serves both number fields, since their values are stored as a pair.
    Bind(UIKit::NumericUpDownCtrl::EVT_VALUE_CHANGED, &StatisticsSettingsPanelCtrl::OnMaxValueUpdated, this);
}

bool StatisticsSettingsPanelCtrl::DoEvent(int id) {
    // The up-down controls consume their own step buttons' clicks; what
    // arrives with these ids comes from the check boxes.
    wxCommandEvent event(wxEVT_BUTTON, id);
    // In this panel the up id belongs to the volume check box and the down id to the duration one.
    if (id == c_idUp) {
        OnSetWarningOnVolume(event);
        return true;
    }
    if (id == c_idDown) {
        OnSetWarningOnDuration(event);
        return true;
    }
    return ScreenCtrl::DoEvent(id);
}

bool StatisticsSettingsPanelCtrl::Show(bool show) {
    // Read again at each show, so the panel starts from what is stored.
    if (show) InitCtrls();
    return ScreenCtrl::Show(show);
}

void StatisticsSettingsPanelCtrl::InitCtrls() {
    m_volumeMax = UIKit::Util::FindControl<UIKit::NumericUpDownCtrl>(this, TString<wchar_t>(L"VolumeMax"), true);
    m_durationMax = UIKit::Util::FindControl<UIKit::NumericUpDownCtrl>(this, TString<wchar_t>(L"DurationMax"), true);
    if (!m_volumeMax || !m_durationMax) return;
    // Both check boxes have the same name, so each is searched from the parent of its own number
    // field; a search from the screen would not tell them apart.
    m_volumeCheck = UIKit::Util::FindControl<UIKit::ButtonCtrl>(m_volumeMax->GetParent(), TString<wchar_t>(L"CheckBox"), true);
    m_durationCheck =
        UIKit::Util::FindControl<UIKit::ButtonCtrl>(m_durationMax->GetParent(), TString<wchar_t>(L"CheckBox"), true);
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    // Without settings the controls keep the values they have.
    if (!settings.IsValid()) return;
    unsigned long long volume = 0, duration = 0;
    settings->GetStatisticsMaximums(volume, duration);
    m_volumeMax->SetValue(static_cast<int64_t>(volume));
    m_durationMax->SetValue(static_cast<int64_t>(duration));
    if (m_volumeCheck && m_durationCheck) {
        // The kept flags are what the next click inverts, so they are loaded together with the
        // marks.
        m_warnVolume = settings->GetWarningOnVolumeOverflow();
        m_warnDuration = settings->GetWarningOnDurationOverflow();
        m_volumeCheck->Select(m_warnVolume);
        m_durationCheck->Select(m_warnDuration);
    }
}

void StatisticsSettingsPanelCtrl::OnMaxValueUpdated(wxCommandEvent&) {
    if (!m_volumeMax || !m_durationMax) return;
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    const int64_t volume = m_volumeMax->GetValue(), duration = m_durationMax->GetValue();
    // A negative value is stored as 0: cast to unsigned, -1 would become 18446744073709551615, a
    // limit that is never reached.
    if (settings.IsValid())
        settings->SetStatisticsMaximums(static_cast<unsigned long long>(volume < 0 ? 0 : volume),
                                        static_cast<unsigned long long>(duration < 0 ? 0 : duration));
}

void StatisticsSettingsPanelCtrl::OnSetWarningOnVolume(wxCommandEvent&) {
    if (!m_volumeMax || !m_volumeCheck) return;
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    if (!settings.IsValid()) return;
    // The mark shows what was stored: a refused write leaves it as it was.
    settings->SetWarningOnVolumeOverflow(!m_warnVolume);
    // Read back instead of assumed, so the next click inverts the stored state too.
    m_warnVolume = settings->GetWarningOnVolumeOverflow();
    m_volumeCheck->Select(m_warnVolume);
}

void StatisticsSettingsPanelCtrl::OnSetWarningOnDuration(wxCommandEvent&) {
    if (!m_durationMax || !m_durationCheck) return;
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    if (!settings.IsValid()) return;
    settings->SetWarningOnDurationOverflow(!m_warnDuration);
    // As for volume, the flag and the mark follow the stored value and not the requested one.
    m_warnDuration = settings->GetWarningOnDurationOverflow();
    m_durationCheck->Select(m_warnDuration);
}

// ---- FavoriteListScreen

FavoriteListScreen::FavoriteListScreen(wxWindow* parent, int id, wxRect rect) : ScreenCtrl(parent, id, rect, false) {
    Bind(wxEventTypeTag<wxCommandEvent>(CPControler::EVT_PROFILE_NEW), &FavoriteListScreen::OnProfileChange, this);
    Bind(wxEventTypeTag<wxCommandEvent>(CPControler::EVT_PROFILE_DELETE), &FavoriteListScreen::OnProfileChange, this);
    Bind(wxEventTypeTag<wxCommandEvent>(ICControler::EVT_CONNECTION_STATUS), [this](wxCommandEvent& e) { OnConnectionStatus(e); });
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_RELOAD_PROFILES), &FavoriteListScreen::OnReloadProfiles, this);
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->AddListener(this);
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->AddListener(this);
}

FavoriteListScreen::~FavoriteListScreen() {
    if (auto connections = ICControler::GetInstance(); connections.IsValid()) connections->RemoveListener(this);
    if (auto profiles = CPControler::GetInstance(); profiles.IsValid()) profiles->RemoveListener(this);
}

void FavoriteListScreen::OnProfileChange(wxCommandEvent&) {
    // Posted instead of reloading here, so the list is filled from the event loop and not in the
    // middle of the notification.
    wxCommandEvent reload(EVT_RELOAD_PROFILES, 0);
    AddPendingEvent(reload);
}

void FavoriteListScreen::OnReloadProfiles(wxCommandEvent&) {
    for (wxWindow* child : GetChildren())
        if (auto* list = dynamic_cast<UIKit::ListCtrl*>(child)) {
            // Only the first list among the direct children is filled again; lists nested deeper
            // are not searched.
            list->Populate();
            return;
        }
}

void FavoriteListScreen::OnConnectionStatus(wxCommandEvent&) {
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<ICControler> connections = ICControler::GetInstance();
    if (!device.IsValid() || !connections.IsValid()) return;
    // The event may concern another device, so the status of the selected one is asked for instead
    // of taken from it.
    const unsigned int status = connections->GetLastStatus(device->GetImei());
    // Repeated events with an unchanged status stop here, so the controls are not switched again
    // for nothing.
    if (status == m_lastStatus) return;
    m_lastStatus = status;
    const bool idle = status == Connection::StatusDisconnected;
    // The screen is usable only while the device is disconnected, which keeps profiles from being
    // changed here during a connection.
    Enable(idle);
    UIKit::Util::EnableWindow(this, c_idAdd, idle);
}

}  // namespace UIIConnect
