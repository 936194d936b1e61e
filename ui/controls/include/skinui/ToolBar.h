#pragma once

#include <vector>

#include "skinui/ButtonCtrl.h"
#include "skinui/ControlIds.h"
#include "skinui/PanelCtrl.h"
#include "toolkit/Mutex.h"

namespace UIKit {

// What the tool bar asks of the screen flow and the device selection. The
// application installs one; without it the settings button stays disabled
// and every click goes on to the tool bar's parents.
class ToolBarFlow {
public:
    virtual ~ToolBarFlow() = default;
    virtual bool HasSelectedDevice() = 0;
    virtual void DoHome() = 0;
    virtual void DoSettings() = 0;
    virtual void DoLiveUpdate() = 0;
    // True when the flow handled the event id.
    virtual bool DoEvent(int id) = 0;
};

// A strip of skinned buttons laid out from the left, spacers sharing the
// free width; the settings button follows the device selection.
class ToolBar : public PanelCtrl {
public:
    static constexpr int kHomeId = ID_HOME;
    static constexpr int kSettingsId = ID_SETTINGS;
    static constexpr int kLiveUpdateId = ID_LIVEUPDATE;
    static constexpr int kSpacerId = ID_SPACER;

    ToolBar(wxWindow* parent, int id, const wxRect& bounds, long style = wxBORDER_NONE);

    static void SetFlow(ToolBarFlow* flow);
    static ToolBarFlow* GetFlow();

    bool Enable(bool enable = true) override;
    bool AcceptsFocusFromKeyboard() const override { return IsShown() && IsEnabled(); }
    wxWindow* FocusEntry(bool forward) override;
    bool LoadDescriptor(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor) override;

    virtual void EnableSettings();
    virtual bool AutoHide() const;
    virtual void ArrangeItems();
    virtual bool AddItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    virtual bool InsertItem(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, unsigned int id);
    virtual bool EnableItem(unsigned int id, bool enable);
    virtual bool RemoveAllItems();
    const std::vector<ButtonCtrl*>& GetItems() const { return m_buttons; }

    // Device selection changes; the device-connection controller's found
    // and lost events are bound to these.
    virtual void OnDeviceFound(wxCommandEvent& e);
    virtual void OnDeviceLost(wxCommandEvent& e);

protected:
    virtual void OnHome(wxCommandEvent& e);
    virtual void OnSettings(wxCommandEvent& e);
    virtual void OnLiveUpdate(wxCommandEvent& e);
    virtual void OnButtonClick(wxCommandEvent& e);
    void OnSize(wxSizeEvent& e) override;
    void OnSetFocus(wxFocusEvent& e) override;
    void OnNextControl(wxCommandEvent& e) override;
    void OnPreviousControl(wxCommandEvent& e) override;
    void OnNextItem(wxCommandEvent& e) override;
    void OnPreviousItem(wxCommandEvent& e) override;

private:
    ButtonCtrl* CreateButton(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor);
    static bool Eligible(ButtonCtrl* button);
    std::vector<bool> EligibleButtons() const;
    // A bar inside a screen (its title or utility bar) rather than the main
    // window's: Tab and Shift+Tab stop at each of its buttons.
    bool HoldsScreenButtons() const;
    // Tab or Shift+Tab from the button of e's id: to the next (previous)
    // button of a screen's bar, else on past the bar.
    void Walk(wxCommandEvent& e, bool forward);
    void PostToParent(const wxEventType& type);

    Toolkit::Mutex m_lock;
    std::vector<ButtonCtrl*> m_buttons;
    int m_lastFocused = 0;
};

}  // namespace UIKit
