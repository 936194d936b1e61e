#include "skinui/App.h"

#include <wx/image.h>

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

void App::DropStartup() {
    m_logForwarder = Toolkit::smart_ptr<Toolkit::WxLogForwarder>();
    delete lbma;
    lbma = nullptr;
}

bool App::OnInit() {
    m_wxApp = this;
    s_handedOver = false;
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
