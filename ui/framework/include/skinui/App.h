#pragma once

#include <atomic>

#include <wx/app.h>

// The main window comes whole with its accessor.
#include "skinui/IDashboard.h"
#include "toolkit/LibModule.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {
class WxLogForwarder;
}

namespace UIKit {

// The application object of every UI program. OnInit runs the shared
// start-up: log forwarder, library modules, the program's pre-start hook,
// image handlers, file logger, single-instance guard and IPC server, built-in
// control generators, then the program's own start-up hook.
class App : public wxApp {
public:
    App();
    ~App() override;

    // True skips asking whether another instance runs; the instance lock
    // must still be free (a restarted program takes it over), so two copies
    // never run at once.
    virtual bool ApplicationPreInit() { return true; }
    virtual bool ApplicationDidInit() = 0;
    virtual void ApplicationIsAboutToExit() = 0;

    bool OnInit() override;
    int OnExit() override;
    // Once the close has begun, an assertion goes to the program's log, not to a box.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

    // The close has begun (the main window's close, or the end of the main
    // loop): from now to the process's end wx opens no box of its own, for a
    // log message or an assertion. GUI thread.
    static void BeginClose();

    static App* GetwxAppInstance() { return m_wxApp; }
    static IDashboard* GetDashboardInstance() { return m_pDashboard; }

    // Whether the last start-up ended because another instance runs and was
    // asked to come to the front; a program's main then exits with 0.
    static bool HandedOverToRunningInstance() { return s_handedOver; }
    // wxEntry, mapping a hand-over to the running instance to exit code 0.
    static int Main(int argc, char** argv);

    static App* m_wxApp;
    // Set by the program while it builds its main window; never by the library.
    static IDashboard* m_pDashboard;

protected:
    // For a program whose own start-up hands its request to a running
    // instance and ends (Main then exits with 0).
    static void SetHandedOver() { s_handedOver = true; }

private:
    void DropStartup();

    Toolkit::smart_ptr<Toolkit::WxLogForwarder> m_logForwarder;
    static bool s_handedOver;
    static std::atomic<bool> s_closing;
};

// The UI library's module: creates and releases its singletons.
class LibModule : public Toolkit::LibModule {
public:
    void Initialize() override;
    void Release() override;
};

// The module auto-initialiser of the running application, made by OnInit.
extern Toolkit::LibModuleAutoInit* lbma;

}  // namespace UIKit

extern UIKit::LibModule* UIToolkitModule;

extern "C" {
void DllUIToolkitModuleLoad();
void DllUIToolkitModuleUnload();
}

// A program's entry with its application class, for UIKit::App programs:
// exits with 0 after handing over to an instance that already runs.
#define UIKIT_IMPLEMENT_APP(AppClass)          \
    wxIMPLEMENT_APP_NO_MAIN(AppClass);         \
    int main(int argc, char** argv) { return UIKit::App::Main(argc, argv); }
