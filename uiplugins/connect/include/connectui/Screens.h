#pragma once

#include <functional>
#include <memory>

#include <wx/event.h>
#include <wx/timer.h>

#include "connectui/SettingsControllers.h"
#include "skinui/Runner.h"
#include "skinui/ScreenCtrl.h"
#include "toolkit/DateTime.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

namespace UIKit {
class ButtonCtrl;
class MonthPickerCtrl;
class NumericUpDownCtrl;
class ProgressBarCtrl;
}  // namespace UIKit

namespace UIIConnect {

class ConnectionStatisticsController;

// Shown while a connection attempt runs: names its step; Cancel stops it.
class ConnectingScreen : public UIKit::ScreenCtrl {
public:
    ConnectingScreen(wxWindow* parent, int id, const wxRect& rect);
    ~ConnectingScreen() override;
    bool Show(bool show = true) override;
    virtual void OnConnectionStatus(wxCommandEvent& event);
    void OnButtonCancelClicked(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event) override { OnButtonCancelClicked(event); }

    // The label key of a status's step; null when the text stays.
    static const char* StepLabel(unsigned int status);
};

// Shown while connected: the live figures every 300 ms, the month's totals
// against the limits, the limit warnings; Disconnect.
class ConnectedScreen : public UIKit::ScreenCtrl {
public:
    static const int c_refreshMs = 300;

    ConnectedScreen(wxWindow* parent, int id, const wxRect& rect);
    ~ConnectedScreen() override;
    bool Show(bool show = true) override;
    void OnTimer(wxTimerEvent& event);
    void OnButtonNextClicked(wxCommandEvent& event);
    bool DoEvent(int id) override;
    void Refresh();
    bool IsRefreshing() const { return m_timer.IsRunning(); }

private:
    wxTimer m_timer;
    UIKit::Runner m_monthRead;  // the month's sums, read off the GUI thread
};

// Shown while a connection is taken down; all of it comes from the skin.
class DisconnectingScreen : public UIKit::ScreenCtrl {
public:
    DisconnectingScreen(wxWindow* parent, int id, const wxRect& rect) : ScreenCtrl(parent, id, rect, false) {}
};

// The home while no connection runs: Connect, why it cannot, and the
// month's totals against the limits; Browse opens the statistics.
class MainScreen : public UIKit::ScreenCtrl {
public:
    MainScreen(wxWindow* parent, int id, const wxRect& rect);
    ~MainScreen() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;
    void OnDeviceEvent(wxCommandEvent& event);
    // A call's end: the month is shown again.
    void OnConnectionStatus(wxCommandEvent& event);
    void OnButtonBrowse(wxCommandEvent& event);
    void OnButtonNextClicked(wxCommandEvent& event);
    bool DoEvent(int id) override;
    void SetButtonAndLabel();
    void ShowMonth();

    Toolkit::smart_ptr<ConnectionStatisticsController> GetStatisticsController() const { return m_statistics; }

private:
    UIKit::ProgressBarCtrl* m_durationBar = nullptr;
    UIKit::ProgressBarCtrl* m_volumeBar = nullptr;
    Toolkit::smart_ptr<ConnectionStatisticsController> m_statistics;
    UIKit::Runner m_monthRead;  // the month's sums, read off the GUI thread
};

// A month of the history, summed on the screen's worker thread. The history
// is read off the GUI thread, its date range included: another connection
// may hold the store for seconds.
class StatisticsScreen : public UIKit::ScreenCtrl {
public:
    static const wxEventType EVT_REFRESH_VIEW;

    struct Figures {
        unsigned int count = 0;
        unsigned long long duration = 0;
        unsigned long long volume = 0;
        unsigned long long received = 0;
        unsigned long long emitted = 0;
        unsigned long long downloadSpeed = 0;
        unsigned long long uploadSpeed = 0;
    };

    class RefreshEvent : public wxCommandEvent {
    public:
        RefreshEvent() : wxCommandEvent(EVT_REFRESH_VIEW, -1) {}
        RefreshEvent(const RefreshEvent& other) = default;
        wxEvent* Clone() const override { return new RefreshEvent(*this); }
        Figures figures;
    };

    StatisticsScreen(wxWindow* parent, int id, const wxRect& rect);
    ~StatisticsScreen() override;
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;
    void OnSelectedMonthChanged(wxCommandEvent& event);
    void OnRefreshNeeded(wxCommandEvent& event);
    void UpdateStats(bool texts);

    Figures Shown() const;
    // Adds one history row to running sums, speeds recomputed.
    static void AddRow(Figures& sums, unsigned long long duration, unsigned long long received,
                       unsigned long long emitted);

protected:
    // The sums hold only the shared state below: the screen can go while
    // the store keeps them waiting.
    std::function<void()> DetachedWork() override;

private:
    // Shared by the screen and its summing jobs. `lock` (recursive) guards
    // the month, the screen pointer and the screen's figures; it is taken
    // before wx's pending-event lock and never while the store is read.
    struct Shared {
        mutable Toolkit::Mutex lock;
        Toolkit::DateTime month;
        StatisticsScreen* screen = nullptr;  // null once the screen is gone
    };
    // Worker thread: the history's range, then the month's sums, posted to
    // the screen while it lives.
    static void SumMonth(const std::shared_ptr<Shared>& shared);
    void SetMonthRange(const Toolkit::DateTime& first, const Toolkit::DateTime& last);

    UIKit::MonthPickerCtrl* m_picker = nullptr;
    UIKit::ProgressBarCtrl* m_volumeBar = nullptr;
    UIKit::ProgressBarCtrl* m_durationBar = nullptr;
    const std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Figures m_figures;
};

// Edits the volume and duration limits and their warning switches.
class StatisticsSettingsPanelCtrl : public UIKit::ScreenCtrl {
public:
    StatisticsSettingsPanelCtrl(wxWindow* parent, int id, const wxRect& rect);
    bool Show(bool show = true) override;
    void InitCtrls();
    void OnMaxValueUpdated(wxCommandEvent& event);
    void OnSetWarningOnVolume(wxCommandEvent& event);
    void OnSetWarningOnDuration(wxCommandEvent& event);
    bool DoEvent(int id) override;

private:
    UIKit::NumericUpDownCtrl* m_volumeMax = nullptr;
    UIKit::ButtonCtrl* m_volumeCheck = nullptr;
    bool m_warnVolume = false;
    UIKit::NumericUpDownCtrl* m_durationMax = nullptr;
    UIKit::ButtonCtrl* m_durationCheck = nullptr;
    bool m_warnDuration = false;
};

// The user's profiles; rebuilt on profile changes, disabled while connected.
class FavoriteListScreen : public UIKit::ScreenCtrl {
public:
    FavoriteListScreen(wxWindow* parent, int id, wxRect rect);
    ~FavoriteListScreen() override;
    void OnProfileChange(wxCommandEvent& event);
    void OnReloadProfiles(wxCommandEvent& event);
    virtual void OnConnectionStatus(wxCommandEvent& event);

private:
    unsigned int m_lastStatus = 8;
};

}  // namespace UIIConnect
