// A UI program for the start-up tests. It reports on standard output what
// each step of start-up and exit finds:
//   shell_app once   starts, shows a frame, closes it at once
//   shell_app serve  starts and runs until the file named by SHELL_APP_STOP exists
//   shell_app fail   its start-up hook fails
// With SHELL_APP_RESTART=1 its pre-start hook answers as a restarted program;
// with SHELL_APP_EXIT_ERROR=1 a module logs a wx error and fails a wx
// assertion while the modules are released.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "skinui/App.h"
#include "skinui/CtrlFactory.h"
#include "skinui/EventManager.h"
#include "skinui/HotkeysManager.h"
#include "skinui/PluginManager.h"
#include "skinui/SequenceManager.h"
#include "skinui/ShortcutManager.h"
#include "skinui/SingleApplicationInstance.h"
#include "skinui/TemplateManager.h"
#include "skinui/TransitionManager.h"
#include "toolkit/FileLogger.h"
#include "toolkit/WxLogForwarder.h"

namespace {

// Prints the state of the UI library at each point of its life as lines of name=value pairs that a
// test can compare. main sets the mode and calls App::Main, which runs the hooks of ShellApp,
// while OrderModule reports from the module start and release. The mode decides whether
// ApplicationDidInit fails, closes its frame at once or leaves it polling for a stop file. The
// last line comes after App::Main has returned and tells what is left.
std::string g_mode;

// Standard output is buffered in blocks when it goes to a pipe. Without the flush, a test waiting
// for the ready line would not see it while the program runs.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* Flag(bool b) { return b ? "1" : "0"; }

// True only if every singleton listed exists, so a single missing one turns the report into ui=0.
bool UiSingletons() {
    return UIKit::SingleApplicationInstance::GetInstance().IsValid() && UIKit::Appearance::s_pInstance &&
           UIKit::CtrlFactory::GetInstance().IsValid() && UIKit::TemplateManager::GetInstance().IsValid() &&
           UIKit::EventManager::GetInstance().IsValid() && UIKit::HotkeysManager::GetInstance().IsValid() &&
           UIKit::TransitionManager::GetInstance().IsValid() && UIKit::SequenceManager::GetInstance().IsValid() &&
           UIKit::ShortcutManager::GetInstance().IsValid() && UIKit::PluginManager::GetInstance().IsValid();
}

// The opposite question, asked after exit: one survivor is enough for 1. Negating UiSingletons
// would not do, as that already turns true when just one of them is gone.
bool AnyUiSingleton() {
    return UIKit::SingleApplicationInstance::GetInstance().IsValid() || UIKit::Appearance::s_pInstance ||
           UIKit::CtrlFactory::GetInstance().IsValid() || UIKit::PluginManager::GetInstance().IsValid() ||
           UIKit::SequenceManager::GetInstance().IsValid();
}

// Casting the address gives null for another logger type, where casting the reference would throw.
bool FileLoggerInstalled() { return dynamic_cast<Toolkit::FileLogger*>(&Toolkit::ILogger::GetLogger()) != nullptr; }

bool Forwarding() { return dynamic_cast<Toolkit::WxLogForwarder*>(wxLog::GetActiveTarget()) != nullptr; }

// Treats the server name as a path and asks whether a socket file is there. It makes no
// connection, so it shows that the file exists, not that anyone answers.
bool ServerRunning() {
    auto instance = UIKit::SingleApplicationInstance::GetInstance();
    if (!instance.IsValid()) return false;
    struct stat st;
    return stat(std::string(wxString(instance->GetServerName()).utf8_str()).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Registered after the UI library's module: initialised after it, released before it.
class OrderModule : public Toolkit::LibModule {
public:
    void Initialize() override { Say(std::string("module-init ui=") + Flag(UiSingletons())); }
    void Release() override {
        Say(std::string("module-release ui=") + Flag(UiSingletons()));
        const char* error = std::getenv("SHELL_APP_EXIT_ERROR");
        if (error && std::string(error) == "1") {
            wxLogError("an error on the way out");
            wxFAIL_MSG("an assertion on the way out");
        }
    }
};

OrderModule g_module;

// Registers from a static constructor, so the module is known before main starts. g_module is
// defined above and is therefore built earlier and destroyed later than this object.
struct Registration {
    Registration() { Toolkit::LibModuleManager::GetInstance()->Register(&g_module); }
    ~Registration() {
        // This runs during static destruction, when the manager may already be gone, hence the
        // null check.
        if (auto* manager = Toolkit::LibModuleManager::GetInstance()) manager->Unregister(&g_module);
    }
} g_registration;

class ReportingFrame : public wxFrame {
public:
    ReportingFrame() : wxFrame(nullptr, wxID_ANY, "shell"), m_timer(this) {
        Bind(wxEVT_TIMER, &ReportingFrame::OnTimer, this);
        // Only serve mode polls, every 50 milliseconds; in the other modes the timer never starts.
        if (g_mode == "serve") m_timer.Start(50);
    }
    void Raise() override {
        Say("raised");
        wxFrame::Raise();
    }

private:
    void OnTimer(wxTimerEvent&) {
        const char* stop = std::getenv("SHELL_APP_STOP");
        // An unset variable means that the timer never closes the frame. The timer is stopped
        // before Close so that no further tick asks again, and Close(true) does not allow a veto.
        if (stop && access(stop, F_OK) == 0) {
            m_timer.Stop();
            Close(true);
        }
    }
    wxTimer m_timer;
};

class ShellApp : public UIKit::App {
public:
    bool ApplicationPreInit() override {
        Say(std::string("preinit ui=") + Flag(UiSingletons()) + " forwarder=" + Flag(Forwarding()) +
            " filelogger=" + Flag(FileLoggerInstalled()) + " png=" + Flag(wxImage::FindHandler(wxBITMAP_TYPE_PNG)) +
            " server=" + Flag(ServerRunning()));
        const char* restart = std::getenv("SHELL_APP_RESTART");
        // Only the exact value 1 counts; unset or any other text gives false.
        return restart && std::string(restart) == "1";
    }

    bool ApplicationDidInit() override {
        auto factory = UIKit::CtrlFactory::GetInstance();
        // Two generators stand as a sample for the library's own registrations; the null check on
        // the factory must come first.
        const bool generators = factory.IsValid() && factory->GetGenerator(L"UIKit::Screen").IsValid() &&
                                factory->GetGenerator(L"UIKit::CheckBoxListItemCtrl").IsValid();
        Say(std::string("didinit filelogger=") + Flag(FileLoggerInstalled()) +
            " png=" + Flag(wxImage::FindHandler(wxBITMAP_TYPE_PNG)) + " jpeg=" + Flag(wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) +
            " server=" + Flag(ServerRunning()) + " generators=" + Flag(generators) +
            " app=" + Flag(UIKit::App::GetwxAppInstance() == this));
        // The report is printed before this return, so a failed start still shows what it found,
        // and no frame has been made yet.
        if (g_mode == "fail") return false;
        auto* frame = new ReportingFrame();
        frame->Show();
        SetTopWindow(frame);
        if (g_mode == "serve") {
            // Printed after the frame is shown, with the server name, so a reader knows both that
            // start-up got this far and where the socket is.
            Say("ready " + std::string(wxString(UIKit::SingleApplicationInstance::GetInstance()->GetServerName()).utf8_str()));
        } else {
            // The close is queued and runs once the event loop handles it, after this hook has
            // returned and start-up can finish.
            CallAfter([frame] { frame->Close(true); });
        }
        return true;
    }

    void ApplicationIsAboutToExit() override {
        Say(std::string("exit ui=") + Flag(UiSingletons()) + " forwarder=" + Flag(Forwarding()));
    }
};

}  // namespace

// Supplies the application object's factory without a main function, because the one below has
// work to do first.
wxIMPLEMENT_APP_NO_MAIN(ShellApp);

int main(int argc, char** argv) {
    // Must be set before App::Main, since the start-up hook and the frame read it. An unknown mode
    // acts like once, as only serve and fail are tested for.
    g_mode = argc > 1 ? argv[1] : "once";
    const int result = UIKit::App::Main(argc, argv);
    Say(std::string("after ui=") + Flag(AnyUiSingleton()) + " handedover=" +
        Flag(UIKit::App::HandedOverToRunningInstance()) + " result=" + std::to_string(result));
    return result;
}
