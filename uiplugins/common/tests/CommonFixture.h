#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "skinui/IDashboard.h"
#include "skinui/Plugin.h"
#include "testsupport/CaptureLogger.h"
#include "testsupport/TestEnv.h"
#include "toolkit/TString.h"

namespace UIKit {
class Control;
class ListItemCtrl;
class ScreenCtrl;
}  // namespace UIKit

namespace CommonTest {

using W = TString<wchar_t>;
std::string Narrow(const W& text);

// A main window for the screens: it keeps a stack of the screens shown,
// records every request, and follows the modal rules of the real one (a
// slide up sets the modal state at once, on the caller's thread; going back
// with a slide down clears it once the screen has changed). Requests may come
// from any thread; the window work runs on the GUI thread.
class TestDashboard : public UIKit::IDashboard {
public:
    TestDashboard();
    bool SlideToScreen(const W& screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
                       UIKit::IDataSource* dataSource) override;
    bool DismissToScreen(const W& screen, UIKit::Animation animation) override;
    void ExecuteMainThread(const W&) override {}
    // Recorded as "close"; the test's window stays.
    void CloseApplication() override;
    void Closing() {
        SetClosing();
    }

    std::vector<std::string> Calls();
    UIKit::ScreenCtrl* Current() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    std::string CurrentKey() const;
    size_t CountCalls(const std::string& call);

private:
    void DoSlide(const W& key, UIKit::IDelegate* delegate, UIKit::IDataSource* dataSource);
    void DoDismiss(const W& key, UIKit::Animation animation);
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<UIKit::ScreenCtrl*> m_stack;
};

// The UI library's singletons (its module initialised), the standard
// appearance pack of the build in English, and the real common screens
// plug-in loaded by the plug-in manager from the stage's plug-ins folder.
// Make it once the GUI has started and a path singleton exists.
class Shell {
public:
    // `stagePlugins`: every plug-in of the stage (the device layer needs its
    // discovery and back-end plug-ins); otherwise this plug-in alone.
    explicit Shell(bool stagePlugins = false);
    ~Shell();
    bool Loaded() const { return m_loaded; }
    Toolkit::smart_ptr<UIKit::Plugin> Plugin() const;
    TestDashboard* Dashboard() const { return m_dashboard; }
    // A control made by the factory from skin XML (one "Control" element).
    UIKit::Control* Make(const std::string& xml, wxWindow* parent);
    // The window named `name` below `parent`, as T (null when not one).
    template <class T>
    static T* Find(wxWindow* parent, const std::string& name) {
        return dynamic_cast<T*>(wxWindow::FindWindowByName(wxString(name), parent));
    }

private:
    std::unique_ptr<TestSupport::TempDir> m_ressources;
    TestSupport::ScopedCaptureLogger m_log;
    TestDashboard* m_dashboard = nullptr;
    bool m_loaded = false;
};

// Types into an entry as the user would (each character reaches its text handlers).
void Type(wxWindow* screen, const std::string& field, const std::string& text);
// Clicks the button with that id below `parent` (a real click event from the button).
void Click(wxWindow* parent, int id);
void ClickWindow(wxWindow* window);
bool IsEnabled(wxWindow* parent, int id);
// A static text's or entry's text, with runs of blanks and line breaks as one blank (texts are wrapped to their box).
std::string Label(wxWindow* parent, const std::string& name);
std::string Flat(const std::string& text);
bool IsShownNamed(wxWindow* parent, const std::string& name);
// The rows of the screen's "List", in the order shown.
std::vector<UIKit::ListItemCtrl*> Rows(wxWindow* screen);
std::vector<std::string> RowLabels(wxWindow* screen);
// The row labelled `label` (its client's label for a container row), or null.
UIKit::ListItemCtrl* RowLabelled(wxWindow* screen, const std::string& label);
// A container row's client, or the row itself.
wxWindow* RowControl(UIKit::ListItemCtrl* row);

}  // namespace CommonTest
