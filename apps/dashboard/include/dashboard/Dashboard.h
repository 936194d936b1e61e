#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/event.h>

#include "skinui/ControlIds.h"
#include "skinui/IDashboard.h"
#include "toolkit/TString.h"

namespace UIKit {
class IDataSource;
class IDelegate;
class ToolBar;
class ToolBarFlow;
}  // namespace UIKit

namespace UIQuenty {

// A request to show a screen, posted to the main window. It does not own the
// delegate or the data source: the state that gave them may free them before
// the request is handled (a device's request withdrawn), so it keeps their
// lifetimes and is void once either has gone, or once the condition of a
// screen a state asked for by itself no longer holds.
class ActivateScreenEvent : public wxCommandEvent {
public:
    ActivateScreenEvent(wxEventType type, const TString<wchar_t>& screen, UIKit::Animation animation,
                        UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource);
    const TString<wchar_t>& Screen() const { return m_screen; }
    UIKit::Animation Animation() const { return m_animation; }
    // Null once withdrawn; only valid on the GUI thread, where they are freed.
    UIKit::IDelegate* Delegate() const { return IsWithdrawn() ? nullptr : m_delegate; }
    UIKit::IDataSource* DataSource() const { return IsWithdrawn() ? nullptr : m_dataSource; }
    bool IsWithdrawn() const;
    // The condition of a screen a state asked for by itself (none: always).
    void SetWanted(const std::function<bool()>& wanted) { m_wanted = wanted; }
    // Asked for while a device's request was being put on screen.
    void SetDeviceRequest(bool request) { m_deviceRequest = request; }
    bool IsDeviceRequest() const { return m_deviceRequest; }
    // The slide request's number, in the order the requests were made.
    void SetSerial(unsigned long serial) { m_serial = serial; }
    unsigned long Serial() const { return m_serial; }
    wxEvent* Clone() const override { return new ActivateScreenEvent(*this); }

private:
    TString<wchar_t> m_screen;
    UIKit::Animation m_animation;
    UIKit::IDelegate* m_delegate;
    UIKit::IDataSource* m_dataSource;
    std::weak_ptr<const void> m_delegateLifetime;
    std::weak_ptr<const void> m_dataSourceLifetime;
    std::function<bool()> m_wanted;
    bool m_deviceRequest = false;
    unsigned long m_serial = 0;
};

// A command to run on the GUI thread.
class ExecuteMainThreadEvent : public wxCommandEvent {
public:
    ExecuteMainThreadEvent(wxEventType type, const TString<wchar_t>& command)
        : wxCommandEvent(type, 0), m_command(command) {}
    const TString<wchar_t>& GetCommand() const { return m_command; }
    wxEvent* Clone() const override { return new ExecuteMainThreadEvent(*this); }

private:
    TString<wchar_t> m_command;
};

// The program's one main window: the skinned frame with the device panel, the
// screen placeholder and the tool bar. It shows one screen at a time; the
// requests may come from any thread and are handled on the GUI thread.
class Dashboard : public UIKit::IDashboard {
public:
    static const wxEventTypeTag<ActivateScreenEvent> EVT_SLIDE_TO_SCREEN;
    static const wxEventTypeTag<ActivateScreenEvent> EVT_DISMISS_TO_SCREEN;
    static const wxEventTypeTag<ExecuteMainThreadEvent> EVT_EXECUTE_ASYNC_MAINTHREAD;
    static const wxEventTypeTag<wxCommandEvent> EVT_CLOSE_APP;

    static constexpr int c_idDeviceCtrl = UIKit::ID_DEVICECTRL;
    static constexpr int c_idToolBar = UIKit::ID_TOOLBAR;
    static constexpr int c_idPlaceholder = UIKit::ID_CTRLPLACEHOLDER;
    static constexpr int c_idSpacer = UIKit::ID_SPACER;
    static constexpr int c_idCancel = UIKit::ID_CANCEL;
    static constexpr int c_idHelp = UIKit::ID_HELP;

    explicit Dashboard(const wxRect& rect);
    ~Dashboard() override;

    bool SlideToScreen(const TString<wchar_t>& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                       UIKit::IDataSource* dataSource) override;
    bool SlideToScreenWhile(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                            UIKit::Animation animation, UIKit::IDelegate* delegate,
                            UIKit::IDataSource* dataSource) override;
    bool DismissToScreen(const TString<wchar_t>& screen, UIKit::Animation animation) override;
    // Only the browser command of UIKit::Util::MakeBrowserCommand is run.
    void ExecuteMainThread(const TString<wchar_t>& command) override;
    void CloseApplication() override;

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    virtual bool AdjustSizeToFitSize(wxSize) { return true; }
    virtual void SetModalState();

    UIKit::ToolBar* Toolbar() const { return m_toolbar; }
    // Says on screen that the help (or a link) found no browser to open it.
    void ShowBrowserMissing();

    // The help page for a language among the names of the help folder:
    // the first holding "_<culture>.", else the first holding "_en.", else empty.
    static TString<wchar_t> ChooseHelpFile(const std::vector<TString<wchar_t>>& names,
                                           const TString<wchar_t>& culture);
    // Splits `xdg-open "<address>"` into its two arguments; false for any
    // other command.
    static bool SplitBrowserCommand(const TString<wchar_t>& command, std::vector<TString<wchar_t>>& argv);

protected:
    virtual void OnSlideToScreen(ActivateScreenEvent& event);
    virtual void OnDismissToScreen(ActivateScreenEvent& event);
    virtual void OnExecuteMainThread(ExecuteMainThreadEvent& event);
    virtual void OnCloseApplication(wxCommandEvent& event);
    virtual void OnHelp(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event) override;
    void OnApplyControl(wxCommandEvent& event) override;
    void OnDeviceLost(wxCommandEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    UIKit::ToolBar* m_toolbar = nullptr;

private:
    void InsertPluginButtons();
    bool QueueSlide(const std::function<bool()>& wanted, const TString<wchar_t>& screen, UIKit::Animation animation,
                    UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource);
    std::unique_ptr<UIKit::ToolBarFlow> m_flow;
    std::unique_ptr<UIKit::IDelegate> m_browserMissing;
    // Notes the user's act that closes the program (the close button, a stop
    // signal) once: the close's one bound counts from it.
    void NoteCloseAsked();
    // Of that bound, what is left to the close's own work after its waits
    // (the screens, the last writes, the log's end): the waits end sooner.
    static const int c_closeWorkMs = 500;
    // steady_clock ticks of that act; 0 before it.
    std::atomic<std::chrono::steady_clock::rep> m_closeAsked{0};
    bool m_listening = false;
    // The user has pressed a key in the window: the focus is theirs to place.
    bool m_keyed = false;
    // The current screen is a device's modal request (see UIKit::DeviceRequestScope).
    bool m_currentDeviceRequest = false;
    // Whether the screen shown is modal (GUI thread): the modal state goes
    // back to it when the last slide request asked for turns out withdrawn.
    bool m_currentModal = false;
    // Numbers the slide requests; held with the modal state's change so that
    // a withdrawn request never undoes a later request's state. Taken before
    // the modal state's own lock.
    std::mutex m_slideMutex;
    unsigned long m_slideSerial = 0;
};

}  // namespace UIQuenty
