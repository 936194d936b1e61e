/*
 * Drives the update settings: a list with a check box and a frequency row, and the screen that row
 * opens. The controls read the settings store when they are built or shown and write each change
 * straight back, so there is no separate save step. The list controller remembers which screen it
 * was opened from and whether the frequency screen is on top, and going back depends on both. The
 * store is looked up at each use and may be absent.
 */
#include "updateui/SettingsScreens.h"

#include "Labels.h"
#include "skinui/App.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/HotkeysManager.h"
#include "skinui/UIUtil.h"
#include "updateui/LiveUpdateSettings.h"
#include "updateui/MainControler.h"

namespace UILiveUpdate {

using W = TString<wchar_t>;

namespace {
Toolkit::smart_ptr<ILiveUpdateSettings> LiveUpdateSettings() { return ILiveUpdateSettings::GetInstance(); }
}  // namespace

// The division drops any part of a day: one and a half times the default frequency gives 1. A
// result outside the allowed range becomes 1 and not the nearest bound, so a stored value that is
// far too large ends as one day.
int DaysFromFrequency(int hours) {
    int days = hours / ILiveUpdateSettings::c_nDefaultFrequency;
    if (days < ILiveUpdateSettings::c_nFrequencyMini || days > ILiveUpdateSettings::c_nFrequencyMaxi) days = 1;
    return days;
}

// ---- settings list -------------------------------------------------------------------

MainSettingsController::MainSettingsController()
    : ListCtrlDataSource(L"UILiveUpdate::ContainerListItemCtrl"),
      m_rows{W(L"UILiveUpdate::CheckUpdateListItemCtrl"), W(L"UILiveUpdate::Frequency")} {}

// An item that is no container, or a row past the end of m_rows, is left as it was.
void MainSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* container = dynamic_cast<UIKit::ContainerListItemCtrl*>(&item);
    if (container == nullptr || row >= m_rows.size()) return;
    // Made with the row's own id: a click on the client selects the row.
    container->SetClientCtrl(m_rows[row]);
    // The indexes follow the order of m_rows: row 1 is the frequency row, the one doSelectedIndex
    // opens a further screen for, so it alone gets an indicator.
    if (row == 1) {
        if (auto* client = dynamic_cast<UIKit::ListItemCtrl*>(container->GetClientControl()))
            client->SetIndicator(static_cast<UIKit::ListItemCtrl::Indicator>(1));
    }
}

void MainSettingsController::doSelectedIndex(unsigned int row) {
    if (row != 1) return;
    // Tells doRollback that the next step back leads to the settings list and not out of it.
    m_frequencyOpen = true;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UILiveUpdate::FrequencyScreen", UIKit::AnimationSlideLeft, this, nullptr);
}

void MainSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) {
    ListCtrlDelegate::doMakeScreenAndDisplay(dataSource);
    m_backAnimation = UIKit::AnimationSlideRight;
    // A new opening starts at the list; a flag left from an earlier visit would make the first
    // step back slide to the list again.
    m_frequencyOpen = false;
    UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance();
    if (dashboard == nullptr) return;
    // Opened with no screen shown, going back leaves the settings list where it is.
    m_returnScreen.clear();
    // Has to be read before the slide below, after which the running screen would no longer be the
    // one to return to.
    if (UIKit::Control* current = dashboard->GetCurrentRunningScreen()) {
        if (current->Descriptor().IsValid()) m_returnScreen = current->Descriptor()->Class();
    }
    dashboard->SlideToScreen(L"UILiveUpdate::MainSettingScreen", UIKit::AnimationSlideLeft, this, this);
}

// Goes back one level per call: from the frequency screen to the list, then from the list to the
// screen noted when it was opened. Clearing the flag in the first step is what lets the second
// call leave.
void MainSettingsController::doRollback() {
    UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance();
    if (dashboard == nullptr) return;
    if (m_frequencyOpen) {
        dashboard->SlideToScreen(L"UILiveUpdate::MainSettingScreen", UIKit::AnimationSlideRight, this, this);
        m_frequencyOpen = false;
        return;
    }
    if (!m_returnScreen.empty()) dashboard->DismissToScreen(m_returnScreen, m_backAnimation);
}

// ---- check box -----------------------------------------------------------------------

CheckUpdateListItemCtrl::CheckUpdateListItemCtrl(wxWindow* parent, int id, const wxRect& rect)
    : CheckedListItemCtrl(parent, id, rect, true) {
    // Without a store this value stands, so the box starts checked.
    bool checking = true;
    if (LiveUpdateSettings().IsValid()) LiveUpdateSettings()->GetUpdateCheckValue(checking);
    SetState(checking ? CheckStateChecked : CheckStateUnchecked);
}

// The mark shows what the store holds once the click's value is written: a
// refused write takes the toggled mark back.
void CheckUpdateListItemCtrl::OnClick() {
    auto settings = LiveUpdateSettings();
    if (!settings.IsValid()) return;
    settings->SetUpdateCheckValue(GetState() == CheckStateChecked);
    bool checking = true;
    settings->GetUpdateCheckValue(checking);
    SetState(checking ? CheckStateChecked : CheckStateUnchecked);
    RefreshUpdate(false);
}

// ---- frequency -----------------------------------------------------------------------

FrequencyScreen::FrequencyScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {
    Toolkit::smart_ptr<UIKit::HotkeysManager> hotkeys = UIKit::HotkeysManager::GetInstance();
    if (hotkeys.IsValid()) {
        W key = hotkeys->GetHotkey(L"LiveUpdate", L"*", UIKit::ID_LIVEUPDATE_PC);
        // An empty hotkey entry leaves m_switchKey untouched, and OnKeyUp takes 0 as no key set.
        if (!key.empty()) m_switchKey = key.ToInt32();
    }
    Bind(UIKit::NumericUpDownCtrl::EVT_VALUE_CHANGED, &FrequencyScreen::OnValueUpdated, this);
    Bind(UIKit::PanelCtrl::EVT_KEYUP, &FrequencyScreen::OnKeyUp, this);
}

bool FrequencyScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    ScreenCtrl::LoadDescriptor(descriptor);
    m_days = UIKit::Util::FindControl<UIKit::NumericUpDownCtrl>(this, W(L"Days"), true);
    // The screen cannot work without its day counter, so loading fails. Show and OnValueUpdated
    // test the pointer as well, because it is null after such a failure.
    if (m_days == nullptr) return false;
    // The range counts days, with the same bounds DaysFromFrequency applies to the stored hours.
    m_days->SetRange(ILiveUpdateSettings::c_nFrequencyMini, ILiveUpdateSettings::c_nFrequencyMaxi);
    m_days->SetStep(1);
    return true;
}

bool FrequencyScreen::Show(bool show) {
    if (show && m_days != nullptr) {
        // Read again at each showing, so the counter follows the store. With no store the default
        // stays, which converts to one day.
        int hours = ILiveUpdateSettings::c_nDefaultFrequency;
        if (LiveUpdateSettings().IsValid()) LiveUpdateSettings()->GetUpdateFrequencyValue(hours);
        m_days->SetValue(DaysFromFrequency(hours));
        ShowServer();
    }
    return ScreenCtrl::Show(show);
}

void FrequencyScreen::OnValueUpdated(wxCommandEvent&) {
    if (m_days == nullptr || !LiveUpdateSettings().IsValid()) return;
    // The reverse of DaysFromFrequency: 3 days are stored as three times the default frequency,
    // and dividing by it gives 3 again.
    LiveUpdateSettings()->SetUpdateFrequencyValue(ILiveUpdateSettings::c_nDefaultFrequency * static_cast<int>(m_days->GetValue()));
}

// The test server, when it is the one in use and the screen has a place for
// it; the production server is what a user always has, not worth a line.
void FrequencyScreen::ShowServer() {
    auto* server = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"Server"), true);
    if (server == nullptr) return;
    bool test = false;
    if (LiveUpdateSettings().IsValid()) LiveUpdateSettings()->GetTestUrlState(test);
    Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
    // The stored flag alone is not enough: with no test server configured the production server
    // stays in use, and the line must stay blank.
    bool hasTest = controler.IsValid() && controler->HasTestServer();
    server->SetControlLabel(test && hasTest ? Label("LB_LIVEUPDATE_SERVER_TEST") : W());
}

void FrequencyScreen::OnKeyUp(wxCommandEvent& e) {
    // The event's two numbers are added and compared with the configured one: 65 and 1000 match a
    // setting of 1065.
    if (m_switchKey == 0 || e.GetInt() + static_cast<int>(e.GetExtraLong()) != m_switchKey) return;
    Toolkit::smart_ptr<MainControler> controler = MainControler::GetInstance();
    // Only between the servers of the settings file; with no test server there is nothing to switch to.
    if (!LiveUpdateSettings().IsValid() || !controler.IsValid() || !controler->HasTestServer()) return;
    bool test = false;
    LiveUpdateSettings()->GetTestUrlState(test);
    // The new choice is stored first, because SwitchUrl is not told which server to take and
    // ShowServer reads the flag back.
    LiveUpdateSettings()->SetTestUrlState(!test);
    controler->SwitchUrl();
    ShowServer();
}

}  // namespace UILiveUpdate
