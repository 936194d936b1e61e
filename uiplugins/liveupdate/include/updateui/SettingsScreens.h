#pragma once

#include "skinui/BuiltinControls.h"
#include "skinui/CheckedListItemCtrl.h"
#include "skinui/IDataSource.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/NumericUpDownCtrl.h"

namespace UILiveUpdate {

// The days the frequency screen shows for a stored frequency in hours: 1 to
// 7, anything else 1.
int DaysFromFrequency(int hours);

// The live-update entry of the application's settings: a list of the
// periodic-check box and the row opening the frequency screen.
class MainSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    MainSettingsController();

    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override { return true; }

    unsigned int getRowCount() override { return 2; }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;

    const TString<wchar_t>& ReturnScreen() const { return m_returnScreen; }
    bool IsFrequencyOpen() const { return m_frequencyOpen; }

private:
    std::vector<TString<wchar_t>> m_rows;
    TString<wchar_t> m_returnScreen;
    bool m_frequencyOpen = false;
};

// The periodic-check box.
class CheckUpdateListItemCtrl : public UIKit::CheckedListItemCtrl {
public:
    CheckUpdateListItemCtrl(wxWindow* parent, int id, const wxRect& rect);

protected:
    void OnDoWork() override {}
    void OnClick() override;
};

// The number of days between checks, and the hidden key that switches
// between the configured update servers.
class FrequencyScreen : public UIKit::ScreenCtrl {
public:
    FrequencyScreen(wxWindow* parent, int id, const wxRect& rect);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

    virtual void OnValueUpdated(wxCommandEvent& e);
    virtual void OnKeyUp(wxCommandEvent& e);

    int SwitchKeyCode() const { return m_switchKey; }

private:
    void ShowServer();

    UIKit::NumericUpDownCtrl* m_days = nullptr;
    int m_switchKey = 0;
};

}  // namespace UILiveUpdate
