#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "skinui/Animation.h"
#include "skinui/FrameCtrl.h"
#include "toolkit/EventObject.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

class Control;
class IDelegate;
class IDataSource;

// Held on the GUI thread while a device's own request (its PIN, its PUK, a SIM
// error) is put on screen. The modal screens asked for meanwhile belong to the
// device, not to the user's way through the screens: once they go, they are
// no way back.
class DeviceRequestScope {
public:
    DeviceRequestScope();
    ~DeviceRequestScope();
    DeviceRequestScope(const DeviceRequestScope&) = delete;
    DeviceRequestScope& operator=(const DeviceRequestScope&) = delete;
    // False on any other thread than the GUI thread.
    static bool Active();

private:
    static int s_depth;  // GUI thread only
};

// The program's main window as the library and the plug-ins see it.
class IDashboard : public FrameCtrl {
public:
    explicit IDashboard(const wxRect& rect);
    ~IDashboard() override;

    // Callable from any thread; the window work happens on the GUI thread.
    virtual bool SlideToScreen(const TString<wchar_t>& screen, Animation animation, IDelegate* delegate,
                               IDataSource* dataSource) = 0;
    virtual bool DismissToScreen(const TString<wchar_t>& screen, Animation animation) = 0;
    virtual void ExecuteMainThread(const TString<wchar_t>& command) = 0;
    virtual void CloseApplication() = 0;
    // After the four above, which keep their slots. As SlideToScreen, for a
    // screen a state changes to by itself (a status it follows) rather than
    // at the user's request: dropped unless `wanted` still holds as the GUI
    // thread comes to show it, so that the screen the user asked for since
    // stays. Checked here once, when asked.
    virtual bool SlideToScreenWhile(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                                    Animation animation, IDelegate* delegate, IDataSource* dataSource);

    wxWindow* GetControlPlaceholder() const { return m_placeholder; }
    Control* GetCurrentRunningScreen() const { return m_currentScreen; }

    // Waits while a modal screen is shown; true when the window is closing.
    // The GUI thread keeps dispatching events meanwhile; another thread
    // sleeps until the modal screen goes or the window starts closing.
    bool WaitAndDispatch();

    Toolkit::smart_ptr<Toolkit::EventObject> GetClosingState() const { return m_closing; }
    Toolkit::smart_ptr<Toolkit::EventObject> GetModalState() const { return m_modal; }
    bool IsClosing() const;
    bool IsModal() const;

protected:
    // The states change through these, so that waiting threads wake.
    void SetModal(bool modal);
    void SetClosing();

    Toolkit::smart_ptr<Toolkit::EventObject> m_closing;
    Toolkit::smart_ptr<Toolkit::EventObject> m_modal;
    wxWindow* m_placeholder = nullptr;
    Control* m_currentScreen = nullptr;

private:
    void OnEscapeOutsideTheScreen(wxKeyEvent& e);

    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
};

}  // namespace UIKit
