#pragma once

#include <map>

#include <wx/event.h>

#include "skinui/UISingleton.h"
#include "toolkit/TString.h"

namespace UIKit {

class ScreenCtrl;

// Makes each screen once, from its template, inside the main window's
// placeholder, and hands out the same window afterwards. The screens belong
// to the placeholder: one destroyed by it leaves the cache at once, and once
// the main window closes no screen is handed out or made any more. GUI
// thread only.
class ScreenManager : public wxEvtHandler {
    UIKIT_SINGLETON_DECLARE(ScreenManager)

public:
    ScreenManager() = default;
    ~ScreenManager() override;

    // Null when the screen can't be made (no template, no main window or
    // placeholder yet, or the main window closing).
    ScreenCtrl* Get(const TString<wchar_t>& key);
    // The main window is closing: forget every screen and make no more.
    void Close();
    bool IsClosed() const { return m_closed; }
    size_t Size() const { return m_screens.size(); }

private:
    void OnScreenDestroyed(wxWindowDestroyEvent& event);

    std::map<TString<wchar_t>, ScreenCtrl*> m_screens;
    bool m_closed = false;
};

}  // namespace UIKit
