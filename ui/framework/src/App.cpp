#include "skinui/App.h"

#include <wx/image.h>
#include <wx/log.h>

#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/SingleApplicationInstance.h"
#include "toolkit/FileLogger.h"
#include "toolkit/Logger.h"
#include "toolkit/Privacy.h"
#include "toolkit/WxLogForwarder.h"

namespace UIKit {

App* App::m_wxApp = nullptr;
IDashboard* App::m_pDashboard = nullptr;
bool App::s_handedOver = false;
std::atomic<bool> App::s_closing{false};
Toolkit::LibModuleAutoInit* lbma = nullptr;

namespace {
const unsigned c_logFileSize = 0x100000;
}

// Before the toolkit and wx make their first file: what the dashboard keeps
// (messages, contacts, the modem's identity) is the user's alone.
App::App() { Toolkit::Privacy::KeepNewFilesPrivate(); }

App::~App() {
    if (m_wxApp == this) m_wxApp = nullptr;
}

void App::BeginClose() {
    if (s_closing.exchange(true)) return;
    // wx would make a log window of its own as soon as no target is set, and
    // show what it holds in a box at its cleanup: the process would wait
    // there for a click.
    wxLog::DontCreateOnDemand();
}

// The forwarder goes after the modules: what they log on their way out (the
// instance lock, the IPC server) reaches the program's log while it lasts,
// and nowhere after.
void App::DropStartup() {
    BeginClose();
    delete lbma;
    lbma = nullptr;
    m_logForwarder = Toolkit::smart_ptr<Toolkit::WxLogForwarder>();
}

void App::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond, const wxChar* msg) {
    if (!s_closing) {
        wxApp::OnAssertFailure(file, line, func, cond, msg);
        return;
    }
    // Once the close has begun, no box waits for the user.
    TK_LOG(0, L"wx assertion failed at the close: " << TString<wchar_t>(wxString(file).ToStdWstring()) << L":" << line
                                                    << L" " << TString<wchar_t>(wxString(cond).ToStdWstring()) << L" "
                                                    << TString<wchar_t>(wxString(msg).ToStdWstring()));
}

bool App::OnInit() {
    m_wxApp = this;
    s_handedOver = false;
    s_closing = false;
    m_logForwarder = new Toolkit::WxLogForwarder();
    lbma = new Toolkit::LibModuleAutoInit(false);
    Toolkit::Privacy::NarrowUserFolders();

    const bool skipInstanceTest = ApplicationPreInit();

    // Asked before the file logger exists: that logger starts its file
    // afresh, and while another instance runs the file is that one's.
    Toolkit::smart_ptr<SingleApplicationInstance> instance = SingleApplicationInstance::GetInstance();
    if (instance.IsValid()) {
        // A program that skips the test (a restart) still needs the lock:
        // its predecessor has gone by now, and if another copy holds the
        // lock, that copy is the one that stays.
        const bool another = skipInstanceTest ? !instance->TryAcquire() : instance->IsAlreadyRunning();
        if (another) {
            instance->BringPreviousInstanceToFront();
            s_handedOver = true;
            instance = Toolkit::smart_ptr<SingleApplicationInstance>();
            DropStartup();
            return false;
        }
    }

    wxImage::AddHandler(new wxPNGHandler());
    wxImage::AddHandler(new wxJPEGHandler());

    Toolkit::ILogger::SetLogger(
        Toolkit::smart_ptr<Toolkit::ILogger>(new Toolkit::FileLogger(Toolkit::LogMessage, TString<wchar_t>(), c_logFileSize)));

    if (instance.IsValid()) instance->SetAsActiveInstance();

    Toolkit::smart_ptr<CtrlFactory> factory = CtrlFactory::GetInstance();
    if (factory.IsValid()) RegisterBuiltinGenerators(*factory);
    factory = Toolkit::smart_ptr<CtrlFactory>();
    instance = Toolkit::smart_ptr<SingleApplicationInstance>();

    if (!ApplicationDidInit()) {
        DropStartup();
        return false;
    }
    return true;
}

int App::OnExit() {
    ApplicationIsAboutToExit();
    DropStartup();
    wxApp::OnExit();
    return 0;
}

int App::Main(int argc, char** argv) {
    s_handedOver = false;
    const int result = wxEntry(argc, argv);
    return s_handedOver ? 0 : result;
}

}  // namespace UIKit
