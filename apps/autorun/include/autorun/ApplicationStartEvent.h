#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "autorun/AppStartConfiguration.h"
#include "autorun/Detectors.h"
#include "autorun/LauncherPlugin.h"
#include "autorun/ProcessControl.h"
#include "portscan/DiscoveryEvents.h"
#include "toolkit/IPC.h"
#include "toolkit/Mutex.h"
#include "toolkit/SmartPtr.h"

// The start and stop rules of one configured program: listens to every event
// source of the launcher and decides from its entry whether to start or stop.
class ApplicationStartEvent : public Detection::DiscoveryEvent,
                              public Detection::IDriveMonitorEvents,
                              public Toolkit::IPCConnectionEvent,
                              public UsbDetectorEvent {
public:
    using Arguments = std::vector<TString<wchar_t>>;

    static const TString<wchar_t> c_strDrivePathPattern;     // "%ms%"
    static const TString<wchar_t> c_strActivateAppTopic;     // "IPC_STARTAPP"
    static const TString<wchar_t> c_strActivateAppTopicSep;  // "#"

    // The process-starting form for a program entry.
    static Toolkit::smart_ptr<ApplicationStartEvent> CreateInstance(const Toolkit::smart_ptr<AppConf>& entry);

    explicit ApplicationStartEvent(const Toolkit::smart_ptr<AppConf>& entry);
    ~ApplicationStartEvent() override = default;

    void OnPortFound(uint16_t id) override;
    void OnPortLost(uint16_t id) override;
    void OnExecute(const TString<wchar_t>& text) override;
    void OnDriveFound(const TString<wchar_t>& drive) override;
    void OnDriveLost(const TString<wchar_t>& drive) override;
    void OnUsbDeviceFound(const TString<wchar_t>& identifier) override;
    void OnUsbDeviceLost(const TString<wchar_t>& identifier) override;

    virtual bool IsApplicationRunning() = 0;
    // `arguments` are the words of the argument text, each with "%ms%"
    // already replaced: a drive path stays one argument whatever it holds.
    virtual bool DoStartApplication(const Arguments& arguments) = 0;
    virtual bool DoStopApplication() = 0;

    bool StartApplication(const TString<wchar_t>& drive);
    // The words of `argumentText` with "%ms%" replaced by `drive` in each.
    static Arguments MakeArguments(const TString<wchar_t>& argumentText, const TString<wchar_t>& drive);

    const AppConf& GetEntry() const { return *m_entry; }
    size_t GetPortCount() const;
    const TString<wchar_t>& GetDrive() const { return m_drive; }

protected:
    Toolkit::smart_ptr<AppConf> m_entry;
    mutable Toolkit::Mutex m_lock;

private:
    static TString<wchar_t> DriveInstancePath(const TString<wchar_t>& drive);

    std::set<uint16_t> m_ports;
    int m_usbCount = 0;
    TString<wchar_t> m_drive;
};

// How long a start waits to see the program, and the stop escalation: the
// terminate request, then a kill when it is not obeyed in time.
struct StartTiming {
    unsigned startWaitMs = 5000;
    unsigned termWaitMs = 2000;
    unsigned killWaitMs = 5000;
};

// Starts programs with fork and execv, finds them among the processes and
// stops only the child it started.
class PosixApplicationStartEvent : public ApplicationStartEvent {
public:
    explicit PosixApplicationStartEvent(const Toolkit::smart_ptr<AppConf>& entry, const StartTiming& timing = StartTiming());
    ~PosixApplicationStartEvent() override = default;

    bool IsApplicationRunning() override;
    bool DoStartApplication(const Arguments& arguments) override;
    bool DoStopApplication() override;

    const std::string& GetProgramName() const { return m_programName; }
    const std::string& GetProgramPath() const { return m_programPath; }
    // The child started last and not yet seen ending; 0 when none.
    pid_t GetChildPid() const { return m_child.GetPid(); }

private:
    // Reaps those of our children that have ended, and only those.
    void ReapFinished();

    std::string m_programName;
    std::string m_programPath;
    Launcher::ProgramMatcher m_matcher;
    Launcher::OwnChild m_child{0};
    std::vector<Launcher::OwnChild> m_earlier;
    StartTiming m_timing;
};

// A launcher plug-in: "DoBefore" where a program would start, "DoAfter" where
// it would stop.
class PluginStartEvent : public ApplicationStartEvent {
public:
    PluginStartEvent(const Toolkit::smart_ptr<AppConf>& entry,
                     const Toolkit::smart_ptr<Launcher::ConfigurationRecord>& record);
    ~PluginStartEvent() override = default;

    bool IsApplicationRunning() override { return false; }
    bool DoStartApplication(const Arguments& arguments) override;
    bool DoStopApplication() override;

    const Launcher::Plugin& GetPlugin() const { return m_plugin; }

private:
    Launcher::Plugin m_plugin;
    Toolkit::smart_ptr<Launcher::ConfigurationRecord> m_record;
};
