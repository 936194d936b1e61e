#pragma once

#include "skinui/Animation.h"
#include "skinui/EventDispatcher.h"
#include "toolkit/TString.h"

namespace UIKit {

class IDataSource;

// A screen's controller: what OK and Cancel do, how its screen is made and
// shown, and the screen it goes back to. The screens below the framework
// know it by this interface; going back through the main window is the
// framework's (IDelegate.cpp there).
class IDelegate : public EventDispatcher {
public:
    IDelegate() = default;
    ~IDelegate() override = default;

    // OK and Cancel both go back to the previous screen.
    virtual void doFlush();
    virtual void doRollback();
    virtual void doMakeScreenAndDisplay(IDataSource* dataSource);

    void SetPreviousScreen(const TString<wchar_t>& screen) { m_previousScreen = screen; }
    const TString<wchar_t>& PreviousScreen() const { return m_previousScreen; }
    const TString<wchar_t>& Title() const { return m_title; }
    const TString<wchar_t>& Status() const { return m_status; }
    Animation BackAnimation() const { return m_backAnimation; }

protected:
    // Goes back to the previous screen with the back animation; false without a main window.
    bool DismissToPrevious();

    TString<wchar_t> m_previousScreen;
    Animation m_backAnimation = AnimationNone;
    TString<wchar_t> m_title;
    TString<wchar_t> m_status;
};

}  // namespace UIKit
