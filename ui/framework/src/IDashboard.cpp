#include "skinui/IDashboard.h"

#include <chrono>

#include <wx/app.h>

#include "skinui/ScreenCtrl.h"
#include "toolkit/Thread.h"

namespace UIKit {

int DeviceRequestScope::s_depth = 0;

DeviceRequestScope::DeviceRequestScope() {
    if (Toolkit::Thread::IsMainThread()) ++s_depth;
}

DeviceRequestScope::~DeviceRequestScope() {
    if (Toolkit::Thread::IsMainThread() && s_depth > 0) --s_depth;
}

bool DeviceRequestScope::Active() { return Toolkit::Thread::IsMainThread() && s_depth > 0; }

bool IDashboard::SlideToScreenWhile(const std::function<bool()>& wanted, const TString<wchar_t>& screen,
                                    Animation animation, IDelegate* delegate, IDataSource* dataSource) {
    if (wanted && !wanted()) return true;
    return SlideToScreen(screen, animation, delegate, dataSource);
}

IDashboard::IDashboard(const wxRect& rect)
    : FrameCtrl(nullptr, -1, rect),
      m_closing(new Toolkit::EventObject(false, false)),
      m_modal(new Toolkit::EventObject(false, false)) {
    Bind(wxEVT_CHAR_HOOK, &IDashboard::OnEscapeOutsideTheScreen, this);
}

// Escape with the focus outside the shown screen (on the tool bar or the
// title bar) does what it does on that screen: its Cancel or Back. The
// screen sees it on its own handler only, so that it does not come back up
// here.
void IDashboard::OnEscapeOutsideTheScreen(wxKeyEvent& e) {
    e.Skip();
    if (e.GetKeyCode() != WXK_ESCAPE || e.HasAnyModifiers()) return;
    auto* screen = dynamic_cast<ScreenCtrl*>(m_currentScreen);
    wxWindow* focus = wxWindow::FindFocus();
    if (!screen || !screen->IsShown() || (focus && (focus == screen || screen->IsDescendant(focus)))) return;
    wxKeyEvent escape(e);
    escape.SetEventObject(screen);
    screen->GetEventHandler()->ProcessEventLocally(escape);
}

IDashboard::~IDashboard() = default;

bool IDashboard::IsClosing() const {
    Toolkit::smart_ptr<Toolkit::EventObject> closing = m_closing;
    return closing->Wait(0);
}

bool IDashboard::IsModal() const {
    Toolkit::smart_ptr<Toolkit::EventObject> modal = m_modal;
    return modal->Wait(0);
}

void IDashboard::SetModal(bool modal) {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        if (modal)
            m_modal->Signal();
        else
            m_modal->Reset();
    }
    m_waitChanged.notify_all();
}

void IDashboard::SetClosing() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_closing->Signal();
    }
    m_waitChanged.notify_all();
}

bool IDashboard::WaitAndDispatch() {
    const bool gui = Toolkit::Thread::IsMainThread();
    for (;;) {
        if (IsClosing()) return true;
        if (gui && wxTheApp != nullptr) {
            wxTheApp->ProcessPendingEvents();
            while (wxTheApp->Pending()) wxTheApp->Dispatch();
        }
        std::unique_lock<std::mutex> lock(m_waitMutex);
        // The GUI thread comes back every 20 ms to dispatch; another thread
        // sleeps until told, re-testing now and then in case a state was
        // changed on the event objects directly.
        const auto slice = gui ? std::chrono::milliseconds(20) : std::chrono::milliseconds(200);
        m_waitChanged.wait_for(lock, slice, [this] { return !IsModal() || IsClosing(); });
        if (IsClosing()) return true;
        if (!IsModal()) return false;
    }
}

}  // namespace UIKit
