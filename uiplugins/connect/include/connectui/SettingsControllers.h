/*
 * Supplies the lists of the user's profiles, the statistics rows and the settings entries. Each
 * controller is both the data source and the delegate of its list, so one object gives the rows
 * and answers the clicks on them. Rows are addressed by number alone, so the vector behind a list
 * and what the list shows have to change together. Adding, editing and deleting a profile is
 * handed to controllers from ProfileFlows.h, which the favourites list holds in members.
 */
#pragma once

#include <vector>

#include "connectui/ProfileFlows.h"
#include "connmgr/ConnectionProfile.h"
#include "skinui/CtrlDescriptor.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/PluginSettingEntry.h"
#include "toolkit/SmartPtr.h"

namespace UIIConnect {

// The favourites screen's list: the user's profiles; a chosen row becomes
// the selected modem's default; add, edit and delete start their flows.
class FavoriteController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    FavoriteController();
    ~FavoriteController() override;

    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override;
    unsigned int getRowCount() override;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    void doAddItem() override;
    void doDeleteItemFromRowIndex(unsigned int row) override;
    void doEditItemFromRowIndex(unsigned int row) override;

    // A reference to the live vector, not a copy: it must not outlive the controller, and
    // iterators into it end when the rows are rebuilt.
    const std::vector<Toolkit::smart_ptr<Connection::ConnectionProfile>>& Rows() const { return m_profiles; }
    // Signed, unlike the row numbers of the list calls: test for -1 before converting, or it turns
    // into a huge unsigned row.
    int SelectedRow() const { return m_selected; }
    Toolkit::smart_ptr<AddNewProfileController> GetAddFlow() const { return m_add; }
    Toolkit::smart_ptr<DeleteProfileController> GetDeleteFlow() const { return m_delete; }
    Toolkit::smart_ptr<EditProfileController> GetEditFlow() const { return m_edit; }

private:
    Toolkit::smart_ptr<Connection::ConnectionProfile> RowProfile(unsigned int row) const;

    std::vector<Toolkit::smart_ptr<Connection::ConnectionProfile>> m_profiles;
    Toolkit::smart_ptr<AddNewProfileController> m_add;
    Toolkit::smart_ptr<DeleteProfileController> m_delete;
    Toolkit::smart_ptr<EditProfileController> m_edit;
    int m_selected = -1;
};

// The statistics screen (mode 0) or the statistics settings panel (mode 1).
class ConnectionStatisticsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    enum Mode { ModeStatistics = 0, ModeSettings = 1 };

    explicit ConnectionStatisticsController(Mode mode);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override { return true; }
    // Reads the vector at the moment of the call, so an empty one gives a list of 0 rows.
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rows.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    Mode GetMode() const { return m_mode; }

private:
    Mode m_mode;
    std::vector<Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>> m_rows;
};

// The plug-in's settings list: favourites, statistics settings, and the
// automatic-connection switches.
class MainSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    MainSettingsController();
    ~MainSettingsController() override;

    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    // The switches are independent of each other: with single selection, turning one on would
    // clear the other.
    bool shouldDoMultiSelection() override { return true; }
    bool shouldRefresh() override { return true; }
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_entries.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    void doDeselectedIndex(unsigned int row) override;
    void ManageSettingsByIndex(unsigned int row);

    const std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>>& Entries() const { return m_entries; }

private:
    std::vector<Toolkit::smart_ptr<UIKit::PluginSettingEntry>> m_entries;
    // Favourites and statistics settings take rows 0 and 1, so the switches begin at row 2; an
    // entry put before them shifts this number.
    unsigned int m_firstSwitchRow = 2;
};

}  // namespace UIIConnect
