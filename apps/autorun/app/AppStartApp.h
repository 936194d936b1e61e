#pragma once

#include <memory>

#include "autorun/AppStartConfiguration.h"
#include "autorun/AppStartCore.h"
#include "autorun/Detectors.h"
#include "autorun/LauncherPlugin.h"
#include "skinui/App.h"
#include "toolkit/IPC.h"
#include "toolkit/SmartPtr.h"

namespace Toolkit {
class WxLogForwarder;
}
namespace UIKit {
class wxSkinFrameBase;
}

// The launcher program: no visible window, one instance per user and
// installation; starts and stops the configured programs as the modem's
// ports come and go. A second launcher hands its request to the first.
class AppStartApp : public UIKit::App {
public:
    static const TString<wchar_t> c_strStartOption;  // "start"
    static const TString<wchar_t> c_strRunOption;    // "run"

    AppStartApp();
    ~AppStartApp() override;

    bool OnInit() override;
    int OnExit() override;

    bool ApplicationDidInit() override { return true; }
    void ApplicationIsAboutToExit() override {}
    void WakeUpIdle() override { wxApp::WakeUpIdle(); }

private:
    // Undoes steps 1-2 of the start-up when it ends early.
    void AbandonStartup();

    Toolkit::smart_ptr<Toolkit::WxLogForwarder> m_logForwarder;
    std::unique_ptr<AppStartCore> m_core;  // the start events and their registrations
    Toolkit::smart_ptr<Toolkit::IPCServer> m_ipcServer;
    Toolkit::smart_ptr<AppStartConfiguration> m_configuration;
    Toolkit::smart_ptr<Detection::DriveMonitor> m_driveMonitor;
    Toolkit::smart_ptr<Launcher::ConfigurationRecord> m_record;
    UIKit::wxSkinFrameBase* m_frame = nullptr;
    bool m_started = false;
};
