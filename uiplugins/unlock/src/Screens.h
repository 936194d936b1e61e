#pragma once

#include <functional>

#include "skinui/BuiltinControls.h"
#include "skinui/ControlIds.h"
#include "skinui/WorkerCtrl.h"

namespace UIKit {
class EditTextCtrl;
class IDataSource;
class IDelegate;
class StaticTextCtrl;
}  // namespace UIKit

namespace UIDeviceUnlock {

class DeviceUnlockController;
class UnLockController;

// The plug-in's own screen: everything it shows comes from its skin.
class MainScreen : public UIKit::ScreenCtrl {
public:
    MainScreen(wxWindow* parent, int id, const wxRect& bounds) : ScreenCtrl(parent, id, bounds, false) {}
};

// Asks for the active locks on its worker, then lists them (a lone lock's code
// entry opens at once), or goes back with "no lock found".
class FacilityLockScreen : public UIKit::ScreenCtrl {
public:
    FacilityLockScreen(wxWindow* parent, int id, const wxRect& bounds);
    ~FacilityLockScreen() override;

    bool Show(bool show = true) override;
    void SetDelegate(UIKit::IDelegate* delegate) override { m_delegate = delegate; }
    void SetDataSource(UIKit::IDataSource* dataSource) override { m_dataSource = dataSource; }
    void doRollback();

protected:
    // The query holds only the list's shared answer: the screen can go while
    // the modem holds it.
    std::function<void()> DetachedWork() override;
    void OnWorkerThreadFinished(wxCommandEvent& event) override;

private:
    DeviceUnlockController* Controller() const;
    UIKit::IDelegate* m_delegate = nullptr;
    UIKit::IDataSource* m_dataSource = nullptr;
};

// The unlock code of one lock. OK is enabled for 4 to 8 digits only; the code
// is sent off the GUI thread and wiped from the field once used.
class DeviceUnlockSettingsPanelCtrl : public UIKit::ScreenCtrl {
public:
    static const int c_nOkId = UIKit::ID_OK;

    DeviceUnlockSettingsPanelCtrl(wxWindow* parent, int id, const wxRect& bounds);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetDelegate(UIKit::IDelegate* delegate) override;
    bool Show(bool show = true) override;
    UnLockController* Controller() const { return m_Controller; }
    UIKit::EditTextCtrl* CodeField() const { return m_Code; }

protected:
    virtual void OnOK(wxCommandEvent& event);
    virtual void OnCancel(wxCommandEvent& event);
    void OnTextChange(wxCommandEvent& event);
    void OnFocus(wxFocusEvent& event);

private:
    void OnButton(wxCommandEvent& event);
    void ClearCode();

    UIKit::StaticTextCtrl* m_DeviceLabel = nullptr;
    UIKit::EditTextCtrl* m_Code = nullptr;
    UIKit::StaticTextCtrl* m_InformationLabel = nullptr;
    UIKit::StaticTextCtrl* m_CodeLabel = nullptr;
    UnLockController* m_Controller = nullptr;
};

}  // namespace UIDeviceUnlock
