#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <wx/timer.h>

#include "skinui/BuiltinControls.h"
#include "skinui/IDelegate.h"
#include "skinui/WorkerCtrl.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {
class DeviceEvent;
}

namespace UIFirmwareUpgrade {

class FirmwareEvent;
class FirmwareErrorEvent;

// Shows a firmware error on the common error screen.
class FirmwareErrorDelegate : public UIKit::IDelegate {
public:
    explicit FirmwareErrorDelegate(const TString<wchar_t>& error);
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
};

// Whether an upgrade applies to the plugged modem; starts it and follows its
// progress. The check and the update run on the screen's worker, off the
// screen: their results come back as the controller's events.
class MainScreen : public UIKit::ScreenCtrl {
public:
    static const int c_nTimerMs = 500;

    MainScreen(wxWindow* parent, int id, const wxRect& bounds);
    ~MainScreen() override;

    bool Show(bool show = true) override;
    virtual void OnTimer(wxTimerEvent& event);

    // The display states (GUI thread).
    void ShowLoading(const TString<wchar_t>& label, const TString<wchar_t>& info);
    void ShowText(const TString<wchar_t>& text, bool showOk);
    void ShowProgress(const TString<wchar_t>& label, const TString<wchar_t>& info, int percent);
    void SetProgress(int percent);
    void CheckDevicePlug();

    bool IsUpdating() const;
    TString<char> FirmwareFile() const { return File(); }

protected:
    // The check or the update, with the file and state taken at the request:
    // the screen can go while the modem holds the check's answer (a flashing
    // is waited for by the controller's Stop, never cut short).
    std::function<void()> DetachedWork() override;
    virtual void OnOK(wxCommandEvent& event);
    // Back: to the flow the tool bar left, or home when none lies under it.
    void OnCancel(wxCommandEvent& event) override;

private:
    void OnDeviceFound(UIKit::DeviceEvent& event);
    void OnDeviceLost(UIKit::DeviceEvent& event);
    void FirmwareAvailable(FirmwareEvent& event);
    void FirmwareNoAvailable(FirmwareEvent& event);
    void FirmwareEventEnd(FirmwareEvent& event);
    void FirmwareEventError(FirmwareErrorEvent& event);
    void OnButton(wxCommandEvent& event);
    void EndUpdate();

    // What the worker reads when it runs: written on the GUI thread, shared
    // with the worker's jobs, which may outlive the screen. `lock` is a leaf.
    struct Work {
        mutable std::mutex lock;
        TString<char> file;
        bool updating = false;
    };
    TString<char> File() const;
    void SetFile(const TString<char>& file);
    void SetUpdating(bool updating);

    wxTimer m_Timer;
    const std::shared_ptr<Work> m_work = std::make_shared<Work>();
    Toolkit::smart_ptr<FirmwareErrorDelegate> m_ErrorDelegate;
};

// The error text of a flasher result code.
const char* ErrorLabelKey(int code);
// The label of a progress phase; null for a phase without one.
const char* PhaseLabelKey(int phase);
// The text of a label key in the language in use (empty without an appearance).
TString<wchar_t> Label(const char* key);

}  // namespace UIFirmwareUpgrade
