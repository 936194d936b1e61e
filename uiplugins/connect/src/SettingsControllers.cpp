/*
 * Runs three settings screens: the list of entries, the favourite profiles and the statistics
 * options. Each controller passes itself to the dashboard as both delegate and data source, and is
 * then called back to fill rows and to act on choices. The entry list holds the controllers of its
 * two sub-screens and opens them when their rows are chosen, while its switch rows write straight
 * to IConnectSettings. Entries are told apart by position, so the order in which they are added
 * must match the row numbers tested later.
 */
#include "connectui/SettingsControllers.h"

#include "Labels.h"
#include "connectui/CPControler.h"
#include "connectui/IConnectSettings.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/DCControler.h"
#include "skinui/DataAdapterEvents.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/TemplateManager.h"

// The row control of the favourites list; only its profile setter is needed here.
#include "connectui/Controls.h"

namespace UIIConnect {

namespace {

using Profile = Toolkit::smart_ptr<Connection::ConnectionProfile>;

// Takes plain pointers, so the controller passed in has to stay alive as long as its screen can
// call it. Without a dashboard the request is dropped.
void SettingsSlide(const wchar_t* screen, UIKit::IDelegate* delegate, UIKit::IDataSource* source) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, UIKit::AnimationSlideLeft, delegate, source);
}

// Largest unsigned value, meaning that no row was given; RowProfile then uses the selected one.
const unsigned int c_noRow = static_cast<unsigned int>(-1);

}  // namespace

// ---- FavoriteController

FavoriteController::FavoriteController() : ListCtrlDataSource(L"UIIConnect::FavoriteListItemCtrl") {}
FavoriteController::~FavoriteController() = default;

void FavoriteController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    // Set before the slide: the screen comes in to the left, so going back moves to the right.
    m_backAnimation = UIKit::AnimationSlideRight;
    SettingsSlide(L"UIIConnect::FavoriteListScreen", this, this);
}

// Refills m_profiles, which the row count and the row lookups depend on. Without a device or a
// profile controller the list keeps what it last held, and the answer is still true.
bool FavoriteController::shouldRefresh() {
    if (SelectedDevice().IsValid())
        if (Toolkit::smart_ptr<CPControler> profiles = CPControler::GetInstance(); profiles.IsValid())
            profiles->GetUserProfiles(m_profiles);
    return true;
}

unsigned int FavoriteController::getRowCount() { return static_cast<unsigned int>(m_profiles.size()); }

void FavoriteController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    // The cast is to a reference and throws on another control type, so the class name given to
    // the constructor must name a FavoriteListItemCtrl.
    FavoriteListItemCtrl& favorite = dynamic_cast<FavoriteListItemCtrl&>(item);
    if (row < m_profiles.size()) favorite.SetConnection(m_profiles[row]);
}

// A negative m_selected turns into a huge unsigned number, fails the range check and gives an
// empty profile, just as a row past the end does. Callers therefore test IsValid instead of the
// row.
Profile FavoriteController::RowProfile(unsigned int row) const {
    if (row == c_noRow) row = static_cast<unsigned int>(m_selected);
    return row < m_profiles.size() ? m_profiles[row] : Profile();
}

// Choosing a favourite makes it the default for the current pair of device and SIM. The row is
// remembered first, even if nothing can be stored, because add, edit and delete may refer to it
// later.
void FavoriteController::doSelectedIndex(unsigned int row) {
    m_selected = static_cast<int>(row);
    Profile profile = row < m_profiles.size() ? m_profiles[row] : Profile();
    Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
    Toolkit::smart_ptr<CPControler> profiles = CPControler::GetInstance();
    if (profile.IsValid() && device.IsValid() && profiles.IsValid())
        profiles->SetDefaultProfile(device->GetImei(), device->GetImsi(), profile);
}

void FavoriteController::doAddItem() {
    // Held in a member so that the controller outlives this call; the delete and edit controllers
    // are kept the same way.
    m_add = new AddNewProfileController();
    m_add->doMakeScreenAndDisplay(nullptr);
}

void FavoriteController::doDeleteItemFromRowIndex(unsigned int row) {
    Profile profile = RowProfile(row);
    if (!profile.IsValid()) return;
    m_delete = new DeleteProfileController(profile, Label("LB_DELETE_TITLE"), Label("LB_DELETE_PROFILE_LABEL"));
    m_delete->doMakeScreenAndDisplay(nullptr);
}

void FavoriteController::doEditItemFromRowIndex(unsigned int row) {
    Profile profile = RowProfile(row);
    if (!profile.IsValid()) return;
    m_edit = new EditProfileController(profile);
    m_edit->SetEditProfileMode(EditProfileController::ModeExisting);
    m_edit->doMakeScreenAndDisplay(nullptr);
}

// ---- ConnectionStatisticsController

ConnectionStatisticsController::ConnectionStatisticsController(Mode mode)
    : ListCtrlDataSource(L"UICommonCtrls::ContainerListItemCtrl"), m_mode(mode) {
    // If the templates or the panel can't be had, m_rows stays empty and the constructor still
    // completes.
    Toolkit::smart_ptr<UIKit::TemplateManager> templates = UIKit::TemplateManager::GetInstance();
    if (!templates.IsValid()) return;
    Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> panel = templates->Get(L"UIIConnect::StatisticsSettings");
    if (!panel.IsValid()) return;
    // The order of the names is the order of the rows. A template that isn't found still takes its
    // place, so the later rows keep their numbers, and decorateItemAtRowIndex skips the gap.
    for (const wchar_t* name : {L"StatisticsInformationLbl", L"VolumeItem", L"DurationItem"})
        m_rows.push_back(panel->GetTemplate(name));
}

void ConnectionStatisticsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    // The mode chosen at construction picks the screen; a mode other than these two opens nothing.
    if (m_mode == ModeStatistics)
        SettingsSlide(L"UIIConnect::Statistics", this, this);
    else if (m_mode == ModeSettings)
        SettingsSlide(L"UIIConnect::StatisticsSettings", this, this);
}

void ConnectionStatisticsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    UIKit::ContainerListItemCtrl& container = dynamic_cast<UIKit::ContainerListItemCtrl&>(item);
    if (row < m_rows.size() && m_rows[row].IsValid()) container.SetClientCtrl(m_rows[row]);
}

// ---- MainSettingsController

MainSettingsController::MainSettingsController() : ListCtrlDataSource(L"UICommonCtrls::ContainerListItemCtrl") {
    using Entry = UIKit::PluginSettingEntry;
    // Rows 0 and 1 carry a delegate that opens a sub-screen. The number given to each entry (1, 3,
    // 4, 5) is not its row: the statistics entry has number 3 but is row 1.
    m_entries.push_back(
        Toolkit::smart_ptr<Entry>(new Entry(L"UIKit::ListItemCtrl", Label("LB_ICONNECT_FAVORITES_LIST"), 1,
                                            Toolkit::smart_ptr<UIKit::IDelegate>(new FavoriteController()))));
    m_entries.push_back(
        Toolkit::smart_ptr<Entry>(new Entry(L"UIKit::ListItemCtrl", Label("LB_SETTINGS_STATISTICS"), 3,
                                            Toolkit::smart_ptr<UIKit::IDelegate>(new ConnectionStatisticsController(
                                                ConnectionStatisticsController::ModeSettings)))));
    // Rows 2 and 3 are switches and have no delegate; ManageSettingsByIndex handles them.
    m_entries.push_back(Toolkit::smart_ptr<Entry>(
        new Entry(L"UIKit::CheckBoxListItemCtrl", Label("LB_AUTOCONNECT"), 4, Toolkit::smart_ptr<UIKit::IDelegate>())));
    m_entries.push_back(Toolkit::smart_ptr<Entry>(new Entry(
        L"UIKit::CheckBoxListItemCtrl", Label("LB_AUTOCONNECTINROAMING"), 5, Toolkit::smart_ptr<UIKit::IDelegate>())));
}

MainSettingsController::~MainSettingsController() = default;

void MainSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    SettingsSlide(L"UIIConnect::MainSettingScreen", this, this);
}

void MainSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    UIKit::ContainerListItemCtrl& container = dynamic_cast<UIKit::ContainerListItemCtrl&>(item);
    if (row >= m_entries.size() || !m_entries[row].IsValid()) return;
    // A container decorated before already has its client control, so it is only relabelled. The
    // descriptor is used just when there is no list item yet, and the control is then fetched
    // again.
    auto* client = dynamic_cast<UIKit::ListItemCtrl*>(container.GetClientControl());
    if (client == nullptr) {
        container.SetClientCtrl(m_entries[row]->Descriptor());
        client = dynamic_cast<UIKit::ListItemCtrl*>(container.GetClientControl());
    }
    if (client == nullptr) return;
    client->SetControlLabel(m_entries[row]->Label());
    // Rows before m_firstSwitchRow lead to another screen and need only the arrow. The index has
    // to agree with the literal rows 2 and 3 used below.
    if (row < m_firstSwitchRow) {
        client->SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
        return;
    }
    client->SetEditMode(true);
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    // Without the settings the switch keeps its label and edit mode, but its state is left as it
    // was.
    if (!settings.IsValid()) return;
    client->Select(row == 2 ? settings->IsAutoConnectEnabled() : settings->IsConnectionInRoamingEnabled());
}

void MainSettingsController::doSelectedIndex(unsigned int row) {
    UIKit::ListCtrlDataSource::doSelectedIndex(row);
    if (row >= m_entries.size() || !m_entries[row].IsValid()) return;
    // Switch rows return here, before the delegate lookup, since theirs is empty.
    if (row == 2 || row == 3) {
        ManageSettingsByIndex(row);
        return;
    }
    if (Toolkit::smart_ptr<UIKit::IDelegate> delegate = m_entries[row]->Delegate(); delegate.IsValid())
        delegate->doMakeScreenAndDisplay(nullptr);
}

// Clearing a switch arrives as a deselection, so it flips the setting just as a selection does.
void MainSettingsController::doDeselectedIndex(unsigned int row) {
    UIKit::ListCtrlDataSource::doDeselectedIndex(row);
    if (row < m_entries.size() && (row == 2 || row == 3)) ManageSettingsByIndex(row);
}

// Inverts the stored value instead of taking one from the control, so each call must stand for
// exactly one user action; two calls in a row cancel out.
void MainSettingsController::ManageSettingsByIndex(unsigned int row) {
    Toolkit::smart_ptr<IConnectSettings> settings = IConnectSettings::GetInstance();
    if (!settings.IsValid() || (row != 2 && row != 3)) return;
    if (row == 2)
        settings->EnableAutoConnect(!settings->IsAutoConnectEnabled());
    else
        settings->EnableConnectionsInRoaming(!settings->IsConnectionInRoamingEnabled());
    // Sent after the setting is written, so that a listener reading it back gets the new value.
    UIKit::DataAdapterDataEvent event(UIKit::DataAdapterEvent::EVT_DATA_UPDATE, row);
    DispatchEvent(event);
}

}  // namespace UIIConnect
