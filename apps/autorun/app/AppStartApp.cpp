#include "AppStartApp.h"

#include <vector>

#include <wx/gdicmn.h>

#include "portscan/DiscoveryControl.h"
#include "skinui/FrameCtrl.h"
#include "toolkit/CmdLineParser.h"
#include "toolkit/FileLogger.h"
#include "toolkit/LibModule.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"
#include "toolkit/Privacy.h"
#include "toolkit/SingleApplicationInstance.h"
#include "toolkit/WxLogForwarder.h"

#ifndef MD_APP_NAME
#define MD_APP_NAME "mobiledash"
#endif

using Toolkit::smart_ptr;
using W = TString<wchar_t>;

const W AppStartApp::c_strStartOption = L"start";
const W AppStartApp::c_strRunOption = L"run";

namespace {
const unsigned c_logFileSize = 0x100000;
}

AppStartApp::AppStartApp() {
    // Before the toolkit and wx make their first file.
    Toolkit::Privacy::KeepNewFilesPrivate();
    // The launcher shares the dashboard's installed files (appstart.ini in
    // its configuration folder), which are named after the dashboard.
    SetAppName(wxString::FromUTF8(MD_APP_NAME));
}

AppStartApp::~AppStartApp() = default;

// As the dashboard's close: no box of wx's own from here on, and what the
// modules log on their way out goes to the log while the forwarder lasts.
void AppStartApp::AbandonStartup() {
    UIKit::App::BeginClose();
    Toolkit::LibModuleManager::GetInstance()->Release(false);
    m_logForwarder = smart_ptr<Toolkit::WxLogForwarder>();
}

bool AppStartApp::OnInit() {
    m_wxApp = this;
    m_logForwarder = new Toolkit::WxLogForwarder();
    Toolkit::LibModuleManager::GetInstance()->Initialize(false);
    Toolkit::Privacy::NarrowUserFolders();

    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i].ToStdWstring());
    std::vector<const wchar_t*> pointers;
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    Toolkit::CmdLineParser parser(static_cast<int>(pointers.size()), pointers.data());
    smart_ptr<Toolkit::CmdLineOption> startOption(new Toolkit::CmdLineOption(c_strStartOption, false));
    smart_ptr<Toolkit::CmdLineOption> runOption(new Toolkit::CmdLineOption(c_strRunOption, false));
    parser.AddOption(startOption);
    parser.AddOption(runOption);
    if (!parser.Parse()) {
        TK_LOG(0, L"Invalid options");
        AbandonStartup();
        return false;
    }

    m_ipcServer = new Toolkit::IPCServer(W());

    auto instance = Toolkit::SingleApplicationInstance::GetInstance();
    if (instance.IsValid() && instance->IsAlreadyRunning()) {
        // The running launcher serves this user only; whether it took the
        // request is not looked at.
        const W request = AppStartCore::MakeRequest(runOption->IsDefined(), runOption->GetValue());
        if (!request.empty()) Toolkit::IPCClient::Connect(m_ipcServer->GetServerName(), request);
        instance = smart_ptr<Toolkit::SingleApplicationInstance>();
        m_ipcServer = smart_ptr<Toolkit::IPCServer>();
        SetHandedOver();
        AbandonStartup();
        return false;
    }
    instance = smart_ptr<Toolkit::SingleApplicationInstance>();
    // Opened only by the launcher that stays: opening truncates the file,
    // which would wipe the running launcher's log.
    Toolkit::ILogger::SetLogger(
        smart_ptr<Toolkit::ILogger>(new Toolkit::FileLogger(Toolkit::LogMessage, W(), c_logFileSize)));

    m_configuration = new AppStartConfiguration(startOption->GetValue());
    m_driveMonitor = Detection::DriveMonitor::Create();
    auto paths = Toolkit::PathManager::GetInstance();
    m_record = new Launcher::ConfigurationRecord(paths.IsValid() ? paths->GetApplicationPath() : W());

    DriveDetector::CreateInstance();
    UsbDetector::CreateInstance();
    m_driveMonitor->AddListener(DriveDetector::GetInstance().DynamicCast<Detection::IDriveMonitorEvents>());

    // Never shown: it only gives the program a top-level window.
    m_frame = new UIKit::wxSkinFrameBase(nullptr, -1, wxRect(0, 0, 0, 0), wxSIMPLE_BORDER);

    if (!m_ipcServer->Run()) TK_LOG(0, L"Unable to start IPC server");

    m_core.reset(new AppStartCore(m_configuration, m_record));
    auto discovery = Detection::DiscoveryControl::GetInstance();
    m_core->Attach(discovery, m_ipcServer, DriveDetector::GetInstance(), UsbDetector::GetInstance());

    // Every discoverer, but no AT probing of the ports found.
    if (discovery.IsValid()) discovery->Start(Detection::DiscoveryControl::c_nLauncher);

    m_driveMonitor->Start();
    if (auto usb = UsbDetector::GetInstance(); usb.IsValid()) usb->Start();
    if (auto drives = DriveDetector::GetInstance(); drives.IsValid()) drives->Refresh();
    m_started = true;

    if (m_core->NeedsImmediateStart(runOption->IsDefined())) m_core->StartNow();

    if (!ApplicationDidInit()) {
        OnExit();
        return false;
    }
    return true;
}

int AppStartApp::OnExit() {
    if (m_started) {
        if (auto discovery = Detection::DiscoveryControl::GetInstance(); discovery.IsValid()) discovery->Stop();
        if (auto usb = UsbDetector::GetInstance(); usb.IsValid()) usb->Stop();
        m_driveMonitor->Stop();
        m_driveMonitor->RemoveListener(DriveDetector::GetInstance().DynamicCast<Detection::IDriveMonitorEvents>());
        m_core->Detach();
        DriveDetector::ReleaseInstance();
        UsbDetector::ReleaseInstance();
        m_started = false;
    }
    // Programs started by the launcher keep running.
    m_core.reset();
    m_ipcServer = smart_ptr<Toolkit::IPCServer>();
    m_record = smart_ptr<Launcher::ConfigurationRecord>();
    m_configuration = smart_ptr<AppStartConfiguration>();
    m_driveMonitor = smart_ptr<Detection::DriveMonitor>();
    delete m_frame;
    m_frame = nullptr;
    AbandonStartup();
    return UIKit::App::OnExit();
}

UIKIT_IMPLEMENT_APP(AppStartApp)
